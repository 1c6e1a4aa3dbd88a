#pragma once

#include "platform/services/CloudTestSupport.h"

#include "cloud/CloudDownloads.h"
#include "cloud/CloudFile.h"
#include "cloud/CloudFolder.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/look/Animations.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/table/TableView.h"
#include "platform/ui/testing/TableViewTesting.h"
#include "platform/ui/testing/Testing.h"
#include "shared/AppState.h"
#include "shared/SettingsKeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace cloudtest {

inline QString tr(const char *id)
{
    return foundation::localized(id);
}

// A fake service (World: its temporary home first), a shown window whose navigation stack
// holds a stand-in for the service list, and what a user does with a browser on it: rows
// read and tapped, buttons clicked where they show, alerts answered.
template <class World> class CloudBrowserFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::Animations::setEnabled(false);
        ui::TableView::setAnimationsEnabled(false);
        foundation::loadLocalizationTable();
        local = world.home.makeFolder(QStringLiteral("Takes"));
        window = new ui::Window;
        list = new ui::ViewController;
        list->setTitle(QStringLiteral("Cloud Drives"));
        nav = new ui::NavigationController(list);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
    }

    void TearDown() override
    {
        CloudDownloads::setICloudSaver({});
        AppState::current().driveDownloadsToICloud = false;
        foundation::UserDefaults::standard().setBool(SettingsKeys::iCloudSync, false);
        while (auto *a = ui::AlertController::topAlert())
            a->dismiss(false);
        delete window;
        window = nullptr;
        QApplication::processEvents();
    }

    // The browser's table, whichever name its screen gives it.
    template <class Browser> static ui::TableView *tableOf(Browser *browser)
    {
        if constexpr (requires { browser->tblView(); })
            return browser->tblView();
        else
            return browser->tableView();
    }

    template <class Browser> static QStringList rowTitles(Browser *browser, int section = 0)
    {
        ui::TableView *table = tableOf(browser);
        QStringList titles;
        for (int row = 0; row < table->numberOfRowsInSection(section); ++row) {
            ui::TableViewCell *cell = ui::testing::cellForRowAtIndexPath(table, {section, row});
            if (auto *folder = qobject_cast<CloudFolder *>(cell))
                titles << folder->title()->text();
            else if (auto *file = qobject_cast<CloudFile *>(cell))
                titles << file->title()->text();
        }
        return titles;
    }

    // The file row of that title, in whichever section it is.
    template <class Browser> static CloudFile *fileRow(Browser *browser, const QString &title)
    {
        ui::TableView *table = tableOf(browser);
        for (int section = 0; section < table->numberOfSections(); ++section) {
            for (int row = 0; row < table->numberOfRowsInSection(section); ++row) {
                auto *cell = qobject_cast<CloudFile *>(ui::testing::cellForRowAtIndexPath(table, {section, row}));
                if (cell && cell->title()->text() == title)
                    return cell;
            }
        }
        return nullptr;
    }

    template <class Browser> static void tapRow(Browser *browser, int section, const QString &title)
    {
        const int row = int(rowTitles(browser, section).indexOf(title));
        ASSERT_GE(row, 0) << title.toStdString();
        ASSERT_TRUE(ui::testing::tapRow(tableOf(browser), {section, row}));
        settle();
    }

    template <class Browser> static void tapRow(Browser *browser, const QString &title) { tapRow(browser, 0, title); }

    // A real click on a visible, enabled button.
    static void click(QAbstractButton *button)
    {
        ASSERT_TRUE(button);
        ASSERT_TRUE(button->isVisible() && button->isEnabled()) << button->objectName().toStdString();
        ui::testing::click(button, button->rect().center());
        settle();
    }

    QAbstractButton *visibleButton(const QString &objectName) const
    {
        for (QAbstractButton *button : window->findChildren<QAbstractButton *>(objectName))
            if (button->isVisible())
                return button;
        return nullptr;
    }

    ui::AlertController *alert() const { return ui::AlertController::topAlert(); }

    void answer(const QString &title)
    {
        ui::AlertController *a = alert();
        ASSERT_TRUE(a) << "no alert for " << title.toStdString();
        click(a->button(title));
    }

    // The window as drawn, at one pixel per logical pixel.
    QImage rendered() const
    {
        settle();
        return window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            ui::Testing::processEvents();
    }

    World world;
    QString local;
    ui::Window *window = nullptr;
    ui::ViewController *list = nullptr;
    ui::NavigationController *nav = nullptr;
};

} // namespace cloudtest
