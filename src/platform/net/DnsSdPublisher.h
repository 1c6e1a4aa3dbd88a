#pragma once

#include <QString>

#include <atomic>
#include <memory>

namespace net {

// Publishes one service by DNS-SD through the Avahi daemon, from Avahi's own poll thread.
// Never blocks and never fails its caller: without a daemon (or a system bus) nothing is
// published, and a daemon that starts or restarts later gets the service then.
class DnsSdPublisher {
public:
    DnsSdPublisher();
    ~DnsSdPublisher(); // unpublishes
    DnsSdPublisher(const DnsSdPublisher &) = delete;
    DnsSdPublisher &operator=(const DnsSdPublisher &) = delete;

    // type as "_http._tcp." or "_http._tcp"; domain "local." or empty for the default.
    void publish(const QString &name, const QString &type, const QString &domain, quint16 port);
    void unpublish();
    // True once the daemon confirmed the service.
    bool isPublished() const;
    // The name in use (the daemon may have chosen another one after a collision).
    QString publishedName() const;

    struct Avahi;

private:
    std::unique_ptr<Avahi> m_avahi;
};

} // namespace net
