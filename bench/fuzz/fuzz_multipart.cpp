// libFuzzer harness: the multipart scanner (and the Content-Type and Range readers) on
// bodies cut where the input says.
#include "platform/net/ByteRanges.h"
#include "platform/net/MultipartScanner.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The first two bytes steer the run: data[0] picks a feed step from 1 to 128, and the low bit
    // of data[1] turns on msie mode.
    if (size < 2)
        return 0;
    const size_t step = 1 + data[0] % 128;
    const bool msie = data[1] & 1;
    const QByteArray input(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));
    // The rest splits at its first newline: the text before it is used both as a Range value and
    // as a Content-Type, and the text after it is the body, as in "bytes=0-3\nabcd".
    const qsizetype nl = input.indexOf('\n');
    const QByteArray type = nl < 0 ? input : input.left(nl);
    const QByteArray body = nl < 0 ? QByteArray() : input.mid(nl + 1);

    QList<net::ByteRange> ranges;
    net::parseByteRanges(type, qint64(body.size()), &ranges);
    // Every parsed range must lie inside the body with its first byte at or before its last;
    // anything else traps.
    for (const net::ByteRange &r : ranges)
        if (r.first < 0 || r.last >= body.size() || r.first > r.last)
            __builtin_trap();

    QByteArray boundary = net::MultipartScanner::boundaryOf(type);
    // Falls back to the boundary "b" so the scanner still runs when the type names none.
    if (boundary.isEmpty())
        boundary = "b";
    net::MultipartScanner scanner(boundary, msie, 300);
    QByteArray content;
    scanner.onPart = [](const QString &, const QString &) { return true; };
    scanner.onContent = [&](QByteArrayView b) {
        content.append(b);
        return true;
    };
    // The body is fed in step-sized slices and the last slice is shorter: a body of 10 bytes with
    // step 4 goes in as 4, 4 and 2.
    for (qsizetype at = 0; at < body.size(); at += qsizetype(step))
        scanner.feed(QByteArrayView(body).sliced(at, std::min<qsizetype>(qsizetype(step), body.size() - at)));
    // Content never holds the closing separator and never outgrows the body.
    if (content.size() > body.size() || (scanner.isComplete() && content.contains("\r\n--" + boundary)))
        __builtin_trap();
    return 0;
}
