/*
 * Tests for the shared services the application delegate sets up. They cover date formatting, the
 * recent-files list, the audio count, icon and folder image names, file sizes and dates, and the
 * progress alert and HUDs. Most tests use the AppShellTest fixture's temporary home and fresh
 * delegate. Presenter tests call didFinishLaunching first, because before that the HUD and alert
 * calls show nothing. Deferred deletions and queued events are flushed by hand wherever a test
 * checks that a hidden HUD or removed alert is no longer held.
 */
#include "AppShellFixture.h"

#include "library/FolderListing.h"
#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/presentation/ProgressAlert.h"
#include "platform/ui/presentation/ProgressHUD.h"
#include "shared/LibraryLook.h"
#include "shared/Utility.h"

#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>

namespace {

// The HUDs and the progress alert screens show: the presenter the delegate installs.
ProgressPresenter &progress()
{
    return ProgressPresenter::current();
}

TEST_F(AppShellTest, FormatDateInTheDevicesLocale)
{
    const QDateTime date(QDate(2027, 2, 3), QTime(21, 5), QTimeZone::utc());
    // 21:05 UTC formats as "09:05 PM", with a comma straight after the month abbreviation.
    EXPECT_EQ(LibraryLook::formatDate(date), "03 Feb,2027 | 09:05 PM");
    // Half past midnight shows as 12:30 AM.
    EXPECT_EQ(LibraryLook::formatDate(QDateTime(QDate(2026, 12, 13), QTime(0, 30), QTimeZone::utc())),
              "13 Dec,2026 | 12:30 AM");
}

TEST_F(AppShellTest, RecentListKeepsEachPathOnceNewestFirstAtMostTen)
{
    RecentFiles &recent = AppState::current().recentFiles;
    // The delegate's list and the one AppState::current() returns must be the same object.
    ASSERT_EQ(&recent, &delegate->state().recentFiles) << "the delegate's list is the one screens use";
    for (int i = 1; i <= 10; ++i)
        recent.add(QString("/r/%1.m4a").arg(i));
    // Adding a path already present moves it to the front without duplicating it, so the size
    // stays 10.
    recent.add("/r/3.m4a");
    EXPECT_EQ(recent.paths().size(), 10);
    EXPECT_EQ(recent.paths().first(), "/r/3.m4a");
    EXPECT_EQ(recent.paths().count("/r/3.m4a"), 1);
    EXPECT_EQ(recent.paths().last(), "/r/1.m4a");

    recent.add("/r/11.m4a"); // pushes out the oldest
    EXPECT_EQ(recent.paths().size(), 10);
    EXPECT_EQ(recent.paths().first(), "/r/11.m4a");
    EXPECT_FALSE(recent.paths().contains("/r/1.m4a"));

    // Stored at once.
    foundation::UserDefaults stored(home.env().defaultsFile);
    EXPECT_EQ(stored.stringArrayForKey("RecentArray"), recent.paths());
}

TEST_F(AppShellTest, NewAudioFileNameCountsUpAndStores)
{
    // Starts from a stored 41, so the calls return 42 and then 43.
    defaults().setInteger("AudioCount", 41);
    EXPECT_EQ(Utility::getNewAudioFileName(), 42);
    EXPECT_EQ(Utility::getNewAudioFileName(), 43);
    foundation::UserDefaults stored(home.env().defaultsFile);
    EXPECT_EQ(stored.integerForKey("AudioCount"), 43);
}

TEST(LibraryIcons, ImageNamesByExtension)
{
    // Case does not matter. Known extensions map to names ending in ".png", while unknown ones, no
    // extension or an empty name give a bare "other".
    const std::pair<const char *, const char *> cases[] = {
        {"Take.MP3", "mp3.png"}, {"Take.m4a", "rec.png"}, {"x.CAF", "rec.png"},  {"x.txt", "text.png"},
        {"x.pdf", "pdf.png"},    {"x.rar", "zip.png"},    {"x.jpeg", "img.png"}, {"x.mov", "video.png"},
        {"README", "other"},     {"x.ogg", "other"},      {"", "other"},
    };
    for (const auto &[name, image] : cases)
        EXPECT_EQ(LibraryLook::imageNameForFile(name), image) << name;
}

TEST_F(AppShellTest, ImagesAreTemplatesExceptTheFirstLaunchFolder)
{
    const ui::Image take = LibraryLook::fileImage("Take.MP3");
    EXPECT_FALSE(take.isNull());
    EXPECT_EQ(take.renderingMode(), ui::Image::RenderingMode::AlwaysTemplate);

    const QString docs = home.documents();
    // Only "icloud" directly in Documents, with or without a trailing slash, gets the name without
    // ".png" and keeps its original colours. The same name deeper down gets the templated folder
    // image.
    EXPECT_EQ(LibraryLook::folderImageName(docs, "icloud"), "folder_icn");
    EXPECT_EQ(LibraryLook::folderImageName(docs + "/", "icloud"), "folder_icn");
    EXPECT_EQ(LibraryLook::folderImageName(docs + "/Work", "icloud"), "folder_icn.png");
    EXPECT_EQ(LibraryLook::folderImageName(docs, "Work"), "folder_icn.png");
    EXPECT_EQ(LibraryLook::folderImage(docs, "icloud").renderingMode(), ui::Image::RenderingMode::AlwaysOriginal);
    EXPECT_EQ(LibraryLook::folderImage(docs + "/Work", "icloud").renderingMode(),
              ui::Image::RenderingMode::AlwaysTemplate);
}

TEST_F(AppShellTest, FileSizeAndDateBelongToTheItemAsked)
{
    const QString file = home.makeFile("take.m4a", QByteArray(3 * 1024 * 1024, 'a'));
    const QDateTime modified(QDate(2025, 5, 6), QTime(7, 8, 9), QTimeZone::utc());
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    const FolderListing::SizeAndDate take = FolderListing::fileSizeAndDate(file);
    EXPECT_TRUE(take.ok);
    // 3 × 1024 × 1024 bytes reads as exactly 3.0 megabytes.
    EXPECT_DOUBLE_EQ(take.megabytes, 3.0);
    // Compared in UTC, so the local time zone does not matter.
    EXPECT_EQ(take.modificationDate.toUTC(), modified);

    // An unreadable item never carries the previous item's date.
    const FolderListing::SizeAndDate gone = FolderListing::fileSizeAndDate(home.doc("gone.m4a"));
    EXPECT_FALSE(gone.ok);
    EXPECT_EQ(gone.megabytes, 0.0);
    EXPECT_FALSE(gone.modificationDate.isValid());

    home.makeFile("Folder/a");
    home.makeFile("Folder/.hidden");
    home.makeFolder("Folder/Sub");
    // The hidden file and the subfolder both count, giving 3.
    EXPECT_EQ(FolderListing::numberOfFilesInFolder(home.doc("Folder")), 3);
    // A missing folder counts 0.
    EXPECT_EQ(FolderListing::numberOfFilesInFolder(home.doc("nothing")), 0);
}

TEST_F(AppShellTest, ProgressAlertShowsPrefixAndRoundedPercent)
{
    ASSERT_TRUE(delegate->didFinishLaunching());
    // Before set-up nothing happens.
    progress().setProgress(0.5f);
    progress().showProgressAlert();
    progress().removeProgressAlert();
    EXPECT_EQ(ui::AlertController::topAlert(), nullptr);

    progress().setUpProgressAlert("Uploading", "Dropbox");
    progress().showProgressAlert();
    ui::Testing::processEvents();
    progress().setProgress(0.456f);
    ASSERT_NE(progress().progressAlert(), nullptr);
    EXPECT_EQ(progress().progressAlert()->title(), "Dropbox");
    // 0.456 is 45.6 percent, rounded to 46.
    EXPECT_EQ(progress().progressAlert()->message(), "Uploading 46%");
    ASSERT_NE(progress().progressBar(), nullptr);
    EXPECT_NEAR(progress().progressAlert()->progress(), 0.456f, 1e-6);
    auto *alert = ui::AlertController::topAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->isOnScreen());
    EXPECT_TRUE(alert->actions().isEmpty());

