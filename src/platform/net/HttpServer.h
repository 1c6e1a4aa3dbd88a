#pragma once

#include "platform/net/HttpMessage.h"
#include "platform/net/RequestParser.h"

#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSslConfiguration>

#include <functional>
#include <optional>

class QTcpServer;

namespace net {

class HttpConnection;
class HttpExchange;

struct HttpServerOptions {
    QHostAddress address = QHostAddress::Any; // Any: every IPv4 and IPv6 address
    quint16 port = 0;                         // 0: any free port (see HttpServer::port())
    ParserLimits limits;
    int maxConnections = 64; // more wait in the listen queue until one closes
    // One client address holds at most this many; more from it are closed at once (0: no limit).
    int maxConnectionsPerAddress = 0;
    // An address holding this many (a browser keeps about six) must complete each request
    // head within crowdedHeadTimeoutMs of the connection's starting to wait for it, so
    // that stalled connections free their slots for other addresses within seconds (0: never).
    int crowdedConnections = 0;
    int crowdedHeadTimeoutMs = 2000;
    int idleTimeoutMs = 60000;        // no byte of an awaited or incoming request this long: closed
    int headTimeoutMs = 60000;        // a head must be complete this long after its first byte
    int headerWriteTimeoutMs = 30000; // an answer's header not taken by the peer this long: closed
    qint64 maxMemoryBody = 64 << 20;  // bodies read to memory beyond this get 413
    qint64 fileReadBytes = 512 << 10; // file bodies are read this much at a time
    int lingerMs = 2000;              // after a closing answer, unread input is drained this long
    // Applied to every answer, the server's own error answers included.
    std::function<void(HttpResponse &)> decorate;
    // Serve HTTPS with this configuration (certificate chain and key); connections are
    // handed on once their handshake is complete, and closed after an answer with
    // close_notify (a fault's cut drops them without).
    std::optional<QSslConfiguration> tls;
    int tlsHandshakeTimeoutMs = 10000;
};

// What the server calls for each request, on the main thread.
class HttpHandler {
public:
    virtual ~HttpHandler() = default;
    // The head arrived. Choose how to take the body (readBody...; default: to memory), or
    // answer at once (then an unread body closes the connection after the answer).
    virtual void headersReceived(HttpExchange &) { }
    // The whole body arrived. Answer now or later (keep a QPointer to the exchange).
    virtual void requestReceived(HttpExchange &exchange) = 0;
};

// One request and its answer. Owned by the connection; gone when the answer has been sent
// or the connection closed (closed() is emitted first).
class HttpExchange : public QObject {
    Q_OBJECT
public:
    HttpRequest &request() { return m_request; }

    // Body handling, chosen in headersReceived.
    void readBodyToMemory(qint64 limit = -1); // into request().body; -1: the server's limit
    void readBodyToFile(const QString &path); // into a new file, request().bodyFile
    void readBodyPieces(std::function<void(QByteArrayView piece)> onPiece);
    void discardBody();
    // Stops and resumes taking body bytes from the socket (the peer is held back by TCP).
    void pauseBody();
    void resumeBody();

    // Answers. One answer per exchange; later calls are ignored.
    void respond(HttpResponse response);
    // Starts an answer whose body follows with write(); chunked unless response.headers has
    // a Content-Length. finish() ends it.
    void respondStreamed(HttpResponse head);
    void write(const QByteArray &bytes);
    void finish();
    qint64 bytesPending() const; // written but not yet taken by the peer
    // Drops the connection at once, without (more of) an answer.
    void abort();

    bool hasResponded() const { return m_responded; }
    bool isConnected() const { return m_connection != nullptr; }

signals:
    void bytesWritten(); // some of the answer was taken by the peer
    void closed();       // the connection went away before the answer ended

private:
    friend class HttpConnection;
    enum class BodyMode { Memory, File, Pieces, Discard };
    explicit HttpExchange(HttpConnection *connection, HttpRequest request);

    HttpConnection *m_connection;
    HttpRequest m_request;
    BodyMode m_bodyMode = BodyMode::Memory;
    qint64 m_memoryLimit = -1;
    std::function<void(QByteArrayView)> m_onPiece;
    bool m_responded = false;
    bool m_streaming = false;
    bool m_bodyTooLarge = false;
    bool m_bodyFailed = false;
    std::unique_ptr<QFile> m_bodyFile;
};

// HTTP/1.1 server over QTcpServer: requests parsed in pieces by RequestParser, answers from
// bytes or from files (read off the main thread), keep-alive, timeouts and a bounded number
// of connections. Everything runs on the thread that calls listen(), normally the main one.
//
// For fakes of web services in tests: listen on port 0 at QHostAddress::LocalHost, give a
// function handler, and point the client at "http://127.0.0.1:" + port(). The handler sees
// request().method, path (percent-encoded), query and headers; bodies arrive in
// request().body (readBodyToFile or readBodyPieces in headersReceived for large ones). Answer
// with HttpResponse::bytes(...), a file body (HttpBody::appendFile), or respondStreamed() +
// write() + finish() for chunked bodies. Faults: HttpResponse::delayMs, bytesPerSecond,
// cutAfterBodyBytes and withoutLength; abort() drops the connection; answering later (keep a QPointer to the
// exchange) leaves the client waiting.
class HttpServer : public QObject {
    Q_OBJECT
public:
    using RequestFunction = std::function<void(HttpExchange &)>;

    explicit HttpServer(QObject *parent = nullptr);
    ~HttpServer() override;

    HttpServerOptions &options() { return m_options; }
    const HttpServerOptions &options() const { return m_options; }
    void setOptions(const HttpServerOptions &options) { m_options = options; }
    // Not owned.
    void setHandler(HttpHandler *handler);
    // Bodies go to memory; fn answers each request.
    void setHandler(RequestFunction fn);

    // False (and *error set to a message fit to show) when the address or port cannot be had.
    bool listen(QString *error = nullptr);
    // Stops listening and closes every connection.
    void close();
    bool isListening() const;
    quint16 port() const;
    int connectionCount() const { return int(m_connections.size()); }

signals:
    void connectionCountChanged(int count);

private:
    friend class HttpConnection;
    void acceptConnections();
    void connectionClosed(HttpConnection *connection);
    bool isCrowded(const QString &address) const;

    HttpServerOptions m_options;
    QTcpServer *m_server = nullptr;
    HttpHandler *m_handler = nullptr;
    std::unique_ptr<HttpHandler> m_ownHandler;
    QSet<HttpConnection *> m_connections;
    QHash<QString, int> m_perAddress; // open connections by client address
};

} // namespace net
