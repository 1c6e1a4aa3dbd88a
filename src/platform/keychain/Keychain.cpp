#include "platform/keychain/Keychain.h"

#include "platform/foundation/Environment.h"
#include "platform/keychain/SecretServiceKeychain.h"

namespace keychain {

QString describe(Status status)
{
    switch (status) {
    case Status::Ok: return QStringLiteral("ok");
    case Status::NotFound: return QStringLiteral("no such item");
    case Status::NoBackend: return QStringLiteral("no keychain service available");
    case Status::Locked: return QStringLiteral("keychain locked");
    case Status::Denied: return QStringLiteral("keychain access denied");
    case Status::Failed: return QStringLiteral("keychain error");
    }
    return QString();
}

std::shared_ptr<Keychain> Keychain::current()
{
    if (auto installed = foundation::Environment::current().get<Keychain>())
        return installed;
    static const std::shared_ptr<Keychain> system = std::make_shared<SecretServiceKeychain>();
    return system;
}

} // namespace keychain
