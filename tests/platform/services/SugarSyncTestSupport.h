/*
 * Gathers test helpers for the SugarSync client. MessageLog takes over Qt's message handler while
 * it lives, turns on the client's debug category, and keeps every message as "category: message"
 * behind a mutex, so tests can check what was logged. SugarSyncWorld starts a local fake SugarSync
 * over TLS with one account, points the configuration at it, and resets the shared client and
 * standard user defaults on both construction and destruction, so each test starts from a fresh
 * shared client with short retry delays.
 */
#pragma once

#include "CloudTestSupport.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/services/SugarSyncClient.h"
#include "platform/services/fake/FakeSugarSync.h"

#include <QLoggingCategory>
#include <QMutex>

namespace cloudtest {

// Every Qt message of the process while it lives, debug ones of the SugarSync client included.
class MessageLog {
public:
    // Only one log can be current: a second one replaces the static pointer, and whichever is
    // destroyed first clears it.
    MessageLog()
    {
        instance() = this;
        // Enables debug output for the client's category, which Qt would otherwise filter out
        // before it reaches the handler.
        QLoggingCategory::setFilterRules(QStringLiteral("murmelo.sugarsync.debug=true"));
        // The earlier handler is kept only to be put back; messages caught here are not passed on
        // to it.
        m_previous = qInstallMessageHandler(&MessageLog::handle);
    }
    ~MessageLog()
    {
        qInstallMessageHandler(m_previous);
        // Clears the filter rules set in the constructor instead of restoring any that were there
        // before.
        QLoggingCategory::setFilterRules(QString());
        instance() = nullptr;
    }
    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    // Scans a copy of the lines, so the mutex is not held during the search.
    bool mentions(const QString &needle) const
    {
        for (const QString &line : lines())
            if (line.contains(needle))
                return true;
        return false;
    }

private:
    // A function-local static holds the pointer, since the handler Qt calls is a plain function
    // with no object.
    static MessageLog *&instance()
    {
        static MessageLog *log = nullptr;
        return log;
    }
    // Runs on whatever thread logs, hence the mutex; messages arriving while no log is current are
    // dropped.
    static void handle(QtMsgType, const QMessageLogContext &context, const QString &message)
    {
        if (MessageLog *log = instance()) {
            QMutexLocker lock(&log->m_mutex);
            // A message with no category is stored with an empty category before the ": ".
            log->m_lines << QString::fromUtf8(context.category ? context.category : "") + QStringLiteral(": ") + message;
        }
    }
    mutable QMutex m_mutex;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

// A temporary home with a memory keychain and a fake SugarSync that the configuration points
// at (over HTTPS), with one account; the shared client is made after that.
class SugarSyncWorld {
public:
    static inline const QString User = QStringLiteral("ann@example.com");
    static inline const QString Password = QStringLiteral("s3cret<&]]>\"pass'word");

    // The fake is started and given the account before the configuration reads its base URL and
    // keys.
    SugarSyncWorld()
    {
        keychain = std::make_shared<keychain::MemoryKeychain>();
        home.env().set<keychain::Keychain>(keychain);
        sugarsync.setTls(tls.server());
        QString error;
        EXPECT_TRUE(sugarsync.start(&error)) << error.toStdString();
        sugarsync.addAccount(User, Password);
        config = std::make_shared<services::MapServiceConfiguration>();
        config->set(services::config::SugarSyncApiBase, sugarsync.baseUrl().toString());
        config->set(services::config::SugarSyncApplicationId, sugarsync.applicationId);
        config->set(services::config::SugarSyncAccessKeyId, sugarsync.accessKeyId);
        config->set(services::config::SugarSyncPrivateAccessKey, sugarsync.privateAccessKey);
        home.env().set<services::ServiceConfiguration>(config);
        // Clears user defaults and the shared client left by earlier tests before the options
        // below are set.
        foundation::UserDefaults::resetStandard();
        services::SugarSyncClient::resetShared();
        // The options are set on the fresh shared instance; retries wait 10 to 40 ms.
        services::SugarSyncClient::Options o = client().options();
        o.retry.baseDelayMs = 10;
        o.retry.maxDelayMs = 40;
        client().setOptions(o);
    }

    // Resets again so the next test does not inherit this one's shared client or defaults.
    ~SugarSyncWorld()
    {
        services::SugarSyncClient::resetShared();
        foundation::UserDefaults::resetStandard();
    }

    services::SugarSyncClient &client() { return services::SugarSyncClient::shared(); }

    services::SugarSyncError signIn(const QString &user = User, const QString &password = Password)
    {
        std::optional<services::SugarSyncError> r;
        client().signIn(user, password, [&](const services::SugarSyncError &e) { r = e; });
        EXPECT_TRUE(await(r));
        // Without an answer, a Network error with status 0 and the message "no answer" is
        // returned.
        return r.value_or(services::SugarSyncError{services::SugarSyncError::Kind::Network, 0, "no answer", {}});
    }

    // Reads the keychain item the client stores under the SugarSync service, keyed by the test
    // account's user name.
    QByteArray storedRefreshToken() const { return keychain->value(QStringLiteral("org.murmelo.sugarsync"), User); }

    FakeTls tls;
    testsupport::TestEnvironment home;
    std::shared_ptr<keychain::MemoryKeychain> keychain;
    std::shared_ptr<services::MapServiceConfiguration> config;
    services::fake::FakeSugarSync sugarsync;
};

} // namespace cloudtest
