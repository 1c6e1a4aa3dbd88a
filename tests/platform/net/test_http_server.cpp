/*
 * Exercises HttpServer over localhost sockets. SetUp installs a handler that records each request
 * in seen and then calls answer, a replaceable function that by default echoes method, path, query
 * and body. Tests assign answer, or install a BodyHandler, before start, which listens and returns
 * the actual port. The cases cover keep-alive and pipelining, chunked request bodies, bodies
 * streamed to a file or in pieces, size and head limits, file-backed and HEAD answers, streamed
 * chunked answers, fault options, timeouts, the connection limit, a taken port and close dropping
 * connections.
 */
#include "platform/net/HttpServer.h"
#include "RawHttpClient.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace net;
using namespace nettest;

namespace {

// The generator is seeded, so every run produces the same bytes for the same n and seed. Each byte
// is the low 8 bits of one 32-bit draw.
QByteArray randomBytes(qsizetype n, quint32 seed = 1)
{
    QByteArray b(n, Qt::Uninitialized);
    QRandomGenerator g(seed);
    for (qsizetype i = 0; i < n; ++i)
        b[i] = char(g.generate() & 0xff);
    return b;
}

class HttpServerTest : public ::testing::Test {
protected:
    testsupport::TestEnvironment home;
    HttpServer server;
    // A copy of every request the lambda handler saw, in arrival order. It stays empty when the
    // server answers without calling the handler.
    QList<HttpRequest> seen;
    // The handler in SetUp reads this member through this each time it runs, so assigning a new
    // answer inside a test takes effect for later requests.
    std::function<void(HttpExchange &)> answer = [](HttpExchange &ex) {
        ex.respond(HttpResponse::bytes(200,
                                       "echo " + ex.request().method + ' ' + ex.request().path + ' '
                                           + ex.request().query + ' ' + ex.request().body,
                                       "text/plain"));
    };

    // Only the address is set here. start reads back the port that listen actually bound.
    void SetUp() override
    {
        server.options().address = QHostAddress::LocalHost;
        // Tests that need the body hooks replace this with setHandler(&handler), and then seen is
        // no longer filled.
        server.setHandler([this](HttpExchange &ex) {
            seen.append(ex.request());
            answer(ex);
        });
    }
    quint16 start()
    {
        QString error;
        EXPECT_TRUE(server.listen(&error)) << error.toStdString();
        return server.port();
    }
};

// The echo shows the path still percent-encoded and the query split off without its '?'.
TEST_F(HttpServerTest, AnswersRequestsOnOneKeptAliveConnectionIncludingPipelinedOnes)
{
    const quint16 port = start();
    const auto [first, second, third, fourth] = whileServing([&] {
        RawHttpClient c;
        c.connect(port);
        c.send("GET /a%20b?x=1&y=2 HTTP/1.1\r\nHost: h\r\nX-Thing: one\r\n\r\n");
        Response a = c.read();
        c.send("POST /up HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nhello");
        Response b = c.read();
        // Two requests in one write: answered in order.
        c.send("GET /p1 HTTP/1.1\r\nHost: h\r\n\r\nGET /p2 HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
        // The two pipelined answers are read in order from the same socket. The Connection: close
        // on the second makes the server close afterwards.
        Response p1 = c.read();
        Response p2 = c.read();
        EXPECT_TRUE(c.closedByPeer());
        return std::tuple{a, b, p1, p2};
    });
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, "echo GET /a%20b x=1&y=2 ");
    EXPECT_EQ(first.header("Content-Type"), "text/plain");
    EXPECT_EQ(second.body, "echo POST /up  hello");
    EXPECT_EQ(third.body, "echo GET /p1  ");
    EXPECT_EQ(fourth.body, "echo GET /p2  ");
    EXPECT_EQ(fourth.header("Connection"), "close");
    ASSERT_EQ(seen.size(), 4);
    // Header lookup ignores case, and HTTP/1.1 is recorded as version 11.
    EXPECT_EQ(seen[0].header("x-thing"), "one");
    EXPECT_EQ(seen[0].version, 11);
    EXPECT_FALSE(seen[0].peerAddress.isNull());
}

TEST_F(HttpServerTest, ChunkedRequestBodiesAreDecoded)
{
    const quint16 port = start();
    // Chunks of 5 and 6 bytes are joined into "hello world", and the zero-size chunk ends the
    // body.
    const Response r = exchange(port, "POST /c HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n"
                                      "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n");
    EXPECT_EQ(r.body, "echo POST /c  hello world");
    ASSERT_EQ(seen.size(), 1);
    EXPECT_TRUE(seen[0].chunked);
}

// Handler that takes bodies in pieces or into a file.
class BodyHandler : public HttpHandler {
public:
    // Where the /file body is written. Its path is echoed back by requestReceived through
    // bodyFile.
    QString filePath;
    // The size of each piece delivered, used to check the upper limit on a piece.
    QList<qsizetype> pieceSizes;
    QByteArray pieces;
    // Runs once the head is read and before the body. The path chooses file, pieces or an
    // immediate 403 that leaves the body unread.
    void headersReceived(HttpExchange &ex) override
    {
        if (ex.request().path == "/file")
            ex.readBodyToFile(filePath);
        else if (ex.request().path == "/pieces")
            ex.readBodyPieces([this](QByteArrayView p) {
                pieceSizes.append(p.size());
                pieces.append(p);
            });
        else if (ex.request().path == "/early")
            ex.respond(HttpResponse::bytes(403, "no"));
    }
    void requestReceived(HttpExchange &ex) override
    {
        // Runs after the whole body. bodyFile holds the file path for /file and is empty for the
        // other paths.
        ex.respond(HttpResponse::bytes(201, ex.request().bodyFile.toUtf8()));
    }
};

TEST_F(HttpServerTest, BodiesStreamToAFileOrInPiecesNoLargerThanTheLimit)
{
    BodyHandler handler;
    handler.filePath = home.root() + "/body.bin";
    server.setHandler(&handler);
    const quint16 port = start();
    // 100000 bytes, far more than one piece, so streaming must split the body.
    const QByteArray body = randomBytes(100000);
    const QByteArray head = "Host: h\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    const Response toFile = exchange(port, "PUT /file HTTP/1.1\r\n" + head + body);
    EXPECT_EQ(toFile.status, 201);
    EXPECT_EQ(toFile.body, handler.filePath.toUtf8());
    QFile f(handler.filePath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), body);

