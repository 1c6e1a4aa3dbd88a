/*
 * Checks how the table places section headers and footers around rows, makes their views only
 * while their section is in view, and places a cell's accessory view at the right edge.
 * SectionedModel extends the fixture's Model with fixed header and footer heights and a count of
 * header views made. Each test fills the model's Model part, shows it, and then reads rects, views
 * and the model's recorded events.
 */
#include "test_tableview_fixture.h"

#include "platform/ui/controls/Switch.h"

#include <QApplication>

using namespace tvtest;

namespace {

// Rows with a header of 25 and a footer of 1 around every section; the views are labels.
class SectionedModel : public Model {
public:
    int headerHeight = 25;
    int footerHeight = 1;
    // Counts every call for a header view, so a test can tell a newly made view from one that was
    // kept.
    int headersMade = 0;
    int heightForHeaderInSection(ui::TableView *, int) override { return headerHeight; }
    int heightForFooterInSection(ui::TableView *, int) override { return footerHeight; }
    QWidget *viewForHeaderInSection(ui::TableView *, int section) override
    {
        ++headersMade;
        return new QLabel(QStringLiteral("header %1").arg(section));
    }
    QWidget *viewForFooterInSection(ui::TableView *, int) override { return new QWidget; }
};

TEST_F(TableViewTest, SectionHeadersAndFootersTakeTheirPlaceAroundTheRows)
{
    SectionedModel model;
    // Assigns only the Model base part, so the row counts change while the overrides and fields
    // above stay in place.
    static_cast<Model &>(model) = Model::uniform({2, 3});
    show(model);

    // 25 + 2*44 + 1, then 25 + 3*44 + 1.
    EXPECT_EQ(table->rectForHeaderInSection(0), QRect(0, 0, 320, 25));
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 0}), QRect(0, 25, 320, 44));
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 1}), QRect(0, 69, 320, 44));
    EXPECT_EQ(table->rectForFooterInSection(0), QRect(0, 113, 320, 1));
    EXPECT_EQ(table->rectForHeaderInSection(1), QRect(0, 114, 320, 25));
    EXPECT_EQ(table->rectForRowAtIndexPath({1, 0}), QRect(0, 139, 320, 44));
    // With the heights above, the two sections end at 114 and 114 + 158 = 272.
    EXPECT_EQ(table->contentHeight(), 114 + 25 + 3 * 44 + 1);

    auto *header = qobject_cast<QLabel *>(table->headerViewForSection(1));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->text(), "header 1");
    EXPECT_EQ(header->geometry(), QRect(0, 114, 320, 25));
    EXPECT_TRUE(header->isVisible());

    // Headers and footers are no rows: a tap there selects nothing.
    EXPECT_FALSE(table->indexPathForRowAtPoint({10, 10}).has_value());
    // Row 113 is section 0's one-point footer and row 120 lies in section 1's header (114 to 138),
    // so neither maps to a row; 140 falls in section 1's first row.
    EXPECT_FALSE(table->indexPathForRowAtPoint({10, 113}).has_value());
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 140}), IndexPath(1, 0));
    ui::testing::click(table->viewport(), {10, 120});
    EXPECT_TRUE(model.events.empty());
    ASSERT_TRUE(ui::testing::tapRow(table.get(), {1, 2}));
    ASSERT_EQ(model.events.size(), 1u);
    EXPECT_EQ(model.events[0].second, IndexPath(1, 2));
}

TEST_F(TableViewTest, SectionViewsAreMadeWhileTheirSectionIsInView)
{
    SectionedModel model;
    static_cast<Model &>(model) = Model::uniform({30, 30, 30});
    show(model);
    EXPECT_NE(table->headerViewForSection(0), nullptr);
    EXPECT_EQ(table->headerViewForSection(2), nullptr);
    table->scrollToRow({2, 29}, ui::TableViewScrollPosition::Bottom, false);
    QApplication::processEvents();
    EXPECT_EQ(table->headerViewForSection(0), nullptr);
    EXPECT_NE(table->footerViewForSection(2), nullptr);
    const int before = model.headersMade;
    table->scrollToRow({0, 0}, ui::TableViewScrollPosition::Top, false);
    // Section 0's header was dropped while out of view, so scrolling back asks the model for
    // exactly one new one.
    EXPECT_EQ(model.headersMade, before + 1);
    EXPECT_NE(table->headerViewForSection(0), nullptr);
}

TEST_F(TableViewTest, AnAccessoryViewSitsAtTheRightEdgeAndTakesItsOwnClicks)
{
    Model model = Model::uniform({3});
    ui::Switch *accessory = nullptr;
    model.configure = [&](ui::SwipeTableCell *cell, const IndexPath &ip) {
        if (ip.row == 1) {
            accessory = new ui::Switch;
            cell->setAccessoryView(accessory);
        }
    };
    show(model);
    ASSERT_NE(accessory, nullptr);
    // 320 - 15 - 51 = 254 puts the 51-wide switch 15 points from the right edge, and (44 - 31) / 2
    // = 6 centres its height in the row.
    EXPECT_EQ(accessory->geometry(), QRect(320 - 15 - 51, (44 - 31) / 2, 51, 31));
    ui::TableViewCell *cell = table->cellForRowAtIndexPath({0, 1});
    EXPECT_EQ(cell->accessoryView(), accessory);
    EXPECT_LE(cell->textLabel()->geometry().right(), accessory->x());

    // The switch's centre in viewport coordinates, so the click passes through the table as a tap
    // on the screen would.
    const QPoint onSwitch = accessory->mapTo(table->viewport(), accessory->rect().center());
    ui::testing::click(table->viewport(), onSwitch);
    EXPECT_TRUE(accessory->isOn());
    EXPECT_TRUE(model.events.empty()); // the row was not tapped
}

} // namespace
