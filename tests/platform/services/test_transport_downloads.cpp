#include "CloudTestSupport.h"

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
    QList<QByteArray> seenUnderFinalName;   // "<absent>" when there was no file
    bool tempBesideIt = true;               // a hidden temporary file in the folder meanwhile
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
        r.bytesPerSecond = 2 << 20;   // the body arrives in pieces of 100 KiB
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
        QByteArray finalAfter;   // "<absent>": no file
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
            watch.tempBesideIt = watch.tempBesideIt
                && std::any_of(names.begin(), names.end(), [](const QString &n) { return n.startsWith(".murmelo-"); });
        };
        ApiRequest request;
        request.method = "GET";
        request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/file").arg(server.port()));
        std::optional<std::pair<ApiResponse, TransferError>> result;
        transport.download(
            request, net::DownloadTarget{folder, "take.m4a", c.replace, {}},
            [&](const ApiResponse &a, const TransferError &e) { result = {a, e}; },
            [&](qint64, qint64) { look(); });
        ASSERT_TRUE(await(result));

        EXPECT_EQ(result->second.kind, c.expected) << result->second.message.toStdString();
        EXPECT_GE(watch.progressCalls, 3);
        EXPECT_TRUE(watch.tempBesideIt);
        for (const QByteArray &seen : watch.seenUnderFinalName)
            ASSERT_EQ(seen, before) << "a partial file showed under the final name";
        EXPECT_EQ(QFileInfo::exists(final) ? readAll(final) : QByteArray("<absent>"), c.finalAfter);
        EXPECT_EQ(namesIn(folder), c.finalAfter == "<absent>" ? QStringList{} : QStringList{"take.m4a"});
    }
}

} // namespace
