/*
 * Drives the SugarSync client against a fake service held by SugarSyncWorld. It checks error
 * texts, sign-in, stored sessions, sign-out, paged listings, incomplete answers and file transfer.
 * Each helper starts an asynchronous client call whose callback fills an optional, then blocks on
 * await, so each test reads as sequential code. Faults are injected per route into the fake before
 * a call and cleared afterwards. The fake's request log and per-route counters let tests assert
 * exactly which requests were made. Secrets are checked to appear in neither the message log nor
 * any file under the test home.
 */
#include "SugarSyncTestSupport.h"

#include "platform/foundation/Localization.h"

#include <QXmlStreamReader>

using namespace cloudtest;
using services::SugarSyncError;
using services::SugarSyncItem;
using Route = services::fake::FakeSugarSync::Route;
using Fault = services::fake::FakeSugarSync::Fault;

namespace {

// Fixture owning one SugarSyncWorld per test; its helpers turn the client's callback calls into
// blocking calls that return the callback's arguments as a pair.
class SugarSyncClientTest : public ::testing::Test {
protected:
    // Loads the localization table once for the whole suite, so foundation::localized returns the
    // texts that the expected cases compare against.
    static void SetUpTestSuite() { foundation::loadLocalizationTable(); }

    // The lambda captures r by reference, which holds only because await blocks until the callback
    // has run. If await gives up, the EXPECT fails and a default pair comes back, so later checks
    // see an empty list and a default error instead of reading an empty optional.
    std::pair<QList<SugarSyncItem>, SugarSyncError> list(const QUrl &contents)
    {
        std::optional<std::pair<QList<SugarSyncItem>, SugarSyncError>> r;
        world.client().listFolder(contents, [&](const QList<SugarSyncItem> &items, const SugarSyncError &e) {
            r = {items, e};
        });
        EXPECT_TRUE(await(r));
        return r.value_or(std::pair<QList<SugarSyncItem>, SugarSyncError>{});
    }

    // Same blocking pattern for getUser: the callback fills r, await waits for it, and a timeout
    // yields a default user and error.
    std::pair<services::SugarSyncUser, SugarSyncError> user()
    {
        std::optional<std::pair<services::SugarSyncUser, SugarSyncError>> r;
        world.client().getUser([&](const services::SugarSyncUser &u, const SugarSyncError &e) { r = {u, e}; });
        EXPECT_TRUE(await(r));
        return r.value_or(std::pair<services::SugarSyncUser, SugarSyncError>{});
    }

    // Blocking createFolder; on success the URL is the new folder's location, and
    // AnswersWithoutWhatTheyOweAreErrors expects it empty when the answer carries no location.
    std::pair<QUrl, SugarSyncError> createFolder(const QUrl &parent, const QString &name)
    {
        std::optional<std::pair<QUrl, SugarSyncError>> r;
        world.client().createFolder(parent, name, [&](const QUrl &u, const SugarSyncError &e) { r = {u, e}; });
        EXPECT_TRUE(await(r));
        return r.value_or(std::pair<QUrl, SugarSyncError>{});
    }

    // Appends "/contents" to the magic briefcase's folder reference, which is the URL form that
    // listFolder takes.
    QUrl briefcaseContents() const
    {
        return QUrl(world.sugarsync.folderRef(world.sugarsync.magicBriefcase()).toString() + "/contents");
    }

