/*
 * Draws a buffer of amplitudes as a waveform across the widget: background first, then a filled
 * shape or an outline, then an optional border on top. Every setter stores its value and calls
 * update(), so each change shows on the next paintEvent. When mirrored, the waveform spreads both
 * ways from the vertical centre; otherwise it rises from the bottom edge.
 */
#include "platform/ui/media/WaveformPlot.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace ui {

WaveformPlot::WaveformPlot(QWidget *parent)
    : QWidget(parent)
    , m_color(216, 0, 20)
    , m_background(Qt::black)
    , m_borderColor(21, 21, 21)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void WaveformPlot::updateBuffer(const QVector<float> &buffer, int length)
{
    // A negative length, or one at least the buffer's size, keeps the whole buffer; otherwise only
    // the first values are kept. For example, 100 values with length 40 keep 40, and length 0
    // leaves nothing to draw but the background and border.
    m_buffer = length < 0 || length >= buffer.size() ? buffer : buffer.first(length);
    update();
}

void WaveformPlot::clear()
{
    m_buffer.clear();
    update();
}

void WaveformPlot::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void WaveformPlot::setBackgroundColor(const QColor &color)
{
    m_background = color;
    update();
}

void WaveformPlot::setBorder(double width, const QColor &color)
{
    // Negative widths become 0, and a width of 0 skips the border in paintEvent.
    m_borderWidth = std::max(0.0, width);
    m_borderColor = color;
    update();
}

void WaveformPlot::setShouldFill(bool fill)
{
    m_fill = fill;
    update();
}

void WaveformPlot::setShouldMirror(bool mirror)
{
    m_mirror = mirror;
    update();
}

void WaveformPlot::setGain(double gain)
{
    m_gain = gain;
    update();
}

void WaveformPlot::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_background);
    const int n = int(m_buffer.size());
    const double w = width(), h = height();
    if (n > 0 && w > 0 && h > 0) {
        p.setRenderHint(QPainter::Antialiasing);
        // Mirrored: the baseline is the vertical centre and each half may reach h/2. Not mirrored:
        // the baseline is the bottom edge and values may reach the full height.
        const double mid = m_mirror ? h / 2 : h;
        const double reach = m_mirror ? h / 2 : h;
        // The first sample sits at the left edge and the last at the right edge. With n = 5 and w
        // = 400, x(1) = 100 and x(4) = 400; a single sample is centred.
        auto x = [&](int i) { return n == 1 ? w / 2 : double(i) * w / double(n - 1); };
        auto y = [&](int i) {
            // The gain is applied before clamping, so 0.6 with gain 2 draws at full reach. NaN and
            // infinite samples draw as 0.
            const double v = std::isfinite(m_buffer[i]) ? std::clamp(double(m_buffer[i]) * m_gain, 0.0, 1.0) : 0.0;
            return v * reach;
        };
        QPainterPath upper;
        upper.moveTo(x(0), mid - y(0));
        for (int i = 1; i < n; ++i)
            upper.lineTo(x(i), mid - y(i));
        if (m_fill) {
            QPainterPath shape = upper;
            if (m_mirror) {
                // Walks back from the last sample along the mirrored lower edge, so the closed
                // shape is symmetric about the centre line.
                for (int i = n - 1; i >= 0; --i)
                    shape.lineTo(x(i), mid + y(i));
            } else {
                // Drops to the baseline at both ends, so the fill stays between the curve and the
                // bottom edge.
                shape.lineTo(x(n - 1), mid);
                shape.lineTo(x(0), mid);
            }
            shape.closeSubpath();
            p.fillPath(shape, m_color);
            // A one-pixel floor, so that silence still shows as the centre line.
            p.setPen(QPen(m_color, 1.0));
            p.drawPath(shape);
        } else {
            p.setPen(QPen(m_color, 1.0));
            p.drawPath(upper);
            if (m_mirror) {
                QPainterPath lower;
                lower.moveTo(x(0), mid + y(0));
                for (int i = 1; i < n; ++i)
                    lower.lineTo(x(i), mid + y(i));
                p.drawPath(lower);
            }
        }
    }
    if (m_borderWidth > 0) {
        // The border is drawn without antialiasing, so its edges stay crisp.
        p.setRenderHint(QPainter::Antialiasing, false);
        // The pen is centred on the rectangle's edge, so an inset of half its width keeps the
        // whole stroke inside the widget. For example, width 4 gives an inset of 2.
        const double half = m_borderWidth / 2;
        p.setPen(QPen(m_borderColor, m_borderWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(rect()).adjusted(half, half, -half, -half));
    }
}

} // namespace ui
