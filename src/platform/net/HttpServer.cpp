/*
 * Serves HTTP/1.1 over Qt sockets. HttpServer accepts sockets, counts them per client address and
 * gives each to an HttpConnection. The connection feeds socket bytes to a RequestParser. When a
 * head completes, it creates an HttpExchange, sends body pieces where the exchange asks, and then
 * calls the handler. The exchange's answer calls go back to the connection, which builds the
 * header, queues segments in m_out, and lets pump() write them within the buffer, throttle and cut
 * limits; file segments are read on the thread pool. A connection moves Reading → Waiting →
 * Writing and then back to Reading, or to Lingering or Closed; finishClose detaches the exchange,
 * tells the server and deletes the connection later.
 */
#include "platform/net/HttpServer.h"

#include "platform/net/SocketClosing.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QFile>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThreadPool>
#include <QTimer>

#include <sys/socket.h>

namespace net {

namespace {

// Builds an empty answer marked close, so respond() adds Connection: close and the connection
// lingers and ends instead of reading another request after it.
HttpResponse closingError(int status)
{
    HttpResponse r = HttpResponse::bytes(status, QByteArray());
    r.close = true;
    return r;
}

// The socket's own buffer is kept about this full while a body is sent.
constexpr qint64 kWriteHighWater = 1 << 20;
// Bytes the socket may read ahead of the parser (TCP holds the peer back beyond that).
constexpr qint64 kReadBuffer = 256 << 10;
// Unparsed input a chunked body may leave waiting before it counts as malformed.
constexpr qsizetype kMaxStalledInput = 64 << 10;
// On each tick the throttle allows bytesPerSecond * 50 / 1000 bytes, at least 1; for example,
// 10000 B/s gives 500 bytes per tick.
constexpr int kThrottleTickMs = 50;

// A client's address as the limits count it: an IPv4 peer of a dual-stack socket as IPv4.
QString addressKey(const QHostAddress &address)
{
    bool v4 = false;
    // An IPv4-mapped IPv6 peer converts here, so it counts under the same key as a plain IPv4 peer
    // with that address.
    const quint32 ipv4 = address.toIPv4Address(&v4);
    return v4 ? QHostAddress(ipv4).toString() : address.toString();
}

// Adapts a RequestFunction to HttpHandler; headersReceived stays empty, so bodies are read to
// memory by default.
class FunctionHandler : public HttpHandler {
public:
    explicit FunctionHandler(HttpServer::RequestFunction fn)
        : m_fn(std::move(fn))
    {
    }
    void requestReceived(HttpExchange &exchange) override { m_fn(exchange); }

private:
    HttpServer::RequestFunction m_fn;
};

} // namespace

// One accepted socket: reads requests one at a time and writes their answers.
class HttpConnection : public QObject {
public:
    HttpConnection(HttpServer *server, QTcpSocket *socket, QString address);
    ~HttpConnection() override;

    const QString &address() const { return m_address; }
    void abort();
    // The deadlines of an awaited request again (its address became crowded, say).
    void rearm() { armReadTimer(); }
    // From the exchange.
    void respond(HttpResponse response, bool streamed);
    void write(const QByteArray &bytes);
    void finish();
    void pauseBody() { m_bodyPaused = true; }
    void resumeBody();
    // Counts both the socket's unsent buffer and the queued segments not yet handed to it.
    qint64 bytesPending() const { return m_socket->bytesToWrite() + m_queuedBytes; }

private:
    enum class Phase { Reading, Waiting, Writing, Lingering, Closed };

    void onReadyRead();
    void processInput();
    void startExchange();
    void deliverPiece(const QByteArray &piece);
    void requestDone();
    void failRequest(int status);
    void armReadTimer();
    void pump();
    void writeOut(const QByteArray &bytes, bool body);
    void requestFileRead();
    void answerDone();
    void detachExchange(bool closed);
    void closeGracefully();
    void finishClose();

