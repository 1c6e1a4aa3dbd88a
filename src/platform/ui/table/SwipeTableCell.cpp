/*
 * Draws and sizes the sideways-swipe buttons, and moves a table row sideways to reveal them. Each
 * SwipeButton paints its own background, a pressed overlay, and a centred icon and white title.
 * SwipeTableCell keeps the left and right buttons in two panels at the cell's edges and shifts the
 * content view by m_offset: a positive offset reveals the left panel and a negative one the right
 * panel. The TableView drives finger drags through beginDrag, dragBy and endDrag, while showSwipe
 * and hideSwipe go through animateTo. Every change ends in setOffset, which lays out the panels,
 * emits swipeShown or swipeHidden on each transition, closes other rows, and adds or removes an
 * application-wide filter that hides the buttons on any press elsewhere.
 */
#include "platform/ui/table/SwipeTableCell.h"

#include "platform/ui/table/TableView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace ui {

namespace {
// Duration of the offset animation used by animateTo, whether it opens, closes or snaps after a
// drag.
constexpr int kSwipeAnimationMs = 200;
// Space added on each side of a button's icon and title, so a button's content width grows by 30
// px.
constexpr int kButtonPadding = 15;
} // namespace

// ---- SwipeButton ---------------------------------------------------------------------------------

SwipeButton::SwipeButton(const QString &title, const QColor &backgroundColor, Callback callback, QWidget *parent)
    : SwipeButton(title, QIcon(), backgroundColor, std::move(callback), parent)
{
}

SwipeButton::SwipeButton(const QString &title, const QIcon &icon, const QColor &backgroundColor, Callback callback,
                         QWidget *parent)
    : QPushButton(icon, title, parent)
    , m_background(backgroundColor)
    , m_callback(std::move(callback))
{
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    QFont f = font();
    f.setPixelSize(15);
    setFont(f);
}

void SwipeButton::setBackgroundColor(const QColor &color)
{
    m_background = color;
    update();
}

// Matches the content measure paintEvent centres. For example, a 40 px title with no icon gives 40
// + 30 = 70. A 20 px title gives 50, which is raised to the 60 px minimum. A 24 px icon with a 40
// px title gives 24 + 6 + 40 + 30 = 100.
int SwipeButton::preferredWidth() const
{
    int w = 0;
    if (!text().isEmpty())
        w += fontMetrics().horizontalAdvance(text());
    if (!icon().isNull())
        w += iconSize().width() + (text().isEmpty() ? 0 : 6);
    return std::max(kMinimumWidth, w + 2 * kButtonPadding);
}

void SwipeButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // A transparent or invalid colour leaves the panel's own Window colour showing through.
    if (m_background.isValid() && m_background.alpha() > 0)
        p.fillRect(rect(), m_background);
    // While the button is pressed, a translucent white layer is drawn over the background.
    if (isDown())
        p.fillRect(rect(), QColor(255, 255, 255, 40));
    const bool hasIcon = !icon().isNull();
    const bool hasText = !text().isEmpty();
    const QSize is = iconSize();
    const int textW = hasText ? fontMetrics().horizontalAdvance(text()) : 0;
    // Uses the same 6 px gap as preferredWidth, so the icon and title are centred as one block.
    const int total = (hasIcon ? is.width() : 0) + textW + (hasIcon && hasText ? 6 : 0);
    int x = (width() - total) / 2;
    if (hasIcon) {
        icon().paint(&p, QRect(x, (height() - is.height()) / 2, is.width(), is.height()));
        x += is.width() + 6;
    }
    if (hasText) {
        p.setPen(Qt::white);
        p.drawText(QRect(x, 0, textW + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
}

// ---- SwipeTableCell ------------------------------------------------------------------------------

SwipeTableCell::SwipeTableCell(TableViewCellStyle style, const QString &identifier, QWidget *parent)
    : TableViewCell(style, identifier, parent)
    , m_swipeBackground(0x27, 0x27, 0x27)
{
    // Both panels are children of the cell and are raised above the content view on every layout,
    // so they cover the part of the row the content slides away from.
    m_leftPanel = new QWidget(this);
    m_rightPanel = new QWidget(this);
    m_leftPanel->setObjectName(QStringLiteral("leftSwipeButtons"));
    m_rightPanel->setObjectName(QStringLiteral("rightSwipeButtons"));
    for (QWidget *panel : {m_leftPanel, m_rightPanel}) {
        panel->setBackgroundRole(QPalette::Window);
        // The panel fills itself with its palette's Window colour, which setSwipeBackgroundColor
        // sets, so gaps between buttons show that colour.
        panel->setAutoFillBackground(true);
        // Hidden until layoutSubviews sees an offset on that side.
        panel->hide();
    }
    setSwipeBackgroundColor(m_swipeBackground);
}

SwipeTableCell::~SwipeTableCell()
{
    // Drops the application-wide filter if the cell dies while its buttons are shown.
    watchOutsideTaps(false);
}

void SwipeTableCell::setButtons(QList<SwipeButton *> &list, const QList<SwipeButton *> &buttons)
{
    // Old buttons that are not in the new list are deleted later; buttons passed again are kept
    // and re-parented.
    for (SwipeButton *b : std::as_const(list)) {
        if (!buttons.contains(b))
            b->deleteLater();
    }
    list = buttons;
    // Picks the panel by the list's address, so list must be m_left or m_right.
    QWidget *panel = &list == &m_left ? m_leftPanel : m_rightPanel;
    for (SwipeButton *b : buttons) {
        b->setParent(panel);
        // Removes earlier connections from this button to the cell, so passing the same button
        // again does not connect clicked twice.
        b->disconnect(this);
        // buttonClicked looks up the button's side and index when clicked, so reordering the lists
        // needs no reconnection.
        connect(b, &QPushButton::clicked, this, [this, b] { buttonClicked(b); });
        b->show();
    }
    layoutSubviews();
}

void SwipeTableCell::setLeftButtons(const QList<SwipeButton *> &buttons)
{
    // Closes the open left side first, because its width came from the buttons being replaced.
    if (m_offset > 0)
        setOffset(0);
    setButtons(m_left, buttons);
}

void SwipeTableCell::setRightButtons(const QList<SwipeButton *> &buttons)
{
    if (m_offset < 0)
        setOffset(0);
    setButtons(m_right, buttons);
}

QList<SwipeButton *> SwipeTableCell::swipeButtons(SwipeDirection direction) const
{
    return direction == SwipeDirection::LeftToRight ? m_left : m_right;
}

void SwipeTableCell::setSwipeBackgroundColor(const QColor &color)
{
    m_swipeBackground = color;
    for (QWidget *panel : {m_leftPanel, m_rightPanel}) {
        QPalette pal = panel->palette();
        pal.setColor(QPalette::Window, color);
        panel->setPalette(pal);
    }
}

int SwipeTableCell::buttonsWidth(SwipeDirection direction) const
{
    int w = 0;
    for (SwipeButton *b : swipeButtons(direction))
        w += b->preferredWidth();
    return w;
}

bool SwipeTableCell::showSwipe(SwipeDirection direction, bool animated)
{
    if (swipeButtons(direction).isEmpty() || isEditing())
        return false;
    if (m_delegate && !m_delegate->shouldSwipe(this, direction))
        return false;
    // The target is the sum of the side's preferred widths. For example, right buttons 70 and 60
    // wide give -130.
    const int target = direction == SwipeDirection::LeftToRight ? buttonsWidth(direction) : -buttonsWidth(direction);
    if (animated)
        animateTo(target);
    else
        setOffset(target);
    return true;
}

void SwipeTableCell::hideSwipe(bool animated)
{
    if (animated)
        animateTo(0);
    else
        setOffset(0);
}

bool SwipeTableCell::beginDrag(int dx)
{
    // Stops any running animation, so the drag starts from the offset shown now.
    if (m_animation)
        m_animation->stop();
    m_dragStartOffset = m_offset;
    const auto allowed = [this](SwipeDirection d) {
        return !swipeButtons(d).isEmpty() && (!m_delegate || m_delegate->shouldSwipe(this, d));
    };
    // A side that is already open counts as allowed even if the delegate would refuse now, so the
    // user can always drag it shut.
    m_dragAllowedLeft = m_offset > 0 || allowed(SwipeDirection::LeftToRight);
    m_dragAllowedRight = m_offset < 0 || allowed(SwipeDirection::RightToLeft);
    // An open row accepts a drag in either direction; a closed row goes by the direction of the
    // first movement. For example, dx = 12 with no left buttons returns false.
    if (m_offset != 0)
        return true;
    return dx > 0 ? m_dragAllowedLeft : m_dragAllowedRight;
}

void SwipeTableCell::dragBy(int dx)
{
    // dx is the total movement since the press, not a step. For example, a drag starting at -130
    // with dx = +50 gives -80.
    int o = m_dragStartOffset + dx;
    // Crossing zero toward a side that is not allowed stops at zero instead.
    if (o > 0 && !m_dragAllowedLeft)
        o = 0;
    if (o < 0 && !m_dragAllowedRight)
        o = 0;
    // No overshoot: the offset never goes past the full width of either side's buttons.
    o = std::clamp(o, -buttonsWidth(SwipeDirection::RightToLeft), buttonsWidth(SwipeDirection::LeftToRight));
    setOffset(o);
}

void SwipeTableCell::endDrag()
{
    // Snaps open when at least half of the side is revealed. With a full width of 130, an offset
    // of -70 gives 140 >= 130 and opens to -130, while -60 gives 120 and closes. For a zero
    // offset, full is ignored.
    const int full = m_offset > 0 ? buttonsWidth(SwipeDirection::LeftToRight) : buttonsWidth(SwipeDirection::RightToLeft);
    if (m_offset != 0 && std::abs(m_offset) * 2 >= full)
        animateTo(m_offset > 0 ? full : -full);
    else
        animateTo(0);
}

void SwipeTableCell::animateTo(int offset)
{
    if (m_animation)
        m_animation->stop();
    // Jumps straight to the target when animations are off, the cell is hidden, or it is already
    // there, so setOffset still runs and its signals fire.
    if (!TableView::animationsEnabled() || !isVisible() || offset == m_offset) {
        setOffset(offset);
        return;
    }
    // The animation deletes itself when stopped; m_animation is a QPointer, so it becomes null
    // after that.
    auto *anim = new QVariantAnimation(this);
    anim->setStartValue(m_offset);
    anim->setEndValue(offset);
    anim->setDuration(kSwipeAnimationMs);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { setOffset(v.toInt()); });
    m_animation = anim;
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void SwipeTableCell::setOffset(int offset)
{
    // Saves the old state before assigning, so swipeShown and swipeHidden fire only on a
    // transition, not on every animation frame.
    const bool wasShown = m_offset != 0;
    m_offset = offset;
    layoutSubviews();
    update();
    const bool shown = m_offset != 0;
    // watchOutsideTaps returns early when nothing changes, so the application filter is installed
    // exactly while the offset is nonzero.
    watchOutsideTaps(shown);
    if (shown && !wasShown) {
        // One row shows its buttons at a time.
        if (TableView *table = tableView()) {
            // Runs only when this row goes from closed to open; other rows close with an
            // animation.
            for (TableViewCell *cell : table->visibleCells()) {
                auto *other = qobject_cast<SwipeTableCell *>(cell);
                if (other && other != this && other->isSwipeShown())
                    other->hideSwipe(true);
            }
        }
        emit swipeShown(m_offset > 0 ? SwipeDirection::LeftToRight : SwipeDirection::RightToLeft);
    } else if (!shown && wasShown) {
        emit swipeHidden();
    }
}

void SwipeTableCell::layoutSubviews()
{
    TableViewCell::layoutSubviews();
    const int w = width();
    const int h = height();
    // The offset is added to the base indent, so the content slides right for left buttons and
    // left for right buttons.
    contentView()->move(contentIndent() + m_offset, 0);

    m_leftPanel->setVisible(m_offset > 0);
    m_rightPanel->setVisible(m_offset < 0);
    if (m_offset > 0) {
        // The left panel is exactly as wide as the revealed part. Buttons keep their full width
        // from x = 0, so the buttons farther from the edge are clipped until fully shown.
        m_leftPanel->setGeometry(0, 0, m_offset, h);
        // First button at the left edge.
        int x = 0;
        for (SwipeButton *b : std::as_const(m_left)) {
            const int bw = b->preferredWidth();
            b->setGeometry(x, 0, bw, h);
            x += bw;
        }
    } else if (m_offset < 0) {
        const int pw = -m_offset;
        // The right panel is anchored at the cell's right edge. With w = 400 and offset -130, the
        // panel starts at x = 270 and is 130 wide. A first button 70 wide goes at x = 60 inside
        // it, and a second button 60 wide at x = 0.
        m_rightPanel->setGeometry(w - pw, 0, pw, h);
        // First button at the right edge.
        int x = pw;
        for (SwipeButton *b : std::as_const(m_right)) {
            const int bw = b->preferredWidth();
            x -= bw;
            b->setGeometry(x, 0, bw, h);
        }
    }
    // Raised after the base layout, so the panels stay above the moved content view.
    m_leftPanel->raise();
    m_rightPanel->raise();
}

void SwipeTableCell::paintEvent(QPaintEvent *event)
{
    TableViewCell::paintEvent(event);
}

void SwipeTableCell::contextMenuEvent(QContextMenuEvent *event)
{
    // Ignored events go on to the parent; while editing, the row offers no menu.
    if ((m_left.isEmpty() && m_right.isEmpty() && m_menuActions.isEmpty()) || isEditing()) {
        event->ignore();
        return;
    }
    if (m_menu)
        m_menu->close();
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("swipeButtonsMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Right-side buttons are listed first, then left-side ones, each in list order.
    for (const QList<SwipeButton *> *side : {&m_right, &m_left}) {
        for (SwipeButton *button : *side) {
            const QString text = button->toolTip().isEmpty() ? button->text() : button->toolTip();
            QAction *action = menu->addAction(button->icon(), text);
            action->setObjectName(button->objectName());
            // Guards against the button being deleted by setButtons while the menu is open.
            QPointer<SwipeButton> target(button);
            connect(action, &QAction::triggered, this, [this, target] {
                if (target)
                    buttonClicked(target);
            });
        }
    }
    for (const MenuAction &entry : std::as_const(m_menuActions)) {
        QAction *action = menu->addAction(entry.icon, entry.text);
        action->setObjectName(entry.objectName);
        connect(action, &QAction::triggered, this, [this, handler = entry.handler] {
            if (handler)
                handler(this);
        });
    }
    m_menu = menu;
    menu->popup(event->globalPos());
    event->accept();
}

void SwipeTableCell::buttonClicked(SwipeButton *button)
{
    SwipeDirection direction = SwipeDirection::RightToLeft;
    // index counts from the button at the cell's edge. The right list is searched first, then the
    // left.
    int index = m_right.indexOf(button);
    if (index < 0) {
        direction = SwipeDirection::LeftToRight;
        index = m_left.indexOf(button);
    }
    if (index < 0)
        return;
    // The callback or the delegate may destroy the cell, so it is checked after each one.
    QPointer<SwipeTableCell> self(this);
    bool hide = true;
    // With no callback, hide defaults to true.
    if (button->callback())
        hide = button->callback()(this);
    if (!self)
        return;
    if (m_delegate)
        hide = m_delegate->didTriggerButton(this, direction, index) && hide;
    if (self && hide)
        hideSwipe(true);
}

void SwipeTableCell::watchOutsideTaps(bool watch)
{
    // Does nothing when the state is unchanged or when there is no application object.
    if (watch == m_watching || !qApp)
        return;
    m_watching = watch;
    // A filter on the application sees mouse presses meant for every widget.
    if (watch)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool SwipeTableCell::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType())
        return false;
    auto *w = static_cast<QWidget *>(watched);
    // Presses on the panels or their buttons pass through, so the buttons can still be clicked.
    if (w == m_leftPanel || w == m_rightPanel || m_leftPanel->isAncestorOf(w) || m_rightPanel->isAncestorOf(w))
        return false;
    // Closing is animated, so the offset stays nonzero, and the filter stays installed, until the
    // animation ends.
    hideSwipe(true);
    // A tap inside the table only closes the buttons.
    TableView *table = tableView();
    // Returning true swallows the press so it does not also select a row or start a drag; presses
    // outside the table carry on.
    return table && (w == table || table->isAncestorOf(w));
}

} // namespace ui
