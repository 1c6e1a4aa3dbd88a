#include "../../platform/services/OneDriveTestSupport.h"

#include "cloud/onedrive/ODXActionController.h"
#include "cloud/onedrive/ODXItemActions.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/table/TableView.h"
#include "platform/ui/testing/Testing.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace cloudtest;
using Route = services::fake::FakeOneDrive::Route;

namespace {

// With MURMELO_SHOT_DIR set (run under Xvfb for review), a picture of the window.
void shot(QWidget *widget, const char *name)
{
    const QString dir = qEnvironmentVariable("MURMELO_SHOT_DIR");
    if (!dir.isEmpty() && widget)
        widget->grab().save(dir + "/" + name + ".png");
}

// A signed-in client against the fake, a shown window with a plain screen, and the sheets of
// that screen over a folder "Talks/Inbox" holding two files.
class OneDriveActionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const bool loaded = foundation::loadLocalizationTable();
        (void)loaded;
        ui::Testing::disableAnimations();
        ui::TableView::setAnimationsEnabled(false);
        ODXActionController::copyPollMs = 10;
        client = &world.signedInClient();
        talks = world.onedrive.addFolder("root", "Talks");
        inbox = world.onedrive.addFolder(talks, "Inbox");
        a = world.onedrive.addFile(inbox, "a.m4a", "aaa");
        b = world.onedrive.addFile(inbox, "b.m4a", "bbb");
        window = std::make_unique<ui::Window>();
        screen = new ui::ViewController;
        window->setRootViewController(new ui::NavigationController(screen));
        window->makeKeyAndVisible();
        actions = new ODXItemActions(client, screen, screen);
        actions->currentItem = fetch(inbox);
        actions->items = {fetch(a), fetch(b)};
        ui::Testing::processEvents();
    }
    void TearDown() override
    {
        while (ui::AlertController *alert = ui::AlertController::topAlert())
            alert->dismiss(false);
        window.reset();
        ui::Testing::processEvents();
    }

    services::OneDriveItem fetch(const QString &id)
    {
        std::optional<services::OneDriveItem> r;
        client->call("GET", client->itemUrl(id), {}, true, {},
                     [&](const QJsonObject &o, const services::OneDriveError &) { r = services::OneDriveItem::fromJson(o); });
        EXPECT_TRUE(await(r));
        return r.value_or(services::OneDriveItem());
    }
    ui::AlertController *top() { return ui::AlertController::topAlert(); }
    QStringList titles(ui::AlertController *alert)
    {
        QStringList t;
        for (const ui::AlertAction &action : alert->actions())
            t << action.title();
        return t;
    }
    // Taps an action of the top alert with a real click on its button.
    void tap(const QString &title)
    {
        ASSERT_NE(top(), nullptr);
        QPushButton *button = top()->button(title);
        ASSERT_NE(button, nullptr) << title.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        ui::Testing::processEvents();
    }
    void type(const QString &text)
    {
        ASSERT_NE(top(), nullptr);
        ASSERT_EQ(top()->textFields().size(), 1);
        QTest::keyClicks(top()->textFields().first(), text);
    }
    bool waitForAlert(const QString &title)
    {
        return waitUntil([&] { return top() && top()->title() == title; }, 10000);
    }

    OneDriveWorld world;
    services::OneDriveClient *client = nullptr;
    QString talks, inbox, a, b;
    std::unique_ptr<ui::Window> window;
    ui::ViewController *screen = nullptr;
    ODXItemActions *actions = nullptr;
};

TEST_F(OneDriveActionsTest, TheSheetsOfferTheirActionsInOrder)
{
    actions->showFolderActionView();
    ASSERT_NE(top(), nullptr);
    EXPECT_EQ(top()->title(), "Folder Actions!");
    EXPECT_EQ(top()->preferredStyle(), ui::AlertController::Style::ActionSheet);
    EXPECT_EQ(titles(top()), QStringList({"Select Stuff", "Share Inbox", "New Folder", "Upload Text File", "Delete", "SignOut", "Cancel"}));
    shot(window.get(), "onedrive-folder-sheet");
    tap("Select Stuff");
    EXPECT_TRUE(actions->selection);
    EXPECT_TRUE(actions->selectedItems.isEmpty());

    actions->toggleSelected(actions->items[0]);
    actions->showSelectionActionView();
    EXPECT_EQ(top()->title(), "Item Actions!");
    EXPECT_EQ(titles(top()), QStringList({"Stop Selecting", "Move", "Copy", "Rename"}));
    shot(window.get(), "onedrive-selection-sheet");
    tap("Stop Selecting");
    EXPECT_FALSE(actions->selection);
    EXPECT_TRUE(actions->selectedItems.isEmpty());
}

TEST_F(OneDriveActionsTest, MoveCopyAndRenameWantExactlyOneItem)
{
    struct Case {
        const char *action;
        const char *message;
    };
    const int sentBefore = world.onedrive.count(Route::Item) + world.onedrive.count(Route::Copy);
    const QList<Case> cases = {{"Move", "You can't move multiple items"}, {"Copy", "You can't copy multiple items"}, {"Rename", ""}};
    for (int selected : {0, 2}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.action) + " with " + std::to_string(selected));
            actions->selectedItems = actions->items.mid(0, selected);
            actions->showSelectionActionView();
            tap(c.action);
            ASSERT_NE(top(), nullptr);
            EXPECT_EQ(top()->title(), "Don't do that");
            EXPECT_EQ(top()->message(), c.message);
            EXPECT_EQ(titles(top()), QStringList({"OK"}));
            tap("OK");
            EXPECT_EQ(top(), nullptr);
        }
    }
    EXPECT_EQ(world.onedrive.count(Route::Item) + world.onedrive.count(Route::Copy), sentBefore) << "nothing was sent";
}