    HttpServer *m_server;
    QTcpSocket *m_socket;
    QString m_address;
    HttpServerOptions m_options;
    RequestParser m_parser;
    Phase m_phase = Phase::Reading;
    // Raw input; bytes before m_inPos are already consumed by the parser and wait to be compacted
    // away.
    QByteArray m_in;
    qsizetype m_inPos = 0;
    HttpExchange *m_exchange = nullptr;
    bool m_bodyPaused = false;
    // Keeps resumeBody from queuing more than one deferred processInput at a time.
    bool m_inputScheduled = false;
    // Set once requestDone has handled the current request, so the parser's Done state does not
    // reach the handler twice.
    bool m_received = false;
    QTimer m_readTimer;
    // Started at the first byte of a head; headTimeoutMs counts from it.
    QElapsedTimer m_headClock;
    QElapsedTimer m_waitClock; // since the connection began to await its current request

    // Answer being written.
    QList<HttpBody::Segment> m_out;
    qint64 m_queuedBytes = 0; // bytes in m_out not yet handed to the socket
    qint64 m_handed = 0;      // bytes handed to the socket for this answer
    qint64 m_taken = 0;       // of those, taken by the peer
    // Length of the header segment; bytes handed before it are header, not body, so they never
    // count toward m_bodySent or the cut.
    qint64 m_headerEnd = 0;
    qint64 m_bodySent = 0;
    bool m_headOnly = false;
    bool m_chunked = false;
    bool m_streaming = false;
    bool m_finished = false;
    bool m_closeAfter = false;
    // -1 means no cut; otherwise the body is dropped after this many bytes.
    qint64 m_cutAfter = -1;
    qint64 m_bytesPerSecond = 0;
    // Bytes still allowed before the next throttle tick; pump limits each write to this.
    qint64 m_tokens = 0;
    // True while a response's delayMs runs; pump writes nothing until it clears.
    bool m_delaying = false;
    QTimer m_headerWriteTimer;
    QTimer m_throttleTimer;
    QTimer m_lingerTimer;
    // File reads: at most one in flight, at most two chunks waiting.
    QList<QByteArray> m_chunks;
    bool m_readInFlight = false;
    // Measured from the segment's current offset, which moves forward as chunks are written, so it
    // drops by each chunk's size.
    qint64 m_fileRequested = 0; // of the first file segment, bytes asked of the reader
};

HttpExchange::HttpExchange(HttpConnection *connection, HttpRequest request)
    : m_connection(connection)
    , m_request(std::move(request))
{
}

void HttpExchange::readBodyToMemory(qint64 limit)
{
    m_bodyMode = BodyMode::Memory;
    m_memoryLimit = limit;
}

void HttpExchange::readBodyToFile(const QString &path)
{
    m_bodyMode = BodyMode::File;
    m_bodyFile = std::make_unique<QFile>(path);
    // NewOnly makes the open fail if the file already exists; the failure is only recorded, and
    // startExchange answers it with 500 and close.
    if (!m_bodyFile->open(QIODevice::WriteOnly | QIODevice::NewOnly))
        m_bodyFailed = true;
    m_request.bodyFile = path;
}

void HttpExchange::readBodyPieces(std::function<void(QByteArrayView)> onPiece)
{
    m_bodyMode = BodyMode::Pieces;
    m_onPiece = std::move(onPiece);
}

void HttpExchange::discardBody()
{
    m_bodyMode = BodyMode::Discard;
}

void HttpExchange::pauseBody()
{
    if (m_connection)
        m_connection->pauseBody();
}

void HttpExchange::resumeBody()
{
    if (m_connection)
        m_connection->resumeBody();
}

void HttpExchange::respond(HttpResponse response)
{
    // Only the first answer counts; once the connection is detached, calls from a handler that
    // kept the exchange do nothing.
    if (m_responded || !m_connection)
        return;
    m_responded = true;
    m_connection->respond(std::move(response), false);
}

void HttpExchange::respondStreamed(HttpResponse head)
{
    if (m_responded || !m_connection)
        return;
    m_responded = true;
    m_streaming = true;
    m_connection->respond(std::move(head), true);
}

void HttpExchange::write(const QByteArray &bytes)
{
    if (m_streaming && m_connection)
        m_connection->write(bytes);
}

void HttpExchange::finish()
{
    if (m_streaming && m_connection) {
        m_streaming = false;
        m_connection->finish();
    }
}

qint64 HttpExchange::bytesPending() const
{
    return m_connection ? m_connection->bytesPending() : 0;
}

void HttpExchange::abort()
{
    if (m_connection)
        m_connection->abort();
}

// ---------------------------------------------------------------------------------------

HttpConnection::HttpConnection(HttpServer *server, QTcpSocket *socket, QString address)
    : QObject(server)
    , m_server(server)
    , m_socket(socket)
    , m_address(std::move(address))
    , m_options(server->m_options)
    , m_parser(server->m_options.limits)
{
    // The connection takes the socket as a child, so deleting the connection deletes the socket.
    m_socket->setParent(this);
    // Caps how much the socket reads ahead, so while the body is paused TCP flow control holds the
    // peer back instead of memory filling.
    m_socket->setReadBufferSize(kReadBuffer);
    m_readTimer.setSingleShot(true);
    m_headerWriteTimer.setSingleShot(true);
    m_lingerTimer.setSingleShot(true);
    m_throttleTimer.setInterval(kThrottleTickMs);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this](qint64 n) {
        // Counts bytes the peer took. Once the whole header is taken, the header deadline ends;
        // pump then refills the socket buffer.
        m_taken += n;
        if (m_taken >= m_headerEnd)
            m_headerWriteTimer.stop();
        if (m_exchange)
            emit m_exchange->bytesWritten();
        pump();
    });
    connect(m_socket, &QTcpSocket::disconnected, this, &HttpConnection::finishClose);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        // A peer's close is not handled as an error here; the disconnected signal ends the
        // connection.
        if (e != QAbstractSocket::RemoteHostClosedError)
            finishClose();
    });
    connect(&m_readTimer, &QTimer::timeout, this, &HttpConnection::abort);
    connect(&m_headerWriteTimer, &QTimer::timeout, this, &HttpConnection::abort);
    connect(&m_lingerTimer, &QTimer::timeout, this, &HttpConnection::abort);
    connect(&m_throttleTimer, &QTimer::timeout, this, [this] {
        // Refill sets the tokens rather than adding to them, so unused allowance does not
        // accumulate across ticks.
        m_tokens = std::max<qint64>(1, m_bytesPerSecond * kThrottleTickMs / 1000);
        pump();
    });
    // The crowded deadline counts from here, when the connection starts waiting for its first
    // request.
    m_waitClock.start();
    armReadTimer();
    // Input that arrived before the signal was connected is handled now, since readyRead may not
    // fire for it again.
    if (m_socket->bytesAvailable() > 0)
        onReadyRead();
}

