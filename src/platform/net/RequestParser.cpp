/*
 * Splits an incoming request head into lines itself, enforcing the line-length and line-count
 * limits, and only then hands the complete head to a Boost.Beast request parser in one put. The
 * body then goes through the same Beast parser, whose buffer_body points into m_piece. feed
 * dispatches on m_state: Head gathers bytes in m_head until the empty line, parseHead fills
 * m_request and moves to Body or Done, and feedBody decodes at most bodyPieceBytes per call. Done
 * and Failed consume nothing until reset, which builds a fresh Beast parser for the next request
 * on the connection.
 */
#include "platform/net/RequestParser.h"

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>

#include <cstring>

namespace net {

namespace http = boost::beast::http;

// Held through a pointer so that reset can replace it with a fresh parser for each request.
struct RequestParser::Beast {
    http::request_parser<http::buffer_body> parser;
};

RequestParser::RequestParser(const ParserLimits &limits)
    : m_limits(limits)
{
    reset();
}

RequestParser::~RequestParser() = default;

void RequestParser::reset()
{
    m_beast = std::make_unique<Beast>();
    // With eager off, put stops after the header, so parseHead can check is_header_done before any
    // body byte is consumed.
    m_beast->parser.eager(false);
    // Beast's own limits are opened fully because feedHead enforces the line limits itself before
    // Beast sees any byte.
    m_beast->parser.header_limit(std::numeric_limits<std::uint32_t>::max());
    m_beast->parser.body_limit(std::numeric_limits<std::uint64_t>::max()); // boost::none misbehaves in 1.74
    m_state = State::Head;
    m_failure = Failure::None;
    m_head.clear();
    m_lineStart = 0;
    m_lines = 0;
    m_request = HttpRequest();
    m_piece.clear();
}

void RequestParser::fail(Failure f)
{
    m_state = State::Failed;
    m_failure = f;
}

QByteArray RequestParser::takeBodyPiece()
{
    QByteArray p;
    p.swap(m_piece);
    return p;
}

qsizetype RequestParser::feed(const char *data, qsizetype size)
{
    // Each call starts with no piece, so takeBodyPiece hands back only what this call decoded.
    m_piece.clear();
    switch (m_state) {
    case State::Head:
        return feedHead(data, size);
    case State::Body:
        return feedBody(data, size);
    // Done and Failed take no bytes; the caller must reset before the next request.
    default:
        return 0;
    }
}

qsizetype RequestParser::feedHead(const char *data, qsizetype size)
{
    qsizetype used = 0;
    // Empty lines before a request line are skipped.
    while (m_head.isEmpty() && used < size && (data[used] == '\r' || data[used] == '\n'))
        ++used;
    while (used < size) {
        // Takes everything up to and including the next LF; without one, the rest of data is a
        // partial line that stays in m_head and is continued by the next feed.
        const char *nl = static_cast<const char *>(std::memchr(data + used, '\n', size_t(size - used)));
        const qsizetype take = nl ? (nl - (data + used)) + 1 : size - used;
        m_head.append(data + used, take);
        used += take;
        // Measures the whole current line across calls from m_lineStart; e.g. a line arriving as
        // 5000 and then 4000 bytes fails at 9000 > 8190, though neither piece is long.
        const qsizetype lineBytes = m_head.size() - m_lineStart;
        if (lineBytes > m_limits.maxLineBytes) {
            fail(Failure::LineTooLong);
            return used;
        }
        if (!nl)
            break;
        // A line holding just LF (1 byte), or CR LF (2 bytes starting with CR), is the empty line.
        const bool empty = lineBytes <= 2 && (lineBytes == 1 || m_head.at(m_lineStart) == '\r');
        m_lineStart = m_head.size();
        // An empty line after at least one line ends the head, and the bytes after it are left for
        // the body.
        if (empty && m_lines > 0) {
            parseHead();
            return used;
        }
        // The request line is counted too, hence the +1: with maxHeaderLines 99 the request line
        // and 99 headers pass (m_lines 100), and the 100th header makes 101 and fails.
        if (++m_lines > m_limits.maxHeaderLines + 1) {
            fail(Failure::TooManyLines);
            return used;
        }
    }
    return used;
}

void RequestParser::parseHead()
{
    boost::beast::error_code ec;
    auto &p = m_beast->parser;
    // The whole head, empty line included, goes to Beast at once; Beast must consume exactly these
    // bytes and report the header done, or the head counts as malformed.
    const std::size_t n = p.put(boost::asio::buffer(m_head.constData(), size_t(m_head.size())), ec);
    if (ec || !p.is_header_done() || n != size_t(m_head.size())) {
        fail(Failure::Malformed);
        return;
    }
    const auto &msg = p.get();
    HttpRequest &r = m_request;
    r.method = QByteArray(msg.method_string().data(), qsizetype(msg.method_string().size()));
    r.target = QByteArray(msg.target().data(), qsizetype(msg.target().size()));
    // The query is what follows the first '?', e.g. target /a?b=1?c gives path /a and query b=1?c.
    const qsizetype q = r.target.indexOf('?');
    r.path = q < 0 ? r.target : r.target.left(q);
    r.query = q < 0 ? QByteArray() : r.target.mid(q + 1);
    r.version = int(msg.version());
    for (const auto &field : msg)
        r.headers.add(QByteArray(field.name_string().data(), qsizetype(field.name_string().size())),
                      QByteArray(field.value().data(), qsizetype(field.value().size())));
    // A Content-Length beyond qint64 is clamped to its maximum, not wrapped to a negative value.
    if (auto len = p.content_length())
        r.contentLength = qint64(std::min<std::uint64_t>(*len, std::uint64_t(std::numeric_limits<qint64>::max())));
    r.chunked = p.chunked();
    r.keepAlive = p.keep_alive();
    // Clearing m_head makes headStarted false again while the body is read.
    m_head.clear();
    // A request with no body (no Content-Length and not chunked) is already done after the head.
    m_state = p.is_done() ? State::Done : State::Body;
}

qsizetype RequestParser::feedBody(const char *data, qsizetype size)
{
    auto &p = m_beast->parser;
    // Beast's buffer_body writes decoded bytes straight into m_piece and counts body.size down as
    // it fills, so the truncate below keeps only what was written: e.g. 8190 offered, 3000
    // written, 5190 left, piece cut to 3000.
    m_piece.resize(m_limits.bodyPieceBytes);
    auto &body = p.get().body();
    body.data = m_piece.data();
    body.size = size_t(m_piece.size());
    body.more = true;
    boost::beast::error_code ec;
    // With no input nothing is put, so the state stays as it was and the piece stays empty.
    const std::size_t n = size > 0 ? p.put(boost::asio::buffer(data, size_t(size)), ec) : 0;
    m_piece.truncate(m_piece.size() - qsizetype(body.size));
    // need_buffer means the piece is full, and need_more means the input ran out mid-body; both
    // are ordinary pauses, and the unused bytes come back on the next feed.
    if (ec && ec != http::error::need_buffer && ec != http::error::need_more) {
        m_piece.clear();
        fail(Failure::Malformed);
        return qsizetype(n);
    }
    if (p.is_done())
        m_state = State::Done;
    return qsizetype(n);
}

} // namespace net
