// The recording screen driven as a user does: it starts by itself, the buttons are clicked
// where they show, alerts are answered, and the folder is looked at afterwards.
#include "RecordingScreenFixture.h"

#include "icloud/iCloud.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/recording/AudioRecorder.h"
#include "platform/ui/look/Image.h"
#include "platform/ui/media/BarVisualizerView.h"
#include "platform/ui/media/WaveView.h"
#include "shared/SettingsKeys.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QTimeZone>

using namespace recordingtest;

namespace {

// Returns the name of the image the button shows, so the tests can tell the pause and play states
// apart by picture ("pause_recording" or "play_recording") rather than by text.
QString pictureOf(QAbstractButton *button)
{
    return ui::imageOf(button).name();
}

// Red pixels of the level meter: bars drawn.
int redPixels(ui::WaveView *meter)
{
    // Grabs the meter as it is rendered now, so the count reflects what is on screen rather than
    // any internal state of the view.
    const QImage image = meter->grab().toImage();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // A pixel counts as a bar pixel only when it is strongly red with little green or blue
            // (red above 200, green and blue below 60), and the bool adds 0 or 1. For example,
            // (255,0,0) counts but orange (255,128,0) does not.
            n += c.red() > 200 && c.green() < 60 && c.blue() < 60;
        }
    return n;
}

} // namespace

TEST_F(RecordingScreenTest, RecordsPausesResumesAndSavesUnderTheDateName)
{
    // The labels are checked before waiting for the take, so they must already carry the date name
    // and extension when the screen first opens.
    open();
    EXPECT_EQ(screen->title(), tr("Recording"));
    EXPECT_EQ(label("lblFileName")->text(), kDateName);
    EXPECT_EQ(label("lblFullFileName")->text(), QString(kDateName) + ".m4a");
    EXPECT_EQ(label("lblFileNameTitlee")->text(), tr("File_Name"));
    // ASSERT, because every later step needs a running take; without it the rest would only pile
    // up follow-on failures.
    ASSERT_TRUE(waitUntilRecording());

    // While a take runs, the record button reads Stop/Save, the play button is the pause control,
    // and Done stays off until a take is finished.
    EXPECT_EQ(button("btnRecord")->text(), tr("Stop/Save"));
    EXPECT_TRUE(button("btnPlay")->isEnabled());
    EXPECT_FALSE(button("btnDone")->isEnabled());
    EXPECT_EQ(pictureOf(button("btnPlay")), "pause_recording");
    EXPECT_TRUE(screen->isAnimating());
    EXPECT_FALSE(label("lblRecordingPause")->isVisible());
    // The meter shows the tone: bars appear within a few ticks.
    EXPECT_TRUE(waitFor([&] { return redPixels(screen->waveViewMirror()) > 20; }, 5000));

    // The first tap pauses: the flags, the paused label, the picture, the animation and the timers
    // are all expected to change together, checked at once with no wait.
    tap("btnPlay");
    EXPECT_TRUE(screen->isPause());
    EXPECT_FALSE(screen->isRecording());
    EXPECT_TRUE(label("lblRecordingPause")->isVisible());
    EXPECT_EQ(pictureOf(button("btnPlay")), "play_recording");
    EXPECT_FALSE(screen->isAnimating());
    EXPECT_FALSE(screen->timersRunning());
    // Leaves a real gap in time between the two recorded runs.
    pause(300);

    tap("btnPlay");
    EXPECT_TRUE(screen->isRecording());
    EXPECT_FALSE(label("lblRecordingPause")->isVisible());
    EXPECT_EQ(pictureOf(button("btnPlay")), "pause_recording");
    pause(300);

    tap("btnRecord");
    // Automatic naming: the take keeps its date name, the folder is refreshed, the screen leaves.
    EXPECT_TRUE(waitFor([&] { return !screenShown(); }));
    // Exactly one refresh is expected; a second would mean the save step ran twice.
    EXPECT_EQ(folderScreen->refreshes, 1);
    EXPECT_EQ(files(), QStringList{QString(kDateName) + ".m4a"});
    double seconds = 0;
    // decodes() must also report the length in seconds. The bound is loose, under the roughly 0.6
    // s recorded, so it fails only when almost no audio was written.
    EXPECT_TRUE(decodes(folderPath(QString(kDateName) + ".m4a"), &seconds));
    // Two runs of about 0.3 s.
    EXPECT_GT(seconds, 0.25);
}

