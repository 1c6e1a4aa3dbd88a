/*
 * Runs the browser sign-in and the token requests. start() checks the config, listens on loopback,
 * builds the authorisation URL with state and PKCE challenge, opens it and arms a timeout.
 * readRedirect collects each connection's request head until a GET to the redirect path arrives,
 * then handles it or hands it to the route, which returns through handleRedirectUrl.
 * handleRedirect answers the browser, closes the listener, checks state and exchanges the code.
 * tokenAnswer maps any token reply to an OAuthResult, and finishSignIn wipes the sign-in secrets
 * and delivers the answer once, later.
 */
#include "platform/net/OAuthLoopbackFlow.h"

#include "platform/foundation/Environment.h"
#include "platform/foundation/UrlOpener.h"
#include "platform/net/UrlPolicy.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

namespace net {

namespace {

// Heads beyond this size get 400; the socket timeout bounds each connection; the token cap bounds
// both buffering and reading of a reply.
constexpr qint64 kMaxRedirectHead = 16 * 1024;
constexpr int kSocketTimeoutMs = 10000;
constexpr qint64 kMaxTokenAnswer = 1 << 20;

QByteArray base64Url(const QByteArray &bytes)
{
    // Padding is left off so the value fits in URLs and form fields unescaped; 32 bytes become 43
    // characters, 24 bytes 32.
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray page(const QString &text)
{
    // The text is HTML-escaped before insertion, and Content-Length counts the UTF-8 bytes of the
    // body.
    const QByteArray body = QStringLiteral(
                                "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Murmelo</title></head>"
                                "<body><p>%1</p></body></html>")
                                .arg(text.toHtmlEscaped())
                                .toUtf8();
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
           "Connection: close\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

const QByteArray kNotFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
const QByteArray kBadRequest = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// Compares without stopping at the first difference.
bool equalConstantTime(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    // Differences are OR-ed together so the loop always runs to the end; only a length difference
    // returns early.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

OAuthLoopbackFlow::OAuthLoopbackFlow(OAuthClientConfig config, QObject *parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_nam(new QNetworkAccessManager(this))
{
    // Token, refresh and revoke requests are never followed elsewhere; a 3xx answer then reaches
    // the error branches of tokenAnswer or revoke.
    m_nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

OAuthLoopbackFlow::~OAuthLoopbackFlow()
{
    // Clearing the completion first means a pending sign-in gets no answer. Deferred answers and
    // reply handlers are tied to this object, so they are dropped with it.
    m_signInDone = nullptr;
    stopListening();
}

QByteArray OAuthLoopbackFlow::randomToken(int bytes)
{
    QByteArray raw;
    raw.reserve(bytes);
    // Each random word supplies up to 4 bytes, and the last is cut short: 5 bytes take 4, then 1.
    while (raw.size() < bytes) {
        const quint32 word = QRandomGenerator::system()->generate();
        raw.append(reinterpret_cast<const char *>(&word), std::min<qsizetype>(4, bytes - raw.size()));
    }
    return base64Url(raw);
}

QByteArray OAuthLoopbackFlow::makeCodeVerifier()
{
    return randomToken(32);
}

QByteArray OAuthLoopbackFlow::codeChallenge(const QByteArray &verifier)
{
    // The challenge hashes the base64url verifier text as sent, not the raw random bytes.
    return base64Url(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256));
}

// message must be non-null and is written only on failure. A refresh (forSignIn false) needs no
// authorisation URL.
OAuthError OAuthLoopbackFlow::checkConfig(bool forSignIn, QString *message) const
{
    if (m_config.clientId.trimmed().isEmpty()) {
        *message = QStringLiteral("no client id configured");
        return OAuthError::NotConfigured;
    }
    if (!m_config.tokenUrl.isValid() || (forSignIn && !m_config.authorizationUrl.isValid())) {
        *message = QStringLiteral("no sign-in address configured");
        return OAuthError::NotConfigured;
    }
    if (!isAllowedServiceUrl(m_config.tokenUrl) || (forSignIn && !isAllowedServiceUrl(m_config.authorizationUrl))) {
        *message = QStringLiteral("sign-in address is neither https nor on this machine");
        return OAuthError::InsecureEndpoint;
    }
    return OAuthError::None;
}

bool OAuthLoopbackFlow::isRunning() const
{
    // A pending completion alone counts, so the flow stays running during the code exchange after
    // the listener has closed.
    return m_server != nullptr || bool(m_signInDone);
}

QUrl OAuthLoopbackFlow::redirectUri() const
{
    return m_redirectUri;
}

void OAuthLoopbackFlow::start(Completion done)
{
    // cancel() moves the old completion out and defers its Cancelled answer before the new one is
    // stored here.
    if (isRunning())
        cancel();
    m_signInDone = std::move(done);
    // Clearing the routed URL and socket keeps a redirect from an earlier sign-in from being
    // accepted.
    m_redirectTaken = false;
    m_routedUrl.clear();
    m_routedSocket.clear();

    QString message;
    // Every failure goes through finishSignIn, which defers the call, so done never runs inside
    // start().
    if (const OAuthError e = checkConfig(true, &message); e != OAuthError::None) {
        finishSignIn({e, message, {}});
        return;
    }
    m_server = new QTcpServer(this);
    // Port 0 lets the system choose a free port, read back below for the redirect URI.
    if (!m_server->listen(QHostAddress::LocalHost, 0)) {
        finishSignIn({OAuthError::ListenFailed, m_server->errorString(), {}});
        return;
    }
    connect(m_server, &QTcpServer::newConnection, this, &OAuthLoopbackFlow::acceptConnection);

    m_verifier = makeCodeVerifier();
    m_state = randomToken(24);
    QString path = m_config.redirectPath.isEmpty() ? QStringLiteral("/") : m_config.redirectPath;
    if (!path.startsWith('/'))
        path.prepend('/');
    m_redirectUri = QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server->serverPort()).arg(path));

    QUrl url = m_config.authorizationUrl;
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    query.addQueryItem(QStringLiteral("client_id"), m_config.clientId.trimmed());
    query.addQueryItem(QStringLiteral("redirect_uri"), m_redirectUri.toString());
    if (!m_config.scopes.isEmpty())
        query.addQueryItem(QStringLiteral("scope"), m_config.scopes.join(' '));
    query.addQueryItem(QStringLiteral("state"), QString::fromLatin1(m_state));
    query.addQueryItem(QStringLiteral("code_challenge"), QString::fromLatin1(codeChallenge(m_verifier)));
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    for (const auto &[name, value] : m_config.extraAuthorizationParameters)
        query.addQueryItem(name, value);
    // Encode every reserved character of the values ('+', '&', '=').
    QUrlQuery encoded;
    // Every character except unreserved ones is escaped: a value "read write" goes out as
    // read%20write and "a+b" as a%2Bb.
    for (const auto &[name, value] : query.queryItems(QUrl::FullyDecoded))
        encoded.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(name)),
                             QString::fromLatin1(QUrl::toPercentEncoding(value)));
    url.setQuery(encoded);

    // The timeout only covers the wait for the redirect: handleRedirect stops it. A zero or
    // negative setting becomes 1 ms.
    m_timeout = new QTimer(this);
    m_timeout->setSingleShot(true);
    connect(m_timeout, &QTimer::timeout, this, [this] {
        stopListening();
        finishSignIn({OAuthError::Cancelled, QStringLiteral("no answer from the browser in time"), {}});
    });
    m_timeout->start(std::max(m_config.signInTimeoutMs, 1));

    // The listener and timer are already live, so a failed open must tear them down before
    // answering.
    if (!foundation::UrlOpener::current()->openUrl(url)) {
        stopListening();
        finishSignIn({OAuthError::BrowserFailed, QStringLiteral("the desktop could not open the sign-in page"), {}});
    }
}

void OAuthLoopbackFlow::cancel()
{
    // When idle this does nothing, so no extra Cancelled is sent.
    if (!isRunning())
        return;
    stopListening();
    finishSignIn({OAuthError::Cancelled, QStringLiteral("sign-in cancelled"), {}});
}

void OAuthLoopbackFlow::stopListening()
{
    // deleteLater because this may run inside the timer's own timeout handler.
    if (m_timeout) {
        m_timeout->stop();
        m_timeout->deleteLater();
        m_timeout = nullptr;
    }
    if (m_server) {
        // Each accepted socket is reparented to the server, so deleting the server ends the open
        // connections; handleRedirect detaches the one it answers.
        m_server->close();
        // Sockets still reading a head go with the server.
        m_server->deleteLater();
        m_server = nullptr;
    }
}

void OAuthLoopbackFlow::acceptConnection()
{
    // Drains every pending connection. The timer is started once and reads never restart it, so it
    // limits each connection to kSocketTimeoutMs from acceptance.
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket *socket = m_server->nextPendingConnection();
        socket->setParent(m_server);
        auto *idle = new QTimer(socket);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        idle->start(kSocketTimeoutMs);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRedirect(socket); });
    }
}

