/*
 * Test fixture for the settings screen. It builds on the pushed-screen harness and installs a
 * fresh passcode coordinator as the current one for each test. It offers helpers that open the
 * screen, scroll to a row before fetching its cell, header or switch, tap rows and type on the
 * passcode keypad. Tests that start with the lock on call protectWith before open(), because the
 * screen reads the stored state when it is built.
 */
#pragma once

#include "passcode/PasscodeCircularButton.h"
#include "passcode/PasscodeCoordinator.h"
#include "passcode/PasscodeRecord.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/controls/SegmentedControl.h"
#include "platform/ui/controls/Switch.h"
#include "platform/ui/table/TableViewCell.h"
#include "settings/SettingViewController.h"
#include "shared/SettingsKeys.h"
#include "support/PushedScreenTest.h"

#include <QLabel>
#include <QTest>

namespace settingstest {

using testsupport::tr;

// The settings screen pushed on a plain root screen, with a passcode coordinator of its own
// that hashes new passcodes quickly.
class SettingsScreenTest : public testsupport::PushedScreenTest {
protected:
    void SetUp() override
    {
        PushedScreenTest::SetUp();
        // Lowers the hashing work for new passcode records to 1000 iterations so the keypad flows
        // finish quickly; TearDown puts kDefaultIterations back after the coordinator is gone and
        // pending events are processed.
        PasscodeRecord::setIterationsForNewRecords(1000);
        coordinator = std::make_unique<PasscodeCoordinator>();
        PasscodeCoordinator::install(coordinator.get());
    }

    void TearDown() override
    {
        PushedScreenTest::TearDown();
        coordinator.reset();
        ui::Testing::processEvents();
        PasscodeRecord::setIterationsForNewRecords(PasscodeRecord::kDefaultIterations);
    }

    // Opens the settings screen as the library's settings button does.
    void open()
    {
        screen = new SettingViewController;
        showPushed(screen);
    }

    foundation::UserDefaults &defaults() { return foundation::UserDefaults::standard(); }
    // screen is a QPointer, so it is null before open() and after the controller is deleted;
    // table() needs an opened screen.
    ui::TableView *table() const { return screen->tblView(); }

    // The row's cell, scrolled into view.
    ui::TableViewCell *cell(int section, int row)
    {
        table()->scrollToRow({section, row}, ui::TableViewScrollPosition::Middle, false);
        return table()->cellForRowAtIndexPath({section, row});
    }
    QString rowTitle(int section, int row)
    {
        ui::TableViewCell *c = cell(section, row);
        // Gives an empty title when no cell comes back for the row.
        return c ? c->textLabel()->text() : QString();
    }
    QString headerTitle(int section)
    {
        table()->scrollToRow({section, 0}, ui::TableViewScrollPosition::Middle, false);
        QWidget *header = table()->headerViewForSection(section);
        // Takes the first QLabel found in the header; a missing header or label gives an empty
        // title.
        auto *label = header ? header->findChild<QLabel *>() : nullptr;
        return label ? label->text() : QString();
    }

    void tapRow(int section, int row)
    {
        ASSERT_TRUE(ui::testing::tapRow(table(), {section, row}));
        settle();
    }
    ui::Switch *switchOf(int section, int row)
    {
        ui::TableViewCell *c = cell(section, row);
        return c ? qobject_cast<ui::Switch *>(c->accessoryView()) : nullptr;
    }

    // Keypad of the passcode lock: clicks four digits and waits for the check.
    void enter(const QString &digits)
    {
        PasscodeViewController *keypad = coordinator->presentedScreen();
        ASSERT_NE(keypad, nullptr);
        QPointer<PasscodeViewController> typedOn = keypad;
        // Button i of passcodeButtons is digit i, so "1590" clicks buttons 1, 5, 9 and 0.
        for (QChar c : digits)
            click(keypad->passcodeButtons().at(c.digitValue()));
        // The four digits count as checked once the keypad is deleted (typedOn turns null),
        // another keypad is presented, or its digit count is back to zero.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return !typedOn || typedOn != coordinator->presentedScreen() || typedOn->numberOfDigitsEntered() == 0;
        }));
        settle();
    }
    void clickCancel()
    {
        ASSERT_NE(coordinator->presentedScreen(), nullptr);
        click(coordinator->presentedScreen()->btnCancelOrDelete());
    }
    void protectWith(const QString &digits)
    {
        // Stores a record of digits under the coordinator's keychain key, sets the enabled flag to
        // "YES" and activates protection, so the next open() finds the lock on and the change row
        // present.
        keychain->insert(PasscodeCoordinator::kKeychainService, PasscodeCoordinator::PasscodeKey,
                         PasscodeRecord::create(digits).encode());
        defaults().setString(SettingsKeys::PasscodeProtectionEnabled, "YES");
        coordinator->activatePasscodeProtection();
    }

    std::unique_ptr<PasscodeCoordinator> coordinator;
    QPointer<SettingViewController> screen;
};

} // namespace settingstest