HttpConnection::~HttpConnection()
{
    detachExchange(true);
}

// Breaks the link both ways before emitting closed, so a handler reacting to it sees isConnected()
// false and its calls go nowhere; deleteLater lets a caller still on the stack finish.
void HttpConnection::detachExchange(bool closed)
{
    if (!m_exchange)
        return;
    HttpExchange *ex = m_exchange;
    m_exchange = nullptr;
    ex->m_connection = nullptr;
    ex->m_bodyFile.reset();
    if (closed)
        emit ex->closed();
    ex->deleteLater();
}

void HttpConnection::abort()
{
    if (m_phase == Phase::Closed)
        return;
    finishClose();
}

void HttpConnection::finishClose()
{
    if (m_phase == Phase::Closed)
        return;
    m_phase = Phase::Closed;
    m_readTimer.stop();
    m_headerWriteTimer.stop();
    m_throttleTimer.stop();
    m_lingerTimer.stop();
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        abortLater(m_socket); // this may run inside one of the socket's signals
    detachExchange(true);
    m_server->connectionClosed(this);
    deleteLater();
}

// The deadline is the least of idle, head and crowded limits. For example, with idle 60000, a head
// started 59000 ms ago gives 1000 ms; a crowded address waiting 2500 ms against 2000 gives -500,
// which becomes 0.
void HttpConnection::armReadTimer()
{
    if (m_phase != Phase::Reading) {
        m_readTimer.stop();
        return;
    }
    qint64 ms = m_options.idleTimeoutMs;
    const bool awaitingHead = m_parser.state() == RequestParser::State::Head;
    if (awaitingHead && m_parser.headStarted() && m_headClock.isValid())
        ms = std::min<qint64>(ms, m_options.headTimeoutMs - m_headClock.elapsed());
    if (awaitingHead && m_server->isCrowded(m_address))
        ms = std::min<qint64>(ms, m_options.crowdedHeadTimeoutMs - m_waitClock.elapsed());
    // A deadline already passed closes the connection on the next turn of the loop.
    m_readTimer.start(int(std::max<qint64>(0, ms)));
}

