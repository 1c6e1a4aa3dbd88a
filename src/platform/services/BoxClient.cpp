/*
 * Holds the process-wide Box client. Credentials set at launch override the configured ones, and
 * shared() creates one instance on demand, owned by the application object and tracked by a
 * QPointer that turns null once it is deleted. The constructor takes endpoint URLs from the
 * configuration, with public Box defaults, and creates an OAuthSession whose identify callback
 * asks the users/me endpoint for the account's id and name. Per-user BoxFiles objects are created
 * on demand in m_files and dropped on logout.
 */
#include "platform/services/BoxClient.h"

#include "platform/services/AccountIdentity.h"
#include "platform/services/ServiceConfiguration.h"

#include <QCoreApplication>
#include <QPointer>

namespace services {

namespace {
struct Credentials {
    QString id;
    QString secret;
};
// Function-local statics, so the values exist from the first call that needs them.
Credentials &stored()
{
    static Credentials c;
    return c;
}
QPointer<BoxClient> &sharedObject()
{
    static QPointer<BoxClient> object;
    return object;
}
} // namespace

void BoxClient::setClientIdAndSecret(const QString &clientId, const QString &clientSecret)
{
    // Both values are replaced together; a value that is empty after trimming falls back to the
    // configuration in clientId and clientSecret.
    stored() = {clientId.trimmed(), clientSecret.trimmed()};
}
QString BoxClient::clientId()
{
    // A non-empty stored id wins; otherwise the configured one is used, also trimmed.
    return !stored().id.isEmpty() ? stored().id : ServiceConfiguration::current()->value(config::BoxClientId).trimmed();
}
QString BoxClient::clientSecret()
{
    return !stored().secret.isEmpty() ? stored().secret
                                      : ServiceConfiguration::current()->value(config::BoxClientSecret).trimmed();
}

BoxClient &BoxClient::shared()
{
    // Goes with the application object.
    QPointer<BoxClient> &object = sharedObject();
    // After resetShared, or after deletion together with the application, the QPointer is null and
    // a new instance is made.
    if (!object)
        object = new BoxClient(QCoreApplication::instance());
    return *object;
}

void BoxClient::resetShared()
{
    // When no instance exists this deletes null and does nothing; otherwise the QPointer clears
    // itself.
    delete sharedObject().data();
}

BoxClient::BoxClient(QObject *parent)
    : QObject(parent)
{
    const auto cfg = ServiceConfiguration::current();
    m_apiBase = cfg->url(config::BoxApiBase, QStringLiteral("https://api.box.com"));
    m_uploadBase = cfg->url(config::BoxUploadBase, QStringLiteral("https://upload.box.com/api"));
    net::OAuthClientConfig oauth;
    oauth.authorizationUrl = cfg->url(config::BoxAuthorizeUrl,
                                      QStringLiteral("https://account.box.com/api/oauth2/authorize"));
    // The token and revocation URLs default to paths under the API base, so an overridden API base
    // moves them too.
    oauth.tokenUrl = cfg->url(config::BoxTokenUrl, m_apiBase.toString() + QStringLiteral("/oauth2/token"));
    oauth.revocationUrl = cfg->url(config::BoxRevokeUrl, m_apiBase.toString() + QStringLiteral("/oauth2/revoke"));
    // The credentials are read once, here at construction.
    oauth.clientId = clientId();
    oauth.clientSecret = clientSecret();
    m_session = new OAuthSession(QStringLiteral("box"), oauth, this);
    const QUrl me(m_apiBase.toString() + QStringLiteral("/2.0/users/me"));
    // The identify callback may run after this client is gone, so it checks the QPointer and then
    // reports an empty id and name.
    QPointer<BoxClient> self(this);
    m_session->setIdentify([self, me](const net::OAuthCredential &c, std::function<void(QString, QString)> done) {
        if (!self) {
            done(QString(), QString());
            return;
        }
        fetchAccountJson(self, me, c.accessToken, [done](const QJsonObject &user) {
            // The id goes through toVariant, so a numeric id becomes text as well.
            done(user.value(QStringLiteral("id")).toVariant().toString(), user.value(QStringLiteral("name")).toString());
        });
    });
}

void BoxClient::loadUsers(OAuthSession::Done done)
{
    m_session->load(std::move(done));
}

QList<BoxClient::User> BoxClient::storedUsers() const
{
    QList<User> users;
    for (const QString &id : m_session->accountIds())
        users.append({id, m_session->accountName(id)});
    return users;
}

void BoxClient::authenticate(UserDone done)
{
    QPointer<BoxClient> self(this);
    // No callback is made when the client was destroyed before the sign-in finished.
    m_session->signIn([self, done](const SessionResult &r) {
        if (!self)
            return;
        // On failure the user is empty, but the result still says why.
        done(r.ok() ? User{r.accountId, self->m_session->accountName(r.accountId)} : User{}, r);
    });
}

BoxFiles *BoxClient::files(const QString &userId)
{
    // Only accounts the session knows get a files object; an empty id never does.
    if (userId.isEmpty() || !m_session->accountIds().contains(userId))
        return nullptr;
    // operator[] inserts a null entry for a new user, and a QPointer also turns null if its object
    // was deleted elsewhere; either way a new one is built.
    QPointer<BoxFiles> &files = m_files[userId];
    if (!files) {
        files = new BoxFiles(m_session->tokenSource(userId), m_apiBase, m_uploadBase, this);
        files->setUserId(userId);
    }
    return files;
}

void BoxClient::logout(const QString &userId, OAuthSession::Done done)
{
    // The user's files object is dropped before the sign-out starts, whatever its outcome.
    if (BoxFiles *files = m_files.take(userId))
        files->deleteLater();
    m_session->signOut(userId, std::move(done));
}

} // namespace services
