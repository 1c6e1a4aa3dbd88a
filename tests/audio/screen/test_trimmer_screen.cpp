// The trim screen driven as a user does: mouse drags on the thumbs, the buttons, the preview into
// a capture output whose clock the test moves.
#include "audio/AudioTrimmerViewController.h"
#include "audio/TrimSelection.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/export/AssetExportSession.h"
#include "platform/media/output/CaptureAudioOutput.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/interface/InterfaceLoader.h"
#include "platform/ui/media/WaveformPlot.h"
#include "platform/ui/testing/Testing.h"
#include "support/Pixels.h"
#include "support/TestEnvironment.h"
#include "../TrimTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace trimtest;

namespace {

// What the trimmer's close call-back received; calls lets a test tell one close from two.
struct Closing {
    int calls = 0;
    bool written = false;
    QUrl url;
};

class TrimmerScreenTest : public ::testing::Test {
protected:
    // Animations are off so that geometry read right after an action is final. The fixed time
    // appears in the name of the exported copy, Trim_2026_Dec_14_13_05_09.m4a. With manualClock,
    // playback moves only when a test calls advanceSeconds on the sink.
    void SetUp() override
    {
        ui::Testing::disableAnimations();
        home = std::make_unique<testsupport::TestEnvironment>();
        home->setNow(QDateTime(QDate(2026, 12, 14), QTime(13, 5, 9), Qt::UTC));
        media::CaptureAudioOutputOptions options;
        options.manualClock = true;
        outputs = std::make_shared<media::CaptureAudioOutputProvider>(options);
        home->env().set<media::AudioOutputProvider>(outputs);
        folder = home->makeFolder("F");
        foundation::NotificationCenter::defaultCenter().addObserver(&observer, "DataUpdated",
                                                                    [this](const foundation::Notification &n) {
                                                                        ++dataUpdated;
                                                                        dataUpdatedObject = n.object.value<QObject *>();
                                                                    });
    }
    // The window goes first, then pending events, including deferred deletions, run while the
    // environment they use still exists.
    void TearDown() override
    {
        window.reset();
        ui::Testing::processEvents();
        home.reset();
    }

    // A window whose root screen presents the trimmer for folder/name.
    AudioTrimmerViewController *open(const QString &name)
    {
        // Each call makes a new window; assigning it destroys any window from an earlier open in
        // the same test.
        window = std::make_unique<ui::Window>();
        auto *root = new ui::ViewController;
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        ui::Testing::processEvents();
        trimmer = AudioTrimmerViewController::presentAudioTrimmerController(
            root, QUrl::fromLocalFile(folder + "/" + name), {}, name, folder, [this](bool written, const QUrl &url) {
                ++closing.calls;
                closing.written = written;
                closing.url = url;
            });
        // Lets layout and presentation finish, so outlets have their final geometry when the
        // caller reads them.
        ui::Testing::processEvents();
        return trimmer;
    }
    template <class T>
    T *get(const char *name)
    {
        return trimmer->outlet<T>(QString::fromLatin1(name));
    }
    QWidget *container() { return get<QWidget>("viewAudioPlotContainer"); }
    QLabel *leftThumb() { return get<QLabel>("imgViewLeftThumb"); }
    QLabel *rightThumb() { return get<QLabel>("imgViewRightThumb"); }
    // Horizontal centre in parent coordinates; times come from centre × duration / container
    // width, e.g. centre 100 over 35.6 s with 0.1 s a point gives 10.0 s.
    static double centre(const QWidget *w) { return w->x() + w->width() / 2.0; }
    bool waitForWaveform()
    {
        // Polls for up to 20000 ms for a non-empty plot buffer; on timeout it answers false, so
        // the caller's ASSERT stops the test.
        return QTest::qWaitFor([&] { return !get<ui::WaveformPlot>("audioPlot")->buffer().isEmpty(); }, 20000);
    }

