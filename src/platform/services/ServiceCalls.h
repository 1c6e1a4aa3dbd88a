#pragma once

#include "platform/net/CloudTransport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QSet>

#include <functional>
#include <optional>

namespace services {

// What the REST clients share around net::CloudTransport.

// The client of the run, made on first use and gone with the application object.
template <class Client>
Client &sharedClient(QPointer<Client> &slot)
{
    if (!slot)
        slot = new Client(QCoreApplication::instance());
    return *slot;
}

// A service's own error kinds for the failures the transport knows by itself. A rate limit
// with no kind of its own is left, like every other error status, to the service's answer.
template <class Kind>
struct TransportKinds {
    Kind signInAgain;
    Kind insecure;
    Kind unsafeName;
    Kind exists;
    Kind localFile;
    Kind diskFull;   // the download's disk (or quota) is full
    Kind network;    // cut connections, short bodies
    Kind unknownEnd; // a body whose end nothing marked: it may have been cut
    Kind cancelled;
    std::optional<Kind> rateLimited;
};

// The HTTP status of a failed call: the transport's, else the answer's.
inline int statusOf(const net::ApiResponse &response, const net::TransferError &error)
{
    return error.status ? error.status : response.status;
}

// Sets *kind and answers true where the transport's own kind says what went wrong; false for
// success and for an error answer that the service's body explains.
template <class Kind>
bool kindFromTransport(const net::TransferError &error, const TransportKinds<Kind> &kinds, Kind *kind)
{
    using TK = net::TransferError::Kind;
    switch (error.kind) {
    case TK::None:
    case TK::Http:
        return false;
    case TK::RateLimited:
        if (!kinds.rateLimited)
            return false;
        *kind = *kinds.rateLimited;
        return true;
    case TK::SignInAgain:
        *kind = kinds.signInAgain;
        return true;
    case TK::Insecure:
        *kind = kinds.insecure;
        return true;
    case TK::UnsafeName:
        *kind = kinds.unsafeName;
        return true;
    case TK::Exists:
        *kind = kinds.exists;
        return true;
    case TK::LocalFile:
        *kind = kinds.localFile;
        return true;
    case TK::DiskFull:
        *kind = kinds.diskFull;
        return true;
    case TK::UnknownEnd:
        *kind = kinds.unknownEnd;
        return true;
    case TK::Cancelled:
        *kind = kinds.cancelled;
        return true;
    case TK::Network:
    case TK::SizeMismatch:
        *kind = kinds.network;
        return true;
    }
    return false;
}

// How far one paged listing may go: more pages or entries than a folder anyone browses
// holds, or longer than anyone waits, end it with an error instead of running on.
struct ListingLimits {
    int maxPages = 2000;
    qsizetype maxEntries = 100000;
    qint64 maxMs = 120000; // the whole listing, its pages' requests included
};

// The walk of one paged listing: the markers it followed (cursor, page token, next link, next
// offset), the pages and entries so far and its clock. A marker seen before, or a limit
// passed, means it must stop: it ends with an error, never as if the folder were whole.
class PageMarkers {
public:
    explicit PageMarkers(const ListingLimits &limits = {})
        : m_limits(limits)
    {
        m_clock.start();
    }

    // Takes the marker of the next page, with the number of entries gathered so far; false
    // where the listing must stop instead (stopReason() says why).
    bool advance(const QString &marker, qsizetype entries)
    {
        if (m_seen.contains(marker)) {
            m_reason = QStringLiteral("the listing does not advance");
            return false;
        }
        if (m_seen.size() + 1 >= m_limits.maxPages || entries >= m_limits.maxEntries || remainingMs() <= 0) {
            m_reason = QStringLiteral("the listing does not end within its limits");
            return false;
        }
        m_seen.insert(marker);
        return true;
    }
    QString stopReason() const { return m_reason; }
    // Pages followed after the first.
    qsizetype pagesFollowed() const { return m_seen.size(); }
    // What the listing may still take; the deadline of its next request.
    qint64 remainingMs() const { return m_limits.maxMs - m_clock.elapsed(); }

private:
    ListingLimits m_limits;
    QElapsedTimer m_clock;
    QSet<QString> m_seen;
    QString m_reason;
};

// The start of a service's error: the status and the transport's message, and the kind where
// the transport knows by itself what went wrong. True when that is the whole error (success,
// or a failure without an answer for the service to explain).
template <class Error, class Kind>
bool errorFromTransport(Error *e, const net::ApiResponse &response, const net::TransferError &error,
                        const TransportKinds<Kind> &kinds)
{
    e->status = statusOf(response, error);
    e->message = error.message;
    return error.ok() || kindFromTransport(error, kinds, &e->kind);
}

// An error answer that said nothing readable is named by its status.
template <class Error>
void nameByStatus(Error *e)
{
    if (e->message.isEmpty())
        e->message = QStringLiteral("HTTP %1").arg(e->status);
}

// The calls of a client that a caller may cancel by the id it was given.
class PendingCalls {
public:
    using Id = quint64;

    Id next() { return m_next++; }
    // Cancelling id cancels the transfer (while the transport is there).
    void track(Id id, net::CloudTransport *transport, net::CloudTransport::Id transfer)
    {
        QPointer<net::CloudTransport> guard(transport);
        m_cancels.insert(id, [guard, transfer] {
            if (guard)
                guard->cancel(transfer);
        });
    }
    void track(Id id, std::function<void()> cancel) { m_cancels.insert(id, std::move(cancel)); }
    void finished(Id id) { m_cancels.remove(id); }
    void cancel(Id id)
    {
        if (auto cancel = m_cancels.take(id))
            cancel();
    }

private:
    Id m_next = 1;
    QHash<Id, std::function<void()>> m_cancels;
};

} // namespace services
