/*
 * Drives the Box sample screens against a fake Box service and a fake home folder, then checks
 * what each screen shows and what it sends. BoxScreensTest signs a user in before every test and
 * hands its BoxFiles to the screens, which are pushed onto the fixture's navigation stack.
 * BoxItemCellTest adds a cell hosted in its own window and clears that user's cached thumbnails.
 * BoxImportTest adds a folder browser and the asset grid it opens. Most asynchronous results are
 * waited for with waitUntil or await, so an assertion only fails once the fixture's wait gives up.
 */
#include "cloud/common/CloudBrowserFixture.h"
#include "platform/services/BoxTestSupport.h"

#include "cloud/box/BOXAuthenticationPickerViewController.h"
#include "cloud/box/BOXSampleAccountsViewController.h"
#include "cloud/box/BOXSampleItemCell.h"
#include "cloud/box/BOXSampleLibraryAssetViewController.h"
#include "cloud/box/BOXSampleFileDetailsController.h"
#include "cloud/box/BOXSampleFolderViewController.h"
#include "cloud/box/BOXSampleThumbnailsHelper.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationItem.h"
#include "platform/ui/table/TableViewCell.h"

#include <QBuffer>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using namespace cloudtest;

namespace {

// A signed-in Box user on the fake; the screens are pushed over the service list's stand-in.
class BoxScreensTest : public CloudBrowserFixture<BoxWorld> {
protected:
    // Calls the base SetUp first so that world exists before signedIn is asked for the user's file
    // service.
    void SetUp() override
    {
        CloudBrowserFixture::SetUp();
        files = world.signedIn();
        // An ASSERT in SetUp stops the test, so no test body runs with a null files pointer.
        ASSERT_NE(files, nullptr);
    }
    // Returns the placeholder text "<no cell>" when the table has no cell at that index, so a
    // missing row fails as a text mismatch instead of a null dereference.
    QString cellText(ui::TableView *table, int section, int row)
    {
        ui::TableViewCell *cell = table->cellForRowAtIndexPath({section, row});
        return cell ? cell->textLabel()->text() : QStringLiteral("<no cell>");
    }

