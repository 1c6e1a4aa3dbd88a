/*
 * Draws each value's strip into an off-screen image, m_canvas, and repaints only that strip over a
 * cached picture of what lies behind the view. startWavingWithValue turns the value into a point,
 * picks the area to redraw (one strip, or the whole view on wrap), retakes the background picture
 * when needed and calls drawInto. paintEvent then lays the background and the canvas over each
 * other. setWaveType reads the height at call time, so the full constructor sets the geometry
 * first.
 */
#include "platform/ui/media/WaveView.h"

#include <QMoveEvent>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace ui {

WaveView::WaveView(QWidget *parent)
    : QWidget(parent)
{
    // Transparent: what lies behind shows between the strips.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAutoFillBackground(false);
}

WaveView::WaveView(int waveType, const QRect &frame, double maxValue, double minValue, QWidget *parent)
    : WaveView(parent)
{
    setGeometry(frame);
    setWaveType(waveType, maxValue, minValue);
}

void WaveView::setWaveType(int waveType, double maxValue, double minValue)
{
    const double h = height();
    m_waveType = waveType;
    m_maxValue = maxValue;
    m_minValue = minValue;
    m_lastPointX = m_newPointX = 0;
    m_lastPointY = m_newPointY = h / 2;
    m_xInterval = 1.0;
    m_lineWidth = 1.0;
    m_lineColor = Qt::red;
    m_isFilling = false;
    m_fillingColor = Qt::red;
    m_zeroPointValue = minValue;
    m_zeroPointLineWidth = 2.0;
    // Mirror bars grow both ways from m_waveRange, so half the height puts their axis in the
    // middle; default lines fall from the top down to m_waveRange.
    m_waveRange = waveType == Mirror ? h / 2 : h;
    if (waveType == Default)
        m_banchmark = h / 2;
    // A fresh plot: nothing of an earlier one stays.
    if (!m_canvas.isNull())
        m_canvas.fill(Qt::transparent);
    dropBackground();
    m_marked = rect();
    update();
}

void WaveView::setXInterval(double interval)
{
    if (m_xInterval != 0)
        m_xInterval = interval;
}

void WaveView::setBanchmarkHeight(double height)
{
    m_banchmark = height;
    // Example on a 100-pixel view: a benchmark of 30 and a benchmark of 70 both give a range of
    // 140.
    m_waveRange = height >= this->height() / 2.0 ? 2 * height : 2 * (this->height() - height);
}

void WaveView::startWavingWithValue(double value)
{
    m_lastPointX = m_newPointX;
    m_lastPointY = m_newPointY;
    m_newPointX += m_xInterval;
    if (m_waveType == Mirror) {
        // Example: height 100 (range 50), zero 0, max 1 and value 0.5 give a half of 25, so the
        // bar spans 25 to 75. Below the zero point the bar shrinks to a line of
        // m_zeroPointLineWidth.
        const double half = value < m_zeroPointValue
                                ? m_zeroPointLineWidth / 2
                                : (value - m_zeroPointValue) * m_waveRange / (m_maxValue - m_zeroPointValue);
        m_newPointY = m_waveRange - half;
    } else if (m_waveType == Default) {
        // min maps to m_waveRange (the bottom, with the starting range) and max maps to 0 at the
        // top.
        m_newPointY = m_waveRange - m_waveRange * (value - m_minValue) / (m_maxValue - m_minValue);
    }
    // m_lastPointY keeps the previous value, so after a wrap a default line starts at x 0 from it.
    if (m_newPointX > width()) {
        // Past the right edge: clear and start again at the left with this value.
        m_lastPointX = 0;
        m_newPointX = m_xInterval;
        m_marked = rect();
        dropBackground(); // what lies behind is looked at again at every clearing
    } else {
        m_marked = QRectF(m_lastPointX, 0, m_xInterval, height());
    }
    // Taken again when there is none, when the view has moved within its window, or when the pixel
    // ratio has changed.
    if (m_background.isNull() || m_backgroundAt != mapTo(window(), QPoint())
        || m_background.devicePixelRatio() != devicePixelRatioF())
        takeBackground();
    drawInto(m_marked);
    update(m_marked.toAlignedRect());
}

