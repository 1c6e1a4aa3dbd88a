/*
 * Tests the OneDrive browser screen (ODXItemCollectionViewController) against a fake OneDrive,
 * pushed onto the fixture's navigation stack the way the service list pushes it.
 * OneDriveBrowserTest resets the shared OneDriveClient around every test, so no sign-in carries
 * over. Its helpers open a browser and wait on the screen's count of ended listings, which is how
 * every test knows a listing is done. Tests then tap rows, click buttons and answer alerts, inject
 * faults into the fake's routes, and check both the rows and the fake's own state.
 * OneDriveSheetsTest adds helpers for the sheets behind the actions button, and the full-disk case
 * runs its disabled body through MURMELO_RUN_WITH_OWN_MOUNTS.
 */
#include "cloud/common/CloudBrowserFixture.h"
#include "support/OwnMounts.h"
#include "platform/services/OneDriveTestSupport.h"

#include "cloud/CloudBrowsers.h"
#include "cloud/CloudDownloads.h"
#include "cloud/CloudFile.h"
#include "cloud/DriveListVC.h"
#include "platform/foundation/Reachability.h"
#include "cloud/onedrive/ODXItemCollectionViewController.h"
#include "cloud/onedrive/ODXProgressViewController.h"
#include "cloud/onedrive/OneDriveBrowsing.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/look/Animations.h"
#include "platform/ui/look/Image.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/navigation/NavigationItem.h"
#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/table/RefreshControl.h"
#include "platform/ui/table/TableView.h"
#include "platform/ui/testing/TableViewTesting.h"
#include "platform/ui/testing/Testing.h"
#include "shared/AppState.h"
#include "shared/FixedFolders.h"
#include "shared/LibraryRoot.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace cloudtest;
using services::OneDriveError;
using Route = services::fake::FakeOneDrive::Route;
using Fault = services::fake::FakeOneDrive::Fault;

namespace {

// Builds a Fault that sets only its status code and leaves its other fields at their defaults. For
// example, status(401) on Route::Children makes a listing request answer 401.
Fault status(int code)
{
    Fault f;
    f.status = code;
    return f;
}

// A OneDrive on the fake and the browser pushed from the service list's stand-in as the list
// pushes it.
class OneDriveBrowserTest : public CloudBrowserFixture<OneDriveWorld> {
protected:
    // The fixture is set up first, and the shared client is reset after it, so every test starts
    // with a client that has no account.
    void SetUp() override
    {
        CloudBrowserFixture::SetUp();
        services::OneDriveClient::resetShared();
        // quicken is applied after the reset, so it reaches the client this test will actually
        // use.
        OneDriveWorld::quicken(services::OneDriveClient::shared());
    }

    void TearDown() override
    {
        // Undoes state that single tests change: the library-root maker set by the Close test, and
        // the action folder set by the download test.
        LibraryRoot::setMaker({});
        AppState::current().actionFolder.clear();
        CloudBrowserFixture::TearDown();
        // Resetting the shared client last means the next test cannot find this test's account.
        services::OneDriveClient::resetShared();
    }

    // Signs in through the client directly, not through a screen. Tests that call this see an
    // account already present when the browser opens.
    void signIn()
    {
        std::optional<OneDriveError> r;
        // The callback stores the result, and await spins until it is set. Because these are
        // ASSERTs inside a void helper, a failure ends only this helper, not the test.
        services::OneDriveClient::shared().signIn([&](const OneDriveError &e) { r = e; });
        ASSERT_TRUE(await(r));
        ASSERT_TRUE(r->ok()) << r->message.toStdString();
    }

    // Builds the browser the same way the service list does, pushes it animated and settles. It
    // does not wait for the first listing to end.
    ODXItemCollectionViewController *open(const QStringList &uploadPaths = {})
    {
        auto *browser = qobject_cast<ODXItemCollectionViewController *>(
            CloudBrowsers::makeOneDriveBrowser(local, uploadPaths));
        nav->pushViewController(browser, true);
        settle();
        return browser;
    }

    // Waits for the screen's next listing to end (or the first, for a screen that has just
    // been pushed and may have finished already).
    static void waitListed(ODXItemCollectionViewController *browser, int atLeast = 1)
    {
        // listingsEnded only grows, so a listing that ended before this call still counts. With
        // the default atLeast of 1, a freshly pushed screen that already listed returns at once.
        EXPECT_TRUE(waitUntil([&] { return browser->listingsEnded() >= atLeast; }));
        settle();
    }
    static void refreshAndWait(ODXItemCollectionViewController *browser)
    {
        // The count is taken before the refresh starts, so the wait is for one more ending. For
        // example, a count of 2 before means waiting until it reaches 3.
        const int before = browser->listingsEnded();
        browser->refreshControl()->beginRefreshing();
        waitListed(browser, before + 1);
    }

    ODXItemCollectionViewController *openListed(const QStringList &uploadPaths = {})
    {
        ODXItemCollectionViewController *browser = open(uploadPaths);
        waitListed(browser);
        return browser;
    }

