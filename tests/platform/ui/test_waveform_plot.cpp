/*
 * Tests three media views. WaveformPlot must draw a whole sample buffer as a filled shape mirrored
 * about the centre line, under a border, redrawn at each size, with its amplitudes clamped and NaN
 * drawn as silence. BarVisualizerView must spread each fed level outward from the middle bars,
 * symmetrically, either step by step with animations off or over time with them on, and must
 * return to its rest heights. The last test checks that an interface file can place both WaveView
 * and WaveformPlot. The image checks find the waveform by colour through waveRows.
 */
#include "platform/ui/look/Animations.h"
#include "platform/ui/interface/InterfaceLoader.h"
#include "platform/ui/media/BarVisualizerView.h"
#include "platform/ui/media/WaveView.h"
#include "platform/ui/media/WaveformPlot.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using ui::BarVisualizerView;
using ui::WaveformPlot;

namespace {

// waveRows picks this colour out by high red and low green, a test that the dark grey border
// colour fails.
const QColor kWave(216, 0, 20);
const QColor kBorder(21, 21, 21);

// Rows of column x in the waveform's colour (edges smoothed into the background count), as
// [first, last].
std::pair<int, int> waveRows(const QImage &image, int x)
{
    int first = -1, last = -1;
    for (int y = 0; y < image.height(); ++y) {
        const QColor c(image.pixel(x, y));
        // Blends of kWave with the black background keep green near zero and red above 100 while
        // they are bright enough, so smoothed edges count as waveform.
        if (c.red() > 100 && c.green() < 40) {
            if (first < 0)
                first = y;
            last = y;
        }
    }
    return {first, last};
}

TEST(WaveformPlot, DrawsTheWholeBufferFilledAndMirroredInsideItsBorder)
{
    // Quiet, loud, quiet: the outline of a take with speech in the middle.
    QVector<float> buffer(1024, 0.0f);
    // Samples 256 to 767 of 1024 are loud, so across 300 columns column 150 lands among them and
    // column 30 does not.
    for (int i = 256; i < 768; ++i)
        buffer[i] = 0.8f;
    WaveformPlot plot;
    plot.resize(300, 100);
    plot.setBackgroundColor(Qt::black);
    plot.setColor(kWave);
    plot.setBorder(2.0, kBorder);
    plot.updateBuffer(buffer, 1024);
    QImage image = plot.grab().toImage();

    // Loud part: 0.8 of the half height either side of the centre line (50 +- 40).
    auto loud = waveRows(image, 150);
    // 50 - 0.8 * 50 = 10 for the top; the bottom is 50 + 40 - 1 = 89.
    EXPECT_NEAR(loud.first, 10, 1);
    EXPECT_NEAR(loud.second, 89, 1);
    // Quiet part: only the centre line.
    auto quiet = waveRows(image, 30);
    EXPECT_NEAR(quiet.first, 49, 1);
    EXPECT_LE(quiet.second - quiet.first, 2);
    EXPECT_EQ(QColor(image.pixel(30, 20)), QColor(Qt::black));
    // The border, 2 wide, over everything at the edges.
    for (const QPoint p : {QPoint(0, 50), QPoint(1, 50), QPoint(299, 50), QPoint(150, 0), QPoint(150, 99)})
        EXPECT_EQ(QColor(image.pixel(p)), kBorder) << p.x() << "," << p.y();
    EXPECT_NE(QColor(image.pixel(2, 20)), kBorder);

    // Redrawn to the new size.
    plot.resize(600, 200);
    image = plot.grab().toImage();
    loud = waveRows(image, 300);
    // At double the size, 100 ± 0.8 * 100 gives rows 20 to 179.
    EXPECT_NEAR(loud.first, 20, 1);
    EXPECT_NEAR(loud.second, 179, 1);
    EXPECT_EQ(QColor(image.pixel(599, 100)), kBorder);
}

TEST(WaveformPlot, LengthLimitsTheBufferAndAmplitudesAreClamped)
{
    WaveformPlot plot;
    plot.resize(100, 100);
    // A length of 3 keeps {1.0, 5.0, NaN} and drops the two 0.5 samples.
    plot.updateBuffer({1.0f, 5.0f, NAN, 0.5f, 0.5f}, 3);
    EXPECT_EQ(plot.buffer().size(), 3);
    const QImage image = plot.grab().toImage();
    EXPECT_EQ(waveRows(image, 50).first, 0); // 5.0 reaches the edge and no further
    EXPECT_EQ(waveRows(image, 50).second, 99);
    EXPECT_NEAR(waveRows(image, 99).first, 49, 1); // NaN is silence
}

TEST(BarVisualizer, BarsFollowTheFedLevelFromTheMiddleOutwards)
{
    ui::Animations::setEnabled(false);
    BarVisualizerView bars(20);
    EXPECT_EQ(bars.numberOfBars(), 20);
    EXPECT_FALSE(bars.size().isEmpty());
    const auto rest = bars.barHeights();

    bars.setLevel(0.f); // not started: nothing moves
    EXPECT_EQ(bars.barHeights(), rest);

    bars.start();
    EXPECT_TRUE(bars.isAnimating());
    bars.setLevel(0.f); // loud: the middle bars rise to the top
    auto h = bars.barHeights();
    // With animations off, each setLevel call changes the heights at once; 0 dB raises the middle
    // pair, bars 9 and 10, to full height.
    EXPECT_DOUBLE_EQ(h[9], 1.0);
    EXPECT_DOUBLE_EQ(h[10], 1.0);
    EXPECT_DOUBLE_EQ(h[0], rest[0]); // not there yet
    // Nine more calls carry the loud value from the middle pair out to bars 0 and 19, one bar per
    // call.
    for (int i = 0; i < 9; ++i)
        bars.setLevel(-25.f); // half as loud, while the loud moment travels out
    h = bars.barHeights();
    EXPECT_GT(h[0], h[1]); // the loud moment reached the ends
    EXPECT_LT(h[9], 0.6);
    EXPECT_GT(h[9], rest[9]);
    EXPECT_DOUBLE_EQ(h[9], h[10]); // symmetric
    EXPECT_DOUBLE_EQ(h[3], h[16]);

    // Ten quiet calls move every earlier value past the outer bars.
    for (int i = 0; i < 10; ++i)
        bars.setLevel(-160.f); // silence everywhere
    EXPECT_EQ(bars.barHeights(), rest);

    bars.setLevel(-10.f);
    // Stopping restores the rest heights even right after a level was fed.
    bars.stop();
    EXPECT_FALSE(bars.isAnimating());
    EXPECT_EQ(bars.barHeights(), rest);
}

TEST(BarVisualizer, AnimatesWhileStartedAndSettlesWhenStopped)
{
    ui::Animations::setEnabled(true);
    BarVisualizerView bars(20);
    bars.start();
    bars.setLevel(-5.f);
    // With animations on, a single level keeps spreading outward over time without further calls.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bars.barHeights()[0] > 0.5; }, 3000));
    bars.stop();
    // The rest heights of a fresh view with the same number of bars.
    const auto rest = BarVisualizerView(20).barHeights();
    EXPECT_TRUE(QTest::qWaitFor([&] { return bars.barHeights() == rest; }, 3000));
    // Turned off again so the process-wide setting does not stay on.
    ui::Animations::setEnabled(false);
}

TEST(MediaViews, InterfaceFilesCanPlaceThem)
{
    QTemporaryDir dir;
    QFile ui(dir.filePath("MediaViewsTest.ui"));
    ASSERT_TRUE(ui.open(QIODevice::WriteOnly));
    // Both views are declared as custom widgets extending QWidget, so the loader can build them by
    // class name.
    ui.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>MediaViewsTest</class>
 <widget class="QWidget" name="root">
  <property name="geometry"><rect><x>0</x><y>0</y><width>320</width><height>480</height></rect></property>
  <widget class="WaveView" name="waveViewMirror">
   <property name="geometry"><rect><x>10</x><y>10</y><width>300</width><height>80</height></rect></property>
  </widget>
  <widget class="WaveformPlot" name="audioPlot">
   <property name="geometry"><rect><x>10</x><y>100</y><width>300</width><height>120</height></rect></property>
  </widget>
 </widget>
 <customwidgets>
  <customwidget><class>WaveView</class><extends>QWidget</extends></customwidget>
  <customwidget><class>WaveformPlot</class><extends>QWidget</extends></customwidget>
 </customwidgets>
</ui>
)");
    ui.close();
    // The search path is needed only during load and is removed right after it.
    ui::InterfaceLoader::addSearchPath(dir.path());
    ui::InterfaceLoader loader("MediaViewsTest");
    std::unique_ptr<QWidget> root(loader.load());
    ui::InterfaceLoader::removeSearchPath(dir.path());
    auto *meter = loader.outlet<ui::WaveView>("waveViewMirror");
    EXPECT_EQ(meter->height(), 80);
    meter->setWaveType(ui::WaveView::Mirror, 0, -160);
    // The mirror type takes half the view's height as its range: 80 / 2 = 40.
    EXPECT_EQ(meter->waveRange(), 40);
    EXPECT_EQ(loader.outlet<WaveformPlot>("audioPlot")->width(), 300);
}

} // namespace
