#pragma once

#include "platform/keychain/Keychain.h"
#include "platform/net/CloudTransport.h"
#include "platform/net/OAuthLoopbackFlow.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>

namespace services {

// A signed-in account of one service. Its credential lives in memory and in the keychain only.
struct StoredAccount {
    QString id;
    QString name;
    net::OAuthCredential credential;
};

struct SessionResult {
    enum class Kind {
        Ok,
        NotConfigured, // no client id in the configuration
        Cancelled,     // the user refused, closed the page, or it timed out
        Refused,       // wrong state or verifier, or another refusal by the service
        Network,
        KeychainUnavailable, // the keychain could not keep the tokens (or give them back)
    };
    Kind kind = Kind::Ok;
    QString message;   // for logs; never holds a token
    QString accountId; // the account signed in

    bool ok() const { return kind == Kind::Ok; }
};

// The accounts of one OAuth 2 service: sign-in through net::OAuthLoopbackFlow, tokens in
// the keychain (one item, service "org.murmelo.<service>", account "accounts", holding the
// accounts as JSON), refresh on expiry or 401 (one refresh at a time per account), and
// sign-out that revokes and deletes. Answers on the main thread.
class OAuthSession : public QObject {
    Q_OBJECT
public:
    // Finds the account id and name of a fresh credential (from the token answer, or by
    // asking the service); calls back with an empty id on failure.
    using Identify = std::function<void(const net::OAuthCredential &, std::function<void(QString id, QString name)>)>;
    using Done = std::function<void(const SessionResult &)>;

    OAuthSession(const QString &serviceName, net::OAuthClientConfig config, QObject *parent = nullptr);
    ~OAuthSession() override;

    QString keychainService() const { return m_keychainService; }
    static QString keychainAccount() { return QStringLiteral("accounts"); }

    void setIdentify(Identify identify) { m_identify = std::move(identify); }
    net::OAuthLoopbackFlow &flow() { return *m_flow; }

    // Reads the stored accounts. NotFound in the keychain is no account (ok); a keychain that
    // cannot be reached answers KeychainUnavailable and keeps what was loaded before.
    void load(Done done);
    bool isLoaded() const { return m_loaded; }

    bool isSignedIn() const { return !m_accounts.isEmpty(); }
    QStringList accountIds() const;
    QString accountName(const QString &id) const;

    // Browser sign-in. An account signed in again replaces its stored credential.
    void signIn(Done done);
    void cancelSignIn();
    // Revokes the tokens (best effort) and deletes the account from the keychain.
    void signOut(const QString &accountId, Done done);
    // Every account signed out; done once, after the last, with the first failure or success.
    void signOutAll(Done done);

    // Tokens for the transport, for one account (the first one when id is empty).
    std::shared_ptr<net::AccessTokenSource> tokenSource(const QString &accountId = QString());

private:
    class Source;
    friend class Source;
    void accessToken(const QString &accountId, net::AccessTokenSource::Completion done);
    void tokenRejected(const QString &accountId, const QString &rejected, net::AccessTokenSource::Completion done);
    void refresh(const QString &accountId);
    void store(std::function<void(keychain::Status, QString)> done);
    StoredAccount *account(const QString &id);
    QString resolve(const QString &id) const;

    QString m_keychainService;
    net::OAuthLoopbackFlow *m_flow;
    Identify m_identify;
    QList<StoredAccount> m_accounts;
    bool m_loaded = false;
    QHash<QString, QList<net::AccessTokenSource::Completion>> m_waiting; // by account, during a refresh
};

} // namespace services