    SugarSyncWorld world;
};

// Known statuses map to their localized keys. Any other status, including a redirect such as 302
// and a 503, gets the generic text with its number, e.g. 402 gives "Unable to complete the
// operation (error 402)".
TEST_F(SugarSyncClientTest, ErrorTextsByStatus)
{
    struct Case {
        qint64 code;
        QString text;
    };
    const Case cases[] = {
        {400, foundation::localized("request_malformed_error400")},
        {401, foundation::localized("Authorization_required_error401")},
        {403, foundation::localized("Access_denied_error403")},
        {404, foundation::localized("resource_notfound_error404")},
        {406, foundation::localized("parameters_incorrect_error406")},
        {500, foundation::localized("server_encountered_error500")},
        {699, foundation::localized("expected_butnot_returned_server_error699")},
        {402, "Unable to complete the operation (error 402)"},
        {405, "Unable to complete the operation (error 405)"},
        {302, "Unable to complete the operation (error 302)"},
        {503, "Unable to complete the operation (error 503)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(services::SugarSyncClient::errorMessageForCode(c.code), c.text);
        // Requires each expected text to be non-empty, so the equality above cannot pass merely
        // because both sides are empty.
        EXPECT_NE(c.text, QString()) << "the table holds the key";
    }
}

// Signs in, checks the requests as the fake received them, and checks that the password, refresh
// token and authorization header end up in no file and no log message.
TEST_F(SugarSyncClientTest, SignInSendsThePasswordExactlyAndKeepsTheTokenOnlyInTheKeychain)
{
    MessageLog log;
    ASSERT_TRUE(world.signIn().ok());
    // Exactly one password must arrive, so sign-in made a single app-authorization attempt.
    ASSERT_EQ(world.sugarsync.passwordsSeen, QStringList{SugarSyncWorld::Password})
        << "\"<\", \"&\" and \"]]>\" arrive as typed";
    // storedRefreshToken reads the keychain; a non-empty value proves sign-in stored the session
    // there.
    const QByteArray refresh = world.storedRefreshToken();
    ASSERT_FALSE(refresh.isEmpty());
    EXPECT_EQ(world.client().account(), SugarSyncWorld::User);
    // requests() is the fake's ordered log. The first entry must be the app authorization, with
    // the exact content type and user agent; the second must be the authorization that exchanges
    // the refresh token.
    const auto seen = world.sugarsync.requests();
    ASSERT_GE(seen.size(), 2);
    EXPECT_EQ(seen[0].route, Route::AppAuthorization);
    EXPECT_EQ(seen[0].contentType, "application/xml; charset=UTF-8");
    EXPECT_EQ(seen[0].userAgent, "Jakarta Commons-HttpClient/3.1");
    EXPECT_EQ(seen[1].route, Route::Authorization) << "the refresh token is proved at once";

    // Calls carry the access token as the whole header, never the refresh token.
    ASSERT_TRUE(user().second.ok());
    // The last request is getUser's. Its Authorization header must begin with the service base URL
    // plus "/authorization/", and it is kept to be searched for below alongside the refresh token.
    const QByteArray authorization = world.sugarsync.requests().last().authorization;
    EXPECT_TRUE(authorization.startsWith(world.sugarsync.baseUrl().toEncoded() + "/authorization/"))
        << authorization.constData();

    // filesContaining scans every file under the test home for the raw bytes; an empty result
    // means the secret was never written to disk.
    EXPECT_TRUE(filesContaining(world.home.root(), SugarSyncWorld::Password.toUtf8()).isEmpty());
    EXPECT_TRUE(filesContaining(world.home.root(), refresh).isEmpty());
    EXPECT_TRUE(filesContaining(world.home.root(), authorization).isEmpty());
    EXPECT_FALSE(log.mentions(SugarSyncWorld::Password));
    EXPECT_FALSE(log.mentions(QString::fromUtf8(refresh)));
    EXPECT_FALSE(log.mentions(QString::fromUtf8(authorization)));
}

// Every failing sign-in must leave the keychain empty and the client without an account. The
// description is always the fixed refresh-token text, and the reason is taken from
// errorMessageForCode for the case's code.
TEST_F(SugarSyncClientTest, FailedSignInsKeepNothing)
{
    MessageLog log;
    struct Case {
        const char *what;
        QString password;
        std::optional<Fault> fault;
        // Default route for the fault; only the access-token case moves it to Authorization, the
        // second step of sign-in.
        Route route = Route::AppAuthorization;
        qint64 code;
    };
    // 699 is the code whose localized key says an expected value was not returned; here it covers
    // a missing location on either sign-in step.
    const Case cases[] = {
        {"wrong password", "wrong", {}, Route::AppAuthorization, 401},
        {"server error", SugarSyncWorld::Password, Fault::answer(500), Route::AppAuthorization, 500},
        {"refresh token missing", SugarSyncWorld::Password, Fault::withoutLocation(), Route::AppAuthorization, 699},
        {"access token missing", SugarSyncWorld::Password, Fault::withoutLocation(), Route::Authorization, 699},
        {"a redirect is not followed", SugarSyncWorld::Password, Fault::answer(302, "/app-authorization"),
         Route::AppAuthorization, 302},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fault)
            world.sugarsync.inject(c.route, *c.fault);
        const SugarSyncError e = world.signIn(SugarSyncWorld::User, c.password);
        EXPECT_FALSE(e.ok());
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.description, QStringLiteral("the refresh token operation failed"));
        EXPECT_EQ(e.reason, services::SugarSyncClient::errorMessageForCode(c.code));
        EXPECT_TRUE(world.keychain->keys().isEmpty());
        EXPECT_TRUE(world.client().account().isEmpty());
        world.sugarsync.clearFaults();
    }
    // Five cases each made one app-authorization request; if the 302 had been followed, the count
    // would be six.
    EXPECT_EQ(world.sugarsync.count(Route::AppAuthorization), 5) << "the redirect was not followed";
    EXPECT_TRUE(filesContaining(world.home.root(), SugarSyncWorld::Password.toUtf8()).isEmpty());
    EXPECT_FALSE(log.mentions(SugarSyncWorld::Password));
    // The failure is logged with its code and description, while the password is kept out of the
    // log.
    EXPECT_TRUE(log.mentions(QStringLiteral("Error code 401, the refresh token operation failed")));

