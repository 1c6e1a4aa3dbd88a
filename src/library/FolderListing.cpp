/*
 * Reads a folder into LibraryEntry rows and puts them in order. entry reads one path's attributes
 * and builds a folder row with its item count, a bare file row for a symbolic link, or a file row
 * with a duration, either probed now or taken from the cache. read drops hidden names, splits
 * entries into folders and files, and notes paths whose duration is pending. Sort values 1 to 6
 * select name, date or size in either direction. sort moves pinned folders to the front before
 * ordering the rest. Other helpers give size in megabytes, find recent items under a folder, and
 * compare items given as paths or URLs by their last name.
 */
#include "library/FolderListing.h"

#include "library/ICloudMirror.h"

#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TemporaryNames.h"
#include "platform/media/probe/DurationProbe.h"
#include "shared/FixedFolders.h"

#include <QSet>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

using foundation::FileManager;

// A binary megabyte: 3145728 bytes gives 3.0.
constexpr double kBytesPerMegabyte = 1048576.0;

QString join(const QString &folder, const QString &name)
{
    return foundation::Paths::appendingComponent(folder, name);
}

// The name comparison is case sensitive, so "Zeta" sorts before "alpha".
bool lessBy(const QString &key, const LibraryEntry &a, const LibraryEntry &b)
{
    if (key == FolderListing::kSize)
        return a.bytes() < b.bytes();
    if (key == FolderListing::kModDate) {
        const QDateTime da = a.modified();
        const QDateTime db = b.modified();
        // An invalid date sorts before any valid one. Two invalid dates compare equal, returning
        // false both ways, which keeps the ordering strict.
        if (!da.isValid() || !db.isValid())
            return !da.isValid() && db.isValid();
        return da < db;
    }
    return QString::compare(a.name(), b.name(), Qt::CaseSensitive) < 0;
}

void sortList(QList<LibraryEntry> &list, const QString &key, bool ascending)
{
    // The sort is stable, and descending swaps the arguments instead of reversing the list, so
    // items with equal keys keep their listing order in both directions.
    std::stable_sort(list.begin(), list.end(), [&](const LibraryEntry &a, const LibraryEntry &b) {
        return ascending ? lessBy(key, a, b) : lessBy(key, b, a);
    });
}

} // namespace

bool FolderListing::isHiddenName(const QString &name)
{
    // Hides Inbox, the iCloud mirror, ".DS_Store", Trash and any temporary name.
    return name == FixedFolders::Inbox || name == FixedFolders::ICloudMirror || name == QLatin1String(".DS_Store")
           || name == FixedFolders::Trash || foundation::TemporaryNames::isTemporaryName(name);
}

LibraryEntry FolderListing::entry(const QString &itemPath, Durations durations)
{
    const auto attributes = FileManager::defaultManager().attributesOfItem(itemPath);
    // A null entry means the attributes could not be read.
    if (!attributes)
        return {}; // gone
    const QString name = foundation::Paths::lastComponent(itemPath);
    if (attributes->isDirectory)
        return LibraryEntry::folder(name, attributes->size, attributes->modificationDate,
                                    numberOfFilesInFolder(itemPath));
    // A symbolic link is listed as itself, a file row: never walked into or read through.
    const QString extension = foundation::Paths::pathExtension(itemPath);
    if (attributes->isSymLink)
        return LibraryEntry::file(name, attributes->size, attributes->modificationDate, extension, 0);
    // Cached mode never probes. With no cached value the duration is 0 and the entry is marked
    // pending.
    if (durations == Durations::CachedDurations) {
        const auto cached = media::DurationProbe::cachedDuration(itemPath);
        LibraryEntry e = LibraryEntry::file(name, attributes->size, attributes->modificationDate, extension,
                                            cached ? cached->seconds : 0);
        if (!cached)
            e.setDurationPending();
        return e;
    }
    // Otherwise the duration is probed now, given the item's size and modification date.
    const double seconds = media::DurationProbe::durationSeconds(itemPath, attributes->size,
                                                                 attributes->modificationDate);
    return LibraryEntry::file(name, attributes->size, attributes->modificationDate, extension, seconds);
}

QVariantMap FolderListing::entryRecord(const QString &itemPath)
{
    const LibraryEntry e = entry(itemPath);
    return e.isNull() ? QVariantMap() : e.record();
}

