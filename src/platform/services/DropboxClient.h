#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace services {

// The Dropbox client as the application configures it at launch: an app key, and the
// handler of sign-in redirects.
class DropboxClient {
public:
    using RedirectHandler = std::function<bool(const QUrl &)>;

    // Configures the client; an empty key leaves it unconfigured.
    static void setupWithAppKey(const QString &appKey);
    static QString appKey();
    static bool isConfigured() { return !appKey().isEmpty(); }

    // Completes a pending sign-in from its redirect URL. False when none is pending or the
    // URL is not a Dropbox redirect.
    static bool handleRedirectURL(const QUrl &url);
    // Installed by the sign-in flow while a sign-in is pending (null to remove).
    static void setRedirectHandler(RedirectHandler handler);
};

} // namespace services
