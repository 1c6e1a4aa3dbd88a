/*
 * Tests the swipe buttons of table cells and the table's pull-to-refresh control. SwipeTest builds
 * a one-section table through showSwipeRows, which gives every configured cell the recording
 * delegate and two right buttons. The tests open rows with the test helpers, with showSwipe, or
 * with raw mouse events on the viewport. They then check the swipe offset and shown state, which
 * callbacks ran, and that model.events stays empty, because neither a swipe nor a button tap
 * selects a row. The refresh test drives the control by dragging the content and by calling it
 * directly.
 */
#include "test_tableview_fixture.h"

#include "platform/ui/table/RefreshControl.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>

using namespace tvtest;
using ui::IndexPath;
using ui::SwipeDirection;
namespace uit = ui::testing;

namespace {

// Records the swipe delegate calls; may refuse swiping or keep the buttons after a tap.
struct SwipeDelegate : ui::SwipeTableCellDelegate {
    bool allow = true;
    bool hide = true;
    std::vector<std::pair<SwipeDirection, int>> triggered;
    bool shouldSwipe(ui::SwipeTableCell *, SwipeDirection) override { return allow; }
    // Records every trigger; the value it returns is the delegate's vote on hiding the buttons,
    // which counts together with the button's own callback.
    bool didTriggerButton(ui::SwipeTableCell *, SwipeDirection d, int index) override
    {
        triggered.push_back({d, index});
        return hide;
    }
};

class SwipeTest : public TableViewTest {
protected:
    // Every row: right buttons "Delete" (at the edge) and "Rename"; no left buttons.
    ui::TableView *showSwipeRows(int rows = 6)
    {
        // Replaces the whole model, so each call, as in the looped test, starts again from a fresh
        // table with the current flags.
        model = Model::uniform({rows});
        // Runs for every cell the table configures. The Delete callback records its row through
        // nameOf, which gives "0/2" for row {0, 2}, and returns callbackHides. Rename has no
        // callback.
        model.configure = [this](ui::SwipeTableCell *cell, const IndexPath &) {
            cell->setDelegate(&delegate);
            cell->setRightButtons({
                new ui::SwipeButton("Delete", QColor("ea3542"),
                                    [this](ui::SwipeTableCell *c) {
                                        tapped.append(nameOf(c));
                                        return callbackHides;
                                    }),
                new ui::SwipeButton("Rename", Qt::transparent, {}),
            });
        };
        return show(model);
    }

    ui::SwipeTableCell *swipeCell(const IndexPath &ip)
    {
        return qobject_cast<ui::SwipeTableCell *>(uit::cellForRowAtIndexPath(table.get(), ip));
    }

    Model model;
    SwipeDelegate delegate;
    QStringList tapped;
    bool callbackHides = true;
};

} // namespace

TEST_F(SwipeTest, DraggingARowLeftRevealsItsRightButtons)
{
    showSwipeRows();
    ui::SwipeTableCell *cell = uit::swipeRow(table.get(), {0, 1}, SwipeDirection::RightToLeft);
    ASSERT_NE(cell, nullptr);
    ASSERT_TRUE(cell->isSwipeShown());
    const auto buttons = cell->swipeButtons(SwipeDirection::RightToLeft);
    ASSERT_EQ(buttons.size(), 2);
    // The open offset is negative by the full width of both buttons together.
    EXPECT_EQ(cell->swipeOffset(), -(buttons[0]->preferredWidth() + buttons[1]->preferredWidth()));
    // The first button sits at the cell's right edge, the content moved aside.
    const QRect first(buttons[0]->mapTo(cell, QPoint(0, 0)), buttons[0]->size());
    EXPECT_EQ(first.right(), cell->width() - 1);
    EXPECT_TRUE(buttons[0]->isVisible());
    EXPECT_EQ(cell->contentView()->x(), cell->swipeOffset());
    EXPECT_TRUE(model.events.empty()) << "a swipe is not a tap";

    // No left buttons: dragging right does nothing on a closed row.
    EXPECT_FALSE(uit::swipeRow(table.get(), {0, 3}, SwipeDirection::LeftToRight)->isSwipeShown());
}

TEST_F(SwipeTest, ButtonCallbackAndDelegateDecideWhetherButtonsHide)
{
    struct Case {
        bool callbackHides;
        bool delegateHides;
        bool shownAfter;
    };
    // The buttons hide only when both the callback and the delegate return true. A false from
    // either one keeps them shown, yet both are still called every time, as the checks on tapped
    // and triggered show.
    for (const Case c : {Case{true, true, false}, Case{false, true, true}, Case{true, false, true}}) {
        SCOPED_TRACE(testing::Message() << c.callbackHides << c.delegateHides);
        tapped.clear();
        delegate.triggered.clear();
        callbackHides = c.callbackHides;
        delegate.hide = c.delegateHides;
        showSwipeRows();
        ui::SwipeTableCell *cell = uit::swipeRow(table.get(), {0, 2}, SwipeDirection::RightToLeft);
        ASSERT_TRUE(uit::tapSwipeButton(cell, SwipeDirection::RightToLeft, 0));
        EXPECT_EQ(tapped, QStringList{"0/2"});
        EXPECT_EQ(delegate.triggered, (std::vector<std::pair<SwipeDirection, int>>{{SwipeDirection::RightToLeft, 0}}));
        EXPECT_EQ(cell->isSwipeShown(), c.shownAfter);
        EXPECT_TRUE(model.events.empty());
    }
}

