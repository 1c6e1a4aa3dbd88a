// Locking the desktop session is going to the background: the passcode lock is up when the
// session comes back. The screen savers and logind speak on a private bus of the test's own.
#include "../PasscodeFixture.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/app/SessionLockMonitor.h"
#include "support/KeychainTestSupport.h"
#include "support/Services.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QSignalSpy>
#include <QStandardPaths>

using namespace passcodetest;

namespace {

const QString kOurSession = QStringLiteral("/org/freedesktop/login1/session/_33");

// logind's manager as far as the app asks it: every process is in session _33.
class FakeLogind : public QDBusVirtualObject {
public:
    QString introspect(const QString &) const override { return QString(); }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.member() != QLatin1String("GetSessionByPID"))
            return false;
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(kOurSession))));
        return true;
    }
};

class SessionLockTest : public PasscodeTest {
protected:
    void SetUp() override
    {
        PasscodeTest::SetUp();
        MURMELO_NEEDS_SERVICE(!QStandardPaths::findExecutable("dbus-daemon").isEmpty(), "dbus-daemon");
        ASSERT_TRUE(bus.start(false));
        // The desktop: the screen savers and logind, on one connection of their own.
        desktop = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus.address(), "desktop"));
        ASSERT_TRUE(desktop->isConnected());
        for (const char *name : {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver", "org.freedesktop.login1"})
            ASSERT_TRUE(desktop->registerService(QString::fromLatin1(name))) << name;
        ASSERT_TRUE(desktop->registerVirtualObject("/org/freedesktop/login1", &logind));

        keychain->insert(PasscodeCoordinator::kKeychainService, PasscodeCoordinator::PasscodeKey,
                         PasscodeRecord::create("4711").encode());
        defaults().setString(SettingsKeys::PasscodeProtectionEnabled, "YES");
        coordinator->activatePasscodeProtection();
        app = std::make_unique<ui::Application>();
        // The app hears the session and the system bus both on the private bus.
        QDBusConnection session = QDBusConnection::connectToBus(bus.address(), "app-session");
        QDBusConnection system = QDBusConnection::connectToBus(bus.address(), "app-system");
        app->watchSessionLock(session, system);
        app->launch();
        ui::Testing::processEvents();
        enter("4711");
        ASSERT_FALSE(lockShown());
        ASSERT_TRUE(waitFor([&] { return !app->sessionLockMonitor()->logindSessionPath().isEmpty(); }));
    }
    void TearDown() override
    {
        app.reset();
        if (desktop) {
            desktop->unregisterObject("/org/freedesktop/login1");
            desktop.reset();
            QDBusConnection::disconnectFromBus("desktop");
        }
        QDBusConnection::disconnectFromBus("app-session");
        QDBusConnection::disconnectFromBus("app-system");
        PasscodeTest::TearDown();
    }

    QDBusMessage signal(const QString &path, const QString &interface, const QString &name, QVariantList args = {})
    {
        QDBusMessage m = QDBusMessage::createSignal(path, interface, name);
        m.setArguments(args);
        return m;
    }
    // Sends the signal until the app has heard it (the bus takes the app's match rules a moment
    // after it asked), then lets it settle.
    bool sendUntil(const QDBusMessage &message, std::function<bool()> heard)
    {
        const bool ok = waitFor([&] {
            desktop->send(message);
            ui::Testing::processEvents();
            return heard();
        });
        ui::Testing::processEvents();
        return ok;
    }
    bool inBackground() const { return app->applicationState() == ui::Application::State::Background; }

    keychaintest::PrivateBus bus;
    std::unique_ptr<QDBusConnection> desktop;
    FakeLogind logind;
    std::unique_ptr<ui::Application> app;
};

TEST_F(SessionLockTest, ALockedSessionComesBackToTheUnlockScreen)
{
    struct Case {
        const char *what;
        QDBusMessage lock;
        QDBusMessage unlock;
    };
    const Case cases[] = {
        {"the freedesktop screen saver",
         signal("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", {true}),
         signal("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", {false})},
        {"GNOME's screen saver", signal("/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", "ActiveChanged", {true}),
         signal("/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", "ActiveChanged", {false})},
        {"logind", signal(kOurSession, "org.freedesktop.login1.Session", "Lock"),
         signal(kOurSession, "org.freedesktop.login1.Session", "Unlock")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(inBackground());
        ASSERT_FALSE(lockShown());
        ASSERT_TRUE(sendUntil(c.lock, [&] { return inBackground(); })) << "the lock was not heard";
        EXPECT_TRUE(lockShown());
        ASSERT_NE(screen(), nullptr);
        EXPECT_EQ(screen()->passcodeType(), PasscodeTypeEnter);

        ASSERT_TRUE(sendUntil(c.unlock, [&] { return !inBackground(); })) << "the unlock was not heard";
        EXPECT_TRUE(lockShown()) << "the session's unlock opened the app's lock";
        enter("4711");
        EXPECT_FALSE(lockShown());
    }
}

TEST_F(SessionLockTest, AnotherSessionsLockAndAStrangersSignalAreNotOurs)
{
    const QDBusMessage ourUnlock = signal(kOurSession, "org.freedesktop.login1.Session", "Unlock");
    QSignalSpy heard(app->sessionLockMonitor(), &ui::SessionLockMonitor::lockedChanged);
    // Once the app hears our session, it would hear anything sent after.
    ASSERT_TRUE(sendUntil(ourUnlock, [&] { return !heard.isEmpty(); }));
    heard.clear();

    // logind locks another session; a program that is no screen saver says the screen saver
    // runs. Each sender's round trip to the bus puts its signal ahead of what follows.
    desktop->send(signal("/org/freedesktop/login1/session/_7", "org.freedesktop.login1.Session", "Lock"));
    QDBusConnection stranger = QDBusConnection::connectToBus(bus.address(), "stranger");
    stranger.send(signal("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", {true}));
    stranger.interface()->isServiceRegistered("org.freedesktop.ScreenSaver");
    QDBusConnection::disconnectFromBus("stranger");
    ASSERT_TRUE(sendUntil(ourUnlock, [&] { return !heard.isEmpty(); }));
    for (const QList<QVariant> &call : std::as_const(heard))
        EXPECT_FALSE(call.first().toBool()) << "a lock that is not ours was heard";
    EXPECT_FALSE(inBackground());
    EXPECT_FALSE(lockShown());
}

} // namespace
