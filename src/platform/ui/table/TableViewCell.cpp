/*
 * Draws its own background, selection highlight, separator, edit-mode selection circle and
 * accessory glyph in paintEvent, and places the image, text and detail labels inside a content
 * view that is shifted right by the current indent. Entering or leaving edit mode changes that
 * indent, either at once or through an animation whose every frame calls setIndent, which lays out
 * and repaints again. When the owning table (m_table) is set, it supplies the fallback background,
 * tint and separator settings. Label changes that post a layout request reach layoutSubviews
 * through the content view.
 */
#include "platform/ui/table/TableViewCell.h"

#include "platform/ui/table/TableView.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>

namespace ui {

namespace {

constexpr int kMargin = 15;
constexpr int kCircleDiameter = 22;
constexpr int kEditAnimationMs = 250;

// Re-lays out the standard labels when their text changes.
class ContentView : public QWidget {
public:
    // The content view is a child of the cell, so it is destroyed with it; the callback runs on
    // each layout request the view receives.
    ContentView(TableViewCell *cell, std::function<void()> relayout)
        : QWidget(cell)
        , m_relayout(std::move(relayout))
    {
    }

protected:
    bool event(QEvent *e) override
    {
        // The relayout runs first, and the event is still passed to QWidget so its normal handling
        // is kept.
        if (e->type() == QEvent::LayoutRequest)
            m_relayout();
        return QWidget::event(e);
    }

private:
    std::function<void()> m_relayout;
};

} // namespace

TableViewCell::TableViewCell(TableViewCellStyle style, const QString &identifier, QWidget *parent)
    : QWidget(parent)
    , m_style(style)
    , m_identifier(identifier)
    , m_background(QColor(0x08, 0x08, 0x08))
    , m_selectedBackground(QColor(0x3a, 0x3a, 0x3c))
{
    // The lambda captures this, which holds because the content view cannot outlive its parent
    // cell.
    m_contentView = new ContentView(this, [this] { layoutSubviews(); });
    m_contentView->setObjectName(QStringLiteral("contentView"));

    m_imageView = new QLabel(m_contentView);
    m_imageView->setObjectName(QStringLiteral("imageView"));
    m_imageView->setAlignment(Qt::AlignCenter);

    m_textLabel = new QLabel(m_contentView);
    m_textLabel->setObjectName(QStringLiteral("textLabel"));
    QFont textFont = font();
    textFont.setPixelSize(17);
    m_textLabel->setFont(textFont);
    m_textLabel->setStyleSheet(QStringLiteral("color: #ffffff;"));

    m_detailTextLabel = new QLabel(m_contentView);
    m_detailTextLabel->setObjectName(QStringLiteral("detailTextLabel"));
    QFont detailFont = font();
    detailFont.setPixelSize(12);
    m_detailTextLabel->setFont(detailFont);
    m_detailTextLabel->setStyleSheet(QStringLiteral("color: #8e8e93;"));
    // Only the Subtitle style shows detail text; layoutSubviews checks the style again, so setting
    // text on this label in other styles never shows it.
    if (m_style != TableViewCellStyle::Subtitle)
        m_detailTextLabel->hide();

    // A default size until the table gives the cell its real geometry.
    resize(320, 44);
}

TableViewCell::~TableViewCell() = default;

void TableViewCell::setBackgroundColor(const QColor &color)
{
    m_background = color;
    update();
}

void TableViewCell::setSelectionStyle(TableViewCellSelectionStyle style)
{
    m_selectionStyle = style;
    update();
}

void TableViewCell::setSelectedBackgroundColor(const QColor &color)
{
    m_selectedBackground = color;
    update();
}

void TableViewCell::setMultipleSelectionBackgroundColor(const QColor &color)
{
    m_multipleSelectionBackground = color;
    update();
}

void TableViewCell::setAccessoryType(TableViewCellAccessoryType type)
{
    m_accessory = type;
    update();
}

void TableViewCell::setAccessoryView(QWidget *view)
{
    // Setting the same view again is a no-op, so the view being installed is never scheduled for
    // deletion.
    if (m_accessoryView == view)
        return;
    if (m_accessoryView)
        m_accessoryView->deleteLater();
    m_accessoryView = view;
    if (view) {
        view->setParent(this);
        view->show();
    }
    layoutSubviews();
    update();
}

// The animated flag is ignored; selection only changes what paintEvent draws.
void TableViewCell::setSelected(bool selected, bool)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void TableViewCell::setEditing(bool editing, bool showsSelectionCircle, bool animated)
{
    m_editing = editing;
    // The circle is shown only while editing, so leaving edit mode always slides the indent back
    // to 0.
    m_showsCircle = editing && showsSelectionCircle;
    const int target = m_showsCircle ? kEditingIndent : 0;
    // Stops any running slide so two animations cannot drive the indent at once; it was started
    // with DeleteWhenStopped, so stopping also deletes it.
    if (m_indentAnimation)
        m_indentAnimation->stop();
    // A hidden cell, disabled animations or no change in indent jumps straight to the target with
    // one relayout.
    if (!animated || !TableView::animationsEnabled() || !isVisible() || target == m_indent) {
        setIndent(target);
        return;
    }
    auto *anim = new QVariantAnimation(this);
    anim->setStartValue(m_indent);
    anim->setEndValue(target);
    anim->setDuration(kEditAnimationMs);
    anim->setEasingCurve(QEasingCurve::InOutQuad);
    // Each frame updates the indent, and through it the layout and the circle's position.
    connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { setIndent(v.toInt()); });
    m_indentAnimation = anim;
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void TableViewCell::setIndent(int indent)
{
    m_indent = indent;
    layoutSubviews();
    update();
}

bool TableViewCell::drawsSeparator() const
{
    // The separator needs an owning table with SingleLine style and a separator colour that is not
    // fully transparent.
    return m_table && m_table->separatorStyle() == TableViewSeparatorStyle::SingleLine
           && m_table->separatorColor().alpha() > 0;
}

void TableViewCell::resizeEvent(QResizeEvent *)
{
    layoutSubviews();
}

void TableViewCell::layoutSubviews()
{
    // While editing, the selection circle's indent narrows the content view.
    const int w = width() - m_indent;
    const int h = height();
    m_contentView->setGeometry(m_indent, 0, w, h);

    // Label coordinates are inside the content view, which already starts at m_indent.
    int x = kMargin;
    const QPixmap pm = m_imageView->pixmap();
    if (!pm.isNull()) {
        const QSize s = pm.deviceIndependentSize().toSize();
        m_imageView->setGeometry(x, (h - s.height()) / 2, s.width(), s.height());
        m_imageView->show();
        x += s.width() + kMargin;
    } else {
        m_imageView->hide();
    }

    // Any accessory type reserves 20 px. For example, with width 320, no indent, a disclosure
    // indicator and no image: right = 320 - 15 - 20 = 285, x = 15, so the text is 270 px wide.
    int right = w - kMargin - (m_accessory == TableViewCellAccessoryType::None ? 0 : 20);
    if (m_accessoryView) {
        const QSize s = m_accessoryView->size();
        const int ax = width() - kMargin - s.width();
        m_accessoryView->move(ax, (h - s.height()) / 2);
        m_accessoryView->raise();
        right = std::min(right, ax - m_indent - kMargin / 2);
    }
    const int textWidth = std::max(0, right - x);
    const bool hasText = !m_textLabel->text().isEmpty();
    const bool hasDetail = m_style == TableViewCellStyle::Subtitle && !m_detailTextLabel->text().isEmpty();
    const int th = hasText ? m_textLabel->sizeHint().height() : 0;
    const int dh = hasDetail ? m_detailTextLabel->sizeHint().height() : 0;
    // Centres the text and detail block vertically: with h = 44, th = 20 and dh = 15, top is 4.
    const int top = (h - th - dh) / 2;
    m_textLabel->setVisible(hasText);
    if (hasText)
        m_textLabel->setGeometry(x, top, textWidth, th);
    m_detailTextLabel->setVisible(hasDetail);
    if (hasDetail)
        m_detailTextLabel->setGeometry(x, top + th, textWidth, dh);
}

void TableViewCell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect r = rect();
    QColor bg = m_background;
    // An invalid or transparent cell background falls back to the table's background, or to the
    // default dark colour when there is no table.
    if (!bg.isValid() || bg.alpha() == 0)
        bg = m_table ? m_table->backgroundColor() : QColor(0x08, 0x08, 0x08);
    p.fillRect(r, bg);

