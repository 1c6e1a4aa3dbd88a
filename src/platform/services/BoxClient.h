#pragma once

#include "platform/services/OAuthSession.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

namespace services {

// The Box client's sign-in half: the application's credentials, the stored users (each an
// ordinary OAuth 2 session, tokens in the keychain), sign-in through the browser and sign-out.
class BoxClient : public QObject {
    Q_OBJECT
public:
    // The application's credentials, given once at launch; empty ones leave the client to
    // the configuration's.
    static void setClientIdAndSecret(const QString &clientId, const QString &clientSecret);
    static QString clientId();
    static QString clientSecret();
    static bool isConfigured() { return !clientId().isEmpty() && !clientSecret().isEmpty(); }

    static BoxClient &shared();
    static void resetShared();

    explicit BoxClient(QObject *parent = nullptr);

    struct User {
        QString id;
        QString name;
    };
    using UserDone = std::function<void(const User &user, const SessionResult &result)>;

    OAuthSession &session() { return *m_session; }
    QUrl apiBase() const { return m_apiBase; }

    // Reads the stored users from the keychain.
    void loadUsers(OAuthSession::Done done);
    // The users signed in with an ordinary OAuth 2 session, in the order they signed in.
    QList<User> storedUsers() const;
    // Signs a user in through the browser. A user who closes the page (or lets it time out)
    // gets Cancelled, which the list shows nothing for.
    void authenticate(UserDone done);
    // Revokes the user's tokens and forgets the user.
    void logout(const QString &userId, OAuthSession::Done done);

private:
    OAuthSession *m_session;
    QUrl m_apiBase;
};

} // namespace services
