#pragma once

#include "platform/ui/table/TableViewTypes.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QVariantAnimation;

namespace ui {

// One row of a TableView. Callers place their own subviews in contentView() at absolute positions;
// the content view spans the whole cell and slides right while the row shows a selection circle.
// The subtitle style lays out imageView() on the left, textLabel() and detailTextLabel() below it.
class TableViewCell : public QWidget {
    Q_OBJECT
public:
    explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Subtitle,
                           const QString &identifier = QString(), QWidget *parent = nullptr);
    ~TableViewCell() override;

    TableViewCellStyle style() const { return m_style; }
    QString identifier() const { return m_identifier; }

    QWidget *contentView() const { return m_contentView; }
    QLabel *textLabel() const { return m_textLabel; }
    QLabel *detailTextLabel() const { return m_detailTextLabel; }
    QLabel *imageView() const { return m_imageView; }

    void setBackgroundColor(const QColor &color);
    QColor backgroundColor() const { return m_background; }

    void setSelectionStyle(TableViewCellSelectionStyle style);
    TableViewCellSelectionStyle selectionStyle() const { return m_selectionStyle; }
    // Colour of a selected row outside edit mode (with a selection style other than None).
    void setSelectedBackgroundColor(const QColor &color);
    QColor selectedBackgroundColor() const { return m_selectedBackground; }
    // Colour of a selected row in multiple-selection edit mode; transparent keeps the background.
    void setMultipleSelectionBackgroundColor(const QColor &color);
    QColor multipleSelectionBackgroundColor() const { return m_multipleSelectionBackground; }

    void setAccessoryType(TableViewCellAccessoryType type);
    void setAccessoryNone() { setAccessoryType(TableViewCellAccessoryType::None); }
    TableViewCellAccessoryType accessoryType() const { return m_accessory; }
    // A control at the right edge, vertically centred, in place of the accessory type; the
    // cell owns it. Null removes it.
    void setAccessoryView(QWidget *view);
    QWidget *accessoryView() const { return m_accessoryView; }

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected, bool animated = false);

    bool isEditing() const { return m_editing; }
    // Whether the row shows the selection circle (set by the table in multiple-selection edit mode).
    bool showsSelectionCircle() const { return m_showsCircle; }
    void setEditing(bool editing, bool showsSelectionCircle, bool animated);

    // Horizontal offset of the content view while editing.
    static constexpr int kEditingIndent = 38;

    TableView *tableView() const { return m_table; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // Places the content view and the standard subviews; subclasses extend it.
    virtual void layoutSubviews();
    // Current left edge of the content view (animated while editing changes).
    int contentIndent() const { return m_indent; }
    bool drawsSeparator() const;

private:
    friend class TableView;
    void setTableView(TableView *table) { m_table = table; }
    void setIndent(int indent);

    TableViewCellStyle m_style;
    QString m_identifier;
    QWidget *m_contentView = nullptr;
    QLabel *m_textLabel = nullptr;
    QLabel *m_detailTextLabel = nullptr;
    QLabel *m_imageView = nullptr;
    QColor m_background;
    QColor m_selectedBackground;
    QColor m_multipleSelectionBackground;
    TableViewCellSelectionStyle m_selectionStyle = TableViewCellSelectionStyle::Default;
    TableViewCellAccessoryType m_accessory = TableViewCellAccessoryType::None;
    bool m_selected = false;
    bool m_editing = false;
    bool m_showsCircle = false;
    int m_indent = 0;
    QPointer<TableView> m_table;
    QPointer<QVariantAnimation> m_indentAnimation;
    QPointer<QWidget> m_accessoryView;
};

} // namespace ui
