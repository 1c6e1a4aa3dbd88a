#pragma once

#include "platform/net/OAuthCredential.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QTcpServer;
class QTcpSocket;
class QTimer;

namespace net {

// An installed app's registration with one OAuth 2 service.
struct OAuthClientConfig {
    enum class Revocation {
        Form,   // RFC 7009: POST token=... to revocationUrl
        Bearer, // POST with "Authorization: Bearer" and an empty JSON body (Dropbox)
    };

    QUrl authorizationUrl;
    QUrl tokenUrl;
    QUrl revocationUrl; // empty: the service has none
    Revocation revocation = Revocation::Form;
    QString clientId;
    QString clientSecret;                                        // empty for a public client
    QStringList scopes;                                          // sent space-separated; none: no scope parameter
    QList<QPair<QString, QString>> extraAuthorizationParameters; // e.g. token_access_type=offline
    QString redirectPath = QStringLiteral("/");
    int signInTimeoutMs = 300000; // the browser answers within this, or the sign-in ends
    int requestTimeoutMs = 30000; // token, refresh and revoke requests
};

enum class OAuthError {
    None,
    NotConfigured,    // no client id, or no authorisation or token address
    InsecureEndpoint, // an address that is neither https nor on this machine
    ListenFailed,     // no loopback port for the redirect
    BrowserFailed,    // the desktop could not open the sign-in page
    Cancelled,        // the user refused, closed the page and it timed out, or cancel()
    StateMismatch,    // the redirect's state is not the one sent: refused, nothing exchanged
    ServerRefused,    // the service answered with an error other than the ones below
    InvalidGrant,     // code, verifier or refresh token refused: sign in again
    Network,          // the token endpoint could not be reached or answered nonsense
};

struct OAuthResult {
    OAuthError error = OAuthError::None;
    QString message;            // for logs; never holds a token, code or secret
    OAuthCredential credential; // for a sign-in or refresh that worked

    bool ok() const { return error == OAuthError::None; }
};

// Authorisation-code sign-in for installed apps (RFC 8252) with PKCE S256 (RFC 7636) and a
// random state. start() binds a listener to 127.0.0.1 on a free port, opens the service's
// sign-in page through the desktop's URL opener, takes exactly one redirect (other paths get
// 404 and are ignored), closes the listener, checks the state and exchanges the code with the
// verifier. The listener also closes when signInTimeoutMs passes without an answer.
//
// The same object refreshes and revokes tokens. Every answer comes once, later, on the
// thread that owns the flow (the main thread); destroying the flow drops pending answers.
class OAuthLoopbackFlow : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(const OAuthResult &)>;
    using RevokeCompletion = std::function<void(bool ok, const QString &message)>;
    using RedirectRoute = std::function<void(const QUrl &)>;

    explicit OAuthLoopbackFlow(OAuthClientConfig config, QObject *parent = nullptr);
    ~OAuthLoopbackFlow() override;

    const OAuthClientConfig &config() const { return m_config; }
    // For the next sign-in.
    void setClientId(const QString &clientId) { m_config.clientId = clientId; }
    void setScopes(const QStringList &scopes) { m_config.scopes = scopes; }

    // Starts a sign-in; one at a time (a second start cancels the first, which answers Cancelled).
    void start(Completion done);
    void cancel();
    bool isRunning() const;
    // While running: the redirect address handed to the service.
    QUrl redirectUri() const;

    // Where a redirect that arrives goes: the app's URL handling, which hands it back with
    // handleRedirectUrl() (the sign-in waits for that). Without a route the flow takes the
    // redirect itself.
    void setRedirectRoute(RedirectRoute route) { m_route = std::move(route); }
    // Takes the redirect the listener received and routed; false for any other URL.
    bool handleRedirectUrl(const QUrl &url);

    // A new access token for a refresh token. The refresh token is kept when the service
    // sends no new one.
    void refresh(const QString &refreshToken, Completion done);
    // Revokes the refresh token (or the access token when there is none).
    void revoke(const OAuthCredential &credential, RevokeCompletion done);

    // PKCE helpers.
    static QByteArray makeCodeVerifier();                        // 43 characters of base64url
    static QByteArray codeChallenge(const QByteArray &verifier); // base64url(SHA-256(verifier))
    static QByteArray randomToken(int bytes);                    // base64url of random bytes

private:
    struct Pending;
    OAuthError checkConfig(bool forSignIn, QString *message) const;
    void acceptConnection();
    void readRedirect(QTcpSocket *socket);
    void handleRedirect(const QUrl &target, QTcpSocket *socket); // socket may be null
    void exchange(const QString &code);
    void finishSignIn(OAuthResult result);
    void stopListening();
    QNetworkReply *postForm(const QUrl &url, const QList<QPair<QString, QString>> &fields);
    void tokenAnswer(QNetworkReply *reply, const QString &keepRefreshToken, Completion done);

    OAuthClientConfig m_config;
    QNetworkAccessManager *m_nam;
    QTcpServer *m_server = nullptr;
    QTimer *m_timeout = nullptr;
    Completion m_signInDone;
    QByteArray m_verifier;
    QByteArray m_state;
    QUrl m_redirectUri;
    bool m_redirectTaken = false;
    RedirectRoute m_route;
    QUrl m_routedUrl;
    QPointer<QTcpSocket> m_routedSocket;
};

} // namespace net
