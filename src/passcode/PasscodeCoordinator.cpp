/*
 * Runs the passcode lock. A YES flag in the user defaults, mirrored by a keychain item, turns
 * protection on; lifecycle notifications then move an inactivity clock kept in memory and in
 * keychain items. shouldLock reads that clock to decide whether to put the keypad screen up as the
 * key window's lock widget. The setup, change, disable and verify flows each park one completion,
 * which a newer flow, a cancel, a failure or a lock answers with false. Keychain answers arrive
 * later, so counters discard those made stale by a newer activation or clock write.
 */
#include "passcode/PasscodeCoordinator.h"

#include "passcode/PasscodeRecord.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/keychain/Keychain.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/look/Screen.h"
#include "platform/ui/app/Window.h"
#include "shared/SettingsKeys.h"
#include "shared/Utility.h"

#include <QApplication>
#include <QDebug>
#include <QWidget>

#include <exception>
#include <utility>

namespace {

// Set through install(); while null, sharedCoordinator falls back to one instance parented to the
// application object.
PasscodeCoordinator *g_installed = nullptr;

// One list serves both subscribing and unsubscribing, so the two always name the same three
// notifications.
const QStringList &lifecycleNotifications()
{
    static const QStringList names = {QString::fromLatin1(ui::Application::DidEnterBackgroundNotification),
                                      QString::fromLatin1(ui::Application::WillEnterForegroundNotification),
                                      QString::fromLatin1(ui::Application::DidFinishLaunchingNotification)};
    return names;
}

// Dates in keychain items: ISO 8601, UTC, milliseconds.
QByteArray encodeDate(const QDateTime &date)
{
    return date.toUTC().toString(Qt::ISODateWithMs).toLatin1();
}

QDateTime decodeDate(const QByteArray &text)
{
    QDateTime date = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
    // Text that does not parse yields an invalid date, which shouldLock reads as no time recorded.
    return date.isValid() ? date.toUTC() : QDateTime();
}

bool reachable(keychain::Status status)
{
    // NotFound still means the keychain answered; only the other statuses count as unreachable.
    return status == keychain::Status::Ok || status == keychain::Status::NotFound;
}

} // namespace

PasscodeCoordinator *PasscodeCoordinator::sharedCoordinator()
{
    if (g_installed)
        return g_installed;
    static PasscodeCoordinator *process = new PasscodeCoordinator(QCoreApplication::instance());
    return process;
}

void PasscodeCoordinator::install(PasscodeCoordinator *coordinator)
{
    g_installed = coordinator;
}

PasscodeCoordinator::PasscodeCoordinator(QObject *parent)
    : QObject(parent)
{
}

PasscodeCoordinator::~PasscodeCoordinator()
{
    // Keeps sharedCoordinator from handing out this object once it is gone.
    if (g_installed == this)
        g_installed = nullptr;
    disableSubscriptions();
    // The completions are discarded without being called, unlike dropPendingCompletions, which
    // answers them false.
    m_setupCompletedBlock = nullptr;
    m_verificationCompletedBlock = nullptr;
    if (m_screen) {
        // The window may have taken the keypad's view with it already.
        if (m_screen->isViewLoaded()) {
            QWidget *view = m_screen->view();
            if (ui::Window *window = ui::Window::windowOf(view); window && window->lockWidget() == view)
                window->setLockWidget(nullptr);
        }
        // m_screen is a guarded pointer, so a screen destroyed elsewhere is skipped. A live one is
        // deleted at once here, not later as in dismissLockScreen.
        delete m_screen.data();
    }
}

// ---------------------------------------------------------------------------------------
// Activation and the lifecycle

void PasscodeCoordinator::activatePasscodeProtection()
{
    // Each call stamps a new activation number. A keychain answer that arrives after a later
    // activation, or after a toggle off, no longer matches and is ignored.
    dismissLockScreen();
    const int activation = ++m_activations;
    if (isPasscodeProtectionOn()) {
        loadClock(); // the clock matters only while protection is on
        subscribeToNotifications();
        return;
    }
    disableSubscriptions();
    // The defaults may be damaged or replaced: the keychain has the last word, asked without
    // unlocking it (no prompt for those who never set a passcode).
    keychain::Keychain::current()->exists(kKeychainService, ProtectionOnKey, this,
                                          [this, activation](const keychain::Result &r) {
                                              // Turns the lock on only if the item exists, this is
                                              // still the newest activation, and the defaults
                                              // still say off.
                                              if (r.ok() && activation == m_activations && !isPasscodeProtectionOn())
                                                  turnOnFromKeychain();
                                          });
}

