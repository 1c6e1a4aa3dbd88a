/*
 * Checks that leaving the settings screen with Done redraws the library table from the list it
 * already holds and does not read Documents again. A file added while the settings are open shows
 * only after the next read, which didEnterBackground triggers. rowCount adds up the rows of every
 * section, and clickWhereItShows clicks a widget at its centre and then runs events three times.
 */
#include "AppShellFixture.h"

#include "library/AudioDirectory.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/testing/TableViewTesting.h"
#include "settings/SettingViewController.h"

namespace {

int rowCount(ui::TableView *table)
{
    int rows = 0;
    for (int s = 0; s < table->numberOfSections(); ++s)
        rows += table->numberOfRowsInSection(s);
    return rows;
}

void clickWhereItShows(ui::Window *window, QWidget *widget)
{
    ui::testing::click(window, widget->mapTo(window, widget->rect().center()));
    // Events are run three times so that events posted while earlier ones are handled also run.
    for (int i = 0; i < 3; ++i)
        ui::Testing::processEvents();
}

TEST_F(AppShellTest, LeavingTheSettingsWithDoneRedrawsTheLibraryOnceWithoutRereadingIt)
{
    home.makeFile("first.m4a");
    ASSERT_TRUE(delegate->didFinishLaunching());
    ui::Testing::processEvents();
    AudioDirectory *library = delegate->viewController;
    const int before = rowCount(library->tableViewFilesndFolder());

    clickWhereItShows(delegate->window, ui::Testing::findButton("settingButton"));
    auto *settings = qobject_cast<SettingViewController *>(delegate->navController->topViewController());
    ASSERT_NE(settings, nullptr);
    home.makeFile("second.m4a"); // appears while the settings are open

    clickWhereItShows(delegate->window, ui::Testing::findButton(foundation::localized("navigation_btnDone")));
    ASSERT_EQ(delegate->navController->topViewController(), library);
    // The flag that marks the return from settings is already cleared after the redraw.
    EXPECT_FALSE(library->settingsJustClosed());
    // Redrawn from what it had: the new file shows only at the next reading.
    EXPECT_EQ(rowCount(library->tableViewFilesndFolder()), before);
    // Entering the background reads the folder again, so second.m4a adds one row.
    delegate->didEnterBackground();
    EXPECT_EQ(rowCount(library->tableViewFilesndFolder()), before + 1);
}

} // namespace
