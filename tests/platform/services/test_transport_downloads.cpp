/*
 * Checks how CloudTransport puts downloads on disk. The body goes to a hidden temporary name
 * recorded in a journal, and a body that counts as whole is moved to the final name. The final
 * name therefore shows either the older file or the complete new one. Each test runs a local
 * HttpServer whose handler reads the current case to choose framing, speed and cut point. The
 * transport is built with no base URLs, a null token source and a retry policy fixing the
 * attempts. Cases cover cuts, size mismatches against a listed size, bodies with an unmarked end,
 * and a full disk.
 */
#include "CloudTestSupport.h"

#include "platform/foundation/TemporaryNames.h"
#include "platform/net/CloudTransport.h"
#include "platform/net/HttpServer.h"
#include "support/OwnMounts.h"
#include "support/TestCertificates.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>

using namespace cloudtest;
using net::ApiRequest;
using net::ApiResponse;
using net::TransferError;
using Kind = net::TransferError::Kind;

namespace {

// What the final name held each time the download reported progress.
struct Watch {
    // Progress callbacks seen; at least 3 are required, so the checks ran while data was still
    // arriving.
    int progressCalls = 0;
    // One entry per progress call, each compared with what the final name held before the
    // download.
    QList<QByteArray> seenUnderFinalName; // "<absent>" when there was no file
    // Starts true and is ANDed at every progress call, so a single call that finds no journalled
    // temporary name turns it false.
    bool tempBesideIt = true;             // a hidden temporary file in the folder meanwhile,
                                          // journalled (a start after a kill removes it)
};

// maxAttempts of 1 makes a cut end the download at once, so each failing case shows its own error
// instead of a retry.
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
        // Each case starts from an empty folder, and the old file is written only when the case
        // has one.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        const QString final = folder + "/take.m4a";
        if (c.localFileBefore)
            writeFile(final, old);
        // What every progress snapshot must show under the final name: the old file, or "<absent>"
        // when none existed.
        const QByteArray before = c.localFileBefore ? old : QByteArray("<absent>");
        cutAfter = c.cut;

        Watch watch;
        auto look = [&] {
            ++watch.progressCalls;
            watch.seenUnderFinalName.append(QFileInfo::exists(final) ? readAll(final) : QByteArray("<absent>"));
            const QStringList names = namesIn(folder);
            const QByteArray journal = readAll(foundation::TemporaryNames::journalFile());
            // A name counts only if isTemporaryName accepts it and its bytes appear in the journal
            // file.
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
        // Once the download has ended, the journal must no longer list the temporary name.
        EXPECT_FALSE(readAll(foundation::TemporaryNames::journalFile()).contains(".murmelo-tmp-"))
            << "the temporary name left the journal";
    }
}

