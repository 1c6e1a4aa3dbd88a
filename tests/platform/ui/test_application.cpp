/*
 * Tests ui::Application's lifecycle handling and the SingleInstance hand-off of file URLs.
 * ApplicationTest subscribes an observer to five lifecycle notifications, attaches a
 * LoggingDelegate, shows the fixture window and launches, then clears both logs, so each test sees
 * only what it causes itself. The lifecycle tests drive state through the window or through direct
 * entry points, and compare the order of delegate calls and notifications. The SingleInstance
 * tests cover server names per data folder, the private socket folder, the local-socket transfer
 * of encoded URLs, decoding of bad input, stale sockets, and odd file-system entries at the lock
 * or socket path.
 */
#include "UiFixture.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/app/ApplicationDelegate.h"
#include "platform/ui/app/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace uitest;

namespace {

// Appends each callback's name to a list it does not own, so that list must outlive the delegate.
class LoggingDelegate : public ui::ApplicationDelegate {
public:
    explicit LoggingDelegate(QStringList *log)
        : m_log(log)
    {
    }
    bool didFinishLaunching() override
    {
        m_log->append("didFinishLaunching");
        return true;
    }
    void didEnterBackground() override { m_log->append("didEnterBackground"); }
    void willEnterForeground() override { m_log->append("willEnterForeground"); }
    void willResignActive() override { m_log->append("willResignActive"); }
    void didBecomeActive() override { m_log->append("didBecomeActive"); }
    void willTerminate() override { m_log->append("willTerminate"); }
    bool openURL(const QUrl &url) override
    {
        urls << url;
        // Accepts only file URLs, so the tests can tell whether the delegate's answer is passed
        // back to the caller.
        return url.isLocalFile();
    }
    // Every URL passed in, in call order, including the rejected ones.
    QList<QUrl> urls;

private:
    QStringList *m_log;
};

class ApplicationTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        for (const char *name :
             {ui::Application::DidEnterBackgroundNotification, ui::Application::WillEnterForegroundNotification,
              ui::Application::DidBecomeActiveNotification, ui::Application::WillResignActiveNotification,
              ui::Application::WillTerminateNotification}) {
            // Each lambda captures its own name, so notifications ends up listing the names of the
            // fired notifications in firing order.
            const QString n = QString::fromLatin1(name);
            foundation::NotificationCenter::defaultCenter().addObserver(&observer, n,
                                                                        [this, n](const auto &) { notifications << n; });
        }
        app = std::make_unique<ui::Application>();
        // The delegate is attached before launch, so the launch callbacks already reach it.
        app->setDelegate(&delegate);
        window->setRootViewController(new ui::ViewController);
        window->makeKeyAndVisible();
        app->launch();
        // Launching fills both logs; clearing them leaves only each test's own effects to compare.
        log.clear();
        notifications.clear();
    }
    void TearDown() override
    {
        // The application is destroyed before the base teardown runs.
        app.reset();
        UiTest::TearDown();
    }

    QObject observer;
    QStringList notifications;
    // Declared before app, so app is destroyed first and never holds a dangling delegate.
    LoggingDelegate delegate{&log};
    std::unique_ptr<ui::Application> app;
};

TEST_F(ApplicationTest, MinimiseIsBackgroundAndRestoreIsForeground)
{
    window->showMinimized();
    EXPECT_EQ(app->applicationState(), ui::Application::State::Background);
    EXPECT_TRUE(log.contains("didEnterBackground"));
    EXPECT_TRUE(notifications.contains("UIApplicationDidEnterBackgroundNotification"));
    EXPECT_FALSE(notifications.contains("UIApplicationWillEnterForegroundNotification"));

    log.clear();
    notifications.clear();
    window->showNormal();
    EXPECT_NE(app->applicationState(), ui::Application::State::Background);
    EXPECT_TRUE(log.contains("willEnterForeground"));
    // value(0) is an empty string when nothing fired, so this also fails if no notification came.
    EXPECT_EQ(notifications.value(0), "UIApplicationWillEnterForegroundNotification");
}

TEST_F(ApplicationTest, HidingTheWindowIsBackground)
{
    window->hide();
    // Hiding must report background exactly once, not once per hide-related event.
    EXPECT_EQ(notifications.count("UIApplicationDidEnterBackgroundNotification"), 1);
    window->show();
    EXPECT_EQ(notifications.count("UIApplicationWillEnterForegroundNotification"), 1);
}

