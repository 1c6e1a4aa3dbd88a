/*
 * Implements a scroll area that positions its rows itself, with a private vertical offset, no
 * scroll bars and no viewport scrolling. rebuildLayout turns the data source's counts and the
 * delegate's heights into flat arrays: the top of each row by global row number, where each
 * section starts, and each section's header and footer span. layoutContent uses m_offset to create
 * cells only for rows within a margin of the viewport, delete cells that have left it, and place
 * the table header, footer, refresh control and section views. Every offset change goes through
 * setOffsetInternal, which lays out and notifies listeners. Viewport mouse events are sorted into
 * a tap, a vertical scroll or a horizontal swipe that is handed to a SwipeTableCell. Selection is
 * kept as index paths apart from cells and applied to each cell when it is created.
 */
#include "platform/ui/table/TableView.h"

#include "platform/ui/look/Animations.h"

#include "platform/ui/table/RefreshControl.h"
#include "platform/ui/table/SwipeTableCell.h"
#include "platform/ui/table/TableViewCell.h"

#include <QGraphicsOpacityEffect>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>

Q_LOGGING_CATEGORY(lcTableView, "murmelo.ui.tableview")

namespace ui {

namespace {

// Shared by every table and by SwipeTableCell through animationsEnabled().
bool g_animationsEnabled = Animations::enabledAtStart();

// Rows created beyond the visible area, above and below.
constexpr int kCellMargin = 88;
// Vertical movement past this many pixels starts scrolling; horizontal movement uses
// SwipeTableCell::kSwipeThreshold instead.
constexpr int kDragThreshold = 8;
constexpr int kFadeMs = 250;
constexpr int kScrollMs = 300;
// Spacing of the placeholder separators drawn below the last row.
constexpr int kEmptyRowHeight = 44;

} // namespace

TableView::TableView(QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_background(0x08, 0x08, 0x08)
    , m_separatorColor(0x3d, 0x3d, 0x41)
    , m_tint(0x00, 0x7a, 0xff)
{
    setFrameShape(QFrame::NoFrame);
    // Scroll bars stay off because the offset is kept in m_offset; m_scrollIndicator stands in for
    // them.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    // paintViewport fills the whole viewport, so Qt need not clear it first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);

    // A thin bar on the right while the content is taller than the table.
    m_scrollIndicator = new QWidget(viewport());
    m_scrollIndicator->setObjectName(QStringLiteral("scrollIndicator"));
    // The indicator lets presses through to the viewport.
    m_scrollIndicator->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_scrollIndicator->setAttribute(Qt::WA_StyledBackground);
    m_scrollIndicator->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 90); border-radius: 1px;"));
    m_scrollIndicator->hide();
}

TableView::~TableView()
{
    // Cells may still call back into the table while they are torn down.
    for (TableViewCell *cell : std::as_const(m_cells))
        cell->setTableView(nullptr);
}

void TableView::setAnimationsEnabled(bool enabled)
{
    g_animationsEnabled = enabled;
}

bool TableView::animationsEnabled()
{
    // Both the table-wide switch and Animations::enabled() must allow animation.
    return g_animationsEnabled && Animations::enabled();
}

void TableView::setDataSource(TableViewDataSource *dataSource)
{
    // Only marks the layout stale; existing cells stay until reloadData or until layoutContent
    // drops them.
    m_dataSource = dataSource;
    m_layoutValid = false;
}

void TableView::setDelegate(TableViewDelegate *delegate)
{
    m_delegate = delegate;
    m_layoutValid = false;
}

// ---- layout ---------------------------------------------------------------------------------

void TableView::reloadData()
{
    if (m_inLayout) {
        // Asked from inside cell creation: after the layout pass.
        QMetaObject::invokeMethod(this, &TableView::reloadData, Qt::QueuedConnection);
        return;
    }
    // All cells are discarded, so every row in range is requested again from the data source.
    for (TableViewCell *cell : std::as_const(m_cells))
        discardCell(cell);
    m_cells.clear();
    discardSectionViews();
    m_selected.clear();
    if (m_swipeCell)
        m_swipeCell = nullptr;
    rebuildLayout();
    // Re-clamps the offset to the new content height; this also lays out and creates the new
    // cells.
    setOffsetInternal(m_offset, true);
    layoutContent();
}

void TableView::ensureLayout() const
{
    // const_cast lets const queries rebuild the stale layout lazily.
    if (!m_layoutValid)
        const_cast<TableView *>(this)->rebuildLayout();
}

// Positions are relative to the top of the rows, below the table header. For example, section 0
// with a 30 px header and rows of 44 and 44, and section 1 with a 30 px header and a 50 px row,
// give m_rowTop [30, 74, 148, 198] and m_sectionStart [0, 2, 3].
void TableView::rebuildLayout()
{
    // Set first, so a data source that queries the table from inside these callbacks does not
    // start a second rebuild.
    m_layoutValid = true;
    m_sectionStart.clear();
    m_rowTop.clear();
    m_rowHeight.clear();
    m_sectionSpans.clear();
    int y = 0;
    if (m_dataSource) {
        // Negative counts and heights from the data source or delegate are treated as zero.
        const int sections = std::max(0, m_dataSource->numberOfSections(this));
        m_sectionStart.reserve(sections + 1);
        m_sectionSpans.resize(sections);
        int global = 0;
        for (int s = 0; s < sections; ++s) {
            m_sectionStart.push_back(global);
            SectionSpan &span = m_sectionSpans[s];
            span.headerTop = y;
            span.headerHeight = m_delegate ? std::max(0, m_delegate->heightForHeaderInSection(this, s)) : 0;
            y += span.headerHeight;
            const int rows = std::max(0, m_dataSource->numberOfRowsInSection(this, s));
            for (int r = 0; r < rows; ++r) {
                // Without a delegate every row is 44 px high.
                const int h = m_delegate ? std::max(0, m_delegate->heightForRowAtIndexPath(this, {s, r})) : 44;
                m_rowTop.push_back(y);
                m_rowHeight.push_back(h);
                y += h;
            }
            span.footerTop = y;
            span.footerHeight = m_delegate ? std::max(0, m_delegate->heightForFooterInSection(this, s)) : 0;
            y += span.footerHeight;
            global += rows;
        }
        // The final entry is the total row count, so each section's row count is the difference of
        // neighbouring entries.
        m_sectionStart.push_back(global);
    }
    // A trailing entry holding the rows' total height is always present, even with no data source,
    // so m_rowTop.back() is always valid.
    m_rowTop.push_back(y);
}

int TableView::numberOfSections() const
{
    ensureLayout();
    return m_sectionStart.empty() ? 0 : int(m_sectionStart.size()) - 1;
}

int TableView::numberOfRowsInSection(int section) const
{
    ensureLayout();
    if (section < 0 || section >= numberOfSections())
        return 0;
    return m_sectionStart[section + 1] - m_sectionStart[section];
}

int TableView::globalRowIndex(const IndexPath &ip) const
{
    // Returns -1 for any path outside the current layout; callers use that to reject stale or
    // invalid paths.
    if (ip.section < 0 || ip.section >= numberOfSections() || ip.row < 0 || ip.row >= numberOfRowsInSection(ip.section))
        return -1;
    return m_sectionStart[ip.section] + ip.row;
}

IndexPath TableView::indexPathForGlobal(int global) const
{
    // The last section whose start is <= global (skipping empty sections).
    auto it = std::upper_bound(m_sectionStart.begin(), m_sectionStart.end() - 1, global);
    const int section = int(it - m_sectionStart.begin()) - 1;
    return {section, global - m_sectionStart[section]};
}

int TableView::headerHeight() const
{
    if (!m_header)
        return 0;
    // Uses the laid-out height once the view has one, else its size hint.
    return m_header->height() > 0 ? m_header->height() : m_header->sizeHint().height();
}

int TableView::rowsTop() const
{
    // All content coordinates add this, because rows begin below the table header.
    return headerHeight();
}

int TableView::contentHeight() const
{
    ensureLayout();
    // The sum of the header, the rows with their section headers and footers, and the table
    // footer.
    int h = rowsTop() + m_rowTop.back();
    if (m_footer)
        h += m_footer->height() > 0 ? m_footer->height() : std::max(0, m_footer->sizeHint().height());
    return h;
}

int TableView::contentWidth() const
{
    return viewport()->width();
}

QRect TableView::rectForRowAtIndexPath(const IndexPath &indexPath) const
{
    ensureLayout();
    const int g = globalRowIndex(indexPath);
    if (g < 0)
        return {};
    // In content coordinates; subtract m_offset to get viewport coordinates. An invalid path gives
    // a null rect.
    return QRect(0, rowsTop() + m_rowTop[g], contentWidth(), m_rowHeight[g]);
}

QRect TableView::rectForHeaderInSection(int section) const
{
    ensureLayout();
    // A section whose header has zero height gets a null rect.
    if (section < 0 || section >= int(m_sectionSpans.size()) || m_sectionSpans[section].headerHeight == 0)
        return {};
    const SectionSpan &span = m_sectionSpans[section];
    return QRect(0, rowsTop() + span.headerTop, contentWidth(), span.headerHeight);
}

QRect TableView::rectForFooterInSection(int section) const
{
    ensureLayout();
    if (section < 0 || section >= int(m_sectionSpans.size()) || m_sectionSpans[section].footerHeight == 0)
        return {};
    const SectionSpan &span = m_sectionSpans[section];
    return QRect(0, rowsTop() + span.footerTop, contentWidth(), span.footerHeight);
}

// contentPoint is in content coordinates. With m_rowTop [30, 74, 148, 198]: y = 20 falls before
// any row, so the result is empty. y = 100 gives g = 1, and 100 < 118, so the result is section 0,
// row 1. y = 130 gives g = 1 but lies past its bottom in section 1's header, so the result is
// empty.
std::optional<IndexPath> TableView::indexPathForRowAtPoint(const QPoint &contentPoint) const
{
    ensureLayout();
    const int y = contentPoint.y() - rowsTop();
    const int total = int(m_rowHeight.size());
    if (y < 0 || total == 0)
        return std::nullopt;
    // Searches only the row tops, not the trailing total.
    auto it = std::upper_bound(m_rowTop.begin(), m_rowTop.begin() + total, y);
    const int g = int(it - m_rowTop.begin()) - 1;
    // Before the first row, or in a header or footer after a row.
    if (g < 0 || y >= m_rowTop[g] + m_rowHeight[g])
        return std::nullopt;
    return indexPathForGlobal(g);
}

int TableView::topInset() const
{
    // While refreshing, the content may rest 60 px below the top, so offsets down to -60 are in
    // range.
    return m_refresh && m_refresh->isRefreshing() ? RefreshControl::kHeight : 0;
}

int TableView::maxOffset() const
{
    // Never below -topInset, so content shorter than the viewport still has a valid range.
    return std::max(-topInset(), contentHeight() - viewport()->height());
}

void TableView::setContentOffset(int y, bool animated)
{
    // Animates only on request and when the table-wide switch is on; animateOffsetTo also jumps
    // when the table is hidden.
    if (animated && g_animationsEnabled)
        animateOffsetTo(y);
    else
        setOffsetInternal(y, true);
}

// clampToRange is false for drags and animation frames, which lets the content be pulled past the
// top and spring back.
void TableView::setOffsetInternal(int y, bool clampToRange)
{
    if (clampToRange)
        y = std::clamp(y, -topInset(), std::max(-topInset(), maxOffset()));
    // An unchanged offset still lays out, because callers use this after content changes to
    // re-place cells.
    if (y == m_offset) {
        layoutContent();
        return;
    }
    m_offset = y;
    layoutContent();
    // The pull distance is reported only while not refreshing; a pull of 0 means the content is
    // not pulled down.
    if (m_refresh && !m_refresh->isRefreshing())
        m_refresh->setPullDistance(std::max(0, -m_offset));
    // A contentOffsetChanged receiver may delete the table, so the delegate is called only if it
    // survives.
    QPointer<TableView> self(this);
    emit contentOffsetChanged(m_offset);
    if (self && m_delegate)
        m_delegate->scrollViewDidScroll(this);
}

void TableView::animateOffsetTo(int y)
{
    // Only the target is clamped; frames run from the current, possibly pulled-down, offset to it.
    y = std::clamp(y, -topInset(), std::max(-topInset(), maxOffset()));
    if (m_scrollAnimation)
        m_scrollAnimation->stop();
    if (!g_animationsEnabled || !isVisible()) {
        setOffsetInternal(y, true);
        return;
    }
    auto *anim = new QVariantAnimation(this);
    anim->setStartValue(m_offset);
    anim->setEndValue(y);
    anim->setDuration(kScrollMs);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    connect(anim, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { setOffsetInternal(v.toInt(), false); });
    // The animation deletes itself when stopped; this clears the field so it never refers to a
    // deleted animation.
    connect(anim, &QObject::destroyed, this, [this, anim] {
        if (m_scrollAnimation == anim)
            m_scrollAnimation = nullptr;
    });
    m_scrollAnimation = anim;
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void TableView::scrollToRow(const IndexPath &indexPath, TableViewScrollPosition position, bool animated)
{
    const QRect r = rectForRowAtIndexPath(indexPath);
    if (r.isNull())
        return;
    const int vh = viewport()->height();
    int y = m_offset;
    switch (position) {
    // None scrolls only as far as needed to show the whole row. For example, with a 500 px
    // viewport at offset 0 and a row from 600 to 643, y = 644 - 500 = 144.
    case TableViewScrollPosition::None:
        if (r.top() < m_offset)
            y = r.top();
        else if (r.bottom() + 1 > m_offset + vh)
            y = r.bottom() + 1 - vh;
        break;
    case TableViewScrollPosition::Top:
        y = r.top();
        break;
    case TableViewScrollPosition::Middle:
        // Middle centres the row. All targets are clamped later by setContentOffset.
        y = r.center().y() - vh / 2;
        break;
    case TableViewScrollPosition::Bottom:
        y = r.bottom() + 1 - vh;
        break;
    }
    setContentOffset(y, animated);
}

void TableView::layoutContent()
{
    // Calls made while a layout is running, for example from cell creation, are dropped.
    if (m_inLayout)
        return;
    ensureLayout();
    m_inLayout = true;
    const int w = contentWidth();
    const int vh = viewport()->height();
    const int top = rowsTop();

    if (m_header) {
        // The table header moves with the content, above the first row.
        m_header->setGeometry(0, -m_offset, w, headerHeight());
        m_header->show();
    }
    if (m_footer) {
        const int fh = m_footer->height() > 0 ? m_footer->height() : std::max(0, m_footer->sizeHint().height());
        m_footer->setGeometry(0, top + m_rowTop.back() - m_offset, w, fh);
        m_footer->show();
    }
    if (m_refresh) {
        // The refresh control sits just above the content. It shows while the content is pulled
        // down or while refreshing.
        m_refresh->setGeometry(0, -m_offset - RefreshControl::kHeight, w, RefreshControl::kHeight);
        m_refresh->setVisible(m_offset < 0 || m_refresh->isRefreshing());
    }

    // Rows wanted: those meeting [offset - margin, offset + height + margin).
    const int total = int(m_rowTop.size()) - 1;
    int first = 0;
    int last = -1;
    if (total > 0) {
        // The wanted range in row coordinates reaches kCellMargin past the viewport on both sides.
        const int y0 = m_offset - kCellMargin - top;
        const int y1 = m_offset + vh + kCellMargin - top;
        // first is the row that contains y0. For example, with m_rowTop [30, 74, 148, 198], offset
        // 0, a 100 px viewport and no header: y0 = -88 gives -1, clamped to 0. y1 = 188 gives last
        // = 2, the last row whose top lies below y1.
        first = int(std::upper_bound(m_rowTop.begin(), m_rowTop.end(), y0) - m_rowTop.begin()) - 1;
        first = std::clamp(first, 0, total - 1);
        last = int(std::lower_bound(m_rowTop.begin(), m_rowTop.end(), y1) - m_rowTop.begin()) - 1;
        // last may be -1 when the range ends before the first row; the creation loop then does
        // nothing.
        last = std::clamp(last, -1, total - 1);
    }

    // Drop cells out of range.
    for (auto it = m_cells.begin(); it != m_cells.end();) {
        // Keys are checked against the current layout; a key that no longer exists maps to -1 and
        // its cell is dropped.
        const int g = globalRowIndex(it.key());
        if (g < first || g > last) {
            // Forgets the swipe target before its cell is deleted.
            if (m_swipeCell == it.value())
                m_swipeCell = nullptr;
            discardCell(it.value());
            it = m_cells.erase(it);
        } else {
            ++it;
        }
    }

    // New cells are kept hidden until willDisplayCell has run, which happens after m_inLayout is
    // cleared, so the delegate may reload or relayout the table.
    QList<QPair<TableViewCell *, IndexPath>> created;
    for (int g = first; g <= last; ++g) {
        const IndexPath ip = indexPathForGlobal(g);
        TableViewCell *cell = m_cells.value(ip);
        if (!cell) {
            cell = makeCell(ip);
            m_cells.insert(ip, cell);
            created.append({cell, ip});
        }
        cell->setGeometry(0, top + m_rowTop[g] - m_offset, w, m_rowHeight[g]);
    }
    // Section headers and footers use the same margin-extended window as the cells.
    layoutSectionViews(true, m_offset - kCellMargin - top, m_offset + vh + kCellMargin - top);
    layoutSectionViews(false, m_offset - kCellMargin - top, m_offset + vh + kCellMargin - top);
    m_inLayout = false;
    placeScrollIndicator();

    QPointer<TableView> self(this);
    for (const auto &[cell, ip] : created) {
        QPointer<TableViewCell> guard(cell);
        if (m_delegate)
            m_delegate->willDisplayCell(this, cell, ip);
        // The delegate may delete the table, delete the cell, or reload, which detaches the cell;
        // each case is checked before showing it.
        if (!self)
            return;
        if (guard && cell->tableView() == this)
            cell->show();
    }
    viewport()->update();
}

TableViewCell *TableView::makeCell(const IndexPath &ip)
{
    TableViewCell *cell = m_dataSource->cellForRowAtIndexPath(this, ip);
    // A row with no cell from the data source gets an empty default cell, and a warning is logged.
    if (!cell) {
        qCWarning(lcTableView) << "data source returned no cell for row" << ip.section << ip.row;
        cell = new TableViewCell(TableViewCellStyle::Default);
    }
    // Every cell is a child of the viewport. Its selection and editing state come from the table,
    // not from the data source.
    cell->setParent(viewport());
    cell->setTableView(this);
    configureCell(cell, ip, false);
    return cell;
}

void TableView::configureCell(TableViewCell *cell, const IndexPath &ip, bool animated)
{
    cell->setSelected(m_selected.contains(ip));
    // The selection circle appears only for editable rows, while editing with multiple selection
    // allowed.
    cell->setEditing(m_editing, showsSelectionCircle(ip), animated);
}

void TableView::placeScrollIndicator()
{
    const int vh = viewport()->height();
    const int ch = contentHeight();
    if (ch <= vh || vh <= 0) {
        m_scrollIndicator->hide();
        return;
    }
    // The thumb height is proportional to the visible part, at least 20 px. For example, vh 500
    // and ch 2000 give h = 125. At offset 750, y = 750 * 375 / 1500 = 187.
    const int h = std::max(20, vh * vh / ch);
    const int range = std::max(1, ch - vh);
    // The offset is clamped so pulling past either end does not move the thumb outside the track.
    const int y = std::clamp(m_offset, 0, range) * (vh - h) / range;
    m_scrollIndicator->setGeometry(viewport()->width() - 5, y, 3, h);
    m_scrollIndicator->show();
    m_scrollIndicator->raise();
}

void TableView::layoutSectionViews(bool header, int y0, int y1)
{
    QHash<int, QWidget *> &views = header ? m_sectionHeaders : m_sectionFooters;
    const int sections = int(m_sectionSpans.size());
    auto spanOf = [&](int s) {
        const SectionSpan &span = m_sectionSpans[s];
        return header ? std::make_pair(span.headerTop, span.headerHeight)
                      : std::make_pair(span.footerTop, span.footerHeight);
    };
    auto inRange = [&](int s) {
        // Keys for sections that no longer exist are treated as out of range.
        if (s >= sections)
            return false;
        const auto [top, height] = spanOf(s);
        // A view is kept while its nonzero-height span overlaps [y0, y1).
        return height > 0 && top < y1 && top + height > y0;
    };
    for (auto it = views.begin(); it != views.end();) {
        if (!inRange(it.key())) {
            if (it.value()) {
                it.value()->hide();
                it.value()->deleteLater();
            }
            it = views.erase(it);
        } else {
            ++it;
        }
    }
    // Without a delegate, out-of-range views are still removed, but no new ones are made.
    if (!m_delegate)
        return;
    const int w = contentWidth();
    for (int s = 0; s < sections; ++s) {
        if (!inRange(s))
            continue;
        QWidget *view = views.value(s);
        // A stored null means the delegate gave no view for this section; it is not asked again
        // until the entry leaves the range.
        if (!views.contains(s)) {
            view = header ? m_delegate->viewForHeaderInSection(this, s) : m_delegate->viewForFooterInSection(this, s);
            views.insert(s, view);
            if (view) {
                view->setParent(viewport());
                view->show();
            }
        }
        if (view) {
            const auto [top, height] = spanOf(s);
            view->setGeometry(0, rowsTop() + top - m_offset, w, height);
        }
    }
}

void TableView::discardSectionViews()
{
    for (QHash<int, QWidget *> *views : {&m_sectionHeaders, &m_sectionFooters}) {
        for (QWidget *view : std::as_const(*views)) {
            if (view) {
                view->hide();
                view->deleteLater();
            }
        }
        views->clear();
    }
}

void TableView::discardCell(TableViewCell *cell)
{
    // Closes any open swipe without animation, which also removes that cell's application filter.
    if (auto *swipe = qobject_cast<SwipeTableCell *>(cell))
        swipe->hideSwipe(false);
    cell->hide();
    // Detaches the cell so it no longer refers to this table.
    cell->setTableView(nullptr);
    cell->deleteLater();
}

QList<TableViewCell *> TableView::visibleCells() const
{
    // Sorted by index path. The result includes cells kept within the margin outside the viewport.
    QList<IndexPath> keys = m_cells.keys();
    std::sort(keys.begin(), keys.end());
    QList<TableViewCell *> out;
    out.reserve(keys.size());
    for (const IndexPath &ip : keys)
        out.append(m_cells.value(ip));
    return out;
}

QList<IndexPath> TableView::indexPathsForVisibleRows() const
{
    QList<IndexPath> keys = m_cells.keys();
    std::sort(keys.begin(), keys.end());
    return keys;
}

TableViewCell *TableView::cellForRowAtIndexPath(const IndexPath &indexPath) const
{
    return m_cells.value(indexPath);
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell *cell) const
{
    if (!cell)
        return std::nullopt;
    // A linear search over the live cells; cells outside the range give nothing.
    for (auto it = m_cells.cbegin(); it != m_cells.cend(); ++it) {
        if (it.value() == cell)
            return it.key();
    }
    return std::nullopt;
}

// ---- header, footer, looks ---------------------------------------------------------------------

void TableView::replaceEdgeView(QPointer<QWidget> &slot, QWidget *view)
{
    if (slot == view)
        return;
    // The old view is deleted later; the same view passed again is ignored.
    if (slot)
        slot->deleteLater();
    slot = view;
    if (view) {
        view->setParent(viewport());
        // The filter lets eventFilter move the rows when the view changes height.
        view->installEventFilter(this);
        view->lower();
    }
    // The content height changed, so the offset is re-clamped.
    setOffsetInternal(m_offset, true);
    layoutContent();
}

void TableView::setTableHeaderView(QWidget *view)
{
    replaceEdgeView(m_header, view);
}

void TableView::setTableFooterView(QWidget *view)
{
    replaceEdgeView(m_footer, view);
}

void TableView::setBackgroundColor(const QColor &color)
{
    m_background = color;
    viewport()->update();
}

void TableView::setSeparatorStyle(TableViewSeparatorStyle style)
{
    m_separatorStyle = style;
    for (TableViewCell *cell : std::as_const(m_cells))
        cell->update();
    viewport()->update();
}

void TableView::setSeparatorColor(const QColor &color)
{
    m_separatorColor = color;
    for (TableViewCell *cell : std::as_const(m_cells))
        cell->update();
    viewport()->update();
}

void TableView::setTintColor(const QColor &color)
{
    m_tint = color;
    for (TableViewCell *cell : std::as_const(m_cells))
        cell->update();
}

void TableView::paintViewport(QPainter &p)
{
    p.fillRect(viewport()->rect(), m_background);
    // Without a footer, empty space below the rows shows separators at the default row height.
    if (m_footer || m_separatorStyle == TableViewSeparatorStyle::None || m_separatorColor.alpha() == 0)
        return;
    // The viewport y where the content ends.
    const int end = contentHeight() - m_offset;
    // A table with no rows and no section views draws no placeholder separators.
    if (m_rowTop.back() == 0)
        return;
    // Lines start one empty row below the content and are inset 15 px. For example, content ending
    // at 300 in a 500 px viewport gives lines at 343, 387 and so on, up to the bottom.
    for (int y = end + kEmptyRowHeight - 1; y < viewport()->height(); y += kEmptyRowHeight)
        p.fillRect(QRect(15, y, viewport()->width(), 1), m_separatorColor);
}

// ---- refresh -----------------------------------------------------------------------------------

void TableView::setRefreshControl(RefreshControl *control)
{
    if (m_refresh == control)
        return;
    if (m_refresh)
        m_refresh->deleteLater();
    m_refresh = control;
    if (control) {
        // The control becomes a viewport child placed by layoutContent. lower() stacks it below
        // the other viewport children.
        control->setParent(viewport());
        control->setTableView(this);
        control->lower();
    }
    layoutContent();
}

void TableView::refreshControlChanged()
{
    // When refreshing starts with the content at or above the top, it scrolls to -60 so the
    // spinner shows. When it stops while pulled down, it scrolls back to 0, since topInset now
    // allows no negative offset.
    if (m_refresh && m_refresh->isRefreshing()) {
        if (m_offset <= 0)
            animateOffsetTo(-RefreshControl::kHeight);
        else
            layoutContent();
    } else if (m_offset < 0) {
        animateOffsetTo(0);
    } else {
        layoutContent();
    }
}

// ---- selection ---------------------------------------------------------------------------------

bool TableView::isRowEditable(const IndexPath &ip) const
{
    return m_dataSource ? m_dataSource->canEditRowAtIndexPath(const_cast<TableView *>(this), ip) : false;
}

bool TableView::showsSelectionCircle(const IndexPath &ip) const
{
    return m_editing && m_allowsMultipleSelectionDuringEditing && isRowEditable(ip);
}

// m_selected holds no duplicates. A selected row with no cell stays in the list and is applied by
// configureCell when its cell is created.
void TableView::setRowSelected(const IndexPath &ip, bool selected, bool animated)
{
    if (selected) {
        if (!m_selected.contains(ip))
            m_selected.append(ip);
    } else {
        m_selected.removeAll(ip);
    }
    if (TableViewCell *cell = m_cells.value(ip))
        cell->setSelected(selected, animated);
}

void TableView::clearSelection(bool animated)
{
    // Works on a copy because setRowSelected changes m_selected.
    const QList<IndexPath> old = m_selected;
    for (const IndexPath &ip : old)
        setRowSelected(ip, false, animated);
}

// A programmatic selection: the delegate is not told, and an invalid path is ignored.
void TableView::selectRowAtIndexPath(const IndexPath &indexPath, bool animated, TableViewScrollPosition position)
{
    if (globalRowIndex(indexPath) < 0)
        return;
    // Whether several rows may stay selected depends on whether the table is editing.
    const bool multiple = m_editing ? m_allowsMultipleSelectionDuringEditing : m_allowsMultipleSelection;
    if (!multiple) {
        for (const IndexPath &ip : QList<IndexPath>(m_selected)) {
            if (ip != indexPath)
                setRowSelected(ip, false, animated);
        }
    }
    setRowSelected(indexPath, true, animated);
    if (position != TableViewScrollPosition::None)
        scrollToRow(indexPath, position, animated);
}

void TableView::deselectRowAtIndexPath(const IndexPath &indexPath, bool animated)
{
    setRowSelected(indexPath, false, animated);
}

std::optional<IndexPath> TableView::indexPathForSelectedRow() const
{
    if (m_selected.isEmpty())
        return std::nullopt;
    // Returns the lowest selected path, not the most recently selected one.
    return *std::min_element(m_selected.begin(), m_selected.end());
}

void TableView::setAllowsMultipleSelection(bool allows)
{
    m_allowsMultipleSelection = allows;
}

void TableView::setAllowsMultipleSelectionDuringEditing(bool allows)
{
    if (m_allowsMultipleSelectionDuringEditing == allows)
        return;
    m_allowsMultipleSelectionDuringEditing = allows;
    if (m_editing) {
        for (auto it = m_cells.cbegin(); it != m_cells.cend(); ++it)
            configureCell(it.value(), it.key(), false);
    }
}

void TableView::setEditing(bool editing, bool animated)
{
    if (m_editing == editing)
        return;
    // Open swipes close at once, the selection is cleared, and then every live cell gets the new
    // editing state.
    m_editing = editing;
    for (TableViewCell *cell : std::as_const(m_cells)) {
        if (auto *swipe = qobject_cast<SwipeTableCell *>(cell))
            swipe->hideSwipe(false);
    }
    clearSelection(false);
    const bool anim = animated && g_animationsEnabled;
    for (auto it = m_cells.cbegin(); it != m_cells.cend(); ++it)
        configureCell(it.value(), it.key(), anim);
}

void TableView::userTappedRow(const IndexPath &ip)
{
    if (globalRowIndex(ip) < 0)
        return;
    // A disabled cell takes no touches.
    if (const TableViewCell *cell = m_cells.value(ip); cell && !cell->isEnabled())
        return;
    QPointer<TableView> self(this);
    const auto select = [&](const IndexPath &p) {
        setRowSelected(p, true, true);
        if (m_delegate)
            m_delegate->didSelectRowAtIndexPath(this, p);
    };
    const auto deselect = [&](const IndexPath &p) {
        setRowSelected(p, false, true);
        if (m_delegate)
            m_delegate->didDeselectRowAtIndexPath(this, p);
    };

    bool multiple = false;
    // When editing with multiple selection allowed, only editable rows toggle. When editing
    // without it, a tap selects only if selection during editing is allowed.
    if (m_editing) {
        if (m_allowsMultipleSelectionDuringEditing) {
            if (!isRowEditable(ip))
                return;
            multiple = true;
        } else if (!m_allowsSelectionDuringEditing) {
            return;
        }
    } else {
        if (!m_allowsSelection)
            return;
        multiple = m_allowsMultipleSelection;
    }

    // In multiple mode a tap toggles the row, and the delegate hears of each change.
    if (multiple) {
        if (m_selected.contains(ip))
            deselect(ip);
        else
            select(ip);
        return;
    }
    // In single mode every other row is deselected with notification. The tapped row is then
    // selected, and the delegate is told again even if the row was already selected.
    for (const IndexPath &p : QList<IndexPath>(m_selected)) {
        if (p == ip)
            continue;
        deselect(p);
        if (!self)
            return;
    }
    select(ip);
}

// ---- deletion ----------------------------------------------------------------------------------

void TableView::deleteRowsAtIndexPaths(const QList<IndexPath> &indexPaths, TableViewRowAnimation animation)
{
    ensureLayout();
    const int oldSections = numberOfSections();
    std::vector<int> oldCounts(oldSections);
    for (int s = 0; s < oldSections; ++s)
        oldCounts[s] = numberOfRowsInSection(s);

    QList<IndexPath> deleted = indexPaths;
    std::sort(deleted.begin(), deleted.end());
    // Duplicate paths count once.
    deleted.erase(std::unique(deleted.begin(), deleted.end()), deleted.end());

    // Any mismatch is logged and falls back to reloadData, so a wrong count never leaves cells
    // keyed to the wrong rows.
    const auto inconsistent = [&](const QString &why) {
        qCCritical(lcTableView).noquote() << "invalid row deletion:" << why << "- reloading the table";
        reloadData();
    };

    if (!m_dataSource)
        return inconsistent(QStringLiteral("no data source"));
    for (const IndexPath &ip : deleted) {
        if (ip.section < 0 || ip.section >= oldSections || ip.row < 0 || ip.row >= oldCounts[ip.section])
            return inconsistent(QStringLiteral("row %1 of section %2 does not exist").arg(ip.row).arg(ip.section));
    }
    const int newSections = std::max(0, m_dataSource->numberOfSections(this));
    if (newSections != oldSections)
        return inconsistent(QStringLiteral("section count changed from %1 to %2").arg(oldSections).arg(newSections));
    std::vector<int> removedIn(oldSections, 0);
    for (const IndexPath &ip : deleted)
        ++removedIn[ip.section];
    for (int s = 0; s < oldSections; ++s) {
        const int now = std::max(0, m_dataSource->numberOfRowsInSection(this, s));
        // For example, a section that had 5 rows with 2 deleted must now report 3.
        if (now != oldCounts[s] - removedIn[s])
            return inconsistent(QStringLiteral("section %1 has %2 rows, expected %3 (%4 before, %5 deleted)")
                                    .arg(s)
                                    .arg(now)
                                    .arg(oldCounts[s] - removedIn[s])
                                    .arg(oldCounts[s])
                                    .arg(removedIn[s]));
    }

    // Maps a surviving row to its new index path.
    const auto shifted = [&](const IndexPath &ip) {
        auto lo = std::lower_bound(deleted.begin(), deleted.end(), IndexPath{ip.section, 0});
        auto hi = std::lower_bound(deleted.begin(), deleted.end(), ip);
        return IndexPath{ip.section, ip.row - int(hi - lo)};
    };

    // Selected rows that were deleted are dropped without a deselect notification; the others are
    // renumbered.
    QList<IndexPath> selection;
    for (const IndexPath &ip : std::as_const(m_selected)) {
        if (!std::binary_search(deleted.begin(), deleted.end(), ip))
            selection.append(shifted(ip));
    }
    m_selected = selection;

    QHash<IndexPath, TableViewCell *> cells;
    QList<TableViewCell *> fading;
    // Surviving cells are re-keyed to their new paths instead of being recreated.
    for (auto it = m_cells.cbegin(); it != m_cells.cend(); ++it) {
        if (std::binary_search(deleted.begin(), deleted.end(), it.key()))
            fading.append(it.value());
        else
            cells.insert(shifted(it.key()), it.value());
    }
    m_cells = cells;

    // Deleted rows fade only for an animated deletion, with animations on and the table visible;
    // otherwise their cells are discarded at once.
    const bool fade = animation != TableViewRowAnimation::None && g_animationsEnabled && isVisible();
    for (TableViewCell *cell : std::as_const(fading)) {
        if (m_swipeCell == cell)
            m_swipeCell = nullptr;
        if (!fade) {
            discardCell(cell);
            continue;
        }
        // A fading cell is detached, ignores the mouse and is stacked lowest, so surviving rows
        // draw over it as they move into its place. It is no longer in m_cells, so layoutContent
        // leaves it alone until the fade deletes it.
        cell->setTableView(nullptr);
        cell->setAttribute(Qt::WA_TransparentForMouseEvents);
        cell->lower();
        auto *effect = new QGraphicsOpacityEffect(cell);
        cell->setGraphicsEffect(effect);
        auto *anim = new QPropertyAnimation(effect, "opacity", cell);
        anim->setStartValue(1.0);
        anim->setEndValue(0.0);
        anim->setDuration(kFadeMs);
        connect(anim, &QPropertyAnimation::finished, cell, &QObject::deleteLater);
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    }

    // The new layout moves the surviving cells and creates any rows that came into range.
    rebuildLayout();
    setOffsetInternal(m_offset, true);
    layoutContent();
    // Selection is reapplied because the cells' paths changed.
    for (auto it = m_cells.cbegin(); it != m_cells.cend(); ++it)
        it.value()->setSelected(m_selected.contains(it.key()));
    // The fading cells were lowered beneath the header; this puts the header back at the bottom of
    // the stack.
    if (m_header)
        m_header->lower();
}

// ---- events ------------------------------------------------------------------------------------

void TableView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Not clamped during a vertical drag, so a pull past the top is not snapped back by a resize.
    setOffsetInternal(m_offset, m_drag != Drag::Vertical);
}

void TableView::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    layoutContent();
}

