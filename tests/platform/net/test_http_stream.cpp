/*
 * Tests HttpStream's reuse of kept-alive connections from an HttpConnectionPool, and how its
 * exchanges end. ScriptedServer is a blocking loopback server on its own thread. It cuts its first
 * connection at a chosen point, and records each request it reads for the tests to inspect.
 * ScriptedTlsServer runs on the Qt event loop; it answers with fixed bytes, then closes, resets or
 * half-closes the connection. The exchange helper runs one request on a fresh stream over a shared
 * pool, pumping events until the finished call-back fires. Because the pool is shared, a
 * connection kept alive by one call can carry the next.
 */
#include "platform/net/HttpStream.h"
#include "RawHttpClient.h"
#include "platform/net/HttpServer.h"
#include "support/TestCertificates.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSslServer>
#include <QSslSocket>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace net;

namespace {

// A loopback HTTP/1.1 server on a thread of its own, with blocking sockets, so it can close a
// kept-alive connection at an exact point. Every later connection is answered normally.
class ScriptedServer {
public:
    enum class FirstConnection {
        CloseOnSecondRequest,  // answers one request, reads the whole second one, closes
        CloseAfterFirstAnswer, // answers one request (kept alive), then closes
    };

    struct Seen {
        int connection;
        QByteArray method;
        QByteArray body;
    };

    // Binds to the loopback address with a zeroed port, so the system picks one, and reads it back
    // with getsockname. On any failure it returns early: the port stays 0 and no thread starts,
    // which the tests check for.
    explicit ScriptedServer(FirstConnection script)
        : m_script(script)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(m_listener, 8) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return;
        m_port = ntohs(a.sin_port);
        // Started last, so run() only ever sees a listening socket.
        m_thread = std::thread([this] { run(); });
    }

    // Setting m_stop first lets run() and readRequest() notice within one 20 ms poll. The listener
    // is closed only after the join, so the thread never polls a closed descriptor.
    ~ScriptedServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listener);
    }

    quint16 port() const { return m_port; }
    bool firstConnectionClosed() const { return m_firstClosed; }
    QList<Seen> seen() const
    {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }

private:
    void run()
    {
        // Connections are numbered in accept order, so the first is always 0. Only one connection
        // is served at a time.
        for (int connection = 0; !m_stop;) {
            pollfd p{m_listener, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd < 0)
                continue;
            serve(fd, connection++);
            ::close(fd);
            // Set after close(fd), so a test that sees it knows connection 0 is already shut on
            // the server side.
            if (connection == 1)
                m_firstClosed = true;
        }
    }

    // n counts requests on this connection. Each request is recorded before the script decides
    // whether to answer it.
    void serve(int fd, int connection)
    {
        QByteArray buffer;
        for (int n = 0; !m_stop; ++n) {
            std::optional<Seen> request = readRequest(fd, buffer, connection);
            if (!request)
                return;
            {
                std::lock_guard lock(m_mutex);
                m_seen.append(*request);
            }
            // The second request on connection 0 has been read in full, body included, and is left
            // unanswered.
            if (connection == 0 && m_script == FirstConnection::CloseOnSecondRequest && n == 1)
                return;
            const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
            if (::send(fd, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL) != answer.size())
                return;
            if (connection == 0 && m_script == FirstConnection::CloseAfterFirstAnswer)
                return;
        }
    }

    // buffer lives across calls for one connection, so bytes of a following request stay for the
    // next call. Returns nullopt when the peer closes or fails, or when stopping during a quiet
    // poll.
    std::optional<Seen> readRequest(int fd, QByteArray &buffer, int connection)
    {
        qsizetype headEnd = -1;
        qint64 length = -1;
        for (;;) {
            // The head is parsed once. Content-Length is matched in any case and counts as 0 when
            // absent. mid(15) skips the 15 characters of "content-length:".
            if (headEnd < 0 && (headEnd = buffer.indexOf("\r\n\r\n")) >= 0) {
                length = 0;
                for (const QByteArray &line : buffer.left(headEnd).split('\n'))
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
            }
            // Example: "PUT /item HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello" completes once the
            // buffer holds headEnd + 4 + 5 bytes. The method is the text before the first space.
            if (headEnd >= 0 && buffer.size() >= headEnd + 4 + length) {
                Seen s{connection, buffer.left(buffer.indexOf(' ')), buffer.mid(headEnd + 4, length)};
                buffer.remove(0, headEnd + 4 + length);
                return s;
            }
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) {
                if (m_stop)
                    return std::nullopt;
                continue;
            }
            char chunk[65536];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return std::nullopt;
            buffer.append(chunk, n);
        }
    }

    FirstConnection m_script;
    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_firstClosed{false};
    mutable std::mutex m_mutex;
    QList<Seen> m_seen;
};