TEST_F(SwipeTest, TapElsewhereHidesButtonsWithoutSelecting)
{
    showSwipeRows();
    ui::SwipeTableCell *cell = uit::swipeRow(table.get(), {0, 0}, SwipeDirection::RightToLeft);
    ASSERT_TRUE(cell->isSwipeShown());
    // This first tap only closes the open row and records no selection.
    uit::tapRow(table.get(), {0, 4});
    EXPECT_FALSE(cell->isSwipeShown());
    EXPECT_TRUE(model.events.empty());
    EXPECT_TRUE(tapped.isEmpty());
    // The next tap selects as usual.
    uit::tapRow(table.get(), {0, 4});
    EXPECT_EQ(model.events.size(), 1u);
}

TEST_F(SwipeTest, OneRowShowsButtonsAtATime)
{
    showSwipeRows();
    ASSERT_TRUE(swipeCell({0, 0})->showSwipe(SwipeDirection::RightToLeft, false));
    // Opening row 1 closes row 0, so at most one row shows its buttons.
    ASSERT_TRUE(swipeCell({0, 1})->showSwipe(SwipeDirection::RightToLeft, false));
    EXPECT_FALSE(swipeCell({0, 0})->isSwipeShown());
    EXPECT_TRUE(swipeCell({0, 1})->isSwipeShown());
    swipeCell({0, 1})->hideSwipe(false);
    EXPECT_FALSE(swipeCell({0, 1})->isSwipeShown());
}

TEST_F(SwipeTest, NoSwipeWhenRefusedOrEditing)
{
    showSwipeRows();
    delegate.allow = false;
    EXPECT_FALSE(uit::swipeRow(table.get(), {0, 1}, SwipeDirection::RightToLeft)->isSwipeShown());
    // A refusing delegate blocks the call from code as well, which then returns false.
    EXPECT_FALSE(swipeCell({0, 1})->showSwipe(SwipeDirection::RightToLeft, false));
    delegate.allow = true;
    table->setAllowsMultipleSelectionDuringEditing(true);
    table->setEditing(true);
    // Editing with multiple selection turns swiping off even though the delegate allows it.
    EXPECT_FALSE(uit::swipeRow(table.get(), {0, 1}, SwipeDirection::RightToLeft)->isSwipeShown());
}

TEST_F(SwipeTest, ShortDragSnapsBack)
{
    showSwipeRows();
    ui::SwipeTableCell *cell = swipeCell({0, 1});
    const QRect r = table->rectForRowAtIndexPath({0, 1});
    // 20 px is past the threshold but less than half the buttons.
    QPoint from(200, r.center().y());
    QWidget *vp = table->viewport();
    // Builds each event with its local, window and global positions and sends it straight to the
    // viewport.
    auto send = [&](QEvent::Type t, QPoint p, Qt::MouseButton b, Qt::MouseButtons bs) {
        QMouseEvent ev(t, QPointF(p), QPointF(p), QPointF(vp->mapToGlobal(p)), b, bs, Qt::NoModifier);
        QApplication::sendEvent(vp, &ev);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // A move event names no button of its own but reports the left button as still held, as Qt
    // move events do.
    send(QEvent::MouseMove, from - QPoint(20, 0), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(cell->swipeOffset(), -20);
    send(QEvent::MouseButtonRelease, from - QPoint(20, 0), Qt::LeftButton, Qt::NoButton);
    // On release the row closes because the drag fell short of the distance needed to open it.
    EXPECT_FALSE(cell->isSwipeShown());
}

// ---- pull to refresh -----------------------------------------------------------------------------

TEST_F(TableViewTest, PullingPastTheThresholdRefreshes)
{
    Model model = Model::uniform({20});
    show(model);
    auto *refresh = new ui::RefreshControl;
    int actions = 0;
    refresh->setAction([&] { ++actions; });
    QSignalSpy spy(refresh, &ui::RefreshControl::valueChanged);
    table->setRefreshControl(refresh);

    // A short pull springs back.
    uit::dragContent(table.get(), ui::RefreshControl::kTriggerDistance);
    // A drag of exactly kTriggerDistance does not start a refresh.
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(table->contentOffset(), 0);

    uit::pullToRefresh(table.get());
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(actions, 1);
    EXPECT_TRUE(refresh->isRefreshing());
    // While refreshing, the content stays pulled down by the control's height, so the control
    // remains in view.
    EXPECT_EQ(table->contentOffset(), -ui::RefreshControl::kHeight);
    EXPECT_TRUE(refresh->isVisible());

    // Pulling again while refreshing fires nothing more.
    uit::pullToRefresh(table.get());
    EXPECT_EQ(spy.count(), 1);

    refresh->endRefreshing();
    EXPECT_FALSE(refresh->isRefreshing());
    EXPECT_EQ(table->contentOffset(), 0);

    refresh->beginRefreshing();
    // Starting a refresh from code emits valueChanged too.
    EXPECT_EQ(spy.count(), 2);
    refresh->endRefreshing();
    EXPECT_EQ(table->contentOffset(), 0);
}