    // A mouse drag on w by delta, in steps, as the pointer moves.
    static void drag(QWidget *w, QPoint delta, int steps = 8)
    {
        // The drag starts at the widget's centre in global coordinates; sendEvent delivers each
        // event at once, so the thumb has moved when drag returns.
        const QPoint start = w->mapToGlobal(QPoint(w->width() / 2, w->height() / 2));
        auto send = [w](QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons buttons) {
            QMouseEvent e(type, QPointF(w->mapFromGlobal(global)), QPointF(global), button, buttons, Qt::NoModifier);
            QApplication::sendEvent(w, &e);
        };
        send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        for (int i = 1; i <= steps; ++i)
            send(QEvent::MouseMove, start + delta * i / steps, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, start + delta, Qt::LeftButton, Qt::NoButton);
    }
    QStringList entries() const
    {
        // Sorted by name, hidden files included and . and .. left out, so an extra file of any
        // kind changes the list.
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    std::unique_ptr<testsupport::TestEnvironment> home;
    std::shared_ptr<media::CaptureAudioOutputProvider> outputs;
    std::unique_ptr<ui::Window> window;
    // Not owned here; tests that outlive the screen watch it through a QPointer.
    AudioTrimmerViewController *trimmer = nullptr;
    QString folder;
    QObject observer;
    int dataUpdated = 0;
    QObject *dataUpdatedObject = nullptr;
    Closing closing;
};

TEST_F(TrimmerScreenTest, OpensWithDurationWaveformAndTheSelectionOfItsThumbs)
{
    // 75.5 s at 8000 Hz mono: the duration label shows minutes:seconds.hundredths, "01:15.50".
    ASSERT_TRUE(testsupport::writeSineWav(folder + "/long.wav", 8000, 1, 75.5));
    open("long.wav");
    ASSERT_TRUE(trimmer->view()->isVisible());
    EXPECT_EQ(get<QLabel>("lblFileNewName")->text(), "long.wav");
    EXPECT_EQ(get<QLabel>("lblAudioDuration")->text(), "01:15.50");
    EXPECT_DOUBLE_EQ(trimmer->audioDuration(), 75.5);

    const double width = container()->width();
    // The selection starts from where the thumbs stand, not from a stored value: each time is the
    // thumb's centre scaled by duration over container width.
    EXPECT_DOUBLE_EQ(trimmer->audioTrimStartTime(), centre(leftThumb()) * 75.5 / width);
    EXPECT_DOUBLE_EQ(trimmer->audioTrimEndTime(), centre(rightThumb()) * 75.5 / width);
    EXPECT_LT(trimmer->audioTrimStartTime(), trimmer->audioTrimEndTime());
    auto *startLabel = get<QLabel>("lblAudioStartTime");
    auto *endLabel = get<QLabel>("lblAudioEndTime");
    EXPECT_EQ(startLabel->text(), TrimSelection::timeFormatted(trimmer->audioTrimStartTime(), false));
    EXPECT_EQ(endLabel->text(), TrimSelection::timeFormatted(trimmer->audioTrimEndTime(), false));
    // Labels ride on their thumbs, inside the container.
    EXPECT_EQ(startLabel->x(), 0);
    // right() + 1 is the label's exclusive right edge, so the end label ends exactly at the
    // container's right side.
    EXPECT_EQ(endLabel->geometry().right() + 1, int(width));

    auto *plot = get<ui::WaveformPlot>("audioPlot");
    EXPECT_EQ(plot->borderWidth(), 2.0);
    EXPECT_EQ(plot->borderColor(), QColor(21, 21, 21));
    EXPECT_EQ(plot->color(), QColor(216, 0, 20));
    EXPECT_EQ(plot->backgroundColor(), QColor(Qt::black));
    EXPECT_TRUE(plot->shouldFill() && plot->shouldMirror());
    ASSERT_TRUE(waitForWaveform());
    const QVector<float> points = plot->buffer();
    // The plot holds 1024 points; each is over 0.4 because the sine runs through the whole file.
    ASSERT_EQ(points.size(), 1024);
    EXPECT_GT(*std::min_element(points.begin(), points.end()), 0.4f);
}

TEST_F(TrimmerScreenTest, TheNameShowsAsPlainTextOnOneLine)
{
    // Markup that, drawn as rich text, paints pure green (a name holds no "/", so no closing
    // tag); a newline that would break the line.
    const QString name = "<font color=\"#00ff00\">Green\n.wav";
    ASSERT_TRUE(testsupport::writeSineWav(folder + "/" + name, 8000, 1, 2.0));
    open(name);
    QLabel *label = get<QLabel>("lblFileNewName");
    // The newline arrives as U+FFFD and the markup is shown as characters, so the label stays on
    // one line.
    EXPECT_EQ(label->text(), QString::fromUtf8("<font color=\"#00ff00\">Green\uFFFD.wav"));
    // No pure green pixel means the markup was not drawn as rich text.
    EXPECT_EQ(testsupport::pixelsOf(label, qRgb(0, 255, 0)), 0);
}

TEST_F(TrimmerScreenTest, ThumbsFollowHorizontalDragsOnlyAndNeverCross)
{
    ASSERT_TRUE(testsupport::writeSineWav(folder + "/t.wav", 8000, 1, 35.6)); // 0.1 s a point
    open("t.wav");
    const double width = container()->width();
    const double before = centre(leftThumb());

    drag(leftThumb(), {0, 60}); // vertical: no pan
    EXPECT_EQ(centre(leftThumb()), before);

    // The vertical 5 is ignored; the centre moves by exactly 89 points.
    drag(leftThumb(), {89, 5});
    EXPECT_EQ(centre(leftThumb()), before + 89);
    EXPECT_NEAR(trimmer->audioTrimStartTime(), (before + 89) * 35.6 / width, 1e-9);
    EXPECT_EQ(get<QLabel>("lblAudioStartTime")->text(),
              TrimSelection::timeFormatted(trimmer->audioTrimStartTime(), false));

    // Far past the other thumb: it stops 1.0 s before it; further inward drags do nothing.
    drag(leftThumb(), {400, 0});
    const double selection = trimmer->audioTrimEndTime() - trimmer->audioTrimStartTime();
    // The thumb stops on a whole point, so the gap may pass 1.0 s by less than one point's 0.1 s.
    EXPECT_GE(selection, 1.0 - 1e-9);
    EXPECT_LT(selection, 1.1);
    // At the minimum gap an inward drag of the other thumb changes nothing.
    drag(rightThumb(), {-30, 0});
    EXPECT_EQ(trimmer->audioTrimEndTime() - trimmer->audioTrimStartTime(), selection);
    drag(leftThumb(), {-30, 0}); // outward still works
    // 30 points at 0.1 s a point add 3.0 s.
    EXPECT_NEAR(trimmer->audioTrimEndTime() - trimmer->audioTrimStartTime(), selection + 3.0, 1e-9);

    // Past the container's ends: the centre stops on the end.
    drag(rightThumb(), {500, 0});
    EXPECT_EQ(centre(rightThumb()), width);
    // A centre on the container's width maps to the full 35.6 s.
    EXPECT_DOUBLE_EQ(trimmer->audioTrimEndTime(), 35.6);
    drag(leftThumb(), {-500, 0});
    EXPECT_EQ(centre(leftThumb()), 0);
    // Short times show seconds.hundredths only, so the start reads "00.00".
    EXPECT_EQ(get<QLabel>("lblAudioStartTime")->text(), "00.00");
    EXPECT_EQ(get<QLabel>("lblAudioStartTime")->x(), 0);
}

TEST_F(TrimmerScreenTest, PreviewPlaysTheSelectionWithAPlayHead)
{
    ASSERT_TRUE(testsupport::writeSineWav(folder + "/t.wav", 8000, 1, 35.6));
    open("t.wav");
    // The start assertion below shows the left centre begins 6 points in, so +94 puts it at 100,
    // i.e. 10.0 s.
    drag(leftThumb(), {94, 0}); // 10 s
    drag(rightThumb(), {-150, 0});
    const double start = trimmer->audioTrimStartTime(), end = trimmer->audioTrimEndTime();
    ASSERT_NEAR(start, 10.0, 1e-9);

    ASSERT_TRUE(ui::Testing::clickButton("Play", trimmer->view()));
    ASSERT_TRUE(trimmer->isPlaying());
    // The play button marks playing with its "selected" property.
    EXPECT_TRUE(get<QAbstractButton>("btnPlayPause")->property("selected").toBool());
    EXPECT_NEAR(trimmer->audioPlayer()->currentTime(), start, 0.01);
    // The sink that playback opened on the capture provider; its clock moves only through
    // advanceSeconds.
    auto sink = outputs->last();
    ASSERT_TRUE(sink);

    // Half-way: the play-head stands there.
    sink->advanceSeconds((end - start) / 2);
    auto *line = get<QWidget>("imgViewAudioIndicatorLine");
    ASSERT_TRUE(QTest::qWaitFor([&] { return line->isVisible(); }, 2000));
    // Gives the play-head time to take the new position before its place is read.
    QTest::qWait(150);
    // Half-way is the selection's midpoint in points, (start + end) / 2 × width / 35.6, within 1.5
    // points.
    EXPECT_NEAR(centre(line), container()->width() * (start + end) / 2 / 35.6, 1.5);

    // At the end of the selection it stops by itself.
    sink->advanceSeconds((end - start) / 2 + 0.05);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !trimmer->isPlaying(); }, 2000));
    EXPECT_FALSE(line->isVisible());
    EXPECT_FALSE(get<QAbstractButton>("btnPlayPause")->property("selected").toBool());
    // Captured frames over the sample rate give the seconds played, which match the selection, not
    // the file.
    EXPECT_NEAR(sink->capturedFrames() / double(sink->format().sampleRate), end - start, 0.1);

    // Play again starts at the start again; a drag stops it.
    ASSERT_TRUE(ui::Testing::clickButton("Play", trimmer->view()));
    // Starting again begins at the selection's start, not where the last play ended.
    EXPECT_NEAR(trimmer->audioPlayer()->currentTime(), start, 0.01);
    drag(leftThumb(), {-10, 0});
    EXPECT_FALSE(trimmer->isPlaying());
}

