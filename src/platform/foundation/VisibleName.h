#pragma once

#include <QString>

namespace foundation {

// A name as it is shown: control characters (C0, DEL, C1) and the line and paragraph
// separators become the replacement character U+FFFD, which the app's font draws, so a name
// keeps to one line and shows that it holds something odd. Widgets show it as plain text.
QString visibleName(const QString &name);

} // namespace foundation
