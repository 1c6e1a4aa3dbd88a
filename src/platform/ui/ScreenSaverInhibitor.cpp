/*
 * Holds or releases a screen-saver inhibition through the freedesktop ScreenSaver service on the
 * session bus. m_wanted is what the caller asked for, a non-zero m_cookie means an inhibition is
 * held, and m_pending marks an Inhibit call still awaiting its answer. sync brings the held state
 * in line with the wanted one and emits activeChanged when that state changes.
 */
#include "platform/ui/ScreenSaverInhibitor.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>

namespace ui {

namespace {
const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");
} // namespace

ScreenSaverInhibitor::ScreenSaverInhibitor(QObject *parent) : QObject(parent) {}

// Releases a held cookie without waiting for the reply, so destruction never blocks on the bus.
ScreenSaverInhibitor::~ScreenSaverInhibitor()
{
    if (m_cookie != 0) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected()) {
            QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("UnInhibit"));
            call << m_cookie;
            bus.call(call, QDBus::NoBlock);
        }
    }
}

void ScreenSaverInhibitor::setInhibited(bool inhibited)
{
    m_wanted = inhibited;
    sync();
}

// For example, setInhibited(true) followed by setInhibited(false) before the answer: the second
// call stops at m_pending. When the cookie arrives it is stored and activeChanged(true) fires; the
// repeated sync then sends UnInhibit and emits activeChanged(false).
void ScreenSaverInhibitor::sync()
{
    if (m_pending)
        return;   // sync() runs again when the pending call answers
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    if (m_wanted && m_cookie == 0) {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
        const QString app = QGuiApplication::applicationDisplayName().isEmpty() ? QCoreApplication::applicationName()
                                                                               : QGuiApplication::applicationDisplayName();
        call << app << QStringLiteral("Keeping the screen on");
        m_pending = true;
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
            QDBusPendingReply<uint> reply = *w;
            w->deleteLater();
            m_pending = false;
            // An error or a zero cookie leaves no inhibition, and nothing is sent again until a
            // later setInhibited call.
            if (!reply.isError() && reply.value() != 0) {
                m_cookie = reply.value();
                emit activeChanged(true);
            } else {
                return;   // no such service: stay quiet, do not retry
            }
            sync();
        });
    } else if (!m_wanted && m_cookie != 0) {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("UnInhibit"));
        call << m_cookie;
        // Cleared before the call so a repeated sync does not release twice; the reply is not
        // awaited, and the change is reported at once.
        m_cookie = 0;
        bus.asyncCall(call, 3000);
        emit activeChanged(false);
    }
}

} // namespace ui