bool TableView::eventFilter(QObject *watched, QEvent *event)
{
    // A header or footer that changes its height moves the rows.
    if (event->type() == QEvent::Resize && !m_inLayout && (watched == m_header || watched == m_footer)) {
        auto *re = static_cast<QResizeEvent *>(event);
        if (re->size().height() != re->oldSize().height())
            setOffsetInternal(m_offset, true);
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void TableView::scrollContentsBy(int, int)
{
    // Scrolling is ours; scroll bars are off.
}

bool TableView::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Paint: {
        QPainter p(viewport());
        paintViewport(p);
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto *me = static_cast<QMouseEvent *>(event);
        // Other buttons are not handled here, so right clicks stay free for context menus.
        if (me->button() != Qt::LeftButton)
            return false;
        handlePress(me->position().toPoint());
        return true;
    }
    case QEvent::MouseMove: {
        auto *me = static_cast<QMouseEvent *>(event);
        if (!(me->buttons() & Qt::LeftButton))
            return false;
        handleMove(me->position().toPoint());
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() != Qt::LeftButton)
            return false;
        handleRelease(me->position().toPoint());
        return true;
    }
    // Double clicks are consumed without counting as a tap.
    case QEvent::MouseButtonDblClick:
        return true;
    case QEvent::Wheel: {
        auto *we = static_cast<QWheelEvent *>(event);
        // Pixel deltas are used when present; otherwise one 120-unit wheel notch scrolls 60 px.
        // Turning the wheel up lowers the offset.
        const int dy = !we->pixelDelta().isNull() ? we->pixelDelta().y() : we->angleDelta().y() / 2;
        if (m_scrollAnimation)
            m_scrollAnimation->stop();
        setOffsetInternal(m_offset - dy, true);
        return true;
    }
    default:
        return QAbstractScrollArea::viewportEvent(event);
    }
}

