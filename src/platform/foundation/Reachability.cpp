/*
 * Answers reachability from Qt's QNetworkInformation when a backend is loaded, and otherwise from
 * whether any running, non-loopback interface has an address. current() prefers an instance
 * installed in the Environment and falls back to one SystemReachability shared by all callers. The
 * backend is loaded at most once, and only from the main thread; until a main-thread call has
 * tried, other threads get no backend and use the interface fallback. Any exception reads as not
 * reachable and as no connection required.
 */
#include "platform/foundation/Reachability.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Environment.h"

#include <QHostAddress>
#include <QNetworkInformation>
#include <QNetworkInterface>

#include <atomic>
#include <mutex>

namespace foundation {

namespace {

// Loads Qt's network information backend once, on the main thread.
QNetworkInformation *networkInformation()
{
    static std::once_flag once;
    static std::atomic<bool> tried{false};
    // Off the main thread nothing is loaded here; the instance is read only once a main-thread
    // call has tried to load it.
    if (!Dispatch::isMainThread())
        return tried ? QNetworkInformation::instance() : nullptr;
    std::call_once(once, [] {
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
        tried = true;
    });
    return QNetworkInformation::instance();
}

bool interfaceUp()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &i : interfaces) {
        const auto flags = i.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning)
            || (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &e : i.addressEntries()) {
            if (!e.ip().isLoopback() && !e.ip().isNull())
                return true;
        }
    }
    return false;
}

} // namespace

std::shared_ptr<Reachability> Reachability::current()
{
    if (auto installed = Environment::current().get<Reachability>())
        return installed;
    static const std::shared_ptr<Reachability> system = std::make_shared<SystemReachability>();
    return system;
}

Reachability::Status SystemReachability::currentStatus() const
{
    try {
        if (QNetworkInformation *info = networkInformation()) {
            switch (info->reachability()) {
            case QNetworkInformation::Reachability::Online:
            case QNetworkInformation::Reachability::Site:
                // Online and Site both count as reachable; only a cellular medium maps to WWAN,
                // and any other medium, unknown included, maps to WiFi.
                return info->transportMedium() == QNetworkInformation::TransportMedium::Cellular
                           ? Status::ReachableViaWWAN
                           : Status::ReachableViaWiFi;
            case QNetworkInformation::Reachability::Disconnected:
            case QNetworkInformation::Reachability::Local:
                return Status::NotReachable;
            case QNetworkInformation::Reachability::Unknown:
                break;
            }
        }
        // Reached with no backend or an Unknown answer; interfaces tell no medium, so any usable
        // address counts as WiFi.
        return interfaceUp() ? Status::ReachableViaWiFi : Status::NotReachable;
    } catch (...) {
        return Status::NotReachable;
    }
}

bool SystemReachability::connectionRequired() const
{
    try {
        if (QNetworkInformation *info = networkInformation())
            return info->isBehindCaptivePortal();
    } catch (...) {
    }
    return false;
}

} // namespace foundation
