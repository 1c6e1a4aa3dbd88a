/*
 * Animates a row of bars from a history of levels. setLevel stores the clamped level. Each step
 * pushes the normalised level into the history and moves every bar toward the target that
 * targetFor reads by its distance from the centre. Steps come from a 40 ms timer, or with
 * animations off from setLevel and stop. Once stopped and back at rest, the timer ends.
 */
#include "platform/ui/media/BarVisualizerView.h"

#include "platform/ui/look/Animations.h"
#include "platform/ui/look/Color.h"

#include <QPainter>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {
constexpr double kRest = 0.06; // height of a bar at silence
constexpr int kTickMs = 40;
constexpr int kBarWidth = 5, kBarGap = 3, kHeight = 60;
} // namespace

// At least one bar keeps the slot width in paintEvent from dividing by zero. The history holds one
// entry per distance from the centre: 7 bars give 4.
BarVisualizerView::BarVisualizerView(int numberOfBars, QWidget *parent)
    : QWidget(parent)
    , m_heights(std::max(numberOfBars, 1), kRest)
    , m_history((std::max(numberOfBars, 1) + 1) / 2, 0.0)
    , m_color(Colors::accent())
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(sizeHint());
}

QSize BarVisualizerView::sizeHint() const
{
    return {numberOfBars() * (kBarWidth + kBarGap) - kBarGap, kHeight};
}

void BarVisualizerView::setBarColor(const QColor &color)
{
    m_color = color;
    update();
}

void BarVisualizerView::start()
{
    m_running = true;
    if (Animations::enabled() && !m_timer.isActive())
        m_timer.start(kTickMs, this);
}

void BarVisualizerView::stop()
{
    m_running = false;
    std::fill(m_history.begin(), m_history.end(), 0.0);
    // With animations on, the timer keeps running so the bars sink eased; step ends it once they
    // rest.
    if (!Animations::enabled()) {
        m_timer.stop();
        step(false);
    }
}

void BarVisualizerView::setLevel(float decibels)
{
    m_level = std::isfinite(decibels) ? std::clamp(decibels, -160.f, 0.f) : -160.f;
    if (!Animations::enabled() && m_running)
        step(false);
}

double BarVisualizerView::targetFor(int bar) const
{
    if (!m_running)
        return kRest;
    const int n = numberOfBars();
    // Example with 7 bars: bar 0 is 3 from the centre and its taper is 1 - 0.4 × 3/4 = 0.7, so it
    // shows the level from three ticks ago at 70%.
    const int distance = int(std::floor(std::abs(bar - (n - 1) / 2.0)));
    const int half = std::max(1, int(m_history.size()));
    const double taper = 1.0 - 0.4 * double(distance) / half;
    return kRest + (1.0 - kRest) * m_history[std::min(distance, half - 1)] * taper;
}

void BarVisualizerView::step(bool eased)
{
    if (m_running) {
        // Maps the floor..0 dB onto 0..1: -20 dB gives 0.6, and anything at or below -50 gives 0.
        m_history.prepend(std::clamp((double(m_level) - kFloorDb) / -kFloorDb, 0.0, 1.0));
        m_history.removeLast();
    }
    bool resting = true;
    for (int i = 0; i < numberOfBars(); ++i) {
        const double target = targetFor(i);
        double &h = m_heights[i];
        // Eased bars rise fast, closing 60% of the gap per tick, and fall slower, closing 30%.
        h = eased ? h + (target - h) * (target > h ? 0.6 : 0.3) : target;
        if (std::abs(h - kRest) > 0.001)
            resting = false;
    }
    if (!m_running && resting) {
        std::fill(m_heights.begin(), m_heights.end(), kRest);
        m_timer.stop();
    }
    update();
}

void BarVisualizerView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId())
        return QWidget::timerEvent(event);
    step(true);
}

void BarVisualizerView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_color);
    const int n = numberOfBars();
    const double slot = double(width()) / n;
    const double barWidth = std::max(1.0, slot * kBarWidth / (kBarWidth + kBarGap));
    for (int i = 0; i < n; ++i) {
        const double h = std::max(1.0, m_heights[i] * height());
        const QRectF bar(i * slot + (slot - barWidth) / 2, (height() - h) / 2, barWidth, h);
        p.drawRoundedRect(bar, barWidth / 2, barWidth / 2);
    }
}

} // namespace ui
