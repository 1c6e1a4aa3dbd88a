/*
 * Mirrors fully downloaded documents from the ubiquitous container into the first-launch copy
 * folder. startQuery builds the metadata query once. On each gather-finish or update,
 * updateQueryResult queues one copy per whole result on a pool of at most four threads, then calls
 * the re-read hook. Each copy (openURLToDownload) runs under a file coordinator. It skips anything
 * that is not a regular document or is no newer than the local file, writes atomically, and stamps
 * the copy with the source's times. The destructor drops queued copies and waits for running ones.
 */
#include "library/ContainerCopy.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/SafeName.h"
#include "platform/ubiquity/FileCoordinator.h"
#include "platform/ubiquity/MetadataQuery.h"
#include "platform/ubiquity/SyncNames.h"
#include "shared/FixedFolders.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

ContainerCopy::ContainerCopy(QObject *parent)
    : QObject(parent)
{
    // Capped at four threads, so a large result set waits in the queue instead of running all at
    // once.
    m_pool.setMaxThreadCount(4);
}

ContainerCopy::~ContainerCopy()
{
    // clear removes copies that have not started; waitForDone then blocks until the running ones
    // end, before the pool is destroyed.
    m_pool.clear();
    m_pool.waitForDone();
}

void ContainerCopy::startQuery()
{
    // The query is built and connected only once; later calls just restart it, so no signal is
    // connected twice.
    if (!m_query) {
        m_query = new ubiquity::MetadataQuery(this);
        m_query->setSearchScope(ubiquity::MetadataQuery::Scope::UbiquitousDocuments);
        m_query->setPredicate(
            [](const ubiquity::MetadataItem &item) { return ubiquity::likeMatch(QStringLiteral("*.*"), item.fsName); });
        connect(m_query, &ubiquity::MetadataQuery::didFinishGathering, this, &ContainerCopy::updateQueryResult);
        connect(m_query, &ubiquity::MetadataQuery::didUpdate, this, &ContainerCopy::updateQueryResult);
    }
    m_query->startQuery();
}

void ContainerCopy::updateQueryResult()
{
    // Updates are paused while the results are walked, so the list cannot change mid-loop. They
    // resume before the hook runs.
    m_query->disableUpdates();
    for (const ubiquity::MetadataItem &item : m_query->results()) {
        if (item.downloadingStatus != ubiquity::DownloadingStatus::Current)
            continue; // copied once it is whole
        const QUrl url = item.url;
        // The task captures the URL by value and calls a static function, so a queued copy holds
        // no reference to this object.
        m_pool.start([url] { openURLToDownload(url); });
    }
    m_query->enableUpdates();
    // The hook runs right after queuing, not after the copies finish, so some copies may still be
    // in progress.
    if (m_reread)
        m_reread();
}

bool ContainerCopy::openURLToDownload(const QUrl &url)
{
    const QString name = url.fileName(); // percent escapes removed
    // Only names that classifyName reports as a Document are copied.
    if (ubiquity::classifyName(name).kind != ubiquity::NameKind::Document)
        return false;
    const QString folder = FixedFolders::pathOf(FixedFolders::FirstLaunchCopy);
    const auto &fm = foundation::FileManager::defaultManager();
    bool isDir = false;
    if (!fm.fileExists(folder, &isDir))
        fm.createDirectory(folder, false);
    // When safeJoin reports the name unusable inside the folder, nothing is written.
    const foundation::SafeNameResult target = foundation::safeJoin(folder, name);
    if (!target.ok)
        return false;

    bool written = false;
    ubiquity::FileCoordinator coordinator;
    coordinator.coordinateReading(
        url.toLocalFile(), ubiquity::FileCoordinator::ReadingOption::None, [&](const QString &source) {
            struct stat from;
            // The source must be an existing regular file.
            if (::stat(QFile::encodeName(source).constData(), &from) != 0 || !S_ISREG(from.st_mode))
                return;
            struct stat local;
            if (::lstat(QFile::encodeName(target.path).constData(), &local) == 0) {
                if (!S_ISREG(local.st_mode))
                    return; // a folder or link of that name stays
                // Example: local mtime 100 s 500 ns against source 100 s 200 ns gives newer =
                // true, so the copy is skipped. Equal times also skip, and the time stamp applied
                // after writing is what makes them equal.
                const bool newer = local.st_mtim.tv_sec > from.st_mtim.tv_sec
                                   || (local.st_mtim.tv_sec == from.st_mtim.tv_sec
                                       && local.st_mtim.tv_nsec >= from.st_mtim.tv_nsec);
                if (newer)
                    return; // the local copy is as new or newer
            }
            const std::optional<QByteArray> data = ubiquity::readRegularFile(source);
            // Replace::Yes overwrites the regular file found above. A failed read or write leaves
            // written false.
            if (!data || !ubiquity::writeFileAtomically(target.path, *data, ubiquity::Replace::Yes))
                return;
            // The copy carries the document's time, so an unchanged document is not copied again.
            const struct timespec times[2] = {from.st_atim, from.st_mtim};
            ::utimensat(AT_FDCWD, QFile::encodeName(target.path).constData(), times, AT_SYMLINK_NOFOLLOW);
            written = true;
        });
    return written;
}