void PasscodeCoordinator::turnOnFromKeychain()
{
    qWarning("passcode: the keychain says the lock is on, the defaults did not; the lock is on");
    togglePasscodeProtection(true);
    // Entering here re-runs activatePasscodeProtection with the defaults now on, which starts
    // async clock reads. This write bumps the end's counter, so the late read of the stored end is
    // dropped and this stamp stands.
    stopTrackingInactivity();
    if (shouldLock())
        presentLockScreenWithPasscodeType(PasscodeTypeEnter);
}

void PasscodeCoordinator::markProtectionOnInKeychain()
{
    keychain::Keychain::current()->write(
        kKeychainService, ProtectionOnKey, QByteArrayLiteral("YES"), this, [](const keychain::Result &r) {
            // A failed write is only logged; the defaults already say on.
            if (!r.ok())
                qWarning("passcode: the lock's state not stored: %s", qPrintable(keychain::describe(r.status)));
        });
}

void PasscodeCoordinator::deactivatePasscodeProtection()
{
    disableSubscriptions();
}

void PasscodeCoordinator::subscribeToNotifications()
{
    // Removing first keeps a repeated subscribe from registering each observer twice.
    disableSubscriptions();
    auto &center = foundation::NotificationCenter::defaultCenter();
    for (const QString &name : lifecycleNotifications())
        center.addObserver(this, name, [this](const foundation::Notification &n) { handleNotification(n.name); });
    m_subscribed = true;
}

void PasscodeCoordinator::disableSubscriptions()
{
    auto &center = foundation::NotificationCenter::defaultCenter();
    for (const QString &name : lifecycleNotifications())
        center.removeObserver(this, name);
    m_subscribed = false;
}

bool PasscodeCoordinator::isPasscodeProtectionOn() const
{
    // Only the exact string YES counts as on; a missing or damaged value reads as off.
    return foundation::UserDefaults::standard().stringForKey(SettingsKeys::PasscodeProtectionEnabled)
           == QLatin1String("YES");
}

void PasscodeCoordinator::togglePasscodeProtection(bool on)
{
    auto &defaults = foundation::UserDefaults::standard();
    defaults.setString(SettingsKeys::PasscodeProtectionEnabled, on ? QStringLiteral("YES") : QStringLiteral("NO"));
    defaults.synchronize();
    if (on) {
        // Activation runs after the defaults say YES, so it takes the subscribing branch.
        activatePasscodeProtection();
        markProtectionOnInKeychain();
    } else {
        ++m_activations; // an answer still awaited from the keychain no longer counts
        deactivatePasscodeProtection();
        keychain::Keychain::current()->remove(kKeychainService, ProtectionOnKey, this, [](const keychain::Result &r) {
            if (!r.ok())
                qWarning("passcode: the lock's state not removed: %s", qPrintable(keychain::describe(r.status)));
        });
    }
}

void PasscodeCoordinator::handleNotification(const QString &name)
{
    if (name == QLatin1String(ui::Application::DidEnterBackgroundNotification)) {
        // The app goes into the background behind a fresh unlock screen.
        dismissLockScreen();
        // Any setup or verification still waiting hears false before the screen is rebuilt.
        dropPendingCompletions();
        startTrackingInactivity();
        // The start was just stamped after the last end, so the elapsed minutes come out negative
        // and are raised to duration+1. The lock screen is therefore shown whenever protection is
        // on and an end time exists.
        if (shouldLock())
            presentLockScreenWithPasscodeType(PasscodeTypeEnter);
        return;
    }
    // Foreground and launch notifications stop the clock. They lock only if the time spent away
    // reached the duration, and not when the background lock screen is still up.
    stopTrackingInactivity();
    if (shouldLock()) {
        dropPendingCompletions();
        presentLockScreenWithPasscodeType(PasscodeTypeEnter);
    }
}

// ---------------------------------------------------------------------------------------
// Flows

void PasscodeCoordinator::dropPendingCompletions()
{
    // Both are taken out before either runs, so a completion that starts a new flow keeps its own
    // block.
    Completion setup = std::exchange(m_setupCompletedBlock, nullptr);
    Completion verification = std::exchange(m_verificationCompletedBlock, nullptr);
    if (setup)
        setup(false);
    if (verification)
        verification(false);
}

