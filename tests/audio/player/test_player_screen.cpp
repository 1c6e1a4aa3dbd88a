// The player screen driven by clicks on its buttons, playing into a capture output whose clock
// the test moves.
#include "PlayerScreenFixture.h"

#include "platform/media/session/AudioSession.h"
#include "platform/ui/controls/Slider.h"
#include "platform/ui/media/WaveView.h"
#include "platform/ui/presentation/ActivityIndicator.h"
#include "shared/SettingsKeys.h"
#include "support/Pixels.h"

#include <QFile>
#include <QImage>
#include <QMenu>

#include <unistd.h>

#include <algorithm>

using namespace playertest;

namespace {

// This is the palette colour the label draws its text in.
QColor textColor(const QLabel *label)
{
    return label->palette().color(QPalette::WindowText);
}

TEST_F(PlayerScreenTest, OpensPlayingTheFileWithItsLookOnPhoneAndTablet)
{
    const QString path = tone("Talk.wav", 7.5);
    // Both layouts get the same checks. The session is reset each round so its category and active
    // state come from this opening.
    for (const bool pad : {false, true}) {
        SCOPED_TRACE(pad ? "tablet" : "phone");
        media::AudioSession::sharedInstance().reset();
        open(path, pad);
        // The view's object name shows which layout was loaded.
        EXPECT_EQ(screen->view()->objectName(), pad ? "MusicPlayerView_ipad" : "MusicPlayerView");
        EXPECT_EQ(screen->title(), "Player");
        EXPECT_EQ(screen->btnDone()->title(), tr("navigation_btnDone"));
        // Both bar buttons take the accent #ea3542.
        EXPECT_EQ(screen->btnDone()->tintColor(), QColor("#ea3542"));
        EXPECT_EQ(screen->btnOpenIn()->tintColor(), QColor("#ea3542"));
        ASSERT_NE(ui::Testing::findButton("btnOpenIn"), nullptr);
        EXPECT_EQ(screen->lblSongName()->text(), "Talk.wav");
        EXPECT_EQ(textColor(screen->lblSongMinTime()), QColor("#ffffff"));
        EXPECT_EQ(textColor(screen->lblSongMaxTime()), QColor("#ffffff"));
        EXPECT_EQ(textColor(screen->lblBackwardSec()), QColor("#737373"));
        EXPECT_EQ(textColor(screen->lblForwardSec()), QColor("#737373"));
        EXPECT_FALSE(ui::imageOf(screen->imgBGWave()).isNull());

        // Playing at once, in the playback category.
        const media::AudioSession &session = media::AudioSession::sharedInstance();
        EXPECT_EQ(session.category(), media::AudioSession::Category::Playback);
        EXPECT_TRUE(session.isActive());
        ASSERT_NE(player(), nullptr);
        EXPECT_TRUE(player()->isPlaying());
        EXPECT_TRUE(playSelected());
        EXPECT_TRUE(screen->isUpdating());
        EXPECT_TRUE(screen->isMetering());

        ui::Slider *slider = screen->sliderProgress();
        // The slider's maximum is the file's duration, 7.5 s.
        EXPECT_FLOAT_EQ(slider->maximumValue(), 7.5f);
        EXPECT_EQ(slider->minimumTrackTintColor(), QColor(Qt::red));
        EXPECT_EQ(slider->maximumTrackTintColor(), QColor("#464646"));
        EXPECT_FALSE(slider->thumbImage(ui::Slider::State::Normal).isNull());
        EXPECT_FALSE(slider->thumbImage(ui::Slider::State::Highlighted).isNull());
        // Sliders made from now on take the application's colours.
        ui::Slider later;
        EXPECT_EQ(later.minimumTrackTintColor(), QColor("#ea3542"));
        EXPECT_EQ(later.maximumTrackTintColor(), QColor("#464646"));

        ui::WaveView *meter = screen->waveViewMirror();
        EXPECT_EQ(meter->waveType(), ui::WaveView::Mirror);
        // The meter spans 0 down to -160 dB, with its zero point at -55 dB.
        EXPECT_EQ(meter->maxValue(), 0.0);
        EXPECT_EQ(meter->minValue(), -160.0);
        EXPECT_EQ(meter->zeroPointValue(), -55.0);

        // Both times truncate to whole seconds: 2.5 s shows 00:02, and the 7.5 s duration shows
        // 00:07.
        play(2.5);
        EXPECT_EQ(shownTimes(), "00:02 / 00:07");
        EXPECT_NEAR(slider->value(), 2.5, 0.01);
        // A sine at -6 dBFS reads about -9 dB: a bar of about 46/55 of the half height.
        ASSERT_TRUE(QTest::qWaitFor([&] { return meter->newPoint().x() > 0; }, 2000));
        QTest::qWait(2 * MusicPlayerView::kMeterIntervalMs);
        // The bar's height is waveRange minus the newest point's y. The ratio to the range allows
        // 0.03 of jitter.
        const double h = meter->waveRange() - meter->newPoint().y();
        EXPECT_NEAR(h / meter->waveRange(), 46.0 / 55.0, 0.03);

        // Resetting the window destroys this screen before the other layout opens. settle lets the
        // deletions run.
        window.reset();
        settle();
    }
}

TEST_F(PlayerScreenTest, TheNameShowsAsPlainTextOnOneLine)
{
    // Markup that, drawn as rich text, paints pure green (a name holds no "/", so no closing
    // tag); a newline that would break the line.
    open(tone("<font color=\"#00ff00\">Green\n.wav", 1.0));
    // The newline is shown as U+FFFD, and the markup stays as literal text.
    EXPECT_EQ(screen->lblSongName()->text(), QString::fromUtf8("<font color=\"#00ff00\">Green\uFFFD.wav"));
    // No pure green pixel appears, so the name was not rendered as rich text.
    EXPECT_EQ(testsupport::pixelsOf(screen->lblSongName(), qRgb(0, 255, 0)), 0);
}

TEST_F(PlayerScreenTest, StepLabelsShowTheStoredStepsOrTheirDefaults)
{
    const QString path = tone("Talk.wav", 2);
    // An invalid QVariant removes the key, and a stored 0 also falls back to the defaults of 10 s
    // and 30 s. Stored values are rounded: 12.4 shows 12 s and 59.6 shows 60 s.
    const struct {
        QVariant rewind, forward; // invalid: absent
        const char *back, *ahead;
    } cases[] = {
        {{}, {}, "10 s", "30 s"},   {0.0, 0.0, "10 s", "30 s"},   {5.0, {}, "5 s", "30 s"},
        {{}, 45.0, "10 s", "45 s"}, {12.4, 59.6, "12 s", "60 s"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.back) + " " + c.ahead);
        for (const auto &[key, value] :
             {std::pair{SettingsKeys::RewindSong, c.rewind}, std::pair{SettingsKeys::ForwardSong, c.forward}}) {
            if (value.isValid())
                defaults().setDouble(key, value.toDouble());
            else
                defaults().removeObject(key);
        }
        // The labels are filled in when the screen opens, so each case opens it again.
        open(path);
        EXPECT_EQ(screen->lblBackwardSec()->text(), c.back);
        EXPECT_EQ(screen->lblForwardSec()->text(), c.ahead);
        window.reset();
        settle();
    }
}