    // The signed-in user's file service, set by SetUp and passed to every screen that lists or
    // downloads items.
    services::BoxFiles *files = nullptr;
};

TEST_F(BoxScreensTest, FileDetailsShowTheRecordAndTheOwner)
{
    // 2047 bytes is one byte short of 2 KB, so the size row shows how the controller rounds.
    const QString id = world.box.addFile("0", "Interview.m4a", QByteArray(2047, 'a'));
    world.box.setDetails(id, "First take", 3);
    auto *details = new BOXSampleFileDetailsController(files, id, "file");
    push(details);
    ui::TableView *table = details->tableView();
    // The table has no sections until the record has been loaded from the fake.
    EXPECT_EQ(table->numberOfSections(), 0) << "nothing until the record is there";
    ASSERT_TRUE(waitUntil([&] { return details->item().has_value(); }));
    ASSERT_EQ(table->numberOfSections(), 3);
    // The rows are counted as six for the record, two for the owner and one for the download
    // action.
    EXPECT_EQ(table->numberOfRowsInSection(0), 6);
    EXPECT_EQ(table->numberOfRowsInSection(1), 2);
    EXPECT_EQ(table->numberOfRowsInSection(2), 1);
    EXPECT_EQ(cellText(table, 0, 0), "Name: Interview.m4a");
    EXPECT_EQ(cellText(table, 0, 1), "Description: First take");
    EXPECT_TRUE(cellText(table, 0, 2).startsWith("Created at: "));
    // Row 4 shows the size: 2047 / 1024 is 1.999, shown as "1 KB", so the size is truncated to
    // whole KB rather than rounded.
    EXPECT_EQ(cellText(table, 0, 4), "1 KB") << "2047 bytes, whole KB";
    // The comment count of 3 comes from the setDetails call above.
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
    // The cases pin the truncation rule: 0 and 1023 bytes both give 0 KB, and 1024 and 2047 both
    // give 1 KB. 5LL << 30 is 5,368,709,120 bytes, and dividing by 1024 gives 5,242,880 KB, which
    // only fits if the size is held in 64 bits.
    for (const Size &s :
         {Size{0, "0 KB"}, Size{1023, "0 KB"}, Size{1024, "1 KB"}, Size{2047, "1 KB"}, Size{5LL << 30, "5242880 KB"}})
        EXPECT_EQ(BOXSampleFileDetailsController::sizeText(s.bytes), s.shown) << s.bytes;
}

TEST_F(BoxScreensTest, AWebLinkCannotBeDownloadedAndOtherKindsLoadNothing)
{
    const QString link = world.box.addWebLink("0", "Homepage");
    // The third argument is the item kind, and it decides what the controller loads and whether it
    // offers a download.
    auto *details = new BOXSampleFileDetailsController(files, link, "web_link");
    push(details);
    ASSERT_TRUE(waitUntil([&] { return details->item().has_value(); }));
    ui::TableView *table = details->tableView();
    ui::TableViewCell *download = table->cellForRowAtIndexPath({2, 0});
    ASSERT_NE(download, nullptr);
    EXPECT_FALSE(download->isEnabled());
    // Besides being disabled, the download row's label must carry this colour in its style sheet.
    EXPECT_TRUE(download->textLabel()->styleSheet().contains("#aaaaaa"));
    ui::testing::tapRow(table, {2, 0});
    ui::Testing::processEvents();
    // A running download shows a progress bar as the table header, so a null header means the tap
    // did nothing.
    EXPECT_EQ(table->tableHeaderView(), nullptr) << "no download started";

    // A "folder" kind with the root id: the controller is expected to load no record for it.
    auto *folder = new BOXSampleFileDetailsController(files, "0", "folder");
    // Asking for the table view loads the view even though the controller is never pushed.
    folder->tableView();
    ui::Testing::processEvents();
    // The sleep between the two event passes gives any load that was started time to answer, so
    // the empty result below is not just a race.
    QThread::msleep(50);
    ui::Testing::processEvents();
    EXPECT_FALSE(folder->item().has_value());
    EXPECT_EQ(folder->tableView()->numberOfSections(), 0);
    // The controller was never pushed onto the navigation stack, so the test deletes it itself.
    delete folder;
}

TEST_F(BoxScreensTest, DownloadLandsInDocumentsUnderAFreeNameOrSaysWhyNot)
{
    const QString docs = world.home.documents();
    // A local file already has the cloud file's name, so the download must pick another name and
    // leave this file alone.
    world.home.makeFile("Interview.m4a", "my own interview");
    const QString id = world.box.addFile("0", "Interview.m4a", "the cloud interview");
    auto *details = new BOXSampleFileDetailsController(files, id, "file");
    push(details);
    ASSERT_TRUE(waitUntil([&] { return details->item().has_value(); }));
    std::optional<QString> landed;
    QObject::connect(details, &BOXSampleFileDetailsController::downloadFinished,
                     [&](const QString &path, const QString &) { landed = path; });
    ASSERT_TRUE(ui::testing::tapRow(details->tableView(), {2, 0}));
    // While the download runs, the table header is a progress bar.
    EXPECT_NE(qobject_cast<QProgressBar *>(details->tableView()->tableHeaderView()), nullptr);
    ASSERT_TRUE(await(landed));
    // The taken name "Interview.m4a" gets " 1" before the extension, which gives "Interview 1.m4a"
    // in Documents.
    EXPECT_EQ(*landed, QDir(docs).filePath("Interview 1.m4a"));
    EXPECT_EQ(world.home.doc("Interview 1.m4a"), *landed);
    QFile mine(world.home.doc("Interview.m4a"));
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
    // The local file keeps its own bytes and is not overwritten by the cloud copy.
    EXPECT_EQ(mine.readAll(), "my own interview");
    // The progress header is removed once the download has finished.
    EXPECT_EQ(details->tableView()->tableHeaderView(), nullptr);

    // A name that cannot be a local file: nothing is written and the reason is shown.
    const QStringList before = QDir(docs).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // ".." as a name would point outside Documents if it were used as a file name.
    const QString bad = world.box.addFile("0", "..", "x");
    auto *unsafe = new BOXSampleFileDetailsController(files, bad, "file");
    nav->pushViewController(unsafe, false);
    ASSERT_TRUE(waitUntil([&] { return unsafe->item().has_value(); }));
    landed.reset();
    QObject::connect(unsafe, &BOXSampleFileDetailsController::downloadFinished,
                     [&](const QString &path, const QString &) { landed = path; });
    // Starts the download directly, without tapping the row.
    unsafe->downloadCurrentItem();
    ASSERT_TRUE(await(landed));
    // A failed download still emits downloadFinished, with an empty path, so await does not hang.
    EXPECT_TRUE(landed->isEmpty());
    ASSERT_NE(ui::AlertController::topAlert(), nullptr);
    EXPECT_EQ(ui::AlertController::topAlert()->title(), tr("Download_Failed").arg(".."));
    // The Documents listing, hidden entries included, is the same as before the attempt, so
    // nothing was written anywhere in it.
    EXPECT_EQ(QDir(docs).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
}

TEST_F(BoxScreensTest, AccountListsShowOnlyTheirKind)
{
    struct Case {
        bool appUsers;
        int rows;
    };
    // The fake holds one OAuth user, Ann Box, and no app users, so each kind of list shows only
    // its own users.
    for (const Case &c : {Case{false, 1}, Case{true, 0}}) {
        SCOPED_TRACE(c.appUsers);
        auto *accounts = new BOXSampleAccountsViewController(c.appUsers, world.client.get());
        push(accounts);
        EXPECT_EQ(accounts->title(), tr("Accounts"));
        ASSERT_EQ(accounts->tableView()->numberOfRowsInSection(0), c.rows);
        if (c.rows) {
            ui::TableViewCell *cell = accounts->tableView()->cellForRowAtIndexPath({0, 0});
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->textLabel()->text(), "Ann Box");
            // The reuse identifier is checked too, so user rows use this cell type.
            EXPECT_EQ(cell->identifier(), "UserTableViewCellIdentifier");
            // A row opens the account's root folder.
            ASSERT_TRUE(ui::testing::tapRow(accounts->tableView(), {0, 0}));
            ui::Testing::processEvents();
            auto *root = qobject_cast<BOXSampleFolderViewController *>(nav->topViewController());
            ASSERT_NE(root, nullptr);
            // "0" is the id the fake uses for the root folder, as in the files added above.
            EXPECT_EQ(root->folderID(), "0");
        }
        // Each case returns to the root and lets the stack settle, so the next case pushes onto
        // the same starting point.
        nav->popToRootViewController(false);
        settle();
    }
}

TEST_F(BoxScreensTest, AddSignsInOnceAndKeepsOneRowPerUser)
{
    auto *accounts = new BOXSampleAccountsViewController(false, world.client.get());
    push(accounts);
    ASSERT_EQ(accounts->users().size(), 1);
    // The number of sign-in pages the fake browser has opened so far; each Add should open at most
    // one more.
    const int flowsBefore = int(world.browser->opened().size());
    int changes = 0;
    QObject::connect(accounts, &BOXSampleAccountsViewController::usersChanged, [&] { ++changes; });
    // The stored user signs in again: one new sign-in, still one row.
    ASSERT_TRUE(ui::Testing::clickButton("addAccount"));
    ASSERT_TRUE(waitUntil([&] { return changes > 0; }));
    // The pause and the extra event pass give a second sign-in time to start before the pages are
    // counted.
    QThread::msleep(100);
    ui::Testing::processEvents();
    EXPECT_EQ(int(world.browser->opened().size()), flowsBefore + 1) << "signed in at most once";
    // The same user signing in again replaces its row, so the list still has one user.
    EXPECT_EQ(accounts->users().size(), 1);
    EXPECT_EQ(accounts->tableView()->numberOfRowsInSection(0), 1);
    EXPECT_EQ(ui::AlertController::topAlert(), nullptr);

    // The page closed: no alert.
    world.browser->visit = false;
    ASSERT_TRUE(ui::Testing::clickButton("addAccount"));
    ASSERT_TRUE(waitUntil([&] { return world.client->session().flow().isRunning(); }));
    // Cancelling stands for the user closing the sign-in page, which is not reported as an error.
    world.client->session().cancelSignIn();
    ui::Testing::processEvents();
    EXPECT_EQ(ui::AlertController::topAlert(), nullptr);

    // Logout takes the row, the stored user and its thumbnails away.
    QImage picture(4, 4, QImage::Format_RGB32);
    // A thumbnail is stored under the user's id so that logout can be seen removing it.
    BOXSampleThumbnailsHelper::sharedInstance().storeThumbnailForItemWithID("7", accounts->users().at(0).id, picture);
    accounts->logoutUserAtRow(0);
    // The same lookup is made with world.box.userId, so the id the list holds and the fake's user
    // id must match.
    EXPECT_TRUE(BOXSampleThumbnailsHelper::sharedInstance().thumbnailForItemWithID("7", world.box.userId).isNull());
    EXPECT_EQ(accounts->tableView()->numberOfRowsInSection(0), 0);
    // The stored users are removed asynchronously, hence the wait, while the row disappears at
    // once.
    ASSERT_TRUE(waitUntil([&] { return world.client->storedUsers().isEmpty(); }));
}

TEST_F(BoxScreensTest, AppUserAddFailsCleanlyWithAMessage)
{
    auto *accounts = new BOXSampleAccountsViewController(true, world.client.get());
    push(accounts);
    const int flowsBefore = int(world.browser->opened().size());
    ASSERT_TRUE(ui::Testing::clickButton("addAccount"));
    ui::Testing::processEvents();
    ASSERT_NE(ui::AlertController::topAlert(), nullptr);
    // App users cannot be added from here: Add shows this alert and nothing else.
    EXPECT_EQ(ui::AlertController::topAlert()->title(), tr("AppUser_Not_Available"));
    // No sign-in flow is started and no browser page is opened for the app-user kind.
    EXPECT_FALSE(world.client->session().flow().isRunning());
    EXPECT_EQ(int(world.browser->opened().size()), flowsBefore);
    EXPECT_TRUE(accounts->users().isEmpty());
}

TEST(BoxThumbnailsTest, CacheByUserAndItemAndWhichNamesGetThumbnails)
{
    auto &cache = BOXSampleThumbnailsHelper::sharedInstance();
    // Keys are the user id, an underscore, then the item id, so the same item id under two users
    // gives two entries.
    EXPECT_EQ(BOXSampleThumbnailsHelper::keyForItemID("17", "4242"), "4242_17");
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    cache.storeThumbnailForItemWithID("17", "4242", red);
    EXPECT_EQ(cache.thumbnailForItemWithID("17", "4242"), red);
    // Item "17" is cached only for user "4242", so user "99" misses.
    EXPECT_TRUE(cache.thumbnailForItemWithID("17", "99").isNull()) << "another user's item";

    // Matching ignores case ("a.PNG") and looks at the last extension only ("x.tar.gif" passes).
    for (const char *yes : {"a.PNG", "b.jpeg", "c.tif", "d.mov", "e.mp4", "x.tar.gif"})
        EXPECT_TRUE(cache.shouldDownloadThumbnailForItemWithName(yes)) << yes;
    // "archive.png.zip" fails because its last extension is zip, and "png" fails because it has no
    // dot before the extension.
    for (const char *no : {"take.m4a", "notes.txt", "png", "archive.png.zip", ""})
        EXPECT_FALSE(cache.shouldDownloadThumbnailForItemWithName(no)) << no;

    // One instance under concurrent first use.
    std::vector<std::unique_ptr<QThread>> threads;
    std::atomic<int> same{0};
    // Eight threads call sharedInstance at the same time, and each must get the object the main
    // thread already holds.
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back(QThread::create([&] {
            if (&BOXSampleThumbnailsHelper::sharedInstance() == &cache)
                ++same;
        }));
        threads.back()->start();
    }
    for (auto &t : threads)
        t->wait();
    // All eight must match; any thread that saw a different object would leave the count short.
    EXPECT_EQ(same.load(), 8);
}

