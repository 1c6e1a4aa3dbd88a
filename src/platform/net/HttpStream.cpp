/*
 * Runs one HTTP/1.1 request over a TCP or TLS socket and streams the answer back through
 * callbacks, with a small pool that keeps finished connections per origin for reuse. start()
 * checks the body's file window and calls connectSocket(), which takes a pooled socket or opens a
 * new one. sendHead() then writes the head and any in-memory body, and pump() feeds the file
 * window in blocks whenever the socket drains. Incoming bytes go from readAvailable() into
 * parse(), a state machine over the head and over fixed-length, chunked or to-the-close bodies.
 * Every end goes through complete() or fail(), which set m_done, release the socket and call
 * finished at most once; callbacks may delete the stream, so QPointer checks follow each of them.
 */
#include "platform/net/HttpStream.h"

#include "platform/net/SocketClosing.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <utility>

#include <sys/socket.h>

namespace net {

namespace {

// 1 << 20 bytes: the size of both buffers, so each file read and each socket read moves at most
// this much.
constexpr qint64 kBlock = 1 << 20;     // file reads and socket reads
// pump() reads more of the file only while fewer than this many bytes wait in the socket's write
// buffer, so unsent data stays near this size however large the file is.
constexpr qint64 kHighWater = 4 << 20; // body bytes waiting in the socket at most
// An answer head still without its closing blank line past this many bytes fails as Protocol.
constexpr qint64 kMaxHead = 64 * 1024;
// Limit for one gathered chunk-size, chunk-end or trailer line.
constexpr qint64 kMaxLine = 4096;
// put() drops the oldest idle connections beyond this count.
constexpr int kMaxIdleConnections = 8;

QByteArray trimmed(const QByteArray &b)
{
    return b.trimmed();
}

// Methods a server treats alike however often they come (RFC 9110 9.2.2): sending one again
// after a connection closed without an answer cannot do twice what the caller asked once.
bool idempotent(const QByteArray &method)
{
    // Compared exactly, so a method in lower case does not count as idempotent.
    static const QByteArray methods[] = {"GET", "HEAD", "OPTIONS", "TRACE", "PUT", "DELETE"};
    return std::find(std::begin(methods), std::end(methods), method) != std::end(methods);
}

// An idle connection the peer has closed or written to meanwhile: not to be used again.
// The socket's own state follows only when the event loop turns; the kernel knows now.
bool staleConnection(QTcpSocket *socket)
{
    const qintptr fd = socket->socketDescriptor();
    if (fd < 0)
        return true;
    // Peeks one byte without blocking and without taking it, so a usable socket keeps its data and
    // the check never waits.
    char byte;
    const ssize_t n = ::recv(int(fd), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0)
        return true; // closed by the peer
    // No data yet (EAGAIN or EWOULDBLOCK) means the connection is open and quiet; any other error
    // marks it stale.
    if (n < 0)
        return errno != EAGAIN && errno != EWOULDBLOCK;
    // Bytes on an idle connection: garbage on plain HTTP; on TLS they may be a session
    // ticket or a close alert, which the TLS layer reads on its own.
    return !qobject_cast<QSslSocket *>(socket);
}

} // namespace

// Sockets still idle are deleted at once; an entry whose socket is already gone holds a null
// QPointer, and deleting null does nothing.
HttpConnectionPool::~HttpConnectionPool()
{
    for (auto &[origin, socket] : m_idle)
        delete socket.data();
}

QTcpSocket *HttpConnectionPool::take(const QString &origin)
{
    // Walks from the newest entry back, so the most recently returned connection for the origin is
    // reused first; going backwards keeps the indexes still to visit valid after removeAt().
    for (int i = m_idle.size() - 1; i >= 0; --i) {
        QTcpSocket *socket = m_idle[i].second.data();
        // Dead, disconnected, stale or unread-data entries are removed whatever their origin, so
        // one lookup also cleans the pool.
        if (!socket || socket->state() != QAbstractSocket::ConnectedState || socket->bytesAvailable() > 0
            || staleConnection(socket)) {
            m_idle.removeAt(i);
            if (socket)
                socket->deleteLater();
            continue;
        }
        if (m_idle[i].first == origin) {
            m_idle.removeAt(i);
            socket->disconnect(this);
            return socket;
        }
    }
    return nullptr;
}

void HttpConnectionPool::put(const QString &origin, QTcpSocket *socket)
{
    // Drops every connection from the socket's signals, the stream's included, so no stream hears
    // from it while it waits here.
    socket->disconnect();
    socket->setParent(this);
    // A connection closed while idle deletes itself; its QPointer then reads null and take()
    // discards the entry.
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    m_idle.append({origin, socket});
    // Beyond the cap the oldest entries, at the front, go first.
    while (m_idle.size() > kMaxIdleConnections) {
        if (QTcpSocket *old = m_idle.takeFirst().second.data())
            old->deleteLater();
    }
}

// Both blocks are allocated once per stream and reused for every file read and socket read.
HttpStream::HttpStream(HttpConnectionPool *pool, QObject *parent)
    : QObject(parent)
    , m_pool(pool)
    , m_buffer(new char[kBlock])
    , m_readBuffer(new char[kBlock])
{
    // Restarted by touch() on each sign of progress; if it ever fires, the exchange fails as
    // Timeout.
    m_idle.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, this, [this] { fail(Failure::Timeout, QStringLiteral("no data moved in time")); });
}

