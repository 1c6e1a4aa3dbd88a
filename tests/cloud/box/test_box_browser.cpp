/*
 * Tests the Box folder browser against a fake Box service, with a user signed in on the shared
 * client and the browser presented from the service list as the list presents it. The fixture
 * resets the shared client around each test. open() builds upload paths in the local folder,
 * presents the browser and waits for its first listing. top(), presented() and closed() read the
 * navigation stack to follow which folder screen shows. The tests cover listing order and size
 * texts, downloads to a free name or to iCloud, refused names, uploads with a name clash, swipe
 * delete, new folders, going back by button or key, names drawn as plain text, logout, and a full
 * disk.
 */
#include "cloud/common/CloudBrowserFixture.h"
#include "support/OwnMounts.h"
#include "platform/services/BoxTestSupport.h"

#include "cloud/CloudBrowsers.h"
#include "cloud/CloudDownloads.h"
#include "cloud/CloudFile.h"
#include "cloud/CloudFolder.h"
#include "cloud/CloudUploadSequence.h"
#include "cloud/box/BOXSampleFolderViewController.h"
#include "cloud/box/BOXSampleProgressView.h"
#include "cloud/box/BoxBrowsing.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/look/Animations.h"
#include "platform/ui/look/Image.h"
#include "platform/ui/navigation/NavigationBar.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/table/SwipeTableCell.h"
#include "platform/ui/table/TableView.h"
#include "platform/ui/testing/TableViewTesting.h"
#include "platform/ui/testing/Testing.h"
#include "shared/SettingsKeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

using namespace cloudtest;
using Route = services::fake::FakeBox::Route;
using Fault = services::fake::FakeBox::Fault;

namespace {

// A signed-in Box user on the fake and the browser presented from the service list's stand-in
// as the list presents it.
class BoxBrowserTest : public CloudBrowserFixture<BoxWorld> {
protected:
    // The shared client is reset before signing in, so no session from an earlier test is reused.
    void SetUp() override
    {
        CloudBrowserFixture::SetUp();
        services::BoxClient::resetShared();
        files = world.signIn(services::BoxClient::shared());
        ASSERT_TRUE(files);
    }

    void TearDown() override
    {
        CloudBrowserFixture::TearDown();
        // Reset again after the base teardown, so the signed-in client does not carry over to the
        // next test.
        services::BoxClient::resetShared();
    }

    BOXSampleFolderViewController *open(const QStringList &names = {})
    {
        QStringList paths;
        for (const QString &name : names)
            paths << local + QLatin1Char('/') + name;
        // Every name becomes a path in the local folder, and an empty list opens in download mode.
        // Each logout the browser asks for is counted in logouts.
        ui::ViewController *stack = CloudBrowsers::makeBoxBrowser(files, local, paths, false, [this] { ++logouts; });
        list->presentViewController(stack, true);
        settle();
        BOXSampleFolderViewController *browser = top();
        if (!browser)
            ADD_FAILURE() << "no browser presented";
        else
            waitListed(browser);
        return browser;
    }

    void waitListed(BOXSampleFolderViewController *browser, int listings = 1)
    {
        // listingsShown counts the listings the screen has shown, so a second listing (after a new
        // folder, say) is waited for by passing 2.
        EXPECT_TRUE(waitUntil([&] { return browser->listingsShown() >= listings; }));
        settle();
    }

    // What the list presents (the window's stack presents it for the list).
    ui::ViewController *presented() const
    {
        // The stack may hang from the list or from the window's navigation; either one counts.
        return list->presentedViewController() ? list->presentedViewController() : nav->presentedViewController();
    }

    BOXSampleFolderViewController *top() const
    {
        auto *stack = qobject_cast<ui::NavigationController *>(presented());
        return stack ? qobject_cast<BOXSampleFolderViewController *>(stack->topViewController()) : nullptr;
    }

    bool closed() const { return presented() == nullptr; }

