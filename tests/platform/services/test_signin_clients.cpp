/*
 * Tests the Box and Google sign-in clients against one FakeAccounts server, which serves OAuth and
 * both services' user endpoints. The fixture installs a memory keychain and a map configuration
 * into the test environment, starts the fake and lets it fill the configuration before any client
 * is built. The Box and Google tests sign in, build a second client that must find the stored
 * authorization in the keychain, and sign out. A third test checks that a missing client id stops
 * sign-in before any page opens.
 */
#include "CloudTestSupport.h"

#include "platform/services/BoxClient.h"
#include "platform/services/GoogleSignIn.h"
#include "platform/services/fake/FakeAccounts.h"

#include <QJsonDocument>

using namespace cloudtest;
using services::fake::FakeAuthorizationServer;

namespace {

// One fake for both: OAuth under /oauth, Box's /2.0/users/me and Drive's about.
class SignInClientsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The keychain is registered before any client exists, so both the first client and the
        // "later" ones share the same store.
        home.env().set<keychain::Keychain>(keychain);
        QString error;
        ASSERT_TRUE(accounts.start(&error)) << error.toStdString();
        accounts.configure(*config);
        home.env().set<services::ServiceConfiguration>(config);
        // The static Box client id and secret are cleared, so values set by an earlier test do not
        // carry over.
        services::BoxClient::setClientIdAndSecret(QString(), QString());
    }

    testsupport::TestEnvironment home;
    std::shared_ptr<keychain::MemoryKeychain> keychain = std::make_shared<keychain::MemoryKeychain>();
    std::shared_ptr<services::MapServiceConfiguration> config = std::make_shared<services::MapServiceConfiguration>();
    services::fake::FakeAccounts accounts;
    // Bound to accounts, which is declared just above; members are initialized in declaration
    // order, so accounts already exists here.
    FakeAuthorizationServer &auth = accounts.auth();
    services::fake::FakeBrowser browser;
};

TEST_F(SignInClientsTest, BoxKeepsSignedInUsersAndSignsThemOut)
{
    services::BoxClient box;
    std::optional<services::SessionResult> loaded;
    // Before any sign-in, loading finds no stored users.
    box.loadUsers([&](const services::SessionResult &r) { loaded = r; });
    ASSERT_TRUE(await(loaded));
    EXPECT_TRUE(box.storedUsers().isEmpty());

    std::optional<std::pair<services::BoxClient::User, services::SessionResult>> signedIn;
    box.authenticate([&](const services::BoxClient::User &u, const services::SessionResult &r) { signedIn = {u, r}; });
    ASSERT_TRUE(await(signedIn));
    ASSERT_TRUE(signedIn->second.ok()) << signedIn->second.message.toStdString();
    // The id and name come from the fake's user endpoint.
    EXPECT_EQ(signedIn->first.id, "4242");
    EXPECT_EQ(signedIn->first.name, "Ann Box");

    // A new client of a later run finds the user in the keychain.
    services::BoxClient later;
    loaded.reset();
    later.loadUsers([&](const services::SessionResult &r) { loaded = r; });
    ASSERT_TRUE(await(loaded));
    ASSERT_EQ(later.storedUsers().size(), 1);
    EXPECT_EQ(later.storedUsers().first().name, "Ann Box");

    std::optional<services::SessionResult> out;
    later.logout("4242", [&](const services::SessionResult &r) { out = r; });
    ASSERT_TRUE(await(out));
    EXPECT_TRUE(out->ok());
    EXPECT_TRUE(later.storedUsers().isEmpty());
    // Signing out revokes exactly once and removes the account entry from the keychain.
    EXPECT_EQ(auth.revocations, 1);
    EXPECT_FALSE(keychain->contains("org.murmelo.box", "accounts"));

    // Closing the sign-in page is a cancellation, not a failure to show.
    browser.visit = false;
    std::optional<services::SessionResult> closed;
    later.authenticate([&](const services::BoxClient::User &, const services::SessionResult &r) { closed = r; });
    later.session().cancelSignIn();
    ASSERT_TRUE(await(closed));
    EXPECT_EQ(closed->kind, services::SessionResult::Kind::Cancelled);
}

TEST_F(SignInClientsTest, GoogleAsksForTheDriveScopesAndKeepsTheAuthorisation)
{
    services::GoogleSignIn google;
    // The scopes must reach the authorization server as full URLs, in the order set here.
    google.setScopes({services::GoogleSignIn::DriveAppDataScope, services::GoogleSignIn::DriveFileScope});
    std::optional<std::pair<services::GoogleSignIn::User, services::SessionResult>> r;
    google.signIn([&](const services::GoogleSignIn::User &u, const services::SessionResult &s) { r = {u, s}; });
    ASSERT_TRUE(await(r));
    ASSERT_TRUE(r->second.ok()) << r->second.message.toStdString();
    EXPECT_EQ(r->first.userID, "p-77");
    EXPECT_EQ(auth.scopesAsked, (QStringList{"https://www.googleapis.com/auth/drive.appdata",
                                             "https://www.googleapis.com/auth/drive.file"}));
    EXPECT_TRUE(google.hasAuthInKeychain());

    services::GoogleSignIn later;
    std::optional<services::SessionResult> loaded;
    later.loadAuthorization([&](const services::SessionResult &s) { loaded = s; });
    ASSERT_TRUE(await(loaded));
    EXPECT_TRUE(later.hasAuthInKeychain());
    EXPECT_EQ(later.currentUser().name, "Ann Drive");

    std::optional<services::SessionResult> out;
    later.disconnect([&](const services::SessionResult &s) { out = s; });
    ASSERT_TRUE(await(out));
    EXPECT_FALSE(later.hasAuthInKeychain());
    EXPECT_EQ(auth.revocations, 1);

    // Secrets live in the keychain alone.
    for (const QString &secret : auth.issuedSecrets())
        EXPECT_TRUE(filesContaining(home.root(), secret.toUtf8()).isEmpty());
}

TEST_F(SignInClientsTest, AMissingClientIdIsNotConfigured)
{
    // With an empty Box client id, authentication ends as NotConfigured without opening the
    // browser.
    config->set(services::config::BoxClientId, QString());
    services::BoxClient box;
    std::optional<services::SessionResult> r;
    box.authenticate([&](const services::BoxClient::User &, const services::SessionResult &s) { r = s; });
    ASSERT_TRUE(await(r));
    EXPECT_EQ(r->kind, services::SessionResult::Kind::NotConfigured);
    EXPECT_TRUE(browser.opened().isEmpty());
}

} // namespace