HttpStream::~HttpStream()
{
    abort();
}

QString HttpStream::origin() const
{
    const QUrl &u = m_request.url;
    const bool tls = u.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    return QStringLiteral("%1://%2:%3").arg(u.scheme().toLower(), u.host().toLower()).arg(u.port(tls ? 443 : 80));
}

void HttpStream::start(Request request, Callbacks callbacks)
{
    m_request = std::move(request);
    m_callbacks = std::move(callbacks);
    // Without a file window the in-memory body is the whole body.
    m_bodyTotal = m_request.body.size();
    if (!m_request.bodyFile.isEmpty()) {
        m_file.setFileName(m_request.bodyFile);
        if (!m_file.open(QIODevice::ReadOnly)) {
            // Reported through a zero-delay timer, so finished never runs before start() returns.
            QTimer::singleShot(0, this, [this] { fail(Failure::LocalFile, m_file.errorString()); });
            return;
        }
        const qint64 size = m_file.size();
        // A negative bodyLength takes the rest of the file: a 1000-byte file at offset 200 gives
        // 800, while offset 200 with length 900 ends at 1100 and is refused below.
        m_fileLength = m_request.bodyLength < 0 ? size - m_request.bodyOffset : m_request.bodyLength;
        if (m_request.bodyOffset < 0 || m_fileLength < 0 || m_request.bodyOffset + m_fileLength > size) {
            QTimer::singleShot(
                0, this, [this] { fail(Failure::LocalFile, QStringLiteral("the file is shorter than expected")); });
            return;
        }
        // Prefix, file window and suffix together; sendHead() sends this as the Content-Length.
        m_bodyTotal = m_request.body.size() + m_fileLength + m_request.bodySuffix.size();
    }
    connectSocket(true);
}

