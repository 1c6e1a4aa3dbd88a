/*
 * Supplies the machine's network interfaces through a replaceable backend and picks a local IPv4
 * address from any such list. current() prefers a backend installed in the Environment, so tests
 * can substitute a fake. The system backend only copies what QNetworkInterface reports.
 */
#include "platform/net/NetworkInterfaces.h"

#include "platform/foundation/Environment.h"

#include <QNetworkInterface>

namespace net {

std::shared_ptr<NetworkInterfaces> NetworkInterfaces::current()
{
    // An installed backend is looked up on each call; the system one is created once, on the first
    // call that falls back to it.
    if (auto installed = foundation::Environment::current().get<NetworkInterfaces>())
        return installed;
    static const std::shared_ptr<NetworkInterfaces> system = std::make_shared<SystemNetworkInterfaces>();
    return system;
}

QString NetworkInterfaces::localIPv4Address(const QList<InterfaceInfo> &interfaces)
{
    for (const InterfaceInfo &i : interfaces) {
        if (!i.up || !i.running || i.loopback)
            continue;
        for (const QHostAddress &a : i.addresses) {
            // Interfaces are tried in list order, so of two usable ones the earlier wins; IPv6
            // addresses are passed over.
            if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
                return a.toString();
        }
    }
    return QString();
}

QList<InterfaceInfo> SystemNetworkInterfaces::interfaces() const
{
    QList<InterfaceInfo> out;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        InterfaceInfo info;
        info.name = iface.name();
        info.up = flags.testFlag(QNetworkInterface::IsUp);
        info.running = flags.testFlag(QNetworkInterface::IsRunning);
        info.loopback = flags.testFlag(QNetworkInterface::IsLoopBack);
        for (const QNetworkAddressEntry &entry : iface.addressEntries())
            info.addresses << entry.ip();
        out << info;
    }
    return out;
}

} // namespace net
