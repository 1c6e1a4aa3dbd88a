/*
 * Keeps a live, path-sorted list of documents under the container's Documents folder by pairing
 * one inotify instance with per-folder bookkeeping. startQuery queues gather on the event loop;
 * gather resolves the root, and rescanAll walks the tree with scanTree, watching each folder
 * before reading it, while recompute turns each folder's raw entries into MetadataItems. After
 * that, readEvents only updates entries and marks folders dirty, and a 50 ms single-shot timer
 * runs flush, which recomputes just the dirty folders and emits didUpdate. A queue overflow, or
 * the loss of the root or ancestor watch, sets m_rescan so that flush redoes the whole scan and
 * compares it with the previous items.
 */
#include "platform/ubiquity/MetadataQuery.h"

#include "platform/foundation/Environment.h"
#include "platform/ubiquity/ConflictRecord.h"
#include "platform/ubiquity/SyncNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcMetadataQuery, "murmelo.ubiquity.query")

namespace ubiquity {

namespace {

// Folder watches cover entry changes plus the folder's own removal or move. IN_EXCL_UNLINK leaves
// out events for names already unlinked, and IN_ONLYDIR makes the call fail on anything but a
// folder.
constexpr uint32_t kDirMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE
                              | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
// Used only on the nearest existing folder above a missing root. Any creation or move-in there, or
// that folder's own loss, triggers a full rescan in readEvents.
constexpr uint32_t kAncestorMask = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Changes that come together (a sync client's burst) are taken as one update.
constexpr int kCoalesceMs = 50;

// Encodes to the local 8-bit file-name form that the system calls take.
QByteArray enc(const QString &path)
{
    return QFile::encodeName(path);
}

// Relative paths have no leading slash, so the root's children are just their names: join("", "a")
// gives "a", and join("a", "b") gives "a/b".
QString join(const QString &rel, const QString &name)
{
    return rel.isEmpty() ? name : rel + u'/' + name;
}

// Hidden folders are neither listed nor scanned; hidden file names are left to classifyName.
bool isHiddenName(const QString &name)
{
    return name.startsWith(u'.');
}

} // namespace

// The timer is single-shot and readEvents starts it only when it is idle, so a burst of events
// within 50 ms ends in one flush.
MetadataQuery::MetadataQuery(QObject *parent)
    : QObject(parent)
{
    m_flushTimer = new QTimer(this);
    m_flushTimer->setSingleShot(true);
    m_flushTimer->setInterval(kCoalesceMs);
    connect(m_flushTimer, &QTimer::timeout, this, &MetadataQuery::flush);
}

// teardown removes the watches, while the inotify descriptor lives as long as the object and is
// closed only here.
MetadataQuery::~MetadataQuery()
{
    teardown();
    if (m_fd >= 0)
        ::close(m_fd);
}

// The root itself is the empty relative path.
QString MetadataQuery::absolute(const QString &rel) const
{
    return rel.isEmpty() ? m_root : m_root + u'/' + rel;
}

// The descriptor and its notifier are made once and reused across restarts. Each start bumps
// m_generation, so a gather queued by an earlier start, or voided by stopQuery, sees a stale
// generation and does nothing.
bool MetadataQuery::startQuery()
{
    if (m_fd < 0) {
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd < 0) {
            qCWarning(lcMetadataQuery) << "no inotify instance:" << std::strerror(errno);
            return false;
        }
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &MetadataQuery::readEvents);
    }
    m_started = true;
    m_gathered = false;
    const quint64 generation = ++m_generation;
    // Gathering runs from the event loop, not inside this call, so didStartGathering reaches slots
    // connected after startQuery returns.
    QTimer::singleShot(0, this, [this, generation] {
        if (generation == m_generation && m_started)
            gather();
    });
    return true;
}

// The descriptor stays open for the next start, and events still queued are skipped because
// m_started is false. The generation bump voids a queued gather.
void MetadataQuery::stopQuery()
{
    m_started = false;
    ++m_generation;
    m_flushTimer->stop();
    teardown();
    m_root.clear();
    m_results.clear();
}

void MetadataQuery::disableUpdates()
{
    // Calls nest: each disable needs one matching enable.
    ++m_disabled;
}

void MetadataQuery::enableUpdates()
{
    // Only the last enable delivers, and only if a flush was held back; that flush then reports
    // everything that piled up in the meantime.
    if (m_disabled > 0 && --m_disabled == 0 && m_pending) {
        m_pending = false;
        flush();
    }
}

int MetadataQuery::resultCount() const
{
    return int(results().size());
}

