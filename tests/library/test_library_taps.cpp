// Row taps, navigation, the iCloud sub-path and the hand-offs to other screens.
#include "LibraryScreenFixture.h"

#include "audio/AudioTrimmerViewController.h"
#include "audio/MusicPlayerView.h"
#include "audio/RecordingController.h"
#include "cloud/DriveListVC.h"
#include "platform/ui/testing/Testing.h"
#include "icloud/iCloud.h"
#include "platform/ui/table/SwipeTableCell.h"
#include "shared/AppState.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <QThread>

#include <functional>

using namespace librarytest;

namespace {

// Every name, hidden ones included and sorted by name, so two calls compare equal only if nothing
// was added or removed.
QStringList entries(const QString &path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

} // namespace

// A folder named Recents does not open from the root screen, while one of the same name inside
// another folder opens like any folder.
TEST_F(LibraryScreenTest, RecentsOpensOnlyBelowTheRoot)
{
    env->makeFolder("Recents");
    env->makeFolder("Projects/Recents/Inner");
    openRoot();
    tapRow("Recents");
    EXPECT_EQ(top(), root);

    tapRow("Projects");
    tapRow("Recents");
    EXPECT_EQ(top()->title(), "Recents");
    EXPECT_EQ(allRowNames(), QStringList({"Inner"}));
}

TEST_F(LibraryScreenTest, AFolderThatVanishedDoesNotOpen)
{
    env->makeFolder("Gone");
    openRoot();
    // The row is still listed after the folder is removed on disk, so the tap finds nothing to
    // open and the root stays on top.
    QDir(env->doc("Gone")).removeRecursively();
    tapRow("Gone");
    EXPECT_EQ(top(), root);
}

TEST_F(LibraryScreenTest, FileTapsByExtension)
{
    // The upper-case extension checks that an audio file is matched whatever the case of its
    // extension.
    addRecording("take.mp3", "Loud.MP3");
    addRecording("take.wav", "Talk.wav");
    env->makeFile("Notes.txt", "hello");
    openRoot();

    tapRow("Loud.MP3");
    auto *player = qobject_cast<MusicPlayerView *>(nav->topViewController());
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->strSong(), "Loud.MP3");
    EXPECT_EQ(player->strSongPath(), env->doc("Loud.MP3"));
    // Playing as soon as the file is open; Done goes back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->avPlayer() != nullptr; }, 30000));
    EXPECT_TRUE(player->avPlayer()->isPlaying());
    ASSERT_TRUE(ui::Testing::clickButton("btnDone"));
    settle();
    EXPECT_EQ(top(), root);

    // A file that is not audio gets only an alert, yet the tap still counts as a recent file.
    tapRow("Notes.txt");
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), tr("Murmelo"));
    EXPECT_EQ(alert()->message(), tr("RecorderMessage"));
    answer(tr("Ok"));
    EXPECT_EQ(top(), root);
    // Recent files are newest first: the text file tapped last is at index 0 and the song at index
    // 1.
    EXPECT_EQ(delegate->state().recentFiles.paths().value(0), env->doc("Notes.txt"));
    EXPECT_EQ(delegate->state().recentFiles.paths().value(1), env->doc("Loud.MP3"));
}

// Answering No to the unzip question leaves the folder as it was, though the screen keeps the
// archive's path in its unzip job and the file is not added to recent files.
TEST_F(LibraryScreenTest, ZipTapAskedAndAnsweredNoChangesNothing)
{
    env->makeFile("Archive.zip", "PK");
    openRoot();
    const QStringList before = entries(env->documents());
    tapRow("Archive.zip");
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), tr("zwview_UnzipAlert_title"));
    answer(tr("alert_btnNo"));
    EXPECT_EQ(entries(env->documents()), before);
    EXPECT_EQ(root->fileJobs().strUnZip, env->doc("Archive.zip"));
    EXPECT_TRUE(delegate->state().recentFiles.paths().isEmpty());
}

