#pragma once

#include "platform/ui/table/RefreshControl.h"
#include "platform/ui/table/TableViewTypes.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QHash>
#include <QList>
#include <QPointer>

#include <optional>
#include <vector>

class QVariantAnimation;

namespace ui {

class RefreshControl;
class SwipeTableCell;

// A vertically scrolling list of rows in sections (plain style). Cells are asked from the data
// source only for rows in view, plus a small margin, and are destroyed when scrolled out.
// Coordinates called "content" are relative to the top of the content (the header's top edge);
// the content offset is the content y shown at the top of the viewport.
class TableView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TableView(QWidget *parent = nullptr);
    ~TableView() override;

    void setDataSource(TableViewDataSource *dataSource);
    TableViewDataSource *dataSource() const { return m_dataSource; }
    void setDelegate(TableViewDelegate *delegate);
    TableViewDelegate *delegate() const { return m_delegate; }

    // Asks the data source and delegate again for everything; drops all cells and the selection.
    void reloadData();

    int numberOfSections() const;
    int numberOfRowsInSection(int section) const;

    // Geometry, in content coordinates.
    int contentHeight() const;
    QRect rectForRowAtIndexPath(const IndexPath &indexPath) const;
    // A section's header and footer; empty rects when it has none.
    QRect rectForHeaderInSection(int section) const;
    QRect rectForFooterInSection(int section) const;
    // The section's header or footer view while the section is in view, else null.
    QWidget *headerViewForSection(int section) const { return m_sectionHeaders.value(section); }
    QWidget *footerViewForSection(int section) const { return m_sectionFooters.value(section); }
    std::optional<IndexPath> indexPathForRowAtPoint(const QPoint &contentPoint) const;
    int contentOffset() const { return m_offset; }
    void setContentOffset(int y, bool animated = false);
    void scrollToRow(const IndexPath &indexPath, TableViewScrollPosition position, bool animated);
    // Width available to cells (the viewport's width).
    int contentWidth() const;

    // Cells currently in the table (rows in view plus margin), in row order.
    QList<TableViewCell *> visibleCells() const;
    QList<IndexPath> indexPathsForVisibleRows() const;
    // Null when the row has no cell (out of view).
    TableViewCell *cellForRowAtIndexPath(const IndexPath &indexPath) const;
    // Empty when the cell is not (or no longer) one of this table's rows.
    std::optional<IndexPath> indexPathForCell(const TableViewCell *cell) const;

    // Header scrolls with the content above section 0; the table owns it. The header keeps its
    // height and is stretched to the table's width. A footer (even an empty one) below the last
    // row suppresses the separators the table would otherwise draw in the empty space.
    void setTableHeaderView(QWidget *view);
    QWidget *tableHeaderView() const { return m_header; }
    void setTableFooterView(QWidget *view);
    QWidget *tableFooterView() const { return m_footer; }

    // Selection. Programmatic changes call no delegate methods.
    void selectRowAtIndexPath(const IndexPath &indexPath, bool animated,
                              TableViewScrollPosition position = TableViewScrollPosition::None);
    void deselectRowAtIndexPath(const IndexPath &indexPath, bool animated);
    std::optional<IndexPath> indexPathForSelectedRow() const;
    // In the order the rows were selected.
    QList<IndexPath> indexPathsForSelectedRows() const { return m_selected; }
    void setAllowsSelection(bool allows) { m_allowsSelection = allows; }
    bool allowsSelection() const { return m_allowsSelection; }
    void setAllowsMultipleSelection(bool allows);
    bool allowsMultipleSelection() const { return m_allowsMultipleSelection; }
    void setAllowsSelectionDuringEditing(bool allows) { m_allowsSelectionDuringEditing = allows; }
    bool allowsSelectionDuringEditing() const { return m_allowsSelectionDuringEditing; }
    void setAllowsMultipleSelectionDuringEditing(bool allows);
    bool allowsMultipleSelectionDuringEditing() const { return m_allowsMultipleSelectionDuringEditing; }

    // Edit mode. With multiple selection during editing, editable rows show a selection circle and
    // a tap toggles the row. Leaving edit mode clears the selection.
    void setEditing(bool editing, bool animated = false);
    bool isEditing() const { return m_editing; }

    // The data source has already removed these rows. The counts are checked (a mismatch is logged
    // and the table reloads); the removed rows' cells fade out.
    void deleteRowsAtIndexPaths(const QList<IndexPath> &indexPaths, TableViewRowAnimation animation);

