#include "platform/foundation/UrlOpener.h"
#include "platform/keychain/SecretServiceKeychain.h"
#include "platform/services/GoogleTestSupport.h"
#include "support/KeychainTestSupport.h"
#include "support/Services.h"
#include "support/WebDriverBrowser.h"

using namespace cloudtest;

namespace {

// The Google sign-in as a user meets it: the page opens in a real (headless) Chromium, the
// user allows, the redirect reaches the loopback listener, and the tokens land in the
// session's gnome-keyring and nowhere in the home folder.
TEST(GoogleSignInInBrowser, ChromiumCompletesTheSignInPageAndTheTokensLandInTheKeyring)
{
    MURMELO_NEEDS_SERVICE(keychaintest::secretServiceRunning(), "the Secret Service (gnome-keyring)");
    GoogleWorld world;
    world.browser.reset(); // Chromium is the browser here
    auto opener = std::make_shared<foundation::RecordingUrlOpener>();
    world.home.env().set<foundation::UrlOpener>(opener);
    world.home.env().set<keychain::Keychain>(std::make_shared<keychain::SecretServiceKeychain>());
    world.drive.auth().signInPage = true;
    world.drive.addFile("from the web.m4a", "x");

    testsupport::WebDriverBrowser chromium;
    QString error;
    ASSERT_TRUE(
        chromium.start(world.home.root() + "/chromium-profile", &error, {FakeTls::certificates().serverCertificate()}))
        << error.toStdString();

    services::GoogleDriveClient &client = world.makeClient();
    std::optional<services::SessionResult> result;
    world.signIn->signIn([&](const services::GoogleSignIn::User &, const services::SessionResult &r) { result = r; });
    ASSERT_TRUE(waitUntil([&] { return !opener->opened().isEmpty(); }));
    const QUrl page = opener->opened().first();
    EXPECT_EQ(page.scheme(), QStringLiteral("https"));
    EXPECT_EQ(page.path(), QStringLiteral("/oauth2/authorize"));

    chromium.go(page.toString());
    ASSERT_TRUE(chromium.waitFor("return !!document.getElementById('allow')"));
    EXPECT_EQ(world.drive.auth().signInPagesShown, 1);
    chromium.click(chromium.element("#allow"));
    ASSERT_TRUE(await(result, 30000));
    ASSERT_TRUE(result->ok()) << result->message.toStdString();
    EXPECT_TRUE(chromium.waitFor("return document.readyState === 'complete' && location.hostname === '127.0.0.1'"));

    // The tokens are in the keyring, as another Secret Service client finds them.
    const QByteArray item = QByteArray::fromBase64(keychaintest::secretToolLookup("org.murmelo.google", "accounts"));
    const QStringList secrets = world.drive.auth().issuedSecrets();
    ASSERT_EQ(secrets.size(), 2);
    for (const QString &secret : secrets) {
        EXPECT_TRUE(item.contains(secret.toUtf8())) << "not in the keyring";
        EXPECT_TRUE(filesContaining(world.home.root(), secret.toUtf8()).isEmpty()) << "found in the home folder";
    }

    // They work: the client lists with them.
    client.setAuthorizer(world.signIn->session().tokenSource());
    const auto [files, listError] = world.list(services::GoogleDriveClient::childrenQuery("root", true));
    ASSERT_TRUE(listError.ok()) << listError.message.toStdString();
    ASSERT_EQ(files.size(), 1);

    std::optional<services::SessionResult> out;
    world.signIn->disconnect([&](const services::SessionResult &r) { out = r; });
    ASSERT_TRUE(await(out));
    EXPECT_TRUE(out->ok());
    EXPECT_TRUE(keychaintest::secretToolLookup("org.murmelo.google", "accounts").isEmpty());
}

} // namespace
