#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslCertificate>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

class QTcpSocket;

namespace net {

// Idle keep-alive connections by origin, for HttpStream.
class HttpConnectionPool : public QObject {
public:
    explicit HttpConnectionPool(QObject *parent = nullptr)
        : QObject(parent)
    {
    }
    ~HttpConnectionPool() override;
    // A connected socket to the origin, or null.
    QTcpSocket *take(const QString &origin);
    void put(const QString &origin, QTcpSocket *socket);

private:
    QList<QPair<QString, QPointer<QTcpSocket>>> m_idle;
};

// One HTTP/1.1 exchange over a plain or TLS socket, driven on the calling thread: the head,
// then the body from memory or from a file window in large writes, then the answer parsed as
// it arrives (Content-Length, chunked, or to the close). Body bytes are handed on as they come,
// never gathered. TLS certificates are always verified. Redirects are the caller's.
// A body that runs to the close is whole only where the close says so (bodyEndKnown()).
// A kept-alive connection the server closed before any answer byte gets an idempotent request
// once more on a new connection; any other request then fails as Closed (it may have been
// acted on), and whether to repeat it is the caller's call.
//
// Made for large transfers, where QNetworkAccessManager passes bodies between its thread and
// the caller's in small pieces.
class HttpStream : public QObject {
    Q_OBJECT
public:
    enum class Failure { None, Connect, Tls, Closed, Timeout, LocalFile, Protocol };

    struct Request {
        QByteArray method = "GET";
        QUrl url;
        QList<QPair<QByteArray, QByteArray>> headers; // Host, Content-Length, Connection are set here
        QByteArray body;                              // with bodyFile: the bytes before the file window
        QString bodyFile;                             // or the body from this file window
        qint64 bodyOffset = 0;
        qint64 bodyLength = -1; // -1: to the end of the file
        QByteArray bodySuffix;  // with bodyFile: the bytes after the file window
    };

    struct Callbacks {
        std::function<void(int status, const QList<QPair<QByteArray, QByteArray>> &headers)> head;
        // Return false to stop (the stream then finishes with the failure set by abortWith()).
        std::function<bool(const char *data, qint64 size)> body;
        std::function<void(qint64 sent, qint64 total)> uploadProgress;
        std::function<void(Failure failure, const QString &message)> finished;
    };

    HttpStream(HttpConnectionPool *pool, QObject *parent = nullptr);
    ~HttpStream() override;

    void setCaCertificates(const QList<QSslCertificate> &cas) { m_cas = cas; }
    void setIdleTimeout(int ms) { m_idleTimeoutMs = ms; }
    void start(Request request, Callbacks callbacks);
    // Drops the connection; no callback follows.
    void abort();
    // After a finished answer: whether its body's end was marked, by its Content-Length, its
    // last chunk or, for a body that runs to the close, the server's TLS close_notify. A plain
    // close (over TLS without close_notify) cannot be told from a cut: then false.
    bool bodyEndKnown() const { return m_endKnown; }

private:
    void connectSocket(bool allowPooled);
    void sendHead();
    void pump();
    void readAvailable();
    bool parse(const char *data, qint64 size);
    bool parseHead();
    void socketClosed();
    void fail(Failure failure, const QString &message);
    void complete();
    void touch();
    QString origin() const;

    HttpConnectionPool *m_pool;
    QList<QSslCertificate> m_cas;
    int m_idleTimeoutMs = 60000;
    Request m_request;
    Callbacks m_callbacks;
    QTcpSocket *m_socket = nullptr;
    bool m_reused = false;
    bool m_resent = false;
    QFile m_file;
    qint64 m_bodyTotal = 0;
    qint64 m_bodyQueued = 0;
    qint64 m_fileLength = 0;
    qint64 m_fileQueued = 0;
    bool m_suffixQueued = false;
    qint64 m_bytesQueued = 0; // head and body given to the socket
    qint64 m_headSize = 0;
    QTimer m_idle;
    bool m_done = false;

    // Answer parsing.
    enum class State { Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailer, Done };
    State m_state = State::Head;
    QByteArray m_line; // head or chunk line being gathered
    int m_status = 0;
    bool m_keepAlive = true;
    bool m_toClose = false;     // body ends when the connection closes
    bool m_closeNotify = false; // the server's TLS close_notify arrived
    bool m_endKnown = false;
    qint64 m_remaining = 0; // of the body or the current chunk
    bool m_anyAnswerByte = false;
    std::unique_ptr<char[]> m_buffer;     // file reads
    std::unique_ptr<char[]> m_readBuffer; // socket reads
};

} // namespace net