    ODXItemCollectionViewController *top() const
    {
        // qobject_cast gives null when the top screen is not a OneDrive browser, such as the drive
        // list.
        return qobject_cast<ODXItemCollectionViewController *>(nav->topViewController());
    }
};

TEST_F(OneDriveBrowserTest, SignsInItselfAndListsEveryPageInOneMixedSection)
{
    // A page size of 2 with five items forces at least three Children requests, because five
    // divided by two rounds up to three.
    world.onedrive.pageSize = 2;
    world.onedrive.addFile("root", "Take.M4A", randomBytes(1048576));
    world.onedrive.addFolder("root", "Music");
    world.onedrive.addFile("root", "almost.mp3", randomBytes(1048575));
    world.onedrive.addFile("root", "notes.aac", "aac");
    world.onedrive.addFile("root", "<b>bold.txt", "x");

    ODXItemCollectionViewController *browser = openListed();
    // The fake browser was opened once, so the screen started sign-in on its own because no
    // account was stored.
    EXPECT_EQ(world.browser->opened().size(), 1) << "signed in through the browser";
    EXPECT_EQ(browser->title(), QStringLiteral("OneDrive"));
    EXPECT_EQ(browser->navigationItem()->rightBarButtonItems(), QList<ui::BarButtonItem *>{browser->actionsButton()});
    // Folders and files share one list, sorted by name regardless of case. "<b>" sorts first
    // because '<' comes before letters.
    EXPECT_EQ(rowTitles(browser), (QStringList{"<b>bold.txt", "almost.mp3", "Music", "notes.aac", "Take.M4A"}));
    EXPECT_GE(world.onedrive.count(Route::Children), 3) << "paged";
    EXPECT_FALSE(browser->upload()->isEnabled()) << "nothing to upload";
    EXPECT_TRUE(browser->newFolder()->isEnabled());

    struct Expect {
        const char *title;
        const char *size;
        const char *icon;
    };
    // The sizes come from byte counts. 1048576 bytes shows as "1.0 MB", and one byte less shows as
    // "1024 KB". Files of a few bytes show "0 KB". The icon follows the extension: m4a and mp3 get
    // the sound icon, aac gets the other icon, txt gets the document icon.
    for (const Expect &e : {Expect{"Take.M4A", "1.0 MB", "cloud_sound"}, Expect{"almost.mp3", "1024 KB", "cloud_sound"},
                            Expect{"notes.aac", "0 KB", "cloud_other"}, Expect{"Music", "0 KB", "Folder_cloud"},
                            Expect{"<b>bold.txt", "0 KB", "cloud_doc"}}) {
        CloudFile *cell = expectFileRow(browser, e.title, e.size, e.icon);
        ASSERT_TRUE(cell) << e.title;
        // Plain text makes the "<b>" name show literally instead of being drawn as bold markup.
        EXPECT_EQ(cell->title()->textFormat(), Qt::PlainText);
    }

    // The next visit finds the account of this one.
    nav->popToRootViewController(false);
    settle();
    openListed();
    // The second visit reuses the stored account, so the fake browser's open count stays at one.
    EXPECT_EQ(world.browser->opened().size(), 1);
}

TEST_F(OneDriveBrowserTest, ARefusedSignInSaysSignInWasCanceled)
{
    world.onedrive.auth().consent = services::fake::FakeAuthorizationServer::Consent::Deny;
    ODXItemCollectionViewController *browser = open();
    ASSERT_TRUE(waitUntil([&] { return alert() != nullptr; }));
    EXPECT_EQ(alert()->title(), tr("Sign-in was canceled!"));
    answer(tr("OK"));
    // After a refused sign-in, the only bar button is Sign In and the list stays empty.
    EXPECT_EQ(browser->navigationItem()->rightBarButtonItems(), QList<ui::BarButtonItem *>{browser->signInButton()});
    EXPECT_EQ(browser->tableView()->numberOfRowsInSection(0), 0);

    // "Sign in" again, approved this time.
    world.onedrive.auth().consent = services::fake::FakeAuthorizationServer::Consent::Approve;
    world.onedrive.addFile("root", "a.m4a", "a");
    // Triggering the same button again with approval lists the root without pushing a new screen.
    browser->signInButton()->trigger();
    waitListed(browser, 1);
    EXPECT_EQ(rowTitles(browser), QStringList{"a.m4a"});
}

TEST_F(OneDriveBrowserTest, RefreshKeepsRowsInPlaceAndAppendsNewItems)
{
    signIn();
    const QString gone = world.onedrive.addFile("root", "a.m4a", "a");
    const QString renamed = world.onedrive.addFile("root", "b.m4a", "b");
    ODXItemCollectionViewController *browser = openListed();
    EXPECT_EQ(rowTitles(browser), (QStringList{"a.m4a", "b.m4a"}));

    // The changes are made on the fake only, so the screen sees them only when it next lists.
    world.onedrive.remove(gone);
    world.onedrive.rename(renamed, "B renamed.m4a");
    world.onedrive.addFile("root", "0 first by name.m4a", "c");
    refreshAndWait(browser);
    // Existing rows keep their places: the removed "a.m4a" still shows, and the renamed row
    // changes in place. The new item is appended at the end even though its name sorts first.
    EXPECT_EQ(rowTitles(browser), (QStringList{"a.m4a", "B renamed.m4a", "0 first by name.m4a"}));
    EXPECT_FALSE(browser->refreshControl()->isRefreshing());

    // A sign-in failure while listing says so and stops the refresh indicator.
    world.onedrive.inject(Route::Children, status(401), 2);
    // The 401 is injected with a count of 2. The refresh ends with the sign-in error alert and a
    // stopped indicator.
    refreshAndWait(browser);
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), tr("There was an error in the sign-in flow!"));
    answer(tr("OK"));
    EXPECT_FALSE(browser->refreshControl()->isRefreshing());

    // Another failure says nothing and leaves the indicator turning.
    world.onedrive.inject(Route::Children, status(404));
    // A 404 still ends the listing, but with no alert, the indicator still turning, and the three
    // rows untouched.
    refreshAndWait(browser);
    EXPECT_FALSE(alert());
    EXPECT_TRUE(browser->refreshControl()->isRefreshing());
    EXPECT_EQ(rowTitles(browser).size(), 3);
}