TEST_F(RecordingScreenTest, Mp3TakeWithAPauseIsOneFileAndShowsTheBars)
{
    // With segment "1" and type "wav" the take is written as .mp3, as the next check shows, and
    // the screen uses the bar visualizer in place of the wave view.
    useSettings("1", "wav", true);
    open();
    EXPECT_EQ(label("lblFullFileName")->text(), QString(kDateName) + ".mp3");
    ASSERT_TRUE(waitUntilRecording());
    ASSERT_NE(screen->barVisualizer(), nullptr);
    EXPECT_EQ(screen->barVisualizer()->numberOfBars(), 20);
    EXPECT_TRUE(screen->barVisualizer()->isVisible());
    EXPECT_FALSE(screen->waveViewMirror()->isVisible());
    EXPECT_TRUE(screen->barVisualizer()->isAnimating());
    // The bars move with the live level of the capture.
    EXPECT_TRUE(waitFor([&] { return screen->barVisualizer()->level() > -30; }, 5000));
    pause(400);

    tap("btnPlay");
    // Pausing must stop the bar animation at once; this is checked right after the tap.
    EXPECT_FALSE(screen->barVisualizer()->isAnimating());
    pause(200);
    tap("btnPlay");
    pause(400);
    tap("btnRecord");
    ASSERT_TRUE(waitFor([&] { return !screenShown(); }, 5000));
    EXPECT_EQ(folderScreen->refreshes, 1);
    EXPECT_EQ(files(), QStringList{QString(kDateName) + ".mp3"});
    double seconds = 0;
    EXPECT_TRUE(decodes(folderPath(QString(kDateName) + ".mp3"), &seconds));
    // Both parts, one after the other (MP3 frames of 72 ms, encoder delay).
    EXPECT_GT(seconds, 0.6);
    // Recorded time is the wait for the level plus 400 ms before and 400 ms after the pause, while
    // the 200 ms paused gap adds nothing, so the window of 0.6 to 1.6 s allows a level wait of up
    // to about 0.8 s.
    EXPECT_LT(seconds, 1.6);
}

TEST_F(RecordingScreenTest, ElapsedTimeRunsOnAcrossPauseAndRestartsAtAStart)
{
    useSettings("0", "m4a", false);
    // A file made beforehand so that typing "Taken" later clashes with an existing name.
    env->makeFile("Meetings/Taken.m4a", "someone else's");
    open();
    ASSERT_TRUE(waitUntilRecording());
    EXPECT_EQ(label("lblRecordTime")->text(), "00:00:00");
    // The clock starts at 00:00:00 when recording is reported and must reach 00:00:01 within 3 s.
    ASSERT_TRUE(waitFor([&] { return label("lblRecordTime")->text() == "00:00:01"; }, 3000));
    tap("btnPlay");
    pause(1200);
    // After 1200 ms of pause, more than one tick, the label still reads 00:00:01, so the clock
    // stops while paused and goes on from there, reaching 00:00:02 after the resume.
    EXPECT_EQ(label("lblRecordTime")->text(), "00:00:01");
    tap("btnPlay");
    ASSERT_TRUE(waitFor([&] { return label("lblRecordTime")->text() == "00:00:02"; }, 3000));

    // A Stop whose name clashes leaves the screen open with the take under its date name.
    tap("btnRecord");
    // typeName fills the name prompt and presses the given action; "Taken" makes the clash alert
    // appear.
    typeName("Taken", tr("OK"));
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), tr("Add_FileExistAlert_title"));
    answer(tr("Ok"));
    ASSERT_TRUE(screenShown());
    // After the clash the screen stays, the record button is back to Start, and Done is on because
    // a finished take exists.
    EXPECT_EQ(button("btnRecord")->text(), tr("Start"));
    EXPECT_TRUE(button("btnDone")->isEnabled());
    const QString first = QString(kDateName) + ".m4a";
    // The first take's size is kept so the test can later show that the next take does not write
    // into it.
    const qint64 firstSize = QFileInfo(folderPath(first)).size();
    EXPECT_GT(firstSize, 0);

    // Start records a new take under a new name; the finished one stays as it was.
    tap("btnRecord");
    ASSERT_TRUE(waitUntilRecording());
    EXPECT_EQ(label("lblRecordTime")->text(), "00:00:00");
    // The date name is taken, so the new take gets the "_1" suffix, and the recorder's target path
    // follows it.
    EXPECT_EQ(label("lblFileName")->text(), QString(kDateName) + "_1");
    EXPECT_EQ(screen->fileToRecord(), folderPath(QString(kDateName) + "_1.m4a"));
    ASSERT_TRUE(waitFor([&] { return label("lblRecordTime")->text() == "00:00:01"; }, 3000));
    // After a second of the new take, the first file has the same size and still decodes.
    EXPECT_EQ(QFileInfo(folderPath(first)).size(), firstSize);
    EXPECT_TRUE(decodes(folderPath(first)));

    tap("btnRecord");
    typeName(QString(kDateName) + "_1", tr("OK"));
    EXPECT_FALSE(screenShown());
    // Saving the second take under its own name leaves the screen; the folder then holds both
    // takes and the clash file.
    EXPECT_EQ(files(), (QStringList{first, QString(kDateName) + "_1.m4a", "Taken.m4a"}));
}

