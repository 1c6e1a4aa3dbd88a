/*
 * Test helpers for the Box client. LogCapture collects every Qt log message in one process-wide
 * list while it is alive. boxFault builds a status and code for the fake Box to answer with.
 * BoxWorld sets up an isolated home: a memory keychain, a fake Box over HTTPS trusted through
 * FakeTls, and a configuration with every Box URL and credential taken from the fake. signIn then
 * signs a client in and shortens its retry delays.
 */
#pragma once

#include "platform/services/BoxClient.h"
#include "platform/services/fake/FakeBox.h"
#include "platform/services/CloudTestSupport.h"

#include <QMutex>

namespace cloudtest {

// Every message logged while it lives (to look for secrets in them).
class LogCapture {
public:
    // Keeps the handler it replaces and puts it back on destruction.
    LogCapture() { m_previous = qInstallMessageHandler(&LogCapture::handler); }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    static QStringList &lines()
    {
        // One list, shared by every capture and never cleared here, so a test must note or empty
        // it itself.
        static QStringList all;
        return all;
    }

private:
    static void handler(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        // Appends are serialised, since messages can arrive from any thread. Messages are not
        // passed on to the earlier handler.
        static QMutex mutex;
        QMutexLocker lock(&mutex);
        lines().append(message);
    }
    QtMessageHandler m_previous = nullptr;
};

// An answer of the fake in place of the real one.
inline services::fake::FakeBox::Fault boxFault(int status, const QByteArray &code = {})
{
    services::fake::FakeBox::Fault f;
    f.status = status;
    f.code = code;
    return f;
}

// A temporary home with a memory keychain, a fake browser and a fake Box that the
// configuration points at (over HTTPS).
class BoxWorld {
public:
    BoxWorld()
    {
        // The keychain and, lower down, the configuration are placed in the environment before the
        // fake starts and before any client is made.
        keychain = std::make_shared<keychain::MemoryKeychain>();
        home.env().set<keychain::Keychain>(keychain);
        // TLS must be set before start() so the fake serves HTTPS.
        box.setTls(tls.server());
        QString error;
        EXPECT_TRUE(box.start(&error)) << error.toStdString();
        config = std::make_shared<services::MapServiceConfiguration>();
        const QString base = box.baseUrl().toString();
        config->set(services::config::BoxClientId, box.auth().clientId);
        config->set(services::config::BoxClientSecret, box.auth().clientSecret);
        config->set(services::config::BoxApiBase, base);
        config->set(services::config::BoxUploadBase, box.uploadBaseUrl().toString());
        config->set(services::config::BoxAuthorizeUrl, base + "/oauth2/authorize");
        config->set(services::config::BoxTokenUrl, base + "/oauth2/token");
        config->set(services::config::BoxRevokeUrl, base + "/oauth2/revoke");
        home.env().set<services::ServiceConfiguration>(config);
        services::BoxClient::setClientIdAndSecret(QString(), QString());
        browser = std::make_unique<services::fake::FakeBrowser>();
    }

    ~BoxWorld() { client.reset(); }

    // Shortens retry delays to a 20 ms base and a 100 ms cap, so retried failures finish quickly.
    static void fastRetries(services::BoxFiles *files)
    {
        services::BoxFiles::Options o = files->options();
        o.retry.baseDelayMs = 20;
        o.retry.maxDelayMs = 100;
        files->setOptions(o);
    }

    // A client with a signed-in user; the user's files.
    services::BoxFiles *signIn(services::BoxClient &c)
    {
        std::optional<services::SessionResult> r;
        c.authenticate([&](const services::BoxClient::User &, const services::SessionResult &x) { r = x; });
        EXPECT_TRUE(await(r));
        EXPECT_TRUE(r && r->ok()) << (r ? r->message.toStdString() : "no answer");
        // Null when there is no answer within the wait, or no files for the account; retries are
        // shortened only on a real result.
        services::BoxFiles *files = r ? c.files(r->accountId) : nullptr;
        if (files)
            fastRetries(files);
        return files;
    }

    services::BoxFiles *signedIn()
    {
        client = std::make_unique<services::BoxClient>();
        return signIn(*client);
    }

    // Declared first, so the trusted test authority is set up before the fake starts and torn down
    // after everything else.
    FakeTls tls;
    testsupport::TestEnvironment home;
    std::shared_ptr<keychain::MemoryKeychain> keychain;
    std::shared_ptr<services::MapServiceConfiguration> config;
    services::fake::FakeBox box;
    std::unique_ptr<services::fake::FakeBrowser> browser;
    std::unique_ptr<services::BoxClient> client;
};

} // namespace cloudtest
