/*
 * Exercises the Google Drive file browser against a fake Drive with a signed-in account. Each test
 * opens the browser the way the service list does, acts through taps, clicks and alert answers,
 * and then checks both the screen and the fake's recorded state: its call counts, children,
 * contents and keychain entries. Faults injected into the fake (status codes, cut bodies, revoked
 * tokens) drive the failure paths. The fixture resets the shared Drive client and sign-in before
 * and after each test and signs in during SetUp, so every test starts with a valid authorisation
 * unless it removes one.
 */
#include "cloud/common/CloudBrowserFixture.h"
#include "support/OwnMounts.h"
#include "platform/services/GoogleTestSupport.h"

#include "cloud/CloudBrowsers.h"
#include "cloud/CloudDownloads.h"
#include "cloud/CloudFile.h"
#include "cloud/CloudFolder.h"
#include "cloud/CloudUploadSequence.h"
#include "cloud/gdrive/FileListingViewController.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/VisibleName.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/look/Animations.h"
#include "platform/ui/look/Image.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/presentation/ProgressAlert.h"
#include "platform/ui/presentation/ProgressHUD.h"
#include "platform/ui/table/TableView.h"
#include "platform/ui/testing/TableViewTesting.h"
#include "platform/ui/testing/Testing.h"
#include "shared/ProgressPresenter.h"
#include "shared/SettingsKeys.h"
#include "support/AudioFixtures.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace cloudtest;
using Fault = services::fake::FakeGoogleDrive::Fault;

namespace {

// A signed-in Google account on the fake Drive and the browser pushed onto the service list's
// stand-in as the list does.
class GoogleDriveBrowserTest : public CloudBrowserFixture<GoogleWorld> {
protected:
    // Retry delays are cut to 10–50 ms, so requests that fail on purpose finish quickly. The
    // sign-in completes before the test body runs, and await fails the setup if the callback never
    // fires.
    void SetUp() override
    {
        CloudBrowserFixture::SetUp();
        resetShared();
        services::GoogleDriveClient &client = services::GoogleDriveClient::shared();
        auto o = client.options();
        o.retry.baseDelayMs = 10;
        o.retry.maxDelayMs = 50;
        client.setOptions(o);
        std::optional<services::SessionResult> signedIn;
        services::GoogleSignIn::sharedInstance().signIn(
            [&](const services::GoogleSignIn::User &, const services::SessionResult &r) { signedIn = r; });
        ASSERT_TRUE(await(signedIn));
        ASSERT_TRUE(signedIn->ok()) << signedIn->message.toStdString();
    }

    void TearDown() override
    {
        CloudBrowserFixture::TearDown();
        resetShared();
    }

    // Both singletons are dropped, so the next shared() and sharedInstance() calls build fresh
    // objects from the current keychain and configuration.
    static void resetShared()
    {
        services::GoogleDriveClient::resetShared();
        services::GoogleSignIn::resetSharedInstance();
    }

    // Names are joined onto the local folder. Any name at all opens the browser in upload mode,
    // and none gives download mode. waitForListing is false for tests in which the listing never
    // arrives.
    FileListingViewController *open(const QStringList &names = {}, bool waitForListing = true)
    {
        QStringList paths;
        for (const QString &n : names)
            paths << local + "/" + n;
        auto *browser = static_cast<FileListingViewController *>(
            CloudBrowsers::makeGoogleDriveBrowser(local, paths, false));
        nav->pushViewController(browser, false);
        settle();
        if (waitForListing)
            waitListed(browser);
        return browser;
    }

    // listingsShown counts every listing shown so far, so callers pass before + 1 to wait for a
    // fresh one.
    void waitListed(FileListingViewController *browser, int listings = 1)
    {
        EXPECT_TRUE(waitUntil([&] { return browser->listingsShown() >= listings; }));
        settle();
    }

    FileListingViewController *top() const
    {
        return qobject_cast<FileListingViewController *>(nav->topViewController());
    }

