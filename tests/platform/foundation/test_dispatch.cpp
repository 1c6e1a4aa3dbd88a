/*
 * Tests the Dispatch helpers. mainAsync queues work onto the main thread's event loop, globalAsync
 * runs work on another thread, and after delays a call tied to a receiver object. The typed
 * globalAsync carries a worker's result back to the main thread. QTRY and qWait spin the event
 * loop, and that is what lets queued calls run at all.
 */
#include "platform/foundation/Dispatch.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace Dispatch = foundation::Dispatch;

TEST(Dispatch, MainAsyncIsQueuedInOrderFromAnyThread)
{
    QStringList order;
    Dispatch::mainAsync([&] { order << "1"; });
    Dispatch::mainAsync([&] { order << "2"; });
    // Queued calls wait for the event loop to run, so nothing has happened yet.
    EXPECT_TRUE(order.isEmpty()) << "never runs synchronously";
    EXPECT_TRUE(Dispatch::isMainThread());

    std::atomic<bool> workerWasMain{true};
    bool ranOnMain = false;
    Dispatch::globalAsync([&] {
        workerWasMain = Dispatch::isMainThread();
        // Posted from the worker thread, this call must still land on the main thread.
        Dispatch::mainAsync([&] { ranOnMain = Dispatch::isMainThread(); });
    });
    QTRY_VERIFY_WITH_TIMEOUT(ranOnMain, 5000);
    EXPECT_FALSE(workerWasMain);
    // The two calls queued first ran in their original order while QTRY spun the loop.
    EXPECT_EQ(order, (QStringList{"1", "2"}));
}

TEST(Dispatch, AfterRunsLaterUnlessReceiverIsGone)
{
    QObject alive;
    auto gone = std::make_unique<QObject>();
    QStringList calls;
    Dispatch::after(30, &alive, [&] { calls << "late"; });
    Dispatch::after(0, &alive, [&] { calls << "soon"; });
    Dispatch::after(10, gone.get(), [&] { calls << "gone"; });
    Dispatch::after(10, nullptr, [&] { calls << "no receiver"; });
    // Destroying the receiver before its timer fires cancels the "gone" call; the call with a null
    // receiver still runs.
    gone.reset();
    EXPECT_TRUE(calls.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(calls.size(), 3, 5000);
    // Waits past the longest delay, so that a late "gone" call would show up here.
    QTest::qWait(50);
    // The order follows the delays (0, 10 and 30 ms), not the order in which the calls were made.
    EXPECT_EQ(calls, (QStringList{"soon", "no receiver", "late"}));
}

TEST(Dispatch, AfterFromWorkerThreadRunsOnMain)
{
    QObject receiver;
    std::atomic<bool> onMain{false};
    std::atomic<bool> ran{false};
    Dispatch::globalAsync([&] {
        Dispatch::after(5, &receiver, [&] {
            onMain = Dispatch::isMainThread();
            ran = true;
        });
    });
    QTRY_VERIFY_WITH_TIMEOUT(ran.load(), 5000);
    EXPECT_TRUE(onMain);
}

TEST(Dispatch, ResultHopsBackAndIsDroppedWithReceiver)
{
    QObject receiver;
    int result = 0;
    bool doneOnMain = false;
    Dispatch::globalAsync<int>(
        &receiver, [] { return Dispatch::isMainThread() ? -1 : 42; },
        [&](int r) {
            result = r;
            doneOnMain = Dispatch::isMainThread();
        });
    QTRY_COMPARE_WITH_TIMEOUT(result, 42, 5000);
    EXPECT_TRUE(doneOnMain);

    auto gone = std::make_unique<QObject>();
    // release holds the worker until the receiver has been destroyed, so the result always arrives
    // after the receiver is gone.
    std::atomic<bool> release{false};
    std::atomic<bool> workDone{false};
    bool called = false;
    Dispatch::globalAsync<QString>(
        gone.get(),
        [&] {
            while (!release)
                QThread::msleep(1);
            workDone = true;
            return QString("x");
        },
        [&](QString) { called = true; });
    gone.reset();
    release = true;
    QTRY_VERIFY_WITH_TIMEOUT(workDone.load(), 5000);
    // Gives any queued delivery time to run: the work finished, but the done callback must have
    // been dropped.
    QTest::qWait(20);
    EXPECT_FALSE(called);
}