TEST_F(TrimmerScreenTest, SaveWritesTheRangeBesideTheSourceAndClosesOnce)
{
    // A 6 s M4A from the third source kind; its bytes are kept to show the source is left
    // unchanged.
    ASSERT_TRUE(makeSource(folder + "/x.m4a", kSourceKinds[2].encoder, 6.0));
    const QByteArray source = readAll(folder + "/x.m4a");
    open("x.m4a");
    drag(rightThumb(), {-100, 0});
    const double selection = trimmer->audioTrimEndTime() - trimmer->audioTrimStartTime();
    // Turns null once the screen is deleted, which the checks below rely on.
    QPointer<AudioTrimmerViewController> screen = trimmer;

    ASSERT_TRUE(ui::Testing::clickButton("Save", trimmer->view()));
    // The trim button while the copy is written joins that export.
    if (screen)
        ui::Testing::clickButton("Trim", screen->view());
    // The export finishes asynchronously, so the test waits up to 30000 ms for the close
    // call-back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return closing.calls > 0; }, 30000));
    // A short wait and an event pass let deferred deletion and any second close show before
    // counting.
    QTest::qWait(50);
    ui::Testing::processEvents();

    // The copy's name comes from the fixed time set in SetUp.
    const QString copy = folder + "/Trim_2026_Dec_14_13_05_09.m4a";
    EXPECT_EQ(closing.calls, 1);
    EXPECT_TRUE(closing.written);
    EXPECT_EQ(closing.url, QUrl::fromLocalFile(copy));
    EXPECT_EQ(dataUpdated, 1);
    EXPECT_TRUE(screen.isNull()) << "closed and released";
    EXPECT_EQ(entries(), (QStringList{"Trim_2026_Dec_14_13_05_09.m4a", "x.m4a"}));
    EXPECT_EQ(readAll(folder + "/x.m4a"), source);
    const auto facts = testsupport::probe(copy);
    // The copy's codec is ALAC, and its length matches the selection within 4096 frames at kRate.
    EXPECT_EQ(facts.codec, "alac");
    EXPECT_NEAR(facts.duration, selection, 4096.0 / kRate);
}