    static bool progressShowing()
    {
        ui::ProgressAlert *progress = ProgressPresenter::current().progressAlert();
        return progress && progress->isShowing();
    }

    bool hudShown() const
    {
        return window->findChild<ui::ProgressHUD *>() && window->findChild<ui::ProgressHUD *>()->isVisible();
    }
};

// The trashed root file stays hidden, so six root items remain; with two per page they take three
// list calls. Folders come first in section 0, then files in section 1.
TEST_F(GoogleDriveBrowserTest, ListsEveryPageFoldersThenFilesAndTheRootHidesTheTrash)
{
    world.drive.pageSize = 2;
    const QString music = world.drive.addFolder("Music");
    world.drive.addFile("Take.M4A", randomBytes(1048576));
    world.drive.addFolder("Zeta");
    world.drive.addFile("almost.mp3", randomBytes(1048575));
    world.drive.addFile("notes.aac", "aac");
    world.drive.addFile("README", "no extension");
    world.drive.addFile("binned.m4a", "x", "root", "application/m4a", true);
    world.drive.addFile("binned too.m4a", "x", music, "application/m4a", true);

    FileListingViewController *browser = open();
    EXPECT_EQ(browser->title(), QStringLiteral("Google Drive"));
    EXPECT_EQ(world.drive.count("list"), 3) << "paged";
    EXPECT_EQ(rowTitles(browser, 0), (QStringList{"Music", "Zeta"}));
    EXPECT_EQ(rowTitles(browser, 1), (QStringList{"Take.M4A", "almost.mp3", "notes.aac", "README"}));
    EXPECT_EQ(browser->driveFiles.size(), 6);
    EXPECT_FALSE(browser->btnSelectDir()->isEnabled()) << "download mode";
    EXPECT_TRUE(browser->addButton()->isEnabled());
    EXPECT_TRUE(browser->refreshButton()->isEnabled());
    EXPECT_EQ(browser->authButton()->text(), tr("Sign_out"));
    EXPECT_FALSE(hudShown()) << "the HUD of the load is gone";

    // Sizes and icons: 1048576 bytes shows "1.0 MB", while 1048575 bytes, one byte less, shows
    // "1024 KB". Three bytes round down to "0 KB". Uppercase ".M4A" still counts as sound, and
    // ".aac" gets cloud_other.
    const struct {
        const char *title;
        const char *size;
        const char *icon;
    } rows[] = {{"Take.M4A", "1.0 MB", "cloud_sound"},
                {"almost.mp3", "1024 KB", "cloud_sound"},
                {"notes.aac", "0 KB", "cloud_other"},
                {"README", "0 KB", "other"}};
    for (const auto &e : rows)
        ASSERT_TRUE(expectFileRow(browser, e.title, e.size, e.icon)) << e.title;

    // A sub-folder lists its trashed children too, under its own title.
    tapRow(browser, 0, QStringLiteral("Music"));
    // The sub-folder keeps the root's download path and is listed by the folder's id. Unlike the
    // root, it shows a trashed child.
    FileListingViewController *sub = top();
    ASSERT_NE(sub, browser);
    waitListed(sub);
    EXPECT_EQ(sub->title(), QStringLiteral("Music"));
    EXPECT_EQ(sub->folderId, music);
    EXPECT_EQ(sub->downloadPath, local);
    EXPECT_EQ(rowTitles(sub, 1), QStringList{"binned too.m4a"});

    // Back on the root, it signs in and lists again.
    const int before = browser->listingsShown();
    click(visibleButton("btnBack"));
    ASSERT_EQ(top(), browser);
    // Returning to the root triggers a new listing, so the counter must pass its earlier value.
    waitListed(browser, before + 1);
}

TEST_F(GoogleDriveBrowserTest, UploadsEveryFileAsANewDriveFileThenSaysSoAndGoesBack)
{
    QFile::copy(testsupport::fixture("take.m4a"), local + "/Interview.m4a");
    writeFile(local + "/take.wav", randomBytes(5000));
    const QString shared = world.drive.addFolder("Shared");
    // A same-named file already exists in the target folder, so the test can show that uploads add
    // files rather than replace them.
    world.drive.addFile("take.wav", "already there", shared, "application/wav");

    FileListingViewController *root = open({"Interview.m4a", "take.wav"});
    EXPECT_TRUE(root->btnSelectDir()->isEnabled());
    tapRow(root, 0, QStringLiteral("Shared"));
    FileListingViewController *folder = top();
    waitListed(folder);
    tapRow(folder, 1, QStringLiteral("take.wav"));
    // In upload mode a file row shows no confirmation when tapped and its title is disabled.
    EXPECT_FALSE(alert()) << "file rows are inert in upload mode";
    EXPECT_FALSE(fileRow(folder, "take.wav")->title()->isEnabled());

    click(folder->btnSelectDir());
    ASSERT_TRUE(waitForAlert(QStringLiteral("Upload SucessFully")));
    EXPECT_FALSE(progressShowing()) << "no progress alert stays";
    QStringList names;
    // Children come in creation order, so the existing take.wav is followed by both uploads, the
    // second take.wav included. Only Interview.m4a has its content compared with the local file.
    for (const auto &n : world.drive.children(shared)) {
        names << n.name + " " + n.mimeType;
        if (n.name == QLatin1String("Interview.m4a")) {
            EXPECT_EQ(world.drive.content(n.id), readAll(local + "/Interview.m4a"));
        }
    }
    EXPECT_EQ(names,
              (QStringList{"take.wav application/wav", "Interview.m4a application/m4a", "take.wav application/wav"}));
    // Dismissing the success alert pops the sub-folder, leaving the root on top.
    answer(tr("Ok"));
    EXPECT_EQ(top(), root);
}

TEST_F(GoogleDriveBrowserTest, AFailedUploadIsNamedAndTheOthersStillGoUp)
{
    for (const char *n : {"a.m4a", "b.m4a", "c.m4a"})
        writeFile(local + "/" + n, randomBytes(2000));
    FileListingViewController *browser = open({"a.m4a", "b.m4a", "c.m4a"});
    click(browser->btnSelectDir());
    ASSERT_TRUE(browser->uploadSequence());
    // The 403 is injected only when the file at index 1 starts, so only b.m4a is refused. A
    // counter of 3 shows c.m4a was still attempted after the failure.
    QObject::connect(browser->uploadSequence(), &CloudUploadSequence::fileStarted, [&](int index, const QString &) {
        if (index == 1) {
            Fault refused;
            refused.status = 403;
            world.drive.inject("upload", refused);
        }
    });
    ASSERT_TRUE(waitForAlert(tr("google_upload_failed_title"), 30000));
    EXPECT_TRUE(alert()->message().contains("b.m4a"));
    EXPECT_FALSE(alert()->message().contains("a.m4a"));
    EXPECT_EQ(browser->counter(), 3);
    EXPECT_FALSE(progressShowing());
    QStringList uploaded;
    for (const auto &n : world.drive.children("root"))
        uploaded << n.name;
    EXPECT_EQ(uploaded, (QStringList{"a.m4a", "c.m4a"}));
    answer(tr("Ok"));
    // This browser was the root, so going back leaves the service list on top.
    EXPECT_EQ(nav->topViewController(), list) << "OK still goes back";
}

TEST_F(GoogleDriveBrowserTest, DownloadsReplaceTheLocalFileOnlyWhenWholeAndFailuresAreSaid)
{
    const QByteArray remote = randomBytes(300000, 3);
    world.drive.addFile("My Take.m4a", remote);
    writeFile(local + "/My Take.m4a", "old take");
    FileListingViewController *browser = open();

    Fault cut;
    // The media response stops after 1000 of the 300000 bytes, so the download is incomplete.
    cut.cutAfterBodyBytes = 1000;
    world.drive.inject("media", cut, -1);
    tapRow(browser, 1, QStringLiteral("My Take.m4a"));
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), tr("Google_Drive"));
    EXPECT_EQ(alert()->message(), QStringLiteral("Download My Take.m4a"));
    answer(tr("Yes"));
    ASSERT_TRUE(
        waitUntil([&] { return alert() && alert()->message() == tr("google_download_failed").arg("My Take.m4a"); }));
    // The old local content survives intact and no temporary or partial file is left beside it.
    EXPECT_EQ(readAll(local + "/My Take.m4a"), QByteArray("old take"));
    EXPECT_EQ(namesIn(local), QStringList{"My Take.m4a"}) << "no partial file stays";
    EXPECT_TRUE(waitUntil([&] { return !hudShown(); }));
    answer(tr("Ok"));

    world.drive.clearFaults();
    QList<QPair<QByteArray, QString>> handedOff;
    // The saver hook records the handed path's content at call time, together with the name. The
    // sync setting and the browser flag are both set before the download, and the handed bytes
    // must equal the remote file.
    CloudDownloads::setICloudSaver([&](const QString &path, const QString &n) {
        QFile handed(path);
        handedOff.append({handed.open(QIODevice::ReadOnly) ? handed.readAll() : QByteArray(), n});
    });
    foundation::UserDefaults::standard().setBool(SettingsKeys::iCloudSync, true);
    browser->setDownloadsToICloud(true);
    tapRow(browser, 1, QStringLiteral("My Take.m4a"));
    answer(tr("Yes"));
    ASSERT_TRUE(waitUntil(
        [&] { return alert() && alert()->message() == QStringLiteral("My Take.m4a downloaded successfully"); }));
    EXPECT_EQ(readAll(local + "/My Take.m4a"), remote);
    EXPECT_EQ(namesIn(local), QStringList{"My Take.m4a"});
    ASSERT_TRUE(waitUntil([&] { return !handedOff.isEmpty(); }, 2000));
    EXPECT_EQ(handedOff[0].second, QStringLiteral("My Take.m4a"));
    EXPECT_EQ(handedOff[0].first, remote);
}

