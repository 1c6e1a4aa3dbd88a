/*
 * Tests for ui::TableView built on the tvtest fixture. Model serves the rows and records every
 * callback, show() builds a 320 x 480 table over it, and the ui::testing helpers find cells and
 * simulate taps, clicks and drags. The tests cover creating cells only for rows in view, layout
 * with headers and footers, selection in normal and editing mode, deleting rows and reloading from
 * inside a delegate callback. Most expected numbers follow from the default row height of 44 px.
 */
#include "test_tableview_fixture.h"

#include "platform/ui/table/TableViewCell.h"

#include <QApplication>
#include <QImage>
#include <QTest>

#include <numeric>

using namespace tvtest;
using ui::IndexPath;
namespace uit = ui::testing;

// ---- cells only for rows in view -------------------------------------------------------------------

TEST_F(TableViewTest, LargeTableCreatesOnlyAScreenfulOfCells)
{
    // One section of 10000 rows, each 44 px high, so the content is 440000 px tall.
    Model model = Model::uniform({10000});
    show(model);

    // 480 px of 44 px rows plus a small margin below.
    EXPECT_GE(model.cellsCreated, 11);
    EXPECT_LE(model.cellsCreated, 16);
    // Every cell the model created was announced through willDisplayCell and is still visible, so
    // no spare cells are made ahead of need.
    EXPECT_EQ(model.displayed, model.cellsCreated);
    EXPECT_EQ(uit::visibleCells(table.get()).size(), model.cellsCreated);
    EXPECT_EQ(nameOf(uit::cellForRowAtIndexPath(table.get(), {0, 0})), "0/0");
    // Row 5000 starts at 220000 px, far below the 480 px view, so it has no cell yet.
    EXPECT_EQ(uit::cellForRowAtIndexPath(table.get(), {0, 5000}), nullptr);
    EXPECT_EQ(table->contentHeight(), 10000 * 44);

    // Far away: the first rows' cells go, the target's come, the count stays a screenful.
    table->scrollToRow({0, 5000}, ui::TableViewScrollPosition::Top, false);
    // Top placement puts row 5000's top edge at the view's top: 5000 * 44 = 220000.
    EXPECT_EQ(table->contentOffset(), 5000 * 44);
    EXPECT_EQ(uit::cellForRowAtIndexPath(table.get(), {0, 0}), nullptr);
    EXPECT_EQ(nameOf(uit::cellForRowAtIndexPath(table.get(), {0, 5000})), "0/5000");
    EXPECT_LE(uit::visibleCells(table.get()).size(), 20);
    // Deferred deletions are processed first, so the child count checks that scrolled-away cells
    // are destroyed and not only left out of visibleCells.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_LE(table->viewport()->findChildren<ui::TableViewCell *>(Qt::FindDirectChildrenOnly).size(), 20);

    // The end clamps to the last screen.
    table->scrollToRow({0, 9999}, ui::TableViewScrollPosition::Top, false);
    // Row 9999 cannot reach the top, so the offset clamps to the content height minus the viewport
    // height. The viewport height is used rather than 480 because the two may differ.
    EXPECT_EQ(table->contentOffset(), 10000 * 44 - table->viewport()->height());
    EXPECT_NE(uit::cellForRowAtIndexPath(table.get(), {0, 9999}), nullptr);
}

TEST_F(TableViewTest, ReloadAsksAgainAndDropsOldCells)
{
    Model model = Model::uniform({3});
    show(model);
    // The QPointer turns null once the old cell is deleted, which lets the test see the reload
    // drop it.
    QPointer<ui::TableViewCell> old = uit::cellForRowAtIndexPath(table.get(), {0, 0});
    table->selectRowAtIndexPath({0, 1}, false);
    model.sections[0][0].name = "renamed";
    model.sections[0].push_back({"new", 44});
    // The model was changed behind the table's back. After the reload the count is 4, the names
    // are read again and the selection of row 1 is gone.
    table->reloadData();
    EXPECT_EQ(table->numberOfRowsInSection(0), 4);
    EXPECT_EQ(nameOf(uit::cellForRowAtIndexPath(table.get(), {0, 0})), "renamed");
    EXPECT_EQ(nameOf(uit::cellForRowAtIndexPath(table.get(), {0, 3})), "new");
    EXPECT_TRUE(table->indexPathsForSelectedRows().isEmpty());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
}

