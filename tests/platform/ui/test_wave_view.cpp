#include "platform/ui/media/WaveView.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPaintEvent>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

using ui::WaveView;

namespace {

// The recording screen's settings: mirror type, 0 dB down to -160 dB, zero point -45 dB.
constexpr double kMax = 0.0, kMin = -160.0, kZero = -45.0;
constexpr int kWidth = 20, kHeight = 100;

// Renders the view's own drawing (no background) into a transparent image.
QImage render(WaveView &view)
{
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

bool painted(const QImage &image, int x, int y)
{
    return qAlpha(image.pixel(x, y)) > 127;
}

// Rows of column x that are painted, as [first, last]; {-1, -1} when none.
std::pair<int, int> paintedRows(const QImage &image, int x)
{
    int first = -1, last = -1;
    for (int y = 0; y < image.height(); ++y) {
        if (painted(image, x, y)) {
            if (first < 0)
                first = y;
            last = y;
        }
    }
    return {first, last};
}

std::unique_ptr<WaveView> meter(int width = kWidth)
{
    auto view = std::make_unique<WaveView>(WaveView::Mirror, QRect(0, 0, width, kHeight), kMax, kMin);
    view->setZeroPointValue(kZero);
    return view;
}

TEST(WaveView, MirrorBarsForTheRecordingLevels)
{
    struct Case {
        const char *what;
        double value;
        int first, last; // painted rows of the strip
    } cases[] = {
        {"0 dB: full height", 0.0, 0, 99},
        {"-22.5 dB: half the height, centred", -22.5, 25, 74},
        {"below the zero point: a 2-point line", -45.5, 49, 50},
        {"far below: the same line", -160.0, 49, 50},
        {"exactly at the zero point: nothing", -45.0, -1, -1},
        {"above the maximum: clipped to the view", 12.0, 0, 99},
    };
    auto view = meter();
    for (int i = 0; i < int(std::size(cases)); ++i)
        view->startWavingWithValue(cases[i].value);
    const QImage image = render(*view);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].what);
        const auto rows = paintedRows(image, i);
        EXPECT_EQ(rows.first, cases[i].first);
        EXPECT_EQ(rows.second, cases[i].last);
        if (rows.first >= 0) {
            EXPECT_EQ(QColor(image.pixel(i, 50)), QColor(Qt::red));
        }
    }
    // Nothing beyond the strips drawn so far.
    for (int x = int(std::size(cases)); x < kWidth; ++x)
        EXPECT_EQ(paintedRows(image, x).first, -1) << "column " << x;
}

TEST(WaveView, ClearsAtTheRightEdgeAndStartsAgainAtTheLeft)
{
    auto view = meter(10);
    for (int i = 0; i < 10; ++i) // the tenth strip ends exactly at the edge: still drawn
        view->startWavingWithValue(0.0);
    QImage image = render(*view);
    for (int x = 0; x < 10; ++x)
        EXPECT_EQ(paintedRows(image, x), std::make_pair(0, 99)) << "column " << x;

    view->startWavingWithValue(-22.5); // passes the edge: the view clears, this value is the first strip
    EXPECT_EQ(view->markedRect(), QRectF(view->rect()));
    EXPECT_EQ(view->newPoint().x(), 1.0);
    EXPECT_EQ(view->lastPoint().x(), 0.0);
    image = render(*view);
    EXPECT_EQ(paintedRows(image, 0), std::make_pair(25, 74));
    for (int x = 1; x < 10; ++x)
        EXPECT_EQ(paintedRows(image, x).first, -1) << "column " << x;

    view->startWavingWithValue(0.0);
    EXPECT_EQ(view->markedRect(), QRectF(1, 0, 1, kHeight));
    EXPECT_EQ(paintedRows(render(*view), 1), std::make_pair(0, 99));
}

// Remembers the areas it is asked to repaint.
class SpyWaveView : public WaveView {
public:
    using WaveView::WaveView;
    QList<QRect> painted;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        painted << event->rect();
        WaveView::paintEvent(event);
    }
};