    // Looks.
    void setBackgroundColor(const QColor &color);
    QColor backgroundColor() const { return m_background; }
    void setSeparatorStyle(TableViewSeparatorStyle style);
    TableViewSeparatorStyle separatorStyle() const { return m_separatorStyle; }
    void setSeparatorColor(const QColor &color);
    QColor separatorColor() const { return m_separatorColor; }
    // Colour of the selection circles and accessories.
    void setTintColor(const QColor &color);
    QColor tintColor() const { return m_tint; }

    // Pull-to-refresh; the table owns the control. Null removes it.
    void setRefreshControl(RefreshControl *control);
    RefreshControl *refreshControl() const { return m_refresh; }

    // The user taps a row: the same path a mouse click takes (selection rules and delegate calls).
    // A disabled cell's row takes no tap.
    void userTappedRow(const IndexPath &indexPath);

    // Animations everywhere in the table (fades, scrolling, edit slides, swipes); tests turn them off.
    // Off from the start when the environment turns animations off (Animations::enabledAtStart).
    static void setAnimationsEnabled(bool enabled);
    static bool animationsEnabled();

signals:
    void contentOffsetChanged(int offset);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class RefreshControl;
    friend class SwipeTableCell;

    struct DisplayedCell {
        TableViewCell *cell = nullptr;
    };

    void ensureLayout() const;
    void rebuildLayout();
    void layoutContent();
    void updateScrollBar();
    void setOffsetInternal(int y, bool clampToRange);
    int maxOffset() const;
    int topInset() const;
    int headerHeight() const;
    int rowsTop() const;
    int globalRowIndex(const IndexPath &ip) const;
    IndexPath indexPathForGlobal(int global) const;
    TableViewCell *makeCell(const IndexPath &ip);
    void configureCell(TableViewCell *cell, const IndexPath &ip, bool animated);
    void discardCell(TableViewCell *cell);
    void discardSectionViews();
    // Shows the header or footer views of sections meeting [y0, y1) (relative to rowsTop()).
    void layoutSectionViews(bool header, int y0, int y1);
    bool isRowEditable(const IndexPath &ip) const;
    bool showsSelectionCircle(const IndexPath &ip) const;
    void setRowSelected(const IndexPath &ip, bool selected, bool animated);
    void clearSelection(bool animated);
    void paintViewport(QPainter &p);
    void handlePress(const QPoint &pos);
    void handleMove(const QPoint &pos);
    void handleRelease(const QPoint &pos);
    void finishDrag();
    void animateOffsetTo(int y);
    void refreshControlChanged();
    void placeScrollIndicator();
    // Puts view in place of the header or footer held by slot (the old one is deleted).
    void replaceEdgeView(QPointer<QWidget> &slot, QWidget *view);

    TableViewDataSource *m_dataSource = nullptr;
    TableViewDelegate *m_delegate = nullptr;

    // Layout: per section, the global index of its first row; per global row, its top (relative
    // to rowsTop()), with one more entry for the end of the last section; per global row its
    // height; per section its header and footer.
    struct SectionSpan {
        int headerTop = 0;
        int headerHeight = 0;
        int footerTop = 0;
        int footerHeight = 0;
    };
    std::vector<int> m_sectionStart;
    std::vector<int> m_rowTop;
    std::vector<int> m_rowHeight;
    std::vector<SectionSpan> m_sectionSpans;
    QHash<int, QWidget *> m_sectionHeaders;
    QHash<int, QWidget *> m_sectionFooters;
    bool m_layoutValid = false;

    QHash<IndexPath, TableViewCell *> m_cells;
    QList<IndexPath> m_selected;
    QPointer<QWidget> m_header;
    QPointer<QWidget> m_footer;
    QPointer<RefreshControl> m_refresh;

    int m_offset = 0;
    bool m_editing = false;
    bool m_allowsSelection = true;
    bool m_allowsMultipleSelection = false;
    bool m_allowsSelectionDuringEditing = false;
    bool m_allowsMultipleSelectionDuringEditing = false;

    QColor m_background;
    QColor m_separatorColor;
    QColor m_tint;
    TableViewSeparatorStyle m_separatorStyle = TableViewSeparatorStyle::SingleLine;

    // Mouse tracking.
    enum class Drag { None, Pending, Vertical, Horizontal };
    Drag m_drag = Drag::None;
    QPoint m_pressPos;
    int m_pressOffset = 0;
    QPointer<SwipeTableCell> m_swipeCell;
    QVariantAnimation *m_scrollAnimation = nullptr;
    QWidget *m_scrollIndicator = nullptr;
    bool m_inLayout = false;
};

} // namespace ui