TEST_F(LibraryScreenTest, TrimAcceptsOnlyLowerCaseRecordingExtensions)
{
    // Only lower-case mp4 and wav open the trimmer; "clip.MP4" shows that the check is
    // case-sensitive, and mp3 and txt are refused as well.
    struct Case {
        const char *name;
        bool opens;
    } cases[] = {{"clip.mp4", true}, {"clip.MP4", false}, {"song.mp3", false}, {"take.wav", true}, {"note.txt", false}};
    for (const Case &c : cases)
        env->makeFile(QString::fromLatin1(c.name), "x");
    openRoot();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *cell = qobject_cast<ui::SwipeTableCell *>(
            ui::testing::cellForRowAtIndexPath(table(), rowNamed(QString::fromLatin1(c.name))));
        ASSERT_NE(cell, nullptr);
        // trimMusic is called with the cell directly, so no swipe is needed.
        root->trimMusic(cell);
        settle();
        auto *trimmer = qobject_cast<AudioTrimmerViewController *>(nav->presentedViewController());
        if (c.opens) {
            ASSERT_NE(trimmer, nullptr);
            EXPECT_EQ(trimmer->getFileName, c.name);
            EXPECT_EQ(trimmer->getUrl.toLocalFile(), env->doc(c.name));
            EXPECT_EQ(trimmer->gotCurrentPath, root->currentPath());
            // Each opened trimmer is dismissed before the next case, so the presented-controller
            // check below sees only that case's screen.
            nav->dismissViewController(false);
            settle();
        } else {
            EXPECT_EQ(trimmer, nullptr);
            ASSERT_NE(alert(), nullptr);
            EXPECT_EQ(alert()->title(), tr("Trim"));
            answer("OK");
        }
    }
}

// With iCloud sync on, ICloudFilePath tracks the path below the ICloud folder: "" at ICloud
// itself, "A/B" two levels down, "A" after one step back.
TEST_F(LibraryScreenTest, ICloudSubPathFollowsTheNavigation)
{
    foundation::UserDefaults::standard().setBool(SettingsKeys::iCloudSync, true);
    env->makeFolder("ICloud/A/B");
    env->makeFolder("Plain");
    openRoot();

    tapRow("ICloud");
    EXPECT_TRUE(top()->isIcloudSubFolder());
    EXPECT_EQ(iCloud::sharedCloud()->ICloudFilePath(), "");
    tapRow("A");
    tapRow("B");
    EXPECT_TRUE(top()->isIcloudSubFolder());
    EXPECT_EQ(iCloud::sharedCloud()->ICloudFilePath(), "A/B");

    // The back control is the custom view of the left bar item, so it is clicked as a button.
    qobject_cast<QAbstractButton *>(top()->navigationItem()->leftBarButtonItem()->customView())->click();
    settle();
    EXPECT_EQ(top()->title(), "A");
    EXPECT_EQ(iCloud::sharedCloud()->ICloudFilePath(), "A");

    top()->homeButtonpressed();
    settle();
    EXPECT_EQ(top(), root);
    tapRow("Plain");
    EXPECT_FALSE(top()->isIcloudSubFolder());
    // Opening a folder outside ICloud leaves the last sub-path ("A") as it was; only entering
    // ICloud again sets it back to "".
    EXPECT_EQ(iCloud::sharedCloud()->ICloudFilePath(), "A");
    top()->backButtonpressed();
    settle();
    tapRow("ICloud");
    EXPECT_EQ(iCloud::sharedCloud()->ICloudFilePath(), "");
}

