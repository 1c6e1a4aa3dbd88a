/*
 * Draws a fixed-height bar for one NavigationItem: the left and right button widgets in two boxes
 * placed by hand, and a centred title label or a custom title view. setItem listens to the item's
 * changed signal and rebuild reparents its widgets into the bar. Colour setters go through
 * applyColors, which recolours the title label and every button item. The appearance is resolved
 * from this bar's own appearance, then the process-wide default, then a default-constructed
 * NavigationBarAppearance. layoutTitle places the boxes and the title on resize and on layout
 * requests.
 */
#include "platform/ui/navigation/NavigationBar.h"

#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/foundation/VisibleName.h"
#include "platform/ui/look/Color.h"
#include "platform/ui/navigation/NavigationItem.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace ui {

namespace {
// A function-local static shared by all bars; it stays unset until setDefaultAppearance is called.
std::optional<NavigationBarAppearance> &defaultBarAppearance()
{
    static std::optional<NavigationBarAppearance> appearance;
    return appearance;
}
} // namespace

NavigationBar::NavigationBar(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("navigationBar"));
    setFixedHeight(kHeight);
    m_leftBox = new QWidget(this);
    m_rightBox = new QWidget(this);
    m_left = new QHBoxLayout(m_leftBox);
    m_right = new QHBoxLayout(m_rightBox);
    for (QHBoxLayout *l : {m_left, m_right}) {
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(4);
    }
    m_titleLabel = new QLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("navigationTitle"));
    m_titleLabel->setAlignment(Qt::AlignCenter);
    // Titles are often names (folders, remote items): plain text on one line.
    m_titleLabel->setTextFormat(Qt::PlainText);
    QFont font = m_titleLabel->font();
    font.setPixelSize(17);
    font.setBold(true);
    m_titleLabel->setFont(font);
    applyColors();
}

void NavigationBar::setBarTintColor(const QColor &color)
{
    m_barTint = color;
    applyColors();
}

void NavigationBar::setTintColor(const QColor &color)
{
    m_tint = color;
    applyColors();
}

QColor NavigationBar::tintColor() const
{
    // Without its own tint, the bar uses the tint resolved for its parent widget.
    return m_tint.isValid() ? m_tint : ui::tintColor(parentWidget());
}

void NavigationBar::setTitleTextColor(const QColor &color)
{
    m_titleColor = color;
    applyColors();
}

void NavigationBar::setStandardAppearance(const NavigationBarAppearance &appearance)
{
    m_appearance = appearance;
    applyColors();
}

NavigationBarAppearance NavigationBar::standardAppearance() const
{
    if (m_appearance)
        return *m_appearance;
    // The bar's own appearance wins; otherwise the shared default; otherwise a default-constructed
    // appearance.
    return defaultBarAppearance().value_or(NavigationBarAppearance());
}

void NavigationBar::setDefaultAppearance(const std::optional<NavigationBarAppearance> &appearance)
{
    defaultBarAppearance() = appearance;
}

std::optional<NavigationBarAppearance> NavigationBar::defaultAppearance()
{
    return defaultBarAppearance();
}

QColor NavigationBar::effectiveBackgroundColor() const
{
    const NavigationBarAppearance appearance = standardAppearance();
    // Order: the appearance's background, then the bar tint, then black. An opaque appearance
    // forces full alpha, so a bar tint with alpha 128 is drawn with alpha 255.
    QColor color = appearance.backgroundColor.isValid() ? appearance.backgroundColor
                   : m_barTint.isValid()                ? m_barTint
                                                        : QColor(Qt::black);
    if (appearance.opaque)
        color.setAlpha(255);
    return color;
}

QColor NavigationBar::effectiveTitleColor() const
{
    // A colour set through setTitleTextColor wins over any appearance.
    if (m_titleColor.isValid())
        return m_titleColor;
    const NavigationBarAppearance appearance = standardAppearance();
    return appearance.titleColor.isValid() ? appearance.titleColor : QColor(Qt::white);
}

void NavigationBar::setItem(NavigationItem *item)
{
    if (m_item == item)
        return;
    // The previous item's signals are dropped, so its changes no longer rebuild this bar.
    if (m_item)
        disconnect(m_item, nullptr, this, nullptr);
    m_item = item;
    if (item)
        connect(item, &NavigationItem::changed, this, &NavigationBar::rebuild);
    rebuild();
}

NavigationItem *NavigationBar::item() const
{
    return m_item;
}

QString NavigationBar::displayedTitle() const
{
    // While a custom title view is shown, the title label is hidden and the displayed title is
    // empty.
    return m_titleLabel->isVisible() || !m_titleView ? m_titleLabel->text() : QString();
}

