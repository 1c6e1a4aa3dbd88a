#pragma once

#include "passcode/PasscodeButtonStyleProvider.h"
#include "platform/ui/look/Image.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// What the keychain holds for the lock.
enum class KeychainState {
    Available,   // reachable, a passcode is stored
    Unavailable, // cannot be reached (no Secret Service, locked, refused)
    NoPasscode,  // reachable, no (readable) passcode stored
};

// The answer to a complete entry.
enum class PasscodeCheck {
    Correct,
    Wrong,
    Unavailable, // the keychain could not be reached: nothing was compared
    Missing,     // the keychain holds no (readable) passcode
};

// How the keypad looks.
struct PasscodeLook {
    QColor backgroundColor;
    ui::Image backgroundImage;
    ui::Image logo;
    QColor instructionsLabelColor;
    QFont instructionsLabelFont;
    QColor cancelOrDeleteButtonColor;
    QFont cancelOrDeleteButtonFont;
    QColor passcodeViewLineColor;
    QColor passcodeViewFillColor;
    std::shared_ptr<PasscodeButtonStyleProvider> buttonStyleProvider;
};

// What the keypad asks of whoever keeps the passcode (PasscodeCoordinator), which outlives it:
// the check and storage of an entry, answered later on the main thread and not at all once
// context is gone, whether the keychain can be reached, and the look.
class PasscodeKeeper {
public:
    virtual ~PasscodeKeeper() = default;
    virtual void setPasscode(const QString &passcode, QObject *context, std::function<void(bool stored)> done) = 0;
    virtual void isPasscodeCorrect(const QString &passcode, QObject *context, std::function<void(PasscodeCheck)> done) = 0;
    virtual void checkKeychainAvailability(QObject *context, std::function<void(KeychainState)> done) = 0;
    // How long a keypad that cannot reach the keychain waits before it first asks again, in ms;
    // each later wait is twice the one before, up to kMaxRetryDoublings doublings.
    static constexpr int kMaxRetryDoublings = 7;
    virtual int keychainRetryInterval() const = 0;
    virtual PasscodeLook keypadLook() const = 0;
};
