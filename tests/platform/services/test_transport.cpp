/*
 * Exercises CloudTransport against two local HTTP servers. api is the origin the transport is
 * built for, and foreign is a second port standing in for another origin. Both log a Hit per
 * request and answer from the answers queue, falling back to a 200 with an empty JSON object, so a
 * test scripts a sequence of statuses and then counts hits. CountingTokens hands out bearer tokens
 * and records rejections, which shows when the transport refreshed. A short retry policy keeps
 * backoff waits to tens of milliseconds, and a TestEnvironment provides the downloads folder.
 */
#include "CloudTestSupport.h"

#include "platform/net/CloudTransport.h"

#include <QElapsedTimer>

using namespace cloudtest;
using net::ApiRequest;
using net::ApiResponse;
using net::CloudTransport;
using net::TransferError;
using Kind = net::TransferError::Kind;

namespace {

// Tokens "token-1", "token-2", ...: each rejection gives the next, unless refusing.
class CountingTokens : public net::AccessTokenSource {
public:
    // Number inside the current token; it starts at 1, so the first request carries "Bearer
    // token-1".
    int current = 1;
    // Counts every tokenRejected call, whether or not a new token was handed out.
    int rejections = 0;
    // When set, a rejection answers SignInAgain with an empty token instead of advancing to the
    // next token.
    bool refuse = false;
    QString token() const { return QStringLiteral("token-%1").arg(current); }
    // Calls back at once with the current token and a default error.
    void accessToken(Completion done) override { done({token(), {}}); }
    // The rejected token's text is ignored; only refuse decides the outcome.
    void tokenRejected(const QString &, Completion done) override
    {
        ++rejections;
        if (refuse) {
            TransferError e;
            e.kind = Kind::SignInAgain;
            done({QString(), e});
            return;
        }
        ++current;
        done({token(), {}});
    }
};

// One request as a server saw it. bodyHash lets upload bodies be compared without keeping them,
// and msSinceStart measures the gaps between retries.
struct Hit {
    QByteArray method, path, authorization;
    qint64 bodyBytes = 0;
    QByteArray bodyHash;
    qint64 msSinceStart = 0;
};

class TransportTest : public ::testing::Test {
protected:
    // Both servers bind to localhost before their handlers are set. The transport is given only
    // the api URL, which is the origin that may receive tokens. Retry waits of 10 to 50 ms and 3
    // attempts keep the retry cases fast and bound the hit counts asserted below.
    void SetUp() override
    {
        clock.start();
        for (auto *s : {&api, &foreign}) {
            s->options().address = QHostAddress::LocalHost;
            ASSERT_TRUE(s->listen());
        }
        api.setHandler([this](net::HttpExchange &ex) { serve(ex, hits); });
        foreign.setHandler([this](net::HttpExchange &ex) { serve(ex, foreignHits); });
        transport = std::make_unique<CloudTransport>(QList<QUrl>{apiUrl("")}, tokens);
        net::RetryPolicy p;
        p.baseDelayMs = 10;
        p.maxDelayMs = 50;
        p.maxAttempts = 3;
        transport->setRetryPolicy(p);
        folder = home.makeFolder("Downloads");
    }

    // Logs the request, then answers. An empty queue gives 200 {}. With stickyLast, the one
    // remaining answer is returned without being removed, so any further resends keep getting it.
    void serve(net::HttpExchange &ex, QList<Hit> &log)
    {
        const net::HttpRequest &r = ex.request();
        log.append({r.method, r.path, r.header("Authorization"), r.body.size(),
                    QCryptographicHash::hash(r.body, QCryptographicHash::Sha256), clock.elapsed()});
        if (answers.isEmpty())
            ex.respond(net::HttpResponse::bytes(200, "{}", "application/json"));
        else
            ex.respond(stickyLast && answers.size() == 1 ? answers.first() : answers.takeFirst());
    }

