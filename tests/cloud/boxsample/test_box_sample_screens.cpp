#include "../../platform/services/BoxTestSupport.h"

#include "cloud/box/BOXSampleAccountsViewController.h"
#include "cloud/box/BOXSampleFileDetailsController.h"
#include "cloud/box/BOXSampleFolderViewController.h"
#include "cloud/box/BOXSampleThumbnailsHelper.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/table/TableView.h"
#include "platform/ui/table/TableViewCell.h"
#include "platform/ui/testing/TableViewTesting.h"
#include "platform/ui/testing/Testing.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using namespace cloudtest;

namespace {

QString tr(const char *id)
{
    return foundation::localized(id);
}

// A Box world with a shown window whose navigation stack gets the screen pushed.
class BoxScreensTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const bool loaded = foundation::loadLocalizationTable();
        (void)loaded;
        ui::Testing::disableAnimations();
        ui::TableView::setAnimationsEnabled(false);
        files = world.signedIn();
        ASSERT_NE(files, nullptr);
    }
    void TearDown() override
    {
        while (ui::AlertController *alert = ui::AlertController::topAlert())
            alert->dismiss(false);
        window.reset();
        ui::Testing::processEvents();
    }
    void show(ui::ViewController *screen)
    {
        window = std::make_unique<ui::Window>();
        nav = new ui::NavigationController(screen);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        ui::Testing::processEvents();
    }
    QString cellText(ui::TableView *table, int section, int row)
    {
        ui::TableViewCell *cell = table->cellForRowAtIndexPath({section, row});
        return cell ? cell->textLabel()->text() : QStringLiteral("<no cell>");
    }

    BoxWorld world;
    services::BoxFiles *files = nullptr;
    std::unique_ptr<ui::Window> window;
    ui::NavigationController *nav = nullptr;
};

TEST_F(BoxScreensTest, FileDetailsShowTheRecordAndTheOwner)
{
    const QString id = world.box.addFile("0", "Interview.m4a", QByteArray(2047, 'a'));
    world.box.setDetails(id, "First take", 3);
    auto *details = new BOXSampleFileDetailsController(files, id, "file");
    show(details);
    ui::TableView *table = details->tableView();
    EXPECT_EQ(table->numberOfSections(), 0) << "nothing until the record is there";
    ASSERT_TRUE(waitUntil([&] { return details->item().has_value(); }));
    ASSERT_EQ(table->numberOfSections(), 3);
    EXPECT_EQ(table->numberOfRowsInSection(0), 6);
    EXPECT_EQ(table->numberOfRowsInSection(1), 2);
    EXPECT_EQ(table->numberOfRowsInSection(2), 1);
    EXPECT_EQ(cellText(table, 0, 0), "Name: Interview.m4a");
    EXPECT_EQ(cellText(table, 0, 1), "Description: First take");
    EXPECT_TRUE(cellText(table, 0, 2).startsWith("Created at: "));
    EXPECT_EQ(cellText(table, 0, 4), "1 KB") << "2047 bytes, whole KB";
    EXPECT_EQ(cellText(table, 0, 5), "3 comment(s)");
    EXPECT_EQ(cellText(table, 1, 0), "Name: Ann Box");
    EXPECT_EQ(cellText(table, 1, 1), "Login: ann@example.com");
    EXPECT_EQ(cellText(table, 2, 0), tr("alert_download_title"));
    auto *header = qobject_cast<QLabel *>(table->headerViewForSection(0));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->text(), tr("General_Informations"));

    struct Size {
        qint64 bytes;
        const char *shown;
    };
    for (const Size &s : {Size{0, "0 KB"}, Size{1023, "0 KB"}, Size{1024, "1 KB"}, Size{2047, "1 KB"}, Size{5LL << 30, "5242880 KB"}})
        EXPECT_EQ(BOXSampleFileDetailsController::sizeText(s.bytes), s.shown) << s.bytes;
}

