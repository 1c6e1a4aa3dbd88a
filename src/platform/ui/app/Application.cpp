/*
 * Drives a lifecycle of Active, Inactive and Background from window events, the Qt application
 * state and session locks, and reports each transition to the delegate, then as a notification.
 * Each transition method ignores repeats and does nothing after terminate. Transitions pass
 * through Inactive: leaving Active posts WillResignActive before DidEnterBackground, and coming
 * back from Background posts WillEnterForeground before DidBecomeActive. claimSingleInstance runs
 * before launch and either keeps this process as the listening instance or hands the URLs to a
 * running one.
 */
#include "platform/ui/app/Application.h"

#include "platform/foundation/NativeNames.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/app/ApplicationDelegate.h"
#include "platform/ui/app/ScreenSaverInhibitor.h"
#include "platform/ui/app/SessionLockMonitor.h"
#include "platform/ui/app/SingleInstance.h"
#include "platform/ui/app/Window.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QThread>
#include <QWindowStateChangeEvent>

#include <cstdio>

namespace ui {

const char *const Application::DidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
const char *const Application::DidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
const char *const Application::WillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
const char *const Application::DidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
const char *const Application::WillResignActiveNotification = "UIApplicationWillResignActiveNotification";
const char *const Application::WillTerminateNotification = "UIApplicationWillTerminateNotification";

namespace {
// Set by the first Application built while none is alive. The QPointer turns null when that object
// is deleted, and the destructor clears it too.
QPointer<Application> g_shared;

// Enabled unless the variable is exactly "0", "off" or "false": unset, "no" and "OFF" all leave it
// on.
bool singleInstanceDefault()
{
    const QByteArray value = qgetenv("MURMELO_SINGLE_INSTANCE");
    return !(value == "0" || value == "off" || value == "false");
}
// Read once at static initialisation; setSingleInstanceEnabled overrides it later.
bool g_singleInstance = singleInstanceDefault();
} // namespace

Application::Application(QObject *parent)
    : QObject(parent)
{
    if (!g_shared)
        g_shared = this;
    m_inhibitor = new ScreenSaverInhibitor(this);
    m_sessionLock = new SessionLockMonitor(this);
    connect(m_sessionLock, &SessionLockMonitor::lockedChanged, this, &Application::onSessionLockChanged);
    m_sessionLock->watch(QDBusConnection::sessionBus(), QDBusConnection::systemBus());
    // Only a GUI application reports state changes and quitting. Under a bare QCoreApplication the
    // lifecycle moves only through windows, session locks and direct calls.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, &Application::onApplicationStateChanged);
        connect(app, &QCoreApplication::aboutToQuit, this, &Application::terminate);
    }
}

Application::~Application()
{
    if (g_shared == this)
        g_shared = nullptr;
}

Application *Application::sharedApplication()
{
    return g_shared;
}

void Application::setSingleInstanceEnabled(bool enabled)
{
    g_singleInstance = enabled;
}

QList<QUrl> Application::urlsFromArguments(const QStringList &arguments)
{
    QList<QUrl> urls;
    for (const QString &arg : arguments) {
        if (arg.isEmpty() || arg.startsWith(QLatin1Char('-')))
            continue;
        const QUrl asUrl(arg, QUrl::StrictMode);
        if (asUrl.isValid() && asUrl.scheme().size() > 1 && !QFileInfo::exists(arg))
            urls << asUrl;
        else
            urls << QUrl::fromLocalFile(QFileInfo(arg).absoluteFilePath());
    }
    return urls;
}

QStringList Application::argumentsFromNative(const QList<QByteArray> &arguments)
{
    QStringList text;
    for (const QByteArray &arg : arguments) {
        if (foundation::isUtf8(arg)) {
            text << QString::fromUtf8(arg);
            continue;
        }
        // The current folder's encoded name keeps the bytes native. The fully encoded file URL
        // then carries the non-UTF-8 bytes as percent escapes.
        const QByteArray absolute = arg.startsWith('/') ? arg : QFile::encodeName(QDir::currentPath()) + '/' + arg;
        text << foundation::fileUrlForNativePath(absolute).toString(QUrl::FullyEncoded);
    }
    return text;
}

