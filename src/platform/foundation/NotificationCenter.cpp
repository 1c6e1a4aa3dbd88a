/*
 * Keeps a mutex-guarded list of observer entries, each with a unique id, and delivers posts on the
 * caller's thread. post copies the matching handlers out under the lock and then calls each one
 * with the lock released, checking again by id just before the call that the entry still exists
 * and its owner lives. Because of that, a handler may add or remove observers without deadlock.
 * Entries whose owner QObject was destroyed are purged lazily on add, remove and post.
 */
#include "platform/foundation/NotificationCenter.h"

#include <QMutexLocker>

#include <algorithm>

namespace foundation {

NotificationCenter &NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

void NotificationCenter::purgeLocked()
{
    // An owned entry whose QPointer has gone null belongs to a destroyed owner; entries added with
    // a null owner are unowned and are kept.
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(), [](const Entry &e) { return e.owned && !e.owner; }),
                    m_entries.end());
}

void NotificationCenter::addObserver(QObject *owner, const QString &name, Handler handler)
{
    if (!handler)
        return;
    QMutexLocker lock(&m_mutex);
    purgeLocked();
    m_entries.push_back(Entry{owner, name, std::move(handler), m_nextId++, owner != nullptr});
}

void NotificationCenter::removeObserver(QObject *owner, const QString &name)
{
    QMutexLocker lock(&m_mutex);
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [&](const Entry &e) {
                                       // A null owner matches only entries added without an owner,
                                       // never owned entries whose owner has since died. An empty
                                       // name removes every entry of that owner.
                                       const bool sameOwner = e.owned ? e.owner == owner : owner == nullptr;
                                       return sameOwner && (name.isEmpty() || e.name == name);
                                   }),
                    m_entries.end());
    purgeLocked();
}

void NotificationCenter::post(const QString &name, const QVariant &object, const QVariantMap &userInfo)
{
    const Notification note{name, object, userInfo};
    // Handlers are copied, so each one can still be called even if its entry is erased during the
    // post.
    std::vector<std::pair<quint64, Handler>> targets;
    {
        QMutexLocker lock(&m_mutex);
        purgeLocked();
        for (const Entry &e : m_entries) {
            if (e.name == name)
                targets.emplace_back(e.id, e.handler);
        }
    }
    for (auto &[id, handler] : targets) {
        bool live = false;
        {
            // Observers removed (or whose owner went away) since the post began are skipped.
            QMutexLocker lock(&m_mutex);
            for (const Entry &e : m_entries) {
                if (e.id == id) {
                    // An entry that is gone, or whose owner died, leaves live false and is
                    // skipped.
                    live = !e.owned || e.owner;
                    break;
                }
            }
        }
        if (live)
            handler(note);
    }
}

int NotificationCenter::observerCount(const QString &name) const
{
    QMutexLocker lock(&m_mutex);
    // Entries whose owner died but that are not yet purged are left out of the count.
    return int(std::count_if(m_entries.begin(), m_entries.end(),
                             [&](const Entry &e) { return e.name == name && (!e.owned || e.owner); }));
}

} // namespace foundation
