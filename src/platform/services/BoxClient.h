#pragma once

#include <QString>

namespace services {

// The Box client's application credentials, given once at launch.
class BoxClient {
public:
    static void setClientIdAndSecret(const QString &clientId, const QString &clientSecret);
    static QString clientId();
    static QString clientSecret();
    static bool isConfigured() { return !clientId().isEmpty() && !clientSecret().isEmpty(); }
};

} // namespace services
