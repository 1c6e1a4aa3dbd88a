#pragma once

#include "platform/services/OAuthSession.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <functional>

namespace services {

// The Google sign-in component: the application's OAuth client id, the scopes asked for,
// the stored authorisation (tokens in the keychain), the browser sign-in and sign-out.
class GoogleSignIn : public QObject {
    Q_OBJECT
public:
    using URLHandler = std::function<bool(const QUrl &, const QString &, const QVariant &)>;

    static inline const QString DriveAppDataScope = QStringLiteral("https://www.googleapis.com/auth/drive.appdata");
    static inline const QString DriveFileScope = QStringLiteral("https://www.googleapis.com/auth/drive.file");

    static GoogleSignIn &sharedInstance();
    // Drops the instance of the run (tests: after installing another configuration).
    static void resetSharedInstance();

    explicit GoogleSignIn(QObject *parent = nullptr);

    // False when no sign-in is pending or the URL is not its redirect.
    bool handleURL(const QUrl &url, const QString &sourceApplication, const QVariant &annotation);
    // Installed by a sign-in flow while a sign-in is pending (null to remove).
    void setURLHandler(URLHandler handler) { m_handler = std::move(handler); }

    // An empty id leaves the configuration's.
    void setClientID(const QString &clientId);
    QString clientID() const;
    void setScopes(const QStringList &scopes);
    QStringList scopes() const { return m_scopes; }

    struct User {
        QString userID;
        QString name;
        QString email;
    };
    using UserDone = std::function<void(const User &user, const SessionResult &result)>;

    OAuthSession &session() { return *m_session; }
    void loadAuthorization(OAuthSession::Done done);
    bool hasAuthInKeychain() const { return m_session->isSignedIn(); }
    User currentUser() const;
    // Browser sign-in. With a route, the redirect goes through the app's URL handling, which
    // offers it to handleURL().
    void signIn(UserDone done, net::OAuthLoopbackFlow::RedirectRoute route = {});
    // Revokes and forgets the stored authorisation.
    void disconnect(OAuthSession::Done done);

private:
    URLHandler m_handler;
    OAuthSession *m_session;
    QStringList m_scopes;
    QString m_clientId;
};

} // namespace services