bool Application::claimSingleInstance(const QStringList &fileArguments)
{
    if (!g_singleInstance)
        return true;
    const QString name = SingleInstance::serverName();
    if (name.isEmpty()) {
        qWarning("No private runtime folder: running without the single-instance hand-off");
        return true;
    }
    // Converted once, so every hand-off attempt sends the same list.
    const QList<QUrl> urls = urlsFromArguments(fileArguments);
    // An instance that ends while this one starts is taken over; a few times at most.
    for (int takeover = 0; takeover < 3; ++takeover) {
        // Each round builds a fresh SingleInstance; only a listening one is kept, and the others
        // are deleted below.
        auto *instance = new SingleInstance(name, this);
        const SingleInstance::Claim claim = instance->claim();
        if (claim == SingleInstance::Claim::Listening) {
            m_instance = instance;
            connect(instance, &SingleInstance::urlsReceived, this, [this](const QList<QUrl> &received) {
                // Received URLs bring the window forward first; on the offscreen platform, raising
                // and activating are skipped.
                if (m_window) {
                    m_window->showNormal();
                    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
                        m_window->raise();
                        m_window->activateWindow();
                    }
                }
                for (const QUrl &url : received)
                    openURL(url);
            });
            return true;
        }
        delete instance;
        // No lock can be had, so the app runs on its own rather than refusing to start.
        if (claim == SingleInstance::Claim::Unavailable) {
            qWarning("The single-instance lock %s.lock cannot be had: running without the hand-off", qPrintable(name));
            return true;
        }
        // Another instance holds the lock: it runs, perhaps still on its way to listening.
        bool ended = false;
        // Makes up to 50 tries. Each try is a sendToRunning with 200 as its limit, followed by a
        // 100 ms sleep while the lock stays held: at most 5 s of sleeping, besides the sends. A
        // delivered hand-off answers false so this process exits.
        for (int attempt = 0; attempt < 50 && !ended; ++attempt) {
            if (SingleInstance::sendToRunning(name, urls, 200))
                return false;
            // A released lock means the holder ended; the outer loop then tries to claim again.
            ended = !SingleInstance::isTaken(name);
            if (!ended)
                QThread::msleep(100);
        }
        if (!ended) {
            std::fputs("Murmelo is already running but does not answer; this start ends.\n", stderr);
            return false;
        }
    }
    // Reached after three takeovers in a row were each lost to a new holder.
    qWarning("Instances keep ending and starting: running without the single-instance hand-off");
    return true;
}

bool Application::launch(const QList<QUrl> &startUrls)
{
    // The delegate answers first; its answer is returned but does not stop the steps after it.
    const bool answer = m_delegate ? m_delegate->didFinishLaunching() : true;
    post(DidFinishLaunchingNotification);
    if (Window *window = Window::keyWindow())
        watchWindow(window);
    // applicationStateChanged reports only changes, so an app that is already active at launch is
    // made active here.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
        app && app->applicationState() == Qt::ApplicationActive)
        becomeActive();
    // URLs are opened last, after the delegate has launched and the app has become active where it
    // could.
    for (const QUrl &url : startUrls)
        openURL(url);
    return answer;
}

void Application::post(const char *name)
{
    foundation::NotificationCenter::defaultCenter().post(QString::fromLatin1(name));
}

void Application::resignActive()
{
    // Only Active moves to Inactive; the delegate hears of it before the notification is posted.
    if (m_state != State::Active || m_terminated)
        return;
    m_state = State::Inactive;
    if (m_delegate)
        m_delegate->willResignActive();
    post(WillResignActiveNotification);
}

void Application::becomeActive()
{
    if (m_state == State::Active || m_terminated)
        return;
    // From Background the foreground step runs first, so going from Background to Active posts
    // WillEnterForeground, then DidBecomeActive.
    if (m_state == State::Background)
        enterForeground();
    m_state = State::Active;
    if (m_delegate)
        m_delegate->didBecomeActive();
    post(DidBecomeActiveNotification);
}