// An out-of-range index gives a default MetadataItem with an empty path.
MetadataItem MetadataQuery::resultAtIndex(int index) const
{
    const QList<MetadataItem> all = results();
    return index >= 0 && index < all.size() ? all.at(index) : MetadataItem();
}

QList<MetadataItem> MetadataQuery::results() const
{
    // A snapshot set by publishResults, not live folder state, so it changes only at gathering or
    // at an emitted update.
    return m_results;
}

// Flattens every folder's items into one list sorted by absolute path, so all items of ".../a"
// come before any of ".../b".
void MetadataQuery::publishResults()
{
    m_results.clear();
    for (const Dir &dir : m_dirs)
        for (const MetadataItem &item : dir.items)
            m_results.append(item);
    std::sort(m_results.begin(), m_results.end(),
              [](const MetadataItem &a, const MetadataItem &b) { return a.path < b.path; });
}

// Walks a copy of the results list, so the index passed to visit is its position in that copy.
void MetadataQuery::enumerateResults(const std::function<bool(const MetadataItem &, int)> &visit) const
{
    const QList<MetadataItem> all = results();
    for (int i = 0; i < all.size(); ++i)
        if (!visit(all.at(i), i))
            return;
}

// A folder whose watch failed keeps wd -1 and is absent from m_wdDirs, so it is not counted.
int MetadataQuery::watchCount() const
{
    return int(m_wdDirs.size()) + (m_ancestorWd >= 0 ? 1 : 0);
}

// The root is read from the environment on each gather, so a restart picks up a changed container,
// and an empty setting leaves m_root and the results empty. m_gathering keeps rescanAll from
// emitting didUpdate.
void MetadataQuery::gather()
{
    m_gathering = true;
    emit didStartGathering();
    teardown();
    const QString configured = foundation::Environment::current().containerDir;
    m_root = configured.isEmpty() ? QString() : QDir::cleanPath(configured) + QStringLiteral("/Documents");
    rescanAll({}); // nothing before, and nothing reported while gathering
    m_gathering = false;
    m_gathered = true;
    emit didFinishGathering();
}

// Clears all folder state and pending changes but leaves m_root and m_results alone, so the
// published results stay until the next publishResults.
void MetadataQuery::teardown()
{
    if (m_fd >= 0) {
        for (auto it = m_wdDirs.cbegin(); it != m_wdDirs.cend(); ++it)
            ::inotify_rm_watch(m_fd, it.key());
        if (m_ancestorWd >= 0)
            ::inotify_rm_watch(m_fd, m_ancestorWd);
    }
    m_ancestorWd = -1;
    m_wdDirs.clear();
    m_dirs.clear();
    m_dirty.clear();
    m_dropped.clear();
    m_rescan = false;
}

// Walks up from the root's parent until a folder exists, stopping at the filesystem root. For
// example, with root /home/u/c/Documents and only /home/u present, /home/u/c is skipped and the
// watch goes on /home/u.
void MetadataQuery::armAncestorWatch()
{
    if (m_root.isEmpty() || m_fd < 0)
        return;
    // The scope is missing: watch the nearest folder above it for the scope's coming.
    QString folder = QFileInfo(m_root).absolutePath();
    while (!QFileInfo(folder).isDir() && folder != QDir::rootPath())
        folder = QFileInfo(folder).absolutePath();
    m_ancestorWd = ::inotify_add_watch(m_fd, enc(folder).constData(), kAncestorMask);
}