void OAuthLoopbackFlow::readRedirect(QTcpSocket *socket)
{
    // After one redirect is taken, further requests get no answer until their timer or the
    // server's removal ends them.
    if (m_redirectTaken)
        return;
    // The partial head is kept on the socket between readyRead calls. Each read stops one byte
    // past the limit, so an oversized head is seen without buffering more: with 16000 bytes held,
    // at most 385 are read.
    QByteArray head = socket->property("murmelo_head").toByteArray();
    head += socket->read(kMaxRedirectHead + 1 - head.size());
    socket->setProperty("murmelo_head", head);
    if (head.size() > kMaxRedirectHead) {
        socket->write(kBadRequest);
        socket->disconnectFromHost();
        return;
    }
    // Only the request line is parsed, and only once the blank line that ends the head has
    // arrived; headers are ignored.
    const qsizetype end = head.indexOf("\r\n");
    if (end < 0 || !head.contains("\r\n\r\n"))
        return;
    const QList<QByteArray> parts = head.left(end).split(' ');
    // Expects "GET /path?query HTTP/1.1": other methods, absolute-form targets or extra spaces get
    // 400.
    if (parts.size() != 3 || parts[0] != "GET" || !parts[1].startsWith('/')) {
        socket->write(kBadRequest);
        socket->disconnectFromHost();
        return;
    }
    // The host is prefixed so the origin-form target parses, and the path must equal the redirect
    // path exactly, so a /favicon.ico request gets 404 and leaves the flow waiting.
    const QUrl target = QUrl::fromEncoded("http://127.0.0.1" + parts[1], QUrl::StrictMode);
    if (!target.isValid() || target.path() != m_redirectUri.path()) {
        socket->write(kNotFound);
        socket->disconnectFromHost();
        return;
    }
    // With a route, the redirect URI with the received query is remembered with its socket so
    // handleRedirectUrl can match that exact URL; a second request meanwhile gets no answer.
    if (m_route) {
        if (m_routedSocket)
            return; // one redirect at a time
        QUrl routed = m_redirectUri;
        routed.setQuery(target.query(QUrl::FullyEncoded), QUrl::StrictMode);
        m_routedUrl = routed;
        m_routedSocket = socket;
        const RedirectRoute route = m_route; // the route may end the flow
        route(routed);
        return;
    }
    handleRedirect(target, socket);
}

