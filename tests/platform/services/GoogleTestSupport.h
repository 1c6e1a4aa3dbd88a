/*
 * Builds a test world for the Google Drive client: a temporary home whose environment carries a
 * memory keychain and a configuration aimed at a local fake Drive, plus a fake browser. The
 * sign-in component and the client are made only in makeClient, after the constructor has filled
 * the environment. signedInClient and clientFromKeychain reach a signed-in client by two routes,
 * the browser flow or a token pair planted in the keychain, and both give the client the sign-in
 * session's token source. list, upload and download wait for the client's callbacks and return
 * their arguments as pairs.
 */
#pragma once

#include "CloudTestSupport.h"

#include "platform/services/GoogleDriveClient.h"
#include "platform/services/GoogleSignIn.h"
#include "platform/services/fake/FakeGoogleDrive.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace cloudtest {

// Points a configuration at a fake Drive (its authorisation server, API and upload bases).
inline void configureGoogle(services::MapServiceConfiguration &config, services::fake::FakeGoogleDrive &drive)
{
    // Every URL is built on the fake's one base, so authorisation, API and upload requests all
    // reach the same local server; the user-info URL asks the about endpoint for its user field.
    const QString base = drive.baseUrl().toString();
    config.set(services::config::GoogleClientId, drive.auth().clientId);
    config.set(services::config::GoogleAuthorizeUrl, base + "/oauth2/authorize");
    config.set(services::config::GoogleTokenUrl, base + "/oauth2/token");
    config.set(services::config::GoogleRevokeUrl, base + "/oauth2/revoke");
    config.set(services::config::GoogleUserInfoUrl, base + "/drive/v3/about?fields=user");
    config.set(services::config::GoogleApiBase, base);
    config.set(services::config::GoogleUploadBase, base);
}

// A temporary home with a memory keychain, a fake browser and a fake Drive that the
// configuration points at (over HTTPS); the sign-in component and the client are made after that.
class GoogleWorld {
public:
    // The choice decides two things in the constructor: whether tls is emplaced and whether the
    // fake Drive gets a TLS server configuration.
    enum class Serving {
        Https,          // the process trusts the test authority, as it would Google's
        UntrustedHttps, // only a client given the authority's certificate trusts it
        PlainHttp,      // allowed to loopback only
    };

    // The order matters: the keychain and the started fake must exist before configureGoogle reads
    // the fake's base URL and client id, and both are in the environment before makeClient runs.
    explicit GoogleWorld(Serving serving = Serving::Https)
    {
        // Only Https emplaces tls; UntrustedHttps still serves TLS, but with tls left empty.
        if (serving == Serving::Https)
            tls.emplace();
        keychain = std::make_shared<keychain::MemoryKeychain>();
        home.env().set<keychain::Keychain>(keychain);
        // With PlainHttp the fake gets no TLS configuration, so its base URL is plain HTTP.
        if (serving != Serving::PlainHttp)
            drive.setTls(FakeTls::certificates().serverConfiguration());
        QString error;
        // A failed start is reported with the fake's error text but does not stop the constructor.
        EXPECT_TRUE(drive.start(&error)) << error.toStdString();
        config = std::make_shared<services::MapServiceConfiguration>();
        configureGoogle(*config, drive);
        home.env().set<services::ServiceConfiguration>(config);
        browser = std::make_unique<services::fake::FakeBrowser>();
    }

    // Resets the client before the sign-in component, the reverse of the order makeClient makes
    // them.
    ~GoogleWorld()
    {
        client.reset();
        signIn.reset();
    }

    // Calling it again replaces both the sign-in component and the client, so any authoriser set
    // on the earlier client is gone.
    services::GoogleDriveClient &makeClient()
    {
        signIn = std::make_unique<services::GoogleSignIn>();
        client = std::make_unique<services::GoogleDriveClient>();
        // Options are read, changed and written back, keeping every other default; the retry
        // delays of 10 to 50 ms keep retried requests short in tests.
        services::GoogleDriveClient::Options o = client->options();
        o.retry.baseDelayMs = 10;
        o.retry.maxDelayMs = 50;
        client->setOptions(o);
        return *client;
    }

