/*
 * Runs work on a pool thread, then posts done with the moved result to the main thread. done runs
 * only while the receiver exists, so with a null receiver it never runs; work always runs.
 */
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

namespace foundation::Dispatch {

template <class R>
void globalAsync(QObject *receiver, std::function<R()> work, std::function<void(R)> done)
{
    QPointer<QObject> guard(receiver);
    globalAsync([guard, work = std::move(work), done = std::move(done)]() mutable {
        R result = work();
        mainAsync([guard, done = std::move(done), result = std::move(result)]() mutable {
            if (guard)
                done(std::move(result));
        });
    });
}

} // namespace foundation::Dispatch
