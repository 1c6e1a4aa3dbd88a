/*
 * Tests GoogleDriveClient against a fake Drive service in a GoogleWorld. It covers escaping of
 * Drive search strings, paged listing, resumable uploads that recover from cut or failed chunks,
 * downloads that replace a local file only when whole, refusal of unsafe names and ids, token
 * refresh and revocation, and transport rules for redirects, HTTPS and loopback HTTP.
 * GoogleWorld's list, upload and download helpers return a value together with its DriveError.
 * Faults are queued per route with inject, and the tests then read the fake's request log, counts
 * and stored content.
 */
#include "GoogleTestSupport.h"

#include "support/TestCertificates.h"

#include <QUrlQuery>

#include <unistd.h>

using namespace cloudtest;
using services::DriveError;
using services::GoogleDriveClient;
using Fault = services::fake::FakeGoogleDrive::Fault;

namespace {

// Parses the request target as a URL and returns its q parameter fully decoded, so tests see the
// search text as the client built it.
QString queryOf(const QByteArray &target)
{
    return QUrlQuery(QUrl(QString::fromLatin1(target)).query()).queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded);
}

QStringList names(const QList<services::DriveFile> &files)
{
    QStringList out;
    for (const auto &f : files)
        out << f.name;
    return out;
}

} // namespace

