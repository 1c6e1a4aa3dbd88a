/*
 * Runs the OneDrive item action sheets through their alerts and checks what each alert shows, what
 * the item lists become and which requests reach the fake OneDrive service. The fixture signs in a
 * client, builds Talks/Inbox with two files, and gives an ODXItemActions object a current folder
 * and rows fetched from the service, so they match it at setup. Each test opens a sheet, picks an
 * action by title with answer(), and then reads the next alert or the service's state. Request
 * counts taken before and after show when nothing was sent. The last test calls
 * ODXActionController's static path and name helpers directly.
 */
#include "cloud/common/CloudBrowserFixture.h"
#include "platform/services/OneDriveTestSupport.h"

#include "cloud/onedrive/ODXActionController.h"
#include "cloud/onedrive/ODXItemActions.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace cloudtest;
using Route = services::fake::FakeOneDrive::Route;

namespace {

// A signed-in client against the fake, a plain screen pushed over the service list's stand-in,
// and the sheets of that screen over a folder "Talks/Inbox" holding two files.
class OneDriveActionsTest : public CloudBrowserFixture<OneDriveWorld> {
protected:
    void SetUp() override
    {
        CloudBrowserFixture::SetUp();
        // copyPollMs is static, so the 10 ms copy poll interval set here stays for every later
        // test in the run; it keeps the copy test, which makes the service answer several polls,
        // short.
        ODXActionController::copyPollMs = 10;
        client = &world.signedInClient();
        talks = world.onedrive.addFolder("root", "Talks");
        inbox = world.onedrive.addFolder(talks, "Inbox");
        a = world.onedrive.addFile(inbox, "a.m4a", "aaa");
        b = world.onedrive.addFile(inbox, "b.m4a", "bbb");
        screen = new ui::ViewController;
        push(screen);
        actions = new ODXItemActions(client, screen, screen);
        // The folder and rows are fetched from the service rather than built by hand, so they
        // carry what the service held at setup; the delete test relies on that kept item going
        // stale after a rename.
        actions->currentItem = fetch(inbox);
        actions->items = {fetch(a), fetch(b)};
        // Lets the push finish before any sheet is shown over the screen.
        ui::Testing::processEvents();
    }

    // Gets one item by id through the client's generic call and parses the JSON it returns. await
    // spins until the callback has set r; on a timeout the EXPECT marks the test failed and an
    // empty item is returned, so the caller keeps running. The error argument is not looked at.
    services::OneDriveItem fetch(const QString &id)
    {
        std::optional<services::OneDriveItem> r;
        client->call("GET", client->itemUrl(id), {}, true, {}, [&](const QJsonObject &o, const services::OneDriveError &) {
            r = services::OneDriveItem::fromJson(o);
        });
        EXPECT_TRUE(await(r));
        return r.value_or(services::OneDriveItem());
    }

    services::OneDriveClient *client = nullptr;
    QString talks, inbox, a, b;
    ui::ViewController *screen = nullptr;
    ODXItemActions *actions = nullptr;
};

// Stop Selecting both leaves selection mode and empties selectedItems, which is why one item is
// toggled before the selection sheet opens.
TEST_F(OneDriveActionsTest, TheSheetsOfferTheirActionsInOrder)
{
    actions->showFolderActionView();
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), "Folder Actions!");
    EXPECT_EQ(alert()->preferredStyle(), ui::AlertController::Style::ActionSheet);
    EXPECT_EQ(actionTitles(alert()), QStringList({"Select Stuff", "Share Inbox", "New Folder", "Upload Text File",
                                                  "Delete", "SignOut", "Cancel"}));
    shot(window.get(), "onedrive-folder-sheet");
    answer("Select Stuff");
    // Select Stuff only turns selection on; nothing is selected yet.
    EXPECT_TRUE(actions->selection);
    EXPECT_TRUE(actions->selectedItems.isEmpty());

    actions->toggleSelected(actions->items[0]);
    actions->showSelectionActionView();
    EXPECT_EQ(alert()->title(), "Item Actions!");
    EXPECT_EQ(actionTitles(alert()), QStringList({"Stop Selecting", "Move", "Copy", "Rename"}));
    shot(window.get(), "onedrive-selection-sheet");
    answer("Stop Selecting");
    EXPECT_FALSE(actions->selection);
    EXPECT_TRUE(actions->selectedItems.isEmpty());
}