// The listed size decides what counts as the whole file: however the answer is framed (a
// Content-Length, chunks, or a body ending with its connection), a body of another size never
// becomes the file, and an older file of the name stays.
TEST(TransportDownloadTest, OnlyABodyOfTheListedSizeBecomesTheFile)
{
    // Each target carries expectedSize from the case. maxAttempts 2 with a 10 ms wait allows one
    // retry. Traced: "a longer file with its own length" sends Content-Length 200000 against a
    // listed 100000 and ends SizeMismatch.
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
    // Points at the running case and is read by the handler, so it is set before each download
    // starts.
    const Case *current = nullptr;
    net::HttpServer server;
    server.options().address = QHostAddress::LocalHost;
    ASSERT_TRUE(server.listen());
    server.setHandler([&](net::HttpExchange &ex) {
        // The body is the first served bytes of file, so the shorter cases send a prefix of it.
        const QByteArray body = file.left(current->served);
        if (current->framing == Framing::Chunked) {
            ex.respondStreamed(net::HttpResponse::bytes(200, QByteArray(), "application/octet-stream"));
            ex.write(body);
            ex.finish();
            return;
        }
        net::HttpResponse r = net::HttpResponse::bytes(200, body, "application/octet-stream");
        // ToClose drops the Content-Length so the body ends when the connection closes; a cut of
        // −1 leaves the body whole.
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
        // A success must install exactly the served bytes, and any failure leaves the older take
        // untouched.
        EXPECT_EQ(readAll(folder + "/take.m4a"),
                  c.expected == Kind::None ? file.left(c.served) : QByteArray("the older take"));
        EXPECT_EQ(namesIn(folder), QStringList{"take.m4a"}) << "no temporary file stays";
    }
}

// Without a size from the listing or the answer's head, a body is taken only where its end is
// marked: by its Content-Length, its last chunk or the server's TLS close_notify. A body that
// ends with a plain close (over TLS without close_notify, even after its last byte) may have
// been cut: it is refused as UnknownEnd, not asked again, and the older file stays.
TEST(TransportDownloadTest, WithoutAKnownSizeOnlyABodyWhoseEndIsMarkedBecomesTheFile)
{
    // The shared test certificates provide the TLS server configuration and the CA that the
    // transport is told to trust.
    const auto &certificates = testsupport::TestCertificates::shared();
    ASSERT_TRUE(certificates.ok()) << certificates.error().toStdString();
    testsupport::TestEnvironment home;
    const QString folder = home.makeFolder("Downloads");
    const QByteArray small = randomBytes(200000, 10);
    const QByteArray large = randomBytes(6 << 20, 11); // more than the stream's socket reads ahead

    enum class Framing { Length, Chunked, ToClose };
    struct Case {
        const char *name;
        bool tls;
        Framing framing;
        bool largeBody;
        qint64 cut; // -1: the body ends as framed (then a TLS server closes with close_notify)
        Kind expected;
    };
    // "TLS, closed without close_notify after the last byte" cuts at 200000, exactly the small
    // body's size. Every byte arrives, yet with no close_notify the end is unmarked, so the case
    // expects UnknownEnd.
    const Case cases[] = {
        {"with a length", false, Framing::Length, false, -1, Kind::None},
        {"chunked", false, Framing::Chunked, false, -1, Kind::None},
        {"to a plain close", false, Framing::ToClose, false, -1, Kind::UnknownEnd},
        {"to a plain close, cut", false, Framing::ToClose, false, 66666, Kind::UnknownEnd},
        {"TLS, chunked", true, Framing::Chunked, false, -1, Kind::None},
        {"TLS, to close_notify", true, Framing::ToClose, false, -1, Kind::None},
        {"TLS, a large body to close_notify", true, Framing::ToClose, true, -1, Kind::None},
        {"TLS, closed without close_notify after the last byte", true, Framing::ToClose, false, 200000, Kind::UnknownEnd},
        {"TLS, cut without close_notify", true, Framing::ToClose, false, 66666, Kind::UnknownEnd},
        {"TLS, a large body cut without close_notify", true, Framing::ToClose, true, 3 << 20, Kind::UnknownEnd},
    };
    const Case *current = nullptr;
    // Counts requests per case. Each case expects exactly 1, so UnknownEnd is not retried despite
    // maxAttempts 2, and successful cases needed no retry.
    int requests = 0;
    // One handler serves both servers, so the plain and TLS cases differ only in the connection's
    // security.
    auto handler = [&](net::HttpExchange &ex) {
        ++requests;
        const QByteArray &body = current->largeBody ? large : small;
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
    };
    net::HttpServer plain;
    plain.options().address = QHostAddress::LocalHost;
    plain.setHandler(handler);
    ASSERT_TRUE(plain.listen());
    net::HttpServer tls;
    tls.options().address = QHostAddress::LocalHost;
    // Only the tls server gets a TLS configuration; it is served by the same handler as plain.
    tls.options().tls = certificates.serverConfiguration();
    tls.setHandler(handler);
    ASSERT_TRUE(tls.listen());
    net::CloudTransport transport({}, nullptr);
    transport.setCaCertificates(certificates.caCertificates());
    net::RetryPolicy policy;
    policy.maxAttempts = 2;
    policy.baseDelayMs = 10;
    transport.setRetryPolicy(policy);

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        current = &c;
        requests = 0;
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        writeFile(folder + "/take.m4a", "the older take");
        ApiRequest request;
        request.method = "GET";
        // The scheme and port pick the server: https and tls for TLS cases, http and plain
        // otherwise.
        request.url = c.tls ? QUrl(QStringLiteral("https://127.0.0.1:%1/file").arg(tls.port()))
                            : QUrl(QStringLiteral("http://127.0.0.1:%1/file").arg(plain.port()));
        request.retrySafe = true;
        std::optional<std::pair<ApiResponse, TransferError>> result;
        transport.download(request, net::DownloadTarget{folder, "take.m4a", true, {}},
                           [&](const ApiResponse &a, const TransferError &e) {
                               result = {a, e};
                           });
        ASSERT_TRUE(await(result));
        EXPECT_EQ(result->second.kind, c.expected) << result->second.message.toStdString();
        EXPECT_EQ(readAll(folder + "/take.m4a"),
                  c.expected == Kind::None ? (c.largeBody ? large : small) : QByteArray("the older take"));
        EXPECT_EQ(namesIn(folder), QStringList{"take.m4a"}) << "no temporary file stays";
        EXPECT_EQ(requests, 1);
    }
}