void HttpConnection::onReadyRead()
{
    // After a closing answer, input is read and thrown away so the peer is not reset while unread
    // data remains.
    if (m_phase == Phase::Lingering) {
        m_socket->readAll();
        return;
    }
    // While paused, bytes stay in the socket's capped buffer.
    if (m_phase == Phase::Reading && !m_bodyPaused)
        processInput();
}

void HttpConnection::resumeBody()
{
    m_bodyPaused = false;
    if (m_inputScheduled || m_phase != Phase::Reading)
        return;
    m_inputScheduled = true;
    // Queued so a resume made from a handler running inside processInput (an onPiece call, say)
    // does not re-enter processInput.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_inputScheduled = false;
            if (m_phase == Phase::Reading && !m_bodyPaused)
                processInput();
        },
        Qt::QueuedConnection);
}

void HttpConnection::processInput()
{
    if (m_socket->bytesAvailable() > 0) {
        // Everything buffered was consumed, so the buffer is emptied before appending rather than
        // growing.
        if (m_inPos > 0 && m_inPos == m_in.size()) {
            m_in.clear();
            m_inPos = 0;
        }
        m_in.append(m_socket->readAll());
    }
    bool progressed = false;
    while (m_phase == Phase::Reading && !m_bodyPaused) {
        const qsizetype avail = m_in.size() - m_inPos;
        const RequestParser::State state = m_parser.state();
        // Done is checked before available input, so a request ending exactly at the buffer's end,
        // or one with no body, still reaches requestDone.
        if (state == RequestParser::State::Done) {
            requestDone();
            break;
        }
        if (avail == 0)
            break;
        const bool headBefore = m_parser.headStarted();
        const qsizetype n = m_parser.feed(m_in.constData() + m_inPos, avail);
        m_inPos += n;
        progressed = progressed || n > 0;
        if (!headBefore && m_parser.headStarted())
            m_headClock.start();
        const RequestParser::State now = m_parser.state();
        // Malformed input gets a 400 with close; any other failure drops the connection without an
        // answer.
        if (now == RequestParser::State::Failed) {
            if (m_parser.failure() == RequestParser::Failure::Malformed)
                failRequest(400);
            else
                abort();
            return;
        }
        // The exchange exists before any body byte is delivered, so headersReceived can choose the
        // body mode first.
        if (state == RequestParser::State::Head && now != RequestParser::State::Head) {
            startExchange();
            continue;
        }
        if (state == RequestParser::State::Body) {
            const QByteArray piece = m_parser.takeBodyPiece();
            if (!piece.isEmpty())
                deliverPiece(piece);
            // The parser took nothing and still wants body: more input is needed. If over 64 KiB
            // sits unparsed, the input counts as malformed.
            if (n == 0 && now == RequestParser::State::Body) {
                if (avail > kMaxStalledInput) {
                    failRequest(400);
                    return;
                }
                break;
            }
        }
    }
    if (m_phase == Phase::Closed)
        return;
    // Consumed bytes are cut from the buffer only past 64 KiB, which bounds memory without moving
    // data on every read.
    if (m_inPos > (64 << 10)) {
        m_in.remove(0, m_inPos);
        m_inPos = 0;
    }
    // The timer restarts only on progress, so the idle deadline counts from the last consumed
    // byte; a phase change stops it.
    if (progressed || m_phase != Phase::Reading)
        armReadTimer();
}

void HttpConnection::startExchange()
{
    HttpRequest request = m_parser.request();
    request.peerAddress = m_socket->peerAddress();
    request.peerPort = m_socket->peerPort();
    m_exchange = new HttpExchange(this, std::move(request));
    m_received = false;
    HttpHandler *handler = m_server->m_handler;
    if (handler)
        handler->headersReceived(*m_exchange);
    // The exchange is checked again because the handler may have aborted the connection, which
    // clears m_exchange.
    if (m_exchange && m_exchange->m_bodyFailed && !m_exchange->m_responded)
        m_exchange->respond(closingError(500));
}