// The selection sheet has no Cancel: Escape, or a click outside it, closes either sheet the way
// Cancel would, and nothing else happens (the selection stays, nothing is sent).
TEST_F(OneDriveActionsTest, EscapeOrAClickOutsideClosesASheetAndDoesNothingElse)
{
    actions->showFolderActionView();
    answer("Select Stuff");
    actions->toggleSelected(actions->items[0]);
    // Counted once before the loop: no way of closing either sheet may add a single request.
    const int sentBefore = int(world.onedrive.requests().size());
    struct Case {
        const char *what;
        std::function<void()> close;
    };
    const Case ways[] = {
        {"Escape",
         [&] {
             // The sheet's focus widget gets the Escape; if none exists, the ASSERT returns only
             // from this lambda, and the check below then reports the sheet as still open.
             QWidget *focus = QApplication::focusWidget();
             ASSERT_NE(focus, nullptr);
             QTest::keyClick(focus, Qt::Key_Escape);
         }},
        {"a click outside", [&] { ui::testing::click(window.get(), QPoint(window->width() / 2, 60)); }},
    };
    for (const Case &way : ways) {
        // Two ways times two sheets make four cases, and the one selected item from before the
        // loop must survive every one.
        for (const char *sheet : {"Item Actions!", "Folder Actions!"}) {
            SCOPED_TRACE(std::string(way.what) + " on " + sheet);
            // Compared as QByteArray so the text decides which sheet to open, not the pointer
            // value.
            if (QByteArray(sheet) == "Item Actions!")
                actions->showSelectionActionView();
            else
                actions->showFolderActionView();
            ui::Testing::processEvents();
            ASSERT_NE(alert(), nullptr);
            ASSERT_EQ(alert()->title(), sheet);
            way.close();
            // The dismiss animation must end before alert() can read as null.
            ui::Testing::waitForAnimations();
            ui::Testing::processEvents();
            EXPECT_EQ(alert(), nullptr) << "the sheet is still open";
            EXPECT_TRUE(actions->selection);
            EXPECT_EQ(actions->selectedItems.size(), 1);
        }
    }
    EXPECT_EQ(int(world.onedrive.requests().size()), sentBefore) << "closing a sheet sent something";
}

TEST_F(OneDriveActionsTest, MoveCopyAndRenameWantExactlyOneItem)
{
    struct Case {
        const char *action;
        const char *message;
    };
    // The Item and Copy route counts are summed before and after; an equal sum shows that none of
    // the refused actions reached either route.
    const int sentBefore = world.onedrive.count(Route::Item) + world.onedrive.count(Route::Copy);
    const QList<Case> cases = {
        {"Move", "You can't move multiple items"}, {"Copy", "You can't copy multiple items"}, {"Rename", ""}};
    // mid(0, 0) selects nothing and mid(0, 2) both files: the two counts that are not exactly one.
    for (int selected : {0, 2}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.action) + " with " + std::to_string(selected));
            actions->selectedItems = actions->items.mid(0, selected);
            actions->showSelectionActionView();
            answer(c.action);
            ASSERT_NE(alert(), nullptr);
            EXPECT_EQ(alert()->title(), "Don't do that");
            EXPECT_EQ(alert()->message(), c.message);
            EXPECT_EQ(actionTitles(alert()), QStringList({"OK"}));
            answer("OK");
            EXPECT_EQ(alert(), nullptr);
        }
    }
    EXPECT_EQ(world.onedrive.count(Route::Item) + world.onedrive.count(Route::Copy), sentBefore) << "nothing was sent";
}

TEST_F(OneDriveActionsTest, DeletingAChangedFolderFailsWithTheErrorAlert)
{
    world.onedrive.rename(inbox, "Inbox 2"); // changed elsewhere: the kept eTag is stale
    int left = 0;
    // Counts folderDeleted emissions: it must stay 0 while the delete is refused and become 1 once
    // it goes through.
    QObject::connect(actions, &ODXItemActions::folderDeleted, [&] { ++left; });
    actions->showFolderActionView();
    answer("Delete");
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), "Are you sure you want to delete Inbox");
    EXPECT_EQ(alert()->message(), "This action is final");
    // The second Delete is the confirmation's button, and it sends the request with the kept, now
    // stale, tag.
    answer("Delete");
    ASSERT_TRUE(waitForAlert("Oops, we sent a bad request!"));
    EXPECT_EQ(alert()->message(), "The item has changed.");
    EXPECT_EQ(left, 0);
    // The folder is still under Talks, under its new name.
    EXPECT_FALSE(world.onedrive.childId(talks, "Inbox 2").isEmpty());

    // With the current tag it goes, and the browser is told to leave.
    answer("OK");
    // Fetching again brings the tag the service holds after the rename.
    actions->currentItem = fetch(inbox);
    actions->showFolderActionView();
    answer("Delete");
    // Two answers again: the action on the sheet, then the confirmation.
    answer("Delete");
    ASSERT_TRUE(waitUntil([&] { return left == 1; }));
    EXPECT_TRUE(world.onedrive.childId(talks, "Inbox 2").isEmpty());
}