TEST_F(PlayerScreenTest, SkipsUseTheStepsReadAtTheTapPlayingOrNot)
{
    open(tone("Long.wav", 30));
    play(4.0);
    // The clock moves only by what play advances, so the position is exactly 4.0.
    ASSERT_NEAR(now(), 4.0, 1e-6);

    // Back 10 s from 4 s would pass the start: nothing happens (no jump to 0).
    clickButton("btnBackward");
    EXPECT_NEAR(now(), 4.0, 1e-6);
    // A step changed since the screen opened is used at once; the label keeps the old one.
    defaults().setDouble(SettingsKeys::RewindSong, 3);
    // 4 − 3 = 1 s. The step stored just now takes effect on this tap.
    clickButton("btnBackward");
    EXPECT_NEAR(now(), 1.0, 1e-6);
    EXPECT_EQ(shownTimes(), "00:01 / 00:30");
    // The label was filled in at opening and is not refreshed.
    EXPECT_EQ(screen->lblBackwardSec()->text(), "10 s");
    EXPECT_TRUE(player()->isPlaying());

    // Forward 30 s from 1 s would pass the end: nothing. A stored 0 means 30 too.
    clickButton("btnForward");
    EXPECT_NEAR(now(), 1.0, 1e-6);
    // 1 + 30 = 31 s is past the 30 s end, so the fallback for 0 is also refused.
    defaults().setDouble(SettingsKeys::ForwardSong, 0);
    clickButton("btnForward");
    EXPECT_NEAR(now(), 1.0, 1e-6);

    // Paused: skipping moves the position and the display all the same.
    clickButton("btnPlay");
    ASSERT_FALSE(player()->isPlaying());
    // While paused, 1 − 1 = 0 exactly, which is allowed because it does not pass the start.
    defaults().setDouble(SettingsKeys::RewindSong, 1);
    clickButton("btnBackward");
    EXPECT_EQ(now(), 0.0);
    EXPECT_EQ(shownTimes(), "00:00 / 00:30");
    EXPECT_EQ(screen->sliderProgress()->value(), 0.0f);
    // Forward to exactly the duration is done.
    clickButton("btnForward");
    // 0 + 30 reaches exactly the duration, which is accepted, and the player stops there.
    EXPECT_DOUBLE_EQ(now(), 30.0);
    EXPECT_EQ(shownTimes(), "00:30 / 00:30");
    EXPECT_FALSE(player()->isPlaying());
}

