/*
 * Keeps a float value inside [m_minimum, m_maximum] and maps it to and from x with xForValue and
 * valueForX. Both leave half a thumb width at each end, so the thumb's centre runs between those
 * points. Calls from the program (setValue and the range setters) clamp and repaint without
 * signals. Mouse and key input go through userSet, which clamps, repaints and emits valueChanged
 * when asked to and the value moved. A press starts tracking and remembers the starting value. In
 * non-continuous mode only the release emits, and only once if the value differs from that
 * starting value.
 */
#include "platform/ui/controls/Slider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {
constexpr int kTrackHeight = 2;
constexpr int kDefaultThumb = 28;
} // namespace

Slider::Appearance &Slider::appearance()
{
    // One shared instance for all sliders; the constructor copies its colours, so changing it
    // affects only sliders made afterwards.
    static Appearance a{QColor(0x00, 0x7a, 0xff), QColor(0xb6, 0xb6, 0xb6)};
    return a;
}

Slider::Slider(QWidget *parent)
    : QWidget(parent)
    , m_minimumTrack(appearance().minimumTrackTintColor)
    , m_maximumTrack(appearance().maximumTrackTintColor)
{
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void Slider::setValue(float value)
{
    // NaN or infinity becomes the minimum before clamping.
    if (!std::isfinite(value))
        value = m_minimum;
    value = std::clamp(value, m_minimum, m_maximum);
    if (value == m_value)
        return;
    // A player sets its position a hundred times a second: only a thumb that moves repaints,
    // and only the stretch it moves over.
    const QRect before = thumbRect();
    m_value = value;
    const QRect after = thumbRect();
    // The repaint spans both the old and the new thumb position, one pixel wider on each side and
    // at full height. A change too small to move the thumb by a pixel repaints nothing.
    if (after != before)
        update(QRect(QPoint(std::min(before.left(), after.left()) - 1, 0),
                     QPoint(std::max(before.right(), after.right()) + 1, height() - 1)));
}

void Slider::setMinimumValue(float minimum)
{
    if (!std::isfinite(minimum))
        return;
    m_minimum = minimum;
    // Raising the minimum above the maximum pulls the maximum up, so [0,1] with minimum 5 becomes
    // [5,5] and the value becomes 5.
    m_maximum = std::max(m_maximum, minimum);
    m_value = std::clamp(m_value, m_minimum, m_maximum);
    update();
}

void Slider::setMaximumValue(float maximum)
{
    if (!std::isfinite(maximum))
        return;
    m_maximum = maximum;
    // Lowering the maximum below the minimum likewise pulls the minimum down.
    m_minimum = std::min(m_minimum, maximum);
    m_value = std::clamp(m_value, m_minimum, m_maximum);
    update();
}

void Slider::setMinimumTrackTintColor(const QColor &color)
{
    m_minimumTrack = color;
    update();
}

void Slider::setMaximumTrackTintColor(const QColor &color)
{
    m_maximumTrack = color;
    update();
}

Image Slider::thumbImage(State state) const
{
    return state == State::Highlighted ? m_thumbHighlighted : m_thumb;
}

void Slider::setThumbImage(const Image &image, State state)
{
    (state == State::Highlighted ? m_thumbHighlighted : m_thumb) = image;
    update();
}

QSize Slider::thumbSize() const
{
    // The normal thumb image sets the size even for the highlighted state; without an image the
    // thumb is 28 by 28.
    if (!m_thumb.isNull())
        return m_thumb.size().toSize();
    return {kDefaultThumb, kDefaultThumb};
}

int Slider::xForValue(float value) const
{
    const int half = thumbSize().width() / 2;
    // Example: width 200 with a 28-point thumb gives half 14 and span 172, so the value 0.5 in
    // [0,1] maps to 14 + 86 = 100. An empty range (maximum equal to minimum) puts the thumb at the
    // left end.
    const double span = std::max(0, width() - 2 * half);
    const double range = double(m_maximum) - m_minimum;
    const double f = range > 0 ? (std::clamp(value, m_minimum, m_maximum) - m_minimum) / range : 0.0;
    return half + int(std::lround(f * span));
}

float Slider::valueForX(double x) const
{
    const int half = thumbSize().width() / 2;
    // A span of at least 1 avoids dividing by zero when the widget is narrower than the thumb; an
    // x past either end clamps to the minimum or the maximum.
    const double span = std::max(1, width() - 2 * half);
    const double f = std::clamp((x - half) / span, 0.0, 1.0);
    return float(m_minimum + f * (double(m_maximum) - m_minimum));
}

QRect Slider::thumbRect() const
{
    const QSize s = thumbSize();
    return QRect(QPoint(xForValue(m_value) - s.width() / 2, (height() - s.height()) / 2), s);
}

void Slider::userSet(float value, bool notify)
{
    value = std::clamp(value, m_minimum, m_maximum);
    // The widget repaints even when the value did not change, but emits only when notify is set
    // and the value changed.
    const bool changed = value != m_value;
    m_value = value;
    update();
    if (notify && changed)
        emit valueChanged(m_value);
}

void Slider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int half = thumbSize().width() / 2;
    const int y = (height() - kTrackHeight) / 2;
    const int x = xForValue(m_value);
    p.setPen(Qt::NoPen);
    p.setBrush(m_minimumTrack);
    // The minimum track runs from the left inset to the thumb centre, and the maximum track from
    // there to width minus the inset.
    p.drawRoundedRect(QRectF(half, y, x - half, kTrackHeight), 1, 1);
    p.setBrush(m_maximumTrack);
    p.drawRoundedRect(QRectF(x, y, width() - half - x, kTrackHeight), 1, 1);

    const QRect thumb = thumbRect();
    // The highlighted image is shown only while dragging and only if one was set; otherwise the
    // normal image is used, and with no image a disc is drawn.
    const Image &image = (m_tracking && !m_thumbHighlighted.isNull()) ? m_thumbHighlighted : m_thumb;
    if (!image.isNull()) {
        p.drawPixmap(thumb, image.pixmap());
    } else {
        p.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
        p.setBrush(m_tracking ? QColor(0xe5, 0xe5, 0xea) : QColor(Qt::white));
        p.drawEllipse(QRectF(thumb).adjusted(1, 1, -1, -1));
    }
}

