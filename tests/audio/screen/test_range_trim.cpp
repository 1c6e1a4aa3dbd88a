// The range slider and the range-slider trim screen, driven with the mouse and the name prompt;
// exports are real FFmpeg AAC files checked with ffprobe.
#include "audio/AudioTrim.h"
#include "audio/AudioTrimSave.h"
#include "audio/RangeSlider.h"
#include "audio/TrimControlDelegate.h"
#include "platform/foundation/Localization.h"
#include "platform/media/output/CaptureAudioOutput.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/testing/TableViewTesting.h"
#include "platform/ui/testing/Testing.h"
#include "support/Pixels.h"
#include "support/TestEnvironment.h"
#include "../TrimTestSupport.h"
#include "support/TestScreens.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace trimtest;

namespace {

// The event carries a global position mapped from the local one and goes synchronously to w
// itself, not to a child under the point.
void mouse(QWidget *w, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, at, w->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Presses at from, moves to to in steps, releases.
void drag(QWidget *w, QPointF from, QPointF to, int steps = 6)
{
    // The moves are spaced evenly. For example, from (20,80) to (35,80) in 6 steps gives x = 22.5,
    // 25, … 35. Moves report LeftButton as held; the release reports no buttons.
    mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= steps; ++i)
        mouse(w, QEvent::MouseMove, from + (to - from) * i / steps, Qt::NoButton, Qt::LeftButton);
    mouse(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

QPointF centreOf(const QWidget *w)
{
    // Uses parent coordinates, so for a thumb or label it is a point in the slider.
    return QRectF(w->geometry()).center();
}

// layoutSubviews places the thumbs and track from the values just set. minimumRange defaults to
// 1.0.
std::unique_ptr<RangeSlider> slider(int width, float max, float selMin, float selMax, float range = 1.0f)
{
    auto s = std::make_unique<RangeSlider>(QRect(0, 0, width, 160));
    s->minimumValue = 0;
    s->maximumValue = max;
    s->minimumRange = range;
    s->selectedMinimumValue = selMin;
    s->selectedMaximumValue = selMax;
    s->layoutSubviews();
    return s;
}

// At width 240 the track runs from 20 to 220, so xForValue(50) = 20 + 50/100·200 = 120, and
// valueForX(120) maps back to 50.
TEST(RangeSliderTest, MapsValuesToPositionsWithoutDividingByZero)
{
    auto s = slider(240, 100, 0, 100);
    EXPECT_FLOAT_EQ(s->xForValue(50), 120);
    EXPECT_FLOAT_EQ(s->xForValue(0), 20);
    EXPECT_FLOAT_EQ(s->xForValue(100), 220);
    EXPECT_FLOAT_EQ(s->valueForX(120), 50);
    EXPECT_FLOAT_EQ(centreOf(s->minThumb()).x(), 20);
    EXPECT_FLOAT_EQ(centreOf(s->maxThumb()).x(), 220);
    EXPECT_EQ(s->track()->x(), 20);
    EXPECT_EQ(s->track()->width(), 200);

    // Slider as narrow as its padding or less, and a range of no width.
    struct Case {
        int width;
        float max;
    } cases[] = {{40, 100}, {30, 100}, {0, 100}, {240, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        auto n = slider(c.width, c.max, 0, c.max);
        EXPECT_TRUE(std::isfinite(n->xForValue(50)));
        EXPECT_FLOAT_EQ(n->valueForX(30), 0);
        drag(n.get(), {20, 80}, {35, 80});
        EXPECT_TRUE(std::isfinite(n->selectedMinimumValue));
        EXPECT_TRUE(std::isfinite(n->selectedMaximumValue));
    }
}

TEST(RangeSliderTest, ThumbsKeepTheMinimumRangeAndStayInside)
{
    // 10 units over the 200-point track give 20 points per unit, so the thumbs start at x 60 and
    // 120.
    auto s = slider(240, 10, 2, 5);
    int changes = 0;
    QObject::connect(s.get(), &RangeSlider::valueChanged, [&] { ++changes; });

    // The minimum thumb dragged past the maximum stops 1.0 before it.
    const QPointF grab = centreOf(s->minThumb()) + QPointF(4, 10);
    drag(s.get(), grab, {230, grab.y()});
    EXPECT_NEAR(s->selectedMinimumValue, 4.0, 1e-4);
    EXPECT_FLOAT_EQ(s->selectedMaximumValue, 5);
    EXPECT_GT(changes, 0);
    // After the release no thumb stays active.
    EXPECT_FALSE(s->isMinThumbOn());

    // The maximum thumb: not below minimum + 1.0, not past the maximum.
    drag(s.get(), centreOf(s->maxThumb()), {0, 80});
    EXPECT_NEAR(s->selectedMaximumValue, 5.0, 1e-4);
    drag(s.get(), centreOf(s->maxThumb()), {500, 80});
    EXPECT_FLOAT_EQ(s->selectedMaximumValue, 10);
    // The minimum thumb not below the minimum.
    drag(s.get(), centreOf(s->minThumb()), {-300, 80});
    EXPECT_FLOAT_EQ(s->selectedMinimumValue, 0);
    EXPECT_EQ(s->track()->x(), 20);
    EXPECT_EQ(s->track()->x() + s->track()->width(), 220);

    // A press beside both thumbs moves nothing.
    changes = 0;
    drag(s.get(), {120, 5}, {200, 5});
    EXPECT_EQ(changes, 0);
}

TEST(RangeSliderTest, OverlappingThumbsGiveTheMinimumThumbAndLabelsRideAbove)
{
    // With minimumRange 0, values 50 and 52 put the thumb centres at x 120 and 124, so the thumbs
    // overlap.
    auto s = slider(240, 100, 50, 52, 0);
    const QPointF both = centreOf(s->maxThumb()) - QPointF(5, 0);
    ASSERT_TRUE(s->minThumb()->geometry().contains(both.toPoint()));
    mouse(s.get(), QEvent::MouseButtonPress, both, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(s->isMinThumbOn());
    EXPECT_FALSE(s->isMaxThumbOn());
    mouse(s.get(), QEvent::MouseMove, both - QPointF(40, 0), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(s->minValueLabel()->text(), RangeSlider::updateCurrentTime(s->selectedMinimumValue));
    EXPECT_NEAR(centreOf(s->minValueLabel()).x(), centreOf(s->minThumb()).x(), 1);
    // The label rides 50 points above the slider's vertical centre at y 80, which gives 30.
    EXPECT_NEAR(centreOf(s->minValueLabel()).y(), 80 - 50, 1);
    mouse(s.get(), QEvent::MouseButtonRelease, both - QPointF(40, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(s->maxValueLabel()->text().isEmpty()); // the other thumb was not dragged

    struct Case {
        float seconds;
        const char *text;
    } cases[] = {{75.9f, "01:15"}, {0, "00:00"}, {59.99f, "00:59"}, {3600, "60:00"}, {-0.5f, "00:00"}};
    for (const Case &c : cases)
        EXPECT_EQ(RangeSlider::updateCurrentTime(c.seconds), QString(c.text)) << c.seconds;
}

// On an hour-long source a second is a tenth of a point: thumbs moved together at either end
// lie on each other. A drag from there moves the thumb that can go the drag's way, and the
// two time labels stand side by side, inside the slider.
TEST(RangeSliderTest, ThumbsTogetherAtAnEndStillWidenTheRangeWithLabelsApart)
{
    auto s = slider(300, 3600, 2, 3600);
    s->show();
    const int y = 80;
    // Unlike drag(), this goes through QTest with integer points.
    auto dragBy = [&](QPointF from, QPointF to) {
        QTest::mousePress(s.get(), Qt::LeftButton, {}, from.toPoint());
        for (int i = 1; i <= 6; ++i)
            QTest::mouseMove(s.get(), (from + (to - from) * i / 6).toPoint());
        QTest::mouseRelease(s.get(), Qt::LeftButton, {}, to.toPoint());
    };
    // Only meaningful while the thumbs overlap; ASSERTs below make sure they do.
    auto bothUnder = [&] {
        const QRect overlap = s->minThumb()->geometry() & s->maxThumb()->geometry();
        return QPointF(overlap.center().x(), y);
    };
    // Where a label's text shows: its width of the label, centred.
    auto textOf = [](const QLabel *label) {
        // A label can be wider than its text, so the text's own box is its advance width, centred
        // in the label.
        const int w = label->fontMetrics().horizontalAdvance(label->text());
        return QRect(label->x() + (label->width() - w) / 2, label->y(), w, label->height());
    };
    auto expectLabelsApart = [&] {
        const QRect a = textOf(s->minValueLabel()), b = textOf(s->maxValueLabel());
        EXPECT_FALSE(a.intersects(b)) << "labels print over each other";
        EXPECT_LT(a.x(), b.x());
        EXPECT_TRUE(s->rect().contains(a) && s->rect().contains(b));
        EXPECT_EQ(s->minValueLabel()->text(), RangeSlider::updateCurrentTime(s->selectedMinimumValue));
        EXPECT_EQ(s->maxValueLabel()->text(), RangeSlider::updateCurrentTime(s->selectedMaximumValue));
    };

    // The left thumb to the start, then the right one as far left as it goes.
    dragBy(centreOf(s->minThumb()), {0, y});
    dragBy(centreOf(s->maxThumb()), {0, y});
    ASSERT_FLOAT_EQ(s->selectedMinimumValue, 0);
    // The maximum thumb dragged to x 0 stops at 0 + minimumRange.
    ASSERT_NEAR(s->selectedMaximumValue, 1.0, 0.01);
    ASSERT_FALSE((s->minThumb()->geometry() & s->maxThumb()->geometry()).isEmpty());
    expectLabelsApart();
    // Rightwards only the right thumb can go.
    dragBy(bothUnder(), bothUnder() + QPointF(130, 0));
    EXPECT_FLOAT_EQ(s->selectedMinimumValue, 0);
    EXPECT_GT(s->selectedMaximumValue, 1500);
    expectLabelsApart();
    // Again once the range was widened and narrowed: the thumbs never stay locked.
    dragBy(centreOf(s->maxThumb()), {0, y});
    dragBy(bothUnder(), bothUnder() + QPointF(60, 0));
    EXPECT_GT(s->selectedMaximumValue, 600);

    // The same at the other end: leftwards only the left thumb can go.
    dragBy(centreOf(s->maxThumb()), {400, y});
    dragBy(centreOf(s->minThumb()), {400, y});
    ASSERT_FLOAT_EQ(s->selectedMaximumValue, 3600);
    ASSERT_NEAR(s->selectedMinimumValue, 3599, 0.5);
    expectLabelsApart();
    dragBy(bothUnder(), bothUnder() - QPointF(130, 0));
    EXPECT_LT(s->selectedMinimumValue, 2100);
    EXPECT_FLOAT_EQ(s->selectedMaximumValue, 3600);
    expectLabelsApart();
}

TEST(AudioTrimSaveTest, RangesAndSelectionsAreClamped)
{
    // The start rounds down and the end rounds up to a hundredth: 2.004 → 2.00 and 9.001 → 9.01.
    const media::TimeRange r = AudioTrimSave::exportRange(2.004, 9.001, 12);
    EXPECT_DOUBLE_EQ(r.start, 2.00);
    EXPECT_NEAR(r.start + r.duration, 9.01, 1e-9);
    struct Case {
        double left, right, duration, from, to;
    } ranges[] = {
        {5, 20, 12, 5, 12}, // past the end
        {-1, 3, 12, 0, 3},
        {13, 14, 12, 12, 12}, // empty, never reversed
        {1, 2, 0, 0, 0},
    };
    for (const Case &c : ranges) {
        const media::TimeRange e = AudioTrimSave::exportRange(c.left, c.right, c.duration);
        EXPECT_DOUBLE_EQ(e.start, c.from);
        EXPECT_DOUBLE_EQ(e.start + e.duration, c.to);
    }
    struct Sel {
        double duration, minimum, maximum;
    } selections[] = {{12, 2, 12}, {1.5, 0.5, 1.5}, {0.4, 0, 0.4}, {0, 0, 0}, {std::nan(""), 0, 0}};
    for (const Sel &s : selections) {
        const auto sel = AudioTrimSave::initialSelection(s.duration);
        EXPECT_DOUBLE_EQ(sel.minimum, s.minimum) << s.duration;
        EXPECT_DOUBLE_EQ(sel.maximum, s.maximum) << s.duration;
    }
}

// The QObject base lets the screen see the delegate deleted; the DelegateGone test expects
// trimDelegate() to turn null.
class RecordingDelegate : public QObject, public TrimControlDelegate {
public:
    int reloads = 0;
    void reloadTableViewDataSource() override { ++reloads; }
};

class RangeTrimScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::Testing::disableAnimations();
        home = std::make_unique<testsupport::TestEnvironment>();
        media::CaptureAudioOutputOptions options;
        // The capture output's clock moves only by hand, so a started preview stays at its start
        // position for the preview test's check.
        options.manualClock = true;
        outputs = std::make_shared<media::CaptureAudioOutputProvider>(options);
        home->env().set<media::AudioOutputProvider>(outputs);
        folder = home->makeFolder("F");
        // Export works in staging + "/Trim"; the tests expect that folder empty or absent
        // afterwards.
        staging = home->makeFolder("Staging");
    }
    void TearDown() override
    {
        // The window, and the screens in it, go before the environment removes the folders they
        // use.
        window.reset();
        ui::Testing::processEvents();
        home.reset();
    }

    // Presents the trim screen in its own navigation stack over an empty root, then processes
    // events so the presentation is done before the test reads it.
    AudioTrim *open(const QString &source, TrimControlDelegate *d)
    {
        window = std::make_unique<ui::Window>();
        auto *root = new ui::ViewController;
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        ui::Testing::processEvents();
        auto *screen = new AudioTrim;
        screen->fileName = source;
        screen->setTargetFolder(folder);
        screen->setTrimDelegate(d);
        screen->setStagingFolder(staging + "/Trim");
        auto *stack = new ui::NavigationController(screen);
        root->presentViewController(stack, true);
        ui::Testing::processEvents();
        trim = screen;
        return screen;
    }
    // Save, then the name typed into the prompt and OK.
    void save(const QString &name)
    {
        trim->saveItem()->trigger();
        ui::AlertController *prompt = ui::Testing::topAlert();
        ASSERT_TRUE(prompt);
        ASSERT_EQ(prompt->title(), "Trim");
        ASSERT_EQ(prompt->textFields().size(), 1);
        EXPECT_EQ(prompt->textFields().first()->placeholderText(), "Enter File Name");
        prompt->textFields().first()->setText(name);
        ASSERT_TRUE(prompt->tapAction("OK"));
        ui::Testing::processEvents();
    }
    // The selected values are plain fields, so assigning them emits nothing; the signal is emitted
    // here so the screen picks up the new range.
    void select(double left, double right)
    {
        trim->rangeSlider()->selectedMinimumValue = float(left);
        trim->rangeSlider()->selectedMaximumValue = float(right);
        trim->rangeSlider()->layoutSubviews();
        emit trim->rangeSlider()->valueChanged();
    }
    // A closed screen is dismissed and then deleted.
    bool waitClosed()
    {
        // Waits up to 30 s for the QPointer to go null, that is, for the screen to be deleted, not
        // only dismissed.
        return QTest::qWaitFor([&] { return trim.isNull(); }, 30000);
    }
    static QStringList entries(const QString &dir)
    {
        return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    QString source(const QString &name, double seconds)
    {
        const QString path = home->doc(name);
        // The source is ALAC in an MP4 (ipod) container, so the AAC export has to re-encode it.
        EXPECT_TRUE(makeSource(path, {"-c:a", "alac", "-f", "ipod"}, seconds));
        return path;
    }

    std::unique_ptr<testsupport::TestEnvironment> home;
    std::shared_ptr<media::CaptureAudioOutputProvider> outputs;
    std::unique_ptr<ui::Window> window;
    QPointer<AudioTrim> trim;
    QString folder, staging;
};

TEST_F(RangeTrimScreenTest, SavesTheRangeAsAacUnderTheTypedName)
{
    const QString src = source("long.m4a", 12.0);
    const QByteArray before = readAll(src);
    RecordingDelegate delegate;
    open(src, &delegate);
    EXPECT_EQ(trim->title(), "Audio Trimming");
    EXPECT_NEAR(trim->duration(), 12.0, 0.01);
    // For a 12 s source, the initial selection is 2.0–12.
    EXPECT_DOUBLE_EQ(trim->leftV(), 2.0);
    EXPECT_NEAR(trim->rightV(), 12.0, 0.01);
    EXPECT_EQ(trim->view()->findChild<QLabel *>("lblFileName")->text(), "long.m4a");
    EXPECT_EQ(trim->rangeSlider()->geometry(), QRect(30, 0, 320, 160)); // the phone's 667-point screen

    // The minimum thumb dragged with the mouse moves leftV.
    RangeSlider *s = trim->rangeSlider();
    drag(s, centreOf(s->minThumb()), centreOf(s->minThumb()) + QPointF(40, 0));
    EXPECT_NEAR(trim->leftV(), s->selectedMinimumValue, 1e-6);
    EXPECT_GT(trim->leftV(), 2.5);

    // exportRange turns 2.004–9.001 into 2.00–9.01, which is 7.01 s. The tolerance below is one
    // 1024-sample AAC frame at kRate.
    select(2.004, 9.001);
    save("take");
    EXPECT_TRUE(trim->isTrim());
    ASSERT_TRUE(trim->busyOverlay());
    EXPECT_TRUE(waitClosed());
    EXPECT_EQ(delegate.reloads, 1);
    EXPECT_EQ(entries(folder), QStringList{"take.m4a"});
    const auto facts = testsupport::probe(folder + "/take.m4a");
    EXPECT_EQ(facts.codec, "aac");
    EXPECT_NEAR(facts.duration, 7.01, 1024.0 / kRate) << facts.duration;
    // The source bytes stay untouched, and the staging folder is emptied after a save.
    EXPECT_EQ(readAll(src), before);
    EXPECT_TRUE(entries(staging + "/Trim").isEmpty());
}

TEST_F(RangeTrimScreenTest, TheSourcesNameShowsAsPlainTextOnOneLine)
{
    // Markup that, drawn as rich text, paints pure green (a name holds no "/", so no closing
    // tag); a newline that would break the line.
    const QString src = home->doc("<font color=\"#00ff00\">Green\n.wav");
    ASSERT_TRUE(testsupport::writeSineWav(src, 8000, 1, 4.0));
    RecordingDelegate delegate;
    open(src, &delegate);
    auto *label = trim->view()->findChild<QLabel *>("lblFileName");
    ASSERT_TRUE(label);
    // The newline shows as U+FFFD and the markup as literal characters, so no green pixel is
    // drawn.
    EXPECT_EQ(label->text(), QString::fromUtf8("<font color=\"#00ff00\">Green\uFFFD.wav"));
    EXPECT_EQ(testsupport::pixelsOf(label, qRgb(0, 255, 0)), 0);
}

TEST_F(RangeTrimScreenTest, TypedNamesNeverRemoveOrEscape)
{
    const QString src = source("take.m4a", 3.0);
    const QString taken = home->makeFile("F/take.m4a", "keep me");
    const QString outside = home->makeFile("escape.m4a", "keep me too");
    RecordingDelegate delegate;
    open(src, &delegate);

    // Refused: the alert says why, nothing is written, the screen stays.
    const char *refused[] = {"", "   ", "a/b", "..", "../escape", ".hidden", "x\ny"};
    for (const char *name : refused) {
        SCOPED_TRACE(name);
        save(QString::fromUtf8(name));
        ui::AlertController *alert = ui::Testing::topAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), "Alert");
        // Only a name that is blank after trimming gets the "Please Enter Trim Name" message; the
        // other refusals give a different message.
        if (QString::fromUtf8(name).trimmed().isEmpty()) {
            EXPECT_EQ(alert->message(), foundation::localized("Please Enter Trim Name"));
        } else {
            EXPECT_NE(alert->message(), foundation::localized("Please Enter Trim Name"));
        }
        alert->dismiss(false);
        ui::Testing::processEvents();
        EXPECT_FALSE(trim->isTrim());
        EXPECT_FALSE(trim->isClosed());
    }
    EXPECT_EQ(entries(folder), QStringList{"take.m4a"});

    // A taken name keeps the file there and takes the next free one.
    save("take");
    ASSERT_TRUE(waitClosed());
    EXPECT_EQ(entries(folder), (QStringList{"take 1.m4a", "take.m4a"}));
    EXPECT_EQ(readAll(taken), "keep me");
    EXPECT_EQ(readAll(outside), "keep me too");
    EXPECT_EQ(testsupport::probe(folder + "/take 1.m4a").codec, "aac");
}

TEST_F(RangeTrimScreenTest, ShortSourceStartsClampedAndSaves)
{
    const QString src = source("short.m4a", 1.5);
    // A null delegate is allowed.
    open(src, nullptr);
    // For a 1.5 s source the selection starts at 0.5–1.5, so the export is 1.0 s.
    EXPECT_NEAR(trim->leftV(), 0.5, 0.01);
    EXPECT_NEAR(trim->rightV(), 1.5, 0.01);
    EXPECT_LE(trim->rangeSlider()->selectedMinimumValue, trim->rangeSlider()->selectedMaximumValue);
    save("short cut");
    ASSERT_TRUE(waitClosed());
    EXPECT_NEAR(testsupport::probe(folder + "/short cut.m4a").duration, 1.0, 1024.0 / kRate);
}

TEST_F(RangeTrimScreenTest, FailedExportAlertsAndLeavesNoFile)
{
    const QString src = source("gone.m4a", 3.0);
    RecordingDelegate delegate;
    open(src, &delegate);
    // The screen still closes, and the failure alert shows after it; no reload is sent.
    QFile::remove(src); // gone before Save
    save("never");
    ASSERT_TRUE(waitClosed());
    ui::AlertController *alert = ui::Testing::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Audio trim");
    EXPECT_EQ(alert->message(), "Trimming failed");
    EXPECT_EQ(delegate.reloads, 0);
    EXPECT_TRUE(entries(folder).isEmpty());
    EXPECT_TRUE(entries(staging + "/Trim").isEmpty());
}

TEST_F(RangeTrimScreenTest, NoDestinationFolderRefusesBeforeWriting)
{
    const QString src = source("take.m4a", 3.0);
    open(src, nullptr);
    // With an empty target folder the save is refused before the staging folder is even created.
    trim->setTargetFolder(QString());
    save("take");
    ui::AlertController *alert = ui::Testing::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Alert");
    EXPECT_FALSE(trim->isTrim());
    EXPECT_FALSE(QDir(staging + "/Trim").exists());
}

TEST_F(RangeTrimScreenTest, DelegateGoneBeforeTheScreenClosesIsNotCalled)
{
    const QString src = source("take.m4a", 3.0);
    auto delegate = std::make_unique<RecordingDelegate>();
    open(src, delegate.get());
    // The delegate is deleted while the screen is open; the screen's pointer to it must already be
    // null.
    delegate.reset();
    EXPECT_EQ(trim->trimDelegate(), nullptr);
    save("take");
    ASSERT_TRUE(waitClosed());
    EXPECT_EQ(entries(folder), QStringList{"take.m4a"});

    // Cancel on another screen: told once on the phone, and nothing stays of a running save.
    RecordingDelegate second;
    open(src, &second);
    select(0, 3);
    save("cancelled");
    // Cancel comes while the export is still running, yet the delegate is told once. The wait
    // afterwards checks that no output file appears late.
    ASSERT_TRUE(trim->saver()->isRunning());
    trim->cancelItem()->trigger();
    EXPECT_TRUE(waitClosed());
    EXPECT_EQ(second.reloads, 1);
    QTest::qWait(300);
    EXPECT_FALSE(QFile::exists(folder + "/cancelled.m4a"));
}

TEST_F(RangeTrimScreenTest, PreviewPlaysFromTheLeftThumbAndLocksTheBar)
{
    const QString src = source("take.m4a", 6.0);
    open(src, nullptr);
    select(3.0, 6.0);
    // Play toggles: while the preview plays, Save and Cancel are disabled.
    trim->playTrimmedAudio();
    ASSERT_TRUE(trim->isPreviewPlaying());
    EXPECT_FALSE(trim->saveItem()->isEnabled());
    EXPECT_FALSE(trim->cancelItem()->isEnabled());
    ASSERT_TRUE(trim->previewPlayer());
    EXPECT_NEAR(trim->previewPlayer()->currentTime(), 3.0, 0.05);
    trim->playTrimmedAudio(); // pause
    EXPECT_FALSE(trim->isPreviewPlaying());
    EXPECT_TRUE(trim->saveItem()->isEnabled());
    EXPECT_TRUE(trim->cancelItem()->isEnabled());
}

// The tablet's screen in a window on a laptop's 1280 x 800 screen, opened as it is opened: the
// play button and both Saves are where a click reaches them, and a click on Save saves.
TEST_F(RangeTrimScreenTest, OnALaptopScreenTheTabletScreenIsReachableAndSaves)
{
    qputenv("MURMELO_IDIOM", "pad");
    QScreen *laptop = testsupport::laptopScreen();
    ASSERT_NE(laptop, nullptr) << "the test main makes a 1280 x 800 screen";
    const QString src = source("take.m4a", 6.0);
    window = std::make_unique<ui::Window>();
    window->setScreen(laptop);
    window->move(laptop->geometry().topLeft() + QPoint(100, 300));
    auto *root = new ui::ViewController;
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    ui::Testing::processEvents();
    // The window is cut to the laptop's 800-point height, below the tablet design's 1024.
    ASSERT_LT(window->height(), 1024) << "cut to the screen";
    RecordingDelegate delegate;
    trim = AudioTrim::present(root, src, folder, &delegate);
    trim->setStagingFolder(staging + "/Trim");
    ui::Testing::processEvents();

    // A widget's rectangle in window coordinates, used for bounds checks and real clicks.
    auto inWindow = [&](QWidget *w) { return QRect(w->mapTo(window.get(), QPoint(0, 0)), w->size()); };
    auto *play = trim->outlet<QAbstractButton>("soundPlay");
    auto *extraSave = trim->view()->findChild<QAbstractButton *>("btnExtraSave");
    ASSERT_NE(extraSave, nullptr);
    for (QWidget *w : {static_cast<QWidget *>(play), static_cast<QWidget *>(extraSave), trim->saveItem()->widget(),
                       static_cast<QWidget *>(trim->rangeSlider())}) {
        SCOPED_TRACE(w->objectName().toStdString());
        const QRect shown = inWindow(w);
        EXPECT_TRUE(window->rect().contains(shown)) << shown.y() << "+" << shown.height();
        // childAt must find the widget or one of its children, so nothing covers it.
        QWidget *hit = window->childAt(shown.center());
        EXPECT_TRUE(hit == w || w->isAncestorOf(hit));
    }
    // On the tablet the slider spans the screen's width, below the file's name.
    EXPECT_EQ(trim->rangeSlider()->width(), window->width());
    const QRect name = inWindow(trim->view()->findChild<QLabel *>("lblFileName"));
    // The name's bottom must sit more than 65 points above the slider's vertical centre.
    EXPECT_LT(name.bottom(), inWindow(trim->rangeSlider()).top() + trim->rangeSlider()->height() / 2 - 65);

    ui::testing::click(window.get(), inWindow(play).center());
    EXPECT_TRUE(trim->isPreviewPlaying());
    ui::testing::click(window.get(), inWindow(play).center());
    EXPECT_FALSE(trim->isPreviewPlaying());

    ui::testing::click(window.get(), inWindow(extraSave).center());
    ui::AlertController *prompt = ui::Testing::topAlert();
    ASSERT_TRUE(prompt);
    ASSERT_EQ(prompt->title(), "Trim");
    prompt->textFields().first()->setText("laptop");
    ASSERT_TRUE(prompt->tapAction("OK"));
    ASSERT_TRUE(waitClosed());
    EXPECT_EQ(entries(folder), QStringList{"laptop.m4a"});
    EXPECT_GT(delegate.reloads, 0);
    window.reset();
    qunsetenv("MURMELO_IDIOM");
}

// Shorter than its design, the screen gives up the height in the slider's area: the play
// button keeps its size and stays inside, the slider's thumbs stay whole and level.
TEST_F(RangeTrimScreenTest, ShortViewsGiveWayInTheSliderArea)
{
    const QString src = source("take.m4a", 6.0);
    struct Case {
        bool pad;
        int height;
        int slider;
    } cases[] = {{false, 623, 160}, {false, 400, 154}, {false, 380, 134}, {true, 980, 160}, {true, 470, 144}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.pad ? "tablet " : "phone ") << c.height);
        if (c.pad)
            qputenv("MURMELO_IDIOM", "pad");
        open(src, nullptr);
        QWidget *view = trim->view();
        view->resize(view->width(), c.height);
        ui::Testing::processEvents();
        ASSERT_EQ(view->height(), c.height);

        RangeSlider *slider = trim->rangeSlider();
        EXPECT_EQ(slider->height(), c.slider);
        auto *play = trim->outlet<QWidget>("soundPlay");
        EXPECT_TRUE(view->rect().contains(QRect(play->mapTo(view, QPoint(0, 0)), play->size())));
        EXPECT_EQ(play->size(), QSize(64, 64));
        for (QWidget *part : {static_cast<QWidget *>(slider->minThumb()), static_cast<QWidget *>(slider->maxThumb()),
                              static_cast<QWidget *>(slider->track())}) {
            EXPECT_TRUE(slider->rect().contains(part->geometry()));
            // Each thumb and the track stay vertically centred in the shrunken slider.
            EXPECT_NEAR(part->geometry().center().y(), c.slider / 2.0, 1.0);
        }
        // The thumbs still drag.
        drag(slider, centreOf(slider->minThumb()), centreOf(slider->minThumb()) + QPointF(40, 0));
        EXPECT_GT(trim->leftV(), 2.2);
        // A fresh window per case, and the variable is unset again, so a tablet case does not leak
        // into the next one.
        window.reset();
        ui::Testing::processEvents();
        qunsetenv("MURMELO_IDIOM");
    }
}

} // namespace
