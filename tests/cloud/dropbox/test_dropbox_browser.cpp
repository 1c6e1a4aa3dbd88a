/*
 * Drives the Dropbox browser screen against the fake service: paged listing, download into the
 * local folder, upload sequences, folder creation, logout and cancelling each wait. SetUp resets
 * the shared client, shortens its retry delays and waits until authorize has signed in, so every
 * test starts signed in. TearDown resets the client again, so no session carries into the next
 * test. Faults injected by route change a status, cut or slow a body, or delay a reply, until
 * clearFaults. Folder taps push new browsers onto the fixture's navigation stack, and top()
 * reaches the one shown.
 */
#include "cloud/common/CloudBrowserFixture.h"
#include "support/OwnMounts.h"

#include "cloud/CloudDownloads.h"
#include "cloud/CloudFile.h"
#include "cloud/CloudFolder.h"
#include "cloud/CloudUploadSequence.h"
#include "cloud/dropbox/DropBoxFilesVC.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/look/Animations.h"
#include "platform/ui/look/Image.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/presentation/ProgressHUD.h"
#include "platform/ui/table/TableView.h"
#include "platform/ui/testing/TableViewTesting.h"
#include "platform/ui/testing/Testing.h"
#include "shared/ProgressPresenter.h"
#include "shared/SettingsKeys.h"
#include "support/AudioFixtures.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace cloudtest;
using Fault = services::fake::FakeDropbox::Fault;

namespace {

// A signed-in Dropbox on the fake and the browser opened from the service list's stand-in as
// the list opens it.
class DropboxBrowserTest : public CloudBrowserFixture<DropboxWorld> {
protected:
    void SetUp() override
    {
        CloudBrowserFixture::SetUp();
        services::DropboxClient::resetShared();
        services::DropboxClient &client = services::DropboxClient::shared();
        services::DropboxClient::Options o = client.options();
        // Short retry delays stop retried failing requests from slowing the tests.
        o.retry.baseDelayMs = 20;
        o.retry.maxDelayMs = 100;
        client.setOptions(o);
        std::optional<services::SessionResult> signedIn;
        // authorize reports through the callback, and the test waits until the optional is set.
        client.authorize([&](const services::SessionResult &r) { signedIn = r; });
        ASSERT_TRUE(await(signedIn));
        ASSERT_TRUE(signedIn->ok()) << signedIn->message.toStdString();
    }

    void TearDown() override
    {
        CloudBrowserFixture::TearDown();
        // The reset comes after the base tear-down, so the next SetUp starts from a fresh shared
        // client.
        services::DropboxClient::resetShared();
    }

    DropBoxFilesVC *open(DropBoxFilesVC::Mode mode, const QStringList &names = {})
    {
        // The browser is opened the way the service list opens it, on the fixture's local folder;
        // names are the files to upload in upload mode.
        DropBoxFilesVC *browser = DropBoxFilesVC::open(list, mode, local, names);
        waitListed(browser);
        return browser;
    }

    void waitListed(DropBoxFilesVC *browser, int listings = 1)
    {
        // listingsShown counts finished listings, so asking for a higher count waits for a refresh
        // after the first one.
        EXPECT_TRUE(waitUntil([&] { return browser->listingsShown() >= listings; }));
    }

