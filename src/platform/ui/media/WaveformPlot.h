#pragma once

#include <QColor>
#include <QVector>
#include <QWidget>

namespace ui {

// Plots a whole buffer of amplitudes (0..1, full scale 1) across its width, filled and
// mirrored about the centre line, over its background and under its border. The drawing
// follows the view's size.
class WaveformPlot : public QWidget {
    Q_OBJECT
public:
    explicit WaveformPlot(QWidget *parent = nullptr);

    // Shows the first `length` values of buffer (all when length < 0).
    void updateBuffer(const QVector<float> &buffer, int length = -1);
    void clear();
    QVector<float> buffer() const { return m_buffer; }

    void setColor(const QColor &color);
    QColor color() const { return m_color; }
    void setBackgroundColor(const QColor &color);
    QColor backgroundColor() const { return m_background; }
    // Drawn inside the bounds, over the waveform.
    void setBorder(double width, const QColor &color);
    double borderWidth() const { return m_borderWidth; }
    QColor borderColor() const { return m_borderColor; }
    // Off: an outline instead of a filled shape.
    void setShouldFill(bool fill);
    bool shouldFill() const { return m_fill; }
    // Off: only the upper half, from the centre line up.
    void setShouldMirror(bool mirror);
    bool shouldMirror() const { return m_mirror; }
    // Scales the amplitudes (1: full scale reaches the edges).
    void setGain(double gain);
    double gain() const { return m_gain; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVector<float> m_buffer;
    QColor m_color;
    QColor m_background;
    double m_borderWidth = 0;
    QColor m_borderColor;
    bool m_fill = true;
    bool m_mirror = true;
    double m_gain = 1.0;
};

} // namespace ui