TEST_F(BoxScreensTest, AWebLinkCannotBeDownloadedAndOtherKindsLoadNothing)
{
    const QString link = world.box.addWebLink("0", "Homepage");
    auto *details = new BOXSampleFileDetailsController(files, link, "web_link");
    show(details);
    ASSERT_TRUE(waitUntil([&] { return details->item().has_value(); }));
    ui::TableView *table = details->tableView();
    ui::TableViewCell *download = table->cellForRowAtIndexPath({2, 0});
    ASSERT_NE(download, nullptr);
    EXPECT_FALSE(download->isEnabled());
    EXPECT_TRUE(download->textLabel()->styleSheet().contains("#aaaaaa"));
    ui::testing::tapRow(table, {2, 0});
    ui::Testing::processEvents();
    EXPECT_EQ(table->tableHeaderView(), nullptr) << "no download started";

    auto *folder = new BOXSampleFileDetailsController(files, "0", "folder");
    folder->tableView();
    ui::Testing::processEvents();
    QThread::msleep(50);
    ui::Testing::processEvents();
    EXPECT_FALSE(folder->item().has_value());
    EXPECT_EQ(folder->tableView()->numberOfSections(), 0);
    delete folder;
}

TEST_F(BoxScreensTest, DownloadLandsInDocumentsUnderAFreeNameOrSaysWhyNot)
{
    const QString docs = world.home.documents();
    world.home.makeFile("Interview.m4a", "my own interview");
    const QString id = world.box.addFile("0", "Interview.m4a", "the cloud interview");
    auto *details = new BOXSampleFileDetailsController(files, id, "file");
    show(details);
    ASSERT_TRUE(waitUntil([&] { return details->item().has_value(); }));
    std::optional<QString> landed;
    QObject::connect(details, &BOXSampleFileDetailsController::downloadFinished,
                     [&](const QString &path, const QString &) { landed = path; });
    ASSERT_TRUE(ui::testing::tapRow(details->tableView(), {2, 0}));
    EXPECT_NE(qobject_cast<QProgressBar *>(details->tableView()->tableHeaderView()), nullptr);
    ASSERT_TRUE(await(landed));
    EXPECT_EQ(*landed, QDir(docs).filePath("Interview 1.m4a"));
    EXPECT_EQ(world.home.doc("Interview 1.m4a"), *landed);
    QFile mine(world.home.doc("Interview.m4a"));
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
    EXPECT_EQ(mine.readAll(), "my own interview");
    EXPECT_EQ(details->tableView()->tableHeaderView(), nullptr);

    // A name that cannot be a local file: nothing is written and the reason is shown.
    const QStringList before = QDir(docs).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    const QString bad = world.box.addFile("0", "..", "x");
    auto *unsafe = new BOXSampleFileDetailsController(files, bad, "file");
    nav->pushViewController(unsafe, false);
    ASSERT_TRUE(waitUntil([&] { return unsafe->item().has_value(); }));
    landed.reset();
    QObject::connect(unsafe, &BOXSampleFileDetailsController::downloadFinished,
                     [&](const QString &path, const QString &) { landed = path; });
    unsafe->downloadCurrentItem();
    ASSERT_TRUE(await(landed));
    EXPECT_TRUE(landed->isEmpty());
    ASSERT_NE(ui::AlertController::topAlert(), nullptr);
    EXPECT_EQ(ui::AlertController::topAlert()->title(), tr("Download_Failed").arg(".."));
    EXPECT_EQ(QDir(docs).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
}

TEST_F(BoxScreensTest, AccountListsShowOnlyTheirKind)
{
    struct Case {
        bool appUsers;
        int rows;
    };
    for (const Case &c : {Case{false, 1}, Case{true, 0}}) {
        SCOPED_TRACE(c.appUsers);
        auto *accounts = new BOXSampleAccountsViewController(c.appUsers, world.client.get());
        show(accounts);
        EXPECT_EQ(accounts->title(), tr("Accounts"));
        ASSERT_EQ(accounts->tableView()->numberOfRowsInSection(0), c.rows);
        if (c.rows) {
            ui::TableViewCell *cell = accounts->tableView()->cellForRowAtIndexPath({0, 0});
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->textLabel()->text(), "Ann Box");
            EXPECT_EQ(cell->identifier(), "UserTableViewCellIdentifier");
            // A row opens the account's root folder.
            ASSERT_TRUE(ui::testing::tapRow(accounts->tableView(), {0, 0}));
            ui::Testing::processEvents();
            auto *root = qobject_cast<BOXSampleFolderViewController *>(nav->topViewController());
            ASSERT_NE(root, nullptr);
            EXPECT_EQ(root->folderID(), "0");
        }
        window.reset();
    }
}