    DropBoxFilesVC *top() const { return qobject_cast<DropBoxFilesVC *>(nav->topViewController()); }
};

TEST_F(DropboxBrowserTest, ListsEveryPageFoldersThenFilesWithSizesAndIcons)
{
    // With two entries per page, the seven root entries need four pages: one list_folder call and
    // at least three continue calls.
    world.dropbox.pageSize = 2;
    QDir().mkpath(world.dropbox.localPath("/Music"));
    QDir().mkpath(world.dropbox.localPath("/Zeta"));
    world.dropbox.putFile("/Take.M4A", randomBytes(1048576));
    world.dropbox.putFile("/almost.mp3", randomBytes(1048575));
    world.dropbox.putFile("/notes.aac", "aac");
    world.dropbox.putFile("/clip.mp4", "mp4");
    world.dropbox.putFile("/<b>bold.txt", "x");

    DropBoxFilesVC *browser = open(DropBoxFilesVC::Download);
    EXPECT_EQ(browser->title(), QStringLiteral("DropBox"));
    EXPECT_GE(world.dropbox.count("/2/files/list_folder/continue"), 3) << "paged";
    QStringList folders = rowTitles(browser, 0);
    folders.sort();
    EXPECT_EQ(folders, (QStringList{"Music", "Zeta"}));
    QStringList files = rowTitles(browser, 1);
    files.sort();
    // Section 0 holds folders and section 1 holds files. Both are sorted here because the test
    // does not check their order.
    EXPECT_EQ(files, (QStringList{"<b>bold.txt", "Take.M4A", "almost.mp3", "clip.mp4", "notes.aac"}));
    EXPECT_FALSE(browser->btnSelectDir()->isEnabled()) << "download mode";

    struct Expect {
        const char *title;
        const char *size;
        const char *icon;
    };
    // 1048576 bytes shows as "1.0 MB" and one byte less as "1024 KB", and tiny files show "0 KB".
    // Here the m4a and mp3 files get the sound icon whatever the case of the extension, aac and
    // mp4 get the other icon, and txt gets the document icon.
    for (const Expect &e : {Expect{"Take.M4A", "1.0 MB", "cloud_sound"}, Expect{"almost.mp3", "1024 KB", "cloud_sound"},
                            Expect{"notes.aac", "0 KB", "cloud_other"}, Expect{"clip.mp4", "0 KB", "cloud_other"},
                            Expect{"<b>bold.txt", "0 KB", "cloud_doc"}}) {
        CloudFile *row = expectFileRow(browser, e.title, e.size, e.icon);
        ASSERT_TRUE(row) << e.title;
        EXPECT_TRUE(row->isEnabled());
    }
}

TEST_F(DropboxBrowserTest, RecordingsUploadedFromOneFolderDownloadIntoAnotherWithTheSameBytes)
{
    QFile::copy(testsupport::fixture("take.m4a"), local + "/Interview.m4a");
    QFile::copy(testsupport::fixture("take.mp3"), local + "/Notes.mp3");
    QDir().mkpath(world.dropbox.localPath("/Shared"));

    DropBoxFilesVC *root = open(DropBoxFilesVC::Upload, {"Interview.m4a", "Notes.mp3"});
    // Tapping a folder row pushes a new browser for that folder.
    tapRow(root, 0, QStringLiteral("Shared"));
    DropBoxFilesVC *shared = top();
    waitListed(shared);
    // Uploading into the shown folder returns the stack to the root browser.
    click(shared->btnSelectDir());
    ASSERT_TRUE(waitUntil([&] { return top() == root; })) << "the browser that uploaded closes";
    EXPECT_EQ(namesIn(world.dropbox.localPath("/Shared")), (QStringList{"Interview.m4a", "Notes.mp3"}));
    nav->popToRootViewController(false);
    settle();

    // Download one of them into another local folder.
    const QString other = world.home.makeFolder(QStringLiteral("Other"));
    DropBoxFilesVC *browser = DropBoxFilesVC::open(list, DropBoxFilesVC::Download, other);
    waitListed(browser);
    tapRow(browser, 0, QStringLiteral("Shared"));
    waitListed(top());
    tapRow(top(), 1, QStringLiteral("Notes.mp3"));
    answer(tr("Yes"));
    // The file is saved under the lower-cased name "notes.mp3", with the same bytes, and nothing
    // else lands in the folder.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(other + "/notes.mp3"); }));
    EXPECT_EQ(readAll(other + "/notes.mp3"), readAll(local + "/Notes.mp3"));
    EXPECT_EQ(testsupport::probe(other + "/notes.mp3").channels, 1);
    EXPECT_EQ(namesIn(other), QStringList{"notes.mp3"});
}

TEST_F(DropboxBrowserTest, ListingFailuresSayWhatWentWrong)
{
    Fault notFound;
    notFound.status = 409;
    // A 409 with a path not_found body is shown with the route-specific title and an "Invalid
    // path" message built from the error tags.
    notFound.body = R"({"error_summary":"path/not_found/..","error":{".tag":"path","path":{".tag":"not_found"}}})";
    world.dropbox.inject("/2/files/list_folder", notFound);
    open(DropBoxFilesVC::Download);
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), QStringLiteral("Route-specific error"));
    EXPECT_EQ(alert()->message(), QStringLiteral("Invalid path: not_found"));
    answer(QStringLiteral("OK"));

    // Refused again after the one refresh: sign in again.
    Fault unauthorized;
    unauthorized.status = 401;
    // The 401 is injected twice. The test expects the first refusal to lead to one refresh and the
    // second to ask the user to sign in again.
    world.dropbox.inject("/2/files/list_folder", unauthorized, 2);
    nav->popToRootViewController(false);
    settle();
    open(DropBoxFilesVC::Download);
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), QStringLiteral("Generic request error"));
    EXPECT_EQ(alert()->message(), tr("dropbox_sign_in_again"));
}