    const Response inPieces = exchange(port, "PUT /pieces HTTP/1.1\r\n" + head + body);
    EXPECT_EQ(inPieces.status, 201);
    EXPECT_EQ(handler.pieces, body);
    ASSERT_FALSE(handler.pieceSizes.isEmpty());
    // No piece is larger than 8190 bytes.
    EXPECT_LE(*std::max_element(handler.pieceSizes.begin(), handler.pieceSizes.end()), 8190);
}

TEST_F(HttpServerTest, MemoryBodiesOverTheLimitGet413AndTheConnectionCloses)
{
    // 5000 bytes exceeds this limit, so the server answers 413, closes, and never calls the
    // handler.
    server.options().maxMemoryBody = 1000;
    const quint16 port = start();
    const auto [r, closed] = whileServing([&] {
        RawHttpClient c;
        c.connect(port);
        c.send("POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 5000\r\n\r\n" + QByteArray(5000, 'a'));
        Response r = c.read();
        return std::pair{r, c.closedByPeer()};
    });
    EXPECT_EQ(r.status, 413);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(seen.isEmpty());
}

// The 403 arrives after 30000 of 100000 announced bytes. The server then drains the rest and
// closes.
TEST_F(HttpServerTest, AnEarlyAnswerArrivesAndTheUnreadBodyClosesTheConnection)
{
    BodyHandler handler;
    server.setHandler(&handler);
    const quint16 port = start();
    const auto [r, closed] = whileServing([&] {
        RawHttpClient c;
        c.connect(port);
        c.send("POST /early HTTP/1.1\r\nHost: h\r\nContent-Length: 100000\r\n\r\n" + QByteArray(30000, 'a'));
        Response r = c.read();
        c.send(QByteArray(70000, 'a')); // the rest is drained, not answered
        return std::pair{r, c.closedByPeer()};
    });
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.body, "no");
    EXPECT_TRUE(closed);
}