TEST_F(PlayerScreenTest, SpeedButtonsAreExclusiveAndATappedSpeedTappedAgainIsNormal)
{
    open(tone("Talk.wav", 20));
    ASSERT_TRUE(player());
    // Tapping the selected speed again clears every selection and returns to rate 1, while tapping
    // another button moves the selection to it. Medium plays at 1 whether it is selected or not.
    const struct {
        const char *tap;
        float rate;
        const char *selected; // the one selected button, or ""
    } steps[] = {
        {"btnFastPlay", 2.0f, "btnFastPlay"}, {"btnFastPlay", 1.0f, ""},
        {"btnSlow", 0.5f, "btnSlow"},         {"btnFastPlay", 2.0f, "btnFastPlay"},
        {"btnSlow", 0.5f, "btnSlow"},         {"btnSlow", 1.0f, ""},
        {"btnMedium", 1.0f, "btnMedium"},     {"btnFastPlay", 2.0f, "btnFastPlay"},
        {"btnMedium", 1.0f, "btnMedium"},     {"btnMedium", 1.0f, ""},
    };
    int n = 0;
    for (const auto &s : steps) {
        SCOPED_TRACE(std::to_string(n++) + " " + s.tap);
        clickButton(s.tap);
        // The rates 0.5, 1 and 2 are exact in float, so they are compared for equality.
        EXPECT_EQ(player()->rate(), s.rate);
        for (QAbstractButton *b : {screen->btnSlow(), screen->btnMedium(), screen->btnFastPlay()})
            EXPECT_EQ(MusicPlayerView::isSelected(b), b->objectName() == s.selected) << b->objectName().toStdString();
    }
    // The rate is what plays: at 2x a second of the device plays two of the file.
    clickButton("btnFastPlay");
    const double before = now();
    play(1.0);
    // One second of the device at 2x moves two seconds through the file.
    EXPECT_NEAR(now() - before, 2.0, 0.05);
}

TEST_F(PlayerScreenTest, PlayPausesAndResumesWhereItStood)
{
    open(tone("Talk.wav", 10));
    play(1.5);
    clickButton("btnPlay");
    EXPECT_FALSE(player()->isPlaying());
    EXPECT_FALSE(playSelected());
    EXPECT_FALSE(screen->isMetering());
    // While paused, the sink takes no frames, so advancing reports 0.
    EXPECT_EQ(sink()->advanceSeconds(1.0), 0);
    clickButton("btnPlay");
    EXPECT_TRUE(player()->isPlaying());
    EXPECT_TRUE(playSelected());
    EXPECT_TRUE(screen->isMetering());
    play(1.0);
    // 1.5 + 1.0 = 2.5, so the pause lost no time.
    EXPECT_NEAR(now(), 2.5, 1e-6);
}

TEST_F(PlayerScreenTest, TheSliderSeeks)
{
    open(tone("Long.wav", 30));
    ui::Slider *slider = screen->sliderProgress();
    // The click lands at the pixel for 15 s. The mapping from pixel back to value explains the
    // 0.15 tolerance.
    click(slider, QPoint(slider->xForValue(15.0f), slider->height() / 2));
    EXPECT_NEAR(now(), 15.0, 0.15);
    // Seconds are truncated, so the text reads 00:15 or 00:14 depending on which side of 15 the
    // seek lands.
    EXPECT_EQ(shownTimes().left(5), QString("00:1%1").arg(now() >= 15 ? 5 : 4));
    EXPECT_TRUE(player()->isPlaying());
    play(1.0);
    EXPECT_NEAR(now(), slider->value(), 0.01);
}