// allowPooled is false only for the single resend after a reused connection closed unanswered, so
// that attempt always opens a fresh connection.
void HttpStream::connectSocket(bool allowPooled)
{
    // Starts the idle timer, so connecting and the TLS handshake count against it.
    touch();
    QTcpSocket *socket = allowPooled && m_pool ? m_pool->take(origin()) : nullptr;
    m_reused = socket != nullptr;
    const bool tls = m_request.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    if (!socket) {
        if (tls) {
            auto *ssl = new QSslSocket(this);
            // New TLS sockets verify the peer against the default CAs plus those from
            // setCaCertificates(), under the URL's host name; any sslErrors signal fails the
            // exchange.
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            config.setPeerVerifyMode(QSslSocket::VerifyPeer);
            if (!m_cas.isEmpty())
                config.addCaCertificates(m_cas);
            ssl->setSslConfiguration(config);
            ssl->setPeerVerifyName(m_request.url.host());
            connect(ssl, &QSslSocket::sslErrors, this, [this](const QList<QSslError> &errors) {
                fail(Failure::Tls, errors.isEmpty() ? QStringLiteral("TLS error") : errors.first().errorString());
            });
            // The head goes out only after the handshake (encrypted) or, for plain TCP, after
            // connected.
            connect(ssl, &QSslSocket::encrypted, this, &HttpStream::sendHead);
            socket = ssl;
        } else {
            socket = new QTcpSocket(this);
            connect(socket, &QTcpSocket::connected, this, &HttpStream::sendHead);
        }
    } else {
        // The stream now owns the pooled socket, so it dies with the stream unless handed back in
        // complete().
        socket->setParent(this);
    }
    m_socket = socket;
    // Reset per connection: only a close_notify on this socket counts toward bodyEndKnown().
    m_closeNotify = false;
    if (auto *ssl = qobject_cast<QSslSocket *>(socket)) {
        connect(ssl, &QSslSocket::alertReceived, this, [this](QSsl::AlertLevel, QSsl::AlertType type, const QString &) {
            if (type == QSsl::AlertType::CloseNotify)
                m_closeNotify = true;
        });
    }
    socket->setReadBufferSize(2 * kBlock);
    connect(socket, &QTcpSocket::readyRead, this, &HttpStream::readAvailable);
    // Each drained write counts as progress and lets pump() queue more of the file.
    connect(socket, &QTcpSocket::bytesWritten, this, [this] {
        touch();
        pump();
    });
    connect(socket, &QTcpSocket::disconnected, this, &HttpStream::socketClosed);
    // Before anything is queued the error is a failed connect, afterwards a broken exchange; a
    // remote close goes through socketClosed(), which may still complete a to-the-close body or
    // resend.
    connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        if (m_done)
            return;
        if (e == QAbstractSocket::SslHandshakeFailedError)
            fail(Failure::Tls, m_socket ? m_socket->errorString() : QString());
        else if (e == QAbstractSocket::RemoteHostClosedError)
            socketClosed();
        else if (m_bytesQueued == 0)
            fail(Failure::Connect, m_socket ? m_socket->errorString() : QString());
        else
            fail(Failure::Closed, m_socket ? m_socket->errorString() : QString());
    });
    // A pooled socket is already connected and, for TLS, encrypted, so the head goes out at once.
    if (m_reused) {
        sendHead();
        return;
    }
    // Disables Nagle's algorithm so the small head is not held back waiting for more data.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const quint16 port = quint16(m_request.url.port(tls ? 443 : 80));
    if (tls)
        static_cast<QSslSocket *>(socket)->connectToHostEncrypted(m_request.url.host(), port);
    else
        socket->connectToHost(m_request.url.host(), port);
}

// Runs once per connection attempt, and again after a resend, so everything it queues is rebuilt
// from the request.
void HttpStream::sendHead()
{
    if (m_done || !m_socket)
        return;
    QByteArray target = m_request.url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (m_request.url.hasQuery())
        target += '?' + m_request.url.query(QUrl::FullyEncoded).toLatin1();
    const bool tls = m_request.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    // The host goes out in its ASCII form, with a port only when it differs from the scheme's
    // default.
    QByteArray host = QUrl::toAce(m_request.url.host());
    if (m_request.url.port() != -1 && m_request.url.port() != (tls ? 443 : 80))
        host += ':' + QByteArray::number(m_request.url.port());
    QByteArray head = m_request.method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    // Caller headers this code writes itself are dropped, as are values holding CR or LF, which
    // would split into further header lines.
    for (const auto &[name, value] : m_request.headers) {
        if (name.compare("Host", Qt::CaseInsensitive) == 0 || name.compare("Content-Length", Qt::CaseInsensitive) == 0
            || name.compare("Connection", Qt::CaseInsensitive) == 0 || value.contains('\n') || value.contains('\r'))
            continue;
        head += name + ": " + value + "\r\n";
    }
    // Any method other than GET and HEAD sends Content-Length even when it is 0.
    const bool hasBody = m_bodyTotal > 0 || (m_request.method != "GET" && m_request.method != "HEAD");
    if (hasBody)
        head += "Content-Length: " + QByteArray::number(m_bodyTotal) + "\r\n";
    head += "\r\n";
    // m_headSize lets pump() leave the head out of upload progress; m_bytesQueued counts
    // everything handed to the socket.
    m_headSize = head.size();
    m_bytesQueued = head.size();
    // An in-memory body rides in the same write as the head.
    if (!m_request.body.isEmpty()) {
        head += m_request.body;
        m_bytesQueued += m_request.body.size();
        m_bodyQueued = m_request.body.size();
    }
    if (m_file.isOpen()) {
        // Seeking to the window's start on each attempt is what lets a resend read the file again
        // from the beginning.
        if (!m_file.seek(m_request.bodyOffset)) {
            fail(Failure::LocalFile, QStringLiteral("reading the file failed: %1").arg(m_file.errorString()));
            return;
        }
        m_fileQueued = 0;
        m_suffixQueued = false;
    }
    m_socket->write(head);
    pump();
}