TEST_F(HttpServerTest, HeadLimitsCloseTheConnectionAndMalformedHeadsGet400)
{
    const quint16 port = start();
    // The "X-Long: " prefix is 8 bytes and CR LF is 2, so subtracting 10 makes the whole line
    // exactly the given size.
    auto headerLine = [](qsizetype bytes) { // CR LF included
        return "X-Long: " + QByteArray(bytes - 10, 'v') + "\r\n";
    };
    auto headers = [](int count) {
        QByteArray h;
        for (int i = 0; i < count; ++i)
            h += "X-H" + QByteArray::number(i) + ": v\r\n";
        return h;
    };
    struct Case {
        const char *name;
        QByteArray request;
        int status; // 0: closed without an answer
    };
    // A header line of 8190 bytes passes and one of 8191 is closed without an answer, as is a
    // request line over 8200 bytes. 99 header lines pass and 100 are closed. Malformed heads get
    // 400 with Connection: close.
    const QList<Case> cases{
        {"line of 8190 bytes", "GET / HTTP/1.1\r\n" + headerLine(8190) + "\r\n", 200},
        {"line of 8191 bytes", "GET / HTTP/1.1\r\n" + headerLine(8191) + "\r\n", 0},
        {"request line too long", "GET /" + QByteArray(8200, 'a') + " HTTP/1.1\r\n\r\n", 0},
        {"99 header lines", "GET / HTTP/1.1\r\n" + headers(99) + "\r\n", 200},
        {"100 header lines", "GET / HTTP/1.1\r\n" + headers(100) + "\r\n", 0},
        {"no colon", "GET / HTTP/1.1\r\nnonsense\r\n\r\n", 400},
        {"no version", "GET /\r\n\r\n", 400},
        {"bad content length", "POST / HTTP/1.1\r\nContent-Length: x\r\n\r\n", 400},
        {"bad chunk", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
    };
    for (const Case &c : cases) {
        const auto [r, closed] = whileServing([&] {
            RawHttpClient client;
            client.connect(port);
            client.send(c.request);
            Response r = client.read(3000);
            // closed only matters for the cases without an answer, where r.ok is false and sawEof
            // decides.
            return std::pair{r, r.ok ? client.closedByPeer(300) || true : client.sawEof()};
        });
        if (c.status == 0) {
            EXPECT_FALSE(r.ok) << c.name;
            EXPECT_TRUE(closed) << c.name;
        } else {
            EXPECT_EQ(r.status, c.status) << c.name;
        }
        if (c.status == 400) {
            EXPECT_EQ(r.header("Connection"), "close") << c.name;
        }
    }
}

TEST_F(HttpServerTest, FileBodiesArriveWholeAndHeadSendsOnlyTheHeader)
{
    // 3 × 512 × 1024 + 777 = 1573641 bytes, a file-backed body much larger than one write.
    const QByteArray data = randomBytes(3 * 512 * 1024 + 777);
    const QString path = home.root() + "/big.bin";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    answer = [&](HttpExchange &ex) {
        HttpResponse r;
        r.body.append("<");
        // The whole file, then 5 bytes from offset 10, between a one-byte prefix and suffix. The
        // length is therefore data.size() + 7.
        r.body.appendFile(OpenFile::open(path));
        r.body.appendFile(OpenFile::open(path), 10, 5);
        r.body.append(">");
        ex.respond(r);
    };
    const quint16 port = start();
    const auto [get, head] = whileServing([&] {
        RawHttpClient c;
        c.connect(port);
        c.send("GET /f HTTP/1.1\r\nHost: h\r\n\r\n");
        Response g = c.read();
        c.send("HEAD /f HTTP/1.1\r\nHost: h\r\n\r\n");
        // The head flag stops the read after the header, since HEAD gets the same Content-Length
        // but no body.
        Response h = c.read(5000, true);
        return std::pair{g, h};
    });
    ASSERT_TRUE(get.ok);
    EXPECT_EQ(get.body, "<" + data + data.mid(10, 5) + ">");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("Content-Length").toLongLong(), data.size() + 7);
}

