/*
 * Paints one entry dot as a half-pixel outline, filled with fillColor after fill() and empty again
 * after clear(). Mouse events pass through to whatever lies beneath.
 */
#include "passcode/PasscodeCircularView.h"

#include <QPainter>

PasscodeCircularView::PasscodeCircularView(const QRect &frame, const QColor &line, const QColor &fill, QWidget *parent)
    : QWidget(parent)
    , lineColor(line)
    , fillColor(fill)
{
    setGeometry(frame);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PasscodeCircularView::fill()
{
    m_filled = true;
    update();
}

void PasscodeCircularView::clear()
{
    m_filled = false;
    update();
}

void PasscodeCircularView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(lineColor, 0.5));
    p.setBrush(m_filled ? fillColor : QColor(Qt::transparent));
    // Inset by half the pen width so the outline is not clipped.
    p.drawEllipse(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25));
}