TEST(WaveView, RepaintsOnlyTheMarkedStrip)
{
    SpyWaveView view(WaveView::Mirror, QRect(0, 0, 40, kHeight), kMax, kMin);
    view.setZeroPointValue(kZero);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.startWavingWithValue(-10);
    view.startWavingWithValue(-20);
    QTest::qWait(50);
    view.painted.clear();

    view.setXInterval(4);
    view.startWavingWithValue(-30); // strip from x 2, 4 wide
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.painted.isEmpty(); }, 2000));
    EXPECT_EQ(view.painted, QList<QRect>{QRect(2, 0, 4, kHeight)});

    // The earlier strips stay, also when the whole view is repainted.
    view.repaint();
    const QImage image = view.grab().toImage();
    EXPECT_EQ(QColor(image.pixel(0, 50)), QColor(Qt::red));
    EXPECT_EQ(QColor(image.pixel(1, 50)), QColor(Qt::red));
    EXPECT_EQ(QColor(image.pixel(5, 50)), QColor(Qt::red));
}

// Counts the paint events that reach the widgets it watches.
class PaintCount : public QObject {
public:
    int paints = 0;
    void watch(QWidget *widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint;
        return QObject::eventFilter(watched, event);
    }
};

// A window whose background is a pattern of grey squares.
class PatternWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        for (int y = 0; y < height(); y += 4)
            for (int x = 0; x < width(); x += 4)
                p.fillRect(x, y, 4, 4, ((x + y) / 4) % 2 ? QColor(40, 40, 40) : QColor(90, 90, 90));
    }
};

// What the window shows on the screen (its backing store, as flushed).
QImage onScreen(QWidget &window)
{
    QCoreApplication::processEvents();
    return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// Pixels of shown that differ from before, outside the meter's bars in the given columns
// (each column: {first row, last row} of its bar, in the meter's coordinates).
int changedOutsideBars(const QImage &before, const QImage &shown, const QRect &meter,
                       const std::map<int, std::pair<int, int>> &bars)
{
    int changed = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const auto bar = bars.find(x - meter.x());
            const int row = y - meter.y();
            const bool inBar = meter.contains(x, y) && bar != bars.end() && row >= bar->second.first
                               && row <= bar->second.second;
            if (inBar)
                changed += QColor(shown.pixel(x, y)) != QColor(Qt::red);
            else
                changed += shown.pixel(x, y) != before.pixel(x, y);
        }
    }
    return changed;
}

TEST(WaveView, OverWhatLiesBehindItAStripRepaintsOnlyTheMeterAndLooksTheSame)
{
    // The meter over part of a picture that lies over a patterned window, as on the screens.
    PatternWindow window;
    window.resize(80, 140);
    QLabel behind(&window);
    QPixmap picture(50, 120);
    {
        picture.fill(Qt::transparent);
        QPainter p(&picture);
        p.setPen(QPen(QColor(200, 200, 200), 2));
        p.drawRoundedRect(QRectF(1, 1, 48, 118), 8, 8);
        p.setPen(QPen(QColor(150, 150, 150), 1, Qt::DotLine));
        p.drawLine(0, 60, 50, 60);
    }
    behind.setPixmap(picture);
    behind.setGeometry(10, 5, 50, 120);
    auto *meter = new WaveView(WaveView::Mirror, QRect(15, 15, 30, kHeight), kMax, kMin, &window);
    meter->setZeroPointValue(kZero);
    PaintCount behindPaints, meterPaints;
    behindPaints.watch(&window);
    behindPaints.watch(&behind);
    meterPaints.watch(meter);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(50);
    const QImage before = onScreen(window);
    const QRect at = meter->geometry();

    meter->startWavingWithValue(0.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return meterPaints.paints > 0; }, 2000));
    QTest::qWait(20);
    behindPaints.paints = meterPaints.paints = 0;
    meter->startWavingWithValue(-22.5);
    meter->startWavingWithValue(-100.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return meterPaints.paints > 0; }, 2000));
    QTest::qWait(20);
    EXPECT_EQ(behindPaints.paints, 0) << "a strip repainted what lies behind the meter";
    EXPECT_EQ(changedOutsideBars(before, onScreen(window), at, {{0, {0, 99}}, {1, {25, 74}}, {2, {49, 50}}}), 0);

    // The strips up to the right edge, then one more: the meter clears to what lies behind it.
    for (int i = 3; i < at.width(); ++i)
        meter->startWavingWithValue(-100.0);
    meter->startWavingWithValue(-22.5);
    QTest::qWait(50);
    EXPECT_EQ(changedOutsideBars(before, onScreen(window), at, {{0, {25, 74}}}), 0);

    // Moved over another part of the picture, and over a picture changed meanwhile: a fresh plot
    // shows what lies behind it there.
    picture.fill(QColor(0, 0, 160));
    behind.setPixmap(picture);
    meter->move(20, 10);
    meter->setWaveType(WaveView::Mirror, kMax, kMin);
    meter->setZeroPointValue(kZero);
    meter->hide();
    QTest::qWait(50);
    const QImage movedBefore = onScreen(window);
    meter->show();
    meter->startWavingWithValue(0.0);
    meter->startWavingWithValue(-100.0);
    QTest::qWait(50);
    EXPECT_EQ(changedOutsideBars(movedBefore, onScreen(window), meter->geometry(), {{0, {0, 99}}, {1, {49, 50}}}), 0);
}