TEST_F(GoogleDriveBrowserTest, NamesThatAreNoPlainFileNameHereAreRefusedBeforeAnythingIsFetched)
{
    // Each name is a dot file, a parent reference, a path with a slash, or a name with a newline,
    // and each is refused after the Yes. A media call count of 0 shows no content was requested,
    // and neither the local folder nor Documents gains a file.
    for (const char *name : {".bashrc", "..", "a/b.m4a", "x\ny.m4a"})
        world.drive.addFile(QString::fromUtf8(name), "evil");
    FileListingViewController *browser = open();
    for (const char *name : {".bashrc", "..", "a/b.m4a", "x\ny.m4a"}) {
        SCOPED_TRACE(name);
        // Shown with its control characters made visible.
        const QString shown = foundation::visibleName(QString::fromUtf8(name));
        tapRow(browser, 1, shown);
        answer(tr("Yes"));
        ASSERT_TRUE(waitUntil([&] { return alert() && alert()->message() == tr("google_download_refused").arg(shown); }));
        answer(tr("Ok"));
    }
    EXPECT_EQ(world.drive.count("media"), 0);
    EXPECT_TRUE(namesIn(local).isEmpty());
    EXPECT_EQ(namesIn(world.home.documents()), QStringList{"Takes"});
}

TEST_F(GoogleDriveBrowserTest, NewFolderNeedsANameAndShowsOnceMadeOrSaysTheServicesError)
{
    FileListingViewController *browser = open();
    click(browser->addButton());
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), tr("Add_Folder"));
    // Confirming with an empty field shows Enter_Folder_Name and sends no create call.
    answer(tr("OK"));
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->message(), tr("Enter_Folder_Name"));
    answer(tr("Ok"));
    EXPECT_EQ(world.drive.count("create"), 0);

    click(browser->addButton());
    // Quotes in the name go through to the fake unchanged and show as the folder row's title.
    QTest::keyClicks(alert()->textFields().value(0), QStringLiteral("Live 'Takes'"));
    const int before = browser->listingsShown();
    answer(tr("OK"));
    waitListed(browser, before + 1);
    EXPECT_EQ(rowTitles(browser, 0), QStringList{"Live 'Takes'"});
    const auto made = world.drive.children("root");
    ASSERT_EQ(made.size(), 1);
    EXPECT_TRUE(made.first().isFolder());

    Fault conflict;
    conflict.status = 409;
    // A 409 on create is reported under the "Error" title with the service's conflict text.
    world.drive.inject("create", conflict);
    click(browser->addButton());
    QTest::keyClicks(alert()->textFields().value(0), QStringLiteral("Again"));
    answer(tr("OK"));
    ASSERT_TRUE(waitForAlert(tr("Error")));
    EXPECT_EQ(alert()->message(), QStringLiteral("The resource was changed meanwhile."));
}