TEST_F(RecordingScreenTest, NamePromptCases)
{
    useSettings("0", "m4a", false);
    // Each row gives the typed name, the pressed action, whether the screen leaves, the title of
    // the clash alert when it stays, and the folder content expected afterwards.
    struct Case {
        const char *typed;
        const char *action;
        bool leaves;
        const char *clashAlert; // the alert shown instead of leaving
        QStringList filesAfter;
    };
    const QString date = QString(kDateName) + ".m4a";
    // The date name itself is accepted; a typed ".m4a" is kept and the extension is added again;
    // "Taken" with OK clashes and stays; with cancelbtn a clashing name leaves under the date
    // name, while a free name like "Choir" is still used.
    const Case cases[] = {
        {kDateName, "OK", true, nullptr, {date, "Taken.m4a"}},
        {"Interview", "OK", true, nullptr, {"Interview.m4a", "Taken.m4a"}},
        {"Interview.m4a", "OK", true, nullptr, {"Interview.m4a.m4a", "Taken.m4a"}},
        {"Taken", "OK", false, "Add_FileExistAlert_title", {date, "Taken.m4a"}},
        {"Taken", "cancelbtn", true, nullptr, {date, "Taken.m4a"}},
        {"Choir", "cancelbtn", true, nullptr, {"Choir.m4a", "Taken.m4a"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " / " + c.action);
        // Every case starts from an empty folder plus the clash file and zero refreshes, so no
        // case sees another's files.
        for (const QString &name : files())
            QFile::remove(folderPath(name));
        env->makeFile("Meetings/Taken.m4a", "someone else's");
        folderScreen->refreshes = 0;
        open();
        ASSERT_TRUE(waitUntilRecording());
        tap("btnRecord");
        ASSERT_NE(alert(), nullptr);
        // The prompt is prefilled with the date name and offers exactly two actions.
        EXPECT_EQ(alert()->textFields().constFirst()->text(), kDateName);
        EXPECT_EQ(alert()->actions().size(), 2);
        typeName(c.typed, tr(c.action));
        EXPECT_EQ(files(), c.filesAfter);
        EXPECT_EQ(screenShown(), !c.leaves);
        EXPECT_EQ(folderScreen->refreshes, c.leaves ? 1 : 0);
        // Taken.m4a keeps its 14 bytes ("someone else's"), so no case overwrote the existing file.
        EXPECT_EQ(QFile(folderPath("Taken.m4a")).size(), 14);
        if (c.clashAlert) {
            ASSERT_NE(alert(), nullptr);
            EXPECT_EQ(alert()->title(), tr(c.clashAlert));
            answer(tr("Ok"));
            // The done button asks again.
            tap("btnDone");
            // A second, free name given through Done saves the same take under it and leaves.
            typeName("Second try", tr("OK"));
            EXPECT_FALSE(screenShown());
            EXPECT_EQ(files(), (QStringList{"Second try.m4a", "Taken.m4a"}));
        }
        // Closed without animation when still open, and settle() lets pending events run, so the
        // next open() starts from a fresh screen.
        if (screenShown())
            nav->popViewController(false);
        settle();
    }
}

TEST_F(RecordingScreenTest, BadNamesAreRefusedAndThePromptComesBack)
{
    useSettings("0", "m4a", false);
    open();
    ASSERT_TRUE(waitUntilRecording());
    tap("btnRecord");
    // Empty, slash, dot, dot-dot, leading-dot and upward-path names are each tried with both
    // actions; every one must give the invalid-name alert, then bring the prompt back with the
    // typed text kept.
    for (const char *typed : {"", "a/b", ".", "..", ".hidden", "../Escape"}) {
        for (const char *action : {"OK", "cancelbtn"}) {
            SCOPED_TRACE(std::string(typed) + " / " + action);
            typeName(typed, tr(action));
            ASSERT_NE(alert(), nullptr);
            EXPECT_EQ(alert()->title(), tr("Invalid_Audio_name_title"));
            answer(tr("Ok"));
            ASSERT_NE(alert(), nullptr);
            EXPECT_EQ(alert()->message(), tr("Enter_Audio_name"));
            EXPECT_EQ(alert()->textFields().constFirst()->text(), typed);
            EXPECT_TRUE(screenShown());
            // While names are refused, the take stays under its date name.
            EXPECT_EQ(files(), QStringList{QString(kDateName) + ".m4a"});
        }
    }
    typeName("Fixed", tr("OK"));
    EXPECT_FALSE(screenShown());
    EXPECT_EQ(files(), QStringList{"Fixed.m4a"});
    // The documents directory must hold no files, hidden ones included, so no name such as
    // "../Escape" or ".hidden" created a file there.
    EXPECT_EQ(QDir(env->documents()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(RecordingScreenTest, LeaveAlert)
{
    const QString date = QString(kDateName) + ".m4a";

    // Dismiss Alert: nothing changes, the take goes on.
    open();
    ASSERT_TRUE(waitUntilRecording());
    // The left bar button opens a leave alert with three actions.
    tapLeft();
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), tr("Dismiss_Record"));
    EXPECT_EQ(alert()->actions().size(), 3);
    answer(tr("Dismiss Alert"));
    // Answering Dismiss Alert closes the alert only; the take keeps running.
    EXPECT_EQ(alert(), nullptr);
    EXPECT_TRUE(screenShown());
    EXPECT_TRUE(screen->isRecording());

    // Cancel Recording: leaves without saving or refreshing; the partial take stays.
    pause(300);
    tapLeft();
    answer(tr("Cancel Recording"));
    EXPECT_FALSE(screenShown());
    EXPECT_EQ(folderScreen->refreshes, 0);
    // The partial take stays as a file and decodes, though the folder screen was not refreshed.
    EXPECT_EQ(files(), QStringList{date});
    EXPECT_TRUE(decodes(folderPath(date)));

    // savebtn: Stop and the save step.
    env->setNow(QDateTime(QDate(2026, 3, 7), QTime(9, 6, 0), QTimeZone::utc()));
    // The clock is set to a fixed time so this take's date name is known: 7 March 2026 at 09:06:00
    // becomes "07_Mar_2026_09-06-00".
    open();
    ASSERT_TRUE(waitUntilRecording());
    pause(200);
    tapLeft();
    answer(tr("savebtn"));
    EXPECT_FALSE(screenShown());
    EXPECT_EQ(folderScreen->refreshes, 1);
    // The earlier cancelled take is still there next to the saved one.
    EXPECT_EQ(files(), (QStringList{date, "07_Mar_2026_09-06-00.m4a"}));
}

// Each opening of the screen counts in "AudioCount", stored at once.
TEST_F(RecordingScreenTest, EachOpeningCountsInTheStoredAudioCount)
{
    // Seeded at 41, the count must read 42 after the first opening and 43 after the second.
    foundation::UserDefaults::standard().setInteger(SettingsKeys::AudioCount, 41);
    const QString stored = env->env().defaultsFile;
    for (const qint64 expected : {42, 43}) {
        open();
        // A new UserDefaults on the stored file is read, so the value must have reached the file
        // and not only memory.
        EXPECT_EQ(foundation::UserDefaults(stored).integerForKey(SettingsKeys::AudioCount), expected);
        ASSERT_TRUE(waitUntilRecording());
        tapLeft();
        answer(tr("Cancel Recording"));
        ASSERT_FALSE(screenShown());
    }
}

TEST_F(RecordingScreenTest, RefusedPermissionShowsAnAlertThatGoesAwayAndRecordsNothing)
{
    // Refused by the user, and refused because no capture device is there.
    for (bool missingDevice : {false, true}) {
        SCOPED_TRACE(missingDevice ? "no device" : "refused");
        if (missingDevice) {
            // With no permission object and no input device, the same denied alert must appear as
            // when the user refuses.
            env->env().set<media::RecordPermission>(nullptr);
            microphone->setInputAvailable(false);
        } else {
            // A fake permission that answers with refusal.
            env->env().set<media::RecordPermission>(std::make_shared<media::FakeRecordPermission>(false));
        }
        open();
        ASSERT_TRUE(waitFor([&] { return alert() != nullptr; }));
        EXPECT_EQ(alert()->title(), tr("MicAccessDenied"));
        EXPECT_EQ(alert()->message(), tr("reqiredAccess"));
        ASSERT_EQ(alert()->actions().size(), 1);
        EXPECT_EQ(alert()->actions().constFirst().title(), tr("Dismiss"));
        EXPECT_EQ(alert()->actions().constFirst().style(), ui::AlertAction::Style::Cancel);
        // The alert is still there after 300 ms but must go away by itself within 3 s, with no
        // answer given.
        pause(300);
        EXPECT_NE(alert(), nullptr);
        EXPECT_TRUE(waitFor([&] { return alert() == nullptr; }, 3000));
        pause(300);
        EXPECT_TRUE(screenShown());
        EXPECT_FALSE(screen->isRecording());
        EXPECT_EQ(button("btnRecord")->text(), tr("Start"));
        EXPECT_EQ(files(), QStringList());
        // The monitor was never started, so no capture began at all.
        EXPECT_EQ(microphone->monitor()->starts(), 0);
        nav->popViewController(false);
        settle();
    }
}

TEST_F(RecordingScreenTest, RecorderThatCannotStartShowsAnAlertAndNoRecording)
{
    struct Case {
        const char *what;
        std::function<void()> arrange;
        QString message;
    };
    // Each row arranges one way the start can fail; an empty message means only that some message
    // is shown.
    const Case cases[] = {
        // The folder went away after the library showed it: no file can be made.
        {"folder gone", [&] { QDir(folder).removeRecursively(); }, QString()},
        {"busy microphone", [&] { microphone->options().refuseStart = true; }, microphone->options().refuseMessage},
        {"no input", [&] { microphone->setInputAvailable(false); }, tr("audio_hardware_alert_message")},
        {"mp3 busy microphone",
         [&] {
             useSettings("1", "wav", true);
             microphone->options().refuseStart = true;
         },
         QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString &name : files())
            QFile::remove(folderPath(name));
        // Before each row's arrange the settings and the microphone are reset, so only that row's
        // fault applies; the last row then overrides the settings itself.
        useSettings("0", "m4a", true);
        microphone->options().refuseStart = false;
        microphone->setInputAvailable(true);
        c.arrange();
        open();
        ASSERT_TRUE(waitFor([&] { return alert() != nullptr; }));
        EXPECT_EQ(alert()->title(), tr("audio_hardware_alert_title"));
        EXPECT_FALSE(alert()->message().isEmpty());
        if (!c.message.isEmpty()) {
            EXPECT_EQ(alert()->message(), c.message);
        }
        EXPECT_EQ(alert()->actions().constFirst().title(), tr("Ok"));
        // Nothing shows a recording, and no file is left.
        EXPECT_FALSE(screen->isRecording());
        EXPECT_FALSE(screen->isRecordingRunning());
        EXPECT_EQ(button("btnRecord")->text(), tr("Start"));
        // Play is off too, since there is nothing to pause.
        EXPECT_FALSE(button("btnPlay")->isEnabled());
        EXPECT_FALSE(screen->isAnimating());
        EXPECT_FALSE(screen->timersRunning());
        EXPECT_EQ(files(), QStringList());
        answer(tr("Ok"));
        nav->popViewController(false);
        settle();
        // Recreates the folder the "folder gone" row removed, so later rows and tests have it.
        QDir().mkpath(folder);
    }
}

TEST_F(RecordingScreenTest, MicrophoneLostMidwayEndsWithRecordFailedAndKeepsTheTake)
{
    for (const char *segment : {"0", "1"}) {
        SCOPED_TRACE(segment);
        for (const QString &name : files())
            QFile::remove(folderPath(name));
        useSettings(segment, segment == QString("1") ? "wav" : "m4a", true);
        // The microphone fails partway through, after audio has been captured.
        microphone->options().failAfterBlocks = 12; // 0.6 s
        open();
        ASSERT_TRUE(waitUntilRecording());
        ASSERT_TRUE(waitFor([&] { return alert() != nullptr; }, 3000));
        // The failure alert has no title and a message beginning with the RecordFailed text.
        EXPECT_TRUE(alert()->title().isEmpty());
        EXPECT_TRUE(alert()->message().startsWith(tr("RecordFailed")));
        EXPECT_FALSE(screen->isRecording());
        EXPECT_FALSE(screen->isRecordingRunning());
        EXPECT_FALSE(screen->isAnimating());
        EXPECT_FALSE(screen->timersRunning());
        EXPECT_EQ(button("btnRecord")->text(), tr("Start"));
        // Done is on because some audio was captured before the failure.
        EXPECT_TRUE(button("btnDone")->isEnabled());
        answer(tr("Ok"));
        // What was recorded stays, and the done button saves it.
        tap("btnDone");
        EXPECT_TRUE(waitFor([&] { return !screenShown(); }, 3000));
        const QString take = QString(kDateName) + (segment == QString("1") ? ".mp3" : ".m4a");
        EXPECT_EQ(files(), QStringList{take});
        double seconds = 0;
        EXPECT_TRUE(decodes(folderPath(take), &seconds));
        // More than 0.3 s of the take survives into the saved file.
        EXPECT_GT(seconds, 0.3);
        // Put back at the end of each iteration so the failure does not carry into the next case.
        microphone->options().failAfterBlocks = -1;
    }
}

TEST_F(RecordingScreenTest, ATakeThatGotNoAudioGoesToTheTrashAfterTheAlert)
{
    // The trash folder is emptied per case so an earlier case's file cannot satisfy the wait.
    const QString trash = env->documents() + "/Deleted";
    const struct {
        const char *segment, *fileType, *extension;
    } cases[] = {{"0", "m4a", ".m4a"}, {"3", "wav", ".wav"}, {"1", "wav", ".mp3"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.extension);
        QDir(trash).removeRecursively();
        useSettings(c.segment, c.fileType, true);
        microphone->options().failAfterBlocks = 0; // the microphone gives nothing at all
        open();
        ASSERT_TRUE(waitFor([&] { return alert() != nullptr; }, 3000));
        EXPECT_TRUE(alert()->message().startsWith(tr("RecordFailed")));
        answer(tr("Ok"));
        // Not kept as a recording: in the trash, as the clean-up at start does with empty takes.
        const QString take = QString(kDateName) + c.extension;
        EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(trash + "/" + take); }, 5000));
        EXPECT_EQ(files(), QStringList{});
        // Done stays off and the button reads Start, as there is no take left to save.
        EXPECT_FALSE(button("btnDone")->isEnabled());
        EXPECT_EQ(button("btnRecord")->text(), tr("Start"));
        microphone->options().failAfterBlocks = -1;
        // Closed through the screen itself rather than the navigation stack, then settled before
        // the next case.
        screen->dismiss();
        settle();
    }
}