TEST_F(TrimmerScreenTest, CancelWritesNothingAndStillPostsDataUpdated)
{
    ASSERT_TRUE(makeSource(folder + "/x.wav", kSourceKinds[0].encoder, 60.0));
    const QStringList before = entries();
    open("x.wav");
    // Save starts an export, so Cancel has one under way to stop.
    ASSERT_TRUE(ui::Testing::clickButton("Save", trimmer->view())); // an export under way is stopped too
    QObject *screen = trimmer;
    ASSERT_TRUE(ui::Testing::clickButton("Cancel", trimmer->view()));
    // Cancel closes at once, before any event pass, with written false and an empty URL.
    EXPECT_EQ(closing.calls, 1);
    EXPECT_FALSE(closing.written);
    EXPECT_TRUE(closing.url.isEmpty());
    EXPECT_EQ(dataUpdated, 1);
    // The DataUpdated post names the screen as its object.
    EXPECT_EQ(dataUpdatedObject, screen);
    // Time for a stopped export to leave a file or call close a second time, which the checks
    // below rule out.
    QTest::qWait(300);
    ui::Testing::processEvents();
    EXPECT_EQ(entries(), before);
    EXPECT_EQ(closing.calls, 1);
}

TEST_F(TrimmerScreenTest, MissingOrUncopyableSourcesLeaveTheScreenOpen)
{
    {
        // A source that does not exist: the screen still opens, with every time at zero.
        LogCatcher log;
        open("gone.wav");
        EXPECT_EQ(get<QLabel>("lblAudioDuration")->text(), "00:00.00");
        EXPECT_EQ(get<QLabel>("lblAudioStartTime")->text(), "00.00");
        EXPECT_EQ(get<QLabel>("lblAudioEndTime")->text(), "00.00");
        // Save and Play do nothing visible; Play logs an audioPlayer error and does not start.
        ASSERT_TRUE(ui::Testing::clickButton("Save", trimmer->view()));
        ASSERT_TRUE(ui::Testing::clickButton("Play", trimmer->view()));
        EXPECT_FALSE(trimmer->isPlaying());
        EXPECT_TRUE(log.contains("Error in audioPlayer: "));
        // Time for any delayed close or write to happen before the checks.
        QTest::qWait(100);
        EXPECT_FALSE(trimmer->isClosed());
        EXPECT_TRUE(entries().isEmpty());
        EXPECT_TRUE(get<ui::WaveformPlot>("audioPlot")->buffer().isEmpty());
        // Leaves the screen by Cancel, which counts as the one close in closing.calls.
        ASSERT_TRUE(ui::Testing::clickButton("Cancel", trimmer->view()));
    }
    {
        // MP3 packets under an .m4a name cannot be copied into an M4A.
        ASSERT_TRUE(testsupport::makeAudio(folder + "/song.m4a", "0.5*sin(2*PI*440*t)", 3.0, kRate, 1,
                                           {"-c:a", "libmp3lame", "-f", "mp3"}));
        const QStringList before = entries();
        LogCatcher log;
        // Opening again replaces the first window, and closing carries over, hence the count of 1
        // below.
        open("song.m4a");
        ASSERT_TRUE(ui::Testing::clickButton("Save", trimmer->view()));
        // The export fails asynchronously; the logged message is the sign it ended.
        ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains("Export failed: "); }, 20000));
        QTest::qWait(50);
        EXPECT_FALSE(trimmer->isClosed());
        EXPECT_FALSE(trimmer->isAudioTrimmed());
        EXPECT_EQ(entries(), before);
        EXPECT_EQ(closing.calls, 1); // only the Cancel above
    }
}