TEST_F(PlayerScreenTest, AtTheEndThePlayButtonShowsStoppedAndPlaysAgainFromTheStart)
{
    // 2.5 s: the texts meet at 2 s, while the file still plays.
    open(tone("Short.wav", 2.5));
    play(2.2);
    // At 2.2 s both texts read 00:02 because the 2.5 s duration truncates to 2. Play already shows
    // stopped while the player still plays.
    EXPECT_EQ(shownTimes(), "00:02 / 00:02");
    EXPECT_FALSE(playSelected());
    EXPECT_TRUE(player()->isPlaying());
    play(1.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player()->isPlaying(); }, 2000));
    EXPECT_FALSE(screen->isMetering());
    // Exactly 2.5 s worth of frames at the sink's rate is captured, so the file played to its last
    // sample.
    EXPECT_EQ(sink()->capturedFrames(), qint64(2.5 * sink()->format().sampleRate));
    clickButton("btnPlay");
    EXPECT_TRUE(player()->isPlaying());
    EXPECT_TRUE(playSelected());
    // Tapping Play after the end starts again from 0.
    EXPECT_EQ(now(), 0.0);
    play(0.5);
    EXPECT_NEAR(now(), 0.5, 1e-6);
    window.reset();

    // 3 s: the position text never reads 00:03 before the end; the end shows stopped all the same.
    open(tone("Three.wav", 3.0));
    play(2.9);
    // 2.9 s still shows 00:02 against 00:03, so Play stays selected until the real end.
    EXPECT_EQ(shownTimes(), "00:02 / 00:03");
    EXPECT_TRUE(playSelected());
    play(0.5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player()->isPlaying(); }, 2000));
    settle();
    EXPECT_FALSE(playSelected());
    clickButton("btnPlay");
    EXPECT_TRUE(player()->isPlaying());
    EXPECT_TRUE(playSelected());
}

TEST_F(PlayerScreenTest, AFileShorterThanASecondShowsStoppedAtOnceYetPlaysToItsEnd)
{
    open(tone("Blip.wav", 0.6));
    ASSERT_TRUE(player());
    // 0.6 s truncates to 00:00 for both texts, so the play button shows stopped right away.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownTimes() == "00:00 / 00:00" && !playSelected(); }, 2000));
    EXPECT_FALSE(playSelected());
    EXPECT_TRUE(player()->isPlaying());
    play(1.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player()->isPlaying(); }, 2000));
    // All 0.6 s is captured even though the button showed stopped from the start.
    EXPECT_EQ(sink()->capturedFrames(), qint64(0.6 * sink()->format().sampleRate));
}

TEST_F(PlayerScreenTest, PlaysAgainWhenAnInterruptionEnds)
{
    open(tone("Talk.wav", 10));
    play(1.0);
    // The sink's interruption stops the player. Its end resumes playback and metering without a
    // tap.
    sink()->interrupt();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player()->isPlaying(); }, 2000));
    sink()->endInterruption();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player()->isPlaying(); }, 2000));
    EXPECT_TRUE(playSelected());
    EXPECT_TRUE(screen->isMetering());
    const double at = now();
    play(1.0);
    // Playback continues from where the interruption left it.
    EXPECT_NEAR(now(), at + 1.0, 1e-6);
}

TEST_F(PlayerScreenTest, OpenInPausesAndShowsTheMenuForTheFile)
{
    const QString path = tone("Talk.wav", 10);
    open(path);
    play(1.0);
    // Open In pauses playback and metering, then offers the options menu for the file's local URL.
    clickButton("btnOpenIn");
    EXPECT_FALSE(player()->isPlaying());
    EXPECT_FALSE(playSelected());
    EXPECT_FALSE(screen->isMetering());
    ui::DocumentInteractionController *doc = screen->docController();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->url(), QUrl::fromLocalFile(path));
    ASSERT_NE(doc->optionsMenu(), nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(doc->optionsMenu()));
    // The menu is closed without animation so the second tap happens while paused.
    doc->dismissMenuAnimated(false);
    // Tapped while paused, it leaves the play button alone.
    clickButton("btnOpenIn");
    EXPECT_FALSE(playSelected());
    EXPECT_FALSE(player()->isPlaying());
}

