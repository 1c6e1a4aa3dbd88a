/*
 * Turns screen saver ActiveChanged signals on the session bus and logind Lock and Unlock signals
 * for this process's own session on the system bus into one lockedChanged signal. watch() first
 * drops every earlier subscription, then subscribes to the screen savers at once and asks logind
 * asynchronously for the session path. Only when that reply arrives does listenToLogind subscribe
 * to the session's signals. The stored connection names and session path let disconnectAll() undo
 * what was connected, and a generation counter makes replies to an earlier watch() call be
 * ignored.
 */
#include "platform/ui/app/SessionLockMonitor.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace ui {

namespace {

// Each screen saver service emits its signal under its own name.
const char *const kScreenSavers[] = {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"};
const QString kActiveChanged = QStringLiteral("ActiveChanged");
const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kLogindSession = QStringLiteral("org.freedesktop.login1.Session");

} // namespace

SessionLockMonitor::SessionLockMonitor(QObject *parent)
    : QObject(parent)
{
}

void SessionLockMonitor::watch(QDBusConnection session, QDBusConnection system)
{
    disconnectAll();
    // Each watch() call gets a new generation; a GetSessionByPID reply that arrives after a later
    // call still carries the old number and is dropped, so it cannot subscribe to a stale session.
    const int generation = ++m_generation;
    if (session.isConnected()) {
        // The connection's name is kept, not the object, so disconnectAll() and listenToLogind()
        // can look the same connection up again by name.
        m_sessionName = session.name();
        // An empty path matches any object path, so ActiveChanged is taken from whichever object
        // the service emits it on; each service name doubles as the interface name.
        for (const char *service : kScreenSavers)
            session.connect(QString::fromLatin1(service), QString(), QString::fromLatin1(service), kActiveChanged, this,
                            SLOT(onScreenSaverActiveChanged(bool)));
    }
    if (system.isConnected()) {
        m_systemName = system.name();
        QDBusMessage call = QDBusMessage::createMethodCall(kLogind, kLogindPath, kLogindManager,
                                                           QStringLiteral("GetSessionByPID"));
        call << uint(QCoreApplication::applicationPid());
        // The reply is awaited for at most 5000 ms; the watcher is parented to this monitor.
        auto *watcher = new QDBusPendingCallWatcher(system.asyncCall(call, 5000), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, generation](QDBusPendingCallWatcher *w) {
            // deleteLater rather than delete, since the watcher is still emitting finished.
            w->deleteLater();
            const QDBusPendingReply<QDBusObjectPath> reply = *w;
            // Not in a logind session (or no logind): only the screen savers tell.
            if (generation == m_generation && !reply.isError())
                listenToLogind(reply.value().path());
        });
    }
}

void SessionLockMonitor::listenToLogind(const QString &path)
{
    QDBusConnection system(m_systemName);
    if (path.isEmpty() || !system.isConnected())
        return;
    // Stored only once the path is known, so disconnectAll() knows which Lock and Unlock
    // subscriptions exist to undo.
    m_sessionPath = path;
    system.connect(kLogind, path, kLogindSession, QStringLiteral("Lock"), this, SLOT(onLogindLock()));
    system.connect(kLogind, path, kLogindSession, QStringLiteral("Unlock"), this, SLOT(onLogindUnlock()));
}

void SessionLockMonitor::disconnectAll()
{
    if (!m_sessionName.isEmpty()) {
        QDBusConnection session(m_sessionName);
        for (const char *service : kScreenSavers)
            session.disconnect(QString::fromLatin1(service), QString(), QString::fromLatin1(service), kActiveChanged,
                               this, SLOT(onScreenSaverActiveChanged(bool)));
    }
    // logind subscriptions exist only after a session path was stored; without one there is
    // nothing to undo on the system bus.
    if (!m_systemName.isEmpty() && !m_sessionPath.isEmpty()) {
        QDBusConnection system(m_systemName);
        system.disconnect(kLogind, m_sessionPath, kLogindSession, QStringLiteral("Lock"), this, SLOT(onLogindLock()));
        system.disconnect(kLogind, m_sessionPath, kLogindSession, QStringLiteral("Unlock"), this, SLOT(onLogindUnlock()));
    }
    // With the names cleared, a second disconnectAll() does nothing, and a watch() on unconnected
    // buses leaves no old names behind.
    m_sessionName.clear();
    m_systemName.clear();
    m_sessionPath.clear();
}

void SessionLockMonitor::onScreenSaverActiveChanged(bool active)
{
    // Both sources feed the same signal with nothing merged, so one lock reported by a screen
    // saver and by logind emits lockedChanged(true) twice.
    emit lockedChanged(active);
}

void SessionLockMonitor::onLogindLock()
{
    emit lockedChanged(true);
}

void SessionLockMonitor::onLogindUnlock()
{
    emit lockedChanged(false);
}

} // namespace ui