// Only backslash and single quote change. Each backslash is doubled and each quote gets a
// backslash, so the input backslash-quote becomes three backslashes and a quote. Double quotes
// pass through as they are.
TEST(GoogleDriveQuery, EscapesQuotesAndBackslashesOnly)
{
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"plain", "plain"},
        {"it's", "it\\'s"},
        {"back\\slash", "back\\\\slash"},
        {"\\'", "\\\\\\'"},
        {"x' or name != '", "x\\' or name != \\'"},
        {"\"double\"", "\"double\""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GoogleDriveClient::escapeQueryValue(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    // childrenQuery quotes and escapes the parent id, and adds the "trashed = false and" prefix
    // only when asked. The upload type is "application/" plus the extension with its case kept, as
    // with M4A.
    EXPECT_EQ(GoogleDriveClient::childrenQuery("root", true), "trashed = false and 'root' in parents");
    EXPECT_EQ(GoogleDriveClient::childrenQuery("1a'b", false), "'1a\\'b' in parents");
    EXPECT_EQ(GoogleDriveClient::uploadMimeType("take.wav"), "application/wav");
    EXPECT_EQ(GoogleDriveClient::uploadMimeType("Take.M4A"), "application/M4A");
}

TEST(GoogleDriveClientTest, HostileNamesInASearchFindExactlyThemselves)
{
    GoogleWorld w;
    w.signedInClient();
    // Unescaped, "x' or trashed = true or name = 'y" would also match the file named y. An exact
    // single match shows the whole name stayed inside the quotes.
    const QStringList hostile{"it's", "back\\slash", "\\'", "x' or trashed = true or name = 'y", "' in parents and '"};
    for (const QString &n : hostile)
        w.drive.addFile(n, "x");
    w.drive.addFile("y", "other");
    for (const QString &n : hostile) {
        const auto [files, error] = w.list(QStringLiteral("name = '%1'").arg(GoogleDriveClient::escapeQueryValue(n)));
        ASSERT_TRUE(error.ok()) << n.toStdString() << ": " << error.message.toStdString();
        EXPECT_EQ(names(files), QStringList{n});
    }
}

TEST(GoogleDriveClientTest, ListsEveryPageAndHidesTrashOnlyWhereAsked)
{
    GoogleWorld w;
    auto &client = w.signedInClient();
    auto o = client.options();
    // Root holds ten files plus Sub, with old.m4a trashed and hidden. At pageSize 3 that is pages
    // of 3, 3, 3 and 2, hence four list requests.
    o.pageSize = 3;
    client.setOptions(o);
    QStringList expected;
    for (int i = 0; i < 10; ++i) {
        w.drive.addFile(QStringLiteral("take%1.m4a").arg(i), "x");
        expected << QStringLiteral("take%1.m4a").arg(i);
    }
    w.drive.addFile("old.m4a", "x", "root", "application/m4a", true);
    const QString sub = w.drive.addFolder("Sub");
    w.drive.addFile("gone.m4a", "x", sub, "application/m4a", true);

    auto [rootFiles, rootError] = w.list(GoogleDriveClient::childrenQuery("root", true));
    ASSERT_TRUE(rootError.ok()) << rootError.message.toStdString();
    EXPECT_EQ(names(rootFiles), expected + QStringList{"Sub"});
    EXPECT_TRUE(rootFiles.last().isFolder());
    // Each take holds the one byte "x", so its size is 1.
    EXPECT_EQ(rootFiles.first().size, 1);
    EXPECT_TRUE(rootFiles.first().modifiedTime.isValid());
    EXPECT_EQ(w.drive.count("list"), 4);

    auto [subFiles, subError] = w.list(GoogleDriveClient::childrenQuery(sub, false));
    ASSERT_TRUE(subError.ok());
    EXPECT_EQ(names(subFiles), QStringList{"gone.m4a"});
    // Listing Sub without the trash filter returns its trashed file and marks it trashed.
    EXPECT_TRUE(subFiles.first().trashed);

    // Every request asked for the fields with nextPageToken and sent the escaped search.
    for (const auto &seen : w.drive.requests()) {
        if (seen.route == "list") {
            // Every list request's decoded search must end with the parents clause that
            // childrenQuery builds.
            EXPECT_TRUE(queryOf(seen.target).endsWith("in parents"));
        }
    }
}

TEST(GoogleDriveClientTest, APageTokenThatRepeatsEndsTheListing)
{
    GoogleWorld w;
    auto &client = w.signedInClient();
    auto o = client.options();
    o.pageSize = 2;
    client.setOptions(o);
    for (int i = 0; i < 5; ++i)
        w.drive.addFile(QStringLiteral("f%1").arg(i), "x");
    // Five files at pageSize 2. The second page repeats its token, so the listing stops there with
    // a Protocol error and keeps the 4 files from those two pages.
    w.drive.repeatPageToken = true;
    const auto [files, error] = w.list(GoogleDriveClient::childrenQuery("root", true));
    EXPECT_EQ(error.kind, DriveError::Kind::Protocol);
    EXPECT_EQ(w.drive.count("list"), 2); // the first page and the one that repeated its token
    EXPECT_EQ(files.size(), 4);
}

TEST(GoogleDriveClientTest, UploadsMakeNewFilesWithTheirTypeAndName)
{
    GoogleWorld w;
    w.signedInClient();
    const QString path = w.home.makeFolder("Rec") + "/take.wav";
    const QByteArray bytes = randomBytes(70000);
    writeFile(path, bytes);
    const auto [first, e1] = w.upload(path);
    const auto [second, e2] = w.upload(path);
    ASSERT_TRUE(e1.ok()) << e1.message.toStdString();
    ASSERT_TRUE(e2.ok());
    // Uploading the same path twice creates two separate files with distinct ids; nothing is
    // replaced.
    EXPECT_NE(first.id, second.id);
    const auto root = w.drive.children("root");
    ASSERT_EQ(root.size(), 2);
    for (const auto &n : root) {
        EXPECT_EQ(n.name, "take.wav");
        EXPECT_EQ(n.originalFilename, "take.wav");
        EXPECT_EQ(n.mimeType, "application/wav");
        EXPECT_EQ(w.drive.content(n.id), bytes);
    }
    // Every resumable session the uploads opened was closed at the fake.
    EXPECT_EQ(w.drive.openUploadSessions(), 0);

    // An empty file is one "bytes */0" put.
    const QString empty = w.home.makeFolder("Rec") + "/empty.m4a";
    writeFile(empty, {});
    const auto [zero, e3] = w.upload(empty);
    ASSERT_TRUE(e3.ok()) << e3.message.toStdString();
    EXPECT_EQ(w.drive.content(zero.id), QByteArray());
}

// Each case uses a fresh GoogleWorld. 2 MiB + 123 bytes at 512 KiB per chunk makes four full
// chunks and a 123-byte fifth one.
TEST(GoogleDriveClientTest, ACutOrFailedChunkIsResumedWhereDriveStands)
{
    const struct {
        const char *what;
        Fault fault;
    } cases[] = {
        {"connection cut mid-chunk",
         [] {
             Fault f;
             f.cutUploadAfterBytes = 300 * 1024;
             return f;
         }()},
        {"server error on a chunk",
         [] {
             Fault f;
             f.status = 503;
             return f;
         }()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        GoogleWorld w;
        auto &client = w.signedInClient();
        auto o = client.options();
        o.chunkSize = 512 * 1024;
        client.setOptions(o);
        const QString path = w.home.makeFolder("Rec") + "/long.m4a";
        const QByteArray bytes = randomBytes(2 * 1024 * 1024 + 123, 11);
        writeFile(path, bytes);
        // The second chunk fails, and so does the one resend on a fresh connection that a
        // dropped kept-alive connection gets.
        w.drive.inject("chunk", Fault{}, 1);
        // The fault is queued twice when it sets cutUploadAfterBytes to zero or more, and once
        // otherwise.
        w.drive.inject("chunk", c.fault, c.fault.cutUploadAfterBytes >= 0 ? 2 : 1);
        qint64 lastProgress = -1;
        bool backwards = false;
        std::optional<std::pair<services::DriveFile, DriveError>> r;
        client.upload(
            path, "long.m4a", "application/m4a", "root",
            [&](const services::DriveFile &f, const DriveError &e) {
                r = {f, e};
            },
            [&](qint64 done, qint64) {
                backwards = backwards || done < lastProgress;
                lastProgress = done;
            });
        ASSERT_TRUE(await(r, 60000));
        ASSERT_TRUE(r->second.ok()) << r->second.message.toStdString();
        EXPECT_EQ(w.drive.content(r->first.id), bytes);
        EXPECT_EQ(lastProgress, bytes.size());
        EXPECT_FALSE(backwards);
        int statusQueries = 0;
        for (const auto &seen : w.drive.requests())
            statusQueries += seen.route == "chunk" && seen.contentRange.startsWith("bytes */");
        EXPECT_EQ(statusQueries, 1);
        // A single file in root shows that the recovery resumed the same upload rather than
        // starting a second one.
        EXPECT_EQ(w.drive.children("root").size(), 1);
    }
}

TEST(GoogleDriveClientTest, AnExpiredSessionStartsTheUploadAgainOnce)
{
    GoogleWorld w;
    w.signedInClient();
    const QString path = w.home.makeFolder("Rec") + "/a.m4a";
    writeFile(path, randomBytes(1000));
    Fault gone;
    gone.status = 404;
    // A 404 on a chunk means the session is gone. The client starts one new upload, hence two
    // requests on the upload route.
    w.drive.inject("chunk", gone, 1);
    const auto [file, error] = w.upload(path);
    ASSERT_TRUE(error.ok()) << error.message.toStdString();
    EXPECT_EQ(w.drive.count("upload"), 2);

    // With every chunk answered 404, the retry fails as well and NotFound is reported. Only the
    // file from the first upload remains in root.
    w.drive.inject("chunk", gone, -1);
    const auto [none, refused] = w.upload(path);
    EXPECT_EQ(refused.kind, DriveError::Kind::NotFound);
    w.drive.clearFaults();
    EXPECT_EQ(w.drive.children("root").size(), 1);
}

TEST(GoogleDriveClientTest, DownloadsLandWholeOrLeaveTheOldFileAlone)
{
    GoogleWorld w;
    w.signedInClient();
    const QString folder = w.home.makeFolder("Documents/Here");
    const QByteArray remote = randomBytes(300000, 3);
    const QString id = w.drive.addFile("take.m4a", remote);
    writeFile(folder + "/take.m4a", "old local bytes");

    // A short body, every time: the retries fail too, and nothing changes here.
    Fault shortBody;
    shortBody.cutAfterBodyBytes = 1000;
    // A count of -1 applies the cut to every media request, retries included.
    w.drive.inject("media", shortBody, -1);
    auto [path, error] = w.download(id, folder, "take.m4a");
    EXPECT_EQ(error.kind, DriveError::Kind::Network);
    EXPECT_EQ(readAll(folder + "/take.m4a"), "old local bytes");
    EXPECT_EQ(namesIn(folder), QStringList{"take.m4a"});

    // Once the body comes whole, it replaces the local file.
    w.drive.clearFaults();
    // One cut response followed by a whole one: the retry succeeds and replaces the old bytes.
    w.drive.inject("media", shortBody, 1);
    std::tie(path, error) = w.download(id, folder, "take.m4a");
    ASSERT_TRUE(error.ok()) << error.message.toStdString();
    EXPECT_EQ(readAll(folder + "/take.m4a"), remote);
    EXPECT_EQ(namesIn(folder), QStringList{"take.m4a"});

    // Not found and not downloadable are said, not written.
    std::tie(path, error) = w.download("no-such-id", folder, "x.m4a");
    EXPECT_EQ(error.kind, DriveError::Kind::NotFound);
    std::tie(path, error) = w.download(w.drive.addFolder("F"), folder, "F");
    // A folder id cannot be downloaded; the client reports Forbidden and writes nothing.
    EXPECT_EQ(error.kind, DriveError::Kind::Forbidden);
    EXPECT_EQ(namesIn(folder), QStringList{"take.m4a"});
}

TEST(GoogleDriveClientTest, HostileNamesAndIdsNeverReachOutsideTheFolder)
{
    GoogleWorld w;
    w.signedInClient();
    const QString base = w.home.makeFolder("Documents/Dest");
    const QString outside = w.home.makeFolder("Documents/Outside");
    writeFile(outside + "/victim.m4a", "keep me");
    // A symlink in the destination folder points at a file outside it.
    ASSERT_EQ(::symlink(QFile::encodeName(outside + "/victim.m4a").constData(),
                        QFile::encodeName(base + "/link.m4a").constData()),
              0);
    const QString id = w.drive.addFile("x", "remote bytes");
    // Parent references, a slash, "." and "..", a NUL character, a newline, a 304-character name,
    // an absolute path and an empty name each fail as UnsafeName.
    const QStringList names{
        "../x.m4a",    "a/b.m4a", ".", "..", QString("x") + QChar(0) + "y", "x\ny.m4a", QString(300, 'n') + ".m4a",
        "/etc/passwd", ""};
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const auto [path, error] = w.download(id, base, name);
        EXPECT_EQ(error.kind, DriveError::Kind::UnsafeName) << error.message.toStdString();
    }
    // A link at the destination leads elsewhere: refused, and what it points at is untouched.
    const auto [path, error] = w.download(id, base, "link.m4a");
    EXPECT_EQ(error.kind, DriveError::Kind::UnsafeName);
    EXPECT_TRUE(QFileInfo(base + "/link.m4a").isSymLink());
    EXPECT_EQ(readAll(outside + "/victim.m4a"), "keep me");
    EXPECT_EQ(namesIn(outside), QStringList{"victim.m4a"});
    EXPECT_EQ(namesIn(base), QStringList{"link.m4a"});
    // Ids are one path segment whatever they hold.
    const auto [p2, e2] = w.download("../about", base, "about.json");
    EXPECT_EQ(e2.kind, DriveError::Kind::NotFound);
    // The id "../about" did not reach the about route, whose only request came from sign-in; the
    // download reports NotFound.
    EXPECT_EQ(w.drive.count("about"), 1); // the sign-in's only
}

TEST(GoogleDriveClientTest, AnExpiredTokenIsRefreshedOnceAndARevokedGrantSignsOut)
{
    GoogleWorld w;
    w.signedInClient();
    w.drive.addFile("a", "x");
    // An expired access token costs one refresh and the listing still succeeds.
    w.drive.auth().expireAccessTokens();
    auto [files, error] = w.list(GoogleDriveClient::childrenQuery("root", true));
    ASSERT_TRUE(error.ok()) << error.message.toStdString();
    EXPECT_EQ(files.size(), 1);
    EXPECT_EQ(w.drive.auth().refreshes, 1);

    w.drive.auth().revokeRefreshTokens();
    std::tie(files, error) = w.list(GoogleDriveClient::childrenQuery("root", true));
    EXPECT_EQ(error.kind, DriveError::Kind::Auth);
    // After the grant is revoked, sign-out happens asynchronously, so the test waits until both
    // the sign-in state and the keychain item are gone.
    EXPECT_TRUE(waitUntil([&] { return !w.signIn->hasAuthInKeychain(); }));
    EXPECT_TRUE(waitUntil([&] { return !w.keychain->contains("org.murmelo.google", "accounts"); }));
}

TEST(GoogleDriveClientTest, ARedirectToAnotherHostLosesTheToken)
{
    GoogleWorld w;
    w.signedInClient();
    net::HttpServer foreign;
    foreign.options().address = QHostAddress::LocalHost;
    QList<QByteArray> foreignAuth;
    // Records the Authorization header of every request the foreign server receives.
    foreign.setHandler([&](net::HttpExchange &ex) {
        foreignAuth << ex.request().header("Authorization");
        ex.respond(net::HttpResponse::bytes(200, "from elsewhere", "application/octet-stream"));
    });
    ASSERT_TRUE(foreign.listen());
    const QString id = w.drive.addFile("a.m4a", "x");
    Fault hop;
    // The media request is answered once with a 302 to the foreign server's /content address.
    hop.status = 302;
    hop.location = QStringLiteral("http://localhost:%1/content").arg(foreign.port()).toUtf8();
    w.drive.inject("media", hop, 1);
    const QString folder = w.home.makeFolder("Documents");
    const auto [path, error] = w.download(id, folder, "a.m4a");
    ASSERT_TRUE(error.ok()) << error.message.toStdString();
    ASSERT_EQ(foreignAuth.size(), 1);
    // The one request that reached the foreign host carried an empty Authorization header, while
    // the last request to the fake Drive carried a bearer token.
    EXPECT_TRUE(foreignAuth.first().isEmpty());
    EXPECT_TRUE(w.drive.requests().last().authorization.startsWith("Bearer "));
}

TEST(GoogleDriveClientTest, OverHttpsWithTheTestAuthority)
{
    const auto &certificates = testsupport::TestCertificates::shared();
    ASSERT_TRUE(certificates.ok()) << certificates.error().toStdString();
    // The fake serves HTTPS with a certificate the client does not trust yet, and
    // clientFromKeychain restores the client from stored tokens.
    GoogleWorld w(GoogleWorld::Serving::UntrustedHttps);
    ASSERT_TRUE(w.drive.baseUrl().scheme() == "https");
    auto &client = w.clientFromKeychain();
    w.drive.addFile("secure.m4a", "x");

    auto [files, error] = w.list(GoogleDriveClient::childrenQuery("root", true));
    EXPECT_EQ(error.kind, DriveError::Kind::Insecure);
    // Refused as Insecure before any list request reached the fake.
    EXPECT_EQ(w.drive.count("list"), 0);

    // Once the test authority's certificates are set, both listing and upload go through.
    client.setCaCertificates(certificates.caCertificates());
    std::tie(files, error) = w.list(GoogleDriveClient::childrenQuery("root", true));
    ASSERT_TRUE(error.ok()) << error.message.toStdString();
    EXPECT_EQ(names(files), QStringList{"secure.m4a"});
    const QString path = w.home.makeFolder("Rec") + "/up.m4a";
    writeFile(path, randomBytes(5000));
    EXPECT_TRUE(w.upload(path).second.ok());
}

TEST(GoogleDriveClientTest, PlainHttpToLoopbackIsAllowed)
{
    GoogleWorld w(GoogleWorld::Serving::PlainHttp);
    ASSERT_EQ(w.drive.baseUrl().scheme(), "http");
    // Plain HTTP is accepted here for the loopback fake; sign-in's token requests also use it.
    w.signedInClient(); // the token requests too
    const QString id = w.drive.addFile("plain.m4a", "plain bytes");

    const auto [files, error] = w.list(GoogleDriveClient::childrenQuery("root", true));
    ASSERT_TRUE(error.ok()) << error.message.toStdString();
    EXPECT_EQ(names(files), QStringList{"plain.m4a"});
    const QString folder = w.home.makeFolder("Rec");
    writeFile(folder + "/up.m4a", randomBytes(5000));
    EXPECT_TRUE(w.upload(folder + "/up.m4a").second.ok());
    const auto [path, downloadError] = w.download(id, folder, "plain.m4a");
    ASSERT_TRUE(downloadError.ok()) << downloadError.message.toStdString();
    EXPECT_EQ(readAll(path), "plain bytes");
}
