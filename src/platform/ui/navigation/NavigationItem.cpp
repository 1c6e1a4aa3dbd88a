/*
 * Holds what a screen shows in the bar (a title, a title widget, left and right button lists and a
 * back-button flag) and emits changed whenever any of them changes, so a bar can refresh from one
 * signal. Buttons are kept as guarded pointers: live drops deleted ones on every read, and adopt
 * gives unowned buttons a parent and routes their own changes and their destruction into changed.
 */
#include "platform/ui/navigation/NavigationItem.h"

#include "platform/ui/navigation/BarButtonItem.h"

#include <QWidget>

namespace ui {

NavigationItem::NavigationItem(QObject *parent)
    : QObject(parent)
{
}

NavigationItem::~NavigationItem()
{
    // The item owns the title widget, so it is destroyed with the item; a null guard gives null,
    // and deleting null does nothing.
    delete m_titleView.data();
}

void NavigationItem::setTitle(const QString &title)
{
    if (m_title == title)
        return;
    m_title = title;
    emit changed();
}

void NavigationItem::setTitleView(QWidget *view)
{
    if (m_titleView == view)
        return;
    // The old widget is deleted later, not at once, because it may still be shown in a bar or be
    // running an event handler.
    if (m_titleView)
        m_titleView->deleteLater();
    m_titleView = view;
    emit changed();
}

QList<BarButtonItem *> NavigationItem::live(const QList<QPointer<BarButtonItem>> &items) const
{
    QList<BarButtonItem *> out;
    for (const auto &item : items)
        if (item)
            out << item.data();
    return out;
}

void NavigationItem::adopt(BarButtonItem *item)
{
    if (!item)
        return;
    // A button that already has an owner keeps it; only buttons without a parent become children
    // and are destroyed with this item.
    if (!item->parent())
        item->setParent(this);
    // UniqueConnection keeps a button that is set twice, or placed in both lists, from emitting
    // changed twice for one change.
    connect(item, &BarButtonItem::changed, this, &NavigationItem::changed, Qt::UniqueConnection);
    connect(item, &QObject::destroyed, this, &NavigationItem::changed, Qt::UniqueConnection);
}

BarButtonItem *NavigationItem::leftBarButtonItem() const
{
    // value(0) gives null for an empty list, so a side with no live buttons answers null.
    return live(m_left).value(0);
}
BarButtonItem *NavigationItem::rightBarButtonItem() const
{
    return live(m_right).value(0);
}

void NavigationItem::setLeftBarButtonItem(BarButtonItem *item)
{
    setLeftBarButtonItems(item ? QList<BarButtonItem *>{item} : QList<BarButtonItem *>{});
}

void NavigationItem::setRightBarButtonItem(BarButtonItem *item)
{
    setRightBarButtonItems(item ? QList<BarButtonItem *>{item} : QList<BarButtonItem *>{});
}

QList<BarButtonItem *> NavigationItem::leftBarButtonItems() const
{
    return live(m_left);
}
QList<BarButtonItem *> NavigationItem::rightBarButtonItems() const
{
    return live(m_right);
}

void NavigationItem::setLeftBarButtonItems(const QList<BarButtonItem *> &items)
{
    // The old buttons are only forgotten, not deleted or disconnected, so those parented here live
    // on and still emit changed.
    m_left.clear();
    for (BarButtonItem *item : items) {
        adopt(item);
        // A null entry is stored too; live skips it when the list is read.
        m_left << item;
    }
    emit changed();
}

void NavigationItem::setRightBarButtonItems(const QList<BarButtonItem *> &items)
{
    m_right.clear();
    for (BarButtonItem *item : items) {
        adopt(item);
        m_right << item;
    }
    emit changed();
}

void NavigationItem::setHidesBackButton(bool hides)
{
    if (m_hidesBackButton == hides)
        return;
    m_hidesBackButton = hides;
    emit changed();
}

} // namespace ui
