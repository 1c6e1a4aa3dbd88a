/*
 * A checkable QAbstractButton that paints a fixed 51 by 31 track centred in the widget, with the
 * thumb at the right end while checked. User toggles arrive as QAbstractButton's clicked and are
 * forwarded as valueChanged. setOn blocks the object's signals, so a change made by the program
 * emits neither signal.
 */
#include "platform/ui/controls/Switch.h"

#include "platform/ui/look/Color.h"

#include <QPainter>

namespace ui {

Switch::Switch(QWidget *parent)
    : QAbstractButton(parent)
    , m_onTint(QColor(0x34, 0xc7, 0x59))
    , m_tint(QColor(0x39, 0x39, 0x3d))
{
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    resize(kWidth, kHeight);
    // clicked comes from user clicks and click(), not from setChecked, so program changes do not
    // reach valueChanged.
    connect(this, &QAbstractButton::clicked, this, [this](bool checked) { emit valueChanged(checked); });
}

void Switch::setOn(bool on, bool)
{
    // The blocker silences every signal of this object, toggled included, until it goes out of
    // scope.
    const QSignalBlocker block(this);
    setChecked(on);
    update();
}

void Switch::setOnTintColor(const QColor &color)
{
    m_onTint = color;
    update();
}

void Switch::setTintColor(const QColor &color)
{
    m_tint = color;
    update();
}

void Switch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The track keeps its fixed size when the widget is larger, centred and inset by one point so
    // the border pen stays inside.
    const QRectF track = QRectF(0, 0, kWidth, kHeight)
                             .translated((width() - kWidth) / 2.0, (height() - kHeight) / 2.0)
                             .adjusted(1, 1, -1, -1);
    const qreal radius = track.height() / 2;
    if (isOn()) {
        p.setPen(Qt::NoPen);
        p.setBrush(isEnabled() ? m_onTint : m_onTint.darker(150));
    } else {
        p.setPen(QPen(m_tint, 1.5));
        p.setBrush(Qt::transparent);
    }
    p.drawRoundedRect(track, radius, radius);
    // Example: the track is 29 high after the inset, so the thumb is 25 across with 2 points of
    // margin; while on, its left edge sits 2 points plus 25 before the right end.
    const qreal d = track.height() - 4;
    const qreal x = isOn() ? track.right() - 2 - d : track.left() + 2;
    p.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    // The thumb turns grey while the button is held down.
    p.setBrush(isDown() ? QColor(0xe5, 0xe5, 0xea) : QColor(Qt::white));
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
    if (hasFocus()) {
        p.setPen(QPen(m_onTint, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(track.adjusted(-1, -1, 1, 1), radius + 1, radius + 1);
    }
}

} // namespace ui
