#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

class QDBusConnection;
class QWidget;

namespace ui {

class ApplicationDelegate;
class ScreenSaverInhibitor;
class SessionLockMonitor;
class SingleInstance;
class Window;

// The application object beside QApplication (which must exist first): delivers the lifecycle
// to the delegate and posts the platform's notifications through foundation::NotificationCenter.
// The window minimised or hidden, or the desktop session locked, is the background; shown and
// active again (in an unlocked session) the foreground.
class Application : public QObject {
    Q_OBJECT
public:
    enum class State { Active, Inactive, Background };

    static const char *const DidFinishLaunchingNotification;  // "UIApplicationDidFinishLaunchingNotification"
    static const char *const DidEnterBackgroundNotification;  // "UIApplicationDidEnterBackgroundNotification"
    static const char *const WillEnterForegroundNotification; // "UIApplicationWillEnterForegroundNotification"
    static const char *const DidBecomeActiveNotification;     // "UIApplicationDidBecomeActiveNotification"
    static const char *const WillResignActiveNotification;    // "UIApplicationWillResignActiveNotification"
    static const char *const WillTerminateNotification;       // "UIApplicationWillTerminateNotification"

    explicit Application(QObject *parent = nullptr);
    ~Application() override;
    static Application *sharedApplication(); // the live instance, null when none

    void setDelegate(ApplicationDelegate *delegate) { m_delegate = delegate; }
    ApplicationDelegate *delegate() const { return m_delegate; }

    // Single instance for this user and data folder. Answers true when this process is the
    // instance (it then listens and hands later starts' URLs to openURL); false when a running
    // instance took the files (the caller exits). True without the hand-off when no lock can be
    // had (SingleInstance::Claim::Unavailable). Always true when disabled (setSingleInstance-
    // Enabled(false) or MURMELO_SINGLE_INSTANCE=0).
    bool claimSingleInstance(const QStringList &fileArguments);
    static void setSingleInstanceEnabled(bool enabled);
    static QList<QUrl> urlsFromArguments(const QStringList &arguments);
    // The command line's arguments as text: UTF-8 ones as they are, a path whose bytes are
    // not UTF-8 as its absolute file URL (which keeps its bytes).
    static QStringList argumentsFromNative(const QList<QByteArray> &arguments);

    // Runs didFinishLaunching and posts DidFinishLaunchingNotification, starts watching the key
    // window and the app state, then hands over URLs given at start (openURL each). Answers the
    // delegate's answer.
    bool launch(const QList<QUrl> &startUrls = {});

    // Lifecycle entry points (what the window's state changes call; tests call them too).
    void enterBackground();
    void enterForeground();
    void resignActive();
    void becomeActive();
    void terminate();
    bool openURL(const QUrl &url);

    State applicationState() const { return m_state; }

    // Keeps the screen awake while true.
    void setIdleTimerDisabled(bool disabled);
    bool isIdleTimerDisabled() const;

    // Watches a window's minimise / hide / show (launch watches the key window).
    void watchWindow(Window *window);
    // Where the locks of the desktop session are heard (SessionLockMonitor); the session and
    // system buses unless told otherwise (a caller of this links Qt DBus itself).
    void watchSessionLock(QDBusConnection session, QDBusConnection system);
    SessionLockMonitor *sessionLockMonitor() const { return m_sessionLock; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onApplicationStateChanged(Qt::ApplicationState state);
    void onSessionLockChanged(bool locked);
    void post(const char *name);

    ApplicationDelegate *m_delegate = nullptr;
    State m_state = State::Inactive;
    bool m_terminated = false;
    // Held as a plain widget: its destructor still sends events here when it is no Window any more.
    QPointer<QWidget> m_window;
    ScreenSaverInhibitor *m_inhibitor = nullptr;
    SessionLockMonitor *m_sessionLock = nullptr;
    SingleInstance *m_instance = nullptr;
};

} // namespace ui