bool OAuthLoopbackFlow::handleRedirectUrl(const QUrl &url)
{
    // Accepts only while a sign-in is pending, before any redirect was taken, and only the exact
    // URL routed. The socket may be null if it was deleted meanwhile, since QPointer clears
    // itself.
    if (m_redirectTaken || !m_signInDone || !m_routedUrl.isValid() || url != m_routedUrl)
        return false;
    QTcpSocket *socket = m_routedSocket;
    // Cleared before handling, so a repeated call with the same URL returns false.
    m_routedUrl.clear();
    m_routedSocket.clear();
    handleRedirect(url, socket);
    return true;
}

void OAuthLoopbackFlow::handleRedirect(const QUrl &target, QTcpSocket *socket)
{
    // Set first so later reads and handleRedirectUrl calls are refused. The state is checked
    // before error or code, so nothing from a redirect without the right state is acted on.
    m_redirectTaken = true;
    const QUrlQuery query(target);
    const QByteArray state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded).toUtf8();
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    const QString error = query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);

    OAuthResult failure;
    if (!equalConstantTime(state, m_state)) {
        failure = {OAuthError::StateMismatch, QStringLiteral("the redirect's state does not match"), {}};
    } else if (error == QLatin1String("access_denied")) {
        failure = {OAuthError::Cancelled, QStringLiteral("the user refused access"), {}};
    } else if (!error.isEmpty()) {
        // The service's error code is cut to 100 characters before it goes into the log message.
        failure = {OAuthError::ServerRefused, QStringLiteral("authorisation error: %1").arg(error.left(100)), {}};
    } else if (code.isEmpty()) {
        failure = {OAuthError::ServerRefused, QStringLiteral("the redirect carries no code"), {}};
    }
    // The browser gets a page whether or not the sign-in worked. The socket leaves the server so
    // closing the listener does not take it, and is deleted on disconnect or after
    // kSocketTimeoutMs.
    if (socket) {
        socket->write(page(failure.ok()
                               ? QStringLiteral("Sign-in complete. You can close this window and return to Murmelo.")
                               : QStringLiteral("Sign-in did not complete. You can close this window.")));
        socket->setParent(nullptr);
        socket->disconnectFromHost();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(kSocketTimeoutMs, socket, &QObject::deleteLater);
    }
    stopListening();
    if (!failure.ok()) {
        finishSignIn(failure);
        return;
    }
    // exchange reads m_verifier while building its fields, before finishSignIn wipes it.
    exchange(code);
}