    QUrl apiUrl(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(api.port()).arg(path));
    }
    QUrl foreignUrl(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(foreign.port()).arg(path));
    }

    // Turns transport->send into a blocking call; a timeout fails the EXPECT and returns default
    // values.
    std::pair<ApiResponse, TransferError> send(ApiRequest request)
    {
        std::optional<std::pair<ApiResponse, TransferError>> r;
        transport->send(request, [&](const ApiResponse &a, const TransferError &e) { r = {a, e}; });
        EXPECT_TRUE(await(r));
        return r.value_or(std::pair<ApiResponse, TransferError>{});
    }

    // GETs /file into the fixture folder under name, with retrySafe set so that cut answers may be
    // retried. announced, when set, supplies the size the answer should have; returning one byte
    // more than the body yields SizeMismatch.
    std::pair<ApiResponse, TransferError> download(const QString &name, bool replace = false,
                                                   std::function<qint64(const ApiResponse &)> announced = {})
    {
        ApiRequest request;
        request.method = "GET";
        request.url = apiUrl("/file");
        request.retrySafe = true;
        net::DownloadTarget target{folder, name, replace, std::move(announced)};
        std::optional<std::pair<ApiResponse, TransferError>> r;
        transport->download(request, target, [&](const ApiResponse &a, const TransferError &e) { r = {a, e}; });
        EXPECT_TRUE(await(r));
        return r.value_or(std::pair<ApiResponse, TransferError>{});
    }

    // An error answer with a small JSON body and, when given, a Retry-After header holding a
    // number of seconds.
    static net::HttpResponse status(int code, QByteArray retryAfter = {})
    {
        net::HttpResponse r = net::HttpResponse::bytes(code, "{\"error\":\"x\"}", "application/json");
        if (!retryAfter.isEmpty())
            r.headers.set("Retry-After", retryAfter);
        return r;
    }

    testsupport::TestEnvironment home;
    QElapsedTimer clock;
    net::HttpServer api, foreign;
    QList<net::HttpResponse> answers;
    bool stickyLast = false; // the last answer repeats (Qt may resend on its own after a cut)
    QList<Hit> hits, foreignHits;
    std::shared_ptr<CountingTokens> tokens = std::make_shared<CountingTokens>();
    std::unique_ptr<CloudTransport> transport;
    QString folder;
};

TEST_F(TransportTest, RetriesOnlyWhatIsSafeAndHonoursRetryAfter)
{
    struct Case {
        const char *name;
        QList<int> statuses; // answered in turn, then 200
        bool retrySafe;
        int expectedHits;
        Kind expected;
    };
    // Traced with 3 attempts: {500, 503} with retrySafe is answered 500, 503, then 200 on the last
    // attempt; four 500s stop at 3 hits with Http; 429 is retried even when retrySafe is false;
    // three 429s use every attempt and end RateLimited.
    const Case cases[] = {
        {"429 is retried for any request", {429}, false, 2, Kind::None},
        {"5xx is retried for a read", {500, 503}, true, 3, Kind::None},
        {"5xx is not retried for a create", {500}, false, 1, Kind::Http},
        {"attempts are bounded", {500, 500, 500, 500}, true, 3, Kind::Http},
        {"429 for good ends as rate limited", {429, 429, 429}, false, 3, Kind::RateLimited},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        hits.clear();
        answers.clear();
        for (int s : c.statuses)
            answers.append(status(s));
        ApiRequest r;
        r.url = apiUrl("/rpc");
        r.body = "{}";
        r.retrySafe = c.retrySafe;
        const auto [answer, error] = send(r);
        EXPECT_EQ(error.kind, c.expected) << error.message.toStdString();
        EXPECT_EQ(hits.size(), c.expectedHits);
    }

    // Retry-After is waited for; one too long is not.
    hits.clear();
    // The second hit must come at least 900 ms after the first, far beyond maxDelayMs of 50, so
    // the Retry-After header set the wait rather than the policy.
    answers = {status(429, "1")};
    ApiRequest r;
    r.url = apiUrl("/rpc");
    EXPECT_TRUE(send(r).second.ok());
    ASSERT_EQ(hits.size(), 2);
    EXPECT_GE(hits[1].msSinceStart - hits[0].msSinceStart, 900);

    hits.clear();
    // A Retry-After of 3600 seconds is not waited out: the call ends RateLimited after a single
    // hit.
    answers = {status(429, "3600")};
    EXPECT_EQ(send(r).second.kind, Kind::RateLimited);
    EXPECT_EQ(hits.size(), 1);
}

