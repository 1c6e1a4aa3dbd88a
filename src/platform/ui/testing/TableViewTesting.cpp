/*
 * Drives a TableView with synthetic mouse and context-menu events sent through QApplication, so
 * the table, its cells and their gesture handling get the same sequence a real pointer would send.
 * Each row helper first centres the row with scrollToRow when the table holds no cell for it. It
 * then turns the row's content rectangle into viewport coordinates, finds the deepest child there
 * and sends press, moves and release to that one widget. QPointer guards cover handlers that
 * delete their widget partway through a gesture, so later events go out only while it still
 * exists.
 */
#include "platform/ui/testing/TableViewTesting.h"

#include "platform/ui/table/RefreshControl.h"
#include "platform/ui/table/TableViewCell.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPointer>

namespace ui::testing {

namespace {

// Delivers one mouse event to the deepest widget at pos, as the window system would; Qt passes it
// on to the parents when the widget ignores it.
void sendMouse(QWidget *target, QEvent::Type type, const QPoint &localPos, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    // Qt wants the position three ways: local to the receiver, relative to its top-level window,
    // and on screen. All three come from the one local point.
    const QPointF local(localPos);
    const QPointF scene = target->mapTo(target->window(), localPos);
    const QPointF global = target->mapToGlobal(localPos);
    QMouseEvent ev(type, local, scene, global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &ev);
}

// Returns the innermost visible child under pos, or widget itself when there is none, and writes
// pos translated into that child's coordinates.
QWidget *deepestAt(QWidget *widget, const QPoint &pos, QPoint *localPos)
{
    QWidget *target = widget->childAt(pos);
    if (!target)
        target = widget;
    *localPos = target->mapFrom(widget, pos);
    return target;
}

// Presses at from, moves in steps to to and releases there, all in widget coordinates.
void drag(QWidget *widget, const QPoint &from, const QPoint &to)
{
    QPoint local;
    // Every event of the gesture goes to the widget pressed first, as under a mouse grab, even
    // when the pointer passes over other widgets.
    QPointer<QWidget> target = deepestAt(widget, from, &local);
    // This is the offset from widget coordinates to target coordinates. For a target placed at
    // (0,100) inside widget, origin is (0,-100), so the widget point (50,150) becomes (50,50).
    const QPoint origin = target->mapFrom(widget, QPoint(0, 0));
    sendMouse(target, QEvent::MouseButtonPress, local, Qt::LeftButton, Qt::LeftButton);
    // Eight moves, the last landing exactly on to. From (100,20) to (100,300) the pointer advances
    // 35 px per step, so the first move is at (100,55).
    const int steps = 8;
    for (int i = 1; i <= steps && target; ++i) {
        const QPoint p = from + (to - from) * i / steps;
        sendMouse(target, QEvent::MouseMove, p + origin, Qt::NoButton, Qt::LeftButton);
    }
    // The release is skipped when a move handler deleted the target.
    if (target)
        sendMouse(target, QEvent::MouseButtonRelease, to + origin, Qt::LeftButton, Qt::NoButton);
}

QPoint viewportPointOfRow(TableView *table, const IndexPath &ip)
{
    // rectForRowAtIndexPath is in content coordinates. Subtracting the vertical scroll offset
    // gives the viewport point: a centre at y 500 with offset 300 lands at y 200.
    const QRect r = table->rectForRowAtIndexPath(ip);
    return QPoint(r.center().x(), r.center().y() - table->contentOffset());
}

} // namespace

void click(QWidget *widget, const QPoint &pos)
{
    QPoint local;
    // The QPointer turns null if the press deletes the target, for example a tap that removes its
    // row, so the release is sent only while the target exists.
    QPointer<QWidget> target = deepestAt(widget, pos, &local);
    sendMouse(target, QEvent::MouseButtonPress, local, Qt::LeftButton, Qt::LeftButton);
    if (target)
        sendMouse(target, QEvent::MouseButtonRelease, local, Qt::LeftButton, Qt::NoButton);
}

bool tapRow(TableView *table, const IndexPath &indexPath)
{
    // A null rectangle is the table's answer for a row it does not have.
    if (table->rectForRowAtIndexPath(indexPath).isNull())
        return false;
    // Without a cell there is no widget to hit, so the row is first scrolled to the middle.
    if (!table->cellForRowAtIndexPath(indexPath))
        table->scrollToRow(indexPath, TableViewScrollPosition::Middle, false);
    const QPoint p = viewportPointOfRow(table, indexPath);
    // A cell can also exist in the margin just outside the visible area, where its point falls
    // outside the viewport, so that row is centred too. The point is recomputed after any scroll.
    if (!table->viewport()->rect().contains(p))
        table->scrollToRow(indexPath, TableViewScrollPosition::Middle, false);
    click(table->viewport(), viewportPointOfRow(table, indexPath));
    return true;
}

QList<TableViewCell *> visibleCells(TableView *table)
{
    return table->visibleCells();
}

TableViewCell *cellForRowAtIndexPath(TableView *table, const IndexPath &indexPath)
{
    return table->cellForRowAtIndexPath(indexPath);
}

SwipeTableCell *swipeRow(TableView *table, const IndexPath &indexPath, SwipeDirection direction)
{
    if (!table->cellForRowAtIndexPath(indexPath))
        table->scrollToRow(indexPath, TableViewScrollPosition::Middle, false);
    auto *cell = qobject_cast<SwipeTableCell *>(table->cellForRowAtIndexPath(indexPath));
    // A row whose cell is not a SwipeTableCell cannot be swiped. It answers null and no drag is
    // sent.
    if (!cell)
        return nullptr;
    const QPoint mid = viewportPointOfRow(table, indexPath);
    // The drag spans nearly half the viewport, centred on the row's middle. With a 400 px viewport
    // dx is 190, so a left-to-right swipe runs from 95 px left of centre to 95 px right of it.
    const int dx = table->viewport()->width() / 2 - 10;
    const QPoint from = mid + QPoint(direction == SwipeDirection::LeftToRight ? -dx / 2 : dx / 2, 0);
    const QPoint to = from + QPoint(direction == SwipeDirection::LeftToRight ? dx : -dx, 0);
    drag(table->viewport(), from, to);
    return cell;
}

bool tapSwipeButton(SwipeTableCell *cell, SwipeDirection direction, int index)
{
    const QList<SwipeButton *> buttons = cell->swipeButtons(direction);
    if (index < 0 || index >= buttons.size())
        return false;
    SwipeButton *b = buttons.at(index);
    // The button counts only when it is visible within the cell and its container is showing, that
    // is, when the swipe really revealed that side.
    if (!b->isVisibleTo(cell) || !b->parentWidget()->isVisible())
        return false;
    click(b, b->rect().center());
    return true;
}

QMenu *openContextMenu(TableView *table, const IndexPath &indexPath)
{
    if (!table->cellForRowAtIndexPath(indexPath))
        table->scrollToRow(indexPath, TableViewScrollPosition::Middle, false);
    auto *cell = qobject_cast<SwipeTableCell *>(table->cellForRowAtIndexPath(indexPath));
    if (!cell)
        return nullptr;
    QPoint local;
    QWidget *target = deepestAt(table->viewport(), viewportPointOfRow(table, indexPath), &local);
    // This is the event a right click produces, sent to the widget under the row's middle.
    // processEvents then lets queued work run, such as showing the menu, before the cell is asked
    // for its menu.
    QContextMenuEvent event(QContextMenuEvent::Mouse, local, target->mapToGlobal(local));
    QApplication::sendEvent(target, &event);
    QApplication::processEvents();
    return cell->contextMenu();
}

bool clickMenuEntry(QMenu *menu, const QString &text)
{
    if (!menu || !menu->isVisible())
        return false;
    // Only the first enabled entry with exactly that text is clicked; disabled entries are passed
    // over.
    for (QAction *action : menu->actions()) {
        if (action->text() != text || !action->isEnabled())
            continue;
        const QPoint at = menu->actionGeometry(action).center();
        // The press may close or delete the menu, so the release is sent only if the menu still
        // exists.
        QPointer<QMenu> guard(menu);
        sendMouse(menu, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        if (guard)
            sendMouse(menu, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        return true;
    }
    return false;
}

void dragContent(TableView *table, int dy)
{
    // The drag starts 20 px inside the edge it moves away from. A pull down begins near the top
    // and a push up near the bottom, which leaves the viewport's height for the motion.
    const QPoint from(table->viewport()->width() / 2, dy > 0 ? 20 : table->viewport()->height() - 20);
    drag(table->viewport(), from, from + QPoint(0, dy));
}

void pullToRefresh(TableView *table)
{
    // Pulling resists by half past the top, so go twice the distance and some.
    dragContent(table, 2 * RefreshControl::kTriggerDistance + 40);
}

} // namespace ui::testing
