#include "platform/ubiquity/ConflictRecord.h"

#include "platform/foundation/Environment.h"
#include "platform/foundation/FileManager.h"
#include "platform/ubiquity/SyncNames.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSaveFile>

#include <sys/stat.h>

namespace ubiquity {

namespace {

// Own entries are remembered this long: the watcher sees them within a fraction of that.
constexpr qint64 kOwnEntryMs = 60000;
// Far above what the record of conflict versions holds.
constexpr qint64 kMaxRecordBytes = 64 << 20;

QMutex &recordMutex()
{
    static QMutex mutex;
    return mutex;
}

QHash<QString, qint64> &ownEntries()
{
    static QHash<QString, qint64> entries; // path -> when noted (ms since epoch)
    return entries;
}

QString recordFile()
{
    const QString folder = foundation::Environment::current().appDataDir;
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/conflict-versions.json");
}

QString clean(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Device, inode, size and time of a regular file, as one text; empty for anything else.
QString identityOf(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return QString();
    return QStringLiteral("%1:%2:%3:%4.%5")
        .arg(quint64(st.st_dev))
        .arg(quint64(st.st_ino))
        .arg(qint64(st.st_size))
        .arg(qint64(st.st_mtim.tv_sec))
        .arg(qint64(st.st_mtim.tv_nsec));
}

QJsonObject load()
{
    const QString path = recordFile();
    if (path.isEmpty())
        return {};
    const auto bytes = foundation::FileManager::defaultManager().readRegularFile(path, kMaxRecordBytes);
    return bytes ? QJsonDocument::fromJson(*bytes).object() : QJsonObject();
}

void store(const QJsonObject &record)
{
    const QString path = recordFile();
    if (path.isEmpty())
        return;
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(record).toJson(QJsonDocument::Compact));
        file.commit();
    }
}

} // namespace

void ConflictRecord::noteOwnEntry(const QString &path)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QMutexLocker lock(&recordMutex());
    QHash<QString, qint64> &own = ownEntries();
    for (auto it = own.begin(); it != own.end();)
        it = now - it.value() > kOwnEntryMs ? own.erase(it) : std::next(it);
    own.insert(clean(path), now);
}

void ConflictRecord::noteArrival(const QString &path)
{
    const QFileInfo info(path);
    const std::optional<QString> original = conflictOriginalName(info.fileName());
    if (!original)
        return;
    const QString copy = clean(path);
    const QString identity = identityOf(copy);
    if (identity.isEmpty() || identityOf(info.absolutePath() + u'/' + *original).isEmpty())
        return; // not a whole file, or no document beside it that it belongs to
    QMutexLocker lock(&recordMutex());
    const auto own = ownEntries().constFind(copy);
    if (own != ownEntries().cend() && QDateTime::currentMSecsSinceEpoch() - own.value() <= kOwnEntryMs)
        return;
    QJsonObject record = load();
    // Entries whose file went or changed are dropped on the way.
    for (auto it = record.begin(); it != record.end();)
        it = identityOf(it.key()) != it.value().toString() ? record.erase(it) : std::next(it);
    record.insert(copy, identity);
    store(record);
}

bool ConflictRecord::isRecorded(const QString &path)
{
    const QString copy = clean(path);
    QMutexLocker lock(&recordMutex());
    const QString recorded = load().value(copy).toString();
    return !recorded.isEmpty() && recorded == identityOf(copy);
}

void ConflictRecord::forget(const QString &path)
{
    QMutexLocker lock(&recordMutex());
    QJsonObject record = load();
    if (record.contains(clean(path))) {
        record.remove(clean(path));
        store(record);
    }
}

} // namespace ubiquity