void WaveView::drawInto(const QRectF &area)
{
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    if (pixels.isEmpty())
        return;
    // The image is sized in device pixels; a new size means a fresh, cleared image.
    if (m_canvas.size() != pixels) {
        m_canvas = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_canvas.setDevicePixelRatio(dpr);
        m_canvas.fill(Qt::transparent);
    }
    QPainter p(&m_canvas);
    p.setClipRect(area);
    // Source mode writes transparency instead of blending it, which erases the old strip in the
    // area; the clip keeps the new drawing inside it.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(area, Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_waveType == Mirror)
        drawMirrorWave(p);
    else if (m_waveType == Default)
        drawDefaultWave(p);
}

void WaveView::drawMirrorWave(QPainter &p)
{
    if (!std::isfinite(m_newPointY))
        return;
    const double mirrored = 2 * m_waveRange - m_newPointY;
    QPainterPath path;
    path.moveTo(m_newPointX, m_newPointY);
    path.lineTo(m_newPointX, mirrored);
    path.lineTo(m_lastPointX, mirrored);
    path.lineTo(m_lastPointX, m_newPointY);
    path.closeSubpath();
    p.fillPath(path, m_fillingColor);
}

void WaveView::drawDefaultWave(QPainter &p)
{
    if (!std::isfinite(m_newPointY) || !std::isfinite(m_lastPointY))
        return;
    if (m_isFilling) {
        QPainterPath fill;
        fill.moveTo(m_newPointX, m_newPointY);
        fill.lineTo(m_newPointX, height());
        fill.lineTo(m_lastPointX, height());
        fill.lineTo(m_lastPointX, m_lastPointY);
        fill.closeSubpath();
        p.fillPath(fill, m_fillingColor);
    }
    p.setPen(QPen(m_lineColor, m_lineWidth));
    p.drawLine(QPointF(m_lastPointX, m_lastPointY), QPointF(m_newPointX, m_newPointY));
}

void WaveView::takeBackground()
{
    dropBackground();
    if (isWindow() || !isVisible() || size().isEmpty())
        return;
    const qreal dpr = devicePixelRatioF();
    QImage picture((QSizeF(size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(dpr);
    picture.fill(Qt::transparent);
    const QPoint at = mapTo(window(), QPoint());
    m_takingBackground = true; // the view itself draws nothing into it
    // The region is the view's own rectangle in window coordinates.
    window()->render(&picture, QPoint(), QRegion(QRect(at, size())),
                     QWidget::DrawWindowBackground | QWidget::DrawChildren);
    m_takingBackground = false;
    // Only a picture without holes can stand for the background (a translucent window has them).
    for (int y = 0; y < picture.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            if (qAlpha(line[x]) != 255)
                return;
    }
    m_background = picture;
    m_backgroundAt = at;
    // Opaque paint events stop Qt from painting the parent under the view on each strip update;
    // the view paints the picture itself.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}

void WaveView::dropBackground()
{
    m_background = QImage();
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void WaveView::paintEvent(QPaintEvent *event)
{
    // Nothing is painted before the first drawing, or while the window renders the background
    // picture.
    if (m_takingBackground || (m_canvas.isNull() && m_background.isNull()))
        return;
    QPainter p(this);
    const QRect r = event->rect();
    for (const QImage *layer : {&m_background, &m_canvas}) {
        if (layer->isNull())
            continue;
        const qreal dpr = layer->devicePixelRatio();
        // Maps the logical dirty rectangle to each layer's device pixels: at ratio 2, a strip of
        // 10 by 60 reads 20 by 120 pixels.
        p.drawImage(r, *layer, QRectF(r.topLeft() * dpr, QSizeF(r.size()) * dpr));
    }
}

void WaveView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A hidden widget hears of its size late; only a real change redraws.
    if (!m_canvas.isNull() && (QSizeF(m_canvas.size()) / m_canvas.devicePixelRatio()).toSize() == event->size())
        return;
    // Redrawn whole: cleared, with the current strip.
    dropBackground();
    m_canvas = QImage();
    m_marked = rect();
    drawInto(m_marked);
    update();
}

void WaveView::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // A new position shows something else behind the view, so the next value takes a new picture.
    dropBackground();
}

void WaveView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    dropBackground();
}

void WaveView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
        // A new parent, palette or style may change what lies behind the view.
        dropBackground();
        break;
    default:
        break;
    }
}

} // namespace ui
