#pragma once

#include <QBasicTimer>
#include <QColor>
#include <QVector>
#include <QWidget>

namespace ui {

// A row of bars that move with a sound level the owner feeds it (setLevel, in dBFS). The
// newest level rises in the middle bars and travels outwards, so the row shows the last
// moments of sound, loudest in the centre. Between start() and stop() the bars animate;
// stopped, they sink to rest. With animations off every level shows at once.
class BarVisualizerView : public QWidget {
    Q_OBJECT
public:
    explicit BarVisualizerView(int numberOfBars, QWidget *parent = nullptr);

    int numberOfBars() const { return int(m_heights.size()); }

    void start();
    void stop();
    bool isAnimating() const { return m_running; }

    // The current level, -160 (silence) .. 0 dBFS; levels below the floor count as silence.
    void setLevel(float decibels);
    float level() const { return m_level; }
    static constexpr float kFloorDb = -50.f;

    void setBarColor(const QColor &color);
    QColor barColor() const { return m_color; }

    // Bar heights as fractions of the view's height, left to right.
    QVector<double> barHeights() const { return m_heights; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    void step(bool eased);
    double targetFor(int bar) const;

    QVector<double> m_heights;
    QVector<double> m_history; // normalised levels, newest first
    float m_level = -160.f;
    bool m_running = false;
    QColor m_color;
    QBasicTimer m_timer;
};

} // namespace ui
