/*
 * Holds the titles, a selected index and a pressed index, and paints them in equal-width segments.
 * segmentRect gives each segment's share of the width, and painting, divider drawing and hit
 * testing all use it, so they always agree. A left press records the segment under the pointer,
 * and the release selects it only if the pointer is still over that same segment. Arrow keys step
 * the selection. Both the release and the keys go through userSelect, the only place that emits
 * valueChanged, while the public setters store the value and repaint without a signal.
 */
#include "platform/ui/controls/SegmentedControl.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace ui {

SegmentedControl::SegmentedControl(QWidget *parent)
    : QWidget(parent)
    , m_normalAttr{QColor(0xea, 0x35, 0x42), std::nullopt}
    , m_selectedAttr{QColor(Qt::white), std::nullopt}
    , m_selectedTint(0xea, 0x35, 0x42)
{
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
}

void SegmentedControl::setSegmentTitles(const QStringList &titles)
{
    m_titles = titles;
    // Shrinking the titles keeps the selection valid: it becomes -1 when its segment no longer
    // exists.
    if (m_selected >= numberOfSegments())
        m_selected = -1;
    update();
}

void SegmentedControl::setTitle(const QString &title, int index)
{
    if (index < 0 || index >= numberOfSegments())
        return;
    m_titles[index] = title;
    update();
}

void SegmentedControl::setSelectedSegmentIndex(int index)
{
    // Any out-of-range index means no selection, e.g. 5 on three segments gives -1.
    m_selected = index >= 0 && index < numberOfSegments() ? index : -1;
    update();
}

void SegmentedControl::setTitleTextAttributes(const TitleAttributes &attributes, bool selected)
{
    (selected ? m_selectedAttr : m_normalAttr) = attributes;
    update();
}

void SegmentedControl::setSelectedSegmentTintColor(const QColor &color)
{
    m_selectedTint = color;
    update();
}

void SegmentedControl::setBorderColor(const QColor &color)
{
    m_border = color;
    update();
}

void SegmentedControl::setBorderWidth(qreal width)
{
    m_borderWidth = width;
    update();
}

QRect SegmentedControl::segmentRect(int index) const
{
    const int n = numberOfSegments();
    if (index < 0 || index >= n)
        return {};
    // Integer division spreads the remainder so the segments tile the width with no gaps: width
    // 100 with 3 segments gives edges 0, 33, 66, 100, so widths of 33, 33 and 34.
    const int x0 = width() * index / n;
    const int x1 = width() * (index + 1) / n;
    return QRect(x0, 0, x1 - x0, height());
}

QSize SegmentedControl::sizeHint() const
{
    return {std::max(1, numberOfSegments()) * 60, 30};
}

void SegmentedControl::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A border colour that was never set is invalid, so the outline and dividers use the tint
    // instead.
    const QColor border = m_border.isValid() ? m_border : m_selectedTint;
    // The outline is inset by half the pen width so the stroke stays inside the widget, e.g. 0.5
    // for the default width of 1.
    const qreal inset = m_borderWidth / 2;
    const QRectF outline = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPainterPath clip;
    clip.addRoundedRect(outline, 4, 4);

    p.save();
    p.setClipPath(clip);
    if (m_selected >= 0)
        p.fillRect(segmentRect(m_selected), m_selectedTint);
    // The pressed segment gets a faint tint (alpha 60), but only when it is not already the
    // selected one.
    if (m_pressed >= 0 && m_pressed != m_selected)
        p.fillRect(segmentRect(m_pressed),
                   QColor(m_selectedTint.red(), m_selectedTint.green(), m_selectedTint.blue(), 60));
    p.restore();

    if (m_borderWidth > 0) {
        p.setPen(QPen(border, m_borderWidth));
        p.setBrush(Qt::NoBrush);
        p.drawPath(clip);
        // Dividers start at segment 1, because the left edge of segment 0 is covered by the
        // outline.
        for (int i = 1; i < numberOfSegments(); ++i) {
            const qreal x = segmentRect(i).left();
            p.drawLine(QPointF(x, outline.top()), QPointF(x, outline.bottom()));
        }
    }
    for (int i = 0; i < numberOfSegments(); ++i) {
        const TitleAttributes &a = i == m_selected ? m_selectedAttr : m_normalAttr;
        // A disabled control draws its titles darker in both states.
        p.setPen(isEnabled() ? a.color : a.color.darker(160));
        p.setFont(a.font ? *a.font : font());
        p.drawText(segmentRect(i), Qt::AlignCenter, m_titles[i]);
    }
    if (hasFocus() && m_selected >= 0) {
        p.setPen(QPen(m_selectedAttr.color, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(segmentRect(m_selected)).adjusted(3, 3, -3, -3));
    }
}

void SegmentedControl::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // The loop has no break because segments do not overlap; a press on no segment leaves
    // m_pressed as it was, which is -1 after the last release.
    for (int i = 0; i < numberOfSegments(); ++i)
        if (segmentRect(i).contains(event->position().toPoint()))
            m_pressed = i;
    update();
    event->accept();
}

void SegmentedControl::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    // The press is cleared before selecting. A release outside the pressed segment selects
    // nothing, which cancels the press.
    const int pressed = std::exchange(m_pressed, -1);
    if (pressed >= 0 && segmentRect(pressed).contains(event->position().toPoint()))
        userSelect(pressed);
    update();
    event->accept();
}

void SegmentedControl::keyPressEvent(QKeyEvent *event)
{
    // With nothing selected (-1), Right selects segment 0 and Left does nothing, since -1 > 0
    // fails.
    if (event->key() == Qt::Key_Left && m_selected > 0)
        userSelect(m_selected - 1);
    else if (event->key() == Qt::Key_Right && m_selected < numberOfSegments() - 1)
        userSelect(m_selected + 1);
    else
        QWidget::keyPressEvent(event);
}

void SegmentedControl::userSelect(int index)
{
    // Selecting the segment that is already selected emits nothing.
    if (index == m_selected)
        return;
    m_selected = index;
    update();
    emit valueChanged(index);
}

} // namespace ui