QNetworkReply *OAuthLoopbackFlow::postForm(const QUrl &url, const QList<QPair<QString, QString>> &fields)
{
    QByteArray body;
    for (const auto &[name, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("Accept", "application/json");
    // When the transfer stalls this long, Qt aborts it, which reaches tokenAnswer as status 0 and
    // so Network.
    request.setTransferTimeout(m_config.requestTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return m_nam->post(request, body);
}

void OAuthLoopbackFlow::exchange(const QString &code)
{
    QList<QPair<QString, QString>> fields{
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("code"), code},
        {QStringLiteral("redirect_uri"), m_redirectUri.toString()},
        {QStringLiteral("client_id"), m_config.clientId.trimmed()},
        {QStringLiteral("code_verifier"), QString::fromLatin1(m_verifier)},
    };
    // client_secret is sent only when one is configured.
    if (!m_config.clientSecret.isEmpty())
        fields.append({QStringLiteral("client_secret"), m_config.clientSecret});
    QNetworkReply *reply = postForm(m_config.tokenUrl, fields);
    // The sign-in keeps no earlier refresh token, hence the empty string.
    tokenAnswer(reply, QString(), [this](const OAuthResult &r) { finishSignIn(r); });
}

void OAuthLoopbackFlow::tokenAnswer(QNetworkReply *reply, const QString &keepRefreshToken, Completion done)
{
    // 200 with an access token gives a credential. Status 0 means no HTTP answer. Otherwise
    // invalid_grant wins, then 5xx or 429 count as Network: 400 with invalid_grant gives
    // InvalidGrant, 503 Network, and a 200 without a token ServerRefused. Messages carry only the
    // status and the error code.
    reply->setReadBufferSize(kMaxTokenAnswer);
    connect(reply, &QNetworkReply::finished, this, [reply, keepRefreshToken, done = std::move(done)] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray body = reply->read(kMaxTokenAnswer);
        const QJsonObject json = QJsonDocument::fromJson(body).object();
        OAuthResult r;
        if (status == 200 && !json.value(QStringLiteral("access_token")).toString().isEmpty()) {
            r.credential = OAuthCredential::fromTokenResponse(json, foundation::Environment::current().currentDateTime());
            // A refresh answer without a new refresh token keeps the one that was sent.
            if (r.credential.refreshToken.isEmpty())
                r.credential.refreshToken = keepRefreshToken;
        } else if (status == 0) {
            r.error = OAuthError::Network;
            r.message = QStringLiteral("token endpoint: %1").arg(reply->errorString());
        } else {
            const QString error = json.value(QStringLiteral("error")).toString();
            r.error = error == QLatin1String("invalid_grant") ? OAuthError::InvalidGrant
                      : status >= 500 || status == 429        ? OAuthError::Network
                                                              : OAuthError::ServerRefused;
            r.message = QStringLiteral("token endpoint: HTTP %1 %2").arg(status).arg(error.left(100));
        }
        done(r);
    });
}

void OAuthLoopbackFlow::finishSignIn(OAuthResult result)
{
    // The verifier is zero-filled before it is cleared. The completion is moved out and explicitly
    // nulled, since a moved-from std::function is unspecified; this ends isRunning() and makes a
    // second call deliver nothing.
    m_verifier.fill('\0');
    m_verifier.clear();
    m_state.clear();
    Completion done = std::move(m_signInDone);
    m_signInDone = nullptr;
    if (!done)
        return;
    // Deferring through this object means done runs on a later event-loop turn and not at all if
    // the flow is destroyed first.
    QTimer::singleShot(0, this, [done = std::move(done), result = std::move(result)] { done(result); });
}

// Refresh uses no sign-in state, so it can run alongside one. Config errors and a missing token
// are still answered later, never inside this call.
void OAuthLoopbackFlow::refresh(const QString &refreshToken, Completion done)
{
    QString message;
    OAuthError e = checkConfig(false, &message);
    if (e == OAuthError::None && refreshToken.isEmpty()) {
        e = OAuthError::InvalidGrant;
        message = QStringLiteral("no refresh token");
    }
    if (e != OAuthError::None) {
        QTimer::singleShot(0, this, [done = std::move(done), e, message] { done({e, message, {}}); });
        return;
    }
    QList<QPair<QString, QString>> fields{
        {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
        {QStringLiteral("refresh_token"), refreshToken},
        {QStringLiteral("client_id"), m_config.clientId.trimmed()},
    };
    if (!m_config.clientSecret.isEmpty())
        fields.append({QStringLiteral("client_secret"), m_config.clientSecret});
    tokenAnswer(postForm(m_config.tokenUrl, fields), refreshToken, std::move(done));
}

void OAuthLoopbackFlow::revoke(const OAuthCredential &credential, RevokeCompletion done)
{
    const QUrl url = m_config.revocationUrl;
    QNetworkReply *reply = nullptr;
    // Without a usable revocation URL or access token, the answer is false on a later turn and
    // nothing is sent.
    if (!url.isValid() || !isAllowedServiceUrl(url) || !credential.isValid()) {
        QTimer::singleShot(0, this, [done = std::move(done)] { done(false, QStringLiteral("nothing to revoke")); });
        return;
    }
    // Bearer sends the access token in the header and a literal JSON null as the body.
    if (m_config.revocation == OAuthClientConfig::Revocation::Bearer) {
        QNetworkRequest request(url);
        request.setRawHeader("Authorization", "Bearer " + credential.accessToken.toUtf8());
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setTransferTimeout(m_config.requestTimeoutMs);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        reply = m_nam->post(request, QByteArrayLiteral("null"));
    } else {
        // Form revokes the refresh token when there is one, since revoking it may also end its
        // access tokens, and says which kind with token_type_hint.
        const bool refresh = !credential.refreshToken.isEmpty();
        QList<QPair<QString, QString>> fields{
            {QStringLiteral("token"), refresh ? credential.refreshToken : credential.accessToken},
            {QStringLiteral("token_type_hint"),
             refresh ? QStringLiteral("refresh_token") : QStringLiteral("access_token")},
            {QStringLiteral("client_id"), m_config.clientId.trimmed()},
        };
        if (!m_config.clientSecret.isEmpty())
            fields.append({QStringLiteral("client_secret"), m_config.clientSecret});
        reply = postForm(url, fields);
    }
    connect(reply, &QNetworkReply::finished, this, [reply, done = std::move(done)] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Only 200 counts as success. The message is the network error when no HTTP status came,
        // else "HTTP" with the status.
        done(status == 200, status == 0 ? reply->errorString() : QStringLiteral("HTTP %1").arg(status));
    });
}

} // namespace net