    static int rowOf(BOXSampleFolderViewController *browser, const QString &title)
    {
        // -1 when no row has that title.
        return int(rowTitles(browser).indexOf(title));
    }

    void swipeDelete(BOXSampleFolderViewController *browser, const QString &title)
    {
        const int row = rowOf(browser, title);
        ASSERT_GE(row, 0) << title.toStdString();
        // Swipes right to left to show the row's buttons, then taps the first one, the delete
        // button.
        ui::SwipeTableCell *cell = ui::testing::swipeRow(browser->tableView(), {0, row}, ui::SwipeDirection::RightToLeft);
        ASSERT_TRUE(cell);
        ASSERT_TRUE(ui::testing::tapSwipeButton(cell, ui::SwipeDirection::RightToLeft, 0));
        settle();
    }

    services::BoxFiles *files = nullptr;
    int logouts = 0;
};

TEST_F(BoxBrowserTest, ListsTheRootMixedInTheServicesOrderWithSizesAndStopCloses)
{
    // Items are added in a mixed order, so the expected rows show the service's order and not one
    // sorted by name or kind.
    world.box.addFile("0", "Take.m4a", randomBytes(1048576));
    world.box.addFolder("0", "Music");
    world.box.addFile("0", "notes.txt", randomBytes(1000));
    world.box.addWebLink("0", "Box site");
    world.box.addFile("0", "<b>x</b>.zzz", "x");

    BOXSampleFolderViewController *browser = open();
    ASSERT_TRUE(browser);
    EXPECT_EQ(rowTitles(browser), (QStringList{"Take.m4a", "Music", "notes.txt", "Box site", "<b>x</b>.zzz"}));
    EXPECT_TRUE(waitUntil([&] { return browser->title() == QStringLiteral("All Files"); }));
    // 1048576 bytes show as "1.0 MB" and 1000 bytes as "1.0 KB" at the end of the subtitle.
    EXPECT_TRUE(fileRow(browser, "Take.m4a")->subtitle()->text().endsWith("  1.0 MB"));
    EXPECT_TRUE(fileRow(browser, "notes.txt")->subtitle()->text().endsWith("  1.0 KB"));
    EXPECT_EQ(ui::imageOf(fileRow(browser, "Take.m4a")->icon()).name(), QStringLiteral("cloud_sound"));
    // A name that looks like markup is set as plain text, so it shows as written.
    EXPECT_EQ(fileRow(browser, "<b>x</b>.zzz")->title()->textFormat(), Qt::PlainText);
    EXPECT_EQ(browser->heightForRowAtIndexPath(browser->tableView(), {0, 0}), 50);

    // Download mode: no Cancel, Upload off; Stop closes the whole browser.
    EXPECT_EQ(visibleButton("btnCancel"), nullptr);
    EXPECT_FALSE(browser->uploadButton()->isEnabled());
    click(browser->stopButton());
    EXPECT_TRUE(waitUntil([&] { return closed(); }));
}

TEST_F(BoxBrowserTest, SizeTextsInSinglePrecisionWithOneDecimal)
{
    const struct {
        qint64 bytes;
        const char *text;
    } cases[] = {
        {0, "0.0 KB"}, {1000, "1.0 KB"}, {1048575, "1024.0 KB"}, {1048576, "1.0 MB"}, {5 * 1048576 + 524288, "5.5 MB"}};
    for (const auto &c : cases)
        EXPECT_EQ(BoxBrowsing::sizeText(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

TEST_F(BoxBrowserTest, ADownloadTakesAFreeNameAndAFailedOneLeavesTheBannerAndNoFile)
{
    const QByteArray bytes = randomBytes(200000, 4);
    world.box.addFile("0", "take.m4a", bytes);
    // A local file already has the name, so the download must take "take 1.m4a".
    writeFile(local + "/take.m4a", "mine");
    QList<QPair<QByteArray, QString>> handedOff;
    CloudDownloads::setICloudSaver([&](const QString &path, const QString &n) {
        QFile handed(path);
        handedOff.append({handed.open(QIODevice::ReadOnly) ? handed.readAll() : QByteArray(), n});
    });

    BOXSampleFolderViewController *browser = open();
    ASSERT_TRUE(browser);
    tapRow(browser, "take.m4a");
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), tr("Box.Net"));
    EXPECT_EQ(alert()->message(), QStringLiteral("Download take.m4a"));
    answer(tr("Yes"));
    // The banner shows while the download runs, unless the download is already done.
    EXPECT_TRUE(browser->progressBanner() || QFile::exists(local + "/take 1.m4a"));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(local + "/take 1.m4a"); }));
    EXPECT_EQ(readAll(local + "/take 1.m4a"), bytes);
    EXPECT_EQ(readAll(local + "/take.m4a"), QByteArray("mine")) << "the existing file stays";
    EXPECT_TRUE(waitUntil([&] { return browser->progressBanner() == nullptr; }));
    EXPECT_TRUE(handedOff.isEmpty()) << "iCloud only when both settings are on";

    // Both on: handed to iCloud at once.
    foundation::UserDefaults::standard().setBool(SettingsKeys::iCloudSync, true);
    browser->setDownloadsToICloud(true);
    tapRow(browser, "take.m4a");
    answer(tr("Yes"));
    ASSERT_TRUE(waitUntil([&] { return handedOff.size() == 1; }));
    EXPECT_EQ(handedOff[0].first, bytes);
    EXPECT_EQ(handedOff[0].second, QStringLiteral("take 2.m4a"));

    // A failure: the banner stays, nothing is said, no partial file.
    Fault cut;
    // The fake cuts the next download's body after 500 bytes, for that one request only.
    cut.cutAfterBodyBytes = 500;
    world.box.inject(Route::Download, cut, 1);
    const QStringList before = namesIn(local);
    std::optional<BoxBrowsing::Download> result;
    QObject::connect(browser, &BOXSampleFolderViewController::downloadFinished, browser,
                     [&](const BoxBrowsing::Download &r) { result = r; });
    tapRow(browser, "take.m4a");
    answer(tr("Yes"));
    ASSERT_TRUE(await(result));
    settle();
    EXPECT_EQ(result->outcome, BoxBrowsing::Download::Outcome::Failed);
    ASSERT_TRUE(browser->progressBanner());
    // On failure the banner stays at zero progress with its label, no alert is shown, no file is
    // left and nothing more is handed to iCloud.
    EXPECT_EQ(browser->progressBanner()->label()->text(), tr("API_Operation_Progress"));
    EXPECT_EQ(browser->progressBanner()->progressView()->value(), 0);
    EXPECT_EQ(alert(), nullptr);
    EXPECT_EQ(namesIn(local), before);
    EXPECT_EQ(handedOff.size(), 1) << "a failed download is not handed on";
}