struct Outcome {
    HttpStream::Failure failure = HttpStream::Failure::None;
    int status = 0;
    QByteArray body;
};

// Each call makes a new HttpStream but shares the pool, so a connection left idle by an earlier
// call can be taken. The head and body call-backs fill building, and finished copies it into
// outcome. If finished never fires within 15 s, the result is Timeout with status 0 and an empty
// body.
Outcome exchange(HttpConnectionPool &pool, HttpStream::Request request, const QList<QSslCertificate> &cas = {})
{
    std::optional<Outcome> outcome;
    Outcome building;
    HttpStream stream(&pool);
    stream.setCaCertificates(cas);
    stream.setIdleTimeout(10000);
    HttpStream::Callbacks callbacks;
    callbacks.head = [&](int status, const auto &) { building.status = status; };
    callbacks.body = [&](const char *data, qint64 size) {
        building.body.append(data, size);
        // Returning true keeps the stream reading.
        return true;
    };
    callbacks.finished = [&](HttpStream::Failure failure, const QString &) {
        building.failure = failure;
        outcome = building;
    };
    stream.start(std::move(request), std::move(callbacks));
    QElapsedTimer t;
    t.start();
    while (!outcome && t.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return outcome.value_or(Outcome{HttpStream::Failure::Timeout, 0, {}});
}

HttpStream::Request request(const QByteArray &method, quint16 port)
{
    HttpStream::Request r;
    r.method = method;
    r.url = QUrl(QStringLiteral("http://127.0.0.1:%1/item").arg(port));
    return r;
}

// The first GET leaves connection 0 idle in the pool. The request under test goes out on it, and
// the server reads it whole and closes without answering. Only GET, DELETE and PUT may be sent
// again.
TEST(HttpStreamTest, OnlyIdempotentRequestsAreSentAgainWhenAKeptAliveConnectionCloses)
{
    testsupport::TestEnvironment home;
    const QString file = home.root() + "/body.bin";
    // The file is far larger than the server's 64 KiB read chunk, so its body reaches the server
    // over many reads.
    const QByteArray fileBytes = QByteArray(300 * 1024, 'x') + "end";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(fileBytes), fileBytes.size());
    }

    struct Case {
        const char *name;
        QByteArray method;
        QByteArray body; // in memory
        bool fromFile;   // the file, between body and the suffix "--"
        bool sentAgain;
    };
    const Case cases[] = {
        {"GET", "GET", {}, false, true},
        {"DELETE", "DELETE", {}, false, true},
        {"PUT from memory", "PUT", "hello", false, true},
        {"PUT of a file window", "PUT", "head", true, true},
        {"POST from memory", "POST", "{\"name\":\"new folder\"}", false, false},
        {"POST of a multipart file", "POST", "--b\r\n", true, false},
        {"PATCH", "PATCH", "{}", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(ScriptedServer::FirstConnection::CloseOnSecondRequest);
        ASSERT_NE(server.port(), 0);
        HttpConnectionPool pool;
        ASSERT_EQ(exchange(pool, request("GET", server.port())).status, 200);

        HttpStream::Request r = request(c.method, server.port());
        r.body = c.body;
        // The expected body is the in-memory bytes, then the file, then "--".
        QByteArray expectedBody = c.body;
        if (c.fromFile) {
            r.bodyFile = file;
            r.bodySuffix = "--";
            expectedBody += fileBytes + "--";
        }
        const Outcome outcome = exchange(pool, r);

        const QList<ScriptedServer::Seen> seen = server.seen();
        QList<int> connections;
        for (const auto &s : seen)
            connections.append(s.connection);
        if (c.sentAgain) {
            EXPECT_EQ(outcome.failure, HttpStream::Failure::None);
            EXPECT_EQ(outcome.status, 200);
            EXPECT_EQ(outcome.body, "ok");
            // The first GET and the cut request on connection 0, then the replay on connection 1.
            ASSERT_EQ(connections, (QList<int>{0, 0, 1}));
            EXPECT_EQ(seen[1].body, expectedBody);
            EXPECT_EQ(seen[2].body, expectedBody); // replayed from its start
        } else {
            // The unanswered request is reported as a closed connection, with no status.
            EXPECT_EQ(outcome.failure, HttpStream::Failure::Closed);
            EXPECT_EQ(outcome.status, 0);
            nettest::spin(100); // nothing follows later either
            ASSERT_EQ(server.seen().size(), 2);
            // seen was taken before the wait; the second entry is the one request that went out.
            EXPECT_EQ(seen[1].method, c.method);
            EXPECT_EQ(seen[1].body, expectedBody);
        }
    }
}

