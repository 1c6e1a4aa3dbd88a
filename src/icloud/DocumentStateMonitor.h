#pragma once

#include "icloud/iCloudDocument.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QFileSystemWatcher;

// Watches one document's file and its folder (inotify through QFileSystemWatcher) and reports
// a change of its state: a conflict copy coming or going beside it, or the file written or
// replaced by another writer (the document then reads it again). Keeps its document object
// while it lives; nothing is reported once it is gone.
class DocumentStateMonitor : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(iCloudDocument *document)>;

    DocumentStateMonitor(std::shared_ptr<iCloudDocument> document, Handler handler, QObject *parent = nullptr);
    ~DocumentStateMonitor() override;

    iCloudDocument *document() const { return m_document.get(); }

private:
    struct Snapshot {
        bool exists = false, inConflict = false;
        quint64 device = 0, inode = 0;
        qint64 size = -1, mtimeNs = 0;
        bool operator==(const Snapshot &) const = default;
    };
    Snapshot take() const;
    void check();

    std::shared_ptr<iCloudDocument> m_document;
    Handler m_handler;
    QFileSystemWatcher *m_watcher;
    Snapshot m_last;
};
