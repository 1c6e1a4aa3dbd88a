/*
 * Exports a fake org.freedesktop.ScreenSaver D-Bus service on its own named session-bus
 * connection, then checks that Application and ScreenSaverInhibitor send Inhibit and later
 * UnInhibit with the cookie they were given. SetUp exports the object first, then queues for the
 * well-known name and waits up to 5 s to own it, skipping the test if another owner keeps it.
 * TearDown undoes these steps in reverse. The fake records only calls from this process's default
 * session-bus connection. callsAfter waits for a given number of recorded calls, and unInhibit
 * builds the expected release text for one recorded cookie.
 */
#include "platform/ui/UiFixture.h"

#include "platform/ui/app/Application.h"
#include "platform/ui/app/ScreenSaverInhibitor.h"
#include "support/Services.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QStringList>
#include <QTest>

#include <memory>
#include <string>

using namespace uitest;

namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
// A named connection gets its own unique bus name, distinct from the default connection's, and
// TearDown uses this name to drop it.
const QString kConnection = QStringLiteral("murmelo-test-screensaver");

// A desktop screensaver on its own connection to the session bus. It records the calls of
// one client (tests in other processes may use the same bus) and the cookies it gave out.
class FakeScreenSaver : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    QString client; // unique bus name of the connection under test
    // Holds client calls in arrival order, as "Inhibit" or "UnInhibit <cookie>"; calls from other
    // senders never appear here.
    QStringList calls;
    // Holds the cookies returned to the client, in order; unInhibit(index) reads from this list.
    QList<uint> cookies;
    // Holds the application name from the client's latest Inhibit; a test only checks that it is
    // non-empty.
    QString application;

public slots:
    uint Inhibit(const QString &applicationName, const QString &reason)
    {
        Q_UNUSED(reason);
        // The counter advances for every caller, so cookies stay unique across the whole bus even
        // though only the client's are recorded.
        const uint cookie = ++m_nextCookie;
        // message() is the D-Bus call being served; QDBusContext makes it valid only inside a slot
        // invoked over D-Bus.
        if (message().service() == client) {
            application = applicationName;
            cookies << cookie;
            calls << QStringLiteral("Inhibit");
        }
        return cookie;
    }
    void UnInhibit(uint cookie)
    {
        // Records whatever cookie arrives, issued or not, so comparing with unInhibit(0) checks
        // that the exact cookie came back.
        if (message().service() == client)
            calls << QStringLiteral("UnInhibit %1").arg(cookie);
    }

private:
    // The pre-increment in Inhibit makes the first cookie 42, then 43, and so on.
    uint m_nextCookie = 41;
};

class ScreenSaverTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        MURMELO_NEEDS_SERVICE(QDBusConnection::sessionBus().isConnected(), "a D-Bus session bus");
        bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnection));
        ASSERT_TRUE(bus->isConnected());
        // ExportAllSlots publishes Inhibit and UnInhibit as methods of the interface named in
        // Q_CLASSINFO; this happens before the name is requested, so any call routed to the name
        // finds the object.
        ASSERT_TRUE(bus->registerObject(kPath, &service, QDBusConnection::ExportAllSlots));
        // The fake's own connection has a different unique name, so its calls are never mistaken
        // for the client's.
        service.client = QDBusConnection::sessionBus().baseService();
        // Tests running beside this one may hold the name for a moment: wait in the queue.
        const auto reply = bus->interface()->registerService(kService, QDBusConnectionInterface::QueueService,
                                                             QDBusConnectionInterface::DontAllowReplacement);
        ASSERT_TRUE(reply.isValid()) << reply.error().message().toStdString();
        // From here on TearDown must give the name back, whether it was owned or only queued.
        registered = true;
        // A queued request returns before ownership moves, so ownership is checked by comparing
        // the current owner with this connection's unique name.
        const auto owned = [&] { return bus->interface()->serviceOwner(kService).value() == bus->baseService(); };
        if (!QTest::qWaitFor(owned, 5000))
            GTEST_SKIP() << "another screensaver service holds " << kService.toStdString();
    }
    void TearDown() override
    {
        // bus is still null when SetUp stopped before connecting, for example on a missing session
        // bus.
        if (bus) {
            if (registered)
                bus->unregisterService(kService);
            bus->unregisterObject(kPath);
            bus.reset();
            // connectToBus reuses a live connection of the same name, so the name is dropped here
            // to let the next test start fresh.
            QDBusConnection::disconnectFromBus(kConnection);
        }
        UiTest::TearDown();
    }

    // The calls seen once count of them arrived and a moment passed for any further one.
    std::string callsAfter(int count)
    {
        (void)QTest::qWaitFor([&] { return service.calls.size() >= count; }, 5000);
        // The 50 ms pause lets an unexpected extra call arrive, so it shows up in the compared
        // string.
        QTest::qWait(50);
        return service.calls.join(", ").toStdString();
    }

    std::string unInhibit(int index) const
    {
        // Yields 0 when there are fewer cookies than index+1; 0 is never issued, so the comparison
        // then fails. Example: cookies [42] and index 0 give "UnInhibit 42".
        return "UnInhibit " + std::to_string(index < service.cookies.size() ? service.cookies[index] : 0);
    }

    // Declared before bus, so on destruction the connection goes first and the exported object
    // outlives it.
    FakeScreenSaver service;
    std::unique_ptr<QDBusConnection> bus;
    bool registered = false;
};

TEST_F(ScreenSaverTest, IdleTimerOffInhibitsAndOnAgainReleasesThatCookie)
{
    ui::Application app;
    app.setIdleTimerDisabled(true);
    EXPECT_EQ(callsAfter(1), "Inhibit");
    EXPECT_FALSE(service.application.isEmpty());

    app.setIdleTimerDisabled(false);
    const std::string calls2 = callsAfter(2);
    // Turning the timer back on must release the very cookie that the first Inhibit returned.
    EXPECT_EQ(calls2, "Inhibit, " + unInhibit(0));

    app.setIdleTimerDisabled(true);
    const std::string calls3 = callsAfter(3);
    // A second disable makes a fresh Inhibit, and nothing else is sent.
    EXPECT_EQ(calls3, "Inhibit, " + unInhibit(0) + ", Inhibit");
}

TEST_F(ScreenSaverTest, TurnedOnAgainBeforeTheServiceAnsweredStillReleases)
{
    ui::Application app;
    app.setIdleTimerDisabled(true);
    // Both calls happen before the Inhibit reply can be processed; the release must still follow,
    // once the cookie is known.
    app.setIdleTimerDisabled(false);
    const std::string calls2 = callsAfter(2);
    EXPECT_EQ(calls2, "Inhibit, " + unInhibit(0));
}

TEST_F(ScreenSaverTest, EndingTheApplicationReleasesTheInhibition)
{
    {
        ui::Application app;
        app.setIdleTimerDisabled(true);
        ASSERT_EQ(callsAfter(1), "Inhibit");
    }
    // Destroying the Application alone must send the release.
    const std::string calls2 = callsAfter(2);
    EXPECT_EQ(calls2, "Inhibit, " + unInhibit(0));
}

TEST_F(ScreenSaverTest, DestroyedBeforeTheServiceAnsweredStillReleases)
{
    {
        ui::ScreenSaverInhibitor inhibitor;
        // The inhibitor is destroyed right after asking, before any reply; the expected UnInhibit
        // carries the cookie the service returned.
        inhibitor.setInhibited(true);
    }
    const std::string calls = callsAfter(2);
    EXPECT_EQ(calls, "Inhibit, " + unInhibit(0));
}

} // namespace

#include "test_screensaver.moc"
#include "support/Services.h"
