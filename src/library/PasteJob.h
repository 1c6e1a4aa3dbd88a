#pragma once

#include "library/LibraryFileOperations.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

// A paste running on the global pool. The chooser that posted "PASTEDATA" finds it through
// running() and waits for finished() before it reads the outcome. One at a time.
class PasteJob : public QObject {
    Q_OBJECT
public:
    using Work = std::function<FileOperationResult(QStringList *handled)>;
    using Done = std::function<void(const FileOperationResult &result, const QStringList &handled)>;

    // Runs work off the main thread; then, on the main thread, done (while owner lives), and
    // finished(). The job deletes itself afterwards.
    static PasteJob *start(QObject *owner, Work work, Done done);
    // The job under way; null when none.
    static PasteJob *running();

signals:
    void finished();

private:
    PasteJob() = default;
};
