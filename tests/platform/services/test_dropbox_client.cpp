/*
 * Exercises DropboxClient against a fake Dropbox service held in a DropboxWorld. It covers sign-in
 * and sign-out with tokens kept in a keychain, paged listing, which service faults are retried,
 * simple and session uploads, downloads that leave the local file alone on failure, and refusal of
 * hostile path names. The DropboxClientTest fixture turns the client's callback calls into
 * synchronous helpers: each callback stores its arguments in an optional, and the helper awaits
 * that optional. Faults are queued per route on the fake with inject, and each test then checks
 * the fake's request counts and stored files.
 */
#include "CloudTestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace cloudtest;
using services::DropboxClient;
using services::DropboxEntry;
using services::DropboxError;
using Fault = services::fake::FakeDropbox::Fault;

namespace {

// Builds a Fault that answers with the given HTTP status. Only the 429 case passes a second
// argument (0), which its test describes as a Retry-After; every other caller keeps the -1
// default.
Fault failWith(int status, int retryAfterSeconds = -1)
{
    Fault f;
    f.status = status;
    f.retryAfterSeconds = retryAfterSeconds;
    return f;
}
// Builds a Fault that ends the response body after the given number of bytes; the download test
// uses it to make a transfer arrive short.
Fault cutAfter(qint64 bytes)
{
    Fault f;
    f.cutAfterBodyBytes = bytes;
    return f;
}
// Builds a Fault that announces a body size different from what is sent; the download test passes
// remote.size() + 10 so the announced length exceeds the bytes that arrive.
Fault announcing(qint64 size)
{
    Fault f;
    f.announceSize = size;
    return f;
}

// Every test gets a fresh DropboxWorld, so faults, fake files and keychain contents never carry
// over between tests. The helpers go through world.client.
class DropboxClientTest : public ::testing::Test {
protected:
    // When error is null, a non-ok result fails the test here. When error is given, it receives
    // the result's error (a default DropboxError if no answer came), and the caller judges it. An
    // empty list is returned when no answer arrived.
    QList<DropboxEntry> list(const QString &path, DropboxError *error = nullptr)
    {
        std::optional<std::pair<QList<DropboxEntry>, DropboxError>> r;
        // The lambda captures r by reference, so it has to run before list returns; the await on
        // the next line provides that.
        world.client->listFolder(path, [&](const QList<DropboxEntry> &e, const DropboxError &err) { r = {e, err}; });
        EXPECT_TRUE(await(r));
        if (error) {
            *error = r ? r->second : DropboxError{};
        } else if (r) {
            EXPECT_TRUE(r->second.ok()) << r->second.message.toStdString();
        }
        return r ? r->first : QList<DropboxEntry>();
    }

    // Passes empty options and allows 60000 for the await, more than the default the other helpers
    // use, because uploads may span many requests. A default pair comes back if nothing arrived.
    std::pair<DropboxEntry, DropboxError> upload(const QString &local, const QString &remote)
    {
        std::optional<std::pair<DropboxEntry, DropboxError>> r;
        world.client->upload(local, remote, {}, [&](const DropboxEntry &e, const DropboxError &err) { r = {e, err}; });
        EXPECT_TRUE(await(r, 60000));
        return r.value_or(std::pair<DropboxEntry, DropboxError>{});
    }

    // The DropboxEntry that the callback receives is dropped; only the written path and the error
    // are kept. replace defaults to true, so an existing local file of that name may be replaced.
    std::pair<QString, DropboxError> download(const QString &remote, const QString &folder, const QString &name,
                                              bool replace = true)
    {
        std::optional<std::pair<QString, DropboxError>> r;
        world.client->download(remote, -1, folder, name, replace,
                               [&](const QString &path, const DropboxEntry &, const DropboxError &err) {
                                   r = {path, err};
                               });
        EXPECT_TRUE(await(r));
        return r.value_or(std::pair<QString, DropboxError>{});
    }

    // Keeps the order the client returned, so comparisons against names() also check ordering.
    static QStringList names(const QList<DropboxEntry> &entries)
    {
        QStringList n;
        for (const DropboxEntry &e : entries)
            n << e.name;
        return n;
    }