void HttpStream::pump()
{
    if (m_done || !m_socket)
        return;
    // Tops the socket up one kBlock read at a time until kHighWater, so the file is never read
    // whole into memory.
    while (m_file.isOpen() && m_fileQueued < m_fileLength && m_socket->bytesToWrite() < kHighWater) {
        const qint64 n = std::min(kBlock, m_fileLength - m_fileQueued);
        // A short read fails the exchange rather than sending fewer bytes than the announced
        // Content-Length.
        if (m_file.read(m_buffer.get(), n) != n) {
            fail(Failure::LocalFile, QStringLiteral("reading the file failed: %1").arg(m_file.errorString()));
            return;
        }
        m_socket->write(m_buffer.get(), n);
        m_fileQueued += n;
        m_bodyQueued += n;
        m_bytesQueued += n;
    }
    // The suffix is queued once, right after the last file byte; m_suffixQueued keeps later calls
    // from writing it again.
    if (m_file.isOpen() && m_fileQueued == m_fileLength && !m_suffixQueued) {
        m_suffixQueued = true;
        if (!m_request.bodySuffix.isEmpty()) {
            m_socket->write(m_request.bodySuffix);
            m_bodyQueued += m_request.bodySuffix.size();
            m_bytesQueued += m_request.bodySuffix.size();
        }
    }
    if (m_callbacks.uploadProgress && m_bodyTotal > 0) {
        // Body bytes sent are those queued minus those still unsent minus the head: with 200 head
        // bytes and 1000 body bytes queued and 300 unsent, 700 is reported; clamping gives 0 while
        // the head itself is still going out.
        const qint64 sent = std::clamp<qint64>(m_bytesQueued - m_socket->bytesToWrite() - m_headSize, 0, m_bodyTotal);
        QPointer<HttpStream> self(this);
        m_callbacks.uploadProgress(sent, m_bodyTotal);
        if (!self)
            return;
    }
}

// Reads in kBlock pieces until the socket is empty, the exchange ends or parse() says stop; the
// QPointer catches a callback that deleted the stream.
void HttpStream::readAvailable()
{
    QPointer<HttpStream> self(this);
    while (self && !m_done && m_socket && m_socket->bytesAvailable() > 0) {
        const qint64 n = m_socket->read(m_readBuffer.get(), kBlock);
        if (n <= 0)
            break;
        touch();
        if (!parse(m_readBuffer.get(), n))
            return;
    }
}

// Consumes one read through the answer states and returns false once nothing more should be read:
// after completion, failure, a refusing body callback or a deleted stream.
bool HttpStream::parse(const char *data, qint64 size)
{
    m_anyAnswerByte = true;
    QPointer<HttpStream> self(this);
    qint64 pos = 0;
    while (pos < size && !m_done) {
        switch (m_state) {
        case State::Head: {
            // The search resumes three bytes before the old end, so a blank line split across two
            // reads is still found without rescanning the whole head.
            const qint64 from = std::max<qint64>(0, m_line.size() - 3);
            m_line.append(data + pos, size - pos);
            const qsizetype end = m_line.indexOf("\r\n\r\n", from);
            if (end < 0) {
                if (m_line.size() > kMaxHead) {
                    fail(Failure::Protocol, QStringLiteral("answer head too long"));
                    return false;
                }
                return true;
            }
            // Only this read's bytes up to the blank line belong to the head: with 10 bytes
            // gathered before, a 100-byte read and the blank line ending at 54 in m_line, 44 bytes
            // are consumed and the rest is parsed as body.
            const qint64 consumed = end + 4 - (m_line.size() - (size - pos));
            m_line.truncate(end + 4);
            pos += consumed;
            // A 1xx head returns true with m_state still Head, so the loop goes on gathering the
            // real head.
            if (!parseHead())
                return false;
            if (!self || m_done)
                return false;
            break;
        }
        case State::Body: {
            // A to-the-close body takes everything; otherwise no more than the Content-Length
            // still allows, so bytes after the body are not passed on.
            const qint64 n = m_toClose ? size - pos : std::min(m_remaining, size - pos);
            if (m_callbacks.body && !m_callbacks.body(data + pos, n))
                return false;
            if (!self || m_done)
                return false;
            pos += n;
            if (!m_toClose) {
                m_remaining -= n;
                // Returning false leaves any bytes past the body unread.
                if (m_remaining == 0) {
                    complete();
                    return false;
                }
            }
            break;
        }
        case State::ChunkSize:
        case State::ChunkEnd:
        case State::Trailer: {
            // Line states gather up to and including the next LF; a line split across reads waits
            // in m_line for its LF.
            const char *nl = static_cast<const char *>(memchr(data + pos, '\n', size_t(size - pos)));
            const qint64 take = nl ? (nl - (data + pos)) + 1 : size - pos;
            m_line.append(data + pos, take);
            pos += take;
            // Checked on the partial line too, so a line that never ends fails before its LF
            // arrives.
            if (m_line.size() > kMaxLine) {
                fail(Failure::Protocol, QStringLiteral("chunk line too long"));
                return false;
            }
            if (!nl)
                break;
            const QByteArray line = m_line.trimmed();
            m_line.clear();
            // Each chunk's data must be followed by an empty line.
            if (m_state == State::ChunkEnd) {
                if (!line.isEmpty()) {
                    fail(Failure::Protocol, QStringLiteral("bad chunk end"));
                    return false;
                }
                m_state = State::ChunkSize;
            } else if (m_state == State::ChunkSize) {
                bool ok = false;
                // Extensions after ';' are ignored and the size is hex: 1a;x=y gives 26. Size 0 is
                // the last chunk, and trailer lines follow.
                const qint64 chunk = line.split(';').first().trimmed().toLongLong(&ok, 16);
                if (!ok || chunk < 0) {
                    fail(Failure::Protocol, QStringLiteral("bad chunk size"));
                    return false;
                }
                m_remaining = chunk;
                m_state = chunk == 0 ? State::Trailer : State::ChunkData;
            } else if (line.isEmpty()) {
                complete();
                return false;
            }
            break;
        }
        case State::ChunkData: {
            // Passes at most the rest of the current chunk, then expects its closing line.
            const qint64 n = std::min(m_remaining, size - pos);
            if (m_callbacks.body && !m_callbacks.body(data + pos, n))
                return false;
            if (!self || m_done)
                return false;
            pos += n;
            m_remaining -= n;
            if (m_remaining == 0)
                m_state = State::ChunkEnd;
            break;
        }
        case State::Done:
            return false;
        }
    }
    // True only while the answer is unfinished and more bytes are expected.
    return !m_done;
}