    // A new transfer's alert takes the place of the old one.
    progress().setUpProgressAlert("Downloading", "Box");
    progress().showProgressAlert();
    ui::Testing::processEvents();
    // Only one alert is presented after the second transfer replaces the first.
    EXPECT_EQ(ui::AlertController::presentedAlerts().size(), 1);

    progress().removeProgressAlert();
    ui::Testing::processEvents();
    EXPECT_EQ(ui::AlertController::topAlert(), nullptr);
}

TEST_F(AppShellTest, ProgressBarOfARemovedProgressAlertIsNoLongerHeld)
{
    ASSERT_TRUE(delegate->didFinishLaunching());
    progress().setUpProgressAlert("Uploading", "Dropbox");
    progress().showProgressAlert();
    ui::Testing::processEvents();
    ASSERT_NE(progress().progressBar(), nullptr);

    progress().removeProgressAlert();
    ui::Testing::processEvents();
    // Deferred deletions are flushed here so that the removed alert's widgets are actually gone
    // before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(progress().progressBar() == nullptr);
}

TEST_F(AppShellTest, HudServicesShowOverTheRootScreen)
{
    ASSERT_EQ(&progress(), &delegate->progress()) << "the delegate's presenter is the one screens use";
    progress().showHud(); // no window yet: nothing shown
    EXPECT_EQ(progress().hud(), nullptr);
    ASSERT_TRUE(delegate->didFinishLaunching());

    progress().showAccentHud("Zipping");
    ASSERT_NE(progress().hud(), nullptr);
    EXPECT_EQ(progress().hud()->labelText(), "Zipping");
    // The accent colour, with red ea, green 35 and blue 42.
    EXPECT_EQ(progress().hud()->contentColor(), QColor(0xea, 0x35, 0x42));
    EXPECT_TRUE(progress().hud()->isShowing());
    QPointer<ui::ProgressHUD> zipping = progress().hud();

    progress().hideQueued();
    EXPECT_TRUE(zipping && zipping->isShowing()); // queued, not at once
    ui::Testing::processEvents();
    // After the queued hide has run, the HUD is either deleted or no longer showing.
    EXPECT_TRUE(!zipping || !zipping->isShowing());

    progress().showHud("Downloading");
    ASSERT_NE(progress().hud(), nullptr);
    EXPECT_EQ(progress().hud()->labelText(), "Downloading");
}