void PasscodeCoordinator::setupNewPasscodeWithCompletion(Completion completion)
{
    dropPendingCompletions();
    // A new passcode starts with a duration of 0 minutes, which by shouldLock locks on every
    // return.
    setPasscodeInactivityDurationInMinutes(0);
    m_setupCompletedBlock = std::move(completion);
    presentLockScreenWithPasscodeType(PasscodeTypeSetup);
}

void PasscodeCoordinator::changePasscodeWithCompletion(Completion completion)
{
    dropPendingCompletions();
    // The known duration, if any, is written back to the keychain item before the change screen
    // appears.
    if (m_duration)
        setPasscodeInactivityDurationInMinutes(*m_duration);
    m_setupCompletedBlock = std::move(completion);
    presentLockScreenWithPasscodeType(PasscodeTypeChange);
}

void PasscodeCoordinator::disablePasscodeProtectionWithCompletion(Completion completion)
{
    // Verification comes first; a failed or cancelled check answers false without touching the
    // keychain.
    verifyPasscodeWithPasscodeType(PasscodeTypeDisable, [this, completion = std::move(completion)](bool success) {
        if (!success) {
            if (completion)
                completion(false);
            return;
        }
        // Off only once the keychain no longer says on, or the next launch would lock again.
        keychain::Keychain::current()->remove(
            kKeychainService, ProtectionOnKey, this, [this, completion](const keychain::Result &r) {
                if (r.ok()) {
                    togglePasscodeProtection(false);
                } else {
                    qWarning("passcode: the lock stays on: %s", qPrintable(keychain::describe(r.status)));
                    Utility::showAlrtWithTitle(foundation::localized("passcode_disable_failed_title"),
                                               foundation::localized("passcode_disable_failed_message"));
                }
                // The caller learns whether the keychain removal, and so the switch-off,
                // succeeded.
                if (completion)
                    completion(r.ok());
            });
    });
}

void PasscodeCoordinator::verifyPasscodeWithPasscodeType(PasscodeType type, Completion completion)
{
    // Any earlier waiting caller is answered false before this one takes the slot.
    dropPendingCompletions();
    m_verificationCompletedBlock = std::move(completion);
    presentLockScreenWithPasscodeType(type);
}

void PasscodeCoordinator::presentLockScreenWithPasscodeType(PasscodeType type)
{
    // The previous screen is dismissed before the new one replaces m_screen.
    dismissLockScreen();
    auto *screen = new PasscodeViewController(type, this, this, this);
    m_screen = screen;
    m_passcodePresented = true;
    // With a key window the view becomes its lock widget; without one it is only sized to the
    // screen.
    if (ui::Window *window = ui::Window::keyWindow())
        window->setLockWidget(screen->view());
    else
        screen->view()->resize(ui::screenSize());
    screen->beginAppearance(true, false);
    screen->endAppearance(false);
}

void PasscodeCoordinator::dismissLockScreen()
{
    // Returns at once when nothing is shown, so repeated dismissals are harmless.
    if (!m_passcodePresented)
        return;
    m_passcodePresented = false;
    PasscodeViewController *screen = m_screen;
    m_screen = nullptr;
    // The guarded pointer may already be null if the screen was destroyed elsewhere.
    if (!screen)
        return;
    screen->beginAppearance(false, false);
    screen->endAppearance(false);
    if (screen->isViewLoaded()) {
        QWidget *view = screen->view();
        if (ui::Window *window = ui::Window::windowOf(view); window && window->lockWidget() == view)
            window->setLockWidget(nullptr);
        view->hide();
    }
    // Later: the screen may be the caller, deep in one of its own call-backs.
    screen->deleteLater();
}

void PasscodeCoordinator::didSetupPasscode()
{
    // The toggle passes through activatePasscodeProtection, which already dismisses the screen.
    // The dismissLockScreen below then finds nothing presented and returns.
    togglePasscodeProtection(true);
    if (Completion setup = std::exchange(m_setupCompletedBlock, nullptr))
        setup(true);
    dismissLockScreen();
}

void PasscodeCoordinator::passcodeSetupCancelled()
{
    // Waiting callers hear false before the screen goes away.
    dropPendingCompletions();
    dismissLockScreen();
}

void PasscodeCoordinator::didVerifyPasscode()
{
    // Locks set up before the keychain kept the lock's state get it at their next unlock.
    if (m_screen && m_screen->passcodeType() == PasscodeTypeEnter && isPasscodeProtectionOn())
        markProtectionOnInKeychain();
    // Runs while m_screen is still set; dismissLockScreen below clears it.
    if (Completion verification = std::exchange(m_verificationCompletedBlock, nullptr))
        verification(true);
    dismissLockScreen();
}