TEST_F(TrimmerScreenTest, ResetAndTheTrimToggle)
{
    ASSERT_TRUE(testsupport::writeSineWav(folder + "/t.wav", 8000, 1, 20.0));
    open("t.wav");
    const QPoint leftBefore = leftThumb()->pos(), rightBefore = rightThumb()->pos();
    drag(leftThumb(), {50, 0});
    drag(rightThumb(), {-50, 0});
    ASSERT_TRUE(ui::Testing::clickButton("Reset", trimmer->view()));
    const QPoint plot = get<QWidget>("audioPlot")->pos();
    // 667 is the phone layout's height, where Reset puts the thumbs 14 points above the plot and
    // 344 points apart.
    EXPECT_EQ(window->height(), 667);
    EXPECT_EQ(leftThumb()->pos(), plot + QPoint(0, -14));
    EXPECT_EQ(rightThumb()->pos(), plot + QPoint(344, -14));
    // Reset returns the thumbs to where they stood on opening.
    EXPECT_EQ(leftThumb()->pos(), leftBefore);
    EXPECT_EQ(rightThumb()->pos(), rightBefore);
    EXPECT_DOUBLE_EQ(trimmer->audioTrimStartTime(), centre(leftThumb()) * 20.0 / container()->width());

    // The selected toggle shows the thumbs again and unselects itself.
    trimmer->hideUnhideControls(true);
    EXPECT_FALSE(leftThumb()->isVisible());
    auto *toggle = get<QAbstractButton>("btnEditTrimmedAudio");
    EXPECT_TRUE(toggle->property("selected").toBool());
    ASSERT_TRUE(ui::Testing::clickButton("Trim", trimmer->view()));
    EXPECT_TRUE(leftThumb()->isVisible() && get<QLabel>("lblAudioEndTime")->isVisible());
    EXPECT_FALSE(toggle->property("selected").toBool());
    EXPECT_FALSE(trimmer->isClosed());
}

