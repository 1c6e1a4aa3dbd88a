#include "platform/services/DropboxClient.h"

namespace services {

namespace {
QString &storedKey()
{
    static QString key;
    return key;
}
DropboxClient::RedirectHandler &storedHandler()
{
    static DropboxClient::RedirectHandler handler;
    return handler;
}
} // namespace

void DropboxClient::setupWithAppKey(const QString &appKey) { storedKey() = appKey.trimmed(); }
QString DropboxClient::appKey() { return storedKey(); }

bool DropboxClient::handleRedirectURL(const QUrl &url)
{
    const auto &handler = storedHandler();
    return handler ? handler(url) : false;
}

void DropboxClient::setRedirectHandler(RedirectHandler handler) { storedHandler() = std::move(handler); }

} // namespace services
