#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>

class QSocketNotifier;
class QTimer;

namespace ubiquity {

enum class DownloadingStatus {
    NotDownloaded, // only a placeholder or a file still being written is here
    Downloaded,    // a whole copy is here, and a newer one is on its way
    Current,       // the whole, latest file is here
};

// One document the query found. Folders are not results.
struct MetadataItem {
    QUrl url;       // where the whole document is (or will be)
    QString fsName; // its file name
    QString path;   // url as a local path
    DownloadingStatus downloadingStatus = DownloadingStatus::Current;

    bool operator==(const MetadataItem &) const = default;
};

// A live scan of the container's Documents tree. Every folder of the tree is watched with
// inotify, so the results follow every change without polling: nothing runs while nothing
// changes. A sync client's placeholder or temporary file stands for its document with the
// status NotDownloaded (see SyncNames); so does a file some process is still writing (seen
// from its first write until it is closed). Hidden files, hidden folders (".stversions") and
// symbolic links are not documents and are not followed. A file that arrives whole under a
// conflict-copy name is told to ConflictRecord.
//
// Signals come on the thread that started the query, from its event loop.
class MetadataQuery : public QObject {
    Q_OBJECT
public:
    enum class Scope { UbiquitousDocuments }; // the container's "Documents" tree
    using Predicate = std::function<bool(const MetadataItem &)>;

    explicit MetadataQuery(QObject *parent = nullptr);
    ~MetadataQuery() override;

    void setSearchScope(Scope scope) { m_scope = scope; }
    // Keeps only the items it accepts; none: every document.
    void setPredicate(Predicate predicate) { m_predicate = std::move(predicate); }

    // Starts gathering: from the event loop, didStartGathering, a scan of the scope as it is now,
    // didFinishGathering; then didUpdate after changes. A started query starts over (the scope
    // is resolved again). Without a container the results stay empty until one appears. False
    // when the kernel gives no watch at all.
    bool startQuery();
    void stopQuery();
    bool isStarted() const { return m_started; }
    bool isGathering() const { return m_gathering; }
    // True once the first gathering since the start has ended.
    bool hasGathered() const { return m_started && m_gathered; }

    // Holds updates back (nested); enableUpdates delivers what piled up.
    void disableUpdates();
    void enableUpdates();

    // Results ordered by path, as of the last gathering or update.
    int resultCount() const;
    MetadataItem resultAtIndex(int index) const;
    QList<MetadataItem> results() const;
    // Calls visit for each result in order until it answers false.
    void enumerateResults(const std::function<bool(const MetadataItem &, int index)> &visit) const;

    // The folder scanned, empty without a container.
    QString scopePath() const { return m_root; }
    // Folders watched now (the tree, or the nearest existing folder above a missing scope).
    int watchCount() const;

signals:
    void didStartGathering();
    void didFinishGathering();
    void didUpdate(const QList<MetadataItem> &added, const QList<MetadataItem> &changed,
                   const QList<MetadataItem> &removed);

private:
    struct Entry {
        bool isDir = false;
        bool writing = false;
        bool arrived = false; // came after the folder was first read
    };
    struct Dir {
        int wd = -1;
        QHash<QString, Entry> entries;
        QHash<QString, MetadataItem> items; // by file name
    };

    void gather();
    void teardown();
    void scanTree(const QString &rel);
    void dropTree(const QString &rel, QList<MetadataItem> *removed);
    void armAncestorWatch();
    void readEvents();
    void flush();
    void rescanAll(QHash<QString, MetadataItem> before);
    void recompute(const QString &rel, QList<MetadataItem> *added, QList<MetadataItem> *changed,
                   QList<MetadataItem> *removed);
    QString absolute(const QString &rel) const;
    void publishResults();

    Scope m_scope = Scope::UbiquitousDocuments;
    Predicate m_predicate;
    QString m_root;
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_flushTimer = nullptr;
    QHash<QString, Dir> m_dirs; // by path relative to the root ("" is the root)
    QHash<int, QString> m_wdDirs;
    int m_ancestorWd = -1;
    QSet<QString> m_dirty;
    QHash<QString, MetadataItem> m_dropped; // items of folders that went, not reported yet
    bool m_rescan = false;
    bool m_started = false;
    bool m_gathering = false;
    bool m_gathered = false;
    int m_disabled = 0;
    bool m_pending = false;
    bool m_warnedLimit = false;
    QList<MetadataItem> m_results; // as of the last gathering or update
    quint64 m_generation = 0;
};

} // namespace ubiquity