TEST_F(PlayerScreenTest, CloseStopsAndReleasesThePlayerAndLeaves)
{
    const QString path = tone("Talk.wav", 10);
    for (const bool pad : {false, true}) {
        SCOPED_TRACE(pad ? "tablet" : "phone");
        open(path, pad);
        play(1.0);
        const auto output = sink();
        // A QPointer is used because Done may delete the screen, and the state checks run only if
        // it still exists.
        QPointer<MusicPlayerView> closing = screen;
        clickButton("btnDone");
        EXPECT_FALSE(output->isRunning());
        // The output is stopped, so advancing its clock consumes no frames.
        EXPECT_EQ(output->advanceSeconds(1.0), 0);
        if (closing) {
            EXPECT_EQ(closing->avPlayer(), nullptr);
            EXPECT_FALSE(closing->isUpdating());
            EXPECT_FALSE(closing->isMetering());
            EXPECT_FALSE(MusicPlayerView::isSelected(closing->btnPlay()));
            // The position text is reset to "00.00".
            EXPECT_EQ(closing->lblSongMinTime()->text(), "00.00");
        }
        // Both layouts end back at the root: the pushed screen is popped, the presented stack is
        // dismissed, and the bar is shown again.
        EXPECT_EQ(nav->topViewController(), root);
        EXPECT_EQ(root->presentedViewController(), nullptr);
        EXPECT_FALSE(nav->isNavigationBarHidden());
        window.reset();
        settle();
    }
}

TEST_F(PlayerScreenTest, FilesThatCannotBePlayedLeaveAUsableScreenAndSaySo)
{
    // One file holds text under an .m4a name, one is empty, and "Gone.wav" is never created.
    const QString text = home.makeFile("Notes.m4a", "these are not sounds, only words");
    const QString empty = home.makeFile("Empty.wav", "");
    const struct {
        const char *what;
        QString path;
    } cases[] = {
        {"missing", home.doc("Gone.wav")},
        {"not audio", text},
        {"empty", empty},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        open(c.path);
        ui::AlertController *alert = ui::AlertController::topAlert();
        ASSERT_NE(alert, nullptr);
        // The alert's message names the file that failed.
        EXPECT_TRUE(alert->message().contains(QFileInfo(c.path).fileName())) << alert->message().toStdString();
        ASSERT_TRUE(ui::Testing::tapAlertAction(tr("Ok")));
        settle();
        EXPECT_EQ(player(), nullptr);
        EXPECT_FALSE(screen->isUpdating());
        // Every button is tapped with no player, Play twice. None of them may create an output or
        // raise another alert.
        for (const char *button :
             {"btnPlay", "btnBackward", "btnForward", "btnFastPlay", "btnSlow", "btnMedium", "btnPlay"})
            clickButton(button);
        EXPECT_FALSE(playSelected());
        EXPECT_FALSE(screen->isMetering());
        EXPECT_EQ(shownTimes(), "00:00 / 00:00");
        EXPECT_EQ(outputs->created(), 0);
        EXPECT_EQ(ui::AlertController::topAlert(), nullptr);
        clickButton("btnDone");
        EXPECT_EQ(nav->topViewController(), root);
        window.reset();
        settle();
    }
}

// Counts paint events of the widgets it watches.
class PaintCount : public QObject {
public:
    // This counts every Paint event on the watched widgets.
    int paints = 0;
    void watch(QWidget *w) { w->installEventFilter(this); }
    // The event is passed on unchanged, so the widget still paints. Each Paint adds 1 to the
    // count.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint;
        return QObject::eventFilter(watched, event);
    }
};

