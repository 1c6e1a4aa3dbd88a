#include "platform/services/GoogleSignIn.h"

namespace services {

GoogleSignIn &GoogleSignIn::sharedInstance()
{
    static GoogleSignIn instance;
    return instance;
}

bool GoogleSignIn::handleURL(const QUrl &url, const QString &sourceApplication, const QVariant &annotation)
{
    return m_handler ? m_handler(url, sourceApplication, annotation) : false;
}

} // namespace services