FolderListing::Listing FolderListing::read(const QString &folderPath, Durations durations)
{
    Listing listing;
    foundation::FileError error;
    const QStringList names = FileManager::defaultManager().contentsOfDirectory(folderPath, &error);
    // readable reflects only whether the listing call reported error code 0.
    listing.readable = error.code == 0;
    for (const QString &name : names) {
        if (isHiddenName(name))
            continue;
        const QString path = join(folderPath, name);
        LibraryEntry e = entry(path, durations);
        if (e.isNull()) {
            // Gone since the folder was read, or a name that is not valid UTF-8 (decoded with
            // replacement characters, it names nothing).
            if (name.contains(QChar::ReplacementCharacter))
                ++listing.undecodable;
            continue;
        }
        // Collects the paths of entries whose duration entry marked as pending.
        if (e.isDurationPending())
            listing.unprobed << path;
        (e.isFolder() ? listing.folders : listing.files).append(std::move(e));
    }
    return listing;
}

FolderListing::SortOrder FolderListing::sortOrderForValue(qint64 sortValue)
{
    SortOrder order;
    // Values outside 1 to 6 give an inactive order, and sortBySortValue then leaves the listing as
    // it is.
    if (sortValue < 1 || sortValue > 6)
        return order;
    static const QString *const kKeys[3] = {&kFileName, &kModDate, &kSize};
    order.active = true;
    // (value - 1) / 2 selects the key: 1 and 2 give name, 3 and 4 give date, 5 and 6 give size.
    // Even values are ascending, so 4 means date ascending.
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
    // The inverse of sortOrderForValue: ("size", false) gives 5 and ("size", true) gives 6. An
    // unknown key gives 0.
    return ascending ? base + 1 : base;
}

QList<LibraryEntry> FolderListing::takePinnedFolders(QList<LibraryEntry> &folders, const QString &folderPath)
{
    auto &fm = FileManager::defaultManager();
    // Pinning applies when the pinned iCloud folder exists here, or when both Private and Recents
    // exist.
    const bool pin = fm.fileExists(join(folderPath, FixedFolders::ICloudPinned))
                     || (fm.fileExists(join(folderPath, FixedFolders::Private))
                         && fm.fileExists(join(folderPath, FixedFolders::Recents)));
    QList<LibraryEntry> pinned;
    if (!pin)
        return pinned;
    // The pinned order is fixed: the iCloud folder, then Private, then Recents. The first folder
    // with each name is taken out of folders.
    for (const QString &wanted : {FixedFolders::ICloudPinned, FixedFolders::Private, FixedFolders::Recents}) {
        for (qsizetype i = 0; i < folders.size(); ++i) {
            if (folders.at(i).name() == wanted) {
                pinned.append(folders.takeAt(i));
                break;
            }
        }
    }
    return pinned;
}

void FolderListing::sort(QList<LibraryEntry> &folders, QList<LibraryEntry> &files, const QString &key, bool ascending,
                         const QString &folderPath)
{
    const QList<LibraryEntry> pinned = takePinnedFolders(folders, folderPath);
    // An unknown key leaves both lists in their current order, but the pinned folders still move
    // to the front.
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

FolderListing::SizeAndDate FolderListing::fileSizeAndDate(const QString &path)
{
    SizeAndDate result;
    if (const auto attributes = FileManager::defaultManager().attributesOfItem(path)) {
        // For example, 1572864 bytes gives 1.5 megabytes.
        result.megabytes = attributes->size / kBytesPerMegabyte;
        result.modificationDate = attributes->modificationDate;
        result.ok = true;
    }
    return result;
}

qint64 FolderListing::numberOfFilesInFolder(const QString &path)
{
    // A folder of the iCloud mirror counts what it holds once mirrored, before it is opened.
    if (FixedFolders::isInside(path, FixedFolders::ICloudMirror))
        return ICloudMirror::entryCount(path);
    // Work in progress under a temporary name is no item of the folder.
    const QStringList names = FileManager::defaultManager().contentsOfDirectory(path);
    // Counts every name except temporary ones, so hidden names such as ".DS_Store" are counted
    // too.
    return std::count_if(names.begin(), names.end(),
                         [](const QString &name) { return !foundation::TemporaryNames::isTemporaryName(name); });
}

QStringList FolderListing::recentEntriesUnder(const QString &folderPath, const QStringList &recentList)
{
    auto &fm = FileManager::defaultManager();
    bool isDirectory = false;
    // Returns an empty list when the folder is missing or not a directory, or when the recent list
    // is empty.
    if (!fm.fileExists(folderPath, &isDirectory) || !isDirectory || recentList.isEmpty())
        return {};
    const QSet<QString> recent(recentList.begin(), recentList.end());
    QStringList found;
    // Walks every subpath recursively and matches exact full-path strings, so entries in
    // recentList must be written the same way join writes them.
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
    // A QUrl gives its local file path, or its URL path if it is not local. A string starting with
    // "file:" is parsed as a URL; any other string is taken as a path.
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
    // Only the last components are compared, so "/a/x.txt" and a URL ending in "/b/x.txt" compare
    // as equal names.
    return foundation::localizedStandardCompare(fileNameOfItem(a), fileNameOfItem(b));
}