TEST(HttpStreamTest, AnIdleConnectionTheServerClosedIsNotTaken)
{
    // The server's close has reached this machine but not yet the socket's state (no event
    // loop turned): a POST still goes once, on a new connection.
    ScriptedServer server(ScriptedServer::FirstConnection::CloseAfterFirstAnswer);
    HttpConnectionPool pool;
    ASSERT_EQ(exchange(pool, request("GET", server.port())).status, 200);
    QElapsedTimer t;
    t.start();
    // Only sleeping, never pumping events, so the client socket has not yet seen the server's
    // close.
    while (!server.firstConnectionClosed() && t.elapsed() < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(server.firstConnectionClosed());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

    HttpStream::Request r = request("POST", server.port());
    r.body = "once";
    const Outcome outcome = exchange(pool, r);
    EXPECT_EQ(outcome.failure, HttpStream::Failure::None);
    EXPECT_EQ(outcome.status, 200);
    const QList<ScriptedServer::Seen> seen = server.seen();
    // Exactly two requests, the second on connection 1: the POST was not first sent on the dead
    // idle connection.
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[1].connection, 1);
    EXPECT_EQ(seen[1].body, "once");
}

TEST(HttpStreamTest, KeptAliveTlsConnectionsAreTakenAgain)
{
    const auto &certificates = testsupport::TestCertificates::shared();
    ASSERT_TRUE(certificates.ok()) << certificates.error().toStdString();
    HttpServer server;
    server.options().address = QHostAddress::LocalHost;
    server.options().tls = certificates.serverConfiguration();
    // accepted adds every rise in the live count. Counts 0→1→0 add 1, and a later second
    // connection rising 0→1 would add another 1.
    int accepted = 0, last = 0;
    QObject::connect(&server, &HttpServer::connectionCountChanged, [&](int count) {
        accepted += std::max(0, count - last);
        last = count;
    });
    server.setHandler([](HttpExchange &ex) { ex.respond(HttpResponse::bytes(200, "ok", "text/plain")); });
    ASSERT_TRUE(server.listen());

    HttpConnectionPool pool;
    HttpStream::Request r;
    r.url = QUrl(QStringLiteral("https://127.0.0.1:%1/item").arg(server.port()));
    // GET, POST and PUT each take the kept-alive TLS connection, so the server accepts only one
    // connection.
    for (const QByteArray method : {"GET", "POST", "PUT"}) {
        r.method = method;
        const Outcome outcome = exchange(pool, r, certificates.caCertificates());
        EXPECT_EQ(outcome.failure, HttpStream::Failure::None) << method.constData();
        EXPECT_EQ(outcome.body, "ok");
    }
    EXPECT_EQ(accepted, 1);
}

// A loopback TLS server that answers every request with the given bytes, then ends the
// connection as told (on the next turn of its event loop, never inside the socket's signal).
class ScriptedTlsServer {
public:
    enum class End { KeepOpen, Close, Reset, CloseWithoutNotify };

    // Every accepted socket gets the same answer and end action. The server keeps ownership of
    // those sockets.
    ScriptedTlsServer(const testsupport::TestCertificates &certificates, QByteArray answer, End end)
        : m_answer(std::move(answer))
        , m_end(end)
    {
        m_server.setSslConfiguration(certificates.serverConfiguration());
        QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
        m_server.listen(QHostAddress::LocalHost);
    }

    quint16 port() const { return m_server.serverPort(); }

private:
    // The buffer is heap-allocated and freed when the socket is destroyed. The answer goes out
    // once a full head (the blank line) has arrived; request bodies are not read. Clearing it lets
    // a later request on the same socket start fresh.
    void serve(QTcpSocket *socket)
    {
        auto *received = new QByteArray;
        QObject::connect(socket, &QObject::destroyed, [received] { delete received; });
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
            received->append(socket->readAll());
            if (!received->contains("\r\n\r\n"))
                return;
            received->clear();
            socket->write(m_answer);
            socket->flush();
            // Queued with the socket as context, so the end action runs on a later event-loop
            // turn, and it is dropped if the socket is destroyed first.
            QMetaObject::invokeMethod(
                socket,
                [socket, end = m_end] {
                    if (end == End::Close)
                        socket->disconnectFromHost(); // with close_notify
                    else if (end == End::Reset)
                        socket->abort();
                    else if (end == End::CloseWithoutNotify)
                        ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
                },
                Qt::QueuedConnection);
        });
    }

    QSslServer m_server; // owns the accepted sockets
    QByteArray m_answer;
    End m_end;
};

