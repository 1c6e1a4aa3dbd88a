#pragma once

#include "passcode/PasscodeCircularButton.h"
#include "passcode/PasscodeCircularView.h"
#include "passcode/PasscodeCoordinator.h"
#include "passcode/PasscodeRecord.h"
#include "passcode/PasscodeViewController.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/keychain/MemoryKeychain.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/look/Animations.h"
#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/testing/TableViewTesting.h"
#include "platform/ui/testing/Testing.h"
#include "shared/SettingsKeys.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace passcodetest {

inline QString tr(const char *id)
{
    return foundation::localized(id);
}

// A temporary home with a memory keychain, a shown window and a fresh coordinator.
class PasscodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const bool loaded = foundation::loadLocalizationTable();
        (void)loaded;
        ui::Testing::disableAnimations();
        PasscodeRecord::setIterationsForNewRecords(1000);
        keychain = std::make_shared<keychain::MemoryKeychain>();
        home.env().set<keychain::Keychain>(keychain);
        window = std::make_unique<ui::Window>();
        window->setRootViewController(new ui::ViewController);
        window->makeKeyAndVisible();
        coordinator = std::make_unique<PasscodeCoordinator>();
        coordinator->setKeychainRetryInterval(20);
        PasscodeCoordinator::install(coordinator.get());
    }

    void TearDown() override
    {
        delete ownScreen.data();
        coordinator.reset();
        window.reset();
        ui::Testing::processEvents();
        PasscodeRecord::setIterationsForNewRecords(PasscodeRecord::kDefaultIterations);
    }

    foundation::UserDefaults &defaults() { return foundation::UserDefaults::standard(); }

    // Runs the event loop until pred holds (or the time is up).
    template <class Pred>
    bool waitFor(Pred pred, int timeoutMs = 5000)
    {
        return QTest::qWaitFor(pred, timeoutMs);
    }

    // The keypad on screen: one the test presented itself, else the coordinator's.
    PasscodeViewController *screen() const { return ownScreen ? ownScreen.data() : coordinator->presentedScreen(); }
    bool lockShown() const { return window->lockWidget() && window->lockWidget()->isVisible(); }

    // A real click where the widget shows in the window: whatever is on top gets it.
    void click(QWidget *widget)
    {
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(widget->isVisible());
        ui::testing::click(window.get(), widget->mapTo(window.get(), widget->rect().center()));
        ui::Testing::processEvents();
    }

    // Clicks the digit keys of the keypad showing now.
    void type(const QString &digits)
    {
        ASSERT_NE(screen(), nullptr);
        for (QChar c : digits)
            click(screen()->passcodeButtons().at(c.digitValue()));
    }

    // Types four digits and waits until the check is over (the dots are cleared, or the
    // keypad went away).
    void enter(const QString &digits)
    {
        QPointer<PasscodeViewController> typedOn = screen();
        type(digits);
        ASSERT_TRUE(waitFor([&] { return !typedOn || typedOn != screen() || typedOn->numberOfDigitsEntered() == 0; }))
            << "the entry " << digits.toStdString() << " was not checked";
        ui::Testing::processEvents();
    }

    void clickCancelOrDelete()
    {
        ASSERT_NE(screen(), nullptr);
        click(screen()->btnCancelOrDelete());
    }

    QString instruction() const { return screen() ? screen()->lblInstruction()->text() : QString(); }
    int filledDots() const
    {
        int n = 0;
        for (auto *dot : screen()->passcodeEntryViews())
            n += dot->isFilled() ? 1 : 0;
        return n;
    }

    // Sets a passcode through the set-up flow, as a user would.
    void setUpPasscode(const QString &digits)
    {
        bool done = false;
        bool result = false;
        coordinator->setupNewPasscodeWithCompletion([&](bool success) {
            done = true;
            result = success;
        });
        enter(digits);
        enter(digits);
        ASSERT_TRUE(waitFor([&] { return done; }));
        ASSERT_TRUE(result);
    }

    QByteArray storedRecord() const
    {
        return keychain->value(PasscodeCoordinator::kKeychainService, PasscodeCoordinator::PasscodeKey);
    }

    testsupport::TestEnvironment home;
    std::shared_ptr<keychain::MemoryKeychain> keychain;
    std::unique_ptr<ui::Window> window;
    std::unique_ptr<PasscodeCoordinator> coordinator;
    QPointer<PasscodeViewController> ownScreen;
};

} // namespace passcodetest
