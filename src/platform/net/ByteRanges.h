#pragma once

#include <QByteArrayView>
#include <QList>

namespace net {

struct ByteRange {
    qint64 first = 0;
    qint64 last = 0; // inclusive
    qint64 length() const { return last - first + 1; }
    bool operator==(const ByteRange &) const = default;
};

enum class RangeRequest {
    Whole,         // no Range header, another unit, or one that does not parse: send it all
    Partial,       // the ranges to send, in the order asked
    Unsatisfiable, // every range starts past the end: 416
};

// Reads a Range header against a representation of size bytes: "bytes=" then first-last,
// first- and -suffix, separated by commas. Ends past the size are cut to it; ranges starting
// past it are dropped. Overlapping ranges make the header unparsable.
RangeRequest parseByteRanges(QByteArrayView header, qint64 size, QList<ByteRange> *ranges);

} // namespace net
