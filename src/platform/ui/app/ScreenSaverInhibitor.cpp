/*
 * Keeps the screen from blanking while asked to, through the freedesktop ScreenSaver service on
 * the session bus. setInhibited records the wish and sync reconciles it: with no cookie it sends
 * Inhibit asynchronously and sets m_pending, and with a cookie no longer wanted it sends
 * UnInhibit. The Inhibit answer runs sync again, so a wish changed during the call is applied
 * afterwards.
 */
#include "platform/ui/app/ScreenSaverInhibitor.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QPointer>

namespace ui {

namespace {
const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");

// A release whose reply is not awaited; with no session bus it does nothing.
void unInhibit(uint cookie)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("UnInhibit"));
    call << cookie;
    bus.call(call, QDBus::NoBlock);
}
} // namespace

ScreenSaverInhibitor::ScreenSaverInhibitor(QObject *parent)
    : QObject(parent)
{
}

// A cookie still on its way is handled by the watcher's callback, not here.
ScreenSaverInhibitor::~ScreenSaverInhibitor()
{
    if (m_cookie != 0)
        unInhibit(m_cookie);
}

void ScreenSaverInhibitor::setInhibited(bool inhibited)
{
    m_wanted = inhibited;
    sync();
}

void ScreenSaverInhibitor::sync()
{
    if (m_pending)
        return; // sync() runs again when the pending call answers
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    if (m_wanted && m_cookie == 0) {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
        const QString app = QGuiApplication::applicationDisplayName().isEmpty()
                                ? QCoreApplication::applicationName()
                                : QGuiApplication::applicationDisplayName();
        call << app << QStringLiteral("Keeping the screen on");
        m_pending = true;
        // The watcher outlives this object, so a cookie granted after it is gone is released.
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000), QCoreApplication::instance());
        QPointer<ScreenSaverInhibitor> self(this);
        // The watcher, not this object, is the connection's context, so the callback still runs
        // after the inhibitor is deleted; self tells the two cases apart.
        connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [self](QDBusPendingCallWatcher *w) {
            QDBusPendingReply<uint> reply = *w;
            w->deleteLater();
            // An error counts as no cookie.
            const uint cookie = reply.isError() ? 0 : reply.value();
            if (!self) {
                if (cookie != 0)
                    unInhibit(cookie);
                return;
            }
            self->m_pending = false;
            // m_pending is already cleared, so a later setInhibited(true) tries again.
            if (cookie == 0)
                return; // no such service: stay quiet, do not retry
            self->m_cookie = cookie;
            emit self->activeChanged(true);
            // Applies a wish that changed while the call was out: if setInhibited(false) came
            // meanwhile, this releases the fresh cookie at once.
            self->sync();
        });
    } else if (!m_wanted && m_cookie != 0) {
        // m_cookie is cleared right after, so the release is sent once; activeChanged(false) does
        // not wait for an answer.
        unInhibit(m_cookie);
        m_cookie = 0;
        emit activeChanged(false);
    }
}

} // namespace ui
