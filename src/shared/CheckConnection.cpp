/*
 * Asks the current Reachability for the network's state. Both queries need a Reachability with
 * readable flags, a status other than NotReachable, and no connection required first; only
 * checkIntenetRechable stores its answer in isInternetAvailable, while start() reports without
 * storing.
 */
#include "shared/CheckConnection.h"

#include "platform/foundation/Reachability.h"

using foundation::Reachability;

bool CheckConnection::start()
{
    return connectedToNetwork();
}

bool CheckConnection::checkIntenetRechable()
{
    const auto reach = Reachability::current();
    const bool reachable = reach && reach->flagsAvailable()
                           && reach->currentStatus() != Reachability::Status::NotReachable;
    isInternetAvailable = reachable && !reach->connectionRequired();
    return isInternetAvailable;
}

bool CheckConnection::connectedToNetwork() const
{
    const auto reach = Reachability::current();
    if (!reach || !reach->flagsAvailable())
        return false;
    return reach->currentStatus() != Reachability::Status::NotReachable && !reach->connectionRequired();
}
