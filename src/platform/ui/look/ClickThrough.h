#pragma once

class QWidget;

namespace ui {

// Lets clicks on the empty area of an overlay widget reach what lies beneath it: the
// overlay's mask follows the union of its visible children, kept current as they move,
// resize, show or hide. The overlay must paint nothing of its own.
void passClicksThroughEmptyArea(QWidget *overlay);

} // namespace ui