TEST_F(PlayerScreenTest, ThePositionRepaintsOnlyWhatMovesAndOnlyWhileTheScreenIsShown)
{
    // Ten minutes: the thumb moves a pixel every few seconds, the time text every second.
    open(tone("Long.wav", 600));
    ui::Slider *slider = screen->sliderProgress();
    PaintCount sliderPaints, timePaints;
    sliderPaints.watch(slider);
    timePaints.watch(screen->lblSongMinTime());
    play(0.2);
    // The thumb's pixel after 0.2 s is the baseline, and the counters start from zero after it.
    const int thumbX = slider->thumbRect().x();
    sliderPaints.paints = timePaints.paints = 0;
    // A fraction of a second in small steps: the position is set at every tick, the thumb
    // stays on its pixel and the text on its second.
    for (int i = 0; i < 5; ++i)
        play(0.1);
    // Five 0.1 s steps reach 0.7 s, above 0.6, yet the thumb stays on its pixel and the text stays
    // at 00:00, so neither repaints.
    ASSERT_EQ(slider->thumbRect().x(), thumbX);
    EXPECT_GT(slider->value(), 0.6f);
    EXPECT_EQ(sliderPaints.paints, 0);
    EXPECT_EQ(timePaints.paints, 0);
    // After ten more seconds both the thumb and the text have moved, and both repaint.
    play(10);
    EXPECT_NE(slider->thumbRect().x(), thumbX);
    EXPECT_GT(sliderPaints.paints, 0);
    EXPECT_GT(timePaints.paints, 0);

    // Covered by another screen it plays on without drawing; shown again, it is up to date.
    nav->pushViewController(new ui::ViewController, false);
    settle();
    // The pushed screen hides the player, which keeps playing underneath.
    ASSERT_FALSE(screen->view()->isVisible());
    sliderPaints.paints = timePaints.paints = 0;
    const QString before = screen->lblSongMinTime()->text();
    play(20);
    EXPECT_TRUE(player()->isPlaying());
    // The text stays frozen while the screen is hidden.
    EXPECT_EQ(screen->lblSongMinTime()->text(), before);
    nav->popViewController(false);
    settle();
    play(0.1);
    // 0.2 + 0.5 + 10 + 20 + 0.1 = 30.8 s, which shows 00:30. The 600 s duration shows 10:00.
    EXPECT_EQ(shownTimes(), "00:30 / 10:00");
    EXPECT_NEAR(slider->value(), now(), 0.01);
}

TEST_F(PlayerScreenTest, WhileTheDevicePlaysNothingTheMeterShowsSilenceNotTheLastLevel)
{
    // A device that takes its time to start, at the start and again after a skip: a little
    // sound, then its clock stands. The meter must not draw the last level on as a solid block.
    defaults().setDouble(SettingsKeys::ForwardSong, 5);
    open(tone("Long.wav", 30));
    ui::WaveView *meter = screen->waveViewMirror();
    // Red pixels in the column of the newest strip.
    auto newestStripHeight = [&] {
        // The meter is grabbed as an image. The column is one pixel left of the newest point,
        // clamped inside the image.
        const QImage image = meter->grab().toImage();
        const int x = std::clamp(int(meter->newPoint().x()) - 1, 0, image.width() - 1);
        int n = 0;
        for (int y = 0; y < image.height(); ++y) {
            const QColor c = image.pixelColor(x, y);
            // Only strongly red pixels count as part of a bar.
            n += c.red() > 150 && c.green() < 80 && c.blue() < 80;
        }
        return n;
    };
    for (const bool skipped : {false, true}) {
        SCOPED_TRACE(skipped ? "after a skip" : "at the start");
        // Forward skips 5 s, as stored above.
        if (skipped)
            clickButton("btnForward");
        // The device plays only 50 ms, and then its clock stands still.
        sink()->advanceSeconds(0.05);
        // More than 40 red pixels means a tall strip of sound.
        ASSERT_TRUE(QTest::qWaitFor([&] { return newestStripHeight() > 40; }, 3000));
        // The clock stands for a while: the newest strips are the thin line of silence.
        QTest::qWait(800);
        // At most 3 red pixels means the thin line of silence.
        EXPECT_LE(newestStripHeight(), 3);
        EXPECT_TRUE(player()->isPlaying());
        // Sound again as soon as the device plays.
        sink()->advanceSeconds(0.5);
        EXPECT_TRUE(QTest::qWaitFor([&] { return newestStripHeight() > 40; }, 3000));
    }
}