TEST(WaveView, SettersIncludingTheTwoOddOnes)
{
    WaveView fresh;
    fresh.resize(kWidth, kHeight);
    fresh.setXInterval(5); // not configured yet: ignored
    EXPECT_EQ(fresh.xInterval(), 0.0);

    fresh.setWaveType(WaveView::Default, 10, -10);
    EXPECT_EQ(fresh.xInterval(), 1.0);
    EXPECT_EQ(fresh.waveRange(), kHeight);
    EXPECT_EQ(fresh.banchmark(), kHeight / 2);
    EXPECT_EQ(fresh.zeroPointValue(), -10);
    EXPECT_EQ(fresh.zeroPointLineWidth(), 2.0);
    EXPECT_EQ(fresh.lineColor(), QColor(Qt::red));
    EXPECT_EQ(fresh.newPoint(), QPointF(0, kHeight / 2));
    fresh.setXInterval(3);
    EXPECT_EQ(fresh.xInterval(), 3.0);
    fresh.setXInterval(0);
    fresh.setXInterval(2); // once 0, it stays 0
    EXPECT_EQ(fresh.xInterval(), 0.0);

    struct Benchmark {
        double height, range;
    } marks[] = {{70, 140}, {50, 100}, {30, 140}, {10, 180}};
    for (const Benchmark &b : marks) {
        fresh.setBanchmarkHeight(b.height);
        EXPECT_EQ(fresh.banchmark(), b.height);
        EXPECT_EQ(fresh.waveRange(), b.range) << b.height;
    }

    auto mirror = meter();
    EXPECT_EQ(mirror->waveRange(), kHeight / 2);
    EXPECT_EQ(mirror->banchmark(), 0.0); // the mirror type leaves it alone
}

TEST(WaveView, DefaultTypeDrawsALineGraphFilledOnRequest)
{
    WaveView view(WaveView::Default, QRect(0, 0, kWidth, kHeight), 100, 0);
    view.setXInterval(10);
    view.setWaveLineColor(Qt::green);
    view.setWaveLineWidth(2);
    view.startWavingWithValue(50); // from (0, 50) to (10, 50)
    view.setFilling(true);
    view.setFillingColor(Qt::blue);
    view.startWavingWithValue(100); // from (10, 50) to (20, 0), filled below
    const QImage image = render(view);
    EXPECT_EQ(QColor(image.pixel(5, 50)).green(), 255);
    EXPECT_FALSE(painted(image, 5, 20));
    EXPECT_FALSE(painted(image, 5, 80)); // first strip not filled
    EXPECT_EQ(QColor(image.pixel(15, 80)), QColor(Qt::blue));
    EXPECT_FALSE(painted(image, 12, 5)); // above the line
}

TEST(WaveView, OtherTypesDrawNothingAndAResizeRedrawsOnlyTheCurrentStrip)
{
    WaveView odd(2, QRect(0, 0, kWidth, kHeight), kMax, kMin);
    for (int i = 0; i < 5; ++i)
        odd.startWavingWithValue(0.0);
    const QImage blank = render(odd);
    for (int x = 0; x < kWidth; ++x)
        EXPECT_EQ(paintedRows(blank, x).first, -1);

    auto view = meter();
    view->startWavingWithValue(0.0);
    view->startWavingWithValue(0.0);
    view->startWavingWithValue(-22.5);
    view->resize(kWidth + 10, kHeight);
    const QImage image = render(*view);
    EXPECT_EQ(paintedRows(image, 0).first, -1);
    EXPECT_EQ(paintedRows(image, 1).first, -1);
    EXPECT_EQ(paintedRows(image, 2), std::make_pair(25, 74));
}

} // namespace