// On the phone the recorder is pushed with the folder's path and the folder screen as its
// delegate; with MURMELO_IDIOM=pad it comes inside a form-sheet navigation controller and the
// folder stays on top.
TEST_F(LibraryScreenTest, RecordButtonPushesOnThePhoneAndPresentsAFormSheetOnTheTablet)
{
    env->makeFolder("Lectures");
    openRoot();
    tapRow("Lectures");
    AudioDirectory *lectures = top();
    tapButton("btnRecord");
    auto *recorder = qobject_cast<RecordingController *>(nav->topViewController());
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(recorder->strCurrentPathFull(), env->doc("Lectures"));
    EXPECT_EQ(recorder->recorderDelegate(), lectures);
    EXPECT_EQ(AppState::current().actionFolder, env->doc("Lectures"));

    // A saved recording makes the screen read its folder again.
    nav->popViewController(false);
    settle();
    env->makeFile("Lectures/New take.m4a");
    // The popped recorder screen is not used again, so the pointer is cleared before the same
    // variable holds the tablet's recorder.
    recorder = nullptr;
    // The new file exists only on disk, so the listing is read again to show it.
    lectures->refreshTableData();
    // (a slow machine may also have kept a take of the recording screen's own)
    EXPECT_TRUE(allRowNames(lectures).contains("New take.m4a")) << allRowNames(lectures).join(", ").toStdString();

    qputenv("MURMELO_IDIOM", "pad");
    lectures->goToAddRecordingScreen();
    settle();
    // The variable is cleared right after the screen opens, so the rest of the test runs as the
    // phone.
    qunsetenv("MURMELO_IDIOM");
    auto *sheet = qobject_cast<ui::NavigationController *>(nav->presentedViewController());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->modalPresentationStyle(), ui::ViewController::ModalPresentationStyle::FormSheet);
    recorder = qobject_cast<RecordingController *>(sheet->topViewController());
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(nav->topViewController(), lectures);

    // Leaving the recording screen takes the sheet away.
    for (int i = 0; i < 200 && !recorder->isRecording(); ++i) {
        QThread::msleep(5);
        settle();
    }
    EXPECT_TRUE(recorder->isRecording());
    recorder->navigationItem()->leftBarButtonItem()->trigger();
    settle();
    // Leaving while recording asks for confirmation; cancelling the recording must dismiss the
    // whole sheet and show the folder again.
    answer(tr("Cancel Recording"));
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    EXPECT_EQ(nav->topViewController(), lectures);
    EXPECT_TRUE(lectures->view()->isVisible());
}

TEST_F(LibraryScreenTest, OnlyAnICloudFolderScreenOpensTheServiceListForICloud)
{
    foundation::UserDefaults::standard().setBool(SettingsKeys::iCloudSync, true);
    env->makeFolder("Plain");
    openRoot();
    const struct {
        const char *row;
        bool toICloud;
    } cases[] = {{"Plain", false}, {"ICloud", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        tapRow(c.row);
        AudioDirectory *folder = top();
        ASSERT_NE(folder, root);
        tapButton("btnDownload", folder);
        auto *list = qobject_cast<DriveListVC *>(nav->topViewController());
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->isIcloudSubFolderForDrive(), c.toICloud);
        // Back to the root before the next case, so each case taps its row from the same screen.
        nav->popToRootViewController(false);
        settle();
    }
}

// Without a selection the service list gets the folder's path and an empty upload list; after a
// row is selected in edit mode it gets the row's name, not its full path.
TEST_F(LibraryScreenTest, CloudButtonsHandTheFolderAndTheSelectionToTheServiceList)
{
    addRecording("take.wav", "Upload me.wav");
    openRoot();
    tapButton("btnDownload");
    auto *list = qobject_cast<DriveListVC *>(nav->topViewController());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->currentPath(), root->currentPath());
    EXPECT_TRUE(list->arrUpload().isEmpty());
    EXPECT_FALSE(list->isIcloudSubFolderForDrive());
    nav->popViewController(false);
    settle();

    tapButton("btnedit");
    tapRow("Upload me.wav");
    tapButton("btnUploadFileDB");
    list = qobject_cast<DriveListVC *>(nav->topViewController());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->arrUpload(), QStringList({"Upload me.wav"}));

    // Back on the library through the list's back control, edit mode is over and the toolbar
    // is there again.
    ASSERT_TRUE(ui::Testing::clickButton("backButton"));
    settle();
    ASSERT_EQ(nav->topViewController(), root);
    EXPECT_FALSE(root->isEditing());
    EXPECT_TRUE(root->editMode().arrTemp.isEmpty());
    EXPECT_FALSE(root->outlet<QWidget>("toolbar")->isHidden());
    EXPECT_EQ(root->outlet<QWidget>("recordingView")->x(), 0);
    tapButton("btnedit");
    EXPECT_TRUE(root->isEditing());
}