TEST_F(DropboxBrowserTest, DownloadsLowerCasedIntoTheLocalFolderAndACutDownloadLeavesTheOldFile)
{
    const QByteArray remote = randomBytes(300000, 3);
    QDir().mkpath(world.dropbox.localPath("/Music"));
    world.dropbox.putFile("/Music/My Take.m4a", remote);
    writeFile(local + "/my take.m4a", "old take");

    DropBoxFilesVC *root = open(DropBoxFilesVC::Download);
    // Set on the root before navigating, so the sub-folder browser's taking it over can be
    // checked.
    root->setDownloadsToICloud(true); // the list came from an iCloud folder screen
    tapRow(root, 0, QStringLiteral("Music"));
    DropBoxFilesVC *music = top();
    ASSERT_NE(music, root);
    waitListed(music);
    EXPECT_EQ(music->title(), QStringLiteral("music"));
    // In download mode, currentpath is the local target folder and stays the same in sub-folders;
    // the title is the lower-cased folder name.
    EXPECT_EQ(music->currentpath, local);
    EXPECT_TRUE(music->downloadsToICloud()) << "a sub-folder's browser takes it over";

    Fault cut;
    // The body is cut after 1000 bytes, so the download fails partway. The older local file must
    // stay whole, with no partial file beside it.
    cut.cutAfterBodyBytes = 1000;
    world.dropbox.inject("/2/files/download", cut, -1);
    tapRow(music, 1, QStringLiteral("My Take.m4a"));
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->message(), QStringLiteral("Download my take.m4a?"));
    answer(tr("Yes"));
    ASSERT_TRUE(waitUntil([&] { return alert() && alert()->message().startsWith("Something went wrong"); }));
    EXPECT_EQ(readAll(local + "/my take.m4a"), QByteArray("old take"));
    EXPECT_EQ(namesIn(local), QStringList{"my take.m4a"}) << "no partial file stays";
    EXPECT_TRUE(waitUntil([&] { return !alert(); }, 6000)) << "the failure alert closes itself";

    world.dropbox.clearFaults();
    QList<QPair<QByteArray, QString>> handedOff;
    // With the iCloud sync setting on and the browser marked for iCloud, the finished download is
    // handed to this saver, which records the bytes it can read and the name it was given.
    CloudDownloads::setICloudSaver([&](const QString &path, const QString &n) {
        QFile handed(path);
        handedOff.append({handed.open(QIODevice::ReadOnly) ? handed.readAll() : QByteArray(), n});
    });
    foundation::UserDefaults::standard().setBool(SettingsKeys::iCloudSync, true);
    tapRow(music, 1, QStringLiteral("My Take.m4a"));
    answer(tr("Yes"));
    ASSERT_TRUE(waitUntil([&] { return readAll(local + "/my take.m4a") == remote; }));
    EXPECT_EQ(namesIn(local), QStringList{"my take.m4a"});
    EXPECT_EQ(top(), music) << "the browser stays on the listing";
    ASSERT_TRUE(waitUntil([&] { return !handedOff.isEmpty(); }, 5000));
    EXPECT_EQ(handedOff[0].second, QStringLiteral("my take.m4a"));
    EXPECT_EQ(handedOff[0].first, remote);
}

TEST_F(DropboxBrowserTest, NamesThatAreNoPlainFileNameHereAreRefusedBeforeAnythingIsFetched)
{
    // Builds a raw file entry as the listing returns it, so that names which are no plain file
    // name reach the browser.
    auto raw = [](const QString &name) {
        return QJsonObject{{".tag", "file"},
                           {"name", name},
                           {"path_display", "/" + name},
                           {"path_lower", "/" + name.toLower()},
                           {"id", "id:" + name},
                           {"size", 4},
                           {"server_modified", "2026-01-02T03:04:05Z"}};
    };
    world.dropbox.extraRootEntries = {raw(".bashrc"), raw("..")};
    DropBoxFilesVC *browser = open(DropBoxFilesVC::Download);
    for (const QString &name : {QStringLiteral(".bashrc"), QStringLiteral("..")}) {
        tapRow(browser, 1, name);
        answer(tr("Yes"));
        ASSERT_TRUE(waitUntil([&] { return alert() && alert()->title() == tr("download_refused_title"); }))
            << name.toStdString();
        answer(tr("Ok"));
    }
    // No download request was ever sent, and nothing was written locally or in Documents beside
    // the Takes folder.
    EXPECT_EQ(world.dropbox.count("/2/files/download"), 0);
    EXPECT_TRUE(namesIn(local).isEmpty());
    EXPECT_EQ(namesIn(world.home.documents()), QStringList{"Takes"});
}