// ---- layout ------------------------------------------------------------------------------------------

struct LayoutCase {
    const char *name;
    std::vector<std::vector<int>> heights; // per section, per row
    // Height of a table header view in px, or 0 for none.
    int header;
    // The one row whose rect, hit testing and cell are checked.
    IndexPath probe;
    // The probe row's top in content coordinates, counted from the top of the header.
    int expectedTop;
    int expectedContentHeight;
};

class TableLayout : public TableViewTest, public ::testing::WithParamInterface<LayoutCase> { };

TEST_P(TableLayout, RowsSitWhereTheirHeightsPutThem)
{
    const LayoutCase &c = GetParam();
    Model model;
    // Builds one section per inner vector, and each row is named only by its index.
    for (const auto &section : c.heights) {
        model.sections.emplace_back();
        for (size_t r = 0; r < section.size(); ++r)
            model.sections.back().push_back({QString::number(r), section[r]});
    }
    show(model);
    // The header is set after show(), so the expected tops rely on setting it laying the rows out
    // again.
    if (c.header) {
        auto *header = new QWidget;
        header->resize(10, c.header);
        table->setTableHeaderView(header);
    }

    EXPECT_EQ(table->numberOfSections(), int(c.heights.size()));
    EXPECT_EQ(table->contentHeight(), c.expectedContentHeight);
    const QRect r = table->rectForRowAtIndexPath(c.probe);
    EXPECT_EQ(r.top(), c.expectedTop);
    EXPECT_EQ(r.height(), c.heights[c.probe.section][c.probe.row]);
    // QRect::bottom() is top + height - 1, so both points lie inside the probe row.
    EXPECT_EQ(table->indexPathForRowAtPoint({5, r.top()}), c.probe);
    EXPECT_EQ(table->indexPathForRowAtPoint({5, r.bottom()}), c.probe);

    // Its cell spans the table's width and the row's height.
    ui::TableViewCell *cell = uit::cellForRowAtIndexPath(table.get(), c.probe);
    ASSERT_NE(cell, nullptr);
    // Cells sit in viewport coordinates, which is the row's content rect moved up by the scroll
    // offset.
    EXPECT_EQ(cell->geometry(), r.translated(0, -table->contentOffset()));
    EXPECT_EQ(cell->width(), table->viewport()->width());
}

