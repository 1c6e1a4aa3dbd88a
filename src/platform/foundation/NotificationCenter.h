#pragma once

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <vector>

namespace foundation {

struct Notification {
    QString name;
    QVariant object;
    QVariantMap userInfo;
};

// Named notifications, posted synchronously on the caller's thread. An observer is tied to
// an owner QObject and goes away with it (or with removeObserver); a null owner keeps the
// observer until removeObserver(nullptr, name). Observers may be added or removed during a
// post: one removed is not called afterwards, one added is called from the next post on.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification &)>;

    static NotificationCenter &defaultCenter();

    void addObserver(QObject *owner, const QString &name, Handler handler);
    void removeObserver(QObject *owner, const QString &name = QString());
    // Calls every observer of name, in the order they were added, before returning.
    void post(const QString &name, const QVariant &object = QVariant(), const QVariantMap &userInfo = {});
    int observerCount(const QString &name) const;

private:
    struct Entry {
        QPointer<QObject> owner;
        QString name;
        Handler handler;
        quint64 id;
        bool owned;
    };
    void purgeLocked();
    mutable QMutex m_mutex;
    std::vector<Entry> m_entries;
    quint64 m_nextId = 1;
};

} // namespace foundation
