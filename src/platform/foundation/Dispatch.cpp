/*
 * Schedules callables on the main thread's event loop or on Qt's global thread pool. mainAsync
 * posts a queued call on the application object. after builds on it: when called off the main
 * thread, it first hops to the main thread, then starts a single-shot timer there. A receiver is
 * tracked through QPointer, so its callback is skipped once the object is destroyed.
 */
#include "platform/foundation/Dispatch.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

namespace foundation::Dispatch {

void mainAsync(std::function<void()> fn)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || !fn) {
        if (!app)
            qWarning("Dispatch::mainAsync: no application; task dropped");
        return;
    }
    // A queued invocation on the application object puts fn into the main thread's event queue
    // even when called from the main thread, so fn never runs synchronously.
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void after(int ms, QObject *receiver, std::function<void()> fn)
{
    if (!fn)
        return;
    if (!isMainThread()) {
        QPointer<QObject> guard(receiver);
        // hasReceiver tells "no receiver given" apart from "receiver destroyed"; a null QPointer
        // looks the same in both cases.
        const bool hasReceiver = receiver != nullptr;
        mainAsync([ms, guard, hasReceiver, fn = std::move(fn)]() mutable {
            if (hasReceiver && !guard)
                return;
            after(ms, hasReceiver ? guard.data() : nullptr, std::move(fn));
        });
        return;
    }
    QCoreApplication *app = QCoreApplication::instance();
    // A receiver on another thread cannot own a main-thread timer, so that case uses a timer on
    // the application plus a QPointer check.
    if (receiver && receiver->thread() == app->thread()) {
        // The timer goes away with the receiver.
        QTimer::singleShot(std::max(ms, 0), receiver, std::move(fn));
        return;
    }
    QPointer<QObject> guard(receiver);
    const bool hasReceiver = receiver != nullptr;
    QTimer::singleShot(std::max(ms, 0), app, [guard, hasReceiver, fn = std::move(fn)] {
        if (hasReceiver && !guard)
            return;
        fn();
    });
}

void globalAsync(std::function<void()> fn)
{
    if (!fn)
        return;
    QThreadPool::globalInstance()->start(std::move(fn));
}

bool isMainThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace foundation::Dispatch