TEST_F(HttpServerTest, StreamedAnswersAreChunkedAndMayComeLater)
{
    // The handler keeps the exchange without answering. QPointer turns null if the exchange is
    // deleted.
    QPointer<HttpExchange> pending;
    answer = [&](HttpExchange &ex) { pending = &ex; };
    const quint16 port = start();
    auto client = std::async(std::launch::async, [port] {
        RawHttpClient c;
        c.connect(port);
        c.send("GET /s HTTP/1.1\r\nHost: h\r\n\r\n");
        return c.read(5000);
    });
    while (!pending)
        spin(5);
    HttpResponse head;
    head.status = 200;
    // After respondStreamed the total length is unknown, so the body is sent chunked through write
    // and ended by finish.
    pending->respondStreamed(head);
    pending->write("one,");
    spin(20);
    pending->write("two");
    pending->finish();
    while (client.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        spin(5);
    const Response r = client.get();
    EXPECT_EQ(r.header("Transfer-Encoding"), "chunked");
    EXPECT_EQ(r.body, "one,two");
}

TEST_F(HttpServerTest, FaultsCutTheBodyDelayAndThrottleTheAnswer)
{
    const QByteArray data = randomBytes(20000);
    HttpResponse fault;
    answer = [&](HttpExchange &ex) {
        // Copies fault for each request, so the fault options changed between exchanges apply to
        // the next answer.
        HttpResponse r = fault;
        r.body = HttpBody(data);
        ex.respond(r);
    };
    const quint16 port = start();

    fault.cutAfterBodyBytes = 1234;
    const Response cut = exchange(port, "GET / HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_FALSE(cut.ok);
    // The header still announces all 20000 bytes, but only the first 1234 arrive, so the read is
    // not ok.
    EXPECT_EQ(cut.header("Content-Length").toInt(), data.size());
    EXPECT_EQ(cut.body, data.left(1234));

    fault = HttpResponse();
    // Only the lower bound from the 100 ms delay is checked. The throttle just has to let the
    // whole body through.
    fault.delayMs = 100;
    fault.bytesPerSecond = 100000;
    QElapsedTimer t;
    t.start();
    const Response slow = exchange(port, "GET / HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_EQ(slow.body, data);
    EXPECT_GE(t.elapsed(), 100); // the delay at least; never an upper bound
}

// With a 200 ms idle limit and a 400 ms limit on the head, a silent client and one that sends a
// byte every 20 ms are both closed before the handler runs.
TEST_F(HttpServerTest, SilentAndTricklingClientsAreClosed)
{
    server.options().idleTimeoutMs = 200;
    server.options().headTimeoutMs = 400;
    const quint16 port = start();
    const bool silentClosed = whileServing([&] {
        RawHttpClient c;
        c.connect(port);
        return c.closedByPeer(3000);
    });
    EXPECT_TRUE(silentClosed);
    const bool trickleClosed = whileServing([&] {
        RawHttpClient c;
        c.connect(port);
        const QByteArray req = "GET / HTTP/1.1\r\nHost: h\r\nX-Slow: "
                               "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
        // At 20 ms per byte the head would take well over 400 ms to send. A failed send also
        // counts as closed.
        for (char ch : req) {
            if (!c.send(QByteArray(1, ch)))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return c.closedByPeer(3000);
    });
    EXPECT_TRUE(trickleClosed);
    EXPECT_TRUE(seen.isEmpty());
}

// With two slots, the third connection gets no answer within 300 ms. Closing a frees a slot, and
// the third is then served.
TEST_F(HttpServerTest, ConnectionsBeyondTheLimitWaitForAFreeSlot)
{
    server.options().maxConnections = 2;
    const quint16 port = start();
    const auto [third, afterFree] = whileServing([&] {
        RawHttpClient a, b, c;
        a.connect(port);
        b.connect(port);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        c.connect(port); // the kernel takes it; the server does not serve it yet
        c.send("GET /c HTTP/1.1\r\nHost: h\r\n\r\n");
        // The third client's request is already sent, so it is answered as soon as a slot frees.
        Response early = c.read(300);
        a.close();
        Response late = c.read(3000);
        return std::pair{early, late};
    });
    EXPECT_FALSE(third.ok);
    EXPECT_EQ(afterFree.status, 200);
    EXPECT_LE(server.connectionCount(), 2);
}

TEST_F(HttpServerTest, ATakenPortIsAnErrorAndCloseDropsOpenConnections)
{
    const quint16 port = start();
    HttpServer second;
    second.options().address = QHostAddress::LocalHost;
    second.options().port = port;
    QString error;
    // Binding a port already held by the first server fails and fills in the error.
    EXPECT_FALSE(second.listen(&error));
    EXPECT_FALSE(error.isEmpty());

    QPointer<HttpExchange> pending;
    bool closedSignal = false;
    // The request is kept without an answer, so close must end a connection that is still waiting.
    answer = [&](HttpExchange &ex) {
        pending = &ex;
        QObject::connect(&ex, &HttpExchange::closed, [&] { closedSignal = true; });
    };
    auto client = std::async(std::launch::async, [port] {
        RawHttpClient c;
        c.connect(port);
        c.send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
        return c.closedByPeer(5000);
    });
    while (!pending)
        spin(5);
    // Closing also drops open connections. The client sees the close, the exchange emits closed,
    // and after a short spin it has been deleted.
    server.close();
    EXPECT_FALSE(server.isListening());
    while (client.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        spin(5);
    EXPECT_TRUE(client.get());
    EXPECT_TRUE(closedSignal);
    spin(10);
    EXPECT_TRUE(pending.isNull());
    EXPECT_EQ(server.connectionCount(), 0);
}

} // namespace
