#include "platform/ui/controls/SegmentedControl.h"
#include "platform/ui/controls/Switch.h"
#include "platform/ui/look/InterfaceLoader.h"
#include "platform/ui/table/TableView.h"
#include "platform/ui/testing/TableViewTesting.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(Switch, UserChangesAreReportedAndProgramChangesAreNot)
{
    ui::Switch sw;
    sw.show();
    QSignalSpy changed(&sw, &ui::Switch::valueChanged);
    QSignalSpy clicked(&sw, &QAbstractButton::clicked);
    sw.setOn(true);
    EXPECT_TRUE(sw.isOn());
    EXPECT_EQ(changed.count(), 0);

    ui::testing::click(&sw, sw.rect().center());
    EXPECT_FALSE(sw.isOn());
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toBool(), false);
    EXPECT_EQ(clicked.count(), 1);

    QTest::keyClick(&sw, Qt::Key_Space);
    EXPECT_TRUE(sw.isOn());
    EXPECT_EQ(changed.count(), 2);
}

TEST(SegmentedControl, ClicksAndArrowKeysSelectSegments)
{
    ui::SegmentedControl control;
    control.setSegmentTitles({"A", "B", "C"});
    control.resize(300, 30);
    control.show();
    QSignalSpy changed(&control, &ui::SegmentedControl::valueChanged);
    EXPECT_EQ(control.selectedSegmentIndex(), -1);
    control.setSelectedSegmentIndex(0);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(control.segmentRect(1), QRect(100, 0, 100, 30));

    ui::testing::click(&control, control.segmentRect(2).center());
    EXPECT_EQ(control.selectedSegmentIndex(), 2);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toInt(), 2);

    ui::testing::click(&control, control.segmentRect(2).center());   // already selected
    EXPECT_EQ(changed.count(), 1);
    QTest::keyClick(&control, Qt::Key_Left);
    EXPECT_EQ(control.selectedSegmentIndex(), 1);
    QTest::keyClick(&control, Qt::Key_Right);
    QTest::keyClick(&control, Qt::Key_Right);
    EXPECT_EQ(control.selectedSegmentIndex(), 2);
    EXPECT_EQ(changed.count(), 3);

    control.setSelectedSegmentIndex(7);
    EXPECT_EQ(control.selectedSegmentIndex(), -1);
}

TEST(SegmentedControl, InterfaceFilesPlaceItWithItsTitles)
{
    QTemporaryDir dir;
    QFile ui(dir.path() + "/Segments.ui");
    ASSERT_TRUE(ui.open(QIODevice::WriteOnly));
    ui.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0"><class>Segments</class>
<widget class="QWidget" name="Segments">
 <widget class="ui::SegmentedControl" name="segments">
  <property name="geometry"><rect><x>10</x><y>7</y><width>300</width><height>30</height></rect></property>
  <property name="segmentTitles"><stringlist><string>One</string><string>Two</string></stringlist></property>
 </widget>
 <widget class="ui::TableView" name="table"/>
</widget></ui>)");
    ui.close();
    ui::InterfaceLoader::addSearchPath(dir.path());
    ui::InterfaceLoader loader("Segments");
    std::unique_ptr<QWidget> root(loader.load());
    ui::InterfaceLoader::removeSearchPath(dir.path());
    auto *segments = loader.outlet<ui::SegmentedControl>("segments");
    EXPECT_EQ(segments->segmentTitles(), QStringList({"One", "Two"}));
    EXPECT_EQ(segments->geometry(), QRect(10, 7, 300, 30));
    EXPECT_NE(loader.outlet<ui::TableView>("table"), nullptr);
}

} // namespace
