#pragma once

#include "passcode/PasscodeButtonStyleProvider.h"
#include "passcode/PasscodeKeeper.h"
#include "passcode/PasscodeType.h"
#include "passcode/PasscodeViewController.h"
#include "platform/ui/look/Image.h"

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

// The four-digit passcode lock. The on/off flag is "PasscodeProtectionEnabled" ("YES"/"NO") in
// the user defaults; the passcode (as a PasscodeRecord, never the digits) and the lock's clock
// are keychain items of the service kKeychainService. The keychain also holds an item
// ProtectionOnKey exactly while protection is on (written at set-up and at every unlock,
// removed before protection goes off): found at activation, it turns protection on whatever
// the defaults say, so damaged or replaced defaults never open the lock. Looking for it
// unlocks nothing. The keypad shows on the key window's lock layer, above alerts. Lifecycle
// notifications are observed exactly while protection is on.
//
// Completions: a flow's completion is called once, with YES or NO. A completion still pending
// when another flow replaces its keypad (for example the unlock screen raised on entering the
// background) is called with NO then.
//
// The keychain: a check that cannot reach it counts as neither right nor wrong; the keypad
// says so, offers to try again, and asks again by itself after keychainRetryInterval() ms,
// then after twice as long each time (a keyring that prompts for its password is not asked
// every few seconds once the user cancelled). A set-up that cannot be stored fails with a
// message; so does turning protection off when the keychain cannot be changed (it stays on).
// When the keychain answers that no passcode is stored, protection is turned off with a
// message, since nothing could ever open the lock.
class PasscodeCoordinator : public QObject, public PasscodeViewControllerDelegate, public PasscodeKeeper {
    Q_OBJECT
public:
    using Completion = std::function<void(bool success)>;

    static inline const QString kKeychainService = QStringLiteral("org.murmelo.Murmelo");
    static inline const QString PasscodeKey = QStringLiteral("PasscodeKey");
    static inline const QString PasscodeInactivityDuration = QStringLiteral("PasscodeInactivityDuration");
    static inline const QString PasscodeInactivityStarted = QStringLiteral("PasscodeInactivityStarted");
    static inline const QString PasscodeInactivityEnded = QStringLiteral("PasscodeInactivityEnded");
    static inline const QString ProtectionOnKey = QStringLiteral("PasscodeProtectionEnabled");

    // The installed coordinator, else the process's own one (made once, on first use).
    static PasscodeCoordinator *sharedCoordinator();
    // Makes coordinator the shared one (tests); null goes back to the process's own.
    static void install(PasscodeCoordinator *coordinator);

    explicit PasscodeCoordinator(QObject *parent = nullptr);
    ~PasscodeCoordinator() override;

    // Takes any keypad down, reads the lock's clock, and observes the lifecycle exactly when
    // protection is on. With the defaults saying otherwise, asks the keychain whether
    // protection is on; when it is, turns it on and shows the unlock screen.
    void activatePasscodeProtection();
    void deactivatePasscodeProtection();
    void subscribeToNotifications();
    void disableSubscriptions();
    bool isObservingLifecycle() const { return m_subscribed; }

    bool isPasscodeProtectionOn() const;
    void togglePasscodeProtection(bool on);

    // Flows; each completion runs on the main thread.
    void setupNewPasscodeWithCompletion(Completion completion);
    void changePasscodeWithCompletion(Completion completion);
    void disablePasscodeProtectionWithCompletion(Completion completion);
    void verifyPasscodeWithPasscodeType(PasscodeType type, Completion completion = {});

    void presentLockScreenWithPasscodeType(PasscodeType type);
    void dismissLockScreen();
    bool passcodePresented() const { return m_passcodePresented; }
    PasscodeViewController *presentedScreen() const { return m_screen; }

    // The passcode. Both answer later on the main thread, not at all once context is gone.
    void setPasscode(const QString &passcode, QObject *context, std::function<void(bool stored)> done) override;
    void isPasscodeCorrect(const QString &passcode, QObject *context, std::function<void(PasscodeCheck)> done) override;

    // Whether the keychain can be reached and holds a passcode (answers like the above).
    void checkKeychainAvailability(QObject *context, std::function<void(KeychainState)> done) override;
    // How long a keypad that cannot reach the keychain waits before it first asks again, in ms
    // (each later wait is twice the one before, up to kMaxRetryDoublings doublings).
    int keychainRetryInterval() const override { return m_retryInterval; }
    void setKeychainRetryInterval(int ms) { m_retryInterval = ms; }

