/*
 * Tests Switch, SegmentedControl and Slider with synthetic clicks, keys and drags, using
 * QSignalSpy to check that user input emits valueChanged while setters stay silent. Two tests
 * write a small .ui file into a temporary folder and add that folder to the InterfaceLoader search
 * path only for one load. They then read the control back through outlet() to check its geometry
 * and custom properties. The Slider tests also cover clamping, range narrowing, and the shared
 * appearance taken when a slider is built.
 */
#include "platform/ui/controls/SegmentedControl.h"
#include "platform/ui/controls/Slider.h"
#include "platform/ui/controls/Switch.h"
#include "platform/ui/interface/InterfaceLoader.h"
#include "platform/ui/table/TableView.h"
#include "platform/ui/testing/TableViewTesting.h"

#include <QApplication>
#include <QMouseEvent>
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
    // This spy checks that the button's own clicked signal still fires once per user click.
    QSignalSpy clicked(&sw, &QAbstractButton::clicked);
    sw.setOn(true);
    EXPECT_TRUE(sw.isOn());
    EXPECT_EQ(changed.count(), 0);

    ui::testing::click(&sw, sw.rect().center());
    EXPECT_FALSE(sw.isOn());
    ASSERT_EQ(changed.count(), 1);
    // The click turned the switch off, so the reported value is false.
    EXPECT_EQ(changed[0][0].toBool(), false);
    EXPECT_EQ(clicked.count(), 1);

    // Space toggles it back on and counts as a second user change.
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
    // 300 px split across three segments gives 100 px each, so segment 1 starts at x 100.
    EXPECT_EQ(control.segmentRect(1), QRect(100, 0, 100, 30));

    ui::testing::click(&control, control.segmentRect(2).center());
    EXPECT_EQ(control.selectedSegmentIndex(), 2);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toInt(), 2);

    ui::testing::click(&control, control.segmentRect(2).center()); // already selected
    // Clicking the selected segment again emits nothing.
    EXPECT_EQ(changed.count(), 1);
    QTest::keyClick(&control, Qt::Key_Left);
    EXPECT_EQ(control.selectedSegmentIndex(), 1);
    QTest::keyClick(&control, Qt::Key_Right);
    QTest::keyClick(&control, Qt::Key_Right);
    EXPECT_EQ(control.selectedSegmentIndex(), 2);
    // Trace: the click to 2 makes 1, Left to 1 makes 2, the first Right to 2 makes 3; the second
    // Right stays on the last segment and emits nothing.
    EXPECT_EQ(changed.count(), 3);

    control.setSelectedSegmentIndex(7);
    // An index outside the titles clears the selection instead of keeping the old one.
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
    // The widgets are owned by root, so outlets stay usable after the path is removed.
    ui::InterfaceLoader::removeSearchPath(dir.path());
    auto *segments = loader.outlet<ui::SegmentedControl>("segments");
    EXPECT_EQ(segments->segmentTitles(), QStringList({"One", "Two"}));
    EXPECT_EQ(segments->geometry(), QRect(10, 7, 300, 30));
    EXPECT_NE(loader.outlet<ui::TableView>("table"), nullptr);
}

TEST(Slider, PressDragAndKeysAreReportedAndProgramChangesAreNot)
{
    ui::Slider slider;
    slider.resize(228, 31); // a 28-point thumb leaves 200 points of travel
    // With 200 px of travel and a range of 0 to 20, each unit is 10 px.
    slider.setMaximumValue(20);
    slider.show();
    QSignalSpy changed(&slider, &ui::Slider::valueChanged);

    slider.setValue(5);
    EXPECT_EQ(slider.value(), 5.0f);
    for (const float bad : {-3.0f, 99.0f, std::nanf("")})
        slider.setValue(bad);
    // Trace: -3 clamps to 0, 99 clamps to 20, and NaN lands on 0, which is the value left at the
    // end.
    EXPECT_EQ(slider.value(), 0.0f); // NaN reads as the minimum
    slider.setValue(25);
    EXPECT_EQ(slider.value(), 20.0f);
    // None of the setter calls, clamped or not, emit a signal.
    EXPECT_EQ(changed.count(), 0);

    // Pressing the track brings the thumb there; dragging it follows; past the end holds at the end.
    ui::testing::click(&slider, {slider.xForValue(10), 15});
    EXPECT_NEAR(slider.value(), 10, 0.1);
    EXPECT_EQ(changed.count(), 1);
    const QPoint thumb = slider.thumbRect().center();
    QTest::mousePress(&slider, Qt::LeftButton, {}, thumb);
    EXPECT_TRUE(slider.isTracking());
    QMouseEvent move(QEvent::MouseMove, QPointF(thumb + QPoint(50, 0)),
                     slider.mapToGlobal(QPointF(thumb + QPoint(50, 0))), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&slider, &move);
    // A 50 px drag at 10 px per unit moves the value from 10 to 15.
    EXPECT_NEAR(slider.value(), 15, 0.1);
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, thumb + QPoint(500, 0));
    EXPECT_FALSE(slider.isTracking());
    EXPECT_EQ(slider.value(), 20.0f);
    // The track click, the drag and the release past the end each emit once, ending at the maximum
    // 20.
    EXPECT_EQ(changed.count(), 3);

    QTest::keyClick(&slider, Qt::Key_Left);
    // Left steps down by 0.2 here, from 20 to 19.8; Home then jumps to 0, and both emit.
    EXPECT_NEAR(slider.value(), 19.8, 1e-4);
    QTest::keyClick(&slider, Qt::Key_Home);
    EXPECT_EQ(slider.value(), 0.0f);
    EXPECT_EQ(changed.count(), 5);

    // Narrowing the range pulls the value in.
    slider.setValue(18);
    slider.setMaximumValue(4);
    // Lowering the maximum below the value clamps the value to 4.
    EXPECT_EQ(slider.value(), 4.0f);
}

TEST(Slider, TakesTheAppearanceOfItsTimeAndInterfaceFilesPlaceIt)
{
    const ui::Slider::Appearance saved = ui::Slider::appearance();
    ui::Slider before;
    // The appearance is read when a slider is built: before keeps the saved colours and after
    // takes these.
    ui::Slider::appearance() = {QColor("#ea3542"), QColor("#464646")};
    ui::Slider after;
    // Restored straight after construction, so later sliders and tests see the previous
    // appearance.
    ui::Slider::appearance() = saved;
    EXPECT_EQ(before.minimumTrackTintColor(), saved.minimumTrackTintColor);
    EXPECT_EQ(after.minimumTrackTintColor(), QColor("#ea3542"));
    EXPECT_EQ(after.maximumTrackTintColor(), QColor("#464646"));

    QTemporaryDir dir;
    QFile ui(dir.path() + "/Sliders.ui");
    ASSERT_TRUE(ui.open(QIODevice::WriteOnly));
    ui.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0"><class>Sliders</class>
<widget class="QWidget" name="Sliders">
 <widget class="ui::Slider" name="slider">
  <property name="geometry"><rect><x>20</x><y>200</y><width>335</width><height>31</height></rect></property>
 </widget>
</widget></ui>)");
    ui.close();
    ui::InterfaceLoader::addSearchPath(dir.path());
    ui::InterfaceLoader loader("Sliders");
    std::unique_ptr<QWidget> root(loader.load());
    ui::InterfaceLoader::removeSearchPath(dir.path());
    EXPECT_EQ(loader.outlet<ui::Slider>("slider")->geometry(), QRect(20, 200, 335, 31));
}

} // namespace
