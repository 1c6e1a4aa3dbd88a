#pragma once

#include <QHashFunctions>
#include <QList>
#include <QMetaType>

#include <compare>

class QWidget;

namespace ui {

// A row's address: section, then row within the section.
struct IndexPath {
    int section = -1;
    int row = -1;

    constexpr IndexPath() = default;
    constexpr IndexPath(int s, int r)
        : section(s)
        , row(r)
    {
    }
    constexpr bool isValid() const { return section >= 0 && row >= 0; }
    constexpr auto operator<=>(const IndexPath &) const = default;
};

inline size_t qHash(const IndexPath &ip, size_t seed = 0) noexcept
{
    return qHashMulti(seed, ip.section, ip.row);
}

enum class TableViewCellEditingStyle { None, Delete, Insert };
enum class TableViewRowAnimation { None, Fade, Automatic };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };
enum class TableViewSeparatorStyle { None, SingleLine };

enum class TableViewCellStyle { Default, Subtitle };
enum class TableViewCellSelectionStyle { None, Default, Gray };
enum class TableViewCellAccessoryType { None, DisclosureIndicator, Checkmark };

class TableView;
class TableViewCell;

// Supplies the rows. Pointers handed to the table are not owned by it.
class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;

    virtual int numberOfSections(TableView *) { return 1; }
    virtual int numberOfRowsInSection(TableView *tableView, int section) = 0;
    // Returns a new cell for the row; the table takes ownership. Cells are not reused.
    virtual TableViewCell *cellForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) = 0;
    // Rows that cannot be edited show no selection circle and cannot be selected while editing.
    virtual bool canEditRowAtIndexPath(TableView *, const IndexPath &) { return true; }
    virtual void commitEditingStyle(TableView *, TableViewCellEditingStyle, const IndexPath &) { }
};

// Appearance and interaction call-backs. One object may implement both interfaces.
class TableViewDelegate {
public:
    virtual ~TableViewDelegate() = default;

    virtual int heightForRowAtIndexPath(TableView *, const IndexPath &) { return 44; }
    // A section's header above its rows and footer below them (0: none). The views are asked
    // for while the section is in view; the table owns them. A null view leaves the space empty.
    virtual int heightForHeaderInSection(TableView *, int) { return 0; }
    virtual QWidget *viewForHeaderInSection(TableView *, int) { return nullptr; }
    virtual int heightForFooterInSection(TableView *, int) { return 0; }
    virtual QWidget *viewForFooterInSection(TableView *, int) { return nullptr; }
    virtual void willDisplayCell(TableView *, TableViewCell *, const IndexPath &) { }
    virtual void didSelectRowAtIndexPath(TableView *, const IndexPath &) { }
    virtual void didDeselectRowAtIndexPath(TableView *, const IndexPath &) { }
    virtual TableViewCellEditingStyle editingStyleForRowAtIndexPath(TableView *, const IndexPath &)
    {
        return TableViewCellEditingStyle::Delete;
    }
    // The user starts dragging the content (mouse drag).
    virtual void scrollViewWillBeginDragging(TableView *) { }
    // The content offset changed, by any means.
    virtual void scrollViewDidScroll(TableView *) { }
};

} // namespace ui

Q_DECLARE_METATYPE(ui::IndexPath)