TEST_F(BoxBrowserTest, HostileNamesFromBoxAreRefusedWithZeroEscapes)
{
    // Names with a path separator, a parent reference, a leading dot or an absolute path, each of
    // which would place the file outside the local folder or hide it.
    const QStringList hostile{"../escape.m4a",    "..",          ".hidden",         "a/b.m4a",
                              "/tmp/box-abs.m4a", "..\\win.m4a", "sub/../../up.m4a"};
    for (const QString &name : hostile)
        world.box.addFile("0", name, "payload");
    world.box.addFile("0", "plain.m4a", "plain");
    const QString outside = QFileInfo(local).path();
    const QStringList outsideBefore = namesIn(outside);

    BOXSampleFolderViewController *browser = open();
    ASSERT_TRUE(browser);
    auto download = [&](const QString &name) {
        std::optional<BoxBrowsing::Download> result;
        // Connected per call and disconnected afterwards, so each result belongs to that one tap.
        auto c = QObject::connect(browser, &BOXSampleFolderViewController::downloadFinished, browser,
                                  [&](const BoxBrowsing::Download &r) { result = r; });
        tapRow(browser, name);
        answer(tr("Yes"));
        EXPECT_TRUE(await(result)) << name.toStdString();
        QObject::disconnect(c);
        settle();
        return result.value_or(BoxBrowsing::Download{});
    };
    for (const QString &name : hostile) {
        EXPECT_EQ(download(name).outcome, BoxBrowsing::Download::Outcome::Refused) << name.toStdString();
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->title(), tr("download_refused_title"));
        answer(tr("Ok"));
    }
    EXPECT_TRUE(namesIn(local).isEmpty());
    EXPECT_EQ(namesIn(outside), outsideBefore);
    EXPECT_FALSE(QFile::exists("/tmp/box-abs.m4a"));
    // No download was authorized at the fake, so the refused names were turned away before any
    // fetch.
    EXPECT_TRUE(world.box.downloadAuthorizations().isEmpty()) << "nothing was fetched";

    const BoxBrowsing::Download plain = download("plain.m4a");
    EXPECT_EQ(plain.outcome, BoxBrowsing::Download::Outcome::Done);
    // A plain name still downloads normally into the local folder, so the refusals above are not
    // refusing everything.
    EXPECT_EQ(plain.localPath, local + "/plain.m4a");
    EXPECT_EQ(namesIn(local), QStringList{"plain.m4a"});
}