void HttpConnection::deliverPiece(const QByteArray &piece)
{
    HttpExchange *ex = m_exchange;
    // Once an answer has started, later body pieces are dropped whatever the mode.
    if (!ex || ex->m_responded)
        return;
    switch (ex->m_bodyMode) {
    case HttpExchange::BodyMode::Memory: {
        // A negative per-exchange limit falls back to the server's. For example, limit 1000, body
        // 900 and a 200-byte piece give 413 with close.
        const qint64 limit = ex->m_memoryLimit >= 0 ? ex->m_memoryLimit : m_options.maxMemoryBody;
        if (ex->m_request.body.size() + piece.size() > limit) {
            ex->respond(closingError(413));
            return;
        }
        ex->m_request.body.append(piece);
        break;
    }
    case HttpExchange::BodyMode::File:
        // A short write to the body file ends the exchange with 500 and close.
        if (ex->m_bodyFile && ex->m_bodyFile->write(piece) != piece.size())
            ex->respond(closingError(500));
        break;
    case HttpExchange::BodyMode::Pieces:
        if (ex->m_onPiece)
            ex->m_onPiece(QByteArrayView(piece));
        break;
    case HttpExchange::BodyMode::Discard:
        break;
    }
}

void HttpConnection::requestDone()
{
    if (m_received || !m_exchange)
        return;
    m_received = true;
    HttpExchange *ex = m_exchange;
    // The body file is flushed and closed before the handler runs, so it sees the complete file.
    if (ex->m_bodyFile) {
        const bool ok = ex->m_bodyFile->flush();
        ex->m_bodyFile->close();
        if (!ok && !ex->m_responded)
            ex->respond(closingError(500));
    }
    // An answer made while the body was still arriving is already being written; that answer was
    // marked to close because the request was incomplete then.
    if (ex->m_responded)
        return; // answered early: writing already
    m_phase = Phase::Waiting;
    m_readTimer.stop();
    // With no handler set, every request gets 404.
    if (HttpHandler *handler = m_server->m_handler)
        handler->requestReceived(*ex);
    else
        ex->respond(HttpResponse::bytes(404, QByteArray()));
}

void HttpConnection::failRequest(int status)
{
    // A parse failure before any head still needs an exchange for respond() to read a request
    // from, so a bare one is made.
    if (!m_exchange) {
        HttpRequest r;
        m_exchange = new HttpExchange(this, r);
    }
    m_closeAfter = true;
    HttpResponse response = HttpResponse::bytes(status, QByteArray());
    response.close = true;
    m_exchange->respond(std::move(response));
}

void HttpConnection::respond(HttpResponse response, bool streamed)
{
    // A connection that is closed or draining before close takes no further answer.
    if (m_phase == Phase::Closed || m_phase == Phase::Lingering)
        return;
    // If the answer starts before the whole request was read, unread body bytes would be taken as
    // the next request, so such answers close the connection.
    const bool requestComplete = m_parser.state() == RequestParser::State::Done;
    if (m_options.decorate)
        m_options.decorate(response);
    m_phase = Phase::Writing;
    m_readTimer.stop();

    const HttpRequest &request = m_exchange->m_request;
    m_closeAfter = m_closeAfter || response.close || !request.keepAlive || !requestComplete;
    m_headOnly = response.headOnly || request.method == "HEAD";
    // 1xx, 204 and 304 answers carry no body under HTTP, so no length or body is written for them.
    const bool noBody = response.status == 204 || response.status == 304 || response.status < 200;
    m_streaming = streamed;
    m_finished = !streamed;
    m_chunked = streamed && !response.withoutLength && !response.headers.contains("Content-Length") && !m_headOnly
                && !noBody;
    // A streamed body with neither chunking nor a length can only end at the close, unless it is
    // HEAD-only.
    if (streamed && !m_chunked && !response.headers.contains("Content-Length"))
        m_closeAfter = m_closeAfter || !m_headOnly;
    if (response.withoutLength && !noBody) {
        response.headers.remove("Content-Length");
        m_closeAfter = true;
    }

    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
                      + (response.reason.isEmpty() ? reasonPhrase(response.status) : response.reason) + "\r\n";
    // The server alone decides Connection; a handler's value is dropped.
    response.headers.remove("Connection");
    if (!streamed) {
        response.headers.remove("Content-Length");
        response.headers.remove("Transfer-Encoding");
    }
    for (const auto &[name, value] : response.headers.fields())
        head += name + ": " + value + "\r\n";
    // The length comes from the body's own size, and is given even for HEAD answers, whose body is
    // then not sent.
    if (!streamed && !noBody && !response.withoutLength)
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    if (m_chunked)
        head += "Transfer-Encoding: chunked\r\n";
    if (m_closeAfter)
        head += "Connection: close\r\n";
    else if (request.version == 10)
        head += "Connection: keep-alive\r\n";
    head += "\r\n";

    // Clears all per-answer write state, since a keep-alive connection reuses it for each answer.
    m_out.clear();
    m_chunks.clear();
    m_queuedBytes = 0;
    m_handed = m_taken = 0;
    m_bodySent = 0;
    m_fileRequested = 0;
    m_cutAfter = response.cutAfterBodyBytes;
    m_bytesPerSecond = response.bytesPerSecond;
    m_tokens = m_bytesPerSecond > 0 ? std::max<qint64>(1, m_bytesPerSecond * kThrottleTickMs / 1000) : 0;
    if (m_bytesPerSecond > 0)
        m_throttleTimer.start();

    // The header is the first segment; m_headerEnd tells pump where the header stops and the body
    // begins.
    HttpBody::Segment h;
    h.bytes = head;
    h.length = head.size();
    m_out.append(h);
    m_queuedBytes = head.size();
    m_headerEnd = head.size();
    if (!m_headOnly && !noBody) {
        for (const HttpBody::Segment &s : response.body.segments()) {
            m_out.append(s);
            m_queuedBytes += s.length;
        }
    }
    if (response.delayMs > 0) {
        m_delaying = true;
        // The answer is fully queued but held until the delay ends; it is still counted in
        // bytesPending.
        QTimer::singleShot(response.delayMs, this, [this] {
            m_delaying = false;
            pump();
        });
        return;
    }
    pump();
}

