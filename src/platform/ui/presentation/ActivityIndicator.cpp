/*
 * Draws twelve spokes with one brightest, and a timer moves the bright one every 80 ms, one full
 * turn per 960 ms. Starting runs the timer only when animations are enabled, so otherwise the
 * spokes are drawn but stay still; paintEvent draws the same way whether or not it animates.
 */
#include "platform/ui/presentation/ActivityIndicator.h"

#include "platform/ui/look/Animations.h"

#include <QPainter>
#include <QTimer>
#include <QtMath>

namespace ui {

ActivityIndicator::ActivityIndicator(QWidget *parent, int diameter)
    : QWidget(parent)
    , m_timer(new QTimer(this))
    , m_diameter(diameter)
{
    setObjectName(QStringLiteral("activityIndicator"));
    setFixedSize(diameter, diameter);
    m_timer->setInterval(80);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % 12;
        update();
    });
}

void ActivityIndicator::startAnimating()
{
    m_animating = true;
    if (Animations::enabled())
        m_timer->start();
    update();
}

void ActivityIndicator::stopAnimating()
{
    m_animating = false;
    m_timer->stop();
    update();
}

void ActivityIndicator::setColor(const QColor &color)
{
    m_color = color;
    update();
}

QSize ActivityIndicator::sizeHint() const
{
    return QSize(m_diameter, m_diameter);
}

void ActivityIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const qreal outer = qMin(width(), height()) / 2.0;
    const qreal inner = outer * 0.45;
    // The pen is a sixth of the radius, at least 2; at the default 37, the radius is 18.5, the pen
    // about 3.08 and the inner end about 8.3.
    QPen pen(m_color, qMax(2.0, outer / 6.0), Qt::SolidLine, Qt::RoundCap);
    for (int i = 0; i < 12; ++i) {
        QColor c = m_color;
        // Alpha grows with distance behind the step: at step 3, spoke 3 gets 0.15 and spoke 2 gets
        // 1.0.
        c.setAlphaF(0.15 + 0.85 * ((12 + i - m_step) % 12) / 11.0);
        pen.setColor(c);
        painter.setPen(pen);
        // Each spoke stops half a pen short of the edge, so its round cap stays inside the widget.
        painter.drawLine(QPointF(0, -inner), QPointF(0, -outer + pen.widthF() / 2));
        painter.rotate(30);
    }
}

} // namespace ui
