/*
 * Runs a loopback HTTP server for Box and Google sign-in tests. The constructor routes every
 * request to serve. serve first lets the authorisation server claim its /oauth routes, then
 * answers the two account questions only for a bearer token that server reports as valid.
 * configure takes every address from baseUrl, which comes from the listening server, and writes
 * them into a configuration so the clients under test talk to this fake.
 */
#include "platform/services/fake/FakeAccounts.h"

#include "platform/services/fake/FakeHttp.h"

#include <QJsonDocument>

namespace services::fake {

FakeAccounts::FakeAccounts(QObject *parent)
    : QObject(parent)
    , m_server(new net::HttpServer(this))
    , m_auth(new FakeAuthorizationServer(this))
{
    // The server binds only to the loopback address, so nothing off this machine can reach the
    // fake.
    m_server->options().address = QHostAddress::LocalHost;
    m_server->setHandler([this](net::HttpExchange &ex) { serve(ex); });
    // These values replace the authorisation server's defaults, and configure hands the same pair
    // to both services, so token requests from either one pass the client check.
    m_auth->clientId = QStringLiteral("registered-id");
    m_auth->clientSecret = QStringLiteral("registered-secret");
}

FakeAccounts::~FakeAccounts()
{
    m_server->close();
}

bool FakeAccounts::start(QString *error)
{
    return m_server->listen(error);
}

QUrl FakeAccounts::baseUrl() const
{
    return loopbackOrigin(*m_server);
}

void FakeAccounts::configure(MapServiceConfiguration &config) const
{
    const QString base = baseUrl().toString();
    // Both services get the same credentials and the same /oauth endpoints because one
    // authorisation server serves them both.
    for (const QString &service : {QStringLiteral("box"), QStringLiteral("google")}) {
        config.set(service + QStringLiteral("/client_id"), m_auth->clientId);
        config.set(service + QStringLiteral("/client_secret"), m_auth->clientSecret);
        config.set(service + QStringLiteral("/authorize_url"), base + QStringLiteral("/oauth/authorize"));
        config.set(service + QStringLiteral("/token_url"), base + QStringLiteral("/oauth/token"));
        config.set(service + QStringLiteral("/revoke_url"), base + QStringLiteral("/oauth/revoke"));
    }
    config.set(config::BoxApiBase, base);
    config.set(config::GoogleUserInfoUrl, base + QStringLiteral("/drive/v3/about?fields=user"));
    config.set(config::GoogleApiBase, base);
}

void FakeAccounts::serve(net::HttpExchange &ex)
{
    if (m_auth->handle(ex, "/oauth"))
        return;
    const auto json = [&](int status, const QJsonObject &o) {
        ex.respond(net::HttpResponse::bytes(status, QJsonDocument(o).toJson(QJsonDocument::Compact), "application/json"));
    };
    // A missing, unknown or expired bearer answers 401 with an empty JSON object before the path
    // is looked at, so without a valid token even an unknown path gets 401 rather than 404.
    if (m_auth->check(m_auth->bearerOf(ex.request())) != FakeAuthorizationServer::TokenState::Valid)
        json(401, {});
    else if (ex.request().path == "/2.0/users/me")
        json(200, boxUser);
    else if (ex.request().path == "/drive/v3/about")
        json(200, {{"user", driveUser}});
    else
        ex.respond(net::HttpResponse::bytes(404, "no"));
}

} // namespace services::fake