TEST_F(BoxBrowserTest, UploadsThreeOfWhichTheSecondIsTakenQuietlyAndCloses)
{
    const QByteArray a = randomBytes(100000, 1), b = randomBytes(1000, 2), c = randomBytes(50000, 3);
    writeFile(local + "/a.m4a", a);
    writeFile(local + "/b.m4a", b);
    writeFile(local + "/c.m4a", c);
    const QString music = world.box.addFolder("0", "Music");
    // "B.m4a" differs from the upload "b.m4a" only in case.
    world.box.addFile(music, "B.m4a", "already there");
    world.box.addFile(music, "old.m4a", "old");

    BOXSampleFolderViewController *root = open({"a.m4a", "b.m4a", "c.m4a"});
    ASSERT_TRUE(root);
    // Cancel appears only on the first screen of an upload; inner screens show a back button
    // instead.
    EXPECT_TRUE(visibleButton("btnCancel")) << "the first screen of an upload";
    EXPECT_TRUE(root->uploadButton()->isEnabled()) << "also at the root";
    tapRow(root, "Music");
    BOXSampleFolderViewController *inMusic = top();
    ASSERT_NE(inMusic, root);
    waitListed(inMusic);
    EXPECT_EQ(visibleButton("btnCancel"), nullptr) << "a back button instead";
    EXPECT_TRUE(visibleButton("btnBack"));
    // The list of files to upload is passed on to the subfolder's screen.
    EXPECT_EQ(inMusic->arrFilesToUpload, root->arrFilesToUpload);

    // File rows are inert.
    EXPECT_FALSE(fileRow(inMusic, "old.m4a")->isEnabled());
    tapRow(inMusic, "old.m4a");
    EXPECT_EQ(alert(), nullptr);

    QStringList appended;
    int alertsDuring = 0;
    click(inMusic->uploadButton());
    auto *sequence = inMusic->findChild<CloudUploadSequence *>();
    ASSERT_TRUE(sequence);
    // Runs after each file: the rows are copied so the last copy shows the final list, and any
    // alert shown during the sequence is counted.
    QObject::connect(sequence, &CloudUploadSequence::fileFinished, [&, inMusic] {
        appended = rowTitles(inMusic);
        alertsDuring += ui::AlertController::topAlert() ? 1 : 0;
    });
    ASSERT_TRUE(waitUntil([&] { return closed(); }, 30000)) << "the browser closes after the third";
    EXPECT_EQ(alertsDuring, 0);
    // b.m4a adds no row and no alert, and the existing B.m4a keeps its bytes, yet the fake still
    // saw three upload requests.
    EXPECT_EQ(appended, (QStringList{"B.m4a", "old.m4a", "a.m4a", "c.m4a"}));
    EXPECT_EQ(world.box.bytes(world.box.childId(music, "a.m4a")), a);
    EXPECT_EQ(world.box.bytes(world.box.childId(music, "c.m4a")), c);
    EXPECT_EQ(world.box.bytes(world.box.childId(music, "B.m4a")), QByteArray("already there"));
    EXPECT_EQ(world.box.count(Route::Upload), 3);
    EXPECT_EQ(alert(), nullptr) << "no message";
}

