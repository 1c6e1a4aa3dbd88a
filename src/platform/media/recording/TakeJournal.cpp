/*
 * Keeps the list of takes being recorded as a compact JSON array of absolute, cleaned paths in a
 * file under the cache folder. Each public call holds one process-wide mutex across a whole
 * read-modify-write, so concurrent open and close calls don't lose each other's entries. An empty
 * list removes the file instead of writing an empty array. sweep checks each listed take with
 * takeHoldsSound and then empties the journal.
 */
#include "platform/media/recording/TakeJournal.h"

#include "platform/foundation/Environment.h"
#include "platform/foundation/FileManager.h"
#include "platform/media/recording/TakeContents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>

namespace media::TakeJournal {

namespace {

QMutex &mutex()
{
    static QMutex m;
    return m;
}

// Far above what a journal of open takes holds.
constexpr qint64 kMaxJournalBytes = 16 << 20;

// A missing or unreadable file, or text that is not a JSON array, reads as an empty list;
// non-string and empty entries are dropped.
QStringList read()
{
    const QString path = file();
    if (path.isEmpty())
        return {};
    const auto bytes = foundation::FileManager::defaultManager().readRegularFile(path, kMaxJournalBytes);
    if (!bytes)
        return {};
    QStringList paths;
    for (const QJsonValue &v : QJsonDocument::fromJson(*bytes).array())
        if (!v.toString().isEmpty())
            paths << v.toString();
    return paths;
}

void write(const QStringList &paths)
{
    const QString path = file();
    if (path.isEmpty())
        return;
    const auto &fm = foundation::FileManager::defaultManager();
    if (paths.isEmpty()) {
        QFile::remove(path);
        return;
    }
    // The cache folder may not exist yet on first use.
    QDir().mkpath(QFileInfo(path).path());
    fm.replaceItemAtomically(path, QJsonDocument(QJsonArray::fromStringList(paths)).toJson(QJsonDocument::Compact));
}

} // namespace

QString file()
{
    const QString dir = foundation::Environment::current().cacheDir;
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/takes-open.json");
}

void open(const QString &path)
{
    QMutexLocker lock(&mutex());
    QStringList paths = read();
    // Made absolute and cleaned so that a relative path or one with dot segments matches the same
    // entry; close cleans its argument the same way.
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (!paths.contains(clean))
        write(paths << clean);
}

void close(const QString &path)
{
    QMutexLocker lock(&mutex());
    QStringList paths = read();
    if (paths.removeAll(QDir::cleanPath(QFileInfo(path).absoluteFilePath())) > 0)
        write(paths);
}

QStringList openTakes()
{
    QMutexLocker lock(&mutex());
    return read();
}

QStringList sweep(const std::function<void(const QString &path)> &discard)
{
    QMutexLocker lock(&mutex());
    QStringList handed;
    for (const QString &path : read()) {
        const QFileInfo info(path);
        // Missing files and symbolic links are not handed to discard, yet they still leave the
        // journal, because the whole list is emptied below.
        if (info.isFile() && !info.isSymLink() && !takeHoldsSound(path)) {
            handed << path;
            if (discard)
                discard(path);
        }
    }
    write({});
    return handed;
}

} // namespace media::TakeJournal