    if (m_selected) {
        // Rows with a selection circle use the multiple-selection colour when one is set, else the
        // selected colour, and skip the fill when it is transparent.
        if (m_showsCircle) {
            const QColor c = m_multipleSelectionBackground.isValid() ? m_multipleSelectionBackground
                                                                     : m_selectedBackground;
            if (c.alpha() > 0)
                p.fillRect(r, c);
        } else if (m_selectionStyle != TableViewCellSelectionStyle::None) {
            p.fillRect(r, m_selectedBackground);
        }
    }

    if (drawsSeparator()) {
        // Inset by the margin plus the indent, so the separator moves together with the content
        // while editing.
        p.fillRect(QRect(kMargin + m_indent, r.height() - 1, r.width(), 1), m_table->separatorColor());
    }

    p.setRenderHint(QPainter::Antialiasing);
    const QColor tint = m_table ? m_table->tintColor() : QColor(0x00, 0x7a, 0xff);
    if (m_indent > 0 && m_showsCircle) {
        // When fully indented, the centre lies at x = 19; during the slide, m_indent <
        // kEditingIndent pushes the circle left, partly off the cell.
        const QPointF c(m_indent - kEditingIndent + 19.0, r.height() / 2.0);
        const QRectF circle(c.x() - kCircleDiameter / 2.0, c.y() - kCircleDiameter / 2.0, kCircleDiameter,
                            kCircleDiameter);
        if (m_selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(tint);
            p.drawEllipse(circle);
            QPainterPath check;
            check.moveTo(c + QPointF(-5, 0));
            check.lineTo(c + QPointF(-1.5, 4));
            check.lineTo(c + QPointF(5.5, -4));
            p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPath(check);
        } else {
            p.setPen(QPen(QColor(0x8e, 0x8e, 0x93), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(circle);
        }
    }

    // The drawn glyph is hidden while editing and when a custom accessory view replaces it.
    if (m_accessory != TableViewCellAccessoryType::None && !m_editing && !m_accessoryView) {
        const qreal cx = r.width() - kMargin - 4;
        const qreal cy = r.height() / 2.0;
        QPainterPath path;
        if (m_accessory == TableViewCellAccessoryType::DisclosureIndicator) {
            path.moveTo(cx - 4, cy - 7);
            path.lineTo(cx + 3, cy);
            path.lineTo(cx - 4, cy + 7);
            p.setPen(QPen(QColor(0x8e, 0x8e, 0x93), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        } else {
            path.moveTo(cx - 8, cy);
            path.lineTo(cx - 3, cy + 5);
            path.lineTo(cx + 5, cy - 6);
            p.setPen(QPen(tint, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        }
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
}

} // namespace ui
