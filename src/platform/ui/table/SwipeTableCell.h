#pragma once

#include "platform/ui/table/TableViewCell.h"

#include <QIcon>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QPushButton>

#include <functional>

namespace ui {

class SwipeTableCell;

// Which side's buttons a swipe reveals: dragging left to right shows the left buttons.
enum class SwipeDirection { LeftToRight, RightToLeft };

// A button revealed by swiping a row. The callback gets the cell and returns whether the buttons
// hide after the tap.
class SwipeButton : public QPushButton {
    Q_OBJECT
public:
    using Callback = std::function<bool(SwipeTableCell *cell)>;

    SwipeButton(const QString &title, const QColor &backgroundColor, Callback callback = {}, QWidget *parent = nullptr);
    SwipeButton(const QString &title, const QIcon &icon, const QColor &backgroundColor, Callback callback = {},
                QWidget *parent = nullptr);

    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor &color);
    const Callback &callback() const { return m_callback; }
    void setCallback(Callback callback) { m_callback = std::move(callback); }

    // Width of the button when revealed: the larger of this and what its title and icon need.
    static constexpr int kMinimumWidth = 60;
    int preferredWidth() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_background;
    Callback m_callback;
};

class SwipeTableCellDelegate {
public:
    virtual ~SwipeTableCellDelegate() = default;
    // Whether the cell may be swiped in that direction now.
    virtual bool shouldSwipe(SwipeTableCell *, SwipeDirection) { return true; }
    // A button was tapped (after its callback); returns whether the buttons hide.
    virtual bool didTriggerButton(SwipeTableCell *, SwipeDirection, int) { return true; }
};

// A cell with buttons on either side, revealed by dragging the row sideways (or showSwipe) and
// hidden by a tap anywhere else, hideSwipe, or a button whose callback asks for it. The row's
// context menu (a right click) offers the same buttons, by their tool tip (else title) and icon,
// then the cell's further menu actions.
class SwipeTableCell : public TableViewCell {
    Q_OBJECT
public:
    explicit SwipeTableCell(TableViewCellStyle style = TableViewCellStyle::Subtitle,
                            const QString &identifier = QString(), QWidget *parent = nullptr);
    ~SwipeTableCell() override;

    // The cell takes ownership of the buttons; the first button sits at the cell's edge.
    void setLeftButtons(const QList<SwipeButton *> &buttons);
    void setRightButtons(const QList<SwipeButton *> &buttons);
    QList<SwipeButton *> leftButtons() const { return m_left; }
    QList<SwipeButton *> rightButtons() const { return m_right; }
    QList<SwipeButton *> swipeButtons(SwipeDirection direction) const;

    // Colour behind the revealed buttons.
    void setSwipeBackgroundColor(const QColor &color);
    QColor swipeBackgroundColor() const { return m_swipeBackground; }

    void setDelegate(SwipeTableCellDelegate *delegate) { m_delegate = delegate; }
    SwipeTableCellDelegate *delegate() const { return m_delegate; }

    // Reveals the buttons of that side; false when there are none or the delegate refuses.
    bool showSwipe(SwipeDirection direction, bool animated);
    void hideSwipe(bool animated);
    bool isSwipeShown() const { return m_offset != 0; }
    // Positive while the left buttons show, negative for the right ones.
    int swipeOffset() const { return m_offset; }

    // Entries of the context menu after the buttons', for actions the row has no button for.
    struct MenuAction {
        QString objectName;
        QString text;
        QIcon icon;
        std::function<void(SwipeTableCell *cell)> handler;
    };
    void setMenuActions(const QList<MenuAction> &actions) { m_menuActions = actions; }
    QList<MenuAction> menuActions() const { return m_menuActions; }

    // The context menu while it is shown.
    QMenu *contextMenu() const { return m_menu; }

    // Horizontal drag distance before a drag becomes a swipe.
    static constexpr int kSwipeThreshold = 10;

signals:
    void swipeShown(ui::SwipeDirection direction);
    void swipeHidden();

protected:
    void layoutSubviews() override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    friend class TableView;
    // Called by the table while the user drags the row horizontally.
    bool beginDrag(int dx);
    void dragBy(int dx);
    void endDrag();
    void setOffset(int offset);
    void animateTo(int offset);
    int buttonsWidth(SwipeDirection direction) const;
    void buttonClicked(SwipeButton *button);
    void setButtons(QList<SwipeButton *> &list, const QList<SwipeButton *> &buttons);
    void watchOutsideTaps(bool watch);

    QList<SwipeButton *> m_left;
    QList<SwipeButton *> m_right;
    QWidget *m_leftPanel = nullptr;
    QWidget *m_rightPanel = nullptr;
    QColor m_swipeBackground;
    SwipeTableCellDelegate *m_delegate = nullptr;
    int m_offset = 0;
    int m_dragStartOffset = 0;
    bool m_dragAllowedLeft = false;
    bool m_dragAllowedRight = false;
    bool m_watching = false;
    QPointer<QVariantAnimation> m_animation;
    QPointer<QMenu> m_menu;
    QList<MenuAction> m_menuActions;
};

} // namespace ui
