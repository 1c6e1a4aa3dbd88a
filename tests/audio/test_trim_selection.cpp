/*
 * Tests TrimSelection's static helpers: time texts, container positions turned into seconds, label
 * placement, thumb drag steps and the reset placement for a screen height. Every test is
 * table-driven or loops over values; the drag tests check that the two thumbs keep a one-second
 * gap where the scale allows, never cross, and never leave the container.
 */
#include "audio/TrimSelection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Thumb = TrimSelection::Thumb;

TEST(TrimSelection, TimeTexts)
{
    // Text is cut, not rounded, to hundredths; minutes are not capped (3600 s gives 60:00.00), and
    // the short form drops them. Negative, NaN and infinite input all show zero.
    struct Case {
        double seconds;
        const char *withMinutes;
        const char *withoutMinutes;
    } cases[] = {
        {75.5, "01:15.50", "15.50"},
        {1.05, "00:01.05", "01.05"},
        {0.004, "00:00.00", "00.00"},
        {0.0999, "00:00.09", "00.09"}, // truncated, not rounded
        {59.999, "00:59.99", "59.99"},
        {3600.0, "60:00.00", "00.00"},
        {-2.5, "00:00.00", "00.00"},
        {std::numeric_limits<double>::quiet_NaN(), "00:00.00", "00.00"},
        {std::numeric_limits<double>::infinity(), "00:00.00", "00.00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(TrimSelection::timeFormatted(c.seconds, true), QString::fromLatin1(c.withMinutes));
        EXPECT_EQ(TrimSelection::timeFormatted(c.seconds, false), QString::fromLatin1(c.withoutMinutes));
    }
}

TEST(TrimSelection, PositionsToSecondsAndLabelsInsideTheContainer)
{
    // secondsAt is x / width × duration: 178 / 356 × 75.5 = 37.75. A zero duration or zero width
    // gives 0.
    EXPECT_DOUBLE_EQ(TrimSelection::secondsAt(0, 356, 75.5), 0.0);
    EXPECT_DOUBLE_EQ(TrimSelection::secondsAt(178, 356, 75.5), 37.75);
    EXPECT_DOUBLE_EQ(TrimSelection::secondsAt(356, 356, 75.5), 75.5);
    EXPECT_DOUBLE_EQ(TrimSelection::secondsAt(100, 356, 0), 0.0); // nothing read
    EXPECT_DOUBLE_EQ(TrimSelection::secondsAt(100, 0, 10), 0.0);  // no width yet

    // labelX centres a 56-wide label on the centre and keeps it within 356: 178 − 28 = 150, while
    // 10 − 28 is held at 0 and 350 − 28 = 322 is held at 356 − 56 = 300.
    struct Case {
        double centre, expectedX;
    } cases[] = {{178, 150}, {10, 0}, {-6, 0}, {350, 300}, {400, 300}};
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(TrimSelection::labelX(c.centre, 56, 356), c.expectedX) << c.centre;
}

TEST(TrimSelection, DragSteps)
{
    // 100 s over 400 points: 4 points a second.
    const double w = 400, d = 100;
    // At 4 points a second, the 1.0 s minimum is 4 points. A left step of 500 from 100 stops at
    // 300 − 4 = 296, and an inward step on a selection already at or under 4 points leaves the
    // thumb where it was.
    struct Case {
        const char *what;
        Thumb thumb;
        double translation, left, right, expected;
    } cases[] = {
        {"left thumb moves with the step", Thumb::Left, 30, 100, 300, 130},
        {"right thumb moves with the step", Thumb::Right, -30, 100, 300, 270},
        {"selection of exactly 1.0 s: inward left step refused", Thumb::Left, 2, 100, 104, 100},
        {"selection under 1.0 s: inward right step refused", Thumb::Right, -1, 100, 102, 102},
        {"within 1.0 s the left thumb still goes left", Thumb::Left, -10, 100, 104, 90},
        {"within 1.0 s the right thumb still goes right", Thumb::Right, 10, 100, 104, 114},
        {"a long step stops 1.0 s before the other thumb", Thumb::Left, 500, 100, 300, 296},
        {"and from the other side", Thumb::Right, -500, 100, 300, 104},
        {"left end of the container", Thumb::Left, -150, 100, 300, 0},
        {"right end of the container", Thumb::Right, 150, 100, 300, 400},
        {"zero step", Thumb::Left, 0, 100, 300, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DOUBLE_EQ(TrimSelection::stepThumb(c.thumb, c.translation, c.left, c.right, w, d), c.expected);
    }
}

TEST(TrimSelection, ThumbsNeverCrossWhateverTheScale)
{
    // An hour over 356 points: a second is far less than a point, yet the thumbs stay a point apart.
    const double w = 356;
    // At 3600 s a second is about 0.1 point, so the test only asks that the thumbs stay ordered
    // and inside. A one-second gap cannot fit in 0.5 s or exactly fill 1.0 s, so the minimum is
    // checked only above 1.0.
    for (double d : {0.5, 1.0, 7.3, 75.5, 3600.0}) {
        SCOPED_TRACE(d);
        double left = 6, right = 350;
        // A hundred rounds of inward steps from both sides push the thumbs together as far as
        // stepThumb lets them go.
        for (int i = 0; i < 100; ++i) {
            left = TrimSelection::stepThumb(Thumb::Left, 37, left, right, w, d);
            right = TrimSelection::stepThumb(Thumb::Right, -41, left, right, w, d);
            ASSERT_LT(left, right);
            ASSERT_GE(left, 0);
            ASSERT_LE(right, w);
        }
        const double selection = TrimSelection::secondsAt(right, w, d) - TrimSelection::secondsAt(left, w, d);
        EXPECT_GT(selection, 0);
        if (d > 1.0) {
            EXPECT_GE(selection, std::min(1.0, d) - 1e-9);
        }
    }
}

TEST(TrimSelection, ResetPlacementByScreenHeight)
{
    // Heights not in the table, such as 800 and 0, also get 344 and −18; only 667 gets a dy of
    // −14.
    struct Case {
        int height, offset, dy;
    } cases[] = {{1024, 680, -18}, {896, 370, -18}, {812, 344, -18}, {736, 374, -18},
                 {667, 344, -14},  {568, 289, -18}, {800, 344, -18}, {0, 344, -18}};
    for (const Case &c : cases) {
        const auto p = TrimSelection::resetPlacement(c.height);
        EXPECT_EQ(p.offset, c.offset) << c.height;
        EXPECT_EQ(p.dy, c.dy) << c.height;
    }
}

} // namespace