// Returns false whenever it completed or failed the exchange, so parse() stops.
bool HttpStream::parseHead()
{
    // The final blank line is cut off; splitting on LF and trimming each line drops its CR.
    const QList<QByteArray> lines = m_line.left(m_line.size() - 4).split('\n');
    m_line.clear();
    // The status line needs a version starting with HTTP/1. and a numeric status; the reason
    // phrase is not read.
    const QList<QByteArray> statusLine = trimmed(lines.value(0)).split(' ');
    if (statusLine.size() < 2 || !statusLine[0].startsWith("HTTP/1.")) {
        fail(Failure::Protocol, QStringLiteral("not an HTTP/1 answer"));
        return false;
    }
    bool ok = false;
    m_status = statusLine[1].toInt(&ok);
    if (!ok || m_status < 100 || m_status > 999) {
        fail(Failure::Protocol, QStringLiteral("bad status"));
        return false;
    }
    if (m_status >= 100 && m_status < 200)
        return true; // interim answer: the real head follows
    // HTTP/1.1 keeps the connection unless told to close; HTTP/1.0 closes unless it says
    // keep-alive.
    m_keepAlive = statusLine[0] == "HTTP/1.1";
    QList<QPair<QByteArray, QByteArray>> headers;
    bool chunked = false;
    qint64 length = -1;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = trimmed(lines[i]);
        const qsizetype colon = line.indexOf(':');
        // Lines without a name before a colon are skipped; every other header reaches the head
        // callback.
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        headers.append({name, value});
        // Chunked anywhere in Transfer-Encoding wins over Content-Length when the framing is
        // chosen below.
        if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0 && value.toLower().contains("chunked"))
            chunked = true;
        else if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            length = value.toLongLong(&ok);
            if (!ok || length < 0) {
                fail(Failure::Protocol, QStringLiteral("bad Content-Length"));
                return false;
            }
        } else if (name.compare("Connection", Qt::CaseInsensitive) == 0) {
            const QByteArray v = value.toLower();
            // close is checked first, so a value naming both closes.
            if (v.contains("close"))
                m_keepAlive = false;
            else if (v.contains("keep-alive"))
                m_keepAlive = true;
        }
    }
    QPointer<HttpStream> self(this);
    // The head callback may abort or delete the stream; the checks after it catch both.
    if (m_callbacks.head)
        m_callbacks.head(m_status, headers);
    if (!self || m_done)
        return false;
    // HEAD answers and 204 and 304 carry no body whatever their headers say.
    if (m_request.method == "HEAD" || m_status == 204 || m_status == 304) {
        complete();
        return false;
    }
    // Framing in order: chunked, then Content-Length, else the body runs to the close and the
    // connection is not kept.
    if (chunked) {
        m_state = State::ChunkSize;
    } else if (length >= 0) {
        m_remaining = length;
        m_state = State::Body;
        // A zero Content-Length completes at once, since no body byte will come to reach the
        // count.
        if (length == 0) {
            complete();
            return false;
        }
    } else {
        m_toClose = true;
        m_keepAlive = false;
        m_state = State::Body;
    }
    return true;
}