// Depth-first with an explicit stack of relative paths. Each folder is watched, then its entries
// are rebuilt and it is marked dirty so recompute runs for it; only regular files and non-hidden
// folders are kept.
void MetadataQuery::scanTree(const QString &top)
{
    QStringList stack{top};
    while (!stack.isEmpty()) {
        const QString rel = stack.takeLast();
        const QByteArray path = enc(absolute(rel));
        // The watch first: whatever changes while the folder is read is reported after.
        const uint32_t mask = rel.isEmpty() ? kDirMask : kDirMask | IN_DONT_FOLLOW;
        const int wd = ::inotify_add_watch(m_fd, path.constData(), mask);
        // On other failures, such as the watch limit, the folder is still read and listed but is
        // not followed afterwards.
        if (wd < 0) {
            if (errno == ENOENT || errno == ENOTDIR)
                continue; // gone already; its parent's event follows
            if (errno == ENOSPC && !m_warnedLimit) {
                m_warnedLimit = true;
                qCWarning(lcMetadataQuery) << "inotify watch limit reached; changes below" << absolute(rel)
                                           << "are not seen (raise fs.inotify.max_user_watches)";
            }
        }
        // A rescanned folder can come back with another descriptor, and the old mapping is dropped
        // so that its events are ignored.
        Dir &dir = m_dirs[rel];
        if (dir.wd >= 0 && dir.wd != wd)
            m_wdDirs.remove(dir.wd);
        dir.wd = wd;
        if (wd >= 0)
            m_wdDirs.insert(wd, rel);
        dir.entries.clear();
        m_dirty.insert(rel);

        // Opened by descriptor so that fstatat below resolves entries against this very folder.
        const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (rel.isEmpty() ? 0 : O_NOFOLLOW));
        DIR *d = fd >= 0 ? ::fdopendir(fd) : nullptr;
        if (!d) {
            if (fd >= 0)
                ::close(fd);
            continue;
        }
        while (struct dirent *e = ::readdir(d)) {
            if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))
                continue;
            unsigned char type = e->d_type;
            // When the file system leaves d_type unset, fstatat decides instead; anything neither
            // a folder nor a regular file is treated as a link and skipped.
            if (type == DT_UNKNOWN) {
                struct stat st;
                if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
            }
            const QString name = QFile::decodeName(e->d_name);
            if (type == DT_DIR) {
                if (isHiddenName(name))
                    continue;
                // Folders are kept as entries so that recompute can keep a document from taking a
                // folder's name.
                dir.entries.insert(name, Entry{true, false});
                stack.append(join(rel, name));
            } else if (type == DT_REG) {
                dir.entries.insert(name, Entry{false, false});
            }
        }
        ::closedir(d);
    }
}

// Removes the folder at rel and every folder below it, together with their watches and dirty
// marks, and hands their items to removed. An empty rel drops the whole tree, and the trailing
// slash keeps "a" from matching "ab".
void MetadataQuery::dropTree(const QString &rel, QList<MetadataItem> *removed)
{
    const QString prefix = rel + u'/';
    for (auto it = m_dirs.begin(); it != m_dirs.end();) {
        if (rel.isEmpty() || it.key() == rel || it.key().startsWith(prefix)) {
            if (removed)
                removed->append(it->items.values());
            if (it->wd >= 0) {
                ::inotify_rm_watch(m_fd, it->wd);
                m_wdDirs.remove(it->wd);
            }
            m_dirty.remove(it.key());
            it = m_dirs.erase(it);
        } else {
            ++it;
        }
    }
}

// Groups a folder's entries by the document they stand for. Current needs a whole, idle file;
// Downloaded means a whole file plus a pending placeholder or partial; NotDownloaded means pending
// only. For example, "report.txt" with "report.txt.partial" gives Downloaded, while the partial
// alone gives NotDownloaded.
void MetadataQuery::recompute(const QString &rel, QList<MetadataItem> *added, QList<MetadataItem> *changed,
                              QList<MetadataItem> *removed)
{
    auto found = m_dirs.find(rel);
    if (found == m_dirs.end())
        return;
    Dir &dir = *found;
    struct Group {
        bool complete = false;
        bool pending = false;
        bool folder = false;
    };
    QHash<QString, Group> groups;
    for (auto it = dir.entries.cbegin(); it != dir.entries.cend(); ++it) {
        // A folder's group yields no item, so a placeholder whose name matches a folder is
        // dropped.
        if (it->isDir) {
            groups[it.key()].folder = true;
            continue;
        }
        const NameInfo info = classifyName(it.key());
        switch (info.kind) {
        case NameKind::Document:
            (it->writing ? groups[it.key()].pending : groups[it.key()].complete) = true;
            break;
        case NameKind::Placeholder:
        case NameKind::Partial:
            groups[info.documentName].pending = true;
            break;
        case NameKind::Hidden:
            break;
        }
    }
    QHash<QString, MetadataItem> items;
    items.reserve(groups.size());
    const QString folder = absolute(rel);
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        if (it->folder)
            continue;
        MetadataItem item;
        item.fsName = it.key();
        item.path = folder + u'/' + it.key();
        item.url = QUrl::fromLocalFile(item.path);
        item.downloadingStatus = it->complete
                                     ? (it->pending ? DownloadingStatus::Downloaded : DownloadingStatus::Current)
                                     : DownloadingStatus::NotDownloaded;
        // A rejected document is treated as absent, so one that stops matching after a status
        // change is reported as removed.
        if (m_predicate && !m_predicate(item))
            continue;
        items.insert(it.key(), item);
    }
    // Old items missing now are removed, and differing ones are reported changed with their new
    // value; then names new to the folder are added.
    for (auto it = dir.items.cbegin(); it != dir.items.cend(); ++it) {
        const auto now = items.constFind(it.key());
        if (now == items.cend()) {
            if (removed)
                removed->append(*it);
        } else if (!(*now == *it)) {
            if (changed)
                changed->append(*now);
        }
    }
    for (auto it = items.cbegin(); it != items.cend(); ++it) {
        if (!dir.items.contains(it.key())) {
            if (added)
                added->append(*it);
        }
    }
    dir.items = std::move(items);
}

