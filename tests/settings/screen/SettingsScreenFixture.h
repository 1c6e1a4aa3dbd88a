#pragma once

#include "passcode/PasscodeCircularButton.h"
#include "passcode/PasscodeCoordinator.h"
#include "passcode/PasscodeRecord.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/UrlOpener.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/keychain/MemoryKeychain.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/controls/SegmentedControl.h"
#include "platform/ui/controls/Switch.h"
#include "platform/ui/look/Animations.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/table/TableView.h"
#include "platform/ui/table/TableViewCell.h"
#include "platform/ui/testing/TableViewTesting.h"
#include "platform/ui/testing/Testing.h"
#include "settings/SettingViewController.h"
#include "shared/SettingsKeys.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace settingstest {

inline QString tr(const char *id)
{
    return foundation::localized(id);
}

// A temporary home with a memory keychain and a URL opener that only records, a shown window
// whose navigation stack has the settings screen pushed on a plain root screen.
class SettingsScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const bool loaded = foundation::loadLocalizationTable();
        (void)loaded;
        ui::Testing::disableAnimations();
        ui::TableView::setAnimationsEnabled(false);
        PasscodeRecord::setIterationsForNewRecords(1000);
        keychain = std::make_shared<keychain::MemoryKeychain>();
        home.env().set<keychain::Keychain>(keychain);
        urls = std::make_shared<foundation::RecordingUrlOpener>();
        home.env().set<foundation::UrlOpener>(urls);
        coordinator = std::make_unique<PasscodeCoordinator>();
        PasscodeCoordinator::install(coordinator.get());
    }

    void TearDown() override
    {
        window.reset();
        coordinator.reset();
        ui::Testing::processEvents();
        PasscodeRecord::setIterationsForNewRecords(PasscodeRecord::kDefaultIterations);
    }

    // Opens the settings screen as the library's settings button does.
    void open()
    {
        window = std::make_unique<ui::Window>();
        nav = new ui::NavigationController(new ui::ViewController);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        screen = new SettingViewController;
        nav->pushViewController(screen, true);
        settle();
    }

    void settle()
    {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        ui::Animations::waitForIdle(1000);
    }

    foundation::UserDefaults &defaults() { return foundation::UserDefaults::standard(); }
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
        return c ? c->textLabel()->text() : QString();
    }
    QString headerTitle(int section)
    {
        table()->scrollToRow({section, 0}, ui::TableViewScrollPosition::Middle, false);
        QWidget *header = table()->headerViewForSection(section);
        auto *label = header ? header->findChild<QLabel *>() : nullptr;
        return label ? label->text() : QString();
    }

    // A real click where the widget shows in the window.
    void click(QWidget *widget, QPoint at = QPoint(-1, -1))
    {
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(widget->isVisible());
        if (at == QPoint(-1, -1))
            at = widget->rect().center();
        ui::testing::click(window.get(), widget->mapTo(window.get(), at));
        settle();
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
        for (QChar c : digits)
            click(keypad->passcodeButtons().at(c.digitValue()));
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
        keychain->insert(PasscodeCoordinator::kKeychainService, PasscodeCoordinator::PasscodeKey,
                         PasscodeRecord::create(digits).encode());
        defaults().setString(SettingsKeys::PasscodeProtectionEnabled, "YES");
        coordinator->activatePasscodeProtection();
    }

    testsupport::TestEnvironment home;
    std::shared_ptr<keychain::MemoryKeychain> keychain;
    std::shared_ptr<foundation::RecordingUrlOpener> urls;
    std::unique_ptr<PasscodeCoordinator> coordinator;
    std::unique_ptr<ui::Window> window;
    ui::NavigationController *nav = nullptr;
    QPointer<SettingViewController> screen;
};

} // namespace settingstest
