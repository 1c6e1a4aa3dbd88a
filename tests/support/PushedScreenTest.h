#pragma once

#include "platform/foundation/Localization.h"
#include "platform/foundation/UrlOpener.h"
#include "platform/keychain/MemoryKeychain.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/look/Animations.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/navigation/ViewController.h"
#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/table/TableView.h"
#include "platform/ui/testing/TableViewTesting.h"
#include "platform/ui/testing/Testing.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QPoint>

#include <gtest/gtest.h>

#include <memory>

namespace testsupport {

inline QString tr(const char *id)
{
    return foundation::localized(id);
}

// A temporary home with a memory keychain and a URL opener that only records, and a shown
// window whose navigation stack gets the screen under test pushed on a plain root screen, as
// the library pushes its screens.
class PushedScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const bool loaded = foundation::loadLocalizationTable();
        (void)loaded;
        ui::Testing::disableAnimations();
        ui::TableView::setAnimationsEnabled(false);
        keychain = std::make_shared<keychain::MemoryKeychain>();
        home.env().set<keychain::Keychain>(keychain);
        urls = std::make_shared<foundation::RecordingUrlOpener>();
        home.env().set<foundation::UrlOpener>(urls);
    }

    void TearDown() override
    {
        while (ui::AlertController *alert = ui::AlertController::topAlert())
            alert->dismiss(false);
        window.reset();
        ui::Testing::processEvents();
    }

    // Shows the window and pushes screen (animated) onto the plain root.
    void showPushed(ui::ViewController *screen)
    {
        window = std::make_unique<ui::Window>();
        nav = new ui::NavigationController(new ui::ViewController);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        nav->pushViewController(screen, true);
        settle();
    }

    void settle()
    {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        ui::Animations::waitForIdle(1000);
    }

    // A real click where the widget shows in the window (at its centre by default).
    void click(QWidget *widget, QPoint at = QPoint(-1, -1))
    {
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(widget->isVisible());
        if (at == QPoint(-1, -1))
            at = widget->rect().center();
        ui::testing::click(window.get(), widget->mapTo(window.get(), at));
        settle();
    }

    TestEnvironment home;
    std::shared_ptr<keychain::MemoryKeychain> keychain;
    std::shared_ptr<foundation::RecordingUrlOpener> urls;
    std::unique_ptr<ui::Window> window;
    ui::NavigationController *nav = nullptr;
};

} // namespace testsupport
