#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>

namespace services {

// The Google sign-in component: completes a pending sign-in from a redirect URL.
class GoogleSignIn {
public:
    using URLHandler = std::function<bool(const QUrl &, const QString &, const QVariant &)>;

    static GoogleSignIn &sharedInstance();

    // False when no sign-in is pending or the URL is not its redirect.
    bool handleURL(const QUrl &url, const QString &sourceApplication, const QVariant &annotation);
    // Installed by the sign-in flow while a sign-in is pending (null to remove).
    void setURLHandler(URLHandler handler) { m_handler = std::move(handler); }

private:
    URLHandler m_handler;
};

} // namespace services