    // A keychain that cannot keep the session fails the sign-in.
    world.keychain->setFailure(keychain::Status::Locked);
    EXPECT_EQ(world.signIn().kind, SugarSyncError::Kind::Keychain);
    world.keychain->setFailure(keychain::Status::Ok);
    EXPECT_TRUE(world.keychain->keys().isEmpty());
}

// Takes one session through reuse in a new client, a silent access-token renewal, revocation of
// the refresh token, and finally no stored session at all.
TEST_F(SugarSyncClientTest, AStoredSessionIsUsedAndARefusedOneEnds)
{
    ASSERT_TRUE(world.signIn().ok());
    // A later run: a new client, the account from the defaults, the token from the keychain.
    services::SugarSyncClient::resetShared();
    world.client().useAccount(SugarSyncWorld::User);
    auto [u, e] = user();
    ASSERT_TRUE(e.ok()) << e.description.toStdString();
    EXPECT_EQ(u.magicBriefcase, world.sugarsync.folderRef(world.sugarsync.magicBriefcase()));

    // An expired access token is renewed once, without the user.
    world.sugarsync.expireAccessTokens();
    // Counting Authorization requests before and after shows the renewal cost exactly one token
    // exchange.
    const int authorizations = world.sugarsync.count(Route::Authorization);
    EXPECT_TRUE(user().second.ok());
    EXPECT_EQ(world.sugarsync.count(Route::Authorization), authorizations + 1);

    // The service refuses the refresh token: the session ends and the token is deleted.
    world.sugarsync.revokeRefreshTokens();
    const SugarSyncError ended = user().second;
    EXPECT_EQ(ended.kind, SugarSyncError::Kind::SignInAgain);
    EXPECT_TRUE(world.storedRefreshToken().isEmpty());
    // Deleting the key from the keychain may finish after the callback, so the test polls with
    // waitUntil instead of checking once.
    EXPECT_TRUE(waitUntil([&] { return world.keychain->keys().isEmpty(); }));
    // Once the session has ended, a listing fails with SignInAgain just as getUser does.
    EXPECT_EQ(list(briefcaseContents()).second.kind, SugarSyncError::Kind::SignInAgain);

    // No stored session at all.
    services::SugarSyncClient::resetShared();
    // After another reset with the token deleted, no session can be restored, so getUser asks the
    // user to sign in again.
    EXPECT_EQ(user().second.kind, SugarSyncError::Kind::SignInAgain);
}