// A 401 triggers one tokenRejected and one resend with the new token. A second 401 in the same
// call ends it with SignInAgain instead of refreshing again.
TEST_F(TransportTest, UnauthorizedRefreshesOnceThenAsksToSignInAgain)
{
    ApiRequest r;
    r.url = apiUrl("/rpc");
    answers = {status(401)};
    EXPECT_TRUE(send(r).second.ok());
    ASSERT_EQ(hits.size(), 2);
    EXPECT_EQ(hits[0].authorization, "Bearer token-1");
    EXPECT_EQ(hits[1].authorization, "Bearer token-2");
    EXPECT_EQ(tokens->rejections, 1);

    hits.clear();
    // Three 401s are queued but only two are used: the first advances the token to token-3 and
    // brings rejections to 2 for the test, and the second ends the call.
    answers = {status(401), status(401), status(401)};
    const auto [answer, error] = send(r);
    EXPECT_EQ(error.kind, Kind::SignInAgain);
    EXPECT_EQ(hits.size(), 2);
    EXPECT_EQ(tokens->rejections, 2);

    hits.clear();
    answers = {status(401)};
    // With refuse set, the token source itself fails, so no resend happens and there is only one
    // hit.
    tokens->refuse = true;
    EXPECT_EQ(send(r).second.kind, Kind::SignInAgain);
    EXPECT_EQ(hits.size(), 1);
}

TEST_F(TransportTest, TheTokenGoesOnlyToTheApiOriginAcrossRedirects)
{
    // A redirect with no body, carrying the given status and Location header.
    auto redirect = [](int code, const QUrl &to) {
        net::HttpResponse r = net::HttpResponse::bytes(code, QByteArray());
        r.headers.set("Location", to.toEncoded());
        return r;
    };
    ApiRequest get;
    get.method = "GET";
    get.url = apiUrl("/start");

    // /start redirects within the api origin, so the token is kept (token-1, since no 401
    // occurred), then redirects to the foreign port, which must see no Authorization header.
    answers = {redirect(302, apiUrl("/same-origin")), redirect(302, foreignUrl("/elsewhere"))};
    const auto [answer, error] = send(get);
    ASSERT_TRUE(error.ok()) << error.message.toStdString();
    ASSERT_EQ(hits.size(), 2);
    EXPECT_EQ(hits[1].authorization, "Bearer token-1");
    ASSERT_EQ(foreignHits.size(), 1);
    EXPECT_TRUE(foreignHits[0].authorization.isEmpty());

    // Asked for directly, another origin gets no token either.
    foreignHits.clear();
    ApiRequest direct;
    direct.url = foreignUrl("/rpc");
    EXPECT_TRUE(send(direct).second.ok());
    ASSERT_EQ(foreignHits.size(), 1);
    EXPECT_TRUE(foreignHits[0].authorization.isEmpty());

    // Plain http beyond this machine is refused before any connection.
    hits.clear();
    // An http URL to a non-local host fails as Insecure, whether it is reached by redirect or
    // asked for directly.
    answers = {redirect(307, QUrl("http://example.com/x"))};
    EXPECT_EQ(send(get).second.kind, Kind::Insecure);
    ApiRequest far;
    far.url = QUrl("http://example.com/rpc");
    EXPECT_EQ(send(far).second.kind, Kind::Insecure);
}