TEST_F(TrimmerScreenTest, TabletLayoutKeepsItsResetPlacementInside)
{
    // "pad" in MURMELO_IDIOM selects the tablet layout: height 1024, thumbs 18 points above the
    // plot and 680 apart.
    qputenv("MURMELO_IDIOM", "pad");
    ASSERT_TRUE(testsupport::writeSineWav(folder + "/t.wav", 8000, 1, 10.0));
    open("t.wav");
    EXPECT_EQ(window->height(), 1024);
    trimmer->resetAudioPlayer();
    const QPoint plot = get<QWidget>("audioPlot")->pos();
    EXPECT_EQ(rightThumb()->pos(), plot + QPoint(680, -18));
    // After resetAudioPlayer the end time lies between 9.5 s and the full 10.0 s.
    EXPECT_LE(trimmer->audioTrimEndTime(), 10.0);
    EXPECT_GT(trimmer->audioTrimEndTime(), 9.5);
    // The window goes before the variable is unset.
    window.reset();
    qunsetenv("MURMELO_IDIOM");
}

// Shorter than its design, the screen gives up the height in its waveform area alone: the
// buttons keep their size and stay inside, the plot and thumbs fit their container.
TEST_F(TrimmerScreenTest, ShortViewsGiveWayInTheWaveformArea)
{
    ASSERT_TRUE(testsupport::writeSineWav(folder + "/t.wav", 8000, 1, 10.0));
    // One view height per case, with the waveform area's height and the Reset and Trim size
    // expected at that height.
    struct Case {
        bool pad;
        int height;
        int container; // the waveform area's height
        QSize button;  // Reset and Trim
    } cases[] = {
        {false, 667, 230, {90, 44}},  {false, 600, 230, {90, 44}}, {false, 520, 174, {90, 44}},
        {true, 1024, 320, {140, 44}}, {true, 800, 284, {140, 44}}, {true, 700, 184, {140, 44}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.pad ? "tablet " : "phone ") << c.height);
        if (c.pad)
            qputenv("MURMELO_IDIOM", "pad");
        open("t.wav");
        QWidget *view = trimmer->view();
        // The view is resized after opening, and events are processed, so the layout reacts to the
        // new height.
        view->resize(view->width(), c.height);
        ui::Testing::processEvents();
        ASSERT_EQ(view->height(), c.height);

        EXPECT_EQ(container()->height(), c.container);
        for (const char *name : {"btnCancel", "btnUpload", "lblHint", "btnReset", "btnPlayPause", "btnEditTrimmedAudio"}) {
            auto *w = get<QWidget>(name);
            // Each control's rectangle, mapped into the view, must lie wholly inside it.
            EXPECT_TRUE(view->rect().contains(QRect(w->mapTo(view, QPoint(0, 0)), w->size()))) << name;
        }
        EXPECT_EQ(get<QWidget>("btnReset")->size(), c.button);
        EXPECT_EQ(get<QWidget>("btnEditTrimmedAudio")->size(), c.button);
        EXPECT_EQ(get<QWidget>("btnPlayPause")->size(), QSize(64, 64));
        const QRect plot = get<QWidget>("audioPlot")->geometry();
        EXPECT_TRUE(container()->rect().contains(plot));
        // The space below the plot equals the space above it.
        EXPECT_EQ(container()->height() - plot.bottom() - 1, plot.top()) << "the plot keeps its margins";
        for (QWidget *thumb : {static_cast<QWidget *>(leftThumb()), static_cast<QWidget *>(rightThumb())}) {
            EXPECT_TRUE(container()->rect().contains(thumb->geometry()));
            // Both thumbs stay inside the container, vertically centred on the plot.
            EXPECT_EQ(thumb->geometry().center().y(), plot.center().y());
        }
        EXPECT_EQ(get<QWidget>("imgViewAudioIndicatorLine")->height(), plot.height());
        // Dragging and Reset work the same in a short view.
        drag(leftThumb(), {60, 0});
        EXPECT_GT(trimmer->audioTrimStartTime(), 0.5);
        ASSERT_TRUE(ui::Testing::clickButton("Reset", view));
        // Reset places the right thumb at the same offset from the plot as at full height.
        EXPECT_EQ(rightThumb()->pos(), plot.topLeft() + (c.pad ? QPoint(680, -18) : QPoint(344, -14)));
        // Each case closes its window and clears the tablet setting, so the next case opens fresh.
        window.reset();
        ui::Testing::processEvents();
        qunsetenv("MURMELO_IDIOM");
    }
}

} // namespace