TEST_F(OneDriveActionsTest, MoveTakesTheRowAwayAndCopyLeavesTheList)
{
    actions->selectedItems = {actions->items[0]};
    actions->showSelectionActionView();
    answer("Move");
    EXPECT_EQ(alert()->title(), "Move Item");
    EXPECT_EQ(alert()->textFields().first()->placeholderText(), "Enter Path from root");
    // The path is typed relative to root; the result alert names it as a parentReference path.
    typeInAlert("Talks");
    answer("Move");
    ASSERT_TRUE(waitForAlert("a.m4a now at /drive/root:/Talks"));
    EXPECT_EQ(alert()->message(), "Nice!");
    // A move takes its row out of items, so b.m4a is the only row left, at index 0.
    ASSERT_EQ(actions->items.size(), 1);
    EXPECT_EQ(actions->items[0].name, "b.m4a");
    EXPECT_FALSE(world.onedrive.childId(talks, "a.m4a").isEmpty());
    answer("OK");

    // With copyPolls at 2 the copy is checked on the monitor three times before the result alert,
    // as counted below.
    world.onedrive.copyPolls = 2;
    actions->selectedItems = {actions->items[0]};
    actions->showSelectionActionView();
    answer("Copy");
    EXPECT_EQ(alert()->title(), " Copy b.m4a");
    typeInAlert("Talks");
    answer("Copy");
    ASSERT_TRUE(waitForAlert("b.m4a now at /drive/root:/Talks"));
    // Only the result alert is up, so polling shows no alert of its own.
    EXPECT_EQ(ui::AlertController::presentedAlerts().size(), 1) << "progress shows nothing";
    EXPECT_EQ(actions->items.size(), 1) << "a copy leaves the row";
    EXPECT_EQ(world.onedrive.bytesOf(world.onedrive.childId(talks, "b.m4a")), "bbb");
    EXPECT_FALSE(world.onedrive.childId(inbox, "b.m4a").isEmpty());
    int polls = 0;
    // Every Monitor request is counted, and each must carry no Authorization header.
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
    answer("Rename");
    EXPECT_EQ(alert()->title(), " Rename b.m4a");
    EXPECT_EQ(alert()->textFields().first()->placeholderText(), "Enter New Name");
    typeInAlert("Monday.m4a");
    answer("Rename");
    ASSERT_TRUE(waitForAlert("b.m4a renamed to Monday.m4a"));
    EXPECT_FALSE(world.onedrive.childId(inbox, "Monday.m4a").isEmpty());
    EXPECT_EQ(actions->items[1].name, "b.m4a") << "the row keeps its name until the next listing";
    answer("OK");

    actions->showFolderActionView();
    answer("Share Inbox");
    EXPECT_EQ(alert()->title(), "What Kind of Link?");
    EXPECT_EQ(actionTitles(alert()), QStringList({"View Only", "Edit", "Cancel"}));
    // Edit chooses the editable link kind; the result alert's message is the link the service made
    // from the folder id.
    answer("Edit");
    ASSERT_TRUE(waitForAlert(" Inbox sharing link"));
    EXPECT_EQ(alert()->message(), QStringLiteral("https://1drv.example/edit/%1").arg(inbox));
    EXPECT_EQ(actionTitles(alert()), QStringList({"Ok"}));
}

TEST(ODXActionControllerTest, PlainTextNamesAndParentPaths)
{
    EXPECT_EQ(ODXActionController::parentReferencePath("Talks/2026"), "/drive/root:/Talks/2026");
    // An empty path still gives the root path with its trailing slash.
    EXPECT_EQ(ODXActionController::parentReferencePath(""), "/drive/root:/");
    struct Case {
        const char *path;
        const char *name;
    };
    // plainTextName takes the file name from the path, decodes %20 to a space and replaces the
    // last extension with .txt, or appends .txt when there is none: /tmp/a.b.c gives a.b.txt and
    // /tmp/readme gives readme.txt.
    for (const Case &c : {Case{"/tmp/notes.txt", "notes.txt"}, Case{"/tmp/My%20notes.md", "My notes.txt"},
                          Case{"/tmp/readme", "readme.txt"}, Case{"/tmp/a.b.c", "a.b.txt"}})
        EXPECT_EQ(ODXActionController::plainTextName(c.path), c.name) << c.path;
}

} // namespace