// signOut must report success and remove the keychain entry, and any later call then needs a new
// sign-in.
TEST_F(SugarSyncClientTest, SignOutDeletesTheRefreshToken)
{
    ASSERT_TRUE(world.signIn().ok());
    std::optional<SugarSyncError> out;
    world.client().signOut([&](const SugarSyncError &e) { out = e; });
    ASSERT_TRUE(await(out));
    EXPECT_TRUE(out->ok());
    EXPECT_TRUE(world.keychain->keys().isEmpty());
    EXPECT_EQ(user().second.kind, SugarSyncError::Kind::SignInAgain);
}

// With pageSize 3, the 8 items (one folder and seven files) arrive over 3 Contents requests of 3,
// 3 and 2 items, so the client keeps asking until the listing is complete.
TEST_F(SugarSyncClientTest, ListingsFollowHasMoreAndSortByReference)
{
    ASSERT_TRUE(world.signIn().ok());
    const QString mb = world.sugarsync.magicBriefcase();
    world.sugarsync.addFolder(mb, "Music");
    for (int i = 0; i < 7; ++i)
        world.sugarsync.addFile(mb, QStringLiteral("take%1.m4a").arg(i), "x");
    world.sugarsync.pageSize = 3;
    auto [items, e] = list(briefcaseContents());
    ASSERT_TRUE(e.ok()) << e.description.toStdString();
    ASSERT_EQ(items.size(), 8);
    EXPECT_EQ(world.sugarsync.count(Route::Contents), 3);
    // In the resulting order the folder comes first, carrying a contents URL and a non-file
    // reference; items[7] is a file.
    EXPECT_EQ(items[0].displayName, "Music");
    EXPECT_FALSE(world.client().isFileReference(items[0].ref));
    EXPECT_TRUE(items[0].contents.isValid());
    EXPECT_TRUE(world.client().isFileReference(items[7].ref));
    // The fake's fixed timestamp and the one-byte body "x" give the lastModified and size checked
    // here; fileData is the reference plus "/data".
    EXPECT_EQ(items[7].lastModified, "2013-05-14T09:30:00.000-07:00");
    EXPECT_EQ(items[7].size, 1);
    EXPECT_TRUE(items[7].fileData.toString().endsWith("/data"));
}

// A malformed or incomplete answer on each route maps to code 699, with a description that names
// the route.
TEST_F(SugarSyncClientTest, AnswersWithoutWhatTheyOweAreErrors)
{
    ASSERT_TRUE(world.signIn().ok());
    const QUrl mb = world.sugarsync.folderRef(world.sugarsync.magicBriefcase());

    world.sugarsync.inject(Route::User, Fault::notXml());
    SugarSyncError e = user().second;
    EXPECT_EQ(e.code, 699);
    EXPECT_EQ(e.description, "get user failed");

    world.sugarsync.inject(Route::Contents, Fault::notXml());
    e = list(briefcaseContents()).second;
    EXPECT_EQ(e.code, 699);
    EXPECT_EQ(e.description, "get folder contents failed");

    world.sugarsync.inject(Route::CreateFolder, Fault::withoutLocation());
    auto [location, created] = createFolder(mb, "New");
    EXPECT_TRUE(location.isEmpty());
    EXPECT_EQ(created.code, 699);
    EXPECT_EQ(created.description, "the folder operation failed");
    EXPECT_EQ(created.reason, foundation::localized("expected_butnot_returned_server_error699"));

    // Each status must come back unchanged as the error code, with the reason from
    // errorMessageForCode; 302 is included, so a redirect also ends as an error.
    for (int status : {302, 404, 406, 503}) {
        SCOPED_TRACE(status);
        world.sugarsync.inject(Route::CreateFolder, Fault::answer(status), 4);
        auto [none, failed] = createFolder(mb, "Other");
        EXPECT_EQ(failed.code, status);
        EXPECT_EQ(failed.description, "the folder operation failed");
        EXPECT_EQ(failed.reason, services::SugarSyncClient::errorMessageForCode(status));
        world.sugarsync.clearFaults();
    }

    // find returning exactly one item shows that a name containing & and < arrived intact and was
    // created once.
    auto [made, ok] = createFolder(mb, "A & <B>");
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(world.sugarsync.find("A & <B>").size(), 1) << "names are escaped XML";
}