TEST_F(BoxBrowserTest, SwipeDeletesAFolderWithItsContentsWithoutListingAgain)
{
    const QString music = world.box.addFolder("0", "Music");
    world.box.addFile(music, "inner.m4a", "x");
    world.box.addFile("0", "keep.m4a", "k");
    BOXSampleFolderViewController *browser = open();
    ASSERT_TRUE(browser);
    // The number of listings so far; the delete must not add another.
    const int listings = world.box.count(Route::Items);

    swipeDelete(browser, "Music");
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), QString());
    // The question names the folder; Cancel keeps it at the fake.
    EXPECT_EQ(alert()->message(), QStringLiteral("This will delete \nMusic\nAre you sure you wish to continue ?"));
    answer(tr("Cancel"));
    EXPECT_TRUE(world.box.contains(music));

    std::optional<bool> deleted;
    QObject::connect(browser, &BOXSampleFolderViewController::deleteFinished, browser, [&](bool ok) { deleted = ok; });
    swipeDelete(browser, "Music");
    answer(tr("Delete"));
    ASSERT_TRUE(await(deleted));
    EXPECT_TRUE(*deleted);
    settle();
    EXPECT_EQ(rowTitles(browser), QStringList{"keep.m4a"});
    // The folder goes with its contents, and the row is removed without listing the folder again.
    EXPECT_FALSE(world.box.contains(music));
    EXPECT_EQ(world.box.children("0").size(), 1);
    EXPECT_EQ(world.box.count(Route::Items), listings) << "not listed again";

    // A refused delete says so and keeps the row.
    world.box.inject(Route::Delete, boxFault(403, "access_denied_insufficient_permissions"));
    deleted.reset();
    swipeDelete(browser, "keep.m4a");
    answer(tr("Delete"));
    ASSERT_TRUE(await(deleted));
    EXPECT_FALSE(*deleted);
    settle();
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->message(), tr("Could not delete this item."));
    answer(tr("OK"));
    EXPECT_EQ(rowTitles(browser), QStringList{"keep.m4a"});
}

TEST_F(BoxBrowserTest, NewFolderNeedsANameAndAClashSaysTheServicesText)
{
    world.box.addFolder("0", "Music");
    BOXSampleFolderViewController *browser = open();
    ASSERT_TRUE(browser);

    click(browser->addFolderButton());
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), tr("Add folder"));
    ASSERT_EQ(alert()->textFields().size(), 1);
    EXPECT_EQ(alert()->textFields().first()->placeholderText(), QStringLiteral("Enter Folder Name"));
    // Ok with an empty name gives a second alert asking for a name, and no create request is sent.
    answer(tr("Ok"));
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), tr("add_Folder"));
    EXPECT_EQ(alert()->message(), tr("Enter_Folder_Name"));
    answer(tr("Ok"));
    EXPECT_EQ(world.box.count(Route::CreateFolder), 0);

    click(browser->addFolderButton());
    QTest::keyClicks(alert()->textFields().first(), QStringLiteral("Live Takes"));
    answer(tr("Ok"));
    // A created folder is listed again, the second listing, and shows after the existing one.
    waitListed(browser, 2);
    EXPECT_EQ(rowTitles(browser), (QStringList{"Music", "Live Takes"}));

    click(browser->addFolderButton());
    // "music" clashes with "Music", so the case is ignored, and the service's own error text is
    // shown.
    QTest::keyClicks(alert()->textFields().first(), QStringLiteral("music"));
    answer(tr("Ok"));
    ASSERT_TRUE(waitUntil([&] { return alert() != nullptr; }));
    EXPECT_EQ(alert()->title(), tr("Error"));
    EXPECT_EQ(alert()->message(), QStringLiteral("Item with the same name already exists"));
}

