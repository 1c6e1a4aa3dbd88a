#pragma once

// Helpers for tests of the real keychain: a private session bus (optionally with its own
// gnome-keyring) and direct Secret Service calls. Header-only; needs Qt6::DBus.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <memory>

namespace keychaintest {

inline bool secretServiceRunning(QDBusConnection bus = QDBusConnection::sessionBus())
{
    return bus.isConnected() && bus.interface()
           && bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
}

// The raw secret another client (secret-tool) finds for an item QtKeychain stored; empty when none.
inline QByteArray secretToolLookup(const QString &service, const QString &account)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), {"lookup", "server", service, "user", account});
    if (!tool.waitForFinished(10000))
        return QByteArray();
    return tool.readAllStandardOutput();
}

// Locks the collection behind the "default" alias (gnome-keyring locks without a prompt).
inline bool lockDefaultCollection(QDBusConnection bus = QDBusConnection::sessionBus())
{
    const QString service = QStringLiteral("org.freedesktop.secrets");
    const QString path = QStringLiteral("/org/freedesktop/secrets");
    QDBusMessage alias = QDBusMessage::createMethodCall(service, path, "org.freedesktop.Secret.Service", "ReadAlias");
    alias << QStringLiteral("default");
    const QDBusMessage aliasReply = bus.call(alias, QDBus::Block, 5000);
    if (aliasReply.type() != QDBusMessage::ReplyMessage)
        return false;
    const QDBusObjectPath collection = qvariant_cast<QDBusObjectPath>(aliasReply.arguments().value(0));
    QDBusMessage lock = QDBusMessage::createMethodCall(service, path, "org.freedesktop.Secret.Service", "Lock");
    lock << QVariant::fromValue(QList<QDBusObjectPath>{collection});
    return bus.call(lock, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
}

// A session bus of its own, which starts no services on demand, and optionally a
// gnome-keyring on it with an unlocked login keyring. Stopped (by
// its own process handles) when it goes away.
class PrivateBus {
public:
    ~PrivateBus() { stop(); }

    bool start(bool withKeyring)
    {
        if (!m_dir.isValid())
            return false;
        const QString config = m_dir.path() + "/bus.conf";
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                               "<busconfig><type>session</type><listen>unix:path=%1/bus</listen><auth>EXTERNAL</auth>\n"
                               "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                    .arg(m_dir.path())
                    .toUtf8());
        f.close();
        m_bus = std::make_unique<QProcess>();
        m_bus->start(QStringLiteral("dbus-daemon"), {"--config-file=" + config, "--nofork", "--print-address=1"});
        if (!m_bus->waitForStarted(5000) || !m_bus->waitForReadyRead(5000))
            return false;
        m_address = QString::fromUtf8(m_bus->readLine()).trimmed();
        if (m_address.isEmpty())
            return false;
        return !withKeyring || startKeyring();
    }

    // The gnome-keyring on this bus, with its data in the bus's folder (kept across restarts).
    bool startKeyring()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", m_address);
        env.insert("HOME", m_dir.path());
        env.insert("XDG_DATA_HOME", m_dir.path() + "/data");
        env.insert("XDG_RUNTIME_DIR", m_dir.path());
        m_keyring = std::make_unique<QProcess>();
        m_keyring->setProcessEnvironment(env);
        m_keyring->start(QStringLiteral("gnome-keyring-daemon"), {"--foreground", "--unlock", "--components=secrets"});
        if (!m_keyring->waitForStarted(5000))
            return false;
        m_keyring->write("murmelo-test"); // the login keyring's password (an empty one makes none)
        m_keyring->waitForBytesWritten(5000);
        m_keyring->closeWriteChannel();
        QDBusConnection bus = connection();
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            if (secretServiceRunning(bus))
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    // Stops the keyring daemon only; the bus stays.
    void stopKeyring()
    {
        if (m_keyring && m_keyring->state() != QProcess::NotRunning) {
            m_keyring->terminate();
            if (!m_keyring->waitForFinished(3000)) {
                m_keyring->kill();
                m_keyring->waitForFinished(3000);
            }
        }
        m_keyring.reset();
        QDBusConnection bus = connection();
        const QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired() && secretServiceRunning(bus))
            QThread::msleep(50);
    }

    QString address() const { return m_address; }

    QDBusConnection connection()
    {
        if (m_connectionName.isEmpty())
            m_connectionName = "keychaintest-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
        return QDBusConnection::connectToBus(m_address, m_connectionName);
    }

    void stop()
    {
        if (!m_connectionName.isEmpty())
            QDBusConnection::disconnectFromBus(m_connectionName);
        for (auto *p : {m_keyring.get(), m_bus.get()}) {
            if (p && p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(3000)) {
                    p->kill();
                    p->waitForFinished(3000);
                }
            }
        }
        m_keyring.reset();
        m_bus.reset();
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_bus;
    std::unique_ptr<QProcess> m_keyring;
    QString m_address;
    QString m_connectionName;
};

} // namespace keychaintest
