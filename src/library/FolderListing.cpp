#include "library/FolderListing.h"

#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/media/probe/DurationProbe.h"
#include "shared/FixedFolders.h"

#include <QSet>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

using foundation::FileManager;

constexpr double kBytesPerMegabyte = 1048576.0;

QString join(const QString &folder, const QString &name)
{
    return foundation::Paths::appendingComponent(folder, name);
}

bool lessBy(const QString &key, const QVariantMap &a, const QVariantMap &b)
{
    if (key == FolderListing::kSize)
        return a.value(key).toString().toDouble() < b.value(key).toString().toDouble();
    if (key == FolderListing::kModDate) {
        const QDateTime da = a.value(key).toDateTime();
        const QDateTime db = b.value(key).toDateTime();
        if (!da.isValid() || !db.isValid())
            return !da.isValid() && db.isValid();
        return da < db;
    }
    return QString::compare(a.value(key).toString(), b.value(key).toString(), Qt::CaseSensitive) < 0;
}

void sortList(QList<QVariantMap> &list, const QString &key, bool ascending)
{
    std::stable_sort(list.begin(), list.end(), [&](const QVariantMap &a, const QVariantMap &b) {
        return ascending ? lessBy(key, a, b) : lessBy(key, b, a);
    });
}

} // namespace

bool FolderListing::isHiddenName(const QString &name)
{
    return name == FixedFolders::Inbox || name == FixedFolders::ICloudMirror || name == QLatin1String(".DS_Store")
           || name == FixedFolders::Trash;
}

QVariantMap FolderListing::entryRecord(const QString &itemPath)
{
    auto &fm = FileManager::defaultManager();
    const auto attributes = fm.attributesOfItem(itemPath);
    bool isDirectory = false;
    if (attributes && !attributes->isSymLink)
        isDirectory = attributes->isDirectory;
    else if (!fm.fileExists(itemPath, &isDirectory))   // gone, or a link whose target is gone
        return {};

    const double megabytes = attributes ? attributes->size / kBytesPerMegabyte : 0.0;
    QVariantMap record;
    record.insert(kSize, megabytesText(megabytes));
    record.insert(kFileName, foundation::Paths::lastComponent(itemPath));
    record.insert(kModDate, attributes ? attributes->modificationDate : QDateTime());
    if (isDirectory) {
        record.insert(kCount, QString::number(numberOfFilesInFolder(itemPath)));
    } else {
        record.insert(kFileSize, sizeText(megabytes));
        record.insert(kExtension, foundation::Paths::pathExtension(itemPath));
        const double seconds = attributes && !attributes->isSymLink
            ? media::DurationProbe::durationSeconds(itemPath, attributes->size, attributes->modificationDate)
            : media::DurationProbe::durationSeconds(itemPath);
        record.insert(kDuration, durationText(seconds));
    }
    return record;
}

FolderListing::Listing FolderListing::read(const QString &folderPath)
{
    Listing listing;
    const QStringList names = FileManager::defaultManager().contentsOfDirectory(folderPath);
    for (const QString &name : names) {
        if (isHiddenName(name))
            continue;
        QVariantMap record = entryRecord(join(folderPath, name));
        if (record.isEmpty())
            continue;   // gone since the folder was read
        if (record.contains(kCount))
            listing.folders.append(std::move(record));
        else
            listing.files.append(std::move(record));
    }
    return listing;
}

FolderListing::SortOrder FolderListing::sortOrderForValue(qint64 sortValue)
{
    SortOrder order;
    if (sortValue < 1 || sortValue > 6)
        return order;
    static const QString *const kKeys[3] = {&kFileName, &kModDate, &kSize};
    order.active = true;
    order.key = *kKeys[(sortValue - 1) / 2];
    order.ascending = sortValue % 2 == 0;
    return order;
}

int FolderListing::sortValueFor(const QString &key, bool ascending)
{
    int base = 0;
    if (key == kFileName)
        base = 1;
    else if (key == kModDate)
        base = 3;
    else if (key == kSize)
        base = 5;
    else
        return 0;
    return ascending ? base + 1 : base;
}

