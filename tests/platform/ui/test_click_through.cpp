#include "platform/ui/look/ClickThrough.h"
#include "platform/ui/testing/TableViewTesting.h"

#include <QPushButton>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Two full-size siblings: a base with a centred button, an overlay above it with a button
// at its left edge. Clicks on the overlay's empty area reach the base's button.
struct Stack {
    QWidget root;
    QWidget *base = new QWidget(&root);
    QWidget *overlay = new QWidget(&root);
    QPushButton *below = new QPushButton(QStringLiteral("below"), base);
    QPushButton *onTop = new QPushButton(QStringLiteral("on top"), overlay);
    int belowClicks = 0;
    int onTopClicks = 0;

    Stack()
    {
        root.resize(300, 80);
        base->setGeometry(0, 0, 300, 80);
        overlay->setGeometry(0, 0, 300, 80);
        below->setGeometry(120, 10, 60, 60);
        onTop->setGeometry(10, 10, 60, 60);
        QObject::connect(below, &QPushButton::clicked, [this] { ++belowClicks; });
        QObject::connect(onTop, &QPushButton::clicked, [this] { ++onTopClicks; });
        root.show();
    }
};

} // namespace

TEST(ClickThrough, EmptyAreaOfAnOverlayPassesClicksToWhatLiesBeneath)
{
    Stack s;
    ui::testing::click(&s.root, QPoint(150, 40));
    EXPECT_EQ(s.belowClicks, 0); // the overlay swallows it

    ui::passClicksThroughEmptyArea(s.overlay);
    ui::testing::click(&s.root, QPoint(150, 40));
    EXPECT_EQ(s.belowClicks, 1);
    ui::testing::click(&s.root, QPoint(40, 40));
    EXPECT_EQ(s.onTopClicks, 1);
}

TEST(ClickThrough, MaskFollowsChildrenThatMoveOrHide)
{
    Stack s;
    ui::passClicksThroughEmptyArea(s.overlay);
    s.onTop->move(130, 10); // now over the base's button
    ui::testing::click(&s.root, QPoint(150, 40));
    EXPECT_EQ(s.onTopClicks, 1);
    EXPECT_EQ(s.belowClicks, 0);

    s.onTop->hide();
    ui::testing::click(&s.root, QPoint(150, 40));
    EXPECT_EQ(s.belowClicks, 1);
}
