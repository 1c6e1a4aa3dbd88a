#pragma once

#include "platform/net/HttpMessage.h"

#include <QByteArray>

#include <memory>

namespace net {

struct ParserLimits {
    int maxLineBytes = 8190;   // one head line, its CR LF included
    int maxHeaderLines = 99;   // header lines after the request line
    int bodyPieceBytes = 8190; // largest body piece handed on
};

// Incremental parser of one request at a time, fed with what the socket delivers. The head
// is cut into lines here (the limits above), then parsed by Boost.Beast; the body (by
// Content-Length or chunked) comes out in pieces. Knows nothing of sockets, so it can be
// fuzzed on its own.
class RequestParser {
public:
    enum class State { Head, Body, Done, Failed };
    enum class Failure { None, LineTooLong, TooManyLines, Malformed };

    explicit RequestParser(const ParserLimits &limits = {});
    ~RequestParser();
    RequestParser(const RequestParser &) = delete;
    RequestParser &operator=(const RequestParser &) = delete;

    // Takes what belongs to the current request from data and answers how many bytes it used.
    // Returns at the end of the head, after each body piece, at the end of the request and
    // on failure; bytes not used must be offered again (with more appended) later.
    qsizetype feed(const char *data, qsizetype size);

    State state() const { return m_state; }
    Failure failure() const { return m_failure; }
    // True once any byte of a head arrived (leading empty lines aside).
    bool headStarted() const { return !m_head.isEmpty(); }
    // The request; valid from state Body on.
    HttpRequest &request() { return m_request; }
    // The body piece decoded by the last feed (empty when none).
    QByteArray takeBodyPiece();
    // Ready for the next request on the same connection.
    void reset();

private:
    qsizetype feedHead(const char *data, qsizetype size);
    qsizetype feedBody(const char *data, qsizetype size);
    void parseHead();
    void fail(Failure f);

    struct Beast;
    ParserLimits m_limits;
    std::unique_ptr<Beast> m_beast;
    State m_state = State::Head;
    Failure m_failure = Failure::None;
    QByteArray m_head;
    qsizetype m_lineStart = 0;
    int m_lines = 0;
    HttpRequest m_request;
    QByteArray m_piece;
};

} // namespace net