TEST_F(GoogleDriveBrowserTest, SignOutRevokesForgetsAndGoesBack)
{
    const int revocationsBefore = world.drive.auth().revocations;
    FileListingViewController *browser = open();
    click(browser->btnLogout());
    // Signing out revokes the token on the fake, removes the keychain account, clears the
    // signed-in state of both shared objects, empties the listing and disables the add button
    // before the alert appears.
    ASSERT_TRUE(waitUntil([&] { return alert() != nullptr; }));
    EXPECT_EQ(alert()->title(), tr("logout_alert_title"));
    EXPECT_EQ(alert()->message(), tr("account_unlinked"));
    EXPECT_FALSE(browser->addButton()->isEnabled());
    EXPECT_TRUE(browser->driveFiles.isEmpty());
    EXPECT_FALSE(services::GoogleSignIn::sharedInstance().hasAuthInKeychain());
    EXPECT_FALSE(services::GoogleDriveClient::shared().hasAuthorizer());
    EXPECT_GT(world.drive.auth().revocations, revocationsBefore);
    EXPECT_FALSE(world.keychain->contains("org.murmelo.google", "accounts"));
    answer(tr("Ok"));
    EXPECT_EQ(nav->topViewController(), list);
}

TEST_F(GoogleDriveBrowserTest, WithoutAStoredAuthorisationTheHudGoesTheUserIsToldAndTheBrowserCloses)
{
    // Signed out elsewhere (another instance, or the user revoked the app).
    world.keychain->remove("org.murmelo.google", "accounts", nullptr, [](const keychain::Result &) {});
    // The sign-in is reset after the keychain entry is removed, so it reloads and finds no
    // account. It then fails before any list call, the HUD goes away, and OK returns to the list.
    services::GoogleSignIn::resetSharedInstance();
    open({}, false);
    ASSERT_TRUE(waitUntil([&] { return alert() && alert()->message() == tr("google_sign_in_failed"); }));
    EXPECT_EQ(world.drive.count("list"), 0);
    EXPECT_FALSE(hudShown());
    answer(tr("Ok"));
    EXPECT_EQ(nav->topViewController(), list);
}