// Entered on disconnected and on a remote-close error; m_done keeps the second call from acting.
void HttpStream::socketClosed()
{
    if (m_done)
        return;
    // What the socket still holds arrived before the close.
    QPointer<HttpStream> self(this);
    if (m_socket && m_socket->bytesAvailable() > 0)
        readAvailable();
    if (!self || m_done)
        return;
    // A to-the-close body ends here normally; complete() records through m_closeNotify whether
    // that end was marked.
    if (m_state == State::Body && m_toClose) {
        complete();
        return;
    }
    // m_resent allows this once per stream, and any byte given to parse() sets m_anyAnswerByte, so
    // a partly received answer is never sent again.
    if (!m_anyAnswerByte && m_reused && !m_resent) {
        // A kept-alive connection the server closed without answering. It may have acted on
        // the request first, so only an idempotent one goes once more, on a new connection
        // (its body is in memory or a file window read again from its start).
        if (!idempotent(m_request.method)) {
            fail(Failure::Closed,
                 QStringLiteral("the connection closed before an answer; %1 not sent again, the server may "
                                "have acted on it")
                     .arg(QString::fromLatin1(m_request.method)));
            return;
        }
        m_resent = true;
        // The dead socket goes to discardLater(); the counters restart so errors and progress on
        // the new connection are judged afresh.
        discardLater(std::exchange(m_socket, nullptr));
        m_bytesQueued = 0;
        m_bodyQueued = 0;
        connectSocket(false);
        return;
    }
    fail(Failure::Closed, QStringLiteral("the connection closed before the whole answer"));
}

// Ends the exchange successfully once, handing the socket to the pool when it can carry another
// request, then calls finished.
void HttpStream::complete()
{
    if (m_done)
        return;
    m_done = true;
    m_state = State::Done;
    // Content-Length and chunked bodies mark their own end; a to-the-close body counts as whole
    // only if the TLS close_notify came.
    m_endKnown = !m_toClose || m_closeNotify;
    m_idle.stop();
    if (QTcpSocket *socket = m_socket) {
        m_socket = nullptr;
        socket->disconnect(this);
        // Pooled only if the whole request went out, the answer allows keep-alive, the socket is
        // still connected and holds no extra bytes; anything left over would be mixed into the
        // next exchange.
        const bool wholeRequestSent = m_bodyQueued >= m_bodyTotal && socket->bytesToWrite() == 0;
        if (m_keepAlive && wholeRequestSent && m_pool && socket->state() == QAbstractSocket::ConnectedState
            && socket->bytesAvailable() == 0) {
            m_pool->put(origin(), socket);
        } else {
            discardLater(socket);
        }
    }
    m_file.close();
    // The other call-backs stay: one of them may be running (m_done keeps them from more calls).
    if (auto finished = std::exchange(m_callbacks.finished, nullptr))
        finished(Failure::None, QString());
}

// Ends the exchange with a failure once; later calls and complete() see m_done and do nothing.
void HttpStream::fail(Failure failure, const QString &message)
{
    if (m_done)
        return;
    m_done = true;
    m_idle.stop();
    if (QTcpSocket *socket = std::exchange(m_socket, nullptr))
        discardLater(socket);
    m_file.close();
    if (auto finished = std::exchange(m_callbacks.finished, nullptr))
        finished(failure, message);
}

// Clearing finished before fail() is what keeps abort() silent; the destructor relies on it so a
// deleted stream never calls back.
void HttpStream::abort()
{
    m_callbacks.finished = nullptr;
    if (!m_done)
        fail(Failure::Closed, QString());
}

// Each sign of progress restarts the idle timer; a timeout of 0 or less still arms it for 1 ms.
void HttpStream::touch()
{
    if (!m_done)
        m_idle.start(std::max(m_idleTimeoutMs, 1));
}

} // namespace net
