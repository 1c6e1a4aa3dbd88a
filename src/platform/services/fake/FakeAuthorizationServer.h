#pragma once

#include "platform/net/HttpServer.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QObject>
#include <QString>
#include <QUrl>

namespace services::fake {

// An OAuth 2 authorisation server for tests, answering on a net::HttpServer it is handed:
// GET  <prefix>/authorize  approves at once and redirects to the loopback redirect_uri with a
//                          code (or an error, or a forged state, as `consent` says);
// POST <prefix>/token      exchanges a code, checking client id, redirect_uri and the PKCE
//                          verifier against the S256 challenge, and refreshes tokens;
// POST <prefix>/revoke     RFC 7009 revocation (token=...).
// Bearer tokens it issued are checked with isValid().
class FakeAuthorizationServer : public QObject {
    Q_OBJECT
public:
    enum class Consent {
        Approve,
        Deny,        // redirect with error=access_denied
        ForgeState,  // redirect with a state that is not the one sent
        ForeignCode, // redirect with a code issued for another PKCE challenge
    };

    explicit FakeAuthorizationServer(QObject *parent = nullptr);

    QString clientId = QStringLiteral("fake-client-id");
    QString clientSecret; // checked when not empty
    QString accountId = QStringLiteral("dbid:fake-account");
    int accessTokenLifetime = 14400; // seconds
    Consent consent = Consent::Approve;
    // As Box: each refresh answers a new refresh token, and the one used is refused afterwards.
    bool singleUseRefreshTokens = false;
    // GET authorize answers a page whose "Allow" button (id "allow") posts the request to
    // <prefix>/approve, which then redirects as above.
    bool signInPage = false;
    int signInPagesShown = 0;

    // Answers the request when it is one of the server's routes below prefix; false otherwise.
    bool handle(net::HttpExchange &exchange, const QByteArray &prefix);

    // Issues a token pair without a sign-in (tests that start signed in).
    struct Grant {
        QString accessToken;
        QString refreshToken;
        QDateTime expiresAt;
    };
    Grant grant();

    enum class TokenState { Valid, Expired, Unknown };
    TokenState check(const QString &accessToken) const;
    QString bearerOf(const net::HttpRequest &request) const;
    void expireAccessTokens();
    void revokeAccessToken(const QString &accessToken);
    // Every refresh token stops working (the user revoked the app): refreshes get invalid_grant.
    void revokeRefreshTokens();

    // What it saw.
    QString lastState;
    QString lastChallenge;
    QString lastRedirectUri;
    QStringList scopesAsked;
    int codeExchanges = 0;
    int refreshes = 0;
    int refusedExchanges = 0;
    int revocations = 0;
    int reusedRefreshTokens = 0;       // refreshes with a refresh token already used
    QStringList issuedSecrets() const; // every token and refresh token issued

private:
    struct Code {
        QString challenge;
        QString redirectUri;
    };
    struct Token {
        QString refresh;
        QDateTime expiresAt;
    };
    void authorize(net::HttpExchange &ex, const QByteArray &query);
    void signInForm(net::HttpExchange &ex, const QByteArray &prefix);
    void token(net::HttpExchange &ex);
    void revoke(net::HttpExchange &ex);
    QByteArray issue(const QString &refresh);

    QHash<QString, Code> m_codes;
    QHash<QString, Token> m_tokens; // access token -> its refresh token
    QSet<QString> m_refreshTokens;
    QSet<QString> m_usedRefreshTokens;
    QStringList m_issued;
};

// Form fields of an application/x-www-form-urlencoded body or a query.
QHash<QString, QString> formFields(const QByteArray &encoded);

} // namespace services::fake