void HttpConnection::write(const QByteArray &bytes)
{
    // An empty write is skipped because a zero-size chunk would end the chunked body.
    if (m_phase != Phase::Writing || !m_streaming || bytes.isEmpty() || m_headOnly)
        return;
    HttpBody::Segment s;
    // Chunk framing: a 26-byte write becomes "1a\r\n", the bytes, then "\r\n".
    s.bytes = m_chunked ? QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n" : bytes;
    s.length = s.bytes.size();
    m_out.append(s);
    m_queuedBytes += s.length;
    pump();
}

void HttpConnection::finish()
{
    if (m_phase != Phase::Writing || !m_streaming)
        return;
    m_streaming = false;
    m_finished = true;
    if (m_chunked) {
        HttpBody::Segment s;
        // The zero-size chunk ends a chunked body.
        s.bytes = "0\r\n\r\n";
        s.length = s.bytes.size();
        m_out.append(s);
        m_queuedBytes += s.length;
    }
    pump();
}

void HttpConnection::writeOut(const QByteArray &bytes, bool body)
{
    if (m_handed == 0)
        m_headerWriteTimer.start(m_options.headerWriteTimeoutMs);
    m_socket->write(bytes);
    m_handed += bytes.size();
    m_queuedBytes -= bytes.size();
    if (body)
        m_bodySent += bytes.size();
    // Spends throttle tokens for every byte handed over, header bytes included.
    if (m_bytesPerSecond > 0)
        m_tokens -= bytes.size();
}