void Slider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        event->ignore();
        return;
    }
    const double x = event->position().x();
    // Grabbing the thumb keeps its offset; pressing the track brings the thumb there.
    m_grabOffset = thumbRect().contains(event->position().toPoint()) ? x - xForValue(m_value) : 0;
    m_tracking = true;
    m_pressValue = m_value;
    // In non-continuous mode the press and the moves change the value without emitting.
    userSet(valueForX(x - m_grabOffset), m_continuous);
}

void Slider::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_tracking)
        return;
    userSet(valueForX(event->position().x() - m_grabOffset), m_continuous);
}

void Slider::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_tracking)
        return;
    m_tracking = false;
    userSet(valueForX(event->position().x() - m_grabOffset), m_continuous);
    // This single emit covers non-continuous mode; in continuous mode userSet has already emitted
    // each change.
    if (!m_continuous && m_value != m_pressValue)
        emit valueChanged(m_value);
}

void Slider::keyPressEvent(QKeyEvent *event)
{
    // One step is a hundredth of the range, e.g. 0.01 for [0,1]. Keys always notify, whether or
    // not the slider is continuous.
    const float step = (m_maximum - m_minimum) / 100.0f;
    switch (event->key()) {
    case Qt::Key_Left:
        userSet(m_value - step, true);
        break;
    case Qt::Key_Right:
        userSet(m_value + step, true);
        break;
    case Qt::Key_Home:
        userSet(m_minimum, true);
        break;
    case Qt::Key_End:
        userSet(m_maximum, true);
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

} // namespace ui