TEST_F(ApplicationTest, DirectEntryPointsRunInThePlatformsOrderOnce)
{
    app->becomeActive();
    log.clear();
    notifications.clear();
    app->enterBackground();
    // Starting from active, the first call must yield resign then background, and the second must
    // add nothing.
    app->enterBackground(); // already there: nothing more
    EXPECT_EQ(log, QStringList({"willResignActive", "didEnterBackground"}));
    EXPECT_EQ(notifications, QStringList({"UIApplicationWillResignActiveNotification",
                                          "UIApplicationDidEnterBackgroundNotification"}));
    log.clear();
    notifications.clear();
    app->enterForeground();
    app->becomeActive();
    EXPECT_EQ(log, QStringList({"willEnterForeground", "didBecomeActive"}));
    EXPECT_EQ(notifications, QStringList({"UIApplicationWillEnterForegroundNotification",
                                          "UIApplicationDidBecomeActiveNotification"}));
    log.clear();
    app->terminate();
    app->terminate();
    // Termination from the active state resigns first; the second terminate must repeat neither
    // callback.
    EXPECT_EQ(log, QStringList({"willResignActive", "willTerminate"}));
    EXPECT_EQ(notifications.count("UIApplicationWillTerminateNotification"), 1);
}

TEST_F(ApplicationTest, OpenUrlGoesToTheDelegate)
{
    const QUrl file = QUrl::fromLocalFile("/tmp/take.m4a");
    // The file need not exist: the result is the delegate's answer, which is true for any file
    // URL.
    EXPECT_TRUE(app->openURL(file));
    EXPECT_FALSE(app->openURL(QUrl("db-abc://1/connect")));
    // Rejected URLs still reach the delegate.
    EXPECT_EQ(delegate.urls, (QList<QUrl>{file, QUrl("db-abc://1/connect")}));
}

TEST_F(ApplicationTest, IdleTimerSettingNeverBlocks)
{
    // With or without a session bus and screensaver service, the call returns at once.
    app->setIdleTimerDisabled(true);
    // The getter reflects the setting right away, whatever the bus does.
    EXPECT_TRUE(app->isIdleTimerDisabled());
    app->setIdleTimerDisabled(false);
    EXPECT_FALSE(app->isIdleTimerDisabled());
}

TEST(SingleInstanceTest, NameIsPerDataFolder)
{
    // A trailing slash must not change the name, while a different folder must.
    EXPECT_EQ(ui::SingleInstance::serverName("/a/b"), ui::SingleInstance::serverName("/a/b/"));
    EXPECT_NE(ui::SingleInstance::serverName("/a/b"), ui::SingleInstance::serverName("/a/c"));
}

TEST(SingleInstanceTest, NameIsInAFolderOnlyTheUserCanEnter)
{
    const QFileInfo socket(ui::SingleInstance::serverName("/a/b"));
    ASSERT_TRUE(socket.isAbsolute()) << "a bare name lives in the shared temporary folder";
    const QFileInfo folder(socket.path());
    // The folder holding the socket must belong to the current user.
    EXPECT_EQ(folder.ownerId(), uint(getuid()));
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Any group or other permission bit on the folder fails the check.
    EXPECT_FALSE(folder.permissions() & others);
}

TEST(SingleInstanceTest, SecondStartHandsItsFilesToTheRunningInstance)
{
    testsupport::TestEnvironment env;
    // The name is derived from the test's own root, so it cannot collide with other runs.
    const QString name = ui::SingleInstance::serverName(env.root());
    ui::SingleInstance server(name);
    ASSERT_TRUE(server.listen());
    ui::SingleInstance second(name);
    EXPECT_FALSE(second.listen()) << "the name is taken while the first instance runs";

    QSignalSpy spy(&server, &ui::SingleInstance::urlsReceived);
    const QString file = env.makeFile("Memo 1.m4a");
    // A plain path argument becomes a single file URL.
    const QList<QUrl> urls = ui::Application::urlsFromArguments({file});
    ASSERT_EQ(urls, QList<QUrl>{QUrl::fromLocalFile(file)});
    // The client blocks until written, so it runs while the server's loop is not turning.
    QLocalSocket client;
    client.connectToServer(name);
    ASSERT_TRUE(client.waitForConnected(2000));
    // The client sends the same encoding a second instance would send.
    client.write(ui::SingleInstance::encode(urls));
    client.flush();
    // Waiting spins the event loop, which lets the server accept, read and emit, for up to 5 s.
    ASSERT_TRUE(spy.wait(5000));
    EXPECT_EQ(spy.first().first().value<QList<QUrl>>(), urls);
}