void Application::enterBackground()
{
    if (m_state == State::Background || m_terminated)
        return;
    // From Active this posts WillResignActive first; from Inactive it does nothing.
    resignActive();
    m_state = State::Background;
    if (m_delegate)
        m_delegate->didEnterBackground();
    post(DidEnterBackgroundNotification);
}

void Application::enterForeground()
{
    // Ends in Inactive; becoming active is a separate step its callers take when the app has
    // focus.
    if (m_state != State::Background || m_terminated)
        return;
    m_state = State::Inactive;
    if (m_delegate)
        m_delegate->willEnterForeground();
    post(WillEnterForegroundNotification);
}

void Application::terminate()
{
    // Runs once: a later call, such as aboutToQuit after an explicit terminate, does nothing.
    if (m_terminated)
        return;
    if (m_state == State::Active)
        resignActive();
    // Set before the delegate hears willTerminate, so any transition asked for from there is
    // ignored.
    m_terminated = true;
    if (m_delegate)
        m_delegate->willTerminate();
    post(WillTerminateNotification);
    m_inhibitor->setInhibited(false);
}

bool Application::openURL(const QUrl &url)
{
    // Without a delegate, no URL is taken.
    return m_delegate ? m_delegate->openURL(url) : false;
}

void Application::setIdleTimerDisabled(bool disabled)
{
    m_inhibitor->setInhibited(disabled);
}

bool Application::isIdleTimerDisabled() const
{
    return m_inhibitor->isInhibited();
}

void Application::watchWindow(Window *window)
{
    // Moves the filter from the previous window; passing null stops watching any window.
    if (m_window == window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (window)
        window->installEventFilter(this);
}

bool Application::eventFilter(QObject *watched, QEvent *event)
{
    if (m_window && watched == m_window.data()) {
        const QWidget *window = m_window;
        switch (event->type()) {
        case QEvent::WindowStateChange:
            // Minimising means the background. A visible window that is not minimised comes to the
            // foreground, and becomes active only if it or the app has focus.
            if (window->windowState() & Qt::WindowMinimized)
                enterBackground();
            else if (window->isVisible()) {
                enterForeground();
                if (window->isActiveWindow() || QGuiApplication::applicationState() == Qt::ApplicationActive)
                    becomeActive();
            }
            break;
        // Hiding the window counts as the background even when it is not minimised.
        case QEvent::Hide:
            enterBackground();
            break;
        case QEvent::Show:
            // A window shown while minimised stays in the background.
            if (!(window->windowState() & Qt::WindowMinimized)) {
                enterForeground();
                if (QGuiApplication::applicationState() == Qt::ApplicationActive)
                    becomeActive();
            }
            break;
        default:
            break;
        }
    }
    // Events are never consumed; the window still gets each one.
    return QObject::eventFilter(watched, event);
}

void Application::watchSessionLock(QDBusConnection session, QDBusConnection system)
{
    m_sessionLock->watch(session, system);
}

void Application::onSessionLockChanged(bool locked)
{
    // A lock sends the app to the background whatever the window's state.
    if (locked) {
        enterBackground();
        return;
    }
    // Unlocked: back only to a window that shows; a minimised one stays in the background.
    if (!m_window || !m_window->isVisible() || (m_window->windowState() & Qt::WindowMinimized))
        return;
    // Becomes active only when Qt reports the app itself active; otherwise it waits in Inactive
    // for applicationStateChanged.
    enterForeground();
    if (QGuiApplication::applicationState() == Qt::ApplicationActive)
        becomeActive();
}

void Application::onApplicationStateChanged(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationActive:
        // Focus reported while the window is minimised leaves the app in the background.
        if (m_window && (m_window->windowState() & Qt::WindowMinimized))
            break;
        becomeActive();
        break;
    case Qt::ApplicationInactive:
        resignActive();
        break;
    case Qt::ApplicationHidden:
    // Hidden and suspended both mean the background.
    case Qt::ApplicationSuspended:
        enterBackground();
        break;
    }
}

} // namespace ui
