// Trimming a recording from the library: the trim screen over the folder, a thumb dragged,
// Save, and the copy listed beside the untouched source.
#include "LibraryScreenFixture.h"

#include "audio/AudioTrimmerViewController.h"
#include "platform/media/output/CaptureAudioOutput.h"
#include "platform/ui/table/SwipeTableCell.h"
#include "platform/ui/testing/Testing.h"
#include "support/AudioFixtures.h"
#include "support/TestScreens.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>

namespace librarytest {
namespace {

// An empty array when the file cannot be opened, so a missing source also fails the before/after
// comparison.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Presses at the widget's centre, moves in five equal steps and releases at the full offset: for
// dx 100 the moves are at +20, +40, +60, +80, +100 px, with the left button held throughout.
void dragBy(QWidget *w, int dx)
{
    const QPoint start = w->mapToGlobal(QPoint(w->width() / 2, w->height() / 2));
    auto send = [w](QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(w->mapFromGlobal(global)), QPointF(global), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= 5; ++i)
        send(QEvent::MouseMove, start + QPoint(dx * i / 5, 0), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, start + QPoint(dx, 0), Qt::LeftButton, Qt::NoButton);
}

TEST_F(LibraryScreenTest, TrimmingARecordingListsTheCopyAndKeepsTheSource)
{
    // The capture audio output provider is installed before any screen opens, so the screens use
    // it from the start.
    env->env().set<media::AudioOutputProvider>(std::make_shared<media::CaptureAudioOutputProvider>());
    // A fixed clock gives the copy a known name: 09:30:00 on 14 Dec 2026 becomes
    // Trim_2026_Dec_14_09_30_00.
    env->setNow(QDateTime(QDate(2026, 12, 14), QTime(9, 30, 0), Qt::UTC));
    const QString source = addRecording("take.wav", "take.wav");
    const QByteArray before = bytesOf(source);
    openRoot();

    // Swipe the row and tap its trim button.
    ui::SwipeTableCell *cell = ui::testing::swipeRow(table(), rowNamed("take.wav"), ui::SwipeDirection::RightToLeft);
    ASSERT_NE(cell, nullptr);
    settle();
    // The trim button is looked up by object name, not position, so reordered swipe buttons do not
    // break the test.
    int trim = -1;
    for (int i = 0; i < cell->rightButtons().size(); ++i)
        if (cell->rightButtons()[i]->objectName() == "swipeTrim")
            trim = i;
    ASSERT_GE(trim, 0);
    ASSERT_TRUE(ui::testing::tapSwipeButton(cell, ui::SwipeDirection::RightToLeft, trim));
    settle();
    QPointer<AudioTrimmerViewController> trimmer = qobject_cast<AudioTrimmerViewController *>(
        nav->presentedViewController());
    ASSERT_NE(trimmer, nullptr);
    ASSERT_TRUE(trimmer->view()->isVisible());

    auto *left = trimmer->outlet<QWidget>("imgViewLeftThumb");
    dragBy(left, 100);
    // The length of the selection is taken after the drag and later compared with the copy's
    // duration.
    const double selection = trimmer->audioTrimEndTime() - trimmer->audioTrimStartTime();
    // A start past 0.8 s shows that the 100 px drag moved the left thumb.
    ASSERT_GT(trimmer->audioTrimStartTime(), 0.8);

    ASSERT_TRUE(ui::Testing::clickButton("Save", trimmer->view()));
    // The QPointer goes null when the trimmer is destroyed after Save; that is the signal that the
    // copy was written, allowed up to 30 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return trimmer.isNull(); }, 30000));
    settle();

    const QString copy = env->doc("Trim_2026_Dec_14_09_30_00.wav");
    ASSERT_TRUE(QFile::exists(copy));
    EXPECT_TRUE(allRowNames().join("|").contains("Trim_2026_Dec_14_09_30_00")) << allRowNames().join("|").toStdString();
    // The source must be byte for byte unchanged, and the copy's length must match the selection
    // to within 1 ms.
    EXPECT_EQ(bytesOf(source), before);
    EXPECT_NEAR(testsupport::probe(copy).duration, selection, 0.001);
    EXPECT_EQ(nav->presentedViewController(), nullptr);
}

// The library in a window on a laptop's 1280 x 800 screen, for the phone (false) and the tablet
// (true): the tablet's window is cut to the screen, and the trim screen gives up the height in
// its waveform area, so its buttons stay where a click reaches them.
class LaptopTrimTest : public LibraryScreenTest, public ::testing::WithParamInterface<bool> {
protected:
    // The base teardown runs first, then MURMELO_IDIOM is cleared, so a tablet run that stops at
    // an ASSERT does not leave later tests on the tablet.
    void TearDown() override
    {
        LibraryScreenTest::TearDown();
        qunsetenv("MURMELO_IDIOM");
    }
    // Swipes the row and taps its trim button; the trim screen it presents, or null.
    AudioTrimmerViewController *swipeToTrim(const QString &name)
    {
        ui::SwipeTableCell *cell = ui::testing::swipeRow(table(), rowNamed(name), ui::SwipeDirection::RightToLeft);
        if (!cell)
            return nullptr;
        settle();
        int trim = -1;
        for (int i = 0; i < cell->rightButtons().size(); ++i)
            if (cell->rightButtons()[i]->objectName() == "swipeTrim")
                trim = i;
        // Null when the cell has no trim button or the tap on it fails, so the caller's null check
        // covers both.
        if (trim < 0 || !ui::testing::tapSwipeButton(cell, ui::SwipeDirection::RightToLeft, trim))
            return nullptr;
        settle();
        return qobject_cast<AudioTrimmerViewController *>(nav->presentedViewController());
    }
};

TEST_P(LaptopTrimTest, TheTrimScreenFitsTheWindowAndItsTrimButtonTrims)
{
    const bool pad = GetParam();
    if (pad)
        qputenv("MURMELO_IDIOM", "pad");
    QScreen *laptop = testsupport::laptopScreen();
    ASSERT_NE(laptop, nullptr) << "the test main makes a 1280 x 800 screen";
    env->setNow(QDateTime(QDate(2026, 12, 14), QTime(9, 30, 0), Qt::UTC));
    const QString source = addRecording("take.wav", "take.wav");

    // The callback puts the window on the laptop screen, 100 px right of and 300 px below its
    // top-left corner.
    openRoot(pad ? QStringLiteral("AudioDirectory_ipad") : QStringLiteral("AudioDirectory"), [&](ui::Window *w) {
        w->setScreen(laptop);
        w->move(laptop->geometry().topLeft() + QPoint(100, 300));
    });
    // The whole frame must fit the screen's available area; the phone window keeps its full 667 px
    // height, while the tablet window is cut shorter than 1024.
    ASSERT_TRUE(laptop->availableGeometry().contains(window->frameGeometry()));
    if (pad)
        ASSERT_LT(window->height(), 1024) << "cut to the screen";
    else
        ASSERT_EQ(window->height(), 667);

    QPointer<AudioTrimmerViewController> trimmer = swipeToTrim("take.wav");
    ASSERT_NE(trimmer, nullptr);
    // A widget's rectangle in window coordinates, so it can be compared with the window's
    // rectangle and used for clicks.
    auto inWindow = [&](QWidget *w) { return QRect(w->mapTo(window, QPoint(0, 0)), w->size()); };
    // Each control must lie inside the window, and a hit test at its centre must land on it or on
    // one of its children, so a real click reaches it.
    for (const char *name : {"btnCancel", "btnUpload", "lblHint", "btnReset", "btnPlayPause", "btnEditTrimmedAudio"}) {
        SCOPED_TRACE(name);
        auto *w = trimmer->outlet<QWidget>(name);
        const QRect shown = inWindow(w);
        EXPECT_TRUE(window->rect().contains(shown)) << shown.y() << "+" << shown.height();
        QWidget *hit = window->childAt(shown.center());
        EXPECT_TRUE(hit == w || w->isAncestorOf(hit));
    }
    // The buttons keep their size; the waveform area gives up what the window lacks.
    EXPECT_EQ(trimmer->outlet<QWidget>("btnEditTrimmedAudio")->size(), pad ? QSize(140, 44) : QSize(90, 44));
    EXPECT_EQ(trimmer->outlet<QWidget>("btnPlayPause")->size(), QSize(64, 64));
    auto *container = trimmer->outlet<QWidget>("viewAudioPlotContainer");
    auto *plot = trimmer->outlet<QWidget>("audioPlot");
    // Only the waveform container shrinks on the cut tablet window; on the phone it keeps 230 px,
    // and the plot and thumbs must still fit inside it.
    if (pad)
        EXPECT_LT(container->height(), 320);
    else
        EXPECT_EQ(container->height(), 230);
    EXPECT_TRUE(container->rect().contains(plot->geometry()));
    auto *left = trimmer->outlet<QWidget>("imgViewLeftThumb");
    auto *right = trimmer->outlet<QWidget>("imgViewRightThumb");
    EXPECT_TRUE(container->rect().contains(left->geometry()));

    // Reset places the thumbs by the device's screen, not by the window's cut height.
    ui::testing::click(window, inWindow(trimmer->outlet<QWidget>("btnReset")).center());
    EXPECT_EQ(right->pos(), plot->pos() + (pad ? QPoint(680, -18) : QPoint(344, -14)));

    dragBy(left, 100);
    const double selection = trimmer->audioTrimEndTime() - trimmer->audioTrimStartTime();
    // A start past 0.3 s shows that the drag took effect.
    ASSERT_GT(trimmer->audioTrimStartTime(), 0.3);
    // Trim is clicked through the window rather than called directly, so a control placed off the
    // window would fail here.
    ui::testing::click(window, inWindow(trimmer->outlet<QWidget>("btnEditTrimmedAudio")).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return trimmer.isNull(); }, 30000)) << "the click on Trim wrote the copy";
    settle();
    const QString copy = env->doc("Trim_2026_Dec_14_09_30_00.wav");
    ASSERT_TRUE(QFile::exists(copy));
    EXPECT_NEAR(testsupport::probe(copy).duration, selection, 0.001);
    EXPECT_TRUE(allRowNames().contains("Trim_2026_Dec_14_09_30_00.wav")) << allRowNames().join("|").toStdString();
}

// Runs once as the phone (false) and once as the tablet (true); the name generator labels them
// Phone and Tablet.
INSTANTIATE_TEST_SUITE_P(Idioms, LaptopTrimTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Tablet" : "Phone"; });

} // namespace
} // namespace librarytest
