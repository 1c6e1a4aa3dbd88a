#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

#include <memory>

namespace net {

// A network interface as the address choice sees it.
struct InterfaceInfo {
    QString name;
    bool up = false;      // administratively up
    bool running = false; // has a carrier
    bool loopback = false;
    QList<QHostAddress> addresses;
};

// The machine's network interfaces in the order the system lists them. An Environment
// backend: tests install a FakeNetworkInterfaces.
class NetworkInterfaces {
public:
    virtual ~NetworkInterfaces() = default;
    virtual QList<InterfaceInfo> interfaces() const = 0;

    // The installed one, or the system's.
    static std::shared_ptr<NetworkInterfaces> current();

    // The dotted IPv4 address of the first interface that is up and running, is not a
    // loopback and has a non-loopback IPv4 address; empty when there is none.
    static QString localIPv4Address(const QList<InterfaceInfo> &interfaces);
};

// QNetworkInterface's answer.
class SystemNetworkInterfaces : public NetworkInterfaces {
public:
    QList<InterfaceInfo> interfaces() const override;
};

class FakeNetworkInterfaces : public NetworkInterfaces {
public:
    QList<InterfaceInfo> list;
    QList<InterfaceInfo> interfaces() const override { return list; }
};

} // namespace net