void TableView::handlePress(const QPoint &pos)
{
    if (m_scrollAnimation)
        m_scrollAnimation->stop();
    // The gesture stays Pending until movement decides between a tap, a scroll and a swipe.
    m_drag = Drag::Pending;
    m_pressPos = pos;
    m_pressOffset = m_offset;
    m_swipeCell = nullptr;
    // The row under the press (viewport y plus offset) becomes the swipe candidate.
    if (auto ip = indexPathForRowAtPoint(pos + QPoint(0, m_offset)))
        m_swipeCell = qobject_cast<SwipeTableCell *>(m_cells.value(*ip));
}

void TableView::handleMove(const QPoint &pos)
{
    const QPoint d = pos - m_pressPos;
    if (m_drag == Drag::Pending) {
        // A swipe needs movement past the swipe threshold and more horizontal than vertical. If
        // the cell refuses, the gesture becomes None and the release is not a tap either.
        if (std::abs(d.x()) > SwipeTableCell::kSwipeThreshold && std::abs(d.x()) > std::abs(d.y())) {
            if (m_swipeCell && !m_editing && m_swipeCell->beginDrag(d.x()))
                m_drag = Drag::Horizontal;
            else
                m_drag = Drag::None;
        } else if (std::abs(d.y()) > kDragThreshold) {
            m_drag = Drag::Vertical;
            // The press point is reset, so scrolling starts from here without jumping by the
            // threshold.
            m_pressPos = pos;
            QPointer<TableView> self(this);
            if (m_delegate)
                m_delegate->scrollViewWillBeginDragging(this);
            if (!self)
                return;
            return;
        }
    }
    if (m_drag == Drag::Vertical) {
        // The content follows the finger.
        int y = m_pressOffset - d.y();
        const int lo = -topInset();
        const int hi = std::max(lo, maxOffset());
        if (y < lo)
            y = lo - (lo - y) / 2; // pulling past the top resists
        else if (y > hi)
            y = hi;
        setOffsetInternal(y, false);
    } else if (m_drag == Drag::Horizontal && m_swipeCell) {
        m_swipeCell->dragBy(d.x());
    }
}

void TableView::handleRelease(const QPoint &pos)
{
    const Drag drag = m_drag;
    // The state is reset before acting, so the next press always starts clean.
    m_drag = Drag::None;
    switch (drag) {
    case Drag::Pending:
        // A release while Pending is a tap on the row under the pointer, if there is one.
        if (auto ip = indexPathForRowAtPoint(pos + QPoint(0, m_offset)))
            userTappedRow(*ip);
        break;
    case Drag::Vertical:
        finishDrag();
        break;
    case Drag::Horizontal:
        if (m_swipeCell)
            m_swipeCell->endDrag();
        break;
    case Drag::None:
        break;
    }
}

void TableView::finishDrag()
{
    // Pulling 80 px or more past the top while not refreshing starts a refresh.
    if (m_refresh && !m_refresh->isRefreshing() && m_offset <= -RefreshControl::kTriggerDistance) {
        m_refresh->beginRefreshing();
        return;
    }
    // Otherwise the offset is clamped to the valid range and animated there, springing back after
    // a pull past the top.
    animateOffsetTo(m_offset);
}

} // namespace ui
