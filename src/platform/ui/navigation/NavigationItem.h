#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace ui {

class BarButtonItem;

// What a view controller shows in the navigation bar while it is on top.
// Items set here become children of the navigation item unless they already have a parent.
class NavigationItem : public QObject {
    Q_OBJECT
public:
    explicit NavigationItem(QObject *parent = nullptr);
    ~NavigationItem() override;

    QString title() const { return m_title; }
    void setTitle(const QString &title);

    // A widget shown in place of the title (owned by the item).
    QWidget *titleView() const { return m_titleView; }
    void setTitleView(QWidget *view);

    BarButtonItem *leftBarButtonItem() const;
    BarButtonItem *rightBarButtonItem() const;
    void setLeftBarButtonItem(BarButtonItem *item);
    void setRightBarButtonItem(BarButtonItem *item);
    // Several items; the first is outermost.
    QList<BarButtonItem *> leftBarButtonItems() const;
    QList<BarButtonItem *> rightBarButtonItems() const;
    void setLeftBarButtonItems(const QList<BarButtonItem *> &items);
    void setRightBarButtonItems(const QList<BarButtonItem *> &items);

    // Kept for the screens; no back button is shown automatically either way.
    bool hidesBackButton() const { return m_hidesBackButton; }
    void setHidesBackButton(bool hides);

signals:
    void changed();

private:
    QList<BarButtonItem *> live(const QList<QPointer<BarButtonItem>> &items) const;
    void adopt(BarButtonItem *item);

    QString m_title;
    QPointer<QWidget> m_titleView;
    QList<QPointer<BarButtonItem>> m_left;
    QList<QPointer<BarButtonItem>> m_right;
    bool m_hidesBackButton = false;
};

} // namespace ui