// Creates a remote file, uploads a local file into it and downloads it back. It then checks that a
// 0-byte file downloads and that a failed replacing download leaves the existing local file
// unchanged.
TEST_F(SugarSyncClientTest, DataGoesUpAndComesDownWhole)
{
    ASSERT_TRUE(world.signIn().ok());
    const QUrl mb = world.sugarsync.folderRef(world.sugarsync.magicBriefcase());
    // 3 << 20 is 3,145,728 random bytes.
    const QString local = world.home.makeFile("take.m4a", randomBytes(3 << 20));
    std::optional<std::pair<QUrl, SugarSyncError>> created;
    world.client().createFile(mb, "take.m4a", "m4a", [&](const QUrl &u, const SugarSyncError &e) { created = {u, e}; });
    ASSERT_TRUE(await(created));
    ASSERT_TRUE(created->second.ok());
    std::optional<SugarSyncError> put;
    world.client().uploadData(created->first, local, [&](const SugarSyncError &e) { put = e; });
    ASSERT_TRUE(await(put));
    ASSERT_TRUE(put->ok()) << put->description.toStdString();
    // The file id is the last path segment of the created reference, which is the key the fake
    // stores data under.
    const QString id = created->first.path().section('/', -1);
    EXPECT_EQ(world.sugarsync.data(id), readAll(local));
    EXPECT_EQ(world.sugarsync.item(id).mediaType, "m4a");

    const QString folder = world.home.makeFolder("Down");
    std::optional<std::pair<QString, SugarSyncError>> got;
    // replace is false here, and the folder is newly made and empty, so nothing is overwritten.
    world.client().downloadData(QUrl(created->first.toString() + "/data"), -1, folder, "take.m4a", false,
                                [&](const QString &p, const SugarSyncError &e) {
                                    got = {p, e};
                                });
    ASSERT_TRUE(await(got));
    ASSERT_TRUE(got->second.ok());
    EXPECT_EQ(readAll(got->first), readAll(local));

    // A 0-byte remote file still downloads; a failure never touches the local file.
    const QString empty = world.sugarsync.addFile(world.sugarsync.magicBriefcase(), "empty.m4a", QByteArray());
    got.reset();
    world.client().downloadData(QUrl(world.sugarsync.fileRef(empty).toString() + "/data"), -1, folder, "empty.m4a",
                                false, [&](const QString &p, const SugarSyncError &e) {
                                    got = {p, e};
                                });
    ASSERT_TRUE(await(got));
    ASSERT_TRUE(got->second.ok());
    EXPECT_EQ(QFileInfo(folder + "/empty.m4a").size(), 0);

    const QByteArray before = readAll(folder + "/take.m4a");
    // Each data answer is cut after 1000 bytes, with a count of 8 given to inject, so this
    // replacing download must end in error.
    world.sugarsync.inject(Route::GetData, Fault::cutAfter(1000), 8);
    got.reset();
    world.client().downloadData(QUrl(created->first.toString() + "/data"), -1, folder, "take.m4a", true,
                                [&](const QString &p, const SugarSyncError &e) {
                                    got = {p, e};
                                });
    ASSERT_TRUE(await(got));
    EXPECT_FALSE(got->second.ok());
    EXPECT_EQ(readAll(folder + "/take.m4a"), before);
    EXPECT_EQ(namesIn(folder), (QStringList{"empty.m4a", "take.m4a"})) << "no partial file left";
}

} // namespace