TEST_F(PlayerScreenTest, DamageInTheMiddleIsSkippedAndTheFilePlaysToItsEnd)
{
    const QString clean = home.root() + "/clean.m4a";
    // The file is 6 s of mono AAC at 44100 Hz and 96 kbit/s.
    ASSERT_TRUE(testsupport::makeAudio(clean, "0.5*sin(2*PI*440*t)", 6, 44100, 1, {"-c:a", "aac", "-b:a", "96k"}));
    QFile source(clean);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray bytes = source.readAll();
    // 4096 bytes from the middle are overwritten with pseudo-random bytes. They come from a linear
    // congruential sequence seeded with 7, so the damage is the same in every run.
    quint32 state = 7;
    for (qsizetype i = bytes.size() / 2; i < bytes.size() / 2 + 4096; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes[i] = char(state >> 24);
    }
    const QString damaged = home.makeFile("Damaged.m4a", bytes);
    open(damaged);
    ASSERT_NE(player(), nullptr);
    // The loop runs at most 80 steps of 0.1 s, 8 s in all, and stops as soon as playback ends.
    for (int i = 0; i < 80 && player()->isPlaying(); ++i)
        play(0.1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player()->isPlaying(); }, 2000));
    settle();
    // About 6 s is captured with no alert, so the damaged part was skipped and the rest played.
    EXPECT_NEAR(double(sink()->capturedFrames()) / sink()->format().sampleRate, 6.0, 0.05);
    EXPECT_FALSE(playSelected());
    EXPECT_FALSE(screen->isMetering());
    EXPECT_EQ(ui::AlertController::topAlert(), nullptr);
}

TEST_F(PlayerScreenTest, ALongFileOpensOffTheMainThreadWhileTheScreenSaysSo)
{
    // Two seconds of sound followed by 10 MB of zero bytes (a preallocated or damaged take).
    const QString path = tone("Padded.wav", 2.0);
    // The file is extended by 10 << 20 bytes (10 MiB) of zeros after the 2 s of sound.
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), QFileInfo(path).size() + (qint64(10) << 20)), 0);
    showWindow();
    screen = new MusicPlayerView();
    screen->setStrSong("Padded.wav");
    screen->setStrSongPath(path);
    // The screen is pushed without open(), so it can be inspected before any player exists.
    nav->pushViewController(screen, true);

    // The screen is up before the file is open, with a spinner over the meter.
    EXPECT_EQ(player(), nullptr);
    auto *spinner = screen->view()->findChild<ui::ActivityIndicator *>("openingIndicator");
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->isVisibleTo(screen->view()));
    EXPECT_TRUE(spinner->isAnimating());
    // The spinner is a child of the wave background image.
    EXPECT_EQ(spinner->parentWidget(), screen->imgBGWave());

    ASSERT_TRUE(QTest::qWaitFor([&] { return player() != nullptr; }, 30000));
    settle();
    EXPECT_FALSE(spinner->isVisibleTo(screen->view()));
    EXPECT_TRUE(player()->isPlaying());
    EXPECT_TRUE(playSelected());
    // The duration is 2 s, so the zero padding does not count.
    EXPECT_FLOAT_EQ(screen->sliderProgress()->maximumValue(), 2.0f);
    // The sound plays, and ends where the sound ends.
    play(3.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player()->isPlaying(); }, 2000));
    // 2 × 8000 frames are captured: the sound plays and the zeros do not.
    EXPECT_EQ(sink()->capturedFrames(), qint64(2 * 8000));
    EXPECT_EQ(ui::AlertController::topAlert(), nullptr);
}

TEST_F(PlayerScreenTest, DoneWhileTheFileOpensLeavesAndNothingPlays)
{
    const QString path = tone("Padded.wav", 2.0);
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), QFileInfo(path).size() + (qint64(10) << 20)), 0);
    showWindow();
    QPointer<MusicPlayerView> opening = new MusicPlayerView();
    opening->setStrSong("Padded.wav");
    opening->setStrSongPath(path);
    nav->pushViewController(opening, true);
    // Done is tapped while the file is still opening.
    ASSERT_EQ(opening->avPlayer(), nullptr);
    clickButton("btnDone");
    EXPECT_EQ(nav->topViewController(), root);
    // The wait gives the background open time to finish, and it must not start playback.
    QTest::qWait(500);
    settle();
    if (opening) {
        EXPECT_EQ(opening->avPlayer(), nullptr);
    }
    // No output is ever created, and no alert is left behind.
    EXPECT_EQ(outputs->created(), 0);
    EXPECT_EQ(ui::AlertController::topAlert(), nullptr);
}

} // namespace