TEST_F(DropboxBrowserTest, UploadsOneAfterAnotherAndAFailureInTheMiddleIsNamedAtTheEnd)
{
    const QByteArray a = randomBytes(200000, 1), b = randomBytes(1000, 2), c = randomBytes(50000, 3);
    writeFile(local + "/a.m4a", a);
    writeFile(local + "/b.m4a", b);
    writeFile(local + "/c.m4a", c);
    DropBoxFilesVC *browser = open(DropBoxFilesVC::Upload, {"a.m4a", "b.m4a", "c.m4a"});
    // arrFilesToUpload holds full local paths in the order they were given.
    EXPECT_EQ(browser->arrFilesToUpload, (QStringList{local + "/a.m4a", local + "/b.m4a", local + "/c.m4a"}));

    QStringList alertTitles;
    click(browser->btnSelectDir());
    ASSERT_TRUE(browser->uploadSequence());
    // When the second file (index 1) starts, a 500 is injected for its upload, so only b fails.
    // The alert shown at each start is recorded.
    QObject::connect(browser->uploadSequence(), &CloudUploadSequence::fileStarted, [&](int index, const QString &name) {
        if (index == 1) {
            Fault broken;
            broken.status = 500;
            world.dropbox.inject("/2/files/upload", broken);
        }
        if (ui::AlertController *shown = ui::AlertController::topAlert())
            alertTitles << shown->title();
        (void)name;
    });
    QPointer<DropBoxFilesVC> guard(browser);
    ASSERT_TRUE(waitUntil([&] { return !guard; }, 30000)) << "the browser pops itself at the end";
    // The connection is made after the first file had already started, so only b and c are seen,
    // each with an alert titled by its name.
    EXPECT_EQ(alertTitles, (QStringList{"b.m4a", "c.m4a"})) << "a progress alert per file";

    EXPECT_EQ(readAll(world.dropbox.localPath("/a.m4a")), a);
    EXPECT_EQ(readAll(world.dropbox.localPath("/c.m4a")), c);
    EXPECT_FALSE(QFile::exists(world.dropbox.localPath("/b.m4a")));
    // a and c each succeeded once, so three requests means b was sent exactly once and the 500 was
    // not retried.
    EXPECT_EQ(world.dropbox.count("/2/files/upload"), 3);
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), tr("upload_failed_title"));
    // The final alert names only the file that failed.
    EXPECT_TRUE(alert()->message().contains("b.m4a"));
    EXPECT_FALSE(alert()->message().contains("a.m4a"));
    EXPECT_EQ(nav->topViewController(), list);
}

TEST_F(DropboxBrowserTest, UploadModeWalksFoldersWithInertFilesAndUploadsIntoTheShownFolderReplacing)
{
    QDir().mkpath(world.dropbox.localPath("/Music"));
    world.dropbox.putFile("/Music/old.m4a", "old");
    writeFile(local + "/Take.m4a", "first take");

    DropBoxFilesVC *root = open(DropBoxFilesVC::Upload, {"Take.m4a"});
    tapRow(root, 0, QStringLiteral("Music"));
    DropBoxFilesVC *music = top();
    waitListed(music);
    // In upload mode, currentpath is the remote path, lower-cased.
    EXPECT_EQ(music->currentpath, QStringLiteral("/music"));
    tapRow(music, 1, QStringLiteral("old.m4a"));
    EXPECT_FALSE(alert()) << "file rows are inert in upload mode";
    // In upload mode, file rows neither react to taps nor show an enabled title.
    EXPECT_FALSE(fileRow(music, "old.m4a")->title()->isEnabled());

    // Back to the root, and upload there.
    click(visibleButton("btnBack"));
    ASSERT_EQ(top(), root);
    click(root->btnSelectDir());
    ASSERT_TRUE(waitUntil([&] { return top() != root; }));
    EXPECT_EQ(readAll(world.dropbox.localPath("/Take.m4a")), QByteArray("first take"));
    EXPECT_FALSE(QFile::exists(world.dropbox.localPath("/Music/Take.m4a")));

    // The same name again replaces it.
    writeFile(local + "/Take.m4a", "second take");
    root = open(DropBoxFilesVC::Upload, {"Take.m4a"});
    click(root->btnSelectDir());
    ASSERT_TRUE(waitUntil([&] { return top() != root; }));
    EXPECT_EQ(readAll(world.dropbox.localPath("/Take.m4a")), QByteArray("second take"));
    // Uploading the same name again replaces the remote file instead of adding a second one.
    EXPECT_EQ(namesIn(world.dropbox.root()), (QStringList{"Music", "Take.m4a"}));
    EXPECT_FALSE(alert()) << "nothing failed";
}

