/*
 * Shared fixture for the table view tests. Model acts as both data source and delegate: it keeps
 * rows in nested vectors, builds a new cell on every request and counts or logs each callback.
 * TableViewTest turns animations off and builds a shown 320 x 480 table over a model. Tests edit
 * Model's vectors directly and then tell the table, so the two agree only as far as each test
 * makes them.
 */
#pragma once

#include "platform/ui/table/SwipeTableCell.h"
#include "platform/ui/table/TableView.h"
#include "platform/ui/testing/TableViewTesting.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace tvtest {

using ui::IndexPath;

// A model of rows: per section, each row's label and height. Acts as data source and delegate and
// records what the table tells it.
class Model : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    struct Row {
        QString name;
        int height = 44;
    };
    std::vector<std::vector<Row>> sections;
    // Paths for which canEditRowAtIndexPath answers false, and every other path is editable.
    std::set<IndexPath> notEditable;
    // Rises on every cell request, and tests use it to tell kept cells from cells made by a
    // reload.
    int cellsCreated = 0;
    int displayed = 0;
    int dragsBegun = 0;
    int scrolls = 0;
    std::vector<std::pair<char, IndexPath>> events; // 's' selected, 'd' deselected
    // Optional hook run on each new cell after its label is set.
    std::function<void(ui::SwipeTableCell *, const IndexPath &)> configure;

    // Names rows "section/row": uniform({2, 3}) gives "0/0", "0/1", "1/0", "1/1" and "1/2".
    static Model uniform(std::vector<int> rowsPerSection, int height = 44)
    {
        Model m;
        for (size_t s = 0; s < rowsPerSection.size(); ++s) {
            m.sections.emplace_back();
            for (int r = 0; r < rowsPerSection[s]; ++r)
                m.sections.back().push_back({QStringLiteral("%1/%2").arg(s).arg(r), height});
        }
        return m;
    }

    int numberOfSections(ui::TableView *) override { return int(sections.size()); }
    // at() throws std::out_of_range for a section the model lacks, so a bad query fails loudly.
    int numberOfRowsInSection(ui::TableView *, int s) override { return int(sections.at(s).size()); }
    ui::TableViewCell *cellForRowAtIndexPath(ui::TableView *, const IndexPath &ip) override
    {
        ++cellsCreated;
        // A new cell is built each time with no reuse, so cellsCreated counts exactly the cells
        // asked for.
        auto *cell = new ui::SwipeTableCell(ui::TableViewCellStyle::Subtitle, QStringLiteral("Cell"));
        cell->textLabel()->setText(sections.at(ip.section).at(ip.row).name);
        if (configure)
            configure(cell, ip);
        return cell;
    }
    bool canEditRowAtIndexPath(ui::TableView *, const IndexPath &ip) override { return !notEditable.count(ip); }
    int heightForRowAtIndexPath(ui::TableView *, const IndexPath &ip) override
    {
        return sections.at(ip.section).at(ip.row).height;
    }
    void willDisplayCell(ui::TableView *, ui::TableViewCell *, const IndexPath &) override { ++displayed; }
    void didSelectRowAtIndexPath(ui::TableView *, const IndexPath &ip) override { events.push_back({'s', ip}); }
    void didDeselectRowAtIndexPath(ui::TableView *, const IndexPath &ip) override { events.push_back({'d', ip}); }
    void scrollViewWillBeginDragging(ui::TableView *) override { ++dragsBegun; }
    void scrollViewDidScroll(ui::TableView *) override { ++scrolls; }
};

inline QString nameOf(ui::TableViewCell *cell)
{
    // A null cell gives an empty name, so a check on a missing cell fails without a crash.
    return cell ? cell->textLabel()->text() : QString();
}

class TableViewTest : public ::testing::Test {
protected:
    // The animation switch is static and shared by all tables, so it is set before each test and
    // restored afterwards.
    void SetUp() override { ui::TableView::setAnimationsEnabled(false); }
    void TearDown() override { ui::TableView::setAnimationsEnabled(true); }

    // A shown table of 320 x 480 over the model.
    ui::TableView *show(Model &model)
    {
        // Each call replaces the previous table, and the table is given the model's address.
        table = std::make_unique<ui::TableView>();
        table->resize(320, 480);
        table->setDataSource(&model);
        table->setDelegate(&model);
        table->reloadData();
        table->show();
        return table.get();
    }

    std::unique_ptr<ui::TableView> table;
};

} // namespace tvtest
