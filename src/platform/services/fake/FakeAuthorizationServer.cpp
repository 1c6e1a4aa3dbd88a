/*
 * Implements the fake OAuth 2 server's routes and bookkeeping. handle dispatches by path and
 * method below a prefix. authorize records what the client sent, validates it and stores a one-use
 * code with its PKCE challenge and redirect. token turns a code or a refresh token into tokens
 * through issue, which records each access token with its refresh token and expiry. check and
 * bearerOf let a resource server test a request's token against that table, and the public
 * counters and last* fields record what happened so tests can assert on it.
 */
#include "platform/services/fake/FakeAuthorizationServer.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace services::fake {

namespace {

// 18 random bytes encode to exactly 24 base64url characters with nothing to pad, so "code-" yields
// "code-" followed by 24 characters.
QString randomId(const char *prefix)
{
    QByteArray raw(18, Qt::Uninitialized);
    for (char &c : raw)
        c = char(QRandomGenerator::global()->generate() & 0xff);
    return QString::fromLatin1(prefix)
           + QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Every JSON answer carries Cache-Control: no-store, because token responses must not be cached.
net::HttpResponse json(int status, const QJsonObject &o)
{
    net::HttpResponse r = net::HttpResponse::bytes(status, QJsonDocument(o).toJson(QJsonDocument::Compact),
                                                   "application/json");
    r.headers.set("Cache-Control", "no-store");
    return r;
}

// Protocol errors are status 400 with a single "error" field.
net::HttpResponse oauthError(const char *error)
{
    return json(400, {{QStringLiteral("error"), QString::fromLatin1(error)}});
}

} // namespace

// Each pair splits at its first '='; a pair without '=' gets an empty value, and a later duplicate
// name overwrites an earlier one. '+' becomes a space before percent-decoding, so an encoded %2B
// survives as '+': "a=1+2%2B3" gives a = "1 2+3". Empty pairs, as in "a=1&&b=2", are skipped.
QHash<QString, QString> formFields(const QByteArray &encoded)
{
    QHash<QString, QString> fields;
    for (const QByteArray &pair : encoded.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf('=');
        QByteArray name = eq < 0 ? pair : pair.left(eq);
        QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        name.replace('+', ' ');
        value.replace('+', ' ');
        fields.insert(QString::fromUtf8(QByteArray::fromPercentEncoding(name)),
                      QString::fromUtf8(QByteArray::fromPercentEncoding(value)));
    }
    return fields;
}

FakeAuthorizationServer::FakeAuthorizationServer(QObject *parent)
    : QObject(parent)
{
}

// The order of these checks matters. With signInPage set, GET authorize shows the form instead of
// redirecting. /approve is served only when signInPage is set; otherwise it falls through to false
// so the caller can answer it.
bool FakeAuthorizationServer::handle(net::HttpExchange &ex, const QByteArray &prefix)
{
    const QByteArray path = ex.request().path;
    if (path == prefix + "/authorize" && ex.request().method == "GET" && signInPage)
        signInForm(ex, prefix);
    else if (path == prefix + "/authorize" && ex.request().method == "GET")
        authorize(ex, ex.request().query);
    else if (path == prefix + "/approve" && ex.request().method == "POST" && signInPage)
        authorize(ex, formFields(ex.request().body).value(QStringLiteral("request")).toUtf8());
    else if (path == prefix + "/token" && ex.request().method == "POST")
        token(ex);
    else if (path == prefix + "/revoke" && ex.request().method == "POST")
        revoke(ex);
    else
        return false;
    return true;
}

// A page with the request and an "Allow" button that posts it back to <prefix>/approve.
void FakeAuthorizationServer::signInForm(net::HttpExchange &ex, const QByteArray &prefix)
{
    // The raw query is HTML-escaped into the hidden field so the browser posts it back unchanged.
    // handle then decodes it with formFields and hands it to authorize as if it were the GET
    // query.
    const QString request = QString::fromUtf8(ex.request().query).toHtmlEscaped();
    const QByteArray page = QStringLiteral(
                                "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Sign in</title></head><body>"
                                "<h1>Sign in to the fake service</h1>"
                                "<form method=\"post\" action=\"%1/approve\">"
                                "<input type=\"hidden\" name=\"request\" value=\"%2\">"
                                "<button id=\"allow\" type=\"submit\">Allow</button></form></body></html>")
                                .arg(QString::fromUtf8(prefix), request)
                                .toUtf8();
    ++signInPagesShown;
    ex.respond(net::HttpResponse::bytes(200, page, "text/html; charset=utf-8"));
}

void FakeAuthorizationServer::authorize(net::HttpExchange &ex, const QByteArray &query)
{
    // The last* fields are recorded before validation, so a test can inspect even a rejected
    // request.
    const QHash<QString, QString> q = formFields(query);
    lastState = q.value("state");
    lastChallenge = q.value("code_challenge");
    lastRedirectUri = q.value("redirect_uri");
    scopesAsked = q.value("scope").split(' ', Qt::SkipEmptyParts);
    const QUrl redirect(lastRedirectUri);
    if (q.value("client_id") != clientId || q.value("response_type") != QLatin1String("code")
        || q.value("code_challenge_method") != QLatin1String("S256") || lastChallenge.isEmpty()
        || redirect.scheme() != QLatin1String("http") || redirect.host() != QLatin1String("127.0.0.1")) {
        ex.respond(net::HttpResponse::bytes(400, "bad authorisation request", "text/plain"));
        return;
    }
    QUrlQuery answer;
    // Deny redirects with access_denied and the client's own state. ForeignCode stores the code
    // against "another-challenge", so the later verifier check fails; ForgeState returns a state
    // the client never sent.
    if (consent == Consent::Deny) {
        answer.addQueryItem("error", "access_denied");
        answer.addQueryItem("state", lastState);
    } else {
        const QString code = randomId("code-");
        m_codes.insert(code, {consent == Consent::ForeignCode ? QStringLiteral("another-challenge") : lastChallenge,
                              lastRedirectUri});
        answer.addQueryItem("code", code);
        answer.addQueryItem("state", consent == Consent::ForgeState ? QStringLiteral("forged-state") : lastState);
    }
    // The redirect keeps the redirect_uri's scheme, host, port and path, but its query is replaced
    // by the answer.
    QUrl target = redirect;
    target.setQuery(answer);
    net::HttpResponse r = net::HttpResponse::bytes(302, QByteArray());
    r.headers.set("Location", target.toEncoded());
    ex.respond(r);
}

// Each access token is mapped to the refresh token it was issued with, which is how revocation and
// rotation later find and drop access tokens. Both secrets are also appended to m_issued. With the
// default lifetime, expires_in is 14400 and the expiry is that many seconds after now.
QByteArray FakeAuthorizationServer::issue(const QString &refresh)
{
    const QString access = randomId("fake-at-");
    const QDateTime expires = QDateTime::currentDateTimeUtc().addSecs(accessTokenLifetime);
    m_tokens.insert(access, {refresh, expires});
    m_issued << access << refresh;
    QJsonObject o{{QStringLiteral("access_token"), access},
                  {QStringLiteral("token_type"), QStringLiteral("bearer")},
                  {QStringLiteral("expires_in"), accessTokenLifetime},
                  {QStringLiteral("refresh_token"), refresh},
                  {QStringLiteral("account_id"), accountId},
                  {QStringLiteral("uid"), QStringLiteral("12345")}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Builds the same JSON a token request would get and reads the access token back out of it, so
// this path and token share issue.
FakeAuthorizationServer::Grant FakeAuthorizationServer::grant()
{
    const QString refresh = randomId("fake-rt-");
    m_refreshTokens.insert(refresh);
    const QJsonObject o = QJsonDocument::fromJson(issue(refresh)).object();
    const QString access = o.value("access_token").toString();
    return {access, refresh, m_tokens.value(access).expiresAt};
}

void FakeAuthorizationServer::token(net::HttpExchange &ex)
{
    const QHash<QString, QString> f = formFields(ex.request().body);
    // The secret is compared only when clientSecret is set, so a client without a secret can still
    // exchange.
    if (f.value("client_id") != clientId || (!clientSecret.isEmpty() && f.value("client_secret") != clientSecret)) {
        ++refusedExchanges;
        ex.respond(json(401, {{QStringLiteral("error"), QStringLiteral("invalid_client")}}));
        return;
    }
    const QString grantType = f.value("grant_type");
    if (grantType == QLatin1String("authorization_code")) {
        const auto it = m_codes.constFind(f.value("code"));
        // The verifier is hashed with SHA-256 and base64url-encoded without padding, then compared
        // with the challenge that authorize stored.
        const QByteArray challenge = QCryptographicHash::hash(f.value("code_verifier").toUtf8(),
                                                              QCryptographicHash::Sha256)
                                         .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        if (it == m_codes.constEnd() || it->redirectUri != f.value("redirect_uri")
            || QString::fromLatin1(challenge) != it->challenge) {
            ++refusedExchanges;
            // The code is removed on failure too, so a wrong verifier uses it up and a retry with
            // the right one also gets invalid_grant.
            m_codes.remove(f.value("code")); // a code is good for one try
            ex.respond(oauthError("invalid_grant"));
            return;
        }
        m_codes.remove(f.value("code"));
        ++codeExchanges;
        const QString refresh = randomId("fake-rt-");
        m_refreshTokens.insert(refresh);
        net::HttpResponse r = net::HttpResponse::bytes(200, issue(refresh), "application/json");
        r.headers.set("Cache-Control", "no-store");
        ex.respond(r);
        return;
    }
    if (grantType == QLatin1String("refresh_token")) {
        const QString refresh = f.value("refresh_token");
        // A refresh token not in the live set is refused. If it was rotated away earlier,
        // reusedRefreshTokens also rises, which lets tests catch a client that sends an old token.
        if (!m_refreshTokens.contains(refresh)) {
            ++refusedExchanges;
            if (m_usedRefreshTokens.contains(refresh))
                ++reusedRefreshTokens;
            ex.respond(oauthError("invalid_grant"));
            return;
        }
        ++refreshes;
        // With rotation, the used token moves to the used set, every access token issued under it
        // is dropped, and the answer carries a fresh refresh token.
        if (singleUseRefreshTokens) {
            m_refreshTokens.remove(refresh);
            m_usedRefreshTokens.insert(refresh);
            for (auto it = m_tokens.begin(); it != m_tokens.end();)
                it = it->refresh == refresh ? m_tokens.erase(it) : std::next(it);
            const QString next = randomId("fake-rt-");
            m_refreshTokens.insert(next);
            net::HttpResponse r = net::HttpResponse::bytes(200, issue(next), "application/json");
            r.headers.set("Cache-Control", "no-store");
            ex.respond(r);
            return;
        }
        // Without rotation, the same refresh token stays live and the field is left out of the
        // answer.
        QJsonObject o = QJsonDocument::fromJson(issue(refresh)).object();
        o.remove("refresh_token"); // as Dropbox: the refresh token stays
        ex.respond(json(200, o));
        return;
    }
    ex.respond(oauthError("unsupported_grant_type"));
}

// A live refresh token is removed together with every access token issued under it. Any other
// value is treated as an access token and only that entry is dropped. The answer is 200 even for
// unknown tokens, and revocations counts every call.
void FakeAuthorizationServer::revoke(net::HttpExchange &ex)
{
    const QHash<QString, QString> f = formFields(ex.request().body);
    const QString token = f.value("token");
    ++revocations;
    if (m_refreshTokens.remove(token)) {
        for (auto it = m_tokens.begin(); it != m_tokens.end();)
            it = it->refresh == token ? m_tokens.erase(it) : std::next(it);
    } else {
        m_tokens.remove(token);
    }
    ex.respond(net::HttpResponse::bytes(200, QByteArray()));
}

// Clearing m_tokens as well means existing bearers become Unknown at once, not just unable to
// refresh.
void FakeAuthorizationServer::revokeRefreshTokens()
{
    m_refreshTokens.clear();
    m_tokens.clear();
}

// An expiry exactly equal to now already counts as Expired.
FakeAuthorizationServer::TokenState FakeAuthorizationServer::check(const QString &accessToken) const
{
    const auto it = m_tokens.constFind(accessToken);
    if (it == m_tokens.constEnd())
        return TokenState::Unknown;
    return it->expiresAt <= QDateTime::currentDateTimeUtc() ? TokenState::Expired : TokenState::Valid;
}

// The prefix match is case-sensitive and needs exactly one space after "Bearer"; any other header
// gives an empty string.
QString FakeAuthorizationServer::bearerOf(const net::HttpRequest &request) const
{
    const QByteArray value = request.header("Authorization");
    if (!value.startsWith("Bearer "))
        return QString();
    return QString::fromUtf8(value.mid(7));
}

// Every expiry is set one second in the past, so check answers Expired while the refresh tokens
// still work.
void FakeAuthorizationServer::expireAccessTokens()
{
    const QDateTime past = QDateTime::currentDateTimeUtc().addSecs(-1);
    for (Token &t : m_tokens)
        t.expiresAt = past;
}

// Revoking one access token also revokes its refresh token and every other access token issued
// under it, the same as revoking that refresh token through the endpoint.
void FakeAuthorizationServer::revokeAccessToken(const QString &accessToken)
{
    const auto it = m_tokens.constFind(accessToken);
    if (it == m_tokens.constEnd())
        return;
    const QString refresh = it->refresh;
    ++revocations;
    m_refreshTokens.remove(refresh);
    for (auto i = m_tokens.begin(); i != m_tokens.end();)
        i = i->refresh == refresh ? m_tokens.erase(i) : std::next(i);
}

QStringList FakeAuthorizationServer::issuedSecrets() const
{
    return m_issued;
}

} // namespace services::fake
