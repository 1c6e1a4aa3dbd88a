#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

namespace foundation {

// Queues: the main queue (the GUI thread's event loop) and a global pool of worker threads.
namespace Dispatch {

// Runs fn on the main thread, later (never synchronously).
void mainAsync(std::function<void()> fn);
// Runs fn on the main thread after ms milliseconds, unless receiver is gone by then.
void after(int ms, QObject *receiver, std::function<void()> fn);
// Runs fn on the global pool.
void globalAsync(std::function<void()> fn);
// Runs work on the global pool, then done(result) on the main thread unless receiver is gone.
template <class R>
void globalAsync(QObject *receiver, std::function<R()> work, std::function<void(R)> done);
// True on the main thread.
bool isMainThread();

} // namespace Dispatch

} // namespace foundation

#include "Dispatch_impl.h"