    // The lock rule and its clock.
    bool shouldLock() const;
    void startTrackingInactivity();
    void stopTrackingInactivity();
    QDateTime getInactivityStartTime() const { return m_start; }
    QDateTime getInactivityEndTime() const { return m_end; }
    void setPasscodeInactivityDurationInMinutes(int minutes);
    int getPasscodeInactivityDurationInMinutes() const { return m_duration.value_or(0); }

    // Lifecycle, by notification name.
    void handleNotification(const QString &name);

    // PasscodeViewControllerDelegate.
    void didSetupPasscode() override;
    void passcodeSetupCancelled() override;
    void didVerifyPasscode() override;
    void passcodeSetupFailed() override;
    void passcodeMissing() override;

    // Look of the keypad; each getter answers its default while nothing was set.
    QColor backgroundColor() const { return m_backgroundColor.value_or(QColor(Qt::white)); }
    void setBackgroundColor(const QColor &c) { m_backgroundColor = c; }
    ui::Image backgroundImage() const { return m_backgroundImage; }
    void setBackgroundImage(const ui::Image &i) { m_backgroundImage = i; }
    ui::Image logo() const { return m_logo; }
    void setLogo(const ui::Image &i) { m_logo = i; }
    QColor instructionsLabelColor() const { return m_instructionsLabelColor.value_or(QColor(Qt::black)); }
    void setInstructionsLabelColor(const QColor &c) { m_instructionsLabelColor = c; }
    QColor cancelOrDeleteButtonColor() const { return m_cancelOrDeleteButtonColor.value_or(QColor(Qt::black)); }
    void setCancelOrDeleteButtonColor(const QColor &c) { m_cancelOrDeleteButtonColor = c; }
    QColor passcodeViewLineColor() const { return m_passcodeViewLineColor.value_or(QColor(Qt::black)); }
    void setPasscodeViewLineColor(const QColor &c) { m_passcodeViewLineColor = c; }
    QColor passcodeViewFillColor() const { return m_passcodeViewFillColor.value_or(QColor(Qt::black)); }
    void setPasscodeViewFillColor(const QColor &c) { m_passcodeViewFillColor = c; }
    QFont instructionsLabelFont() const { return m_instructionsLabelFont.value_or(systemFont(15)); }
    void setInstructionsLabelFont(const QFont &f) { m_instructionsLabelFont = f; }
    QFont cancelOrDeleteButtonFont() const { return m_cancelOrDeleteButtonFont.value_or(systemFont(15)); }
    void setCancelOrDeleteButtonFont(const QFont &f) { m_cancelOrDeleteButtonFont = f; }
    std::shared_ptr<PasscodeButtonStyleProvider> buttonStyleProvider() const;
    void setButtonStyleProvider(std::shared_ptr<PasscodeButtonStyleProvider> p)
    {
        m_buttonStyleProvider = std::move(p);
    }
    // All of the above, for the keypad.
    PasscodeLook keypadLook() const override;

private:
    static QFont systemFont(int points);
    // Calls the pending completions with NO and forgets them.
    void dropPendingCompletions();
    void loadClock();
    void writeClockItem(const QString &key, const QByteArray &value);
    void markProtectionOnInKeychain();
    void turnOnFromKeychain();

    bool m_passcodePresented = false;
    QPointer<PasscodeViewController> m_screen;
    Completion m_setupCompletedBlock;
    Completion m_verificationCompletedBlock;
    bool m_subscribed = false;
    int m_activations = 0;

    int m_retryInterval = 2000;

    // The clock as last written or read; a read does not override a later write.
    std::optional<int> m_duration;
    QDateTime m_start;
    QDateTime m_end;
    QHash<QString, quint64> m_clockWrites; // writes per item

    std::optional<QColor> m_backgroundColor;
    ui::Image m_backgroundImage;
    ui::Image m_logo;
    std::optional<QColor> m_instructionsLabelColor;
    std::optional<QColor> m_cancelOrDeleteButtonColor;
    std::optional<QColor> m_passcodeViewLineColor;
    std::optional<QColor> m_passcodeViewFillColor;
    std::optional<QFont> m_instructionsLabelFont;
    std::optional<QFont> m_cancelOrDeleteButtonFont;
    std::shared_ptr<PasscodeButtonStyleProvider> m_buttonStyleProvider;
};