TEST_F(BoxBrowserTest, ASubFolderGoesBackByItsArrowOrTheKeysWhileAnAlertKeepsItsKeys)
{
    const QString music = world.box.addFolder("0", "Music");
    world.box.addFile(music, "take.m4a", "x");
    world.box.addFile("0", "root.m4a", "r");
    BOXSampleFolderViewController *root = open();
    ASSERT_TRUE(root);
    EXPECT_EQ(visibleButton("btnBack"), nullptr) << "the first screen closes by Stop";
    // Escape on the first screen does nothing, since there is no screen to go back to.
    press(Qt::Key_Escape);
    EXPECT_EQ(top(), root) << "nothing to go back to";

    auto openMusic = [&] {
        tapRow(root, "Music");
        BOXSampleFolderViewController *inMusic = top();
        EXPECT_NE(inMusic, root);
        if (inMusic && inMusic != root)
            waitListed(inMusic);
        return inMusic;
    };
    BOXSampleFolderViewController *inMusic = openMusic();
    shot(window.get(), "box_subfolder");
    EXPECT_EQ(visibleButton("btnCancel"), nullptr);
    click(visibleButton("btnBack"));
    EXPECT_EQ(top(), root);
    EXPECT_EQ(rowTitles(root), (QStringList{"Music", "root.m4a"}));

    // Each back key in backKeys also leaves the subfolder for the root.
    for (const Key &k : backKeys) {
        SCOPED_TRACE(k.name);
        openMusic();
        press(k.key, k.modifiers);
        EXPECT_EQ(top(), root);
    }

    // An alert's keys are its own: Escape leaves the folder screen where it is, Backspace edits.
    inMusic = openMusic();
    ASSERT_TRUE(inMusic);
    tapRow(inMusic, "take.m4a");
    ASSERT_TRUE(alert());
    // While an alert is up, Escape goes to the alert and the folder screen stays.
    press(Qt::Key_Escape);
    EXPECT_EQ(top(), inMusic);
    answer(tr("No"));
    click(inMusic->addFolderButton());
    ASSERT_TRUE(alert());
    QTest::keyClicks(alert()->textFields().first(), QStringLiteral("ab"));
    // Backspace edits the alert's text field instead of going back.
    press(Qt::Key_Backspace);
    EXPECT_EQ(alert()->textFields().first()->text(), QStringLiteral("a"));
    EXPECT_EQ(top(), inMusic);
    answer(tr("cancel"));
    // Once the alert has gone the keyboard is back in the folder.
    press(Qt::Key_Escape);
    EXPECT_EQ(top(), root);
    EXPECT_EQ(world.box.count(Route::CreateFolder), 0);
}

