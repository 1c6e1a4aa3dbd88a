#pragma once

#include "platform/foundation/Environment.h"
#include "platform/keychain/MemoryKeychain.h"
#include "platform/services/DropboxClient.h"
#include "platform/services/ServiceConfiguration.h"
#include "platform/services/fake/FakeBrowser.h"
#include "platform/services/fake/FakeDropbox.h"
#include "support/TestCertificates.h"
#include "support/TestEnvironment.h"

#include <QCryptographicHash>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace cloudtest {

inline QByteArray randomBytes(qsizetype n, quint32 seed = 7)
{
    QByteArray b(n, Qt::Uninitialized);
    QRandomGenerator g(seed);
    for (qsizetype i = 0; i < n; ++i)
        b[i] = char(g.generate() & 0xff);
    return b;
}

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Names in a folder, hidden ones included.
inline QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// Files below a folder whose bytes contain the needle.
inline QStringList filesContaining(const QString &folder, const QByteArray &needle)
{
    QStringList hits;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (readAll(path).contains(needle))
            hits << path;
    }
    return hits;
}

// Runs the event loop until the predicate holds (no fixed sleeps between rounds, so
// transfers that hop between threads run at full speed).
template <class Predicate>
bool waitUntil(Predicate done, int timeoutMs = 20000)
{
    QDeadlineTimer deadline(timeoutMs);
    QTimer wake;
    wake.start(20);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Waits for a result slot to be filled.
template <class T>
bool await(const std::optional<T> &slot, int timeoutMs = 20000)
{
    return waitUntil([&] { return slot.has_value(); }, timeoutMs);
}

// What a fake serves HTTPS with; while it lives the process trusts the test authority, so
// clients, sign-in and browsers reach the fake on the verified path the real services take.
class FakeTls {
public:
    FakeTls() { EXPECT_TRUE(certificates().ok()) << certificates().error().toStdString(); }
    static const testsupport::TestCertificates &certificates() { return testsupport::TestCertificates::shared(); }
    QSslConfiguration server() const { return certificates().serverConfiguration(); }

private:
    testsupport::TrustedTestAuthority m_trust;
};

// A temporary home with a memory keychain, a fake browser and a fake Dropbox that the
// configuration points at (plain http to loopback, or HTTPS the process trusts); the client
// is made after that.
class DropboxWorld {
public:
    enum class Serving { PlainHttp, Https };

    explicit DropboxWorld(Serving serving = Serving::PlainHttp)
    {
        if (serving == Serving::Https) {
            tls.emplace();
            dropbox.setTls(tls->server());
        }
        keychain = std::make_shared<keychain::MemoryKeychain>();
        home.env().set<keychain::Keychain>(keychain);
        QString error;
        EXPECT_TRUE(dropbox.start(&error)) << error.toStdString();
        config = std::make_shared<services::MapServiceConfiguration>();
        dropbox.configure(*config);
        home.env().set<services::ServiceConfiguration>(config);
        services::DropboxClient::setupWithAppKey(QString());
        browser = std::make_unique<services::fake::FakeBrowser>();
    }

    ~DropboxWorld() { client.reset(); }

    services::DropboxClient &makeClient()
    {
        client = std::make_unique<services::DropboxClient>();
        services::DropboxClient::Options o = client->options();
        o.retry.baseDelayMs = 20;
        o.retry.maxDelayMs = 100;
        client->setOptions(o);
        return *client;
    }

    // A client already signed in (as after an earlier run).
    services::DropboxClient &signedInClient()
    {
        makeClient();
        std::optional<services::SessionResult> r;
        client->authorize([&](const services::SessionResult &x) { r = x; });
        EXPECT_TRUE(await(r));
        EXPECT_TRUE(r && r->ok()) << (r ? r->message.toStdString() : "no answer");
        return *client;
    }

    std::optional<FakeTls> tls;
    testsupport::TestEnvironment home;
    std::shared_ptr<keychain::MemoryKeychain> keychain;
    std::shared_ptr<services::MapServiceConfiguration> config;
    services::fake::FakeDropbox dropbox;
    std::unique_ptr<services::fake::FakeBrowser> browser;
    std::unique_ptr<services::DropboxClient> client;
};

} // namespace cloudtest