    // Signed in through the browser, the client given the account's authoriser.
    services::GoogleDriveClient &signedInClient()
    {
        makeClient();
        // Filled by the sign-in callback; it stays empty if await gives up, and the message then
        // reads "no answer".
        std::optional<services::SessionResult> r;
        signIn->signIn([&](const services::GoogleSignIn::User &, const services::SessionResult &x) { r = x; });
        EXPECT_TRUE(await(r));
        EXPECT_TRUE(r && r->ok()) << (r ? r->message.toStdString() : "no answer");
        // The client only sends authorised requests once it holds the session's token source.
        client->setAuthorizer(signIn->session().tokenSource());
        return *client;
    }

    // Signed in by an earlier run: a granted token pair already in the keychain.
    services::GoogleDriveClient &clientFromKeychain()
    {
        // Takes a token pair from the fake's authorisation server, so the fake accepts these
        // tokens as if issued by a real sign-in.
        const auto g = drive.auth().grant();
        net::OAuthCredential c;
        c.accessToken = g.accessToken;
        c.refreshToken = g.refreshToken;
        c.tokenType = QStringLiteral("Bearer");
        c.expiresAt = g.expiresAt;
        // The stored item is a compact JSON array of one account: its id, a name and the
        // credential as a nested JSON object.
        const QJsonObject account{{"id", drive.auth().accountId},
                                  {"name", "Fake User"},
                                  {"credential", QJsonDocument::fromJson(c.toJson()).object()}};
        keychain->insert(QStringLiteral("org.murmelo.google"), QStringLiteral("accounts"),
                         QJsonDocument(QJsonArray{account}).toJson(QJsonDocument::Compact));
        makeClient();
        std::optional<services::SessionResult> r;
        // No browser is used here; the sign-in component reads the account planted in the
        // keychain.
        signIn->loadAuthorization([&](const services::SessionResult &x) { r = x; });
        EXPECT_TRUE(await(r));
        // Only the keychain check is asserted; the result's ok state is not looked at.
        EXPECT_TRUE(signIn->hasAuthInKeychain());
        client->setAuthorizer(signIn->session().tokenSource());
        return *client;
    }

    // The client's answers, waited for.
    std::pair<QList<services::DriveFile>, services::DriveError> list(const QString &query)
    {
        // The callback's list and error are kept together; on a timeout the default pair, an empty
        // list and a default error, comes back.
        std::optional<std::pair<QList<services::DriveFile>, services::DriveError>> r;
        client->listFiles(query, services::GoogleDriveClient::ListFields,
                          [&](const QList<services::DriveFile> &f, const services::DriveError &e) {
                              r = {f, e};
                          });
        EXPECT_TRUE(await(r));
        return r.value_or(std::pair<QList<services::DriveFile>, services::DriveError>{});
    }

    // Uploads into the Drive root unless a parent id is given; the name and its MIME type both
    // come from the file name of the path.
    std::pair<services::DriveFile, services::DriveError> upload(const QString &path,
                                                                const QString &parent = QStringLiteral("root"))
    {
        std::optional<std::pair<services::DriveFile, services::DriveError>> r;
        const QString name = QFileInfo(path).fileName();
        client->upload(path, name, services::GoogleDriveClient::uploadMimeType(name), parent,
                       [&](const services::DriveFile &f, const services::DriveError &e) {
                           r = {f, e};
                       });
        // A longer wait of 60000 for transfers than the default used for listing.
        EXPECT_TRUE(await(r, 60000));
        return r.value_or(std::pair<services::DriveFile, services::DriveError>{});
    }

    std::pair<QString, services::DriveError> download(const QString &id, const QString &folder, const QString &name,
                                                      bool replace = true)
    {
        std::optional<std::pair<QString, services::DriveError>> r;
        // replace is passed through to the client; the result pair holds the path it reports and
        // the error.
        client->download(id, -1, folder, name, replace, [&](const QString &p, const services::DriveError &e) {
            r = {p, e};
        });
        EXPECT_TRUE(await(r, 60000));
        return r.value_or(std::pair<QString, services::DriveError>{});
    }

    // Declared first, so it is made before and destroyed after every other member.
    std::optional<FakeTls> tls;
    testsupport::TestEnvironment home;
    std::shared_ptr<keychain::MemoryKeychain> keychain;
    std::shared_ptr<services::MapServiceConfiguration> config;
    // Destroyed after browser, signIn and client, which are declared after it.
    services::fake::FakeGoogleDrive drive;
    std::unique_ptr<services::fake::FakeBrowser> browser;
    std::unique_ptr<services::GoogleSignIn> signIn;
    std::unique_ptr<services::GoogleDriveClient> client;
};

} // namespace cloudtest