// Every case runs with three callers: one that keeps the stream, one that deletes it in finished,
// and one that aborts on the first body bytes.
TEST(HttpStreamTest, TlsExchangesEndCleanlyWhereverTheSocketLeavesThem)
{
    // The stream completes or fails inside the TLS socket's own readyRead, disconnected or
    // errorOccurred; the socket must outlive that signal, even when the caller deletes the
    // stream in its finished call-back or aborts it from the body call-back.
    const auto &certificates = testsupport::TestCertificates::shared();
    ASSERT_TRUE(certificates.ok()) << certificates.error().toStdString();
    using End = ScriptedTlsServer::End;
    using F = HttpStream::Failure;
    struct Case {
        const char *name;
        QByteArray answer;
        End end;
        F failure;
        std::optional<QByteArray> body; // none: may be lost to the reset
        bool endKnown = true;           // of a finished answer
    };
    const Case cases[] = {
        {"closing answer with a length", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok",
         End::Close, F::None, "ok"},
        {"closing answer, connection left open", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok",
         End::KeepOpen, F::None, "ok"},
        {"body to the close", "HTTP/1.0 200 OK\r\n\r\nto the end", End::Close, F::None, "to the end"},
        {"body to a close without close_notify", "HTTP/1.0 200 OK\r\n\r\nto the end", End::CloseWithoutNotify, F::None,
         "to the end", false},
        {"kept-alive answer, then closed", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", End::Close, F::None, "ok"},
        {"closed mid-body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nok", End::Close, F::Closed, "ok"},
        {"closed mid-chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\na\r\nok", End::Close, F::Closed, "ok"},
        {"closed before the head", "", End::Close, F::Closed, ""},
        {"reset mid-body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nok", End::Reset, F::Closed, std::nullopt},
        {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", End::KeepOpen, F::Protocol, ""},
        {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", End::KeepOpen, F::Protocol, ""},
    };
    enum class Caller { Keeps, DeletesWhenFinished, AbortsInBody };
    for (const Case &c : cases) {
        for (const Caller caller : {Caller::Keeps, Caller::DeletesWhenFinished, Caller::AbortsInBody}) {
            // Skipped where no body, or an unknown one, is expected, since the body call-back may
            // never fire.
            if (caller == Caller::AbortsInBody && c.body.value_or(QByteArray()).isEmpty())
                continue;
            SCOPED_TRACE(testing::Message() << c.name << ", caller " << int(caller));
            ScriptedTlsServer server(certificates, c.answer, c.end);
            ASSERT_NE(server.port(), 0);
            HttpConnectionPool pool;
            auto *stream = new HttpStream(&pool);
            // Tracks whether the finished call-back deleted the stream. Deleting alive.data()
            // later is then a no-op if it is already gone.
            QPointer<HttpStream> alive(stream);
            stream->setCaCertificates(certificates.caCertificates());
            stream->setIdleTimeout(10000);
            HttpStream::Request r;
            r.url = QUrl(QStringLiteral("https://127.0.0.1:%1/item").arg(server.port()));
            std::optional<F> failure;
            QByteArray body;
            HttpStream::Callbacks callbacks;
            callbacks.body = [&](const char *data, qint64 size) {
                body.append(data, size);
                if (caller == Caller::AbortsInBody) {
                    stream->abort();
                    failure = F::Closed; // abort() calls nothing back
                    return false;
                }
                return true;
            };
            std::optional<bool> endKnown;
            callbacks.finished = [&](F f, const QString &) {
                failure = f;
                // Read before the stream may be deleted just below.
                endKnown = stream->bodyEndKnown();
                if (caller == Caller::DeletesWhenFinished)
                    delete stream;
            };
            stream->start(r, callbacks);
            QElapsedTimer t;
            t.start();
            while (!failure && t.elapsed() < 10000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            ASSERT_TRUE(failure.has_value());
            // An aborting caller sets failure itself, so only the other two callers check the
            // outcome.
            if (caller != Caller::AbortsInBody) {
                EXPECT_EQ(*failure, c.failure);
                if (c.failure == F::None) {
                    EXPECT_EQ(endKnown, c.endKnown);
                }
                if (c.body) {
                    EXPECT_EQ(body, *c.body);
                }
            }
            nettest::spin(30); // what the sockets left for later runs now
            delete alive.data();
        }
    }
}

} // namespace