TEST_F(DropboxBrowserTest, NewFolderNeedsANameAndShowsOnceMade)
{
    QDir().mkpath(world.dropbox.localPath("/Music"));
    DropBoxFilesVC *root = open(DropBoxFilesVC::Download);
    tapRow(root, 0, QStringLiteral("Music"));
    DropBoxFilesVC *music = top();
    waitListed(music);

    auto *add = music->view()->findChild<QPushButton *>("btnAddFolder");
    // A name that cannot be made is refused unsent, saying why.
    const struct {
        const char *typed;
        const char *why;
    } refused[] = {
        {"", "Enter_Folder_Name"}, {"a/b", "dropbox_folder_name_refused"}, {"..", "dropbox_folder_name_refused"}};
    for (const auto &r : refused) {
        SCOPED_TRACE(r.typed);
        click(add);
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->title(), tr("add_Folder"));
        QTest::keyClicks(alert()->textFields().value(0), QString::fromUtf8(r.typed));
        answer(tr("OK"));
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->title(), tr("add_Folder"));
        EXPECT_EQ(alert()->message(), tr(r.why));
        answer(tr("Ok"));
    }
    EXPECT_EQ(world.dropbox.count("/2/files/create_folder_v2"), 0);
    EXPECT_TRUE(namesIn(world.dropbox.localPath("/Music")).isEmpty());

    click(add);
    QLineEdit *field = alert()->textFields().value(0);
    ASSERT_TRUE(field);
    QTest::keyClicks(field, QStringLiteral("Live Takes"));
    answer(tr("OK"));
    // A successful create leads to a second listing, which is what the test waits for.
    waitListed(music, 2);
    EXPECT_TRUE(QFileInfo(world.dropbox.localPath("/Music/Live Takes")).isDir());
    EXPECT_EQ(rowTitles(music, 0), QStringList{"Live Takes"});
}

TEST_F(DropboxBrowserTest, LogoutRevokesTheTokensAndClosesTheBrowser)
{
    const int revocationsBefore = world.dropbox.auth().revocations;
    DropBoxFilesVC *browser = open(DropBoxFilesVC::Download);
    click(browser->btnLogout());
    ASSERT_TRUE(waitUntil([&] { return alert() != nullptr; }));
    EXPECT_EQ(alert()->title(), tr("Account_Unlinked"));
    EXPECT_EQ(alert()->message(), tr("Your_dropbox_account_unlinked"));
    EXPECT_FALSE(services::DropboxClient::shared().isAuthorized());
    EXPECT_GT(world.dropbox.auth().revocations, revocationsBefore);
    // After logout, no issued secret is left in any file under the home.
    for (const QString &secret : world.dropbox.auth().issuedSecrets())
        EXPECT_TRUE(filesContaining(world.home.root(), secret.toUtf8()).isEmpty());
    answer(tr("OK"));
    EXPECT_EQ(nav->topViewController(), list);
}