TEST_F(OneDriveBrowserTest, UploadsHaltAtAFailedFileAndGoOnFromItOnTheNextTap)
{
    signIn();
    const QString folder = world.onedrive.addFolder("root", "Shared");
    const QByteArray a = randomBytes(200000, 1), b = randomBytes(1000, 2);
    writeFile(local + "/a.m4a", a);
    writeFile(local + "/b.m4a", b);
    ODXItemCollectionViewController *root = openListed({local + "/a.m4a", local + "/b.m4a"});
    // The root screen has files queued for upload, but its upload button stays disabled.
    EXPECT_FALSE(root->upload()->isEnabled()) << "never into the drive's root";
    tapRow(root, "Shared");
    ODXItemCollectionViewController *shared = top();
    ASSERT_NE(shared, root);
    waitListed(shared);
    EXPECT_EQ(shared->title(), QStringLiteral("Shared"));
    // Pointer equality shows the pushed folder screen holds the same upload list object, not a
    // copy.
    EXPECT_EQ(shared->arrUpload(), root->arrUpload()) << "the same list";
    ASSERT_TRUE(shared->upload()->isEnabled());

    // The first file fails: "OK" halts with nothing uploaded.
    world.onedrive.inject(Route::SimpleUpload, status(500));
    click(shared->upload());
    ASSERT_TRUE(waitForAlert(tr("Failed To Upload item")));
    // One SimpleUpload request means the failed file was not retried without the user.
    EXPECT_EQ(world.onedrive.count(Route::SimpleUpload), 1) << "an upload is not repeated by itself";
    answer(tr("OK"));
    EXPECT_EQ(shared->counter(), 0);
    EXPECT_EQ(top(), shared);
    // Answering OK stops the run, so neither file reached the folder and the counter stays at
    // zero.
    EXPECT_TRUE(world.onedrive.childNames(folder).isEmpty());

    // Upload again: the first file again, then the second, then the screen closes.
    world.onedrive.inject(Route::SimpleUpload, status(503));
    click(shared->upload());
    ASSERT_TRUE(waitForAlert(tr("Failed To Upload item")));
    // Try Again repeats the failed first file, goes on to the second, and then the folder screen
    // pops back to the root.
    answer(tr("Try Again"));
    ASSERT_TRUE(waitUntil([&] { return top() == root; })) << "the screen that uploaded closes";
    EXPECT_EQ(world.onedrive.childNames(folder), (QStringList{"a.m4a", "b.m4a"}));
    EXPECT_EQ(world.onedrive.bytesOf(world.onedrive.childId(folder, "a.m4a")), a);
    EXPECT_EQ(world.onedrive.bytesOf(world.onedrive.childId(folder, "b.m4a")), b);
    EXPECT_FALSE(alert());
}

