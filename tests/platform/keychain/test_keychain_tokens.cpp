/*
 * Signs in to a fake Dropbox with the real Secret Service installed as the test home's keychain.
 * It then checks that every secret the fake issued is in the keyring item and in no file under the
 * home folder. Last, it checks that unlinking all accounts removes the item.
 */
#include "platform/keychain/SecretServiceKeychain.h"
#include "platform/services/CloudTestSupport.h"
#include "support/KeychainTestSupport.h"
#include "support/Services.h"

using namespace cloudtest;

namespace {

// A Dropbox sign-in against the fake keeps its tokens in the session's real keyring, and
// nowhere in the home folder.
TEST(CloudTokensInSecretService, SignInStoresTokensInTheKeyringOnly)
{
    MURMELO_NEEDS_SERVICE(keychaintest::secretServiceRunning(), "the Secret Service (gnome-keyring)");
    DropboxWorld world;
    auto real = std::make_shared<keychain::SecretServiceKeychain>();
    world.home.env().set<keychain::Keychain>(real);
    services::DropboxClient &client = world.signedInClient();
    ASSERT_TRUE(client.isAuthorized());

    // The stored item is base64-encoded, so it is decoded before the plain secrets are searched
    // for in it.
    const QByteArray item = QByteArray::fromBase64(keychaintest::secretToolLookup("org.murmelo.dropbox", "accounts"));
    const QStringList secrets = world.dropbox.auth().issuedSecrets();
    ASSERT_FALSE(secrets.isEmpty());
    for (const QString &secret : secrets) {
        EXPECT_TRUE(item.contains(secret.toUtf8())) << "not in the keyring";
        EXPECT_TRUE(filesContaining(world.home.root(), secret.toUtf8()).isEmpty()) << "found in the home folder";
    }

    std::optional<services::SessionResult> out;
    // The unlink result arrives later through the callback, so out stays empty until then.
    client.unlinkAll([&](const services::SessionResult &r) { out = r; });
    ASSERT_TRUE(await(out));
    EXPECT_TRUE(out->ok());
    EXPECT_TRUE(keychaintest::secretToolLookup("org.murmelo.dropbox", "accounts").isEmpty());
}

} // namespace