TEST_F(ApplicationTest, SecondApplicationHandsItsFileToTheFirstAndStops)
{
    ASSERT_TRUE(app->claimSingleInstance({}));
    const QString file = env.makeFile("Imported.m4a");
    bool handedOver = false;
    {
        ui::Application second;
        // claimSingleInstance returns false when the file was handed to the running instance,
        // which means this start should stop.
        handedOver = !second.claimSingleInstance({file});
    }
    ui::Application::setSingleInstanceEnabled(true);
    EXPECT_TRUE(handedOver);
    // Delivery needs the event loop, so the check retries for up to 5 s.
    QTRY_COMPARE_WITH_TIMEOUT(delegate.urls.size(), 1, 5000);
    EXPECT_EQ(delegate.urls.first(), QUrl::fromLocalFile(file));
}

// What stands where the lock or the socket should be is never followed or replaced: the app
// starts on its own, without the hand-off, and later starts do the same.
TEST_F(ApplicationTest, WhenNoLockCanBeHadTheAppRunsWithoutTheHandOff)
{
    ui::Application::setSingleInstanceEnabled(true);
    const QString name = ui::SingleInstance::serverName();
    ASSERT_FALSE(name.isEmpty());
    // The lock file sits beside the socket, under the socket's name plus ".lock".
    const QString lock = name + ".lock";
    const QString elsewhere = env.root() + "/elsewhere";
    const QString usersFile = env.makeFile("notes.txt", "keep me");
    struct Case {
        const char *what;
        std::function<void()> place;
    };
    // Four obstacles: a dangling link and a link to a user file at the lock, a folder at the lock,
    // and a non-empty folder at the socket.
    const Case cases[] = {
        {"a link to nowhere at the lock's name", [&] { ASSERT_TRUE(QFile::link(elsewhere, lock)); }},
        {"a link to a user's file at the lock's name", [&] { ASSERT_TRUE(QFile::link(usersFile, lock)); }},
        {"a folder at the lock's name", [&] { ASSERT_TRUE(QDir().mkpath(lock + "/inside")); }},
        {"a folder with entries at the socket's name", [&] { ASSERT_TRUE(QDir().mkpath(name + "/inside")); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.place();
        EXPECT_TRUE(app->claimSingleInstance({})) << "the first start runs";
        {
            ui::Application second;
            EXPECT_TRUE(second.claimSingleInstance({env.makeFile("take.m4a")})) << "so does the next";
        }
        // Even with the first app still alive, neither start may leave the name held.
        EXPECT_FALSE(ui::SingleInstance::isTaken(name)) << "no lock is left held";
        // Writing through the dangling link would have created its target.
        EXPECT_FALSE(QFileInfo::exists(elsewhere)) << "the link was followed";
        QFile kept(usersFile);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), "keep me");
        // QFile::remove deletes a link itself, not its target; the two folder removals clear the
        // other cases before the next one is placed.
        QFile::remove(lock);
        QDir(lock).removeRecursively();
        QDir(name).removeRecursively();
    }
}

TEST(SingleInstanceTest, MessageEncodingRejectsGarbage)
{
    // The round trip must keep a space in a path and a query string intact.
    const QList<QUrl> urls{QUrl::fromLocalFile("/tmp/a b.wav"), QUrl("murmelo://open?x=1")};
    EXPECT_EQ(ui::SingleInstance::decode(ui::SingleInstance::encode(urls)), urls);
    // Lines that are not URLs and empty input both decode to an empty list.
    EXPECT_TRUE(ui::SingleInstance::decode("not a url\n\n").isEmpty());
    EXPECT_TRUE(ui::SingleInstance::decode(QByteArray()).isEmpty());
}

TEST(SingleInstanceTest, StaleSocketOfACrashedInstanceIsReplaced)
{
    testsupport::TestEnvironment env;
    const QString name = ui::SingleInstance::serverName(env.root());
    // What a killed instance leaves behind: a socket path nobody listens on.
    QFile leftover(QFileInfo(name).isAbsolute() ? name : QDir::tempPath() + "/" + name);
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    ui::SingleInstance next(name);
    // The new instance must take over the leftover path instead of failing.
    EXPECT_TRUE(next.listen());
    EXPECT_TRUE(next.isListening());
}

} // namespace