TEST_F(OneDriveBrowserTest, AProgressAlertFollowsTheTransfer)
{
    signIn();
    const QString folder = world.onedrive.addFolder("root", "Shared");
    writeFile(local + "/long.m4a", randomBytes(400000, 4));
    world.onedrive.addFile(folder, "remote.m4a", randomBytes(300000, 5));
    // Built by hand instead of through CloudBrowsers, so the screen opens directly on the "Shared"
    // folder with one file queued for upload.
    auto *browser = new ODXItemCollectionViewController;
    browser->setCurrentPath(local);
    browser->setArrUpload(QStringList{local + "/long.m4a"});
    browser->setClient(&services::OneDriveClient::shared());
    services::OneDriveItem item;
    item.id = folder;
    item.name = "Shared";
    item.isFolder = true;
    browser->setCurrentItem(item);
    nav->pushViewController(browser, false);
    waitListed(browser);

    // A download's alert: titled "Downloading", the item's name below.
    Fault slow;
    // A 300 ms delay on each transfer keeps it running long enough to read the progress alert
    // before it closes.
    slow.delayMs = 300;
    world.onedrive.inject(Route::Content, slow);
    tapRow(browser, QStringLiteral("remote.m4a"));
    answer(tr("Yes"));
    ui::AlertController *progress = browser->progressController()->progressController();
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->title(), tr("Downloading"));
    EXPECT_EQ(progress->message(), QStringLiteral("remote.m4a"));
    // The progress alert is cleared once the download ends, and the file then exists locally.
    ASSERT_TRUE(waitUntil([&] { return !browser->progressController()->progressController(); }));
    EXPECT_TRUE(QFile::exists(local + "/remote.m4a"));

    // An upload's the same way.
    world.onedrive.inject(Route::SimpleUpload, slow);
    click(browser->upload());
    progress = browser->progressController()->progressController();
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->title(), tr("Uploading!"));
    EXPECT_EQ(progress->message(), QStringLiteral("long.m4a"));
    QPointer<QProgressBar> bar = browser->progressController()->progressView();
    ASSERT_TRUE(bar);
    // The bar may be destroyed with its alert, so a null pointer also counts as finished.
    ASSERT_TRUE(waitUntil([&] { return !bar || bar->value() == bar->maximum(); }));
    ASSERT_TRUE(waitUntil([&] { return world.onedrive.childNames(folder).contains("long.m4a"); }));
    ASSERT_TRUE(waitUntil([&] { return !browser->progressController()->progressController(); }));
}

TEST_F(OneDriveBrowserTest, RowIconsAreFittedWholeInTheirPlace)
{
    // Pictures of other proportions than the icon's square: a wide one for a sound file, a
    // tall one for folders. Fitted, each shows whole at the largest size that keeps its shape.
    QTemporaryDir pictures;
    // A 60×20 picture fitted into the 30×30 icon scales by one half to 30×10. The 20×60 one
    // becomes 10×30.
    QImage wide(60, 20, QImage::Format_RGB32);
    wide.fill(Qt::red);
    ASSERT_TRUE(wide.save(pictures.path() + "/cloud_sound.png"));
    QImage tall(20, 60, QImage::Format_RGB32);
    tall.fill(Qt::red);
    ASSERT_TRUE(tall.save(pictures.path() + "/Folder_cloud.png"));
    ui::Image::addSearchPath(pictures.path());
    // The guard removes the search path even when an ASSERT below leaves the test early, so other
    // tests keep the real icons.
    struct SearchPathGuard {
        QString dir;
        ~SearchPathGuard() { ui::Image::removeSearchPath(dir); }
    } guard{pictures.path()};

    signIn();
    world.onedrive.addFile("root", "take.m4a", "x");
    world.onedrive.addFolder("root", "Music");
    ODXItemCollectionViewController *browser = openListed();
    shot(window.get(), "onedrive_fitted_icons");
    const struct {
        const char *row;
        QSize shown;
    } cases[] = {{"take.m4a", QSize(30, 10)}, {"Music", QSize(10, 30)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        CloudFile *row = fileRow(browser, QString::fromLatin1(c.row));
        ASSERT_TRUE(row);
        QLabel *icon = row->icon();
        ASSERT_EQ(icon->size(), QSize(30, 30));
        // The red part of the drawn icon: its bounding box, centred in the icon's square.
        const QImage drawn = icon->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Red is found with loose thresholds (red above 200, green below 60), so smoothed edge
        // pixels are not counted as red.
        QRect red;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                if (qRed(drawn.pixel(x, y)) > 200 && qGreen(drawn.pixel(x, y)) < 60)
                    red |= QRect(x, y, 1, 1);
        // Equal centres show the scaled picture sits in the middle of the square, with even
        // margins on either side.
        EXPECT_EQ(red.size(), c.shown);
        EXPECT_EQ(red.center(), QRect(QPoint(0, 0), icon->size()).center());
    }
}

TEST_F(OneDriveBrowserTest, ADownloadNeverReplacesALocalFileAndHandsOffOnlyFromTheIcloudFolder)
{
    signIn();
    const QByteArray remote = randomBytes(300000, 3);
    world.onedrive.addFile("root", "take.m4a", remote);
    world.onedrive.addFile("root", "other.m4a", "other");
    writeFile(local + "/take.m4a", "old take");
    QList<QString> handedOff;
    // Replaces the hand-off with a recorder of file names, so the test can count hand-offs instead
    // of performing them.
    CloudDownloads::setICloudSaver([&](const QString &, const QString &n) { handedOff.append(n); });
    ODXItemCollectionViewController *browser = openListed();

    struct Case {
        const char *file;
        const char *fullPath; // below Documents
        bool ok;
        bool handOff;
    } cases[] = {
        {"take.m4a", "icloud", false, false},  // exists: alert, no hand-off
        {"other.m4a", "icloud2", true, false}, // another folder than "icloud"
        {"other.m4a", "icloud/Talks", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fullPath);
        // other.m4a is deleted before each case, so its download does not fail on the copy left by
        // the previous case.
        QFile::remove(local + "/other.m4a");
        handedOff.clear();
        AppState::current().actionFolder = FixedFolders::documents() + "/" + c.fullPath;
        std::optional<bool> ended;
        // The lambda captures this iteration's ended. Disconnecting after use stops a later
        // emission from writing to a variable that no longer exists.
        QMetaObject::Connection conn = QObject::connect(browser, &ODXItemCollectionViewController::downloadEnded,
                                                        [&](bool ok) { ended = ok; });
        tapRow(browser, QString::fromLatin1(c.file));
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->title(), tr("Download"));
        EXPECT_EQ(alert()->message(), QString::fromLatin1(c.file) + "?");
        answer(tr("Yes"));
        ASSERT_TRUE(await(ended));
        QObject::disconnect(conn);
        EXPECT_EQ(*ended, c.ok);
        if (!c.ok) {
            ASSERT_TRUE(alert());
            EXPECT_EQ(alert()->title(), tr("Uh oh, an error occurred!"));
            EXPECT_TRUE(alert()->message().contains("take.m4a"));
            answer(tr("OK"));
            EXPECT_EQ(readAll(local + "/take.m4a"), "old take");
        } else {
            EXPECT_EQ(readAll(local + "/other.m4a"), "other");
        }
        // Waits out the hand-off delay plus a margin, so a delayed hand-off has happened before it
        // is counted. Only the path "icloud" or a folder below it hands off, while "icloud2" does
        // not.
        QTest::qWait(ODXItemCollectionViewController::kICloudHandOffDelayMs + 300);
        EXPECT_EQ(handedOff.size(), c.handOff ? 1 : 0);
    }
    // Exactly these two names remain: the refused download left no second copy and no partial
    // file.
    EXPECT_EQ(namesIn(local), (QStringList{"other.m4a", "take.m4a"}));
}