TEST_F(GoogleDriveBrowserTest, ARefusedRefreshSignsOutLikeAFailedSilentSignIn)
{
    world.drive.addFile("a.m4a", "x");
    // Both tokens fail, so the silent sign-in's refresh is refused. That is handled like a failed
    // sign-in: the account leaves the keychain and no files are kept.
    world.drive.auth().revokeRefreshTokens(); // also ends the access token
    FileListingViewController *browser = open({}, false);
    ASSERT_TRUE(waitUntil([&] { return alert() && alert()->message() == tr("google_sign_in_failed"); }));
    EXPECT_FALSE(hudShown());
    EXPECT_TRUE(browser->arrFiles.isEmpty());
    EXPECT_FALSE(world.keychain->contains("org.murmelo.google", "accounts"));
    answer(tr("Ok"));
    EXPECT_EQ(nav->topViewController(), list);
}

// The bar's "Sign out" gets its text once signed in, after the bar was laid out; the table is
// shorter than the screen. Both are checked on the pixels drawn.
TEST_F(GoogleDriveBrowserTest, SignOutShowsWholeAndTheAreaBelowTheRowsIsDarkLikeThem)
{
    world.drive.addFolder("Music");
    world.drive.addFile("take.m4a", "x");
    FileListingViewController *browser = open();
    QPushButton *auth = browser->authButton();
    ASSERT_EQ(auth->text(), tr("Sign_out"));
    // A pixel counts as bright when its gray value is above 150, which matches the white bar text
    // and light backgrounds.
    const QImage image = rendered();
    auto bright = [&](int x, int y) { return qGray(image.pixel(x, y)) > 150; };

    // The white text's drawn extent at the bar's right end is the whole text's width.
    const QRect bar(auth->parentWidget()->parentWidget()->mapTo(window.get(), QPoint(0, 0)),
                    auth->parentWidget()->parentWidget()->size());
    // Scanning starts 40 pixels left of where the text would begin at the bar's right edge. The
    // bright extent may be up to 4 pixels narrower than the measured advance but must end at least
    // 4 pixels inside the bar.
    const int textWidth = auth->fontMetrics().horizontalAdvance(auth->text());
    int left = image.width(), right = -1;
    for (int x = bar.right() - textWidth - 40; x <= bar.right(); ++x)
        for (int y = bar.top(); y <= bar.bottom(); ++y)
            if (bright(x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    EXPECT_GE(right - left + 1, textWidth - 4) << "drawn " << left << ".." << right << " of " << textWidth;
    EXPECT_LE(right, bar.right() - 4) << "inside the bar's margin";

    // Below the two rows, down to the toolbar and across the whole width: no light pixel.
    ui::TableView *table = browser->tblView();
    // The area starts 112 pixels into the table, below the two rows, and ends at the table's
    // bottom right. Every third pixel row is sampled, and a single bright pixel fails the test.
    const QRect area(table->mapTo(window.get(), QPoint(0, 2 * 55 + 2)),
                     table->mapTo(window.get(), QPoint(table->width() - 1, table->height() - 1)));
    int light = 0;
    for (int y = area.top(); y <= area.bottom(); y += 3)
        for (int x = area.left(); x <= area.right(); ++x)
            light += bright(x, y);
    EXPECT_EQ(light, 0) << "in " << area.x() << "," << area.y() << " " << area.width() << "x" << area.height();
}

// A download onto a full disk says that the disk is full, not the general failure text, and
// keeps the older file whole.
TEST_F(GoogleDriveBrowserTest, DISABLED_ADownloadOntoAFullDisk)
{
    world.drive.addFile("take.m4a", randomBytes(300000, 5));
    QString error;
    // A 64 KiB tmpfs is mounted over the local folder, which cannot hold the 300000-byte download;
    // the old four-word file still fits.
    ASSERT_TRUE(testsupport::OwnMounts::mountTmpfs(local, 64 << 10, &error)) << error.toStdString();
    writeFile(local + "/take.m4a", "old take");
    FileListingViewController *browser = open();
    tapRow(browser, 1, QStringLiteral("take.m4a"));
    answer(tr("Yes"));
    ASSERT_TRUE(waitForAlert(tr("download_failed_title")));
    EXPECT_EQ(alert()->message(), tr("cloud_download_disk_full").arg("take.m4a"));
    EXPECT_EQ(readAll(local + "/take.m4a"), QByteArray("old take"));
    EXPECT_EQ(namesIn(local), QStringList{"take.m4a"});
    testsupport::OwnMounts::unmount(local);
}

TEST_F(GoogleDriveBrowserTest, ADownloadOntoAFullDiskSaysTheDiskIsFull)
{
    // GoogleTest skips tests whose names start with DISABLED_ by default. This test reaches the
    // full-disk case by passing that test's full name to MURMELO_RUN_WITH_OWN_MOUNTS.
    MURMELO_RUN_WITH_OWN_MOUNTS("GoogleDriveBrowserTest.DISABLED_ADownloadOntoAFullDisk", QProcessEnvironment());
}

} // namespace
