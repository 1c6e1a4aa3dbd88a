// libFuzzer harness: the request parser fed in pieces cut where the input says.
#include "platform/net/RequestParser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // data[0] sets the piece size from 1 to 64; the remaining bytes are the request stream.
    const size_t step = 1 + data[0] % 64;
    const char *p = reinterpret_cast<const char *>(data + 1);
    const qsizetype n = qsizetype(size - 1);
    net::ParserLimits limits;
    // Small limits make fuzzed input reach the line, header-count and body-piece limits quickly.
    limits.maxLineBytes = 200;
    limits.maxHeaderLines = 8;
    limits.bodyPieceBytes = 17;
    net::RequestParser parser(limits);
    QByteArray pending;
    for (qsizetype at = 0; at < n; at += step) {
        pending.append(p + at, std::min<qsizetype>(step, n - at));
        // Drains what is pending: feed returns the bytes it used, which are removed. After Done
        // the parser is reset and keeps going on the leftover bytes as a pipelined request; the
        // loop waits for the next piece once nothing was used or nothing is left.
        for (;;) {
            const qsizetype used = parser.feed(pending.constData(), pending.size());
            pending.remove(0, used);
            (void)parser.takeBodyPiece();
            if (parser.state() == net::RequestParser::State::Failed)
                return 0;
            if (parser.state() == net::RequestParser::State::Done) {
                (void)parser.request().path.size();
                parser.reset();
                continue;
            }
            if (used == 0 || pending.isEmpty())
                break;
        }
    }
    return 0;
}