TEST_F(RecordingScreenTest, PausedLabelKeepsItsRoomAndEachTakesMeterStartsEmpty)
{
    useSettings("0", "m4a", false);
    env->makeFile("Meetings/Taken.m4a", "someone else's");
    open();
    ASSERT_TRUE(waitUntilRecording());
    QLabel *time = label("lblRecordTime");
    ui::WaveView *meter = screen->waveViewMirror();
    QWidget *shown = time->window();
    // The place of a widget relative to the window plus its size, so a shift of any parent layout
    // would show as a different rectangle.
    auto placeOf = [&](QWidget *w) { return QRect(w->mapTo(shown, QPoint(0, 0)), w->size()); };
    const QRect timeAt = placeOf(time), meterAt = placeOf(meter);

    // Paused and resumed, the time and the meter stay where they are, to the pixel.
    tap("btnPlay");
    ASSERT_TRUE(label("lblRecordingPause")->isVisible());
    EXPECT_EQ(placeOf(time), timeAt);
    EXPECT_EQ(placeOf(meter), meterAt);
    // The time area is grabbed while paused; after the resume the same area must render
    // identically, so the paused label draws outside it.
    const QImage paused = shown->grab(timeAt).toImage();
    tap("btnPlay");
    ASSERT_FALSE(label("lblRecordingPause")->isVisible());
    EXPECT_EQ(placeOf(time), timeAt);
    EXPECT_EQ(placeOf(meter), meterAt);
    EXPECT_EQ(shown->grab(timeAt).toImage(), paused);

    // Two seconds of bars; the take stops (its name clashes, so the screen stays).
    ASSERT_TRUE(waitFor([&] { return meter->newPoint().x() >= 20; }, 5000));
    tap("btnRecord");
    typeName("Taken", tr("OK"));
    answer(tr("Ok"));
    ASSERT_TRUE(screenShown());
    // The bars of the stopped take are still on the meter while the screen stays.
    ASSERT_GT(redPixels(meter), 20);

    // A new take's meter is empty: nothing of the last take's bars right of its first strips.
    tap("btnRecord");
    ASSERT_TRUE(waitUntilRecording());
    // Scanning starts two pixels past the new take's draw position; with newPoint at x 3 it scans
    // from x 5 rightward, and any red there was left from the last take.
    const int from = int(meter->newPoint().x()) + 2;
    const QImage image = meter->grab().toImage();
    int leftOver = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = from; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            leftOver += c.red() > 200 && c.green() < 60 && c.blue() < 60;
        }
    EXPECT_EQ(leftOver, 0);
}

