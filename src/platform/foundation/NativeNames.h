#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace foundation {

// Paths as the file system holds them: bytes, which need not be UTF-8. A QString cannot hold
// a name that is not UTF-8 unchanged (it turns into U+FFFD), so these keep the bytes.

// Whether bytes are valid UTF-8.
bool isUtf8(const QByteArray &bytes);
// The bytes a file URL's path names (percent-encoded bytes taken as they are).
QByteArray nativePathOfFileUrl(const QUrl &url);
// The file URL of an absolute path's bytes (it carries any byte percent-encoded).
QUrl fileUrlForNativePath(const QByteArray &absolutePath);
// A name to show and keep for a name's bytes: valid UTF-8 as it is; any other byte read as
// Latin-1, the usual older encoding (a C1 control byte, 0x80 to 0x9F, as U+FFFD).
QString showableName(const QByteArray &nativeName);

} // namespace foundation