// Uploads stream bodyFile. The hash of what the server received must equal the file's hash, and
// the last progress report must be (size, size).
TEST_F(TransportTest, UploadsStreamTheFileOrAWindowOfIt)
{
    // 3 MiB plus 17 bytes, so the size is not a round multiple.
    const QByteArray bytes = randomBytes(3 * 1024 * 1024 + 17);
    const QString path = home.makeFile("take.m4a", bytes);
    ApiRequest r;
    r.url = apiUrl("/upload");
    r.bodyFile = path;
    QList<std::pair<qint64, qint64>> progress;
    std::optional<TransferError> done;
    transport->send(
        r, [&](const ApiResponse &, const TransferError &e) { done = e; },
        [&](qint64 sent, qint64 total) {
            progress.append({sent, total});
        });
    ASSERT_TRUE(await(done));
    ASSERT_TRUE(done->ok()) << done->message.toStdString();
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits[0].bodyHash, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last(), std::make_pair(qint64(bytes.size()), qint64(bytes.size())));

    hits.clear();
    // bodyOffset and bodyLength select bytes 1000 to 5999 of the file as the body.
    r.bodyOffset = 1000;
    r.bodyLength = 5000;
    EXPECT_TRUE(send(r).second.ok());
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits[0].bodyHash, QCryptographicHash::hash(bytes.mid(1000, 5000), QCryptographicHash::Sha256));

    // A file shorter than the window fails as a local error, before sending.
    hits.clear();
    // Offset size−10 with length 5000 reaches past the end of the file, so the transport reports
    // LocalFile without contacting the server.
    r.bodyOffset = bytes.size() - 10;
    EXPECT_EQ(send(r).second.kind, Kind::LocalFile);
    EXPECT_TRUE(hits.isEmpty());
}

// Every failing download must leave the old local take byte-for-byte and add no other file to the
// folder; a download cut once and then retried succeeds and replaces it.
TEST_F(TransportTest, DownloadsLandWholeOrNotAtAll)
{
    const QByteArray old("the local take");
    const QByteArray fresh = randomBytes(400 * 1024);
    writeFile(folder + "/take.m4a", old);
    auto body = [&](qint64 cut = -1) {
        net::HttpResponse r = net::HttpResponse::bytes(200, fresh, "application/octet-stream");
        r.cutAfterBodyBytes = cut;
        return r;
    };

    struct Case {
        const char *name;
        QList<net::HttpResponse> answers;
        bool replace;
        qint64 announced;
        Kind expected;
    };
    // stickyLast makes the single queued answer repeat for each retry, so "cut every time" really
    // cuts every attempt instead of falling back to 200 {}.
    stickyLast = true;
    const Case failing[] = {
        {"cut every time", {body(1000)}, true, -1, Kind::Network},
        {"shorter than announced", {body()}, true, fresh.size() + 1, Kind::SizeMismatch},
        {"exists, no replace", {body()}, false, -1, Kind::Exists},
        {"server error", {status(404)}, true, -1, Kind::Http},
    };
    for (const Case &c : failing) {
        SCOPED_TRACE(c.name);
        answers = c.answers;
        const qint64 announced = c.announced;
        const auto [answer, error] = download("take.m4a", c.replace,
                                              [announced](const ApiResponse &) { return announced; });
        EXPECT_EQ(error.kind, c.expected) << error.message.toStdString();
        EXPECT_EQ(readAll(folder + "/take.m4a"), old);
        EXPECT_EQ(namesIn(folder), QStringList{"take.m4a"});
    }

    // A cut once, then whole: retried, and replaces.
    answers = {body(5000), body()};
    const auto [answer, error] = download("take.m4a", true);
    ASSERT_TRUE(error.ok()) << error.message.toStdString();
    EXPECT_EQ(answer.filePath, folder + "/take.m4a");
    EXPECT_EQ(readAll(folder + "/take.m4a"), fresh);
    EXPECT_EQ(namesIn(folder), QStringList{"take.m4a"});
}

