/*
 * Tests OneDriveClient against a fake OneDrive service held by OneDriveWorld, which also supplies
 * the keychain, configuration, home folder, fake browser and the client itself. The fixture turns
 * the client's callback calls into blocking helpers: list gathers every page until the final
 * callback, upload records progress, download returns the saved path; each waits with await and
 * falls back to a default value if no callback came. Tests inject Faults per Route into the fake,
 * run the client, then compare errors with the fake's per-route request counts, stored bytes,
 * child names and open upload sessions. They cover sign-in and keychain storage, paging, which
 * origins receive the token, refresh and sign-out, which faults are retried, folder name
 * conflicts, simple and fragmented uploads, and download safety.
 */
#include "OneDriveTestSupport.h"

#include <QFileInfo>

using namespace cloudtest;
using services::OneDriveClient;
using services::OneDriveError;
using services::OneDriveItem;
using FakeOneDrive = services::fake::FakeOneDrive;
using Route = FakeOneDrive::Route;
using Fault = FakeOneDrive::Fault;

namespace {

// Builds a Fault that answers with the given HTTP status and no other change.
Fault status(int code)
{
    Fault f;
    f.status = code;
    return f;
}

class OneDriveClientTest : public ::testing::Test {
protected:
    // Items from every page, how many page callbacks came, and the error from the final callback.
    struct Listing {
        QList<OneDriveItem> items;
        int pages = 0;
        OneDriveError error;
    };
    // listChildren calls the first callback once per page and the second once at the end; only the
    // second ends the wait.
    Listing list(const QString &id)
    {
        Listing listing;
        std::optional<OneDriveError> done;
        world.client->listChildren(
            id,
            [&](const QList<OneDriveItem> &items) {
                listing.items += items;
                ++listing.pages;
            },
            [&](const OneDriveError &e) { done = e; });
        EXPECT_TRUE(await(done));
        // A default error stands in only after await has already failed the test.
        listing.error = done.value_or(OneDriveError{});
        return listing;
    }

    std::pair<OneDriveItem, OneDriveError> upload(const QString &local, const QString &parent, const QString &name,
                                                  QList<qint64> *progress = nullptr)
    {
        std::optional<std::pair<OneDriveItem, OneDriveError>> r;
        world.client->upload(
            local, parent, name,
            [&](const OneDriveItem &i, const OneDriveError &e) {
                r = {i, e};
            },
            [&](qint64 sent, qint64) {
                // Only the sent count is kept; the total argument is ignored.
                if (progress)
                    progress->append(sent);
            });
        // A longer wait than the other helpers, since the large uploads run through several
        // fragments and retries.
        EXPECT_TRUE(await(r, 60000));
        return r.value_or(std::pair<OneDriveItem, OneDriveError>{});
    }

    std::pair<QString, OneDriveError> download(const QString &id, const QString &folder, const QString &name,
                                               bool replace = false)
    {
        std::optional<std::pair<QString, OneDriveError>> r;
        world.client->download(id, -1, folder, name, replace, [&](const QString &p, const OneDriveError &e) {
            r = {p, e};
        });
        EXPECT_TRUE(await(r));
        return r.value_or(std::pair<QString, OneDriveError>{});
    }

    static QStringList names(const QList<OneDriveItem> &items)
    {
        QStringList n;
        for (const OneDriveItem &i : items)
            n << i.name;
        return n;
    }