// A download that fills the disk fails as DiskFull, saying why (a short write keeps no errno
// of its own, so the cause is asked of the next write), and leaves no temporary file.
TEST(TransportDownloadTest, DISABLED_ADownloadOntoAFullDisk)
{
    // A 64 KiB tmpfs (64 << 10 = 65536 bytes) is mounted on the folder, far smaller than the
    // 300000-byte file, so writing fails partway through.
    testsupport::TestEnvironment home;
    const QString folder = home.makeFolder("Downloads");
    QString error;
    ASSERT_TRUE(testsupport::OwnMounts::mountTmpfs(folder, 64 << 10, &error)) << error.toStdString();
    net::HttpServer server;
    server.options().address = QHostAddress::LocalHost;
    ASSERT_TRUE(server.listen());
    const QByteArray file = randomBytes(300000, 12);
    server.setHandler([&](net::HttpExchange &ex) { ex.respond(net::HttpResponse::bytes(200, file)); });
    net::CloudTransport transport({}, nullptr);
    ApiRequest request;
    request.method = "GET";
    request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/file").arg(server.port()));
    std::optional<std::pair<ApiResponse, TransferError>> result;
    transport.download(request, net::DownloadTarget{folder, "take.m4a", true, {}},
                       [&](const ApiResponse &a, const TransferError &e) {
                           result = {a, e};
                       });
    ASSERT_TRUE(await(result));
    EXPECT_EQ(result->second.kind, Kind::DiskFull);
    // The message must contain the system's text for ENOSPC, as strerror gives it, read in the
    // local encoding.
    EXPECT_TRUE(result->second.message.contains(QString::fromLocal8Bit(strerror(ENOSPC))))
        << result->second.message.toStdString();
    // After the failed write the folder must be empty, with the temporary file gone as well.
    EXPECT_EQ(namesIn(folder), QStringList{});
    testsupport::OwnMounts::unmount(folder);
}

TEST(TransportDownloadTest, ADownloadOntoAFullDiskFailsAsDiskFull)
{
    // gtest skips tests whose names start with DISABLED_, so the full-disk body runs only through
    // this macro, which is given that test's full name and an empty process environment.
    MURMELO_RUN_WITH_OWN_MOUNTS("TransportDownloadTest.DISABLED_ADownloadOntoAFullDisk", QProcessEnvironment());
}

} // namespace