    DropboxWorld world;
};

// Two DropboxClient instances share the same keychain. The first signs in, and the second (a new
// run) must find the account there. unlinkAll must then remove the keychain item and revoke at the
// fake auth server.
TEST_F(DropboxClientTest, SignInKeepsTokensOnlyInTheKeychainAndSignOutRevokesThem)
{
    DropboxClient &client = world.makeClient();
    std::optional<services::SessionResult> loaded;
    // Before authorize, the keychain is empty, so loading must leave the client unauthorized.
    client.loadAccount([&](const services::SessionResult &r) { loaded = r; });
    ASSERT_TRUE(await(loaded));
    EXPECT_FALSE(client.isAuthorized());

    std::optional<services::SessionResult> signedIn;
    client.authorize([&](const services::SessionResult &r) { signedIn = r; });
    ASSERT_TRUE(await(signedIn));
    ASSERT_TRUE(signedIn->ok()) << signedIn->message.toStdString();
    EXPECT_TRUE(client.isAuthorized());
    EXPECT_EQ(signedIn->accountId, world.dropbox.auth().accountId);
    // Called with no error pointer, so a rejected fresh token fails the test inside list.
    list(""); // the token works

    // In the keychain; nowhere in the home folder (defaults, config, logs, caches).
    const QByteArray item = world.keychain->value("org.murmelo.dropbox", "accounts");
    const QStringList secrets = world.dropbox.auth().issuedSecrets();
    // Checked so that the loop below cannot pass vacuously with no secrets.
    ASSERT_FALSE(secrets.isEmpty());
    for (const QString &secret : secrets) {
        EXPECT_TRUE(item.contains(secret.toUtf8()));
        // filesContaining searches the whole home tree, so a token written to any config, log or
        // cache file is caught.
        EXPECT_TRUE(filesContaining(world.home.root(), secret.toUtf8()).isEmpty()) << secret.toStdString();
    }

    // A new client (a new run) finds the account in the keychain.
    DropboxClient &again = world.makeClient();
    // Without the reset, await would see the first client's earlier result and return at once.
    loaded.reset();
    again.loadAccount([&](const services::SessionResult &r) { loaded = r; });
    ASSERT_TRUE(await(loaded));
    EXPECT_TRUE(again.isAuthorized());

    std::optional<services::SessionResult> out;
    again.unlinkAll([&](const services::SessionResult &r) { out = r; });
    ASSERT_TRUE(await(out));
    EXPECT_TRUE(out->ok());
    EXPECT_FALSE(again.isAuthorized());
    EXPECT_FALSE(world.keychain->contains("org.murmelo.dropbox", "accounts"));
    EXPECT_EQ(world.dropbox.count("/2/auth/token/revoke"), 1);
    // Only the first issued secret is checked; after revocation the fake no longer knows it at
    // all.
    EXPECT_EQ(world.dropbox.auth().check(secrets.first()), services::fake::FakeAuthorizationServer::TokenState::Unknown);
}

// Two separate sign-in failures, each with its own SessionResult kind.
TEST_F(DropboxClientTest, SignInFailuresSayWhy)
{
    // No app key configured.
    world.config->set(services::config::DropboxAppKey, QString());
    DropboxClient &unconfigured = world.makeClient();
    std::optional<services::SessionResult> r;
    unconfigured.authorize([&](const services::SessionResult &x) { r = x; });
    ASSERT_TRUE(await(r));
    EXPECT_EQ(r->kind, services::SessionResult::Kind::NotConfigured);
    // An unconfigured client must fail before any browser page for sign-in is opened.
    EXPECT_TRUE(world.browser->opened().isEmpty());

    // A keychain that cannot keep the tokens: not signed in.
    world.config->set(services::config::DropboxAppKey, world.dropbox.auth().clientId);
    DropboxClient &client = world.makeClient();
    // The failure is set after makeClient and before authorize, so it hits the step that stores
    // the tokens.
    world.keychain->setFailure(keychain::Status::Locked);
    r.reset();
    client.authorize([&](const services::SessionResult &x) { r = x; });
    ASSERT_TRUE(await(r));
    EXPECT_EQ(r->kind, services::SessionResult::Kind::KeychainUnavailable);
    // Tokens that cannot be stored must not leave the client signed in.
    EXPECT_FALSE(client.isAuthorized());
}

// Six entries at pageSize 2 make three pages: one from list_folder and two from continue, hence
// the count of 2. The path "/music" finds "/Music", so matching ignores case. The first entry,
// a.m4a, holds its own 5-byte name, hence size 5.
TEST_F(DropboxClientTest, ListingWalksEveryPageAndEndsOnARepeatedCursor)
{
    world.signedInClient();
    for (const char *n : {"a.m4a", "b.m4a", "c.m4a", "d.m4a", "e.m4a"})
        world.dropbox.putFile(QStringLiteral("/Music/") + n, n);
    world.dropbox.putFile("/Music/Old/x.m4a", "x");
    world.dropbox.pageSize = 2;

    const QList<DropboxEntry> entries = list("/music");
    EXPECT_EQ(names(entries), (QStringList{"a.m4a", "b.m4a", "c.m4a", "d.m4a", "e.m4a", "Old"}));
    EXPECT_EQ(world.dropbox.count("/2/files/list_folder/continue"), 2);
    const DropboxEntry &folder = entries.last();
    EXPECT_EQ(folder.kind, DropboxEntry::Kind::Folder);
    EXPECT_EQ(folder.pathLower, "/music/old");
    EXPECT_EQ(entries.first().size, 5);
    EXPECT_TRUE(entries.first().serverModified.isValid());

    // With repeatCursor, the fake hands back the same cursor again; the client must stop with an
    // error instead of asking forever.
    world.dropbox.repeatCursor = true;
    DropboxError error;
    list("", &error);
    EXPECT_FALSE(error.ok());

    world.dropbox.repeatCursor = false;
    // A folder that does not exist is a Route error whose pathDetail is not_found.
    list("/nowhere", &error);
    EXPECT_EQ(error.kind, DropboxError::Kind::Route);
    EXPECT_EQ(error.pathDetail, "not_found");
}

TEST_F(DropboxClientTest, ServiceFaultsAreRetriedOrReportedAsTheyShouldBe)
{
    world.signedInClient();
    world.dropbox.putFile("/a.m4a", "a");

    // 429 with Retry-After and 500 on a listing: retried, the listing arrives.
    world.dropbox.inject("/2/files/list_folder", failWith(429, 0));
    world.dropbox.inject("/2/files/list_folder", failWith(500));
    EXPECT_EQ(names(list("")), QStringList{"a.m4a"});
    EXPECT_EQ(world.dropbox.count("/2/files/list_folder"), 3);

    // An expired token: one refresh, then the call goes through with the new token.
    world.dropbox.auth().expireAccessTokens();
    const int refreshesBefore = world.dropbox.auth().refreshes;
    EXPECT_EQ(names(list("")), QStringList{"a.m4a"});
    EXPECT_EQ(world.dropbox.auth().refreshes, refreshesBefore + 1);
    const QByteArray stored = world.keychain->value("org.murmelo.dropbox", "accounts");
    // mid(7) drops the "Bearer " prefix from the last request's Authorization header, so the check
    // shows the refreshed token was written back to the keychain.
    EXPECT_TRUE(stored.contains(world.dropbox.requests().last().authorization.mid(7)));

    // 401 to the refreshed token too: sign in again, after one refresh only.
    world.dropbox.inject("/2/files/list_folder", failWith(401), 2);
    DropboxError error;
    list("", &error);
    EXPECT_EQ(error.kind, DropboxError::Kind::Auth);
    EXPECT_EQ(world.dropbox.auth().refreshes, refreshesBefore + 2);

    // A create is not repeated after a 500.
    world.dropbox.inject("/2/files/create_folder_v2", failWith(500));
    std::optional<DropboxError> created;
    world.client->createFolder("/New", false, [&](const DropboxEntry &, const DropboxError &e) { created = e; });
    ASSERT_TRUE(await(created));
    EXPECT_EQ(created->kind, DropboxError::Kind::Server);
    // A count of 1 shows the create was sent once and not repeated after the 500.
    EXPECT_EQ(world.dropbox.count("/2/files/create_folder_v2"), 1);
}

TEST_F(DropboxClientTest, UploadsReplaceByNameAndAFailureIsReportedNotSkipped)
{
    world.signedInClient();
    const QString take = world.home.makeFile("Take.m4a", "first take");
    auto [entry, error] = upload(take, "/Take.m4a");
    ASSERT_TRUE(error.ok()) << error.message.toStdString();
    EXPECT_EQ(entry.pathDisplay, "/Take.m4a");
    const QJsonObject arg = QJsonDocument::fromJson(world.dropbox.requests().last().arg).object();
    // Uploads are sent with mode overwrite and autorename true.
    EXPECT_EQ(arg.value("mode").toString(), "overwrite");
    EXPECT_TRUE(arg.value("autorename").toBool());

    writeFile(take, "second take");
    ASSERT_TRUE(upload(take, "/Take.m4a").second.ok());
    EXPECT_EQ(readAll(world.dropbox.localPath("/Take.m4a")), QByteArray("second take"));
    // After the second upload there is still one file, with the new bytes, so the same name
    // replaced rather than renamed.
    EXPECT_EQ(namesIn(world.dropbox.root()), QStringList{"Take.m4a"});

    // Three uploads, the middle one refused by the service: it says so, the others land.
    const QString one = world.home.makeFile("one.m4a", "1"), two = world.home.makeFile("two.m4a", "2"),
                  three = world.home.makeFile("three.m4a", "3");
    // An empty Fault queued once lets the first upload pass, so the 500 queued next lands on the
    // second.
    world.dropbox.inject("/2/files/upload", Fault{}, 1); // the first goes through
    world.dropbox.inject("/2/files/upload", failWith(500), 1);
    EXPECT_TRUE(upload(one, "/one.m4a").second.ok());
    EXPECT_EQ(upload(two, "/two.m4a").second.kind, DropboxError::Kind::Server);
    EXPECT_TRUE(upload(three, "/three.m4a").second.ok());
    // Only the refused file is missing; the third upload still ran after the second failed.
    EXPECT_EQ(namesIn(world.dropbox.root()), (QStringList{"Take.m4a", "one.m4a", "three.m4a"}));

    // A file that cannot be read is a local error.
    EXPECT_EQ(upload(world.home.doc("missing.m4a"), "/missing.m4a").second.kind, DropboxError::Kind::Local);

    // Non-ASCII names travel as escaped header JSON.
    const QString umlaut = world.home.makeFile("Grüße.m4a", "ü");
    ASSERT_TRUE(upload(umlaut, "/Grüße.m4a").second.ok());
    EXPECT_TRUE(world.dropbox.requests().last().arg.contains("\\u00fc"));
    EXPECT_EQ(readAll(world.dropbox.localPath("/Grüße.m4a")), QByteArray("ü"));
}

TEST_F(DropboxClientTest, LargeFilesGoInAnUploadSessionThatSurvivesDroppedChunks)
{
    // Lowering the threshold and chunk size lets a file of about 1.3 MiB exercise the session
    // path. The fake's maxSimpleUpload is set to the same limit.
    DropboxClient &client = world.signedInClient();
    DropboxClient::Options o = client.options();
    o.uploadSessionThreshold = 1024 * 1024;
    o.chunkSize = 256 * 1024;
    client.setOptions(o);
    world.dropbox.maxSimpleUpload = 1024 * 1024;

    // 1048576 + 307200 + 5 = 1355781 bytes. At 262144 bytes per chunk, that is five full chunks
    // and one of 45061 bytes. The first goes with start, the other five with append_v2.
    const QByteArray bytes = randomBytes(1024 * 1024 + 300 * 1024 + 5);
    const QString path = world.home.makeFile("long.m4a", bytes);
    world.dropbox.inject("/2/files/upload_session/append_v2", Fault{}, 1);
    // Stored, but the answer is an error: the repeat learns the offset Dropbox has.
    world.dropbox.inject("/2/files/upload_session/append_v2", failWith(503));
    QList<qint64> progress;
    std::optional<std::pair<DropboxEntry, DropboxError>> r;
    client.upload(
        path, "/Long.m4a", {},
        [&](const DropboxEntry &e, const DropboxError &err) {
            r = {e, err};
        },
        [&](qint64 done, qint64) { progress.append(done); });
    ASSERT_TRUE(await(r, 60000));
    ASSERT_TRUE(r->second.ok()) << r->second.message.toStdString() << " " << r->second.summary.toStdString();
    EXPECT_EQ(r->first.size, bytes.size());
    EXPECT_EQ(readAll(world.dropbox.localPath("/Long.m4a")), bytes);
    // No simple upload request at all: a file above the threshold goes only through the session.
    EXPECT_EQ(world.dropbox.count("/2/files/upload"), 0);
    EXPECT_EQ(world.dropbox.count("/2/files/upload_session/start"), 1);
    EXPECT_EQ(world.dropbox.count("/2/files/upload_session/finish"), 1);
    EXPECT_EQ(world.dropbox.count("/2/files/upload_session/append_v2"), 6); // 5 chunks after the first, one twice
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last(), bytes.size());
    // The repeated chunk must not make the reported progress go back; it must end at the full
    // size.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

// The remote file "/My Take.m4a" is fetched into a folder that already holds a different file
// named "my take.m4a".
TEST_F(DropboxClientTest, DownloadsAsThePathSaysAndACutOneLeavesTheLocalFileAlone)
{
    world.signedInClient();
    const QByteArray remote = randomBytes(600 * 1024);
    world.dropbox.putFile("/My Take.m4a", remote);
    const QString folder = world.home.makeFolder("Recordings");
    writeFile(folder + "/my take.m4a", "the local one");

    const QList<DropboxEntry> entries = list("");
    ASSERT_EQ(entries.size(), 1);
    // section('/', -1) takes the last path segment, so the local name comes from the lowercase
    // path.
    const QString lowerName = entries.first().pathLower.section('/', -1);
    EXPECT_EQ(lowerName, "my take.m4a");

    // Cut every time: the local file stays as it was and no temporary file is left.
    world.dropbox.inject("/2/files/download", cutAfter(100 * 1024), -1);
    auto [path, error] = download(entries.first().pathLower, folder, lowerName);
    EXPECT_EQ(error.kind, DropboxError::Kind::Network) << error.message.toStdString();
    EXPECT_EQ(readAll(folder + "/my take.m4a"), QByteArray("the local one"));
    // A single name in the folder shows that no partial or temporary file was left beside the
    // original.
    EXPECT_EQ(namesIn(folder), QStringList{"my take.m4a"});

    // Announced larger than sent: refused the same way.
    world.dropbox.clearFaults();
    world.dropbox.inject("/2/files/download", announcing(remote.size() + 10), -1);
    // A body shorter than its announced length must be refused even though the connection is not
    // cut.
    EXPECT_FALSE(download(entries.first().pathLower, folder, lowerName).second.ok());
    EXPECT_EQ(readAll(folder + "/my take.m4a"), QByteArray("the local one"));

    // Whole: it replaces the local file of that name.
    world.dropbox.clearFaults();
    std::tie(path, error) = download(entries.first().pathLower, folder, lowerName);
    ASSERT_TRUE(error.ok()) << error.message.toStdString();
    EXPECT_EQ(path, folder + "/my take.m4a");
    EXPECT_EQ(readAll(path), remote);
    EXPECT_EQ(namesIn(folder), QStringList{"my take.m4a"});
    // The last request ended with status 200, so the successful download finished at the fake.
    EXPECT_EQ(world.dropbox.requests().last().status, 200);

    // A missing remote file is a path error and writes nothing.
    std::tie(path, error) = download("/gone.m4a", folder, "gone.m4a");
    // A missing remote file yields a path error and creates nothing in the folder.
    EXPECT_TRUE(error.isPathError());
    EXPECT_EQ(namesIn(folder), QStringList{"my take.m4a"});
}

// The fake's listing also returns five entries with crafted paths. Each entry's local name is the
// last segment of its path_lower: escape.m4a, b.m4a, ".", ".." and a name holding a newline. All
// five must be refused.
TEST_F(DropboxClientTest, HostileNamesInAListingNeverEscapeTheDownloadFolder)
{
    world.signedInClient();
    world.dropbox.putFile("/ok.m4a", "ok");
    for (const char *p : {"/../escape.m4a", "/a/../../b.m4a", "/.", "/..", "/line\nfeed.m4a"})
        world.dropbox.extraRootEntries.append({{".tag", "file"},
                                               {"name", QString(p).section('/', -1)},
                                               {"path_lower", QString(p)},
                                               {"path_display", QString(p)},
                                               {"size", 2}});
    const QString folder = world.home.makeFolder("Downloads");
    int refused = 0;
    for (const DropboxEntry &e : list("")) {
        const QString name = e.pathLower.section('/', -1);
        const auto [path, error] = download(e.pathLower, folder, name);
        if (!error.ok()) {
            ++refused;
            continue;
        }
        // Any download that succeeds must land directly in the chosen folder, not in a folder
        // above or below it.
        EXPECT_EQ(QFileInfo(path).path(), folder);
    }
    EXPECT_EQ(refused, 5);
    EXPECT_EQ(namesIn(folder), QStringList{"ok.m4a"});
    EXPECT_TRUE(namesIn(world.home.root()).contains("data"));
    // The "/../escape.m4a" entry did not land in the documents folder either.
    EXPECT_FALSE(QFileInfo::exists(world.home.documents() + "/escape.m4a"));
}

TEST_F(DropboxClientTest, FoldersAreCreatedWhereAsked)
{
    world.signedInClient();
    std::optional<std::pair<DropboxEntry, DropboxError>> r;
    // The folder comes back as a Folder entry with a lowercase path, and the fake creates it as a
    // real directory.
    world.client->createFolder("/Takes", false, [&](const DropboxEntry &e, const DropboxError &err) { r = {e, err}; });
    ASSERT_TRUE(await(r));
    ASSERT_TRUE(r->second.ok());
    EXPECT_EQ(r->first.kind, DropboxEntry::Kind::Folder);
    EXPECT_EQ(r->first.pathLower, "/takes");
    EXPECT_TRUE(QFileInfo(world.dropbox.localPath("/Takes")).isDir());

    r.reset();
    // The same path differing only in case is taken as the existing folder, and creating it again
    // is a Route error.
    world.client->createFolder("/takes", false, [&](const DropboxEntry &e, const DropboxError &err) { r = {e, err}; });
    ASSERT_TRUE(await(r));
    EXPECT_EQ(r->second.kind, DropboxError::Kind::Route);
}

TEST_F(DropboxClientTest, ATokenAboutToExpireIsRefreshedBeforeUseAndAKeychainOutageIsSaid)
{
    world.signedInClient();
    world.dropbox.putFile("/a.m4a", "a");
    const int refreshes = world.dropbox.auth().refreshes;

    // Four hours later the stored token is near its end: refreshed first, no 401 on the way.
    world.home.setNow(QDateTime::currentDateTimeUtc().addSecs(4 * 3600 - 60));
    EXPECT_EQ(names(list("")), QStringList{"a.m4a"});
    EXPECT_EQ(world.dropbox.auth().refreshes, refreshes + 1);
    for (const auto &seen : world.dropbox.requests())
        EXPECT_NE(seen.status, 401);

    // A keychain that cannot be reached at start is said, not taken for "signed out".
    world.keychain->setFailure(keychain::Status::NoBackend);
    DropboxClient &later = world.makeClient();
    std::optional<services::SessionResult> loaded;
    later.loadAccount([&](const services::SessionResult &r) { loaded = r; });
    ASSERT_TRUE(await(loaded));
    EXPECT_EQ(loaded->kind, services::SessionResult::Kind::KeychainUnavailable);
}

} // namespace