TEST_F(OneDriveBrowserTest, NewFolderTakesAFreeNameAndAppearsAtTheEnd)
{
    signIn();
    world.onedrive.addFolder("root", "Takes");
    world.onedrive.addFile("root", "z.m4a", "z");
    ODXItemCollectionViewController *browser = openListed();
    click(browser->newFolder());
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), tr("Create New Folder"));
    QLineEdit *field = alert()->textFields().value(0);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->placeholderText(), tr("New Folder"));
    QTest::keyClicks(field, "Takes");
    answer(tr("OK"));
    ASSERT_TRUE(waitUntil([&] { return rowTitles(browser).size() == 3; }));
    // The taken name "Takes" becomes "Takes 1", and the new row is appended after the sorted rows
    // instead of being sorted in.
    EXPECT_EQ(rowTitles(browser), (QStringList{"Takes", "z.m4a", "Takes 1"}));

    // A name the service refuses is said in the error alert.
    click(browser->newFolder());
    // The prompt is confirmed without typing, and the fake refuses the request, which the
    // bad-request alert reports.
    answer(tr("OK"));
    ASSERT_TRUE(waitForAlert(tr("Oops, we sent a bad request!")));
}

TEST_F(OneDriveBrowserTest, SigningOutInASubFolderReturnsToTheParentWithItsRows)
{
    signIn();
    const QString folder = world.onedrive.addFolder("root", "Music");
    world.onedrive.addFile(folder, "song.m4a", "s");
    ODXItemCollectionViewController *root = openListed();
    tapRow(root, "Music");
    ODXItemCollectionViewController *music = top();
    waitListed(music);
    EXPECT_EQ(rowTitles(music), QStringList{"song.m4a"});

    QPointer<ODXItemCollectionViewController> guard(music);
    // The guard lets the test survive the folder screen being deleted during the pop.
    click(music->logout());
    ASSERT_TRUE(waitUntil([&] { return top() == root; }));
    EXPECT_EQ(rowTitles(root), QStringList{"Music"});
    // Signing out clears the client and also removes the accounts entry from the keychain.
    EXPECT_FALSE(services::OneDriveClient::shared().hasAccount());
    EXPECT_FALSE(world.keychain->contains("org.murmelo.onedrive", "accounts"));
}

TEST_F(OneDriveBrowserTest, CloseReplacesTheWholeStackAndNothingPointsIntoIt)
{
    signIn();
    world.onedrive.addFolder("root", "Shared");
    ODXItemCollectionViewController *browser = openListed();
    QPointer<ui::NavigationController> oldStack(nav);
    QPointer<ODXItemCollectionViewController> oldBrowser(browser);
    QPointer<ui::ViewController> newRoot;
    // The maker stands in for building the library root. Close calls it, and it installs a fresh
    // navigation stack as the window's root.
    LibraryRoot::setMaker([&] {
        auto *root = new ui::ViewController;
        root->setTitle("Library");
        newRoot = new ui::NavigationController(root);
        window->setRootViewController(newRoot);
    });
    click(browser->closeButton());
    ASSERT_TRUE(newRoot);
    EXPECT_EQ(window->rootViewController(), newRoot.data());
    // Both QPointers going null shows the old stack and its browser were deleted, not just hidden.
    EXPECT_TRUE(waitUntil([&] { return !oldStack && !oldBrowser; }));
    // The fixture's nav pointed into the deleted stack, so it is cleared before teardown.
    nav = nullptr;
}