// before holds the items already known by path, plus every folder's current items; the state is
// then rebuilt and compared by path. Folder identity is ignored, so a file in a folder that was
// dropped and found again counts as changed or unchanged, not as removed and added.
void MetadataQuery::rescanAll(QHash<QString, MetadataItem> before)
{
    for (const Dir &dir : m_dirs)
        for (const MetadataItem &item : dir.items)
            before.insert(item.path, item);
    teardown();
    if (m_root.isEmpty() || m_fd < 0)
        return;
    // With the root missing, only the ancestor watch is set; its events force the next rescan,
    // which finds the root once it exists.
    if (QFileInfo(m_root).isDir())
        scanTree(QString());
    else
        armAncestorWatch();
    // Null lists make recompute just build items; the comparison against before below produces the
    // report.
    const QSet<QString> dirty = std::exchange(m_dirty, {});
    for (const QString &rel : dirty)
        recompute(rel, nullptr, nullptr, nullptr);

    QList<MetadataItem> added, changed, removed;
    for (const Dir &dir : m_dirs) {
        for (const MetadataItem &item : dir.items) {
            const auto was = before.constFind(item.path);
            if (was == before.cend())
                added.append(item);
            else if (!(*was == item))
                changed.append(item);
            before.remove(item.path);
        }
    }
    removed = before.values();
    publishResults();
    // Inside gather nothing is reported: the first results come only with didFinishGathering.
    if (!m_gathering && (!added.isEmpty() || !changed.isEmpty() || !removed.isEmpty()))
        emit didUpdate(added, changed, removed);
}