QList<QVariantMap> FolderListing::takePinnedFolders(QList<QVariantMap> &folders, const QString &folderPath)
{
    auto &fm = FileManager::defaultManager();
    const bool pin = fm.fileExists(join(folderPath, FixedFolders::ICloudPinned))
                     || (fm.fileExists(join(folderPath, FixedFolders::Private))
                         && fm.fileExists(join(folderPath, FixedFolders::Recents)));
    QList<QVariantMap> pinned;
    if (!pin)
        return pinned;
    for (const QString &wanted : {FixedFolders::ICloudPinned, FixedFolders::Private, FixedFolders::Recents}) {
        for (qsizetype i = 0; i < folders.size(); ++i) {
            if (folders.at(i).value(kFileName).toString() == wanted) {
                pinned.append(folders.takeAt(i));
                break;
            }
        }
    }
    return pinned;
}

void FolderListing::sort(QList<QVariantMap> &folders, QList<QVariantMap> &files, const QString &key,
                         bool ascending, const QString &folderPath)
{
    const QList<QVariantMap> pinned = takePinnedFolders(folders, folderPath);
    if (key == kFileName || key == kModDate || key == kSize) {
        sortList(folders, key, ascending);
        sortList(files, key, ascending);
    }
    folders = pinned + folders;
}

void FolderListing::sortBySortValue(Listing &listing, qint64 sortValue, const QString &folderPath)
{
    const SortOrder order = sortOrderForValue(sortValue);
    if (order.active)
        sort(listing.folders, listing.files, order.key, order.ascending, folderPath);
}

QString FolderListing::megabytesText(double megabytes)
{
    return QString::asprintf("%f", megabytes);
}

QString FolderListing::sizeText(double megabytes)
{
    if (megabytes >= 1.0)
        return QString::asprintf("%0.1f MB", megabytes);
    return QString::asprintf("%0.0f KB", megabytes * 1024);
}

QString FolderListing::durationText(double seconds)
{
    const qint64 whole = seconds > 0 && std::isfinite(seconds) ? qint64(seconds) : 0;
    return QString::asprintf("%02lld:%02lld", whole / 60, whole % 60);
}

FolderListing::SizeAndDate FolderListing::fileSizeAndDate(const QString &path)
{
    SizeAndDate result;
    if (const auto attributes = FileManager::defaultManager().attributesOfItem(path)) {
        result.megabytes = attributes->size / kBytesPerMegabyte;
        result.modificationDate = attributes->modificationDate;
        result.ok = true;
    }
    return result;
}

qint64 FolderListing::numberOfFilesInFolder(const QString &path)
{
    return FileManager::defaultManager().contentsOfDirectory(path).size();
}

QStringList FolderListing::recentEntriesUnder(const QString &folderPath, const QStringList &recentList)
{
    auto &fm = FileManager::defaultManager();
    bool isDirectory = false;
    if (!fm.fileExists(folderPath, &isDirectory) || !isDirectory || recentList.isEmpty())
        return {};
    const QSet<QString> recent(recentList.begin(), recentList.end());
    QStringList found;
    for (const QString &relative : fm.subpathsOfDirectory(folderPath)) {
        const QString full = join(folderPath, relative);
        if (recent.contains(full))
            found.append(full);
    }
    return found;
}

QString FolderListing::fileNameOfItem(const QVariant &item)
{
    QString path;
    if (item.typeId() == QMetaType::QUrl) {
        const QUrl url = item.toUrl();
        path = url.isLocalFile() ? url.toLocalFile() : url.path();
    } else {
        path = item.toString();
        if (path.startsWith(QLatin1String("file:")))
            path = QUrl(path).toLocalFile();
    }
    return foundation::Paths::lastComponent(path);
}

int FolderListing::compareFileNames(const QVariant &a, const QVariant &b)
{
    return foundation::localizedStandardCompare(fileNameOfItem(a), fileNameOfItem(b));
}