void HttpConnection::pump()
{
    while (m_phase == Phase::Writing && !m_delaying) {
        // Once the cut is reached and the socket has drained, the connection is dropped, so the
        // peer sees a body cut short.
        if (m_cutAfter >= 0 && m_bodySent >= m_cutAfter) {
            if (m_socket->bytesToWrite() == 0) {
                m_socket->flush();
                abort();
            }
            return;
        }
        // Stops while the socket holds 1 MiB or more; bytesWritten calls pump again as the peer
        // takes data.
        if (m_socket->bytesToWrite() >= kWriteHighWater)
            return;
        if (m_bytesPerSecond > 0 && m_tokens <= 0)
            return;
        if (m_out.isEmpty()) {
            // The answer is done only when nothing is queued and the socket has sent all it holds.
            if (m_finished && m_socket->bytesToWrite() == 0)
                answerDone();
            return;
        }
        HttpBody::Segment &seg = m_out.first();
        // Only the header segment spans bytes before m_headerEnd, so this tells header writes from
        // body writes.
        const bool isHead = m_handed < m_headerEnd;
        qint64 limit = std::numeric_limits<qint64>::max();
        if (m_bytesPerSecond > 0)
            limit = m_tokens;
        if (!isHead && m_cutAfter >= 0)
            limit = std::min(limit, m_cutAfter - m_bodySent);
        if (!seg.file) {
            const qint64 n = std::min<qint64>(limit, seg.bytes.size());
            if (n >= seg.bytes.size()) {
                // The bytes are copied before removeFirst, which destroys the segment the
                // reference points to.
                const QByteArray bytes = seg.bytes;
                m_out.removeFirst();
                writeOut(bytes, !isHead);
            } else {
                writeOut(seg.bytes.left(n), !isHead);
                seg.bytes.remove(0, n);
                seg.length = seg.bytes.size();
            }
            continue;
        }
        // A file range: send what the reader has, keep it reading ahead.
        requestFileRead();
        if (m_chunks.isEmpty())
            return;
        QByteArray chunk = m_chunks.takeFirst();
        // A chunk larger than the allowance is split; the rest goes back to the front for the next
        // pass.
        if (chunk.size() > limit) {
            m_chunks.prepend(chunk.mid(limit));
            chunk.truncate(limit);
        }
        seg.offset += chunk.size();
        seg.length -= chunk.size();
        m_fileRequested -= chunk.size();
        writeOut(chunk, true);
        // Segment fully sent: the next segment's requests start from zero.
        if (seg.length <= 0) {
            m_out.removeFirst();
            m_fileRequested = 0;
        }
        requestFileRead();
    }
}

void HttpConnection::requestFileRead()
{
    // At most one read in flight and at most two chunks waiting bound the memory used per
    // connection.
    if (m_readInFlight || m_out.isEmpty() || !m_out.first().file || m_chunks.size() >= 2)
        return;
    const HttpBody::Segment &seg = m_out.first();
    const qint64 remaining = seg.length - m_fileRequested;
    if (remaining <= 0)
        return;
    const qint64 length = std::min(remaining, m_options.fileReadBytes);
    const qint64 offset = seg.offset + m_fileRequested;
    m_fileRequested += length;
    m_readInFlight = true;
    std::shared_ptr<OpenFile> file = seg.file;
    // The connection may be deleted before the read returns; the QPointer is then null and the
    // result is dropped.
    QPointer<HttpConnection> self(this);
    // Results go back through the thread's dispatcher, which outlives this connection.
    QObject *dispatcher = QAbstractEventDispatcher::instance(thread());
    QThreadPool::globalInstance()->start([self, dispatcher, file, offset, length] {
        bool ok = false;
        QByteArray data = file->read(offset, length, &ok);
        // A read shorter than asked is treated as a failure, since the length was already promised
        // to the peer.
        if (data.size() != length)
            ok = false;
        QMetaObject::invokeMethod(
            dispatcher,
            [self, data = std::move(data), ok] {
                if (!self)
                    return;
                self->m_readInFlight = false;
                if (!ok) {
                    // The file shrank or failed after its length was promised.
                    self->abort();
                    return;
                }
                self->m_chunks.append(data);
                self->pump();
            },
            Qt::QueuedConnection);
    });
}

// The answer ended normally, so the exchange is detached without emitting closed.
void HttpConnection::answerDone()
{
    m_headerWriteTimer.stop();
    m_throttleTimer.stop();
    detachExchange(false);
    if (m_closeAfter) {
        closeGracefully();
        return;
    }
    // Resets for the next request on the same connection; the wait clock restarts for the crowded
    // deadline.
    m_parser.reset();
    m_received = false;
    m_bodyPaused = false;
    m_phase = Phase::Reading;
    m_waitClock.start();
    armReadTimer();
    resumeBody(); // a pipelined request may be waiting
}

void HttpConnection::closeGracefully()
{
    m_phase = Phase::Lingering;
    m_readTimer.stop();
    auto *tls = qobject_cast<QSslSocket *>(m_socket);
    if (tls && tls->isEncrypted() && m_parser.state() == RequestParser::State::Done && tls->bytesAvailable() == 0) {
        // The whole request was read: TLS's close_notify ends the connection, telling the peer
        // that an answer running to the close ended here and was not cut.
        m_lingerTimer.start(m_options.lingerMs);
        tls->disconnectFromHost(); // may close (and finish this connection) at once
        return;
    }
    // Half-close, then drain what the peer still sends, so the answer is not lost to a reset.
    m_socket->flush();
    ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
    m_socket->readAll();
    m_lingerTimer.start(m_options.lingerMs);
}