TEST_F(OneDriveBrowserTest, TheServiceListPushesTheBrowserWhichSignsInAndUploadsFromAFolder)
{
    // The drive list gets a fake reachability in the home environment before it is shown.
    auto reach = std::make_shared<foundation::FakeReachability>();
    world.home.env().set<foundation::Reachability>(reach);
    const QString folder = world.onedrive.addFolder("root", "Shared");
    writeFile(local + "/a.m4a", "a");
    auto *driveList = new DriveListVC;
    driveList->setCurrentPath(local);
    // The drive list holds bare names. The browser receives them joined to the current path, so
    // "a.m4a" becomes local + "/a.m4a".
    driveList->setArrUpload({"a.m4a"});
    nav->pushViewController(driveList, false);
    settle();
    ASSERT_TRUE(ui::testing::tapRow(driveList->driveTable(), {0, DriveListVC::RowOneDrive}));
    settle();
    ODXItemCollectionViewController *root = top();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->currentPath(), local);
    ASSERT_TRUE(root->arrUpload());
    EXPECT_EQ(*root->arrUpload(), QStringList{local + "/a.m4a"});
    ASSERT_TRUE(waitUntil([&] { return rowTitles(root) == QStringList{"Shared"}; }));
    // The pushed browser started its own sign-in through the fake browser, because no account was
    // stored.
    EXPECT_EQ(world.browser->opened().size(), 1);
    tapRow(root, "Shared");
    ODXItemCollectionViewController *shared = top();
    waitListed(shared);
    click(shared->upload());
    ASSERT_TRUE(waitUntil([&] { return top() == root; }));
    EXPECT_EQ(world.onedrive.childNames(folder), QStringList{"a.m4a"});
}

// ---- the actions button and its sheets -----------------------------------------------------------

class OneDriveSheetsTest : public OneDriveBrowserTest {
protected:
    // A real click on the actions button; the sheet it opens is on top.
    void openSheet(ODXItemCollectionViewController *browser, const QString &title)
    {
        // Clicks the real button widget, not the bar item's action, so the sheet is opened the way
        // a user would open it.
        ASSERT_TRUE(browser->actionsButton());
        click(browser->actionsButton()->button());
        ASSERT_TRUE(alert());
        ASSERT_EQ(alert()->title(), title);
        EXPECT_EQ(alert()->preferredStyle(), ui::AlertController::Style::ActionSheet);
    }
    // The prompt on top gets text typed into its one field, then its confirm button.
    void typeAndConfirm(const QString &text, const QString &confirm)
    {
        // The alert on top must have one text field. The confirm button is then answered by its
        // title.
        typeInAlert(text);
        answer(confirm);
    }
};

TEST_F(OneDriveSheetsTest, NewFolderAndNewTextFileFromTheFolderSheet)
{
    signIn();
    const QString talks = world.onedrive.addFolder("root", "Talks");
    const QString kept = world.onedrive.addFile(talks, "notes.txt", "my notes");
    ODXItemCollectionViewController *root = openListed();
    tapRow(root, "Talks");
    ODXItemCollectionViewController *browser = top();
    waitListed(browser);

    openSheet(browser, tr("Folder Actions!"));
    EXPECT_EQ(actionTitles(alert()), (QStringList{"Select Stuff", "Share Talks", "New Folder", "Upload Text File",
                                                  "Delete", "SignOut", "Cancel"}));
    shot(window.get(), "onedrive-browser-folder-sheet");

    // The sheet's New Folder is the toolbar's: same prompt, and the row appears.
    answer(tr("New Folder"));
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), tr("Create New Folder"));
    typeAndConfirm("Drafts", tr("OK"));
    ASSERT_TRUE(waitUntil([&] { return rowTitles(browser).contains("Drafts"); }));
    EXPECT_FALSE(world.onedrive.childId(talks, "Drafts").isEmpty());

    // A text file: typed name made ".txt", a taken name never replaced.
    struct Case {
        const char *typed;
        const char *made;
    };
    // The typed extension is replaced by ".txt". "notes.md" becomes "notes.txt", which is taken,
    // so it becomes "notes 1.txt". An empty entry uses the placeholder name "NewFile".
    for (const Case &c : {Case{"agenda", "agenda.txt"}, Case{"notes.md", "notes 1.txt"}, Case{"", "NewFile.txt"}}) {
        SCOPED_TRACE(c.typed);
        openSheet(browser, tr("Folder Actions!"));
        answer(tr("Upload Text File"));
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->title(), tr("Create New Text file"));
        EXPECT_EQ(alert()->textFields().value(0)->placeholderText(), tr("NewFile"));
        shot(window.get(), "onedrive-browser-text-file");
        typeAndConfirm(c.typed, tr("OK"));
        ASSERT_TRUE(waitUntil([&] { return rowTitles(browser).contains(c.made); }));
        const QString made = world.onedrive.childId(talks, c.made);
        ASSERT_FALSE(made.isEmpty());
        // A created text file is empty, and the existing notes.txt keeps its bytes.
        EXPECT_EQ(world.onedrive.bytesOf(made), QByteArray());
    }
    EXPECT_EQ(world.onedrive.bytesOf(kept), "my notes");
    EXPECT_EQ(top(), browser) << "the folder stays on screen";

    // A name that is no plain file name is said, and nothing is sent.
    const int puts = world.onedrive.count(Route::SimpleUpload);
    // Names with a path part or a leading dot are refused before any request. The error alert
    // names the file by OneDrivingBrowsing::textFileName of what was typed.
    for (const char *typed : {"../up", "a/b", ".hidden"}) {
        SCOPED_TRACE(typed);
        openSheet(browser, tr("Folder Actions!"));
        answer(tr("Upload Text File"));
        typeAndConfirm(typed, tr("OK"));
        ASSERT_TRUE(waitForAlert(tr("Uh oh, an error occurred!")));
        EXPECT_TRUE(alert()->message().contains(OneDriveBrowsing::textFileName(typed)));
        answer(tr("OK"));
    }
    EXPECT_EQ(world.onedrive.count(Route::SimpleUpload), puts);

    // Cancel makes nothing.
    openSheet(browser, tr("Folder Actions!"));
    answer(tr("Cancel"));
    EXPECT_FALSE(alert());
}

