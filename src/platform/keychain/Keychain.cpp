/*
 * Gives each keychain status a short log text and checks existence by default through read. It
 * answers the keychain backend installed in the environment, or else one shared Secret Service
 * keychain.
 */
#include "platform/keychain/Keychain.h"

#include "platform/foundation/Environment.h"
#include "platform/keychain/SecretServiceKeychain.h"

namespace keychain {

QString describe(Status status)
{
    switch (status) {
    case Status::Ok:
        return QStringLiteral("ok");
    case Status::NotFound:
        return QStringLiteral("no such item");
    case Status::NoBackend:
        return QStringLiteral("no keychain service available");
    case Status::Locked:
        return QStringLiteral("keychain locked");
    case Status::Denied:
        return QStringLiteral("keychain access denied");
    case Status::Failed:
        return QStringLiteral("keychain error");
    }
    return QString();
}

void Keychain::exists(const QString &service, const QString &account, QObject *context, Completion done)
{
    read(service, account, context, [done = std::move(done)](const Result &r) {
        Result answer = r;
        // The secret bytes are overwritten with zeros before they are dropped, so the answer
        // carries only the status and message from the read.
        answer.data.fill('\0');
        answer.data.clear();
        if (done)
            done(answer);
    });
}

std::shared_ptr<Keychain> Keychain::current()
{
    if (auto installed = foundation::Environment::current().get<Keychain>())
        return installed;
    static const std::shared_ptr<Keychain> system = std::make_shared<SecretServiceKeychain>();
    return system;
}

} // namespace keychain
