/*
 * Keeps the OAuth accounts of one service (each an id, a display name and a credential) as one
 * compact JSON list in the keychain, and hands out their access tokens. Until load succeeds the
 * list is empty, so token requests answer sign in again. signIn runs the loopback flow, identifies
 * the account and writes the list, rolling back if the write fails. Token requests arrive through
 * per-account Source objects. When a token is near expiry or rejected, one refresh runs per
 * account, and every request queued in m_waiting gets its answer. A dead refresh token signs the
 * account out.
 */
#include "platform/services/OAuthSession.h"

#include "platform/foundation/Environment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

namespace services {

namespace {

// accessToken refreshes instead of handing out the stored token when 120 seconds or less remain
// before expiry.
constexpr qint64 kRefreshMarginSeconds = 120;

// The credential goes through its own JSON text and back, so it nests as an object rather than as
// a string.
QByteArray encodeAccounts(const QList<StoredAccount> &accounts)
{
    QJsonArray list;
    for (const StoredAccount &a : accounts) {
        QJsonObject o;
        o.insert(QStringLiteral("id"), a.id);
        o.insert(QStringLiteral("name"), a.name);
        o.insert(QStringLiteral("credential"), QJsonDocument::fromJson(a.credential.toJson()).object());
        list.append(o);
    }
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

// Entries with no id or an invalid credential are dropped. Unreadable JSON gives an empty array,
// which is the same as having no accounts.
QList<StoredAccount> decodeAccounts(const QByteArray &json)
{
    QList<StoredAccount> accounts;
    for (const QJsonValue &v : QJsonDocument::fromJson(json).array()) {
        const QJsonObject o = v.toObject();
        StoredAccount a;
        a.id = o.value(QStringLiteral("id")).toString();
        a.name = o.value(QStringLiteral("name")).toString();
        a.credential = net::OAuthCredential::fromJson(
            QJsonDocument(o.value(QStringLiteral("credential")).toObject()).toJson(QJsonDocument::Compact));
        if (!a.id.isEmpty() && a.credential.isValid())
            accounts.append(a);
    }
    return accounts;
}

// Maps the flow's errors onto the session's coarser kinds. Listener and browser-launch failures
// count as Network, and any error not listed here counts as Refused.
SessionResult fromFlow(const net::OAuthResult &r)
{
    using E = net::OAuthError;
    SessionResult s;
    s.message = r.message;
    switch (r.error) {
    case E::None:
        s.kind = SessionResult::Kind::Ok;
        break;
    case E::NotConfigured:
        s.kind = SessionResult::Kind::NotConfigured;
        break;
    case E::Cancelled:
        s.kind = SessionResult::Kind::Cancelled;
        break;
    case E::Network:
    case E::ListenFailed:
    case E::BrowserFailed:
        s.kind = SessionResult::Kind::Network;
        break;
    default:
        s.kind = SessionResult::Kind::Refused;
        break;
    }
    return s;
}

} // namespace

// A token source bound to one account id. It reaches the session through a QPointer, so a source
// that outlives the session answers SignInAgain.
class OAuthSession::Source : public net::AccessTokenSource {
public:
    Source(OAuthSession *session, QString accountId)
        : m_session(session)
        , m_accountId(std::move(accountId))
    {
    }
    void accessToken(Completion done) override
    {
        if (!m_session) {
            done({QString(), gone()});
            return;
        }
        m_session->accessToken(m_accountId, std::move(done));
    }
    void tokenRejected(const QString &rejected, Completion done) override
    {
        if (!m_session) {
            done({QString(), gone()});
            return;
        }
        m_session->tokenRejected(m_accountId, rejected, std::move(done));
    }

private:
    static net::TransferError gone()
    {
        net::TransferError e;
        e.kind = net::TransferError::Kind::SignInAgain;
        e.message = QStringLiteral("no session");
        return e;
    }
    QPointer<OAuthSession> m_session;
    QString m_accountId;
};

OAuthSession::OAuthSession(const QString &serviceName, net::OAuthClientConfig config, QObject *parent)
    : QObject(parent)
    , m_keychainService(QStringLiteral("org.murmelo.") + serviceName)
    , m_flow(new net::OAuthLoopbackFlow(std::move(config), this))
{
    // The default identify, used until setIdentify replaces it. It takes account_id, or else uid,
    // from the credential's extra fields, and falls back to "default" so a service with neither
    // still gets one account.
    m_identify = [](const net::OAuthCredential &c, std::function<void(QString, QString)> done) {
        QString id = c.extra.value(QStringLiteral("account_id")).toString();
        if (id.isEmpty())
            id = c.extra.value(QStringLiteral("uid")).toVariant().toString();
        done(id.isEmpty() ? QStringLiteral("default") : id, QString());
    };
}

OAuthSession::~OAuthSession() = default;

QStringList OAuthSession::accountIds() const
{
    QStringList ids;
    for (const StoredAccount &a : m_accounts)
        ids.append(a.id);
    return ids;
}

QString OAuthSession::accountName(const QString &id) const
{
    for (const StoredAccount &a : m_accounts)
        if (a.id == id)
            return a.name;
    return QString();
}

// An empty id means the first account, via resolve. The pointer points into m_accounts, so any
// later change to the list can leave it dangling.
StoredAccount *OAuthSession::account(const QString &id)
{
    const QString key = resolve(id);
    for (StoredAccount &a : m_accounts)
        if (a.id == key)
            return &a;
    return nullptr;
}

QString OAuthSession::resolve(const QString &id) const
{
    if (!id.isEmpty())
        return id;
    return m_accounts.isEmpty() ? QString() : m_accounts.first().id;
}

void OAuthSession::load(Done done)
{
    // NotFound is an ordinary first run and gives an empty list. Any other keychain failure leaves
    // m_accounts and m_loaded as they were and reports KeychainUnavailable.
    keychain::Keychain::current()->read(m_keychainService, keychainAccount(), this,
                                        [this, done](const keychain::Result &r) {
                                            SessionResult s;
                                            if (r.ok() || r.status == keychain::Status::NotFound) {
                                                m_accounts = r.ok() ? decodeAccounts(r.data) : QList<StoredAccount>();
                                                m_loaded = true;
                                            } else {
                                                s.kind = SessionResult::Kind::KeychainUnavailable;
                                                s.message = r.message;
                                            }
                                            if (done)
                                                done(s);
                                        });
}

void OAuthSession::store(std::function<void(keychain::Status, QString)> done)
{
    // NotFound counts as Ok: removing an entry that was never written still leaves the keychain as
    // wanted.
    auto answer = [done](const keychain::Result &r) {
        if (done)
            done(r.status == keychain::Status::NotFound ? keychain::Status::Ok : r.status, r.message);
    };
    // An empty list removes the keychain entry rather than writing an empty array.
    if (m_accounts.isEmpty())
        keychain::Keychain::current()->remove(m_keychainService, keychainAccount(), this, answer);
    else
        keychain::Keychain::current()->write(m_keychainService, keychainAccount(), encodeAccounts(m_accounts), this,
                                             answer);
}

void OAuthSession::signIn(Done done)
{
    // The flow, the identification and the keychain write each complete asynchronously. done runs
    // once, at whichever step fails or after the write.
    m_flow->start([this, done](const net::OAuthResult &r) {
        if (!r.ok()) {
            done(fromFlow(r));
            return;
        }
        const net::OAuthCredential credential = r.credential;
        QPointer<OAuthSession> self(this);
        m_identify(credential, [self, credential, done](QString id, QString name) {
            if (!self)
                return;
            if (id.isEmpty()) {
                done({SessionResult::Kind::Network, QStringLiteral("the account could not be identified"), {}});
                return;
            }
            // A snapshot for rollback. If the write fails, the list returns to this, so a
            // credential that could not be stored is not used.
            const QList<StoredAccount> before = self->m_accounts;
            // Signing in again to a known account replaces its credential and keeps the old name
            // when the new one is empty. A new account is appended, so the first account, which
            // currentUser reports, stays the same.
            if (StoredAccount *existing = self->account(id)) {
                existing->credential = credential;
                if (!name.isEmpty())
                    existing->name = name;
            } else {
                self->m_accounts.append({id, name, credential});
            }
            self->store([self, id, before, done](keychain::Status status, QString message) {
                if (!self)
                    return;
                if (status != keychain::Status::Ok) {
                    // Not kept: the sign-in did not happen.
                    self->m_accounts = before;
                    done({SessionResult::Kind::KeychainUnavailable, message, {}});
                    return;
                }
                done({SessionResult::Kind::Ok, QString(), id});
            });
        });
    });
}

void OAuthSession::cancelSignIn()
{
    m_flow->cancel();
}

void OAuthSession::signOut(const QString &accountId, Done done)
{
    StoredAccount *a = account(accountId);
    if (!a) {
        QMetaObject::invokeMethod(
            this, [done] { done({}); }, Qt::QueuedConnection);
        return;
    }
    // The account leaves memory before revocation, so token requests made meanwhile already answer
    // not signed in.
    const StoredAccount gone = *a;
    m_accounts.removeIf([&](const StoredAccount &x) { return x.id == gone.id; });
    m_waiting.remove(gone.id);
    // The revoke outcome is ignored, and the account is forgotten locally either way. Only a
    // failed keychain write is reported.
    m_flow->revoke(gone.credential, [this, done](bool, const QString &) {
        store([done](keychain::Status status, QString message) {
            SessionResult s;
            if (status != keychain::Status::Ok) {
                s.kind = SessionResult::Kind::KeychainUnavailable;
                s.message = message;
            }
            done(s);
        });
    });
}

void OAuthSession::signOutAll(Done done)
{
    const QStringList ids = accountIds();
    if (ids.isEmpty()) {
        QMetaObject::invokeMethod(
            this, [done] { done({}); }, Qt::QueuedConnection);
        return;
    }
    // Counts the outstanding sign-outs, so done fires once, when the last one answers, with the
    // first failure seen or ok. For example, with three accounts where only the second fails, done
    // gets the second one's result.
    auto remaining = std::make_shared<int>(int(ids.size()));
    auto first = std::make_shared<SessionResult>();
    for (const QString &id : ids) {
        signOut(id, [remaining, first, done](const SessionResult &r) {
            if (!r.ok() && first->ok())
                *first = r;
            if (--*remaining == 0)
                done(*first);
        });
    }
}

std::shared_ptr<net::AccessTokenSource> OAuthSession::tokenSource(const QString &accountId)
{
    return std::make_shared<Source>(this, accountId);
}

void OAuthSession::accessToken(const QString &accountId, net::AccessTokenSource::Completion done)
{
    StoredAccount *a = account(accountId);
    if (!a) {
        net::TransferError e;
        e.kind = net::TransferError::Kind::SignInAgain;
        e.message = QStringLiteral("not signed in");
        done({QString(), e});
        return;
    }
    // Joins the refresh under way instead of handing out a token that is about to be replaced.
    if (m_waiting.contains(a->id)) { // a refresh is under way
        m_waiting[a->id].append(std::move(done));
        return;
    }
    const QDateTime now = foundation::Environment::current().currentDateTime();
    // A token without a refresh token is handed out even when it is expired, since it cannot be
    // renewed. If the server then rejects it, tokenRejected answers SignInAgain.
    if (!a->credential.expiresWithin(kRefreshMarginSeconds, now) || a->credential.refreshToken.isEmpty()) {
        done({a->credential.accessToken, {}});
        return;
    }
    m_waiting[a->id].append(std::move(done));
    // Only the first waiter starts the refresh. The queue stays in m_waiting until refresh answers
    // it.
    if (m_waiting[a->id].size() == 1)
        refresh(a->id);
}

void OAuthSession::tokenRejected(const QString &accountId, const QString &rejected,
                                 net::AccessTokenSource::Completion done)
{
    StoredAccount *a = account(accountId);
    // Without a refresh token a rejected token cannot be renewed, so the caller has to sign in
    // again.
    if (!a || a->credential.refreshToken.isEmpty()) {
        net::TransferError e;
        e.kind = net::TransferError::Kind::SignInAgain;
        e.message = QStringLiteral("sign in again");
        done({QString(), e});
        return;
    }
    // Refreshed meanwhile by another request: use the new one.
    if (a->credential.accessToken != rejected && !m_waiting.contains(a->id)) {
        done({a->credential.accessToken, {}});
        return;
    }
    // Here the rejected token is still the current one, or a refresh is already running: the
    // caller queues, and a refresh starts unless one is running.
    m_waiting[a->id].append(std::move(done));
    if (m_waiting[a->id].size() == 1)
        refresh(a->id);
}

void OAuthSession::refresh(const QString &accountId)
{
    const StoredAccount *a = account(accountId);
    // For an account that has gone, an empty refresh token is sent. The answer then finds no
    // account and replies SignInAgain.
    const QString refreshToken = a ? a->credential.refreshToken : QString();
    m_flow->refresh(refreshToken, [this, accountId](const net::OAuthResult &r) {
        StoredAccount *a = account(accountId);
        net::AccessTokenSource::Answer answer;
        if (a && r.ok()) {
            net::OAuthCredential updated = r.credential;
            // Extra fields missing from the refresh answer are copied from the old credential, so
            // keys such as account_id survive. Keys present in both take the new value.
            for (auto it = a->credential.extra.constBegin(); it != a->credential.extra.constEnd(); ++it)
                if (!updated.extra.contains(it.key()))
                    updated.extra.insert(it.key(), it.value());
            a->credential = updated;
            answer.token = updated.accessToken;
            // A refresh token may be good for one use: the new one is stored before the token
            // goes out (a failed write keeps it for this run). Requests arriving meanwhile wait.
            QPointer<OAuthSession> self(this);
            store([self, accountId, answer](keychain::Status, QString) {
                if (!self)
                    return;
                // take empties the queue before answering, so a callback that asks for a token
                // again starts a fresh check instead of joining this finished refresh.
                for (auto &done : self->m_waiting.take(accountId))
                    done(answer);
            });
            return;
        }
        // On the failure paths every waiter gets the same error at once.
        QList<net::AccessTokenSource::Completion> waiting = m_waiting.take(accountId);
        if (!a) {
            answer.error.kind = net::TransferError::Kind::SignInAgain;
            answer.error.message = QStringLiteral("signed out");
        } else if (r.error == net::OAuthError::InvalidGrant) {
            // The refresh token is dead: the account is signed out.
            m_accounts.removeIf([&](const StoredAccount &x) { return x.id == accountId; });
            // No callback is passed, so the removal stands even if the keychain write fails.
            store(nullptr);
            answer.error.kind = net::TransferError::Kind::SignInAgain;
            answer.error.message = r.message;
        } else {
            // Other failures keep the account and its refresh token, so a later request tries to
            // refresh again.
            answer.error.kind = net::TransferError::Kind::Network;
            answer.error.message = r.message;
        }
        for (auto &done : waiting)
            done(answer);
    });
}

} // namespace services
