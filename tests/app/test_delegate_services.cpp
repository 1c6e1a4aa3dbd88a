#include "AppShellFixture.h"

#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/presentation/ProgressAlert.h"
#include "platform/ui/presentation/ProgressHUD.h"

#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>

namespace {

TEST_F(AppShellTest, FormatDateInTheDevicesLocale)
{
    const QDateTime date(QDate(2027, 2, 3), QTime(21, 5), QTimeZone::utc());
    EXPECT_EQ(delegate->getTheFormatDate(date), "03 Feb,2027 | 09:05 PM");
    EXPECT_EQ(delegate->getTheFormatDate(QDateTime(QDate(2026, 12, 13), QTime(0, 30), QTimeZone::utc())),
              "13 Dec,2026 | 12:30 AM");
}

TEST_F(AppShellTest, RecentListKeepsEachPathOnceNewestFirstAtMostTen)
{
    for (int i = 1; i <= 10; ++i)
        delegate->addRecentFileinArray(QString("/r/%1.m4a").arg(i));
    delegate->addRecentFileinArray("/r/3.m4a");
    EXPECT_EQ(delegate->arrRecentFile.size(), 10);
    EXPECT_EQ(delegate->arrRecentFile.first(), "/r/3.m4a");
    EXPECT_EQ(delegate->arrRecentFile.count("/r/3.m4a"), 1);
    EXPECT_EQ(delegate->arrRecentFile.last(), "/r/1.m4a");

    delegate->addRecentFileinArray("/r/11.m4a");   // pushes out the oldest
    EXPECT_EQ(delegate->arrRecentFile.size(), 10);
    EXPECT_EQ(delegate->arrRecentFile.first(), "/r/11.m4a");
    EXPECT_FALSE(delegate->arrRecentFile.contains("/r/1.m4a"));

    // Stored at once.
    foundation::UserDefaults stored(home.env().defaultsFile);
    EXPECT_EQ(stored.stringArrayForKey("RecentArray"), delegate->arrRecentFile);
}

TEST_F(AppShellTest, NewAudioFileNameCountsUpAndStores)
{
    defaults().setInteger("AudioCount", 41);
    EXPECT_EQ(delegate->getNewAudioFileName(), 42);
    EXPECT_EQ(delegate->getNewAudioFileName(), 43);
    foundation::UserDefaults stored(home.env().defaultsFile);
    EXPECT_EQ(stored.integerForKey("AudioCount"), 43);
}

TEST(DelegateIcons, ImageNamesByExtension)
{
    const std::pair<const char *, const char *> cases[] = {
        {"Take.MP3", "mp3.png"}, {"Take.m4a", "rec.png"}, {"x.CAF", "rec.png"}, {"x.txt", "text.png"},
        {"x.pdf", "pdf.png"},    {"x.rar", "zip.png"},    {"x.jpeg", "img.png"}, {"x.mov", "video.png"},
        {"README", "other"},     {"x.ogg", "other"},      {"", "other"},
    };
    for (const auto &[name, image] : cases)
        EXPECT_EQ(ZWAppDelegate::imageNameForFile(name), image) << name;
}

TEST_F(AppShellTest, ImagesAreTemplatesExceptTheFirstLaunchFolder)
{
    const ui::Image take = delegate->getTheImage("Take.MP3");
    EXPECT_FALSE(take.isNull());
    EXPECT_EQ(take.renderingMode(), ui::Image::RenderingMode::AlwaysTemplate);

    const QString docs = home.documents();
    EXPECT_EQ(ZWAppDelegate::folderImageName(docs, "icloud"), "folder_icn");
    EXPECT_EQ(ZWAppDelegate::folderImageName(docs + "/", "icloud"), "folder_icn");
    EXPECT_EQ(ZWAppDelegate::folderImageName(docs + "/Work", "icloud"), "folder_icn.png");
    EXPECT_EQ(ZWAppDelegate::folderImageName(docs, "Work"), "folder_icn.png");
    EXPECT_EQ(delegate->setTheFolderImage(docs, "icloud").renderingMode(),
              ui::Image::RenderingMode::AlwaysOriginal);
    EXPECT_EQ(delegate->setTheFolderImage(docs + "/Work", "icloud").renderingMode(),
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
    EXPECT_DOUBLE_EQ(delegate->getFileSize(file), 3.0);
    EXPECT_EQ(delegate->FileDate.toUTC(), modified);

    // An unreadable item never carries the previous item's date.
    EXPECT_EQ(delegate->getFileSize(home.doc("gone.m4a")), 0.0);
    EXPECT_FALSE(delegate->FileDate.isValid());

    home.makeFile("Folder/a");
    home.makeFile("Folder/.hidden");
    home.makeFolder("Folder/Sub");
    EXPECT_EQ(delegate->getTheNumberOfFilesInFolder(home.doc("Folder")), 3);
    EXPECT_EQ(delegate->getTheNumberOfFilesInFolder(home.doc("nothing")), 0);
}

TEST_F(AppShellTest, ProgressAlertShowsPrefixAndRoundedPercent)
{
    ASSERT_TRUE(delegate->didFinishLaunching());
    // Before set-up nothing happens.
    delegate->setProgressOfFileOperation(0.5f);
    delegate->showDownloadProgressinView();
    delegate->removeProgressview();
    EXPECT_EQ(ui::AlertController::topAlert(), nullptr);

    delegate->setUpProgressViewWithTitle("Uploading", "Dropbox");
    delegate->showDownloadProgressinView();
    ui::Testing::processEvents();
    delegate->setProgressOfFileOperation(0.456f);
    ASSERT_NE(delegate->alertProgress, nullptr);
    EXPECT_EQ(delegate->alertProgress->title(), "Dropbox");
    EXPECT_EQ(delegate->alertProgress->message(), "Uploading 46%");
    ASSERT_NE(delegate->progressView, nullptr);
    EXPECT_NEAR(delegate->alertProgress->progress(), 0.456f, 1e-6);
    auto *alert = ui::AlertController::topAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->isOnScreen());
    EXPECT_TRUE(alert->actions().isEmpty());

    // A new transfer's alert takes the place of the old one.
    delegate->setUpProgressViewWithTitle("Downloading", "Box");
    delegate->showDownloadProgressinView();
    ui::Testing::processEvents();
    EXPECT_EQ(ui::AlertController::presentedAlerts().size(), 1);

    delegate->removeProgressview();
    ui::Testing::processEvents();
    EXPECT_EQ(ui::AlertController::topAlert(), nullptr);
}

TEST_F(AppShellTest, ProgressBarOfARemovedProgressAlertIsNoLongerHeld)
{
    ASSERT_TRUE(delegate->didFinishLaunching());
    delegate->setUpProgressViewWithTitle("Uploading", "Dropbox");
    delegate->showDownloadProgressinView();
    ui::Testing::processEvents();
    ASSERT_NE(delegate->progressView, nullptr);

    delegate->removeProgressview();
    ui::Testing::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(delegate->progressView == nullptr);
}

TEST_F(AppShellTest, HudServicesShowOverTheRootScreen)
{
    delegate->showHud();   // no window yet: nothing shown
    EXPECT_EQ(delegate->hud, nullptr);
    ASSERT_TRUE(delegate->didFinishLaunching());

    delegate->showCustomProgressViewWithText("Zipping");
    ASSERT_NE(delegate->hud, nullptr);
    EXPECT_EQ(delegate->hud->labelText(), "Zipping");
    EXPECT_EQ(delegate->hud->contentColor(), QColor(0xea, 0x35, 0x42));
    EXPECT_TRUE(delegate->hud->isShowing());
    QPointer<ui::ProgressHUD> zipping = delegate->hud;

    delegate->hideCustomProgressView();
    EXPECT_TRUE(zipping && zipping->isShowing());   // queued, not at once
    ui::Testing::processEvents();
    EXPECT_TRUE(!zipping || !zipping->isShowing());

    delegate->showDownloadHud();
    ASSERT_NE(delegate->hud, nullptr);
    EXPECT_EQ(delegate->hud->labelText(), "Downloading");
}

TEST_F(AppShellTest, HidehudHidesTheHudCurrentWhenCalledNeverALaterOne)
{
    ASSERT_TRUE(delegate->didFinishLaunching());
    delegate->showHud();
    QPointer<ui::ProgressHUD> first = delegate->hud;
    delegate->hidehud();
    delegate->showHud();   // shown before the queued hide runs
    QPointer<ui::ProgressHUD> second = delegate->hud;
    ASSERT_NE(first, second);

    QTRY_VERIFY_WITH_TIMEOUT(!first || !first->isShowing(), 10000);
    ui::Testing::processEvents();
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->isShowing());
    EXPECT_EQ(delegate->hud, second.data());

    delegate->hidehud();
    QTRY_VERIFY_WITH_TIMEOUT(!second || !second->isShowing(), 10000);
}

TEST_F(AppShellTest, HudThatHidItselfIsNoLongerTheCurrentHud)
{
    ASSERT_TRUE(delegate->didFinishLaunching());
    delegate->showHud();
    ASSERT_NE(delegate->hud, nullptr);
    delegate->hud->hide(false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(delegate->hud == nullptr);
}

TEST_F(AppShellTest, ProgressLabelTexts)
{
    delegate->initProgressBar("Loading");
    EXPECT_EQ(delegate->lbProgress->text(), "Loading");
    delegate->updateProgressBar(12.5, 3 * 1048576.0);
    EXPECT_EQ(delegate->lbProgress->text(), "12.50 % of 3.00 MB Finished.");
}

} // namespace