void NavigationBar::rebuild()
{
    // The old widgets are only detached and hidden, not deleted; entries whose widgets were
    // already destroyed are skipped.
    for (const QPointer<QWidget> &w : std::as_const(m_shown)) {
        if (!w)
            continue;
        w->hide();
        w->setParent(nullptr);
    }
    m_shown.clear();
    if (m_titleView) {
        m_titleView->hide();
        m_titleView->setParent(nullptr);
        m_titleView = nullptr;
    }
    // The bar's tint is set before the item widgets below are refreshed.
    ui::setTintColor(this, tintColor());
    if (m_item) {
        for (BarButtonItem *item : m_item->leftBarButtonItems()) {
            if (item->isHidden())
                continue;
            // widget() makes the button on first use. Adding it to the layout puts it in the box
            // before updateWidget styles it.
            QWidget *w = item->widget();
            m_left->addWidget(w);
            item->updateWidget();
            w->show();
            m_shown << w;
        }
        const QList<BarButtonItem *> right = m_item->rightBarButtonItems();
        // Right items are added in reverse, so the first right item ends up at the right edge: [A,
        // B] is laid out as B, A.
        for (auto it = right.crbegin(); it != right.crend(); ++it) {
            if ((*it)->isHidden())
                continue;
            QWidget *w = (*it)->widget();
            m_right->addWidget(w);
            (*it)->updateWidget();
            w->show();
            m_shown << w;
        }
        m_titleView = m_item->titleView();
        if (m_titleView) {
            m_titleView->setParent(this);
            m_titleView->show();
        }
    }
    m_titleLabel->setText(m_item ? foundation::visibleName(m_item->title()) : QString());
    // The text label shows only when the item has no title view.
    m_titleLabel->setVisible(!m_titleView);
    layoutTitle();
}

void NavigationBar::applyColors()
{
    QPalette pal = m_titleLabel->palette();
    pal.setColor(QPalette::WindowText, effectiveTitleColor());
    m_titleLabel->setPalette(pal);
    // Every button item is refreshed, including hidden ones, so they show the new colours when
    // they next appear.
    ui::setTintColor(this, tintColor());
    if (m_item) {
        for (BarButtonItem *item : m_item->leftBarButtonItems() + m_item->rightBarButtonItems())
            item->updateWidget();
    }
    update();
}

void NavigationBar::layoutTitle()
{
    const int margin = 8;
    const QSize leftSize = m_leftBox->sizeHint();
    const QSize rightSize = m_rightBox->sizeHint();
    // Each box keeps its size hint and is centred vertically, 8 pixels in from its edge.
    m_leftBox->setGeometry(margin, (height() - leftSize.height()) / 2, leftSize.width(), leftSize.height());
    m_rightBox->setGeometry(width() - margin - rightSize.width(), (height() - rightSize.height()) / 2,
                            rightSize.width(), rightSize.height());
    // The title area leaves the same room on both sides, so the title stays centred on the bar.
    // For width 375 with boxes 60 and 100 wide: side = 116, and the title spans 143 pixels
    // starting at x 116.
    const int side = qMax(leftSize.width(), rightSize.width()) + 2 * margin;
    QRect titleRect(side, 0, qMax(0, width() - 2 * side), height());
    // If the centred area falls below 80 pixels, the title takes all the room between the boxes.
    // For width 300 with boxes 60 and 100 wide: 300 − 232 = 68, so the title starts at 76 and is
    // 108 wide.
    if (titleRect.width() < 80)
        titleRect = QRect(margin + leftSize.width() + margin, 0,
                          qMax(0, width() - leftSize.width() - rightSize.width() - 4 * margin), height());
    if (m_titleView) {
        // A title view keeps its current size, or its size hint if it has none. It is shrunk to
        // fit the title area and centred on that area and on the bar's height.
        QSize hint = m_titleView->size().isEmpty() ? m_titleView->sizeHint() : m_titleView->size();
        hint = hint.boundedTo(titleRect.size());
        m_titleView->setGeometry(
            QRect(QPoint(titleRect.center().x() - hint.width() / 2, (height() - hint.height()) / 2), hint));
    }
    m_titleLabel->setGeometry(titleRect);
}

void NavigationBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), effectiveBackgroundColor());
}

void NavigationBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Placement depends on width(), so the boxes and the title are placed again after every
    // resize.
    layoutTitle();
}

bool NavigationBar::event(QEvent *event)
{
    // The item boxes are placed by hand: their layouts only ask the bar once they changed.
    if (event->type() == QEvent::LayoutRequest)
        layoutTitle();
    return QWidget::event(event);
}

} // namespace ui
