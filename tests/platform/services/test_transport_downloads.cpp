#include "CloudTestSupport.h"

#include "platform/foundation/TemporaryNames.h"
#include "platform/net/CloudTransport.h"
#include "platform/net/HttpServer.h"

#include <QFileInfo>

using namespace cloudtest;
using net::ApiRequest;
using net::ApiResponse;
using net::TransferError;
using Kind = net::TransferError::Kind;

namespace {

// What the final name held each time the download reported progress.
struct Watch {
    int progressCalls = 0;
    QList<QByteArray> seenUnderFinalName; // "<absent>" when there was no file
    bool tempBesideIt = true;             // a hidden temporary file in the folder meanwhile,
                                          // journalled (a start after a kill removes it)
};

TEST(TransportDownloadTest, NoPartialFileIsEverVisibleUnderTheFinalName)
{
    testsupport::TestEnvironment home;
    const QString folder = home.makeFolder("Downloads");
    const QByteArray fresh = randomBytes(600 * 1024, 3);
    const QByteArray old("the local take");

    net::HttpServer server;
    server.options().address = QHostAddress::LocalHost;
    ASSERT_TRUE(server.listen());
    qint64 cutAfter = -1;
    server.setHandler([&](net::HttpExchange &ex) {
        net::HttpResponse r = net::HttpResponse::bytes(200, fresh, "application/octet-stream");
        r.bytesPerSecond = 2 << 20; // the body arrives in pieces of 100 KiB
        r.cutAfterBodyBytes = cutAfter;
        ex.respond(r);
    });
    net::CloudTransport transport({}, nullptr);
    net::RetryPolicy policy;
    policy.maxAttempts = 1;
    transport.setRetryPolicy(policy);

    struct Case {
        const char *name;
        bool localFileBefore;
        bool replace;
        qint64 cut;
        QByteArray finalAfter; // "<absent>": no file
        Kind expected;
    };
    const Case cases[] = {
        {"new file", false, false, -1, fresh, Kind::None},
        {"replacing a file", true, true, -1, fresh, Kind::None},
        {"new file, cut half-way", false, false, 300 * 1024, "<absent>", Kind::Network},
        {"replacing, cut half-way", true, true, 300 * 1024, old, Kind::Network},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        const QString final = folder + "/take.m4a";
        if (c.localFileBefore)
            writeFile(final, old);
        const QByteArray before = c.localFileBefore ? old : QByteArray("<absent>");
        cutAfter = c.cut;

        Watch watch;
        auto look = [&] {
            ++watch.progressCalls;
            watch.seenUnderFinalName.append(QFileInfo::exists(final) ? readAll(final) : QByteArray("<absent>"));
            const QStringList names = namesIn(folder);
            const QByteArray journal = readAll(foundation::TemporaryNames::journalFile());
            watch.tempBesideIt = watch.tempBesideIt && std::any_of(names.begin(), names.end(), [&](const QString &n) {
                                     return foundation::TemporaryNames::isTemporaryName(n)
                                            && journal.contains(n.toUtf8());
                                 });
        };
        ApiRequest request;
        request.method = "GET";
        request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/file").arg(server.port()));
        std::optional<std::pair<ApiResponse, TransferError>> result;
        transport.download(
            request, net::DownloadTarget{folder, "take.m4a", c.replace, {}},
            [&](const ApiResponse &a, const TransferError &e) {
                result = {a, e};
            },
            [&](qint64, qint64) { look(); });
        ASSERT_TRUE(await(result));

        EXPECT_EQ(result->second.kind, c.expected) << result->second.message.toStdString();
        EXPECT_GE(watch.progressCalls, 3);
        EXPECT_TRUE(watch.tempBesideIt);
        for (const QByteArray &seen : watch.seenUnderFinalName)
            ASSERT_EQ(seen, before) << "a partial file showed under the final name";
        EXPECT_EQ(QFileInfo::exists(final) ? readAll(final) : QByteArray("<absent>"), c.finalAfter);
        EXPECT_EQ(namesIn(folder), c.finalAfter == "<absent>" ? QStringList{} : QStringList{"take.m4a"});
        EXPECT_FALSE(readAll(foundation::TemporaryNames::journalFile()).contains(".murmelo-tmp-"))
            << "the temporary name left the journal";
    }
}

// The listed size decides what counts as the whole file: however the answer is framed (a
// Content-Length, chunks, or a body ending with its connection), a body of another size never
// becomes the file, and an older file of the name stays.
TEST(TransportDownloadTest, OnlyABodyOfTheListedSizeBecomesTheFile)
{
    testsupport::TestEnvironment home;
    const QString folder = home.makeFolder("Downloads");
    const QByteArray file = randomBytes(200000, 9);

    enum class Framing { Length, Chunked, ToClose };
    struct Case {
        const char *name;
        Framing framing;
        qint64 served; // bytes the server sends as the body
        qint64 cut;    // the connection drops after this many (-1: the body ends as framed)
        qint64 listed;
        Kind expected;
    };
    const Case cases[] = {
        {"whole, with a length", Framing::Length, 200000, -1, 200000, Kind::None},
        {"whole, chunked", Framing::Chunked, 200000, -1, 200000, Kind::None},
        {"whole, ended by the close", Framing::ToClose, 200000, -1, 200000, Kind::None},
        {"cut, ended by the close", Framing::ToClose, 200000, 66666, 200000, Kind::Network},
        {"cut before any byte, ended by the close", Framing::ToClose, 200000, 0, 200000, Kind::Network},
        {"a shorter file with its own length", Framing::Length, 30000, -1, 200000, Kind::SizeMismatch},
        {"a shorter file, chunked", Framing::Chunked, 30000, -1, 200000, Kind::Network},
        {"a longer file with its own length", Framing::Length, 200000, -1, 100000, Kind::SizeMismatch},
        {"a longer file, ended by the close", Framing::ToClose, 200000, -1, 100000, Kind::SizeMismatch},
    };
    const Case *current = nullptr;
    net::HttpServer server;
    server.options().address = QHostAddress::LocalHost;
    ASSERT_TRUE(server.listen());
    server.setHandler([&](net::HttpExchange &ex) {
        const QByteArray body = file.left(current->served);
        if (current->framing == Framing::Chunked) {
            ex.respondStreamed(net::HttpResponse::bytes(200, QByteArray(), "application/octet-stream"));
            ex.write(body);
            ex.finish();
            return;
        }
        net::HttpResponse r = net::HttpResponse::bytes(200, body, "application/octet-stream");
        r.withoutLength = current->framing == Framing::ToClose;
        r.cutAfterBodyBytes = current->cut;
        ex.respond(r);
    });
    net::CloudTransport transport({}, nullptr);
    net::RetryPolicy policy;
    policy.maxAttempts = 2;
    policy.baseDelayMs = 10;
    transport.setRetryPolicy(policy);

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        current = &c;
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        writeFile(folder + "/take.m4a", "the older take");
        ApiRequest request;
        request.method = "GET";
        request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/file").arg(server.port()));
        request.retrySafe = true;
        net::DownloadTarget target{folder, "take.m4a", true, {}};
        target.expectedSize = c.listed;
        std::optional<std::pair<ApiResponse, TransferError>> result;
        transport.download(request, target, [&](const ApiResponse &a, const TransferError &e) { result = {a, e}; });
        ASSERT_TRUE(await(result));
        EXPECT_EQ(result->second.kind, c.expected) << result->second.message.toStdString();
        EXPECT_EQ(readAll(folder + "/take.m4a"),
                  c.expected == Kind::None ? file.left(c.served) : QByteArray("the older take"));
        EXPECT_EQ(namesIn(folder), QStringList{"take.m4a"}) << "no temporary file stays";
    }
}

} // namespace
