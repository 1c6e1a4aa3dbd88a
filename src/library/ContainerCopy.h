#pragma once

#include <QObject>
#include <QThreadPool>
#include <QUrl>

#include <functional>

namespace ubiquity {
class MetadataQuery;
}

// The first-launch copy: a query over the container's documents whose results are copied
// into Documents/"icloud", again on every update while the app runs. Copies run on a pool of
// a few threads (never one thread per document); each reads its document under coordination,
// writes it whole and never replaces a local file that is as new or newer.
class ContainerCopy : public QObject {
    Q_OBJECT
public:
    explicit ContainerCopy(QObject *parent = nullptr);
    ~ContainerCopy() override;

    // Makes the query once (names with a dot) and starts it.
    void startQuery();
    ubiquity::MetadataQuery *query() const { return m_query; }
    // Queues a copy of every whole result; then calls the re-read hook.
    void updateQueryResult();
    void setReread(std::function<void()> reread) { m_reread = std::move(reread); }

    // Copies one container document into Documents/"icloud" (made when missing). False when
    // nothing was written: unreadable, not a plain document name, or the local copy is as new.
    static bool openURLToDownload(const QUrl &url);

    // Threads the copies may use at once.
    int maxThreads() const { return m_pool.maxThreadCount(); }
    // Waits for queued copies (tests, benchmarks).
    void waitForDone() { m_pool.waitForDone(); }

private:
    ubiquity::MetadataQuery *m_query = nullptr;
    QThreadPool m_pool;
    std::function<void()> m_reread;
};
