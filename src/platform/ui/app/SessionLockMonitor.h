#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace ui {

// Tells when the desktop session is locked and unlocked, from the signals on the session bus
// (org.freedesktop.ScreenSaver and org.gnome.ScreenSaver ActiveChanged) and from logind's Lock
// and Unlock of this process's own session on the system bus. Without a bus, or without any of
// these services, it never tells anything.
class SessionLockMonitor : public QObject {
    Q_OBJECT
public:
    explicit SessionLockMonitor(QObject *parent = nullptr);

    // Listens on these buses (in place of any earlier ones). The session of this process is
    // asked of logind on the system bus; until it answers, logind's signals are not taken.
    void watch(QDBusConnection session, QDBusConnection system);
    QString logindSessionPath() const { return m_sessionPath; }

signals:
    void lockedChanged(bool locked);

private slots:
    void onScreenSaverActiveChanged(bool active);
    void onLogindLock();
    void onLogindUnlock();

private:
    void disconnectAll();
    void listenToLogind(const QString &path);

    QString m_sessionName;
    QString m_systemName;
    QString m_sessionPath;
    int m_generation = 0;
};

} // namespace ui