TEST_F(BoxBrowserTest, NamesShowAsPlainTextOnOneLineInRowsTitlesAndQuestions)
{
    // A picture that a name drawn as rich text would pull in.
    const QString picture = world.home.root() + "/red.png";
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(picture));
    // An img tag pointing at a red picture: if the name were drawn as rich text, red pixels would
    // appear.
    const QString markup = QStringLiteral("<img src=\"%1\">").arg(picture);
    const QString folder = world.box.addFolder("0", markup);
    world.box.addFile(folder, "two\nlines.m4a", "x");
    world.box.addFile(folder, "tab\tand\x1b.m4a", "x");
    world.box.addFile(folder, "plain.m4a", "x");

    BOXSampleFolderViewController *root = open();
    ASSERT_TRUE(root);
    EXPECT_EQ(rowTitles(root), QStringList{markup});
    tapRow(root, markup);
    BOXSampleFolderViewController *inner = top();
    ASSERT_NE(inner, root);
    waitListed(inner);
    EXPECT_TRUE(waitUntil([&] { return inner->title() == markup; }));
    settle();
    EXPECT_EQ(inner->navigationController()->navigationBar()->displayedTitle(), markup);
    // Newlines, tabs and escape characters are each replaced by U+FFFD in the row titles.
    EXPECT_EQ(rowTitles(inner), (QStringList{"two\uFFFDlines.m4a", "tab\uFFFDand\uFFFD.m4a", "plain.m4a"}));
    // Each replaced name has the same height as a plain one-line title.
    const int oneLine = fileRow(inner, "plain.m4a")->title()->sizeHint().height();
    for (const char *name : {"two\uFFFDlines.m4a", "tab\uFFFDand\uFFFD.m4a"})
        EXPECT_EQ(fileRow(inner, QString::fromUtf8(name))->title()->sizeHint().height(), oneLine) << name;

    // Drawn: neither the title nor a row shows the picture.
    shot(window.get(), "box_names");
    const QImage shown = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Counts pure red pixels in the grabbed window; any red pixel would mean the picture was
    // drawn.
    int redPixels = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            redPixels += shown.pixel(x, y) == qRgb(255, 0, 0) ? 1 : 0;
    EXPECT_EQ(redPixels, 0);

    tapRow(inner, QStringLiteral("two\uFFFDlines.m4a"));
    ASSERT_TRUE(alert());
    // The download question also shows the name with its characters replaced.
    EXPECT_EQ(alert()->message(), QStringLiteral("Download two\uFFFDlines.m4a"));
    answer(tr("No"));
}

TEST_F(BoxBrowserTest, LogoutAsksTheListAndCloses)
{
    BOXSampleFolderViewController *browser = open();
    ASSERT_TRUE(browser);
    // Logout calls the list's callback exactly once and closes the browser.
    click(browser->logoutButton());
    EXPECT_EQ(logouts, 1);
    EXPECT_TRUE(waitUntil([&] { return closed(); }));
}

// Unlike a cut download, which leaves only the banner, a download onto a full disk is said:
// the disk is full, and the folder stays as it was.
TEST_F(BoxBrowserTest, DISABLED_ADownloadOntoAFullDisk)
{
    world.box.addFile("0", "take.m4a", randomBytes(300000, 5));
    QString error;
    // A 64 << 10 = 65536-byte tmpfs over the local folder, smaller than the 300000-byte file, so
    // the write runs out of space.
    ASSERT_TRUE(testsupport::OwnMounts::mountTmpfs(local, 64 << 10, &error)) << error.toStdString();
    writeFile(local + "/take.m4a", "mine");
    BOXSampleFolderViewController *browser = open();
    ASSERT_TRUE(browser);
    tapRow(browser, "take.m4a");
    answer(tr("Yes"));
    ASSERT_TRUE(waitForAlert(tr("download_failed_title")));
    EXPECT_EQ(alert()->message(), tr("cloud_download_disk_full").arg("take.m4a"));
    EXPECT_EQ(readAll(local + "/take.m4a"), QByteArray("mine"));
    // The existing file keeps its contents, and nothing else is left in the folder.
    EXPECT_EQ(namesIn(local), QStringList{"take.m4a"});
    testsupport::OwnMounts::unmount(local);
}

TEST_F(BoxBrowserTest, ADownloadOntoAFullDiskSaysTheDiskIsFull)
{
    // The DISABLED_ test is skipped in a normal run; this names it for
    // MURMELO_RUN_WITH_OWN_MOUNTS, with an empty extra environment.
    MURMELO_RUN_WITH_OWN_MOUNTS("BoxBrowserTest.DISABLED_ADownloadOntoAFullDisk", QProcessEnvironment());
}

} // namespace
