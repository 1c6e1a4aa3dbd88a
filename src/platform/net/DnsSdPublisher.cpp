/*
 * Publishes one DNS-SD service through Avahi, with all client and entry-group work running on
 * Avahi's threaded poll. publish() copies the name, type, domain and port into a fresh Avahi
 * state, creates the poll and client, then starts the poll thread. From there, clientCallback adds
 * the service once the daemon is running, and groupCallback tracks confirmation and renames on
 * collision. unpublish() stops the poll thread before freeing anything. The caller's thread reads
 * only the atomic published flag and the name under nameLock.
 */
#include "platform/net/DnsSdPublisher.h"

#include <QLoggingCategory>
#include <QMutex>

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>

namespace net {

Q_LOGGING_CATEGORY(lcDnsSd, "murmelo.net.dnssd")

// Everything below runs on Avahi's poll thread, or with its lock held.
struct DnsSdPublisher::Avahi {
    AvahiThreadedPoll *poll = nullptr;
    AvahiClient *client = nullptr;
    AvahiEntryGroup *group = nullptr;
    QByteArray name, type, domain;
    quint16 port = 0;
    // Read by isPublished() on the caller's thread while the poll thread writes it, hence atomic.
    std::atomic<bool> published{false};
    // Guards name, which rename() rewrites on the poll thread while publishedName() reads it from
    // the caller's thread.
    mutable QMutex nameLock;

    static void clientCallback(AvahiClient *c, AvahiClientState state, void *userdata);
    static void groupCallback(AvahiEntryGroup *g, AvahiEntryGroupState state, void *userdata);
    void connect();
    void addService(AvahiClient *c);
    void rename();
};

void DnsSdPublisher::Avahi::connect()
{
    int error = 0;
    // AVAHI_CLIENT_NO_FAIL keeps the client alive without a running daemon; it reports states as
    // the daemon appears, so a null client means a harder failure.
    client = avahi_client_new(avahi_threaded_poll_get(poll), AVAHI_CLIENT_NO_FAIL, &Avahi::clientCallback, this, &error);
    if (!client)
        qCInfo(lcDnsSd, "DNS-SD: no Avahi client: %s", avahi_strerror(error));
}

void DnsSdPublisher::Avahi::rename()
{
    // The alternative is computed before locking, since rename() runs only on the poll thread and
    // so is the only writer.
    char *alt = avahi_alternative_service_name(name.constData());
    QMutexLocker lock(&nameLock);
    name = alt;
    avahi_free(alt);
}

void DnsSdPublisher::Avahi::addService(AvahiClient *c)
{
    if (!group)
        group = avahi_entry_group_new(c, &Avahi::groupCallback, this);
    if (!group)
        return;
    // A non-empty group already holds the service, so this returns early; after a reset the group
    // is empty and gets the service again.
    if (!avahi_entry_group_is_empty(group))
        return;
    for (;;) {
        const int rc = avahi_entry_group_add_service(
            group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0), name.constData(), type.constData(),
            domain.isEmpty() ? nullptr : domain.constData(), nullptr, port, nullptr);
        // A name taken at add time is replaced by Avahi's alternative and retried until accepted
        // or another error stops the loop.
        if (rc == AVAHI_ERR_COLLISION) {
            rename();
            continue;
        }
        if (rc < 0) {
            qCInfo(lcDnsSd, "DNS-SD: cannot add the service: %s", avahi_strerror(rc));
            return;
        }
        break;
    }
    const int rc = avahi_entry_group_commit(group);
    if (rc < 0)
        qCInfo(lcDnsSd, "DNS-SD: cannot publish the service: %s", avahi_strerror(rc));
}

void DnsSdPublisher::Avahi::groupCallback(AvahiEntryGroup *g, AvahiEntryGroupState state, void *userdata)
{
    auto *self = static_cast<Avahi *>(userdata);
    switch (state) {
    case AVAHI_ENTRY_GROUP_ESTABLISHED:
        self->published = true;
        break;
    case AVAHI_ENTRY_GROUP_COLLISION:
        self->published = false;
        self->rename();
        // The reset empties the group so that addService does not return early and republishes
        // under the new name.
        avahi_entry_group_reset(g);
        self->addService(avahi_entry_group_get_client(g));
        break;
    case AVAHI_ENTRY_GROUP_FAILURE:
        self->published = false;
        break;
    default:
        break;
    }
}

void DnsSdPublisher::Avahi::clientCallback(AvahiClient *c, AvahiClientState state, void *userdata)
{
    auto *self = static_cast<Avahi *>(userdata);
    switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
        self->addService(c);
        break;
    case AVAHI_CLIENT_S_COLLISION:
    // The service is withdrawn here; the later S_RUNNING state re-adds it into the emptied group.
    case AVAHI_CLIENT_S_REGISTERING:
        self->published = false;
        if (self->group)
            avahi_entry_group_reset(self->group);
        break;
    case AVAHI_CLIENT_FAILURE:
        self->published = false;
        if (avahi_client_errno(c) == AVAHI_ERR_DISCONNECTED) {
            // The daemon went away: wait for it to come back.
            self->group = nullptr;
            avahi_client_free(c);
            self->client = nullptr;
            self->connect();
        }
        break;
    default:
        break;
    }
}

DnsSdPublisher::DnsSdPublisher() = default;

DnsSdPublisher::~DnsSdPublisher()
{
    unpublish();
}

void DnsSdPublisher::publish(const QString &name, const QString &type, const QString &domain, quint16 port)
{
    // Replaces any earlier publication, so at most one service is out at a time.
    unpublish();
    auto a = std::make_unique<Avahi>();
    a->name = name.toUtf8();
    a->type = type.toUtf8();
    // Trailing dots are dropped: "_http._tcp." becomes "_http._tcp" and "local." becomes "local".
    while (a->type.endsWith('.'))
        a->type.chop(1);
    a->domain = domain.toUtf8();
    while (a->domain.endsWith('.'))
        a->domain.chop(1);
    a->port = port;
    a->poll = avahi_threaded_poll_new();
    // Each failure path leaves m_avahi empty, so isPublished() stays false and nothing leaks.
    if (!a->poll)
        return;
    a->connect();
    if (!a->client) {
        avahi_threaded_poll_free(a->poll);
        return;
    }
    if (avahi_threaded_poll_start(a->poll) < 0) {
        avahi_client_free(a->client);
        avahi_threaded_poll_free(a->poll);
        return;
    }
    m_avahi = std::move(a);
}

void DnsSdPublisher::unpublish()
{
    if (!m_avahi)
        return;
    // Stopping joins the poll thread, so no callback can run while the client and the state are
    // freed.
    avahi_threaded_poll_stop(m_avahi->poll);
    if (m_avahi->client)
        avahi_client_free(m_avahi->client); // frees the entry group, which withdraws the service
    avahi_threaded_poll_free(m_avahi->poll);
    m_avahi.reset();
}

bool DnsSdPublisher::isPublished() const
{
    return m_avahi && m_avahi->published;
}

QString DnsSdPublisher::publishedName() const
{
    if (!m_avahi)
        return QString();
    QMutexLocker lock(&m_avahi->nameLock);
    return QString::fromUtf8(m_avahi->name);
}

} // namespace net