// Worked cases: in MixedHeights, four 65 px rows come before {3, 1}, then one 55 px row, so its
// top is 315 and the total is 425. EmptySectionBetween adds nothing for the empty section: 65 + 65
// = 130. In BelowHeader, 120 + 65 = 185 for the top and 120 + 65 + 110 = 295 for the total. A
// zero-height row takes no room, so row 2 starts at 44.
INSTANTIATE_TEST_SUITE_P(
    Sections, TableLayout,
    ::testing::Values(LayoutCase{"OneSection", {{44, 44, 44}}, 0, {0, 2}, 88, 132},
                      LayoutCase{
                          "MixedHeights", {{65}, {65}, {65, 65}, {55, 55, 55}}, 0, {3, 1}, 4 * 65 + 55, 4 * 65 + 3 * 55},
                      LayoutCase{"EmptySectionBetween", {{65, 65}, {}, {55}}, 0, {2, 0}, 130, 185},
                      LayoutCase{"BelowHeader", {{65}, {55, 55}}, 120, {1, 0}, 185, 120 + 65 + 110},
                      LayoutCase{"ZeroHeightRow", {{44, 0, 44}}, 0, {0, 2}, 44, 88}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TableViewTest, HeaderScrollsWithTheContent)
{
    Model model = Model::uniform({40});
    show(model);
    auto *header = new QLabel("header");
    header->resize(320, 100);
    table->setTableHeaderView(header);
    // The header sits at the content's top and spans the 320 px width it was given, and row 0
    // starts right under its 100 px.
    EXPECT_EQ(header->geometry(), QRect(0, 0, 320, 100));
    EXPECT_EQ(uit::cellForRowAtIndexPath(table.get(), {0, 0})->y(), 100);

    // A taller header pushes the rows down.
    header->resize(320, 130);
    EXPECT_EQ(uit::cellForRowAtIndexPath(table.get(), {0, 0})->y(), 130);
    EXPECT_EQ(table->contentHeight(), 130 + 40 * 44);
    header->resize(320, 100);

    // With offset 60 the header is at -60, and row 0 moves from 100 to 100 - 60 = 40.
    table->setContentOffset(60);
    EXPECT_EQ(header->y(), -60);
    EXPECT_EQ(uit::cellForRowAtIndexPath(table.get(), {0, 0})->y(), 40);

    // A mouse drag scrolls too and tells the delegate.
    model.scrolls = 0;
    // The drag of -150 px starts from offset 60, so it must end beyond 150, with the header still
    // following the offset exactly.
    uit::dragContent(table.get(), -150);
    EXPECT_EQ(model.dragsBegun, 1);
    EXPECT_GT(model.scrolls, 0);
    EXPECT_GT(table->contentOffset(), 150);
    EXPECT_EQ(header->y(), -table->contentOffset());
    EXPECT_TRUE(model.events.empty()) << "a drag is not a tap";
}

TEST_F(TableViewTest, EmptyFooterHidesSeparatorsBelowTheRows)
{
    Model model = Model::uniform({2});
    show(model);
    table->setSeparatorColor(Qt::red);
    // Checks the pixel at y = 2 * 44 + 43 = 131, the last line of the first empty 44 px row below
    // the two real rows at 0 to 87.
    const auto redBelowRows = [&] {
        const QImage img = table->viewport()->grab().toImage();
        // The first empty row's separator: one default row below the content.
        return img.pixelColor(200, 2 * 44 + 43) == QColor(Qt::red);
    };
    EXPECT_TRUE(redBelowRows());
    // An empty footer view is enough to stop the separators from being drawn below the last row.
    table->setTableFooterView(new QWidget);
    EXPECT_FALSE(redBelowRows());
}

// ---- selection -----------------------------------------------------------------------------------

TEST_F(TableViewTest, TapSelectsTheRowAndTellsTheDelegate)
{
    // Two sections of 2 and 3 rows, 5 rows in all.
    Model model = Model::uniform({2, 3});
    show(model);

    ASSERT_TRUE(uit::tapRow(table.get(), {1, 2}));
    EXPECT_EQ(model.events, (std::vector<std::pair<char, IndexPath>>{{'s', {1, 2}}}));
    EXPECT_EQ(table->indexPathsForSelectedRows(), QList<IndexPath>{IndexPath(1, 2)});
    EXPECT_TRUE(uit::cellForRowAtIndexPath(table.get(), {1, 2})->isSelected());

    // Another row takes the single selection.
    uit::tapRow(table.get(), {0, 0});
    // Single selection: the old row's 'd' comes before the new row's 's'.
    EXPECT_EQ(model.events, (std::vector<std::pair<char, IndexPath>>{{'s', {1, 2}}, {'d', {1, 2}}, {'s', {0, 0}}}));
    EXPECT_FALSE(uit::cellForRowAtIndexPath(table.get(), {1, 2})->isSelected());

    table->deselectRowAtIndexPath({0, 0}, true);
    EXPECT_TRUE(table->indexPathsForSelectedRows().isEmpty());
    EXPECT_FALSE(uit::cellForRowAtIndexPath(table.get(), {0, 0})->isSelected());
    EXPECT_EQ(model.events.size(), 3u) << "programmatic deselection calls no delegate";

    // Below the last row there is nothing to tap.
    uit::click(table->viewport(), {100, 5 * 44 + 20});
    EXPECT_EQ(model.events.size(), 3u);
    // Section 2 does not exist, so tapRow reports failure.
    EXPECT_FALSE(uit::tapRow(table.get(), {2, 0}));
}

TEST_F(TableViewTest, DisabledCellTakesNoTap)
{
    Model model = Model::uniform({3});
    // Only row 1 is disabled.
    model.configure = [](ui::SwipeTableCell *cell, const IndexPath &ip) { cell->setEnabled(ip.row != 1); };
    show(model);

    // The tap is made, yet the disabled cell reports nothing and selects nothing.
    ASSERT_TRUE(uit::tapRow(table.get(), {0, 1}));
    EXPECT_TRUE(model.events.empty());
    EXPECT_TRUE(table->indexPathsForSelectedRows().isEmpty());
    ASSERT_TRUE(uit::tapRow(table.get(), {0, 2}));
    EXPECT_EQ(model.events, (std::vector<std::pair<char, IndexPath>>{{'s', {0, 2}}}));
}

TEST_F(TableViewTest, TapOnFarRowScrollsItIntoViewFirst)
{
    Model model = Model::uniform({500});
    show(model);
    // Row 400 starts at 17600 px, far out of view, and the tap still ends in exactly one
    // selection.
    ASSERT_TRUE(uit::tapRow(table.get(), {0, 400}));
    EXPECT_EQ(model.events, (std::vector<std::pair<char, IndexPath>>{{'s', {0, 400}}}));
}

TEST_F(TableViewTest, MultipleSelectionDuringEditingTogglesEditableRows)
{
    // Section 0 holds the single row that cannot be edited, and section 1 holds four editable
    // rows.
    Model model = Model::uniform({1, 4});
    model.notEditable = {{0, 0}};
    show(model);
    table->setAllowsMultipleSelectionDuringEditing(true);
    table->setEditing(true, true);
    ASSERT_TRUE(table->isEditing());

    // Editable rows show the circle and slide their content; the fixed row does neither.
    ui::TableViewCell *fixed = uit::cellForRowAtIndexPath(table.get(), {0, 0});
    ui::TableViewCell *row = uit::cellForRowAtIndexPath(table.get(), {1, 0});
    EXPECT_FALSE(fixed->showsSelectionCircle());
    EXPECT_EQ(fixed->contentView()->x(), 0);
    EXPECT_TRUE(row->showsSelectionCircle());
    EXPECT_EQ(row->contentView()->x(), ui::TableViewCell::kEditingIndent);

    uit::tapRow(table.get(), {1, 2});
    uit::tapRow(table.get(), {1, 0});
    uit::tapRow(table.get(), {0, 0}); // not editable: ignored
    uit::tapRow(table.get(), {1, 2}); // toggles off
    // The tap on the fixed row adds no event. The second tap on {1, 2} removes it and reports 'd'.
    EXPECT_EQ(model.events, (std::vector<std::pair<char, IndexPath>>{{'s', {1, 2}}, {'s', {1, 0}}, {'d', {1, 2}}}));
    EXPECT_EQ(table->indexPathsForSelectedRows(), QList<IndexPath>{IndexPath(1, 0)});
    EXPECT_FALSE(fixed->isSelected());

    // Selecting in code keeps earlier rows in multiple selection.
    table->selectRowAtIndexPath({1, 3}, false);
    EXPECT_EQ(table->indexPathsForSelectedRows(), (QList<IndexPath>{{1, 0}, {1, 3}}));

    // Leaving edit mode clears the selection and the circles.
    table->setEditing(false, true);
    EXPECT_TRUE(table->indexPathsForSelectedRows().isEmpty());
    EXPECT_FALSE(row->isSelected());
    EXPECT_FALSE(row->showsSelectionCircle());
    EXPECT_EQ(row->contentView()->x(), 0);
    EXPECT_EQ(model.events.size(), 3u);
}

TEST_F(TableViewTest, EditingWithoutMultipleSelectionIgnoresTaps)
{
    Model model = Model::uniform({3});
    show(model);
    table->setEditing(true);
    uit::tapRow(table.get(), {0, 1});
    EXPECT_TRUE(model.events.empty());
    EXPECT_FALSE(uit::cellForRowAtIndexPath(table.get(), {0, 1})->showsSelectionCircle());
}

TEST_F(TableViewTest, SelectionOfRowsOutOfViewShowsWhenTheyScrollIn)
{
    Model model = Model::uniform({300});
    show(model);
    table->setAllowsMultipleSelectionDuringEditing(true);
    table->setEditing(true);
    // Most of these 300 rows have no cell, so the selection has to be kept by index path.
    for (int r = 0; r < 300; ++r)
        table->selectRowAtIndexPath({0, r}, false);
    EXPECT_EQ(table->indexPathsForSelectedRows().size(), 300);
    // Row 250's cell is created only now and must pick up both the selected state and the circle.
    table->scrollToRow({0, 250}, ui::TableViewScrollPosition::Middle, false);
    ui::TableViewCell *cell = uit::cellForRowAtIndexPath(table.get(), {0, 250});
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(cell->isSelected());
    EXPECT_TRUE(cell->showsSelectionCircle());
}

// ---- deleting rows -----------------------------------------------------------------------------------

struct DeleteCase {
    const char *name;
    // The number of rows in each section before the deletion.
    std::vector<int> rows;             // rows per section before
    QList<IndexPath> deleted;          // what the table is told
    QList<IndexPath> removedFromModel; // what the data source really removed
    // True when the told deletion matches what the model removed, so the table can drop rows one
    // by one. False when it cannot, and the test then expects a full reload.
    bool consistent;
};

class TableDelete : public TableViewTest, public ::testing::WithParamInterface<DeleteCase> { };

TEST_P(TableDelete, TableMatchesTheModelAfterwards)
{
    const DeleteCase &c = GetParam();
    Model model = Model::uniform(c.rows);
    show(model);
    table->setAllowsMultipleSelectionDuringEditing(true);
    table->setEditing(true);
    // Row rows[0] - 1 is the last row of section 0. Its name is kept so the test can follow it to
    // its new index.
    table->selectRowAtIndexPath({0, c.rows[0] - 1}, false); // the last row of section 0
    const QString selectedName = model.sections[0].back().name;
    const int before = model.cellsCreated;

    QList<IndexPath> removal = c.removedFromModel;
    // The rows are erased in descending order so that one erasure does not shift the rows still
    // waiting. For example, erasing {1, 0} first would turn the old {1, 2} into index 1.
    std::sort(removal.begin(), removal.end(), [](auto a, auto b) { return b < a; });
    for (const IndexPath &ip : removal)
        model.sections[ip.section].erase(model.sections[ip.section].begin() + ip.row);

    table->deleteRowsAtIndexPaths(c.deleted, ui::TableViewRowAnimation::Fade);

    // At most 7 rows of 44 px fit well within 480 px, so every remaining row must have a cell at
    // its rect, with the offset still 0.
    for (size_t s = 0; s < model.sections.size(); ++s) {
        ASSERT_EQ(table->numberOfRowsInSection(int(s)), int(model.sections[s].size()));
        for (size_t r = 0; r < model.sections[s].size(); ++r) {
            ui::TableViewCell *cell = uit::cellForRowAtIndexPath(table.get(), {int(s), int(r)});
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(nameOf(cell), model.sections[s][r].name);
            EXPECT_EQ(cell->geometry(), table->rectForRowAtIndexPath({int(s), int(r)}));
        }
    }
    EXPECT_EQ(uit::visibleCells(table.get()).size(),
              std::accumulate(model.sections.begin(), model.sections.end(), qsizetype(0),
                              [](qsizetype n, const auto &sec) { return n + qsizetype(sec.size()); }));
    // For example, in OneRow {0, 1} goes away and the selected row 3 becomes {0, 2}.
    if (c.consistent) {
        // Surviving cells are kept and the selection follows its row.
        EXPECT_EQ(model.cellsCreated, before);
        ASSERT_EQ(table->indexPathsForSelectedRows().size(), 1);
        const IndexPath now = table->indexPathsForSelectedRows().first();
        EXPECT_EQ(nameOf(uit::cellForRowAtIndexPath(table.get(), now)), selectedName);
        EXPECT_TRUE(uit::cellForRowAtIndexPath(table.get(), now)->isSelected());
    } else {
        // Reloaded: every cell is new and the selection is gone.
        EXPECT_GT(model.cellsCreated, before);
        EXPECT_TRUE(table->indexPathsForSelectedRows().isEmpty());
    }
}

// RowsInTwoSections gives the paths out of order. RowOutOfRange leaves the counts matching (3 - 1
// rows) but names a row that does not exist. In ModelRemovedMore and ModelRemovedNothing the
// counts disagree with what the table was told.
INSTANTIATE_TEST_SUITE_P(
    Counts, TableDelete,
    ::testing::Values(DeleteCase{"OneRow", {4, 3}, {{0, 1}}, {{0, 1}}, true},
                      DeleteCase{"RowsInTwoSections", {4, 3}, {{1, 2}, {0, 0}, {1, 0}}, {{0, 0}, {1, 0}, {1, 2}}, true},
                      DeleteCase{"DuplicatePathsCountOnce", {4, 3}, {{0, 2}, {0, 2}}, {{0, 2}}, true},
                      DeleteCase{"ModelRemovedMore", {4, 3}, {{0, 1}}, {{0, 1}, {0, 2}}, false},
                      DeleteCase{"ModelRemovedNothing", {4, 3}, {{1, 1}}, {}, false},
                      DeleteCase{"RowOutOfRange", {4, 3}, {{1, 7}}, {{1, 0}}, false},
                      DeleteCase{"SectionOutOfRange", {4, 3}, {{5, 0}}, {}, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TableViewTest, DeletedCellsFadeOutOfTheTable)
{
    Model model = Model::uniform({5});
    show(model);
    // Animations are turned on here against the fixture's default, and TearDown turns them on
    // again anyway.
    ui::TableView::setAnimationsEnabled(true);
    QPointer<ui::TableViewCell> doomed = uit::cellForRowAtIndexPath(table.get(), {0, 2});
    model.sections[0].erase(model.sections[0].begin() + 2);
    table->deleteRowsAtIndexPaths({{0, 2}}, ui::TableViewRowAnimation::Fade);

    // Gone from the table at once, on screen until the fade ends.
    EXPECT_FALSE(uit::visibleCells(table.get()).contains(doomed.data()));
    // The old row 3 now sits at index 2.
    EXPECT_EQ(nameOf(uit::cellForRowAtIndexPath(table.get(), {0, 2})), "0/3");
    ASSERT_FALSE(doomed.isNull());
    EXPECT_TRUE(doomed->isVisible());
    // QTRY_VERIFY keeps processing events until the cell is deleted or the timeout passes.
    QTRY_VERIFY(doomed.isNull());
}

TEST_F(TableViewTest, DelegateCallbacksMayReloadTheTable)
{
    // The library reloads from inside its selection call-back.
    struct Reloading : Model {
        ui::TableView *table = nullptr;
        void didSelectRowAtIndexPath(ui::TableView *t, const IndexPath &ip) override
        {
            Model::didSelectRowAtIndexPath(t, ip);
            // The model changes and the table reloads while the table is still inside its own tap
            // handling.
            sections[0].erase(sections[0].begin());
            t->reloadData();
        }
    } model;
    // Names come from uniform(), so once row 0 is erased the first row is "0/1".
    model.sections = Model::uniform({3}).sections;
    show(model);
    uit::tapRow(table.get(), {0, 0});
    // Cells dropped by the reload are destroyed before the checks run.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(table->numberOfRowsInSection(0), 2);
    EXPECT_EQ(nameOf(uit::cellForRowAtIndexPath(table.get(), {0, 0})), "0/1");
}
