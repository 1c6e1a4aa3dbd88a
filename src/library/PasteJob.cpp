/*
 * Runs a paste's work through globalAsync, posts done and finished() back through mainAsync, and
 * lets the job delete itself. A file-scope QPointer holds the newest job for running().
 */
#include "library/PasteJob.h"

#include "platform/foundation/Dispatch.h"

namespace {
QPointer<PasteJob> s_running;
}

PasteJob *PasteJob::running()
{
    return s_running;
}

PasteJob *PasteJob::start(QObject *owner, Work work, Done done)
{
    auto *job = new PasteJob;
    s_running = job;
    QPointer<QObject> guard(owner);
    foundation::Dispatch::globalAsync([job, guard, work = std::move(work), done = std::move(done)] {
        auto handled = std::make_shared<QStringList>();
        auto result = std::make_shared<FileOperationResult>(work(handled.get()));
        foundation::Dispatch::mainAsync([job, guard, done, handled, result] {
            if (guard && done)
                done(*result, *handled);
            // Only the job still registered clears it, so an older job that ends late leaves a
            // newer one findable.
            if (s_running == job)
                s_running = nullptr;
            emit job->finished();
            job->deleteLater();
        });
    });
    return job;
}
