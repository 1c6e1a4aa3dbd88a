/*
 * Tests Timer, which fires a callback from the Qt event loop; it is built from an interval in
 * seconds, a repeat flag and the callback. QTest::qWait and the QTRY macros spin that loop so the
 * timer can fire, and each test counts the calls. The tests cover pausing (the fire date moves to
 * distantFuture), resuming now or after a delay, calls on an invalidated timer, and a timer that
 * invalidates or releases itself from its own callback.
 */
#include "platform/foundation/Timer.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

using foundation::Timer;

TEST(Timer, PauseMovesTheFireDateFarAndResumeFiresOnce)
{
    int fired = 0;
    Timer timer(0.05, false, [&] { ++fired; });
    timer.pauseTimer();
    EXPECT_EQ(timer.fireDate(), Timer::distantFuture());
    // 120 ms is more than twice the 0.05-second interval, so a firing at the old date would have
    // been counted.
    QTest::qWait(120);
    EXPECT_EQ(fired, 0) << "a paused timer does not fire at its old date";

    timer.resumeTimer();
    QTRY_COMPARE_WITH_TIMEOUT(fired, 1, 2000);
    // Gives a second firing time to happen; a one-shot timer must stop at one.
    QTest::qWait(60);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer.isValid()) << "a one-shot timer is spent after firing";
}

TEST(Timer, RepeatingTimerResumedAfterAnIntervalKeepsItsPeriod)
{
    int fired = 0;
    Timer timer(10.0, true, [&] { ++fired; });
    timer.pauseTimer();
    // The 10-second timer is resumed 0.05 s out, so its fire date must be under 100 ms away, far
    // sooner than a whole period.
    timer.resumeTimerAfterTimeInterval(0.05);
    const QDateTime asked = timer.fireDate();
    EXPECT_LT(QDateTime::currentDateTimeUtc().msecsTo(asked), 100);
    QTRY_COMPARE_WITH_TIMEOUT(fired, 1, 2000);
    EXPECT_TRUE(timer.isValid());
    // The next firing is a whole interval later, not at once.
    EXPECT_GT(QDateTime::currentDateTimeUtc().msecsTo(timer.fireDate()), 9000);
}

TEST(Timer, OperationsOnAnInvalidTimerDoNothing)
{
    int fired = 0;
    Timer timer(0.02, true, [&] { ++fired; });
    // Invalidated first: every call that follows, fire() included, must leave the count at zero.
    timer.invalidate();
    timer.pauseTimer();
    // An invalid timer reports an invalid QDateTime, not distantFuture as a paused one does.
    EXPECT_FALSE(timer.fireDate().isValid());
    timer.resumeTimer();
    timer.resumeTimerAfterTimeInterval(0.01);
    timer.fire();
    QTest::qWait(80);
    EXPECT_EQ(fired, 0);
    EXPECT_FALSE(timer.isValid());
}

TEST(Timer, CallbackMayInvalidateItsOwnRepeatingTimer)
{
    int fired = 0;
    Timer *self = nullptr;
    Timer timer(0.01, true, [&] {
        ++fired;
        self->invalidate();
    });
    self = &timer;
    QTRY_COMPARE_WITH_TIMEOUT(fired, 1, 2000);
    // At a 10 ms interval this leaves room for several more firings if invalidate() had not
    // stopped the repeats.
    QTest::qWait(50);
    EXPECT_EQ(fired, 1);
}

TEST(Timer, ReleasedFromItsOwnCallbackItFiresNoMoreAndGoes)
{
    int fired = 0;
    QPointer<Timer> timer;
    timer = new Timer(0.01, true, [&] {
        ++fired;
        foundation::releaseTimer(timer);
        EXPECT_TRUE(timer.isNull());
    });
    QPointer<Timer> watch = timer;
    QTRY_VERIFY_WITH_TIMEOUT(watch.isNull(), 2000);
    QTest::qWait(50);
    EXPECT_EQ(fired, 1);
    foundation::releaseTimer(timer); // a null pointer: nothing happens
}
