#pragma once

#include "platform/ui/table/SwipeTableCell.h"
#include "platform/ui/table/TableView.h"

#include <QList>
#include <QMenu>
#include <QPoint>

// Helpers for driving a TableView the way a user does, from tests and benchmarks.
// Events go through the application's event delivery, as a real mouse's would.
namespace ui::testing {

// Scrolls the row into view if needed and clicks its middle; false when the row does not exist.
bool tapRow(TableView *table, const IndexPath &indexPath);
// Cells the table holds now (rows in view plus a margin), in row order.
QList<TableViewCell *> visibleCells(TableView *table);
// The row's cell, or null when the row is not in view.
TableViewCell *cellForRowAtIndexPath(TableView *table, const IndexPath &indexPath);
// Drags the row sideways with the mouse (dx < 0 reveals the right buttons). Returns the cell.
SwipeTableCell *swipeRow(TableView *table, const IndexPath &indexPath, SwipeDirection direction);
// Clicks the button at index of the revealed side; false when it is not shown.
bool tapSwipeButton(SwipeTableCell *cell, SwipeDirection direction, int index);
// Right-clicks the row's middle (the context menu event a right click makes); answers the menu
// the row shows, or null.
QMenu *openContextMenu(TableView *table, const IndexPath &indexPath);
// Clicks the shown menu's entry with that text; false when there is none.
bool clickMenuEntry(QMenu *menu, const QString &text);
// Drags the content vertically by dy pixels with the mouse (dy > 0 pulls the content down).
void dragContent(TableView *table, int dy);
// Pulls the content down past the refresh threshold and lets go.
void pullToRefresh(TableView *table);
// A mouse click at pos in widget coordinates.
void click(QWidget *widget, const QPoint &pos);

} // namespace ui::testing