TEST_F(OneDriveSheetsTest, DeletingTheFolderOnScreenPopsItUnlessItChangedMeanwhile)
{
    signIn();
    const QString talks = world.onedrive.addFolder("root", "Talks");
    ODXItemCollectionViewController *root = openListed();
    tapRow(root, "Talks");
    ODXItemCollectionViewController *browser = top();
    waitListed(browser);

    // Changed elsewhere: the kept tag is stale, the error alert says so and the screen stays.
    world.onedrive.rename(talks, "Talks");
    openSheet(browser, tr("Folder Actions!"));
    answer(tr("Delete"));
    ASSERT_TRUE(alert());
    // The title is compared to an untranslated string, unlike the message below.
    EXPECT_EQ(alert()->title(), "Are you sure you want to delete Talks");
    EXPECT_EQ(alert()->message(), tr("This action is final"));
    answer(tr("Delete"));
    ASSERT_TRUE(waitForAlert(tr("Oops, we sent a bad request!")));
    answer(tr("OK"));
    EXPECT_EQ(top(), browser);
    EXPECT_TRUE(world.onedrive.childNames("root").contains("Talks"));

    // Listed again, it goes and its screen with it; the parent keeps its row until it lists.
    nav->popViewController(false);
    settle();
    refreshAndWait(root);
    tapRow(root, "Talks");
    ODXItemCollectionViewController *fresh = top();
    waitListed(fresh);
    QPointer<ODXItemCollectionViewController> guard(fresh);
    openSheet(fresh, tr("Folder Actions!"));
    answer(tr("Delete"));
    // The fresh screen was listed after the change, so its tag is current and the delete goes
    // through.
    answer(tr("Delete"));
    ASSERT_TRUE(waitUntil([&] { return top() == root; }))
        << (alert() ? alert()->title().toStdString() + " / " + alert()->message().toStdString() : "");
    EXPECT_FALSE(world.onedrive.childNames("root").contains("Talks"));
    // The root still shows "Talks" because it has not listed since the delete.
    EXPECT_EQ(rowTitles(root), QStringList{"Talks"});

    // The drive's root is never sent for deletion.
    const int items = world.onedrive.count(Route::Item);
    openSheet(root, tr("Folder Actions!"));
    answer(tr("Delete"));
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), tr("Don't do that"));
    answer(tr("OK"));
    // No Item request was sent, because the root is refused before any request.
    EXPECT_EQ(world.onedrive.count(Route::Item), items);
}