// Drains the non-blocking descriptor until read returns nothing, walking records by header size
// plus name length. It only changes entries and dirty marks; reporting waits for flush.
void MetadataQuery::readEvents()
{
    alignas(struct inotify_event) char buffer[64 * 1024];
    QList<MetadataItem> dropped;
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t off = 0; off < n;) {
            const auto *ev = reinterpret_cast<const struct inotify_event *>(buffer + off);
            off += ssize_t(sizeof(struct inotify_event) + ev->len);
            // Events read after stopQuery are consumed but ignored, so none are left over for the
            // next start.
            if (!m_started)
                continue;
            // An overflow means events were lost, and only a full rescan can recover from that.
            if (ev->mask & IN_Q_OVERFLOW) {
                m_rescan = true;
                continue;
            }
            // Any event at the ancestor may be the root appearing, so each one forces a rescan.
            // IN_IGNORED means that watch is gone.
            if (ev->wd == m_ancestorWd && m_ancestorWd >= 0) {
                if (ev->mask & IN_IGNORED)
                    m_ancestorWd = -1;
                m_rescan = true;
                continue;
            }
            const auto found = m_wdDirs.constFind(ev->wd);
            if (found == m_wdDirs.cend())
                continue;
            const QString rel = *found;
            if (ev->mask & IN_IGNORED) {
                m_wdDirs.remove(ev->wd);
                auto dir = m_dirs.find(rel);
                // The wd is checked so that a newer watch on a re-created folder at the same path
                // is not cleared.
                if (dir != m_dirs.end() && dir->wd == ev->wd)
                    dir->wd = -1;
                if (rel.isEmpty())
                    m_rescan = true;
                continue;
            }
            if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
                if (rel.isEmpty())
                    m_rescan = true;
                continue; // a sub-folder's going shows in its parent
            }
            // Self events carry no name, and the folder may already have been dropped by an
            // earlier event in this batch.
            if (ev->len == 0 || !m_dirs.contains(rel))
                continue;
            const QString name = QFile::decodeName(ev->name);
            const QString child = join(rel, name);

            if (ev->mask & IN_ISDIR) {
                if (ev->mask & (IN_DELETE | IN_MOVED_FROM)) {
                    m_dirs[rel].entries.remove(name);
                    dropTree(child, &dropped);
                }
                if ((ev->mask & (IN_CREATE | IN_MOVED_TO)) && !isHiddenName(name)) {
                    m_dirs[rel].entries.insert(name, Entry{true, false});
                    // Any old state under this path is dropped, with its items queued as removed,
                    // before the folder is scanned with a fresh watch.
                    dropTree(child, &dropped); // a folder moved back in starts afresh
                    scanTree(child);
                }
                m_dirty.insert(rel);
                continue;
            }

            auto &entries = m_dirs[rel].entries;
            if (ev->mask & (IN_DELETE | IN_MOVED_FROM)) {
                entries.remove(name);
                m_dirty.insert(rel);
            }
            if (ev->mask & (IN_CREATE | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE)) {
                struct stat st;
                // lstat keeps links from becoming documents, and a name that is gone again by now
                // is not added.
                const bool regular = ::lstat(enc(absolute(child)).constData(), &st) == 0 && S_ISREG(st.st_mode);
                auto entry = entries.find(name);
                // A file moved in arrives whole, so it is not marked as writing and is reported to
                // ConflictRecord at once.
                if (ev->mask & IN_MOVED_TO) {
                    if (regular) {
                        entries.insert(name, Entry{false, false, true});
                        ConflictRecord::noteArrival(absolute(child));
                    }
                    m_dirty.insert(rel);
                } else if (ev->mask & IN_CREATE) {
                    // A name made by open() is being written until it is closed; a new hard
                    // link is whole.
                    if (regular) {
                        // arrived is set so that the IN_CLOSE_WRITE ending this write can report
                        // the arrival to ConflictRecord.
                        entries.insert(name, Entry{false, st.st_nlink == 1, true});
                        if (st.st_nlink != 1)
                            ConflictRecord::noteArrival(absolute(child));
                    }
                    m_dirty.insert(rel);
                } else if (ev->mask & IN_MODIFY) {
                    // A write to an unknown name, or to an idle one, marks it as writing, so its
                    // document shows NotDownloaded until the file is closed.
                    if (entry == entries.end() && regular) {
                        entries.insert(name, Entry{false, true, true});
                        m_dirty.insert(rel);
                    } else if (entry != entries.end() && !entry->isDir && !entry->writing) {
                        entry->writing = true;
                        m_dirty.insert(rel);
                    }
                } else { // IN_CLOSE_WRITE
                    if (entry != entries.end() && !entry->isDir) {
                        entry->writing = false;
                        // Only files that came after the folder was first read are reported, so
                        // files present at scan time are never taken as arrivals.
                        if (entry->arrived)
                            ConflictRecord::noteArrival(absolute(child));
                        m_dirty.insert(rel);
                    } else if (entry == entries.end() && regular) {
                        entries.insert(name, Entry{false, false});
                        m_dirty.insert(rel);
                    }
                }
            }
        }
    }
    // Dropped items are kept in m_dropped by path across batches, so a folder dropped in one batch
    // and rescanned in the next still pairs up in flush.
    if (!dropped.isEmpty()) {
        // Reported with the next update; an item dropped and found again is reported changed.
        for (const MetadataItem &item : dropped)
            m_dropped.insert(item.path, item);
    }
    if ((m_rescan || !m_dirty.isEmpty() || !m_dropped.isEmpty()) && !m_flushTimer->isActive())
        m_flushTimer->start();
}

// Runs from the timer or from enableUpdates. While updates are disabled it only notes that a flush
// is pending, and a pending rescan replaces the incremental path entirely.
void MetadataQuery::flush()
{
    if (!m_started)
        return;
    if (m_disabled > 0) {
        m_pending = true;
        return;
    }
    if (m_rescan) {
        // Items dropped since the last update count as present before the rescan.
        rescanAll(std::exchange(m_dropped, {}));
        return;
    }
    QList<MetadataItem> added, changed, removed;
    const QSet<QString> dirty = std::exchange(m_dirty, {});
    for (const QString &rel : dirty)
        recompute(rel, &added, &changed, &removed);
    // Items whose folder went, unless a folder of that path came back with them.
    QHash<QString, MetadataItem> dropped = std::exchange(m_dropped, {});
    // Pairs dropped items with re-added ones by path. For example, "a/x.txt" dropped when folder
    // "a" moved out, then found again when "a" came back, is neither added nor removed, and is
    // reported changed only if it differs.
    for (qsizetype i = 0; i < added.size();) {
        const auto was = dropped.constFind(added.at(i).path);
        if (was != dropped.cend()) {
            if (!(*was == added.at(i)))
                changed.append(added.at(i));
            dropped.remove(added.at(i).path);
            added.removeAt(i);
        } else {
            ++i;
        }
    }
    removed.append(dropped.values());
    // With nothing to report, the published results stay as they are and no signal is sent.
    if (added.isEmpty() && changed.isEmpty() && removed.isEmpty())
        return;
    publishResults();
    emit didUpdate(added, changed, removed);
}

} // namespace ubiquity