TEST_F(TransportTest, ChunkedAnswersAndKeptAliveConnectionsWork)
{
    // A chunked body, as a streaming server sends it.
    const QByteArray bytes = randomBytes(300 * 1024 + 3);
    // Streams the body without a length in 70000-byte writes: 307203 bytes give four full writes
    // and a last one of 27203.
    api.setHandler([&](net::HttpExchange &ex) {
        hits.append({ex.request().method, ex.request().path, {}, 0, {}, clock.elapsed()});
        ex.respondStreamed(net::HttpResponse::bytes(200, QByteArray(), "application/octet-stream"));
        for (qsizetype at = 0; at < bytes.size(); at += 70000)
            ex.write(bytes.mid(at, 70000));
        ex.finish();
    });
    auto [answer, error] = download("chunked.bin");
    ASSERT_TRUE(error.ok()) << error.message.toStdString();
    EXPECT_EQ(readAll(answer.filePath), bytes);

    // Several calls share one connection; one the server dropped meanwhile is replaced.
    api.setHandler([this](net::HttpExchange &ex) { serve(ex, hits); });
    ApiRequest r;
    r.url = apiUrl("/rpc");
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(send(r).second.ok());
    // Three sequential sends reuse one kept-alive connection, so the server counts a single
    // connection.
    EXPECT_EQ(api.connectionCount(), 1);
    // Closing and listening again drops the pooled connection. The URL is rebuilt from the port
    // now bound, and the next send must open a new connection without failing.
    api.close();
    ASSERT_TRUE(api.listen());
    r.url = apiUrl("/rpc");
    EXPECT_TRUE(send(r).second.ok());
}

// Every name is refused as UnsafeName before any request: traversal, separators, dot names, empty,
// an embedded NUL or newline, an over-long name, an existing symlink, a path through it, and an
// absolute path.
TEST_F(TransportTest, NamesFromTheServiceNeverReachOutsideTheFolder)
{
    const QString outside = home.root() + "/outside";
    QDir().mkpath(outside);
    // A symlink inside the folder points outside it, so writing to "link" or through it would land
    // in outside.
    QFile::link(outside, folder + "/link");
    const QStringList before = namesIn(folder);
    const QString hostile[] = {"../escape.m4a",
                               "a/b.m4a",
                               ".",
                               "..",
                               "",
                               QString::fromLatin1("nul\0.m4a", 8),
                               "line\nfeed.m4a",
                               QString(300, 'x') + ".m4a",
                               "link",
                               "link/inside.m4a",
                               "/etc/passwd"};
    for (const QString &name : hostile) {
        SCOPED_TRACE(name.toStdString());
        answers = {net::HttpResponse::bytes(200, "payload")};
        EXPECT_EQ(download(name, true).second.kind, Kind::UnsafeName);
    }
    EXPECT_TRUE(hits.isEmpty()); // refused before asking the service
    EXPECT_EQ(namesIn(folder), before);
    EXPECT_TRUE(namesIn(outside).isEmpty());
    // No file anywhere under the home holds the payload, so nothing was written, not even
    // temporarily.
    EXPECT_TRUE(filesContaining(home.root(), "payload").isEmpty());
}

// The callback never runs inside send, only later from the event loop. A cancelled download
// neither calls back nor leaves its temporary file.
TEST_F(TransportTest, AnswersComeLaterAndNotAfterCancel)
{
    ApiRequest r;
    r.url = apiUrl("/rpc");
    bool answered = false;
    transport->send(r, [&](const ApiResponse &, const TransferError &) { answered = true; });
    EXPECT_FALSE(answered);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 10000));

    // 200000 bytes at 50000 bytes per second take about 4 s, so cancelling after 300 ms stops a
    // transfer that is still in progress.
    net::HttpResponse slow = net::HttpResponse::bytes(200, randomBytes(200000));
    slow.bytesPerSecond = 50000;
    answers = {slow};
    bool late = false;
    ApiRequest get = r;
    get.method = "GET";
    const CloudTransport::Id id = transport->download(get, {folder, "slow.bin", false, {}},
                                                      [&](const ApiResponse &, const TransferError &) { late = true; });
    QTest::qWait(300);
    transport->cancel(id);
    // Waits a further 200 ms, so that a callback arriving late would be caught by the check below.
    QTest::qWait(200);
    EXPECT_FALSE(late);
    EXPECT_TRUE(namesIn(folder).isEmpty()); // the temporary file went with it
}

} // namespace
