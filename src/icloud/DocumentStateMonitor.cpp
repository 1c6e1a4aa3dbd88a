/*
 * Keeps a stat snapshot of the document's file and compares a new one after each watcher signal
 * for the file or its folder. A snapshot that differs without showing new contents calls the
 * handler at once. One that shows the file present with another inode, device, size or
 * modification time reopens the document first. The handler is then called from the open's
 * completion, through a guarded pointer.
 */
#include "icloud/DocumentStateMonitor.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>

#include <sys/stat.h>

DocumentStateMonitor::DocumentStateMonitor(std::shared_ptr<iCloudDocument> document, Handler handler, QObject *parent)
    : QObject(parent)
    , m_document(std::move(document))
    , m_handler(std::move(handler))
    , m_watcher(new QFileSystemWatcher(this))
{
    const QString path = m_document->path();
    // The folder watch catches conflict copies and renames, while the file watch catches in-place
    // writes.
    m_watcher->addPath(QFileInfo(path).absolutePath());
    m_watcher->addPath(path);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { check(); });
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { check(); });
    // A baseline taken here is what the first signal is compared against.
    m_last = take();
}

DocumentStateMonitor::~DocumentStateMonitor() = default;

DocumentStateMonitor::Snapshot DocumentStateMonitor::take() const
{
    Snapshot s;
    struct stat st;
    // lstat does not follow links, so a link or a non-regular file counts as absent and keeps the
    // defaults, including size -1.
    if (::lstat(QFile::encodeName(m_document->path()).constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        s.exists = true;
        s.device = st.st_dev;
        s.inode = st.st_ino;
        s.size = st.st_size;
        // Seconds and nanoseconds are combined into one count: 2 s plus 5 ns gives 2000000005.
        s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    s.inConflict = (m_document->documentState() & ubiquity::Document::InConflict) != 0;
    return s;
}

void DocumentStateMonitor::check()
{
    // A file replaced by a rename loses its watch: watch the new one.
    const QString path = m_document->path();
    // The watch is re-added once the path exists again.
    if (!m_watcher->files().contains(path) && QFileInfo::exists(path))
        m_watcher->addPath(path);
    const Snapshot now = take();
    // A signal with no visible change, such as an unrelated file in the folder, reports nothing.
    if (now == m_last)
        return;
    // A removed file is not a contents change, so a deletion calls the handler without reopening.
    const bool contentsChanged = now.exists
                                 && (now.inode != m_last.inode || now.device != m_last.device || now.size != m_last.size
                                     || now.mtimeNs != m_last.mtimeNs);
    m_last = now;
    if (contentsChanged) {
        QPointer<DocumentStateMonitor> self(this);
        // The handler runs whether or not the reopen succeeded.
        m_document->openWithCompletionHandler([self](bool) {
            if (self && self->m_handler)
                self->m_handler(self->m_document.get());
        });
        return;
    }
    if (m_handler)
        m_handler(m_document.get());
}