TEST_F(LibraryScreenTest, OnTheTabletFoldersUseTheTabletInterfaceAndThePlayerIsAFormSheet)
{
    // The guard clears MURMELO_IDIOM on every exit, even when an ASSERT leaves the test early, so
    // later tests run as the phone.
    struct IdiomGuard {
        IdiomGuard() { qputenv("MURMELO_IDIOM", "pad"); }
        ~IdiomGuard() { qunsetenv("MURMELO_IDIOM"); }
    } pad;
    addRecording("take.wav", "Band/Riff.wav");
    openRoot();
    tapRow("Band");
    AudioDirectory *band = top();
    EXPECT_EQ(band->interfaceName(), "AudioDirectory_ipad");
    EXPECT_EQ(band->view()->objectName(), "AudioDirectory_ipad");

    // On the tablet the player comes in a form sheet over the folder, which stays on top, and uses
    // the tablet's interface; Done dismisses the sheet.
    tapRow("Riff.wav");
    EXPECT_EQ(top(), band);
    auto *sheet = qobject_cast<ui::NavigationController *>(nav->presentedViewController());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->modalPresentationStyle(), ui::ViewController::ModalPresentationStyle::FormSheet);
    auto *player = qobject_cast<MusicPlayerView *>(sheet->topViewController());
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->nibName(), "MusicPlayerView_ipad");
    EXPECT_EQ(player->strSongPath(), env->doc("Band/Riff.wav"));
    EXPECT_EQ(player->view()->objectName(), "MusicPlayerView_ipad");
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->avPlayer() != nullptr; }, 30000));
    EXPECT_TRUE(player->avPlayer()->isPlaying());
    ASSERT_TRUE(ui::Testing::clickButton("btnDone"));
    settle();
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    EXPECT_EQ(top(), band);
}

TEST_F(LibraryScreenTest, EveryStandInScreenLetsTheUserBackOntoTheLibrary)
{
    addRecording("take.wav", "Riff.wav");
    openRoot();
    // Each case opens a screen from the library and names the button that must lead back; "pad"
    // chooses the tablet's presentation.
    struct Case {
        const char *what;
        bool pad;
        std::function<void()> open;
        const char *closeButton;
    } cases[] = {
        {"trim", false,
         [&] {
             // gotoTheTrimingScreen takes its row from swipeIndexPath, so the row is set first, as
             // a swipe would set it.
             root->rowActions().swipeIndexPath = rowNamed("Riff.wav");
             root->gotoTheTrimingScreen();
         },
         "btnCancel"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.what << (c.pad ? " on the tablet" : " on the phone"));
        if (c.pad)
            qputenv("MURMELO_IDIOM", "pad");
        c.open();
        settle();
        // The variable is cleared once the screen is open, so one tablet case does not change the
        // cases after it.
        qunsetenv("MURMELO_IDIOM");
        // A presented screen is checked before the pushed one, since the tablet shows these
        // screens as sheets.
        ui::ViewController *shown = nav->presentedViewController() ? nav->presentedViewController()
                                                                   : nav->topViewController();
        ASSERT_NE(shown, root) << "nothing opened";
        auto *close = shown->view()->findChild<QAbstractButton *>(c.closeButton);
        ASSERT_NE(close, nullptr);
        close->click();
        settle();
        EXPECT_EQ(nav->topViewController(), root);
        EXPECT_EQ(nav->presentedViewController(), nullptr);
        EXPECT_TRUE(root->view()->isVisible());
    }
}