// ---------------------------------------------------------------------------------------

HttpServer::HttpServer(QObject *parent)
    : QObject(parent)
{
}

HttpServer::~HttpServer()
{
    close();
}

void HttpServer::setHandler(HttpHandler *handler)
{
    // Dropping any owned function handler; the given handler is not owned.
    m_ownHandler.reset();
    m_handler = handler;
}

void HttpServer::setHandler(RequestFunction fn)
{
    m_ownHandler = std::make_unique<FunctionHandler>(std::move(fn));
    m_handler = m_ownHandler.get();
}

bool HttpServer::listen(QString *error)
{
    // Any earlier listener and its connections are closed first.
    close();
    if (m_options.tls) {
        auto *tls = new QSslServer(this);
        tls->setSslConfiguration(*m_options.tls);
        tls->setHandshakeTimeout(m_options.tlsHandshakeTimeoutMs);
        m_server = tls;
    } else {
        m_server = new QTcpServer(this);
    }
    // Limits how many accepted sockets Qt holds before acceptConnections takes them.
    m_server->setMaxPendingConnections(16);
    if (!m_server->listen(m_options.address, m_options.port)) {
        if (error)
            *error = m_server->errorString();
        // The failed server is deleted at once, so isListening() and port() report not listening.
        delete m_server;
        m_server = nullptr;
        return false;
    }
    // Emitted for plain connections at once, for TLS ones after their handshake.
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &HttpServer::acceptConnections);
    return true;
}

void HttpServer::close()
{
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    // Copied because each abort reaches connectionClosed, which removes entries from
    // m_connections.
    const QSet<HttpConnection *> open = m_connections;
    for (HttpConnection *c : open)
        c->abort();
    // connectionClosed ignores connections no longer in the set, so counts are not decremented
    // again after clearing.
    m_connections.clear();
    m_perAddress.clear();
}

bool HttpServer::isListening() const
{
    return m_server && m_server->isListening();
}

quint16 HttpServer::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

void HttpServer::acceptConnections()
{
    if (!m_server)
        return;
    while (m_server->hasPendingConnections()) {
        // At the limit, accepting pauses and further peers wait in the listen queue;
        // connectionClosed resumes it.
        if (int(m_connections.size()) >= m_options.maxConnections) {
            m_server->pauseAccepting();
            return;
        }
        QTcpSocket *socket = m_server->nextPendingConnection();
        if (!socket)
            break;
        const QString address = addressKey(socket->peerAddress());
        // operator[] creates the entry with 0 for a new address.
        int &held = m_perAddress[address];
        if (m_options.maxConnectionsPerAddress > 0 && held >= m_options.maxConnectionsPerAddress) {
            // One client may not take every slot: this one is not served.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        const int nowHeld = ++held; // the reference may not outlive a change of the table
        auto *c = new HttpConnection(this, socket, address);
        m_connections.insert(c);
        // Only when the address reaches the crowded count exactly are its other waiting
        // connections re-armed, so their deadlines now include the crowded limit.
        if (m_options.crowdedConnections > 0 && nowHeld == m_options.crowdedConnections) {
            // Its awaited requests now have the short deadline, counted from when each began.
            for (HttpConnection *other : std::as_const(m_connections))
                if (other != c && other->address() == address)
                    other->rearm();
        }
        emit connectionCountChanged(int(m_connections.size()));
    }
}

bool HttpServer::isCrowded(const QString &address) const
{
    return m_options.crowdedConnections > 0 && m_perAddress.value(address) >= m_options.crowdedConnections;
}

void HttpServer::connectionClosed(HttpConnection *connection)
{
    // A connection not in the set (already removed, or after close()) changes no counts.
    if (!m_connections.remove(connection))
        return;
    // The address entry is erased when its count reaches zero, keeping the table to open
    // addresses.
    if (auto it = m_perAddress.find(connection->address()); it != m_perAddress.end() && --*it <= 0)
        m_perAddress.erase(it);
    emit connectionCountChanged(int(m_connections.size()));
    if (m_server) {
        m_server->resumeAccepting();
        // Queued so connections that waited while accepting was paused are taken after this close
        // finishes.
        QMetaObject::invokeMethod(this, &HttpServer::acceptConnections, Qt::QueuedConnection);
    }
}

} // namespace net