TEST_F(OneDriveActionsTest, DeletingAChangedFolderFailsWithTheErrorAlert)
{
    world.onedrive.rename(inbox, "Inbox 2");   // changed elsewhere: the kept eTag is stale
    int left = 0;
    QObject::connect(actions, &ODXItemActions::folderDeleted, [&] { ++left; });
    actions->showFolderActionView();
    tap("Delete");
    ASSERT_NE(top(), nullptr);
    EXPECT_EQ(top()->title(), "Are you sure you want to delete Inbox");
    EXPECT_EQ(top()->message(), "This action is final");
    tap("Delete");
    ASSERT_TRUE(waitForAlert("Oops, we sent a bad request!"));
    EXPECT_EQ(top()->message(), "The item has changed.");
    EXPECT_EQ(left, 0);
    EXPECT_FALSE(world.onedrive.childId(talks, "Inbox 2").isEmpty());

    // With the current tag it goes, and the browser is told to leave.
    tap("OK");
    actions->currentItem = fetch(inbox);
    actions->showFolderActionView();
    tap("Delete");
    tap("Delete");
    ASSERT_TRUE(waitUntil([&] { return left == 1; }));
    EXPECT_TRUE(world.onedrive.childId(talks, "Inbox 2").isEmpty());
}

TEST_F(OneDriveActionsTest, MoveTakesTheRowAwayAndCopyLeavesTheList)
{
    actions->selectedItems = {actions->items[0]};
    actions->showSelectionActionView();
    tap("Move");
    EXPECT_EQ(top()->title(), "Move Item");
    EXPECT_EQ(top()->textFields().first()->placeholderText(), "Enter Path from root");
    type("Talks");
    tap("Move");
    ASSERT_TRUE(waitForAlert("a.m4a now at /drive/root:/Talks"));
    EXPECT_EQ(top()->message(), "Nice!");
    ASSERT_EQ(actions->items.size(), 1);
    EXPECT_EQ(actions->items[0].name, "b.m4a");
    EXPECT_FALSE(world.onedrive.childId(talks, "a.m4a").isEmpty());
    tap("OK");

    world.onedrive.copyPolls = 2;
    actions->selectedItems = {actions->items[0]};
    actions->showSelectionActionView();
    tap("Copy");
    EXPECT_EQ(top()->title(), " Copy b.m4a");
    type("Talks");
    tap("Copy");
    ASSERT_TRUE(waitForAlert("b.m4a now at /drive/root:/Talks"));
    EXPECT_EQ(ui::AlertController::presentedAlerts().size(), 1) << "progress shows nothing";
    EXPECT_EQ(actions->items.size(), 1) << "a copy leaves the row";
    EXPECT_EQ(world.onedrive.bytesOf(world.onedrive.childId(talks, "b.m4a")), "bbb");
    EXPECT_FALSE(world.onedrive.childId(inbox, "b.m4a").isEmpty());
    int polls = 0;
    for (const auto &seen : world.onedrive.requests()) {
        if (seen.route == Route::Monitor) {
            ++polls;
            EXPECT_TRUE(seen.authorization.isEmpty()) << "the monitor got the token";
        }
    }
    EXPECT_EQ(polls, 3);
}

TEST_F(OneDriveActionsTest, RenameAndShareShowTheirResults)
{
    actions->selectedItems = {actions->items[1]};
    actions->showSelectionActionView();
    tap("Rename");
    EXPECT_EQ(top()->title(), " Rename b.m4a");
    EXPECT_EQ(top()->textFields().first()->placeholderText(), "Enter New Name");
    type("Monday.m4a");
    tap("Rename");
    ASSERT_TRUE(waitForAlert("b.m4a renamed to Monday.m4a"));
    EXPECT_FALSE(world.onedrive.childId(inbox, "Monday.m4a").isEmpty());
    EXPECT_EQ(actions->items[1].name, "b.m4a") << "the row keeps its name until the next listing";
    tap("OK");

    actions->showFolderActionView();
    tap("Share Inbox");
    EXPECT_EQ(top()->title(), "What Kind of Link?");
    EXPECT_EQ(titles(top()), QStringList({"View Only", "Edit", "Cancel"}));
    tap("Edit");
    ASSERT_TRUE(waitForAlert(" Inbox sharing link"));
    EXPECT_EQ(top()->message(), QStringLiteral("https://1drv.example/edit/%1").arg(inbox));
    EXPECT_EQ(titles(top()), QStringList({"Ok"}));
}

TEST(ODXActionControllerTest, PlainTextNamesAndParentPaths)
{
    EXPECT_EQ(ODXActionController::parentReferencePath("Talks/2026"), "/drive/root:/Talks/2026");
    EXPECT_EQ(ODXActionController::parentReferencePath(""), "/drive/root:/");
    struct Case {
        const char *path;
        const char *name;
    };
    for (const Case &c : {Case{"/tmp/notes.txt", "notes.txt"}, Case{"/tmp/My%20notes.md", "My notes.txt"},
                          Case{"/tmp/readme", "readme.txt"}, Case{"/tmp/a.b.c", "a.b.txt"}})
        EXPECT_EQ(ODXActionController::plainTextName(c.path), c.name) << c.path;
}

} // namespace
