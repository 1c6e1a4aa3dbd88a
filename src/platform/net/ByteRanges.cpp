/*
 * Parses an HTTP Range header into byte ranges against a known size. The unit must be bytes, and
 * each comma-separated spec is first-last, first- or -suffix. Any malformed spec gives Whole with
 * no ranges. Well-formed specs that all start past the end give Unsatisfiable. Overlaps are found
 * by scanning a sorted copy and give Whole, while the returned list keeps the order asked.
 */
#include "platform/net/ByteRanges.h"

#include <QByteArray>

#include <algorithm>
#include <optional>

namespace net {

namespace {

std::optional<qint64> number(QByteArrayView digits)
{
    // At most 18 digits stays under 10^18, below qint64's maximum of about 9.2*10^18, so the loop
    // cannot overflow; signs, spaces and other characters are refused.
    if (digits.isEmpty() || digits.size() > 18)
        return std::nullopt;
    qint64 v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

} // namespace

RangeRequest parseByteRanges(QByteArrayView header, qint64 size, QList<ByteRange> *ranges)
{
    ranges->clear();
    const QByteArray h = header.toByteArray().trimmed();
    const qsizetype eq = h.indexOf('=');
    if (eq < 0 || h.left(eq).trimmed().toLower() != "bytes")
        return RangeRequest::Whole;
    bool any = false;
    for (const QByteArray &raw : h.mid(eq + 1).split(',')) {
        const QByteArray spec = raw.trimmed();
        if (spec.isEmpty())
            continue;
        const qsizetype dash = spec.indexOf('-');
        if (dash < 0)
            return RangeRequest::Whole;
        const QByteArray a = spec.left(dash).trimmed();
        const QByteArray b = spec.mid(dash + 1).trimmed();
        any = true;
        if (a.isEmpty()) {
            const auto suffix = number(b);
            if (!suffix)
                return RangeRequest::Whole;
            // A zero suffix or an empty representation adds nothing. Example: size 1000 with -300
            // gives 700-999, and -5000 gives 0-999.
            if (*suffix > 0 && size > 0)
                ranges->append({std::max<qint64>(0, size - *suffix), size - 1});
            continue;
        }
        const auto first = number(a);
        if (!first)
            return RangeRequest::Whole;
        // An open end runs to the last byte and an end past the size is cut. Example: 900-2000 of
        // 1000 bytes gives 900-999, while 1000- is dropped but still counts as a spec, which leads
        // to Unsatisfiable.
        qint64 last = size - 1;
        if (!b.isEmpty()) {
            const auto l = number(b);
            if (!l || *l < *first)
                return RangeRequest::Whole;
            last = std::min(*l, size - 1);
        }
        if (*first < size)
            ranges->append({*first, last});
    }
    if (!any)
        return RangeRequest::Whole;
    if (ranges->isEmpty())
        return RangeRequest::Unsatisfiable;
    QList<ByteRange> sorted = *ranges;
    std::sort(sorted.begin(), sorted.end(), [](const ByteRange &x, const ByteRange &y) { return x.first < y.first; });
    // Touching ranges such as 0-9 and 10-19 pass; only a start at or before the previous end
    // counts as overlap.
    for (qsizetype i = 1; i < sorted.size(); ++i)
        if (sorted[i].first <= sorted[i - 1].last) {
            ranges->clear();
            return RangeRequest::Whole;
        }
    return RangeRequest::Partial;
}

} // namespace net