TEST_F(OneDriveSheetsTest, SelectingRowsThenRenameAndMoveThroughTheSelectionSheet)
{
    signIn();
    const QString talks = world.onedrive.addFolder("root", "Talks");
    world.onedrive.addFolder("root", "Archive");
    world.onedrive.addFile(talks, "a.m4a", "aaa");
    world.onedrive.addFile(talks, "b.m4a", "bbb");
    ODXItemCollectionViewController *root = openListed();
    tapRow(root, "Talks");
    ODXItemCollectionViewController *browser = top();
    waitListed(browser);

    openSheet(browser, tr("Folder Actions!"));
    // Selection mode is switched on through the folder sheet, and with it the actions button opens
    // the item sheet instead.
    answer(tr("Select Stuff"));
    EXPECT_TRUE(browser->selection());

    // A tapped file is marked, and the download question comes as usual.
    tapRow(browser, "a.m4a");
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), tr("Download"));
    answer(tr("No"));
    // Answering No to the download still leaves the tapped row marked.
    ASSERT_EQ(browser->selectedItems().size(), 1);
    EXPECT_EQ(fileRow(browser, "a.m4a")->accessoryType(), ui::TableViewCellAccessoryType::Checkmark);
    EXPECT_EQ(fileRow(browser, "b.m4a")->accessoryType(), ui::TableViewCellAccessoryType::None);

    // While selecting, the button opens the selection sheet.
    shot(window.get(), "onedrive-browser-selecting");
    openSheet(browser, tr("Item Actions!"));
    shot(window.get(), "onedrive-browser-selection-sheet");
    answer(tr("Rename"));
    ASSERT_TRUE(alert());
    // The leading space is part of the expected title.
    EXPECT_EQ(alert()->title(), " Rename a.m4a");
    typeAndConfirm("Monday.m4a", tr("Rename"));
    ASSERT_TRUE(waitForAlert("a.m4a renamed to Monday.m4a"));
    answer(tr("OK"));
    EXPECT_EQ(world.onedrive.childNames(talks), (QStringList{"b.m4a", "Monday.m4a"}));

    // Two selected: Move is refused and nothing is sent.
    tapRow(browser, "b.m4a");
    answer(tr("No"));
    ASSERT_EQ(browser->selectedItems().size(), 2);
    openSheet(browser, tr("Item Actions!"));
    answer(tr("Move"));
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), tr("Don't do that"));
    EXPECT_EQ(alert()->message(), tr("You can't move multiple items"));
    answer(tr("OK"));

    // One selected: moved out of the folder, its row goes.
    tapRow(browser, "a.m4a");
    // Tapping the marked "a.m4a" row again unmarks it, leaving only the renamed file selected,
    // still shown under its old name "b.m4a".
    answer(tr("No"));
    ASSERT_EQ(browser->selectedItems().size(), 1);
    openSheet(browser, tr("Item Actions!"));
    answer(tr("Move"));
    typeAndConfirm("Archive", tr("Move"));
    // The confirmation names the moved item and the destination path as the service reports it.
    ASSERT_TRUE(waitForAlert("b.m4a now at /drive/root:/Archive"));
    answer(tr("OK"));
    // The moved row goes at once, while the renamed file keeps its old title until the next
    // listing.
    EXPECT_EQ(rowTitles(browser), QStringList{"a.m4a"}) << "the rename shows at the next listing";
    EXPECT_EQ(world.onedrive.childNames(world.onedrive.childId("root", "Archive")), QStringList{"b.m4a"});

    openSheet(browser, tr("Item Actions!"));
    answer(tr("Stop Selecting"));
    EXPECT_FALSE(browser->selection());
    EXPECT_TRUE(browser->selectedItems().isEmpty());
}

TEST_F(OneDriveSheetsTest, SignOutFromTheSheetLeavesTheFolder)
{
    signIn();
    world.onedrive.addFolder("root", "Talks");
    ODXItemCollectionViewController *root = openListed();
    tapRow(root, "Talks");
    ODXItemCollectionViewController *browser = top();
    waitListed(browser);
    openSheet(browser, tr("Folder Actions!"));
    answer(tr("SignOut"));
    // Signing out from a folder's sheet pops back to the root screen, as the toolbar's sign-out
    // does.
    ASSERT_TRUE(waitUntil([&] { return top() == root; }));
    EXPECT_FALSE(services::OneDriveClient::shared().hasAccount());
}

// A download onto a full disk says in its error alert that the disk is full and leaves nothing.
TEST_F(OneDriveBrowserTest, DISABLED_ADownloadOntoAFullDisk)
{
    signIn();
    world.onedrive.addFile("root", "take.m4a", randomBytes(300000, 5));
    QString error;
    // A 64 KiB tmpfs (64 << 10 = 65536 bytes) is mounted over the download folder, so the
    // 300000-byte file cannot fit.
    ASSERT_TRUE(testsupport::OwnMounts::mountTmpfs(local, 64 << 10, &error)) << error.toStdString();
    writeFile(local + "/notes.txt", "mine");
    ODXItemCollectionViewController *browser = openListed();
    tapRow(browser, QStringLiteral("take.m4a"));
    answer(tr("Yes"));
    ASSERT_TRUE(waitForAlert(tr("Uh oh, an error occurred!")));
    EXPECT_EQ(alert()->message(), tr("cloud_download_disk_full").arg("take.m4a"));
    // Only the file that was there before remains, so the failed download left nothing behind.
    EXPECT_EQ(namesIn(local), QStringList{"notes.txt"});
    testsupport::OwnMounts::unmount(local);
}

TEST_F(OneDriveBrowserTest, ADownloadOntoAFullDiskSaysTheDiskIsFull)
{
    // Runs the disabled test above by its full name through the own-mounts macro, with an empty
    // extra environment, since that test needs a mount of its own.
    MURMELO_RUN_WITH_OWN_MOUNTS("OneDriveBrowserTest.DISABLED_ADownloadOntoAFullDisk", QProcessEnvironment());
}

} // namespace
