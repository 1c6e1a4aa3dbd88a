#include "platform/services/BoxClient.h"

namespace services {

namespace {
struct Credentials {
    QString id;
    QString secret;
};
Credentials &stored()
{
    static Credentials c;
    return c;
}
} // namespace

void BoxClient::setClientIdAndSecret(const QString &clientId, const QString &clientSecret)
{
    stored() = {clientId.trimmed(), clientSecret.trimmed()};
}
QString BoxClient::clientId() { return stored().id; }
QString BoxClient::clientSecret() { return stored().secret; }

} // namespace services