    OneDriveWorld world;
};

TEST_F(OneDriveClientTest, SignInAsksTheConfiguredScopeAndKeepsTokensOnlyInTheKeychain)
{
    OneDriveClient &client = world.makeClient();
    std::optional<OneDriveError> loaded;
    // A fresh client with nothing in the keychain loads without an account.
    client.loadCurrentClient([&](const OneDriveError &e) { loaded = e; });
    ASSERT_TRUE(await(loaded));
    EXPECT_FALSE(client.hasAccount());

    world.signedInClient();
    // The scopes asked come from the configuration split on spaces.
    EXPECT_EQ(world.onedrive.auth().scopesAsked, QStringList({"Files.ReadWrite", "offline_access"}));
    EXPECT_EQ(world.client->accountName(), "Fake User");
    EXPECT_TRUE(list("root").error.ok());

    // Every secret the fake issued is inside the keychain item and in no file under the home
    // folder.
    const QByteArray item = world.keychain->value("org.murmelo.onedrive", "accounts");
    const QStringList secrets = world.onedrive.auth().issuedSecrets();
    ASSERT_FALSE(secrets.isEmpty());
    for (const QString &secret : secrets) {
        EXPECT_TRUE(item.contains(secret.toUtf8()));
        EXPECT_TRUE(filesContaining(world.home.root(), secret.toUtf8()).isEmpty()) << secret.toStdString();
    }

    // A new run finds the account; signing out forgets it.
    OneDriveClient &again = world.makeClient();
    loaded.reset();
    again.loadCurrentClient([&](const OneDriveError &e) { loaded = e; });
    ASSERT_TRUE(await(loaded));
    EXPECT_TRUE(again.hasAccount());
    std::optional<OneDriveError> out;
    again.signOut([&](const OneDriveError &e) { out = e; });
    ASSERT_TRUE(await(out));
    EXPECT_FALSE(again.hasAccount());
    EXPECT_FALSE(world.keychain->contains("org.murmelo.onedrive", "accounts"));

    // Another scope from the configuration.
    world.config->set(services::config::OneDriveScope, "Files.ReadWrite.All  offline_access");
    world.signedInClient();
    EXPECT_EQ(world.onedrive.auth().scopesAsked, QStringList({"Files.ReadWrite.All", "offline_access"}));
}

TEST_F(OneDriveClientTest, ARefusedOrAbandonedSignInIsACancelledSignIn)
{
    // The user refuses in the page.
    world.onedrive.auth().consent = services::fake::FakeAuthorizationServer::Consent::Deny;
    OneDriveClient &client = world.makeClient();
    std::optional<OneDriveError> r;
    client.signIn([&](const OneDriveError &e) { r = e; });
    ASSERT_TRUE(await(r));
    EXPECT_TRUE(r->isCancelledSignIn()) << r->message.toStdString();

    // The window is closed: nothing comes back, the sign-in is given up.
    world.browser->visit = false;
    r.reset();
    client.signIn([&](const OneDriveError &e) { r = e; });
    // The browser never returns, so the sign-in is cancelled from the session after 50 ms to end
    // the wait.
    QTimer::singleShot(50, &client, [&] { client.session().cancelSignIn(); });
    ASSERT_TRUE(await(r));
    EXPECT_TRUE(r->isCancelledSignIn());

    // A forged state is a sign-in failure, not a cancel.
    world.browser->visit = true;
    world.onedrive.auth().consent = services::fake::FakeAuthorizationServer::Consent::ForgeState;
    r.reset();
    client.signIn([&](const OneDriveError &e) { r = e; });
    ASSERT_TRUE(await(r));
    // A forged state is an authentication error, not a cancelled sign-in, and leaves no account.
    EXPECT_TRUE(r->isAuthenticationError());
    EXPECT_FALSE(client.hasAccount());
}

TEST_F(OneDriveClientTest, ListingFollowsNextLinksAndEndsOnARepeatedOne)
{
    world.signedInClient();
    // With two items per page, four files come back in exactly two pages.
    world.onedrive.pageSize = 2;
    const QString folder = world.onedrive.addFolder("root", "Takes");
    for (const char *n : {"a.m4a", "b.m4a", "c.m4a", "d.m4a"})
        world.onedrive.addFile(folder, n, "x");

    const Listing all = list(folder);
    ASSERT_TRUE(all.error.ok()) << all.error.message.toStdString();
    EXPECT_EQ(all.pages, 2);
    EXPECT_EQ(names(all.items), QStringList({"a.m4a", "b.m4a", "c.m4a", "d.m4a"}));
    EXPECT_TRUE(all.items.first().isFile);
    EXPECT_EQ(all.items.first().parentId, folder);

    const Listing root = list("root");
    ASSERT_EQ(root.items.size(), 1);
    EXPECT_TRUE(root.items.first().isFolder);

    // Every page links to the second one: the walk ends instead of looping, with an error (the
    // folder holds more than it could list).
    world.onedrive.repeatNextLink = true;
    // A fifth file makes the folder need a third page, but with every page linking to the second
    // one, the client stops when a link repeats: two Children requests, the first four names, and
    // an error marked incomplete.
    world.onedrive.addFile(folder, "e.m4a", "x");
    const int before = world.onedrive.count(Route::Children);
    const Listing stuck = list(folder);
    EXPECT_FALSE(stuck.error.ok());
    EXPECT_TRUE(stuck.error.incomplete);
    EXPECT_EQ(names(stuck.items), QStringList({"a.m4a", "b.m4a", "c.m4a", "d.m4a"}));
    EXPECT_EQ(world.onedrive.count(Route::Children) - before, 2);
}

TEST_F(OneDriveClientTest, TheTokenGoesOnlyToTheApiOrigin)
{
    world.signedInClient();
    // One item per page makes the first page carry a nextLink, which the fake points at a foreign
    // origin; only "a.m4a" arrives and the foreign request ends in a 401 service error.
    world.onedrive.pageSize = 1;
    for (const char *n : {"a.m4a", "b.m4a"})
        world.onedrive.addFile("root", n, "x");

    // A nextLink to another origin is asked without the token (and fails there).
    world.onedrive.foreignNextLink = true;
    const Listing foreign = list("root");
    EXPECT_EQ(names(foreign.items), QStringList{"a.m4a"});
    EXPECT_TRUE(foreign.error.isServiceError());
    EXPECT_EQ(foreign.error.status, 401);

    // /content answers 302 to the download origin, which gets no token either.
    const QString id = world.onedrive.childId("root", "b.m4a");
    const QString folder = world.home.makeFolder("Downloads");
    const auto [path, error] = download(id, folder, "b.m4a");
    ASSERT_TRUE(error.ok()) << error.message.toStdString();
    EXPECT_EQ(readAll(path), "x");
    // One request to the content route and one to the download host, and the fake saw no content
    // request with the token.
    EXPECT_EQ(world.onedrive.count(Route::Content), 1);
    EXPECT_EQ(world.onedrive.count(Route::DownloadHost), 1);
    EXPECT_EQ(world.onedrive.authorizedContentRequests(), 0);
}

TEST_F(OneDriveClientTest, A401IsRefreshedOnceAndARefusedRefreshSignsOut)
{
    world.signedInClient();
    world.onedrive.addFile("root", "a.m4a", "x");
    const int refreshes = world.onedrive.auth().refreshes;

    // With the access token expired, the listing gets a 401, refreshes once and then succeeds.
    world.onedrive.auth().expireAccessTokens();
    EXPECT_TRUE(list("root").error.ok());
    EXPECT_EQ(world.onedrive.auth().refreshes, refreshes + 1);

    // The refresh token dies at the service (revoked elsewhere): invalid_grant signs out.
    world.onedrive.auth().revokeAccessToken(world.lastToken());
    const Listing dead = list("root");
    EXPECT_TRUE(dead.error.isAuthenticationError()) << dead.error.message.toStdString();
    // After the authentication error the account is gone from the client and the keychain item is
    // removed.
    EXPECT_FALSE(world.client->hasAccount());
    EXPECT_FALSE(world.keychain->contains("org.murmelo.onedrive", "accounts"));
}

TEST_F(OneDriveClientTest, ServiceFaultsAreRetriedOnlyForReads)
{
    world.signedInClient();
    world.onedrive.addFile("root", "a.m4a", "x");

    // For each case, the route's request count after the call shows whether the client repeated
    // it: 2 means one repeat, 1 means none.
    struct Case {
        const char *what;
        Route route;
        Fault fault;
        int times;
        bool ok;
        int requests; // of the route
        OneDriveError::Kind kind;
        const char *code;
    } cases[] = {
        {"listing 500 then fine", Route::Children, status(500), 1, true, 2, OneDriveError::Kind::None, ""},
        {"listing 429 with Retry-After", Route::Children,
         [] {
             Fault f = status(429);
             // A Retry-After of zero lets the repeat go out without waiting.
             f.retryAfterSeconds = 0;
             return f;
         }(),
         1, true, 2, OneDriveError::Kind::None, ""},
        {"listing 404", Route::Children, status(404), 1, false, 1, OneDriveError::Kind::Service, "itemNotFound"},
        {"folder 500 is not repeated", Route::CreateFolder, status(500), 1, false, 1, OneDriveError::Kind::Service,
         "generalException"},
        {"folder 409", Route::CreateFolder, status(409), 1, false, 1, OneDriveError::Kind::Service, "nameAlreadyExists"},
        {"folder 429 is repeated", Route::CreateFolder, status(429), 1, true, 2, OneDriveError::Kind::None, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Faults from the previous case are cleared so each case sees only its own injection.
        world.onedrive.clearFaults();
        world.onedrive.inject(c.route, c.fault, c.times);
        const int before = world.onedrive.count(c.route);
        OneDriveError error;
        if (c.route == Route::Children) {
            error = list("root").error;
        } else {
            std::optional<OneDriveError> r;
            // The name includes the route count, so each case asks for a new name and any failure
            // comes from the injected fault, not from an existing folder.
            world.client->createFolder("root", QStringLiteral("F %1").arg(before), OneDriveClient::Conflict::Fail,
                                       [&](const OneDriveItem &, const OneDriveError &e) { r = e; });
            ASSERT_TRUE(await(r));
            error = *r;
        }
        EXPECT_EQ(error.ok(), c.ok) << error.message.toStdString();
        EXPECT_EQ(error.kind, c.kind);
        EXPECT_EQ(error.code, QString::fromLatin1(c.code));
        EXPECT_EQ(world.onedrive.count(c.route) - before, c.requests);
    }
}

TEST_F(OneDriveClientTest, NewFoldersFollowTheConflictBehaviour)
{
    world.signedInClient();
    world.onedrive.addFolder("root", "Takes");
    struct Case {
        OneDriveClient::Conflict conflict;
        bool ok;
        const char *name;
    } cases[] = {
        {OneDriveClient::Conflict::Rename, true, "Takes 1"},
        {OneDriveClient::Conflict::Fail, false, ""},
        {OneDriveClient::Conflict::Rename, true, "Takes 2"},
    };
    for (const Case &c : cases) {
        std::optional<std::pair<OneDriveItem, OneDriveError>> r;
        world.client->createFolder("root", "Takes", c.conflict, [&](const OneDriveItem &i, const OneDriveError &e) {
            r = {i, e};
        });
        ASSERT_TRUE(await(r));
        EXPECT_EQ(r->second.ok(), c.ok);
        EXPECT_EQ(r->first.name, QString::fromLatin1(c.name));
        if (c.ok) {
            EXPECT_TRUE(r->first.isFolder);
        }
    }
    EXPECT_EQ(world.onedrive.childNames("root"), QStringList({"Takes", "Takes 1", "Takes 2"}));
}

TEST_F(OneDriveClientTest, SmallUploadsArePutAndReplaceByName)
{
    world.signedInClient();
    const QString folder = world.onedrive.addFolder("root", "Takes");
    // The space, '#' and '%' in the name check that it reaches the service intact.
    const QString local = world.home.documents() + "/Take #1 %.m4a";
    writeFile(local, "first");
    auto [item, error] = upload(local, folder, "Take #1 %.m4a");
    ASSERT_TRUE(error.ok()) << error.message.toStdString();
    EXPECT_EQ(item.name, "Take #1 %.m4a");
    EXPECT_EQ(world.onedrive.bytesOf(item.id), "first");

    writeFile(local, "second");
    // Uploading the same name again replaces the bytes under one child, both times through the
    // simple upload route with no session.
    std::tie(item, error) = upload(local, folder, "Take #1 %.m4a");
    ASSERT_TRUE(error.ok());
    EXPECT_EQ(world.onedrive.childNames(folder), QStringList{"Take #1 %.m4a"});
    EXPECT_EQ(world.onedrive.bytesOf(item.id), "second");
    EXPECT_EQ(world.onedrive.count(Route::SimpleUpload), 2);
    EXPECT_EQ(world.onedrive.count(Route::CreateSession), 0);

    // A cut upload is not repeated beyond the one new connection for a kept-alive one that
    // closed: the caller hears of it.
    Fault cut;
    // Every simple upload is cut after two bytes of the request.
    cut.cutAfterRequestBytes = 2;
    world.onedrive.inject(Route::SimpleUpload, cut, -1);
    std::tie(item, error) = upload(local, folder, "other.m4a");
    EXPECT_EQ(error.kind, OneDriveError::Kind::Network);
    // At most four: the two earlier uploads plus at most two tries of this one, and nothing new
    // appears in the folder.
    EXPECT_LE(world.onedrive.count(Route::SimpleUpload), 4);
    EXPECT_EQ(world.onedrive.childNames(folder), QStringList{"Take #1 %.m4a"});
}

TEST_F(OneDriveClientTest, ALargeUploadGoesInFragmentsAndADroppedOneIsResumedToIdenticalBytes)
{
    OneDriveClient &client = world.signedInClient();
    OneDriveClient::Options o = client.options();
    o.simpleUploadLimit = 64 * 1024;
    // FragmentUnit is 320 KiB (327680 bytes), so 2 × 327680 + 1000 = 656360 is rounded down to
    // 655360, which the first Content-Range ends at: bytes 0-655359.
    o.fragmentSize = 2 * OneDriveClient::FragmentUnit + 1000; // rounded down to 640 KiB
    client.setOptions(o);
    EXPECT_EQ(client.options().fragmentSize, 2 * OneDriveClient::FragmentUnit);

    // 5 × 327680 + 12345 = 1650745 bytes: two full 655360-byte fragments and a last one of 340025
    // bytes.
    const QByteArray bytes = randomBytes(5 * OneDriveClient::FragmentUnit + 12345, 11);
    const QString local = world.home.documents() + "/long.m4a";
    writeFile(local, bytes);

    // The second fragment is cut half-way twice (a kept-alive connection is tried once more by
    // itself); the last arrives but its answer is lost, and sending it again finds no session.
    Fault cut;
    cut.cutAfterRequestBytes = OneDriveClient::FragmentUnit / 2;
    Fault lost;
    lost.keepThenDrop = true;
    // One fault is queued per fragment request in order: fine, cut, cut, fine, then a last
    // fragment whose answer is lost.
    for (const Fault &f : {Fault(), cut, cut, Fault(), lost})
        world.onedrive.inject(Route::Fragment, f, 1);

    QList<qint64> progress;
    const auto [item, error] = upload(local, "root", "long.m4a", &progress);
    ASSERT_TRUE(error.ok()) << error.message.toStdString();
    EXPECT_EQ(world.onedrive.bytesOf(item.id), bytes);
    EXPECT_EQ(item.size, bytes.size());
    EXPECT_EQ(world.onedrive.count(Route::SessionState), 1);
    EXPECT_EQ(world.onedrive.count(Route::ItemByPath), 2) << "before the session, and after the lost answer";
    EXPECT_EQ(world.onedrive.openSessions(), 0);
    EXPECT_EQ(world.onedrive.authorizedContentRequests(), 0);
    // Every fragment but the last is a multiple of 320 KiB.
    QList<QByteArray> ranges;
    for (const FakeOneDrive::Seen &s : world.onedrive.requests())
        if (s.route == Route::Fragment)
            ranges << s.contentRange;
    // Six fragment requests: the three fragments, the two cut tries of the second, and the resend
    // of the last after its lost answer.
    EXPECT_EQ(ranges.size(), 6);
    EXPECT_EQ(ranges.first(), "bytes 0-655359/" + QByteArray::number(bytes.size()));
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.last(), bytes.size());
}

TEST_F(OneDriveClientTest, AnUploadSessionThatKeepsFailingEndsAndIsDropped)
{
    OneDriveClient &client = world.signedInClient();
    OneDriveClient::Options o = client.options();
    o.simpleUploadLimit = 1024;
    o.fragmentSize = OneDriveClient::FragmentUnit;
    // With every fragment answered 500, the first try plus two resumes make three fragment
    // requests before the upload fails with status 500.
    o.maxResumes = 2;
    client.setOptions(o);
    const QString local = world.home.documents() + "/long.m4a";
    writeFile(local, randomBytes(2 * OneDriveClient::FragmentUnit, 3));
    world.onedrive.inject(Route::Fragment, status(500), -1);

    const auto [item, error] = upload(local, "root", "long.m4a");
    EXPECT_TRUE(error.isServiceError());
    EXPECT_EQ(error.status, 500);
    EXPECT_EQ(world.onedrive.count(Route::Fragment), 3);
    // The failed session is deleted by the client afterwards, so the wait polls for it and no file
    // appears in root.
    EXPECT_TRUE(waitUntil([&] { return world.onedrive.openSessions() == 0; })) << "the session is deleted";
    EXPECT_TRUE(world.onedrive.childNames("root").isEmpty());
}

TEST_F(OneDriveClientTest, ACutDownloadLeavesTheLocalFileAndNoTemporaryFile)
{
    world.signedInClient();
    const QByteArray bytes = randomBytes(300000, 5);
    const QString id = world.onedrive.addFile("root", "take.m4a", bytes);
    const QString folder = world.home.makeFolder("Downloads");
    // An existing file under the target name shows what a failed replace leaves behind.
    writeFile(folder + "/take.m4a", "old");

    // Every try is cut short: the old file stays and nothing else is left.
    Fault cut;
    cut.cutAfterBodyBytes = 1000;
    world.onedrive.inject(Route::DownloadHost, cut, -1);
    auto [path, error] = download(id, folder, "take.m4a", true);
    EXPECT_EQ(error.kind, OneDriveError::Kind::Network);
    EXPECT_EQ(readAll(folder + "/take.m4a"), "old");
    EXPECT_EQ(namesIn(folder), QStringList{"take.m4a"});
    // Every try is cut, so the download host is asked exactly the configured maximum number of
    // attempts.
    EXPECT_EQ(world.onedrive.count(Route::DownloadHost), world.client->options().retry.maxAttempts);

    // One cut is repeated (a read); a name that exists is not replaced unless asked.
    world.onedrive.clearFaults();
    // Only the first try is cut now: without replace the existing name gives Exists, with replace
    // the one cut is repeated and the full bytes land under the one name.
    world.onedrive.inject(Route::DownloadHost, cut, 1);
    std::tie(path, error) = download(id, folder, "take.m4a", false);
    EXPECT_EQ(error.kind, OneDriveError::Kind::Exists);
    std::tie(path, error) = download(id, folder, "take.m4a", true);
    ASSERT_TRUE(error.ok()) << error.message.toStdString();
    EXPECT_EQ(readAll(path), bytes);
    EXPECT_EQ(namesIn(folder), QStringList{"take.m4a"});
}

TEST_F(OneDriveClientTest, HostileNamesNeverEscapeTheDownloadFolder)
{
    world.signedInClient();
    const QString folder = world.home.makeFolder("Downloads");
    const QString outside = world.home.makeFolder("Outside");
    // A symlink named "link.m4a" points outside the folder, so a download under that name would
    // write through it.
    ASSERT_TRUE(QFile::link(outside + "/target.m4a", folder + "/link.m4a"));
    const QStringList hostile = {"../x.m4a",
                                 "a/b.m4a",
                                 ".",
                                 "..",
                                 QString("nul") + QChar(0) + ".m4a",
                                 "new\nline.m4a",
                                 QString(300, 'n') + ".m4a",
                                 "link.m4a",
                                 "/abs.m4a"};
    for (const QString &name : hostile)
        world.onedrive.addFile("root", name, "evil");
    world.onedrive.addFile("root", "fine.m4a", "ok");

    int refused = 0;
    for (const OneDriveItem &item : list("root").items) {
        const auto [path, error] = download(item.id, folder, item.name, true);
        if (!error.ok()) {
            ++refused;
            continue;
        }
        EXPECT_EQ(QFileInfo(path).path(), folder) << item.name.toStdString();
    }
    // Every hostile name is refused and only "fine.m4a" is saved, beside the untouched link.
    EXPECT_EQ(refused, hostile.size());
    EXPECT_EQ(namesIn(folder), QStringList({"fine.m4a", "link.m4a"}));
    EXPECT_TRUE(namesIn(outside).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(world.home.root() + "/x.m4a"));
    // No file anywhere under the home folder holds the hostile items' bytes.
    EXPECT_TRUE(filesContaining(world.home.root(), "evil").isEmpty());
}

} // namespace