TEST_F(RecordingScreenTest, AutomaticNamingHandsOnlyAPlatformTakeInAnICloudFolderToICloud)
{
    const QString container = env->root() + "/Sync/Container";
    const QString cloudDocuments = container + "/Documents";
    ASSERT_TRUE(QDir().mkpath(cloudDocuments));
    // The container directory points into the test root, so the iCloud Documents folder is a plain
    // local folder the test can inspect.
    env->env().containerDir = container;
    iCloud *cloud = iCloud::sharedCloud();
    cloud->setupNimbrelWithUbiquityContainer();
    // Waits until the cloud reports its container as usable before any take is saved.
    ASSERT_TRUE(waitFor([&] { return cloud->checkCloudUbiquityContainer(); }, 5000));
    cloud->setICloudPath(QString());
    foundation::UserDefaults::standard().setBool(SettingsKeys::iCloudSync, true);

    struct Case {
        const char *segment, *fileType, *extension;
        // Only an m4a take in a subfolder is expected to be handed on; the same take outside a
        // subfolder and an mp3 take in one are not.
        bool subFolder, handedOn;
    } cases[] = {
        {"0", "m4a", ".m4a", true, true},
        {"0", "m4a", ".m4a", false, false},
        {"1", "wav", ".mp3", true, false},
    };
    // The minute goes up per case, 09:10, 09:11 and 09:12, so each take gets its own date name.
    int minute = 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.segment) + (c.subFolder ? " in an iCloud folder" : " elsewhere"));
        env->setNow(QDateTime(QDate(2026, 3, 7), QTime(9, minute++, 0), QTimeZone::utc()));
        useSettings(c.segment, c.fileType, true);
        open();
        // Set after open() but before the take stops, which is when the hand-off is decided.
        screen->setSubFolder(c.subFolder);
        ASSERT_TRUE(waitUntilRecording());
        pause(300);
        const QString name = label("lblFileName")->text() + c.extension;
        tap("btnRecord");
        ASSERT_TRUE(waitFor([&] { return !screenShown(); }, 5000));
        EXPECT_TRUE(QFileInfo::exists(folderPath(name)));
        const QString handed = cloudDocuments + "/" + name;
        if (c.handedOn) {
            // Waits until the copy has the local file's size, then compares the bytes in full.
            ASSERT_TRUE(waitFor([&] { return QFileInfo(handed).size() == QFileInfo(folderPath(name)).size(); }, 5000));
            QFile local(folderPath(name)), copy(handed);
            ASSERT_TRUE(local.open(QIODevice::ReadOnly) && copy.open(QIODevice::ReadOnly));
            EXPECT_EQ(local.readAll(), copy.readAll());
        } else {
            // A short wait so a late copy would have time to appear before its absence is checked.
            pause(200);
            EXPECT_FALSE(QFileInfo::exists(handed));
        }
    }
    // Sync is switched off again so later tests do not hand takes on.
    foundation::UserDefaults::standard().setBool(SettingsKeys::iCloudSync, false);
}
