#pragma once

#include "platform/net/HttpServer.h"
#include "platform/services/ServiceConfiguration.h"
#include "platform/services/fake/FakeAuthorizationServer.h"

#include <QJsonObject>
#include <QObject>
#include <QUrl>

namespace services::fake {

// Sign-in only, for Box and Google: one authorisation server under /oauth and the two account
// questions (Box's GET /2.0/users/me, Drive's GET /drive/v3/about), on a net::HttpServer at
// 127.0.0.1. Other requests answer 404; a request without a valid token answers 401.
class FakeAccounts : public QObject {
    Q_OBJECT
public:
    explicit FakeAccounts(QObject *parent = nullptr);
    ~FakeAccounts() override;

    bool start(QString *error = nullptr);
    QUrl baseUrl() const;
    FakeAuthorizationServer &auth() { return *m_auth; }
    net::HttpServer &server() { return *m_server; }

    QJsonObject boxUser{{"type", "user"}, {"id", "4242"}, {"name", "Ann Box"}};
    QJsonObject driveUser{{"displayName", "Ann Drive"}, {"permissionId", "p-77"}, {"emailAddress", "ann@example.com"}};

    // Box's and Google's client id and secret, sign-in addresses and account addresses.
    void configure(MapServiceConfiguration &config) const;

private:
    void serve(net::HttpExchange &ex);

    net::HttpServer *m_server;
    FakeAuthorizationServer *m_auth;
};

} // namespace services::fake
