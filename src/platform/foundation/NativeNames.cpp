/*
 * Converts between a path's file-system bytes, file URLs and showable text without losing bytes
 * that are not UTF-8. showableName takes valid UTF-8 whole; otherwise it walks the bytes, keeping
 * each well-formed sequence that utf8SequenceAt finds and mapping every other byte on its own.
 */
#include "platform/foundation/NativeNames.h"

#include <QStringDecoder>

namespace foundation {

namespace {

// Length of the valid UTF-8 sequence at bytes[i], or 0 when none starts there.
qsizetype utf8SequenceAt(const QByteArray &bytes, qsizetype i)
{
    // Bytes past the end read as 0, which no continuation range accepts, so a sequence cut short
    // at the end gives 0 instead of reading out of bounds.
    const auto byte = [&](qsizetype at) { return at < bytes.size() ? uchar(bytes.at(at)) : 0u; };
    const uint lead = byte(i);
    qsizetype length = 0;
    uint low = 0x80, high = 0xbf; // the second byte's range
    if (lead < 0x80)
        return 1;
    // 0xC0 and 0xC1 could only start overlong two-byte forms, so they fall to the invalid branch.
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0)
            low = 0xa0; // no overlong forms
        else if (lead == 0xed)
            high = 0x9f; // no surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0)
            low = 0x90;
        else if (lead == 0xf4)
            high = 0x8f; // nothing above U+10FFFF
    } else {
        return 0;
    }
    // Only the second byte has a narrowed range; later bytes must be plain continuation bytes.
    // Example: E0 A0 80 passes, while E0 80 80 fails at k == 1.
    for (qsizetype k = 1; k < length; ++k) {
        const uint b = byte(i + k);
        if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xbf))
            return 0;
    }
    return length;
}

} // namespace

bool isUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder(bytes);
    return !decoder.hasError();
}

QByteArray nativePathOfFileUrl(const QUrl &url)
{
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toUtf8());
}

QUrl fileUrlForNativePath(const QByteArray &absolutePath)
{
    // Every byte except '/' is percent-encoded, so any byte, UTF-8 or not, survives the strict
    // parse.
    return QUrl::fromEncoded("file://" + absolutePath.toPercentEncoding("/"), QUrl::StrictMode);
}

QString showableName(const QByteArray &nativeName)
{
    if (isUtf8(nativeName))
        return QString::fromUtf8(nativeName);
    QString shown;
    for (qsizetype i = 0; i < nativeName.size();) {
        if (const qsizetype length = utf8SequenceAt(nativeName, i)) {
            shown += QString::fromUtf8(nativeName.constData() + i, length);
            i += length;
            continue;
        }
        // A byte that starts no valid sequence is taken alone: 0xE9 becomes U+00E9, while 0x85
        // becomes U+FFFD.
        const uchar b = uchar(nativeName.at(i++));
        shown += b >= 0xa0 ? QChar(char16_t(b)) : QChar(QChar::ReplacementCharacter);
    }
    return shown;
}

} // namespace foundation