// ---- account-kind picker -------------------------------------------------------------------------

TEST_F(BoxScreensTest, ThePickerPushesTheAccountListOfTheKindClicked)
{
    auto *picker = new BOXAuthenticationPickerViewController;
    push(picker);
    EXPECT_EQ(picker->title(), tr("Authorization"));
    QPushButton *oauth = picker->oauthButton();
    QPushButton *appUsers = picker->appUsersButton();
    EXPECT_EQ(oauth->text(), tr("OAuth_Accounts"));
    EXPECT_EQ(appUsers->text(), tr("AppUser_Accounts"));
    // Button positions are measured against the centre of the picker's view.
    const QPoint centre = picker->view()->rect().center();
    for (QPushButton *b : {oauth, appUsers}) {
        // Each button is 200 by 50 and horizontally centred, with one pixel allowed for rounding.
        EXPECT_EQ(b->size(), QSize(200, 50));
        EXPECT_LE(std::abs(b->geometry().center().x() - centre.x()), 1);
    }
    // The OAuth button sits 100 pixels below the centre and the app-user button 100 pixels above
    // it, again within one pixel.
    EXPECT_LE(std::abs(oauth->geometry().center().y() - (centre.y() + 100)), 1) << "OAuth below the centre";
    EXPECT_LE(std::abs(appUsers->geometry().center().y() - (centre.y() - 100)), 1) << "app users above it";
    // The pixel at (5, 5) is away from both buttons, so it shows the view's background colour.
    EXPECT_EQ(picker->view()->grab().toImage().pixelColor(5, 5), QColor(Qt::white));
    shot(window.get(), "box-picker");

    struct Case {
        QPushButton *button;
        bool appUsers;
    };
    // Each button pushes an accounts list of its own kind; popping after each case returns to the
    // picker for the next click.
    for (const Case &c : {Case{oauth, false}, Case{appUsers, true}}) {
        SCOPED_TRACE(c.appUsers);
        QTest::mouseClick(c.button, Qt::LeftButton);
        ui::Testing::processEvents();
        auto *accounts = qobject_cast<BOXSampleAccountsViewController *>(nav->topViewController());
        ASSERT_NE(accounts, nullptr);
        EXPECT_EQ(accounts->isAppUsers(), c.appUsers);
        nav->popViewController(false);
        ui::Testing::processEvents();
    }
}