void PasscodeCoordinator::passcodeSetupFailed()
{
    // The screen goes first, then waiting callers hear false, then the alert appears.
    dismissLockScreen();
    dropPendingCompletions();
    Utility::showAlrtWithTitle(foundation::localized("passcode_store_failed_title"),
                               foundation::localized("passcode_store_failed_message"));
}

void PasscodeCoordinator::passcodeMissing()
{
    // A report that comes after the screen is gone changes nothing.
    if (!m_passcodePresented)
        return;
    qWarning("passcode: no passcode stored in the keychain; protection turned off");
    // Turning off does not remove the screen, so it is dismissed explicitly next.
    togglePasscodeProtection(false);
    dismissLockScreen();
    dropPendingCompletions();
    Utility::showAlrtWithTitle(foundation::localized("passcode_missing_title"),
                               foundation::localized("passcode_missing_message"));
}

// ---------------------------------------------------------------------------------------
// The passcode in the keychain

void PasscodeCoordinator::setPasscode(const QString &passcode, QObject *context, std::function<void(bool)> done)
{
    // The record is built inside the work given to globalAsync. Any exception from create or
    // encode is logged there and becomes an empty array. done runs only while context is alive.
    QPointer<QObject> guard = context;
    foundation::Dispatch::globalAsync<QByteArray>(
        this,
        [passcode]() -> QByteArray {
            try {
                return PasscodeRecord::create(passcode).encode();
            } catch (const std::exception &e) {
                qWarning("passcode: %s", e.what());
                return QByteArray();
            }
        },
        [this, guard, done](QByteArray record) {
            // An empty record writes nothing and answers false.
            if (record.isEmpty()) {
                if (guard)
                    done(false);
                return;
            }
            keychain::Keychain::current()->write(
                kKeychainService, PasscodeKey, record, this, [this, guard, done](const keychain::Result &r) {
                    if (!r.ok())
                        qWarning("passcode: not stored: %s", qPrintable(keychain::describe(r.status)));
                    if (guard)
                        done(r.ok());
                });
        });
}

void PasscodeCoordinator::isPasscodeCorrect(const QString &passcode, QObject *context,
                                            std::function<void(PasscodeCheck)> done)
{
    QPointer<QObject> guard = context;
    // The answer falls into four cases: Unavailable when the keychain does not answer; Missing
    // when no item exists or it does not decode; otherwise Correct or Wrong from matches, computed
    // through globalAsync.
    keychain::Keychain::current()->read(
        kKeychainService, PasscodeKey, this, [this, passcode, guard, done](const keychain::Result &r) {
            if (!guard)
                return;
            if (!reachable(r.status)) {
                qWarning("passcode: the keychain is not available: %s", qPrintable(keychain::describe(r.status)));
                done(PasscodeCheck::Unavailable);
                return;
            }
            // A NotFound status and undecodable data both leave record empty and answer Missing.
            const auto record = r.ok() ? PasscodeRecord::decode(r.data) : std::nullopt;
            if (!record) {
                done(PasscodeCheck::Missing);
                return;
            }
            foundation::Dispatch::globalAsync<bool>(
                guard.data(), [record, passcode] { return record->matches(passcode); },
                [done](bool matches) { done(matches ? PasscodeCheck::Correct : PasscodeCheck::Wrong); });
        });
}

void PasscodeCoordinator::checkKeychainAvailability(QObject *context, std::function<void(KeychainState)> done)
{
    QPointer<QObject> guard = context;
    // Same ladder as isPasscodeCorrect, but without comparing any passcode.
    keychain::Keychain::current()->read(kKeychainService, PasscodeKey, this, [guard, done](const keychain::Result &r) {
        if (!guard)
            return;
        if (!reachable(r.status))
            done(KeychainState::Unavailable);
        else if (r.ok() && PasscodeRecord::decode(r.data))
            done(KeychainState::Available);
        else
            done(KeychainState::NoPasscode);
    });
}

// ---------------------------------------------------------------------------------------
// The lock rule and its clock