TEST_F(AppShellTest, HidehudHidesTheHudCurrentWhenCalledNeverALaterOne)
{
    ASSERT_TRUE(delegate->didFinishLaunching());
    progress().showHud();
    QPointer<ui::ProgressHUD> first = progress().hud();
    // The hide is queued while the first HUD is current; the second HUD then appears before that
    // hide runs.
    progress().hideThroughGlobalQueue();
    progress().showHud(); // shown before the queued hide runs
    QPointer<ui::ProgressHUD> second = progress().hud();
    ASSERT_NE(first, second);

    // Waits up to 10 seconds for the queued hide to reach the first HUD.
    QTRY_VERIFY_WITH_TIMEOUT(!first || !first->isShowing(), 10000);
    ui::Testing::processEvents();
    ASSERT_TRUE(second);
    // The queued hide must leave the later HUD showing and current.
    EXPECT_TRUE(second->isShowing());
    EXPECT_EQ(progress().hud(), second.data());

    progress().hideThroughGlobalQueue();
    QTRY_VERIFY_WITH_TIMEOUT(!second || !second->isShowing(), 10000);
}

TEST_F(AppShellTest, HudThatHidItselfIsNoLongerTheCurrentHud)
{
    ASSERT_TRUE(delegate->didFinishLaunching());
    progress().showHud();
    ASSERT_NE(progress().hud(), nullptr);
    progress().hud()->hide(false);
    // Once the HUD's deferred deletion runs, the presenter no longer reports it as the current
    // HUD.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(progress().hud() == nullptr);
}

TEST_F(AppShellTest, ProgressLabelTexts)
{
    delegate->initProgressBar("Loading");
    EXPECT_EQ(delegate->lbProgress->text(), "Loading");
    delegate->updateProgressBar(12.5, 3 * 1048576.0);
    // 12.5 shows with two decimals, and 3 × 1048576 bytes reads as 3.00 MB.
    EXPECT_EQ(delegate->lbProgress->text(), "12.50 % of 3.00 MB Finished.");
}

} // namespace
