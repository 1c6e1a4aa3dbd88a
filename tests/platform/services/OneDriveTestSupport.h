/*
 * Builds a test world for the OneDrive client: a temporary home whose environment holds a memory
 * keychain and a configuration aimed at a local fake OneDrive served over TLS, plus a fake
 * browser. The constructor starts the fake and writes its base URL and authorisation endpoints
 * into the configuration before makeClient creates a client. signedInClient signs in through the
 * fake browser and waits for the answer, and lastToken reads back the bearer token from the fake's
 * request log.
 */
#pragma once

#include "CloudTestSupport.h"

#include "platform/services/OneDriveClient.h"
#include "platform/services/fake/FakeOneDrive.h"

namespace cloudtest {

// A temporary home with a memory keychain, a fake browser and a fake OneDrive that the
// configuration points at (over HTTPS); clients are made after that.
class OneDriveWorld {
public:
    OneDriveWorld()
    {
        keychain = std::make_shared<keychain::MemoryKeychain>();
        home.env().set<keychain::Keychain>(keychain);
        // tls is declared before onedrive, so it already exists when its server configuration is
        // taken here.
        onedrive.setTls(tls.server());
        QString error;
        EXPECT_TRUE(onedrive.start(&error)) << error.toStdString();
        config = std::make_shared<services::MapServiceConfiguration>();
        const QString base = onedrive.baseUrl().toString();
        config->set(services::config::OneDriveClientId, onedrive.auth().clientId);
        config->set(services::config::OneDriveApiBase, base);
        config->set(services::config::OneDriveAuthorizeUrl, base + "/common/oauth2/v2.0/authorize");
        config->set(services::config::OneDriveTokenUrl, base + "/common/oauth2/v2.0/token");
        home.env().set<services::ServiceConfiguration>(config);
        browser = std::make_unique<services::fake::FakeBrowser>();
    }

    // The client is reset before the other members go.
    ~OneDriveWorld() { client.reset(); }

    // Shortens retry delays to 20 to 100 ms on any client, so tests making a second client can use
    // it too.
    static void quicken(services::OneDriveClient &c)
    {
        services::OneDriveClient::Options o = c.options();
        o.retry.baseDelayMs = 20;
        o.retry.maxDelayMs = 100;
        c.setOptions(o);
    }

    services::OneDriveClient &makeClient()
    {
        client = std::make_unique<services::OneDriveClient>();
        quicken(*client);
        return *client;
    }

    // A client signed in through the fake browser.
    services::OneDriveClient &signedInClient()
    {
        makeClient();
        std::optional<services::OneDriveError> r;
        client->signIn([&](const services::OneDriveError &e) { r = e; });
        EXPECT_TRUE(await(r));
        EXPECT_TRUE(r && r->ok()) << (r ? r->message.toStdString() : "no answer");
        return *client;
    }

    // The access token the fake saw last.
    QString lastToken() const
    {
        // Walks the recorded requests from newest to oldest and returns what follows "Bearer ":
        // for "Bearer abc" that is "abc"; with no such request the result is empty.
        const auto &seen = onedrive.requests();
        for (auto it = seen.rbegin(); it != seen.rend(); ++it)
            if (it->authorization.startsWith("Bearer "))
                return QString::fromUtf8(it->authorization.mid(7));
        return QString();
    }

    FakeTls tls;
    testsupport::TestEnvironment home;
    std::shared_ptr<keychain::MemoryKeychain> keychain;
    std::shared_ptr<services::MapServiceConfiguration> config;
    services::fake::FakeOneDrive onedrive;
    std::unique_ptr<services::fake::FakeBrowser> browser;
    std::unique_ptr<services::OneDriveClient> client;
};

} // namespace cloudtest