TEST_F(BoxScreensTest, AddSignsInOnceAndKeepsOneRowPerUser)
{
    auto *accounts = new BOXSampleAccountsViewController(false, world.client.get());
    show(accounts);
    ASSERT_EQ(accounts->users().size(), 1);
    const int flowsBefore = int(world.browser->opened().size());
    int changes = 0;
    QObject::connect(accounts, &BOXSampleAccountsViewController::usersChanged, [&] { ++changes; });
    // The stored user signs in again: one new sign-in, still one row.
    ASSERT_TRUE(ui::Testing::clickButton("addAccount"));
    ASSERT_TRUE(waitUntil([&] { return changes > 0; }));
    QThread::msleep(100);
    ui::Testing::processEvents();
    EXPECT_EQ(int(world.browser->opened().size()), flowsBefore + 1) << "signed in at most once";
    EXPECT_EQ(accounts->users().size(), 1);
    EXPECT_EQ(accounts->tableView()->numberOfRowsInSection(0), 1);
    EXPECT_EQ(ui::AlertController::topAlert(), nullptr);

    // The page closed: no alert.
    world.browser->visit = false;
    ASSERT_TRUE(ui::Testing::clickButton("addAccount"));
    ASSERT_TRUE(waitUntil([&] { return world.client->session().flow().isRunning(); }));
    world.client->session().cancelSignIn();
    ui::Testing::processEvents();
    EXPECT_EQ(ui::AlertController::topAlert(), nullptr);

    // Logout takes the row and the stored user away.
    accounts->logoutUserAtRow(0);
    EXPECT_EQ(accounts->tableView()->numberOfRowsInSection(0), 0);
    ASSERT_TRUE(waitUntil([&] { return world.client->storedUsers().isEmpty(); }));
}

TEST_F(BoxScreensTest, AppUserAddFailsCleanlyWithAMessage)
{
    auto *accounts = new BOXSampleAccountsViewController(true, world.client.get());
    show(accounts);
    const int flowsBefore = int(world.browser->opened().size());
    ASSERT_TRUE(ui::Testing::clickButton("addAccount"));
    ui::Testing::processEvents();
    ASSERT_NE(ui::AlertController::topAlert(), nullptr);
    EXPECT_EQ(ui::AlertController::topAlert()->title(), tr("AppUser_Not_Available"));
    EXPECT_FALSE(world.client->session().flow().isRunning());
    EXPECT_EQ(int(world.browser->opened().size()), flowsBefore);
    EXPECT_TRUE(accounts->users().isEmpty());
}

TEST(BoxThumbnailsTest, CacheByUserAndItemAndWhichNamesGetThumbnails)
{
    auto &cache = BOXSampleThumbnailsHelper::sharedInstance();
    EXPECT_EQ(BOXSampleThumbnailsHelper::keyForItemID("17", "4242"), "4242_17");
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    cache.storeThumbnailForItemWithID("17", "4242", red);
    EXPECT_EQ(cache.thumbnailForItemWithID("17", "4242"), red);
    EXPECT_TRUE(cache.thumbnailForItemWithID("17", "99").isNull()) << "another user's item";

    for (const char *yes : {"a.PNG", "b.jpeg", "c.tif", "d.mov", "e.mp4", "x.tar.gif"})
        EXPECT_TRUE(cache.shouldDownloadThumbnailForItemWithName(yes)) << yes;
    for (const char *no : {"take.m4a", "notes.txt", "png", "archive.png.zip", ""})
        EXPECT_FALSE(cache.shouldDownloadThumbnailForItemWithName(no)) << no;

    // One instance under concurrent first use.
    std::vector<std::unique_ptr<QThread>> threads;
    std::atomic<int> same{0};
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back(QThread::create([&] {
            if (&BOXSampleThumbnailsHelper::sharedInstance() == &cache)
                ++same;
        }));
        threads.back()->start();
    }
    for (auto &t : threads)
        t->wait();
    EXPECT_EQ(same.load(), 8);
}

} // namespace