bool PasscodeCoordinator::shouldLock() const
{
    // Never locks while a lock screen is already up.
    if (m_passcodePresented)
        return false;
    // A duration not yet set or loaded counts as 0 minutes.
    const int duration = m_duration.value_or(0);
    double seconds = 0;
    if (m_end.isValid()) {
        // With no start stored, a fixed early reference time stands in, so an end alone gives a
        // very large gap and locks.
        const QDateTime start = m_start.isValid() ? m_start : QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
        seconds = start.msecsTo(m_end) / 1000.0;
    }
    // Truncated toward zero: 7 minutes 50 seconds count as 7.
    qint64 minutes = qint64(seconds / 60);
    // An end earlier than the start means the app is still away; the forced value makes duration
    // <= minutes hold.
    if (minutes < 0)
        minutes = qint64(duration) + 1;
    // Example: away from 10:00 to 10:07 with duration 5 gives minutes 7 and locks; with duration
    // 10 it does not lock.
    return isPasscodeProtectionOn() && duration <= minutes;
}

void PasscodeCoordinator::startTrackingInactivity()
{
    // The stamp lives in memory for shouldLock and in the keychain for a later run's loadClock.
    m_start = foundation::Environment::current().currentDateTime().toUTC();
    writeClockItem(PasscodeInactivityStarted, encodeDate(m_start));
}

void PasscodeCoordinator::stopTrackingInactivity()
{
    m_end = foundation::Environment::current().currentDateTime().toUTC();
    writeClockItem(PasscodeInactivityEnded, encodeDate(m_end));
}

void PasscodeCoordinator::setPasscodeInactivityDurationInMinutes(int minutes)
{
    m_duration = minutes;
    writeClockItem(PasscodeInactivityDuration, QByteArray::number(minutes));
}

void PasscodeCoordinator::writeClockItem(const QString &key, const QByteArray &value)
{
    // Each write bumps its key's counter, so a loadClock read begun before this write discards its
    // older value.
    ++m_clockWrites[key];
    keychain::Keychain::current()->write(kKeychainService, key, value, this, [key](const keychain::Result &r) {
        if (!r.ok())
            qWarning("passcode: %s not stored: %s", qPrintable(key), qPrintable(keychain::describe(r.status)));
    });
}

void PasscodeCoordinator::loadClock()
{
    // Each read remembers the key's write count when it starts. Example: a read of the end starts
    // at count 3, then stopTrackingInactivity writes and makes it 4; the late answer is dropped.
    auto read = [this](const QString &key, std::function<void(const QByteArray &)> apply) {
        const quint64 writes = m_clockWrites.value(key);
        keychain::Keychain::current()->read(kKeychainService, key, this,
                                            [this, key, writes, apply](const keychain::Result &r) {
                                                if (r.ok() && m_clockWrites.value(key) == writes)
                                                    apply(r.data);
                                            });
    };
    read(PasscodeInactivityDuration, [this](const QByteArray &v) {
        bool ok = false;
        // A value that is not a whole number leaves m_duration as it was.
        const int minutes = v.trimmed().toInt(&ok);
        if (ok)
            m_duration = minutes;
    });
    read(PasscodeInactivityStarted, [this](const QByteArray &v) { m_start = decodeDate(v); });
    read(PasscodeInactivityEnded, [this](const QByteArray &v) { m_end = decodeDate(v); });
}

// ---------------------------------------------------------------------------------------
// Look

std::shared_ptr<PasscodeButtonStyleProvider> PasscodeCoordinator::buttonStyleProvider() const
{
    // Without a provider set, each call returns a fresh default one, so styles added to that
    // returned provider are not kept.
    return m_buttonStyleProvider ? m_buttonStyleProvider : std::make_shared<PasscodeButtonStyleProvider>();
}

PasscodeLook PasscodeCoordinator::keypadLook() const
{
    return {.backgroundColor = backgroundColor(),
            .backgroundImage = backgroundImage(),
            .logo = logo(),
            .instructionsLabelColor = instructionsLabelColor(),
            .instructionsLabelFont = instructionsLabelFont(),
            .cancelOrDeleteButtonColor = cancelOrDeleteButtonColor(),
            .cancelOrDeleteButtonFont = cancelOrDeleteButtonFont(),
            .passcodeViewLineColor = passcodeViewLineColor(),
            .passcodeViewFillColor = passcodeViewFillColor(),
            .buttonStyleProvider = buttonStyleProvider()};
}

QFont PasscodeCoordinator::systemFont(int points)
{
    // The argument is applied as a pixel size, not a point size.
    QFont f = QApplication::font();
    f.setPixelSize(points);
    return f;
}
