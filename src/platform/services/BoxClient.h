#pragma once

#include "platform/services/BoxFiles.h"
#include "platform/services/OAuthSession.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

namespace services {

// The Box client: the application's credentials, the stored users (each an ordinary OAuth 2
// session, tokens in the keychain), sign-in through the browser and sign-out, and the files of
// each signed-in user (BoxFiles).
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
    QUrl uploadBase() const { return m_uploadBase; }

    // The files of a stored user, made on first use (null for a user not signed in). Gone
    // when the user logs out.
    BoxFiles *files(const QString &userId);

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
    QUrl m_uploadBase;
    QHash<QString, QPointer<BoxFiles>> m_files;
};

} // namespace services