// Every wait on the service has a Cancel that stops the work: the listing's spinner (then
// the back arrow is free again), the download's progress alert (nothing of the file stays)
// and the upload's (the next file does not start; the browser stays).
TEST_F(DropboxBrowserTest, EveryWaitOnTheServiceHasACancelThatStopsIt)
{
    world.dropbox.putFile("/Long take.m4a", randomBytes(400000, 5));
    writeFile(local + "/a.m4a", "a");
    writeFile(local + "/b.m4a", "b");
    Fault late;
    // A 60-second delay keeps the listing waiting, so the Cancel on its spinner can be pressed.
    late.delayMs = 60000;
    world.dropbox.inject("/2/files/list_folder", late, -1);
    // Installed so that HUDs show over the fixture window, and uninstalled once the listing part
    // is done.
    ProgressPresenter presenter; // the HUDs show over this window
    presenter.setHost([this] { return static_cast<QWidget *>(window.get()); });
    ProgressPresenter::install(&presenter);
    DropBoxFilesVC *browser = DropBoxFilesVC::open(list, DropBoxFilesVC::Download, local);
    settle();
    ASSERT_EQ(ui::ProgressHUD::visibleHUDs().size(), 1);
    click(visibleButton("hudCancel"));
    EXPECT_TRUE(waitUntil([] { return ui::ProgressHUD::visibleHUDs().isEmpty(); }, 3000));
    click(visibleButton("btnBack"));
    EXPECT_TRUE(waitUntil([&] { return nav->topViewController() == list; }, 3000)) << "the back arrow works again";
    // The cancelled listing was never counted as shown.
    EXPECT_EQ(browser->listingsShown(), 0);
    ProgressPresenter::install(nullptr);

    world.dropbox.clearFaults();
    browser = open(DropBoxFilesVC::Download);
    Fault slow;
    // At 40000 bytes per second, the 400000-byte body takes about ten seconds, which leaves time
    // to cancel from the progress alert.
    slow.bytesPerSecond = 40000;
    world.dropbox.inject("/2/files/download", slow, -1);
    tapRow(browser, 1, QStringLiteral("Long take.m4a"));
    answer(tr("Yes"));
    ASSERT_TRUE(waitUntil([&] { return alert() && alert()->title() == QStringLiteral("long take.m4a"); }));
    answer(tr("network_work_cancel"));
    EXPECT_FALSE(waitUntil([&] { return alert() != nullptr; }, 2000)) << "no failure is said for a cancel";
    EXPECT_EQ(namesIn(local), (QStringList{"a.m4a", "b.m4a"})) << "nothing of the download stays";
    nav->popToRootViewController(false);
    settle();

    world.dropbox.clearFaults();
    Fault stalled;
    stalled.delayMs = 60000;
    world.dropbox.inject("/2/files/upload", stalled, -1);
    browser = open(DropBoxFilesVC::Upload, {"a.m4a", "b.m4a"});
    click(browser->btnSelectDir());
    ASSERT_TRUE(waitUntil([&] { return alert() && alert()->title() == QStringLiteral("a.m4a"); }));
    answer(tr("network_work_cancel"));
    // The test waits 1.5 seconds for a second upload request that must not come.
    EXPECT_FALSE(waitUntil([&] { return world.dropbox.count("/2/files/upload") > 1; }, 1500)) << "b.m4a does not start";
    EXPECT_EQ(browser->counter(), 0);
    EXPECT_EQ(top(), browser) << "the browser stays";
    EXPECT_FALSE(alert());
}

// A download onto a full disk says that the disk is full, not the general failure text, and
// keeps the older file whole.
TEST_F(DropboxBrowserTest, DISABLED_ADownloadOntoAFullDisk)
{
    world.dropbox.putFile("/take.m4a", randomBytes(300000, 5));
    QString error;
    // 64 << 10 is a 65536-byte tmpfs over the local folder, too small for the 300000-byte
    // download, so the write runs out of space.
    ASSERT_TRUE(testsupport::OwnMounts::mountTmpfs(local, 64 << 10, &error)) << error.toStdString();
    writeFile(local + "/take.m4a", "old take");
    DropBoxFilesVC *root = open(DropBoxFilesVC::Download);
    tapRow(root, 1, QStringLiteral("take.m4a"));
    answer(tr("Yes"));
    ASSERT_TRUE(waitForAlert(tr("download_failed_title")));
    EXPECT_EQ(alert()->message(), tr("cloud_download_disk_full").arg("take.m4a"));
    EXPECT_EQ(readAll(local + "/take.m4a"), QByteArray("old take"));
    EXPECT_EQ(namesIn(local), QStringList{"take.m4a"});
    testsupport::OwnMounts::unmount(local);
}

TEST_F(DropboxBrowserTest, ADownloadOntoAFullDiskSaysTheDiskIsFull)
{
    // The disabled full-disk test is run by name through MURMELO_RUN_WITH_OWN_MOUNTS, with an
    // empty extra environment. Because it is disabled, a plain run skips it and does not try its
    // mount.
    MURMELO_RUN_WITH_OWN_MOUNTS("DropboxBrowserTest.DISABLED_ADownloadOntoAFullDisk", QProcessEnvironment());
}

} // namespace