// ---- item cell thumbnails -----------------------------------------------------------------------

QByteArray pngOf(const QColor &color)
{
    // A 64 by 64 image of one colour, encoded as PNG into a byte array through QBuffer, which
    // stands in for what the thumbnail route returns.
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(color);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

class BoxItemCellTest : public BoxScreensTest {
protected:
    void SetUp() override
    {
        // The base SetUp runs first because the cache clear below needs world.box.userId.
        BoxScreensTest::SetUp();
        // Item ids start over with each fake.
        BOXSampleThumbnailsHelper::sharedInstance().removeThumbnailsOfUser(world.box.userId);
    }
    // A cell for a Box item of the root, shown in a window.
    BOXSampleItemCell *cellFor(const QString &id, services::BoxItem::Kind kind = services::BoxItem::Kind::File)
    {
        // Replacing holder destroys the previous window together with the cell it holds, so each
        // call leaves one live cell.
        holder = std::make_unique<QWidget>();
        holder->resize(320, 60);
        auto *cell = new BOXSampleItemCell(holder.get());
        cell->resize(320, 60);
        holder->show();
        cell->setClient(files);
        services::BoxItem item;
        item.kind = kind;
        item.id = id;
        // Folders get a fixed name, while files take the name the fake stores for the id, so the
        // cell sees the real extension.
        item.name = kind == services::BoxItem::Kind::Folder ? QStringLiteral("folder") : world.box.item(id).name;
        cell->setItem(item);
        return cell;
    }
    static QColor shownColour(BOXSampleItemCell *cell)
    {
        // Reads the centre pixel of the cell's image. A null image gives an invalid QColor, which
        // never equals red.
        const QImage shown = cell->imageView()->pixmap().toImage();
        return shown.isNull() ? QColor() : shown.pixelColor(shown.width() / 2, shown.height() / 2);
    }
    // The number of thumbnail requests the fake has counted, used as a before/after difference.
    int thumbnailRequests() { return world.box.count(services::fake::FakeBox::Route::Thumbnail); }

    std::unique_ptr<QWidget> holder;
};

TEST_F(BoxItemCellTest, AThumbnailIsAskedAt64PixelsAndEach202And302IsAnswered)
{
    struct Case {
        const char *name;
        bool hasThumbnail;
        // The number of 202 answers the fake gives before the picture; each one costs one more
        // request.
        int waits; // 202 answers first
        bool asked;
        bool shown;
    };
    const QList<Case> cases = {
        {"photo.png", true, 0, true, true},
        {"clip.MOV", true, 2, true, true},   // Box is still making it: asked again after Retry-After
        {"scan.jpg", false, 0, true, false}, // 302: Box makes none, the icon stays
        {"take.m4a", true, 0, false, false}, // no thumbnails for sound
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = world.box.addFile("0", c.name, "bytes");
        if (c.hasThumbnail)
            world.box.setThumbnail(id, pngOf(Qt::red));
        // thumbnailWaits is set for every case, so a value left over from clip.MOV does not carry
        // into scan.jpg.
        world.box.thumbnailWaits = c.waits;
        const int before = thumbnailRequests();
        BOXSampleItemCell *cell = cellFor(id);
        std::optional<services::BoxError> failed;
        bool shown = false;
        QObject::connect(cell, &BOXSampleItemCell::thumbnailFailed, [&](const services::BoxError &e) { failed = e; });
        QObject::connect(cell, &BOXSampleItemCell::thumbnailShown, [&] { shown = true; });
        EXPECT_EQ(cell->textLabel()->text(), c.name);
        EXPECT_NE(shownColour(cell), QColor(Qt::red)) << "the extension's icon first";
        // A non-zero request id means a thumbnail request is under way when the cell is set up.
        EXPECT_EQ(cell->request() != 0, c.asked);
        if (c.asked) {
            ASSERT_TRUE(waitUntil([&] { return shown || failed.has_value(); }));
        }
        // A thumbnail that is asked for costs one request plus one per 202 answer, so clip.MOV
        // with two waits makes three requests and photo.png makes one.
        EXPECT_EQ(thumbnailRequests() - before, c.asked ? c.waits + 1 : 0);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(shownColour(cell) == QColor(Qt::red), c.shown);
        EXPECT_EQ(BOXSampleThumbnailsHelper::sharedInstance().thumbnailForItemWithID(id, world.box.userId).isNull(),
                  !c.shown);
        if (!c.hasThumbnail && c.asked) {
            ASSERT_TRUE(failed.has_value());
            EXPECT_EQ(failed->kind, services::BoxError::Kind::NoThumbnail);
        }
        // Whatever the outcome, the cell clears its request id once the request ends.
        EXPECT_EQ(cell->request(), 0u);
    }
    // Checks every thumbnail request made in all cases: only 200, 202 or 302 answers, and always
    // asked with a minimum of 64 by 64.
    for (const auto &seen : world.box.requests()) {
        if (seen.route != services::fake::FakeBox::Route::Thumbnail)
            continue;
        EXPECT_EQ(seen.status == 200 || seen.status == 202 || seen.status == 302, true) << seen.status;
        EXPECT_TRUE(seen.query.contains("min_height=64") && seen.query.contains("min_width=64"))
            << seen.query.constData();
    }

    // Kept in the cache: a new cell shows it at once without asking.
    const QString photo = world.box.childId("0", "photo.png");
    const int before = thumbnailRequests();
    BOXSampleItemCell *again = cellFor(photo);
    EXPECT_EQ(again->request(), 0u);
    EXPECT_EQ(shownColour(again), QColor(Qt::red));
    shot(holder.get(), "box-item-cell");
    EXPECT_EQ(thumbnailRequests(), before);
}

TEST_F(BoxItemCellTest, FoldersBadPicturesAndCellsThatGoAwayCacheNothing)
{
    // A folder shows the folder picture and asks nothing.
    const QString folder = world.box.addFolder("0", "Pictures");
    // The count is taken before the folder so that the final check can count every request this
    // test makes.
    const int before = thumbnailRequests();
    BOXSampleItemCell *cell = cellFor(folder, services::BoxItem::Kind::Folder);
    EXPECT_EQ(cell->request(), 0u);
    EXPECT_FALSE(cell->imageView()->pixmap().isNull());

    // An answer that is no PNG is refused; the icon stays.
    const QString odd = world.box.addFile("0", "odd.png", "x");
    // The PNG file name passes the name check, but the body the fake returns is HTML.
    world.box.setThumbnail(odd, "<html>not a picture</html>");
    cell = cellFor(odd);
    std::optional<services::BoxError> failed;
    QObject::connect(cell, &BOXSampleItemCell::thumbnailFailed, [&](const services::BoxError &e) { failed = e; });
    ASSERT_TRUE(waitUntil([&] { return failed.has_value(); }));
    // A refused picture leaves nothing in the cache.
    EXPECT_TRUE(BOXSampleThumbnailsHelper::sharedInstance().thumbnailForItemWithID(odd, world.box.userId).isNull());

    // A cell that goes away cancels its request: nothing arrives for it and nothing is kept.
    const QString slow = world.box.addFile("0", "slow.gif", "x");
    world.box.setThumbnail(slow, pngOf(Qt::blue));
    // A 503 answer held back for 300 ms keeps the request running long enough to be cancelled.
    services::fake::FakeBox::Fault wait;
    wait.status = 503;
    wait.delayMs = 300;
    world.box.inject(services::fake::FakeBox::Route::Thumbnail, wait);
    cell = cellFor(slow);
    ASSERT_NE(cell->request(), 0u);
    // prepareForReuse cancels the pending request and sets the request id back to zero.
    cell->prepareForReuse();
    EXPECT_EQ(cell->request(), 0u);
    holder.reset();
    // Waiting 600 ms, twice the delay, lets a late answer arrive if the cancelled request had not
    // really been dropped.
    QTest::qWait(600);
    EXPECT_TRUE(BOXSampleThumbnailsHelper::sharedInstance().thumbnailForItemWithID(slow, world.box.userId).isNull());
    // Two requests are counted, one for odd.png and one for slow.gif, and the folder asked
    // nothing. A retry after the 503 would make a third.
    EXPECT_EQ(thumbnailRequests(), before + 2) << "the cancelled one was not asked again";
}

// ---- photo-library import -------------------------------------------------------------------------

class BoxImportTest : public BoxScreensTest {
protected:
    BOXSampleFolderViewController *browserShown()
    {
        auto *browser = new BOXSampleFolderViewController(files, "0");
        push(browser);
        // A listing must have been shown before the browser's items can be compared.
        EXPECT_TRUE(waitUntil([&] { return browser->listingsShown() > 0; }));
        return browser;
    }
    BOXSampleLibraryAssetViewController *grid()
    {
        // The grid is found as whatever is on top of the navigation stack, so this returns null
        // when another screen is on top.
        return qobject_cast<BOXSampleLibraryAssetViewController *>(nav->topViewController());
    }
    void clickItem(QListWidget *list, int row)
    {
        // Clicks the centre of the item's rectangle in the viewport, the way a user's tap would.
        const QRect r = list->visualItemRect(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
        ui::Testing::processEvents();
    }
    void clickUpload()
    {
        // The grid's right bar button is the Upload action; the test fails if it is missing.
        ui::BarButtonItem *upload = grid()->navigationItem()->rightBarButtonItem();
        ASSERT_NE(upload, nullptr);
        EXPECT_EQ(upload->title(), tr("Upload"));
        QTest::mouseClick(upload->button(), Qt::LeftButton);
        ui::Testing::processEvents();
    }
};

TEST_F(BoxImportTest, TheGridIsEmptyAndUploadChangesNothing)
{
    BOXSampleFolderViewController *browser = browserShown();
    // The row count before the import, so the test can check that an empty upload adds nothing.
    const int rows = int(browser->items.size());
    browser->importAction();
    ui::Testing::processEvents();
    ASSERT_NE(grid(), nullptr);
    EXPECT_EQ(grid()->numberOfItemsInSection(0), 0);
    EXPECT_EQ(grid()->collectionView()->count(), 0);
    // Multi-selection lets each click toggle an item without clearing the others.
    EXPECT_EQ(grid()->collectionView()->selectionMode(), QAbstractItemView::MultiSelection);
    clickUpload();
    // Upload pops the grid even when nothing is selected.
    EXPECT_EQ(nav->topViewController(), browser);
    ui::Testing::processEvents();
    EXPECT_EQ(world.box.count(services::fake::FakeBox::Route::Upload), 0);
    EXPECT_EQ(int(browser->items.size()), rows);
}

TEST_F(BoxImportTest, PickedAssetsUploadSideBySideAndANameClashIsSaid)
{
    world.box.addFile("0", "taken.jpg", "theirs");
    BOXSampleFolderViewController *browser = browserShown();
    const QString fresh = world.home.makeFile("fresh.jpg", "mine");
    const QString taken = world.home.makeFile("taken.jpg", "mine too");
    const QString skipped = world.home.makeFile("skipped.jpg", "not picked");
    browser->importAction();
    ui::Testing::processEvents();
    BOXSampleLibraryAssetViewController *assets = grid();
    ASSERT_NE(assets, nullptr);
    // What a photo library would hand the grid.
    assets->assetsFetchResults = {"a1", "a2", "a3"};
    assets->assetLocations = {
        {"a1", QUrl::fromLocalFile(fresh)}, {"a2", QUrl::fromLocalFile(skipped)}, {"a3", QUrl::fromLocalFile(taken)}};
    assets->reloadData();
    QListWidget *list = assets->collectionView();
    ASSERT_EQ(list->count(), 3);

    // Clicks items 2, 1 and 0, then item 1 again, which removes a2 and leaves a3 then a1.
    clickItem(list, 2);
    clickItem(list, 1);
    clickItem(list, 0);
    clickItem(list, 1); // deselected again
    EXPECT_EQ(assets->selectedAssets, (QStringList{"a3", "a1"})) << "in selection order";
    // Selected items have a 2-pixel border and unselected ones none, by row: a1, a2, a3.
    EXPECT_EQ(assets->borderWidthOfItem(0), 2);
    EXPECT_EQ(assets->borderWidthOfItem(1), 0);
    EXPECT_EQ(assets->borderWidthOfItem(2), 2);
    shot(window.get(), "box-asset-grid");

    QList<services::BoxError> results;
    QObject::connect(browser, &BOXSampleFolderViewController::importFinished,
                     [&](const services::BoxItem &, const services::BoxError &e) { results << e; });
    clickUpload();
    EXPECT_EQ(nav->topViewController(), browser);
    // One result comes for each of the two selected files, whether it succeeded or not.
    ASSERT_TRUE(waitUntil([&] { return results.size() == 2; }));
    ASSERT_NE(ui::AlertController::topAlert(), nullptr);
    EXPECT_EQ(ui::AlertController::topAlert()->title(), tr("Name_conflict"));
    // The clash on taken.jpg shows a name-conflict alert and does not overwrite the cloud file.
    EXPECT_EQ(ui::AlertController::topAlert()->message(), tr("File_with_name_already_Exists"));
    EXPECT_EQ(world.box.bytes(world.box.childId("0", "fresh.jpg")), "mine");
    EXPECT_EQ(world.box.bytes(world.box.childId("0", "taken.jpg")), "theirs");
    // The deselected asset was never uploaded.
    EXPECT_TRUE(world.box.childId("0", "skipped.jpg").isEmpty());
    QStringList names;
    for (const services::BoxItem &item : browser->items)
        names << item.name;
    // The uploaded file joins the browser's items exactly once.
    EXPECT_EQ(names.count("fresh.jpg"), 1) << "the stored file joins the rows";
}

TEST_F(BoxImportTest, ResultsAfterTheBrowserWentAreDropped)
{
    BOXSampleFolderViewController *browser = browserShown();
    const QString file = world.home.makeFile("late.jpg", "late");
    browser->importAction();
    ui::Testing::processEvents();
    BOXSampleLibraryAssetViewController *assets = grid();
    ASSERT_NE(assets, nullptr);
    services::fake::FakeBox::Fault slow;
    slow.status = 409;
    slow.delayMs = 200;
    world.box.inject(services::fake::FakeBox::Route::Upload, slow);
    // Calls the grid's completion directly with a file URL, without selecting anything in the
    // grid.
    assets->assetSelectionCompletionBlock({QUrl::fromLocalFile(file)});
    // Waits until the fake has received the upload, so the window goes away while its answer is
    // still pending.
    ASSERT_TRUE(waitUntil([&] { return world.box.count(services::fake::FakeBox::Route::Upload) == 1; }));
    window.reset(); // the browser goes with its window while the upload is under way
    // 400 ms covers the 200 ms delay, so the 409 answer arrives after the browser is gone, and no
    // alert may appear for it.
    QTest::qWait(400);
    EXPECT_EQ(ui::AlertController::topAlert(), nullptr);
}

} // namespace
