/*
 * Builds the Google OAuth client from the service configuration, using Google's public endpoints
 * where a key is unset, and wraps an OAuthSession that stores the accounts. Signing in runs the
 * session's loopback flow, then identifies the account by asking the Drive about endpoint for its
 * user. When signIn gets a redirect route, handleURL passes the app's incoming URLs to the flow.
 * One shared instance lives under the application object until it is reset.
 */
#include "platform/services/GoogleSignIn.h"

#include "platform/services/AccountIdentity.h"
#include "platform/services/ServiceConfiguration.h"

#include <QCoreApplication>
#include <QPointer>

namespace services {

namespace {
// A QPointer, so once the instance is deleted (by its parent or by resetSharedInstance) it reads
// null and sharedInstance builds a new one.
QPointer<GoogleSignIn> &sharedObject()
{
    static QPointer<GoogleSignIn> object;
    return object;
}
} // namespace

GoogleSignIn &GoogleSignIn::sharedInstance()
{
    // Goes with the application object.
    QPointer<GoogleSignIn> &object = sharedObject();
    if (!object)
        object = new GoogleSignIn(QCoreApplication::instance());
    return *object;
}

void GoogleSignIn::resetSharedInstance()
{
    // Deleting through the QPointer clears it, so the next sharedInstance reads the configuration
    // that is current then. With no instance yet this deletes null, which does nothing.
    delete sharedObject().data();
}

GoogleSignIn::GoogleSignIn(QObject *parent)
    : QObject(parent)
    , m_scopes{DriveAppDataScope, DriveFileScope}
{
    // The configuration is read only here, so later changes reach a new instance only after
    // resetSharedInstance.
    const auto cfg = ServiceConfiguration::current();
    net::OAuthClientConfig oauth;
    oauth.authorizationUrl = cfg->url(config::GoogleAuthorizeUrl,
                                      QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth"));
    oauth.tokenUrl = cfg->url(config::GoogleTokenUrl, QStringLiteral("https://oauth2.googleapis.com/token"));
    oauth.revocationUrl = cfg->url(config::GoogleRevokeUrl, QStringLiteral("https://oauth2.googleapis.com/revoke"));
    oauth.clientId = cfg->value(config::GoogleClientId).trimmed();
    oauth.clientSecret = cfg->value(config::GoogleClientSecret).trimmed();
    oauth.scopes = m_scopes;
    m_session = new OAuthSession(QStringLiteral("google"), oauth, this);
    const QUrl about = cfg->url(config::GoogleUserInfoUrl,
                                QStringLiteral("https://www.googleapis.com/drive/v3/about?fields=user"));
    // The identify callback runs after the browser flow. If this object is gone by then, it
    // answers an empty id, which OAuthSession::signIn reports as an account that could not be
    // identified.
    QPointer<GoogleSignIn> self(this);
    m_session->setIdentify([self, about](const net::OAuthCredential &c, std::function<void(QString, QString)> done) {
        if (!self) {
            done(QString(), QString());
            return;
        }
        fetchAccountJson(self, about, c.accessToken, [done](const QJsonObject &answer) {
            const QJsonObject user = answer.value(QStringLiteral("user")).toObject();
            // permissionId is the account key, and the email address is used only when it is
            // missing. If both are empty the id is empty and the sign-in fails.
            QString id = user.value(QStringLiteral("permissionId")).toString();
            if (id.isEmpty())
                id = user.value(QStringLiteral("emailAddress")).toString();
            done(id, user.value(QStringLiteral("displayName")).toString());
        });
    });
}

bool GoogleSignIn::handleURL(const QUrl &url, const QString &sourceApplication, const QVariant &annotation)
{
    // With no handler installed, every URL is declined.
    return m_handler ? m_handler(url, sourceApplication, annotation) : false;
}

void GoogleSignIn::setClientID(const QString &clientId)
{
    // An empty id is stored but never reaches the flow, so clientID() keeps returning the
    // configured id.
    m_clientId = clientId.trimmed();
    if (!m_clientId.isEmpty())
        m_session->flow().setClientId(m_clientId);
}

QString GoogleSignIn::clientID() const
{
    return m_session->flow().config().clientId;
}

void GoogleSignIn::setScopes(const QStringList &scopes)
{
    m_scopes = scopes;
    m_session->flow().setScopes(scopes);
}

void GoogleSignIn::loadAuthorization(OAuthSession::Done done)
{
    m_session->load(std::move(done));
}

GoogleSignIn::User GoogleSignIn::currentUser() const
{
    // The first stored account counts as the current user. Email stays empty because the session
    // keeps only the id and display name.
    const QStringList ids = m_session->accountIds();
    if (ids.isEmpty())
        return {};
    return {ids.first(), m_session->accountName(ids.first()), QString()};
}

void GoogleSignIn::signIn(UserDone done, net::OAuthLoopbackFlow::RedirectRoute route)
{
    QPointer<GoogleSignIn> self(this);
    // A handler is installed only with a route. It hands each URL to the flow, which accepts only
    // its pending redirect.
    if (route) {
        m_handler = [self](const QUrl &url, const QString &, const QVariant &) {
            return self && self->m_session->flow().handleRedirectUrl(url);
        };
    }
    m_session->flow().setRedirectRoute(std::move(route));
    // If this object is destroyed before the flow ends, done is never called. On failure the user
    // is empty, but the result keeps its kind and message.
    m_session->signIn([self, done](const SessionResult &r) {
        if (!self)
            return;
        done(r.ok() ? self->currentUser() : User{}, r);
    });
}

void GoogleSignIn::disconnect(OAuthSession::Done done)
{
    const QStringList ids = m_session->accountIds();
    // With no account there is nothing to revoke. done still runs, queued so it comes after
    // disconnect returns, with a default ok result.
    if (ids.isEmpty()) {
        QMetaObject::invokeMethod(
            this, [done] { done({}); }, Qt::QueuedConnection);
        return;
    }
    m_session->signOut(ids.first(), std::move(done));
}

} // namespace services
