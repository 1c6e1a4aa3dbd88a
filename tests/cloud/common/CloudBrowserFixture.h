#pragma once

#include "platform/services/CloudTestSupport.h"
#include "support/ScreenTest.h"

#include "cloud/CloudDownloads.h"
#include "cloud/CloudFile.h"
#include "cloud/CloudFolder.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/look/Image.h"
#include "platform/ui/testing/TableViewTesting.h"
#include "shared/SettingsKeys.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace cloudtest {

using testsupport::shot;
using testsupport::tr;

// A fake service (World: its temporary home first), a shown window whose navigation stack
// holds a stand-in for the service list, and what a user does with a browser on it: rows
// read and tapped, buttons clicked where they show, alerts answered.
template <class World>
class CloudBrowserFixture : public testsupport::ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        local = world.home.makeFolder(QStringLiteral("Takes"));
        list = new ui::ViewController;
        list->setTitle(QStringLiteral("Cloud Drives"));
        showWindow(list);
    }

    void TearDown() override
    {
        CloudDownloads::setICloudSaver({});
        foundation::UserDefaults::standard().setBool(SettingsKeys::iCloudSync, false);
        ScreenTest::TearDown();
    }

    // Pushes screen (not animated) over the list and lets it show.
    void push(ui::ViewController *screen)
    {
        nav->pushViewController(screen, false);
        settle();
    }

    // The browser's table, whichever name its screen gives it.
    template <class Browser>
    static ui::TableView *tableOf(Browser *browser)
    {
        if constexpr (requires { browser->tblView(); })
            return browser->tblView();
        else
            return browser->tableView();
    }

    template <class Browser>
    static QStringList rowTitles(Browser *browser, int section = 0)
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
    template <class Browser>
    static CloudFile *fileRow(Browser *browser, const QString &title)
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

    // The file row of that title, which must show the size at the end of its subtitle and
    // that icon; null (a failure) when there is no such row.
    template <class Browser>
    static CloudFile *expectFileRow(Browser *browser, const char *title, const char *size, const char *icon)
    {
        CloudFile *row = fileRow(browser, QString::fromUtf8(title));
        if (!row) {
            ADD_FAILURE() << "no row " << title;
            return nullptr;
        }
        EXPECT_TRUE(row->subtitle()->text().endsWith(QStringLiteral("  ") + size))
            << row->subtitle()->text().toStdString();
        EXPECT_EQ(ui::imageOf(row->icon()).name(), QString::fromLatin1(icon)) << title;
        return row;
    }

    template <class Browser>
    static void tapRow(Browser *browser, int section, const QString &title)
    {
        const int row = int(rowTitles(browser, section).indexOf(title));
        ASSERT_GE(row, 0) << title.toStdString();
        ASSERT_TRUE(ui::testing::tapRow(tableOf(browser), {section, row}));
        settle();
    }

    template <class Browser>
    static void tapRow(Browser *browser, const QString &title)
    {
        tapRow(browser, 0, title);
    }

    // A real click on a visible, enabled button.
    static void click(QWidget *button) { clickEnabled(button); }

    // A key pressed where the keyboard is (the focused widget, else the window), as a user does.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
    {
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : window.get(), key, modifiers);
        settle();
    }

    // The keys that go back from a pushed browser as its back arrow does.
    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char *name;
    };
    static constexpr Key backKeys[] = {
        {Qt::Key_Escape, Qt::NoModifier, "Escape"},
        {Qt::Key_Left, Qt::AltModifier, "Alt+Left"},
        {Qt::Key_Backspace, Qt::NoModifier, "Backspace"},
    };

    // Waits for an alert of that title on top.
    static bool waitForAlert(const QString &title, int timeoutMs = 20000)
    {
        return waitUntil([&] { return alert() && alert()->title() == title; }, timeoutMs);
    }

    // The window as drawn, at one pixel per logical pixel.
    QImage rendered() const
    {
        settle();
        return window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    World world;
    QString local;
    ui::ViewController *list = nullptr;
};

} // namespace cloudtest
