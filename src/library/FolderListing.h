#pragma once

#include "shared/AppState.h"
#include "shared/LibraryEntry.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// Reading one library folder into entries, and ordering them. Everything here is thread-safe
// and touches no user defaults: callers pass the "Sort" value and the recent list in.
class FolderListing {
public:
    // Record keys (LibraryEntry's); the sort keys are kFileName, kModDate and kSize.
    static inline const QString &kFileName = LibraryEntry::kFileName;
    static inline const QString &kSize = LibraryEntry::kSize;
    static inline const QString &kModDate = LibraryEntry::kModDate;
    static inline const QString &kCount = LibraryEntry::kCount;
    static inline const QString &kFileSize = LibraryEntry::kFileSize;
    static inline const QString &kExtension = LibraryEntry::kExtension;
    static inline const QString &kDuration = LibraryEntry::kDuration;

    struct Listing {
        QList<LibraryEntry> folders;
        QList<LibraryEntry> files;
        QStringList unprobed; // CachedDurations: paths of the files whose length is pending
        bool readable = true; // false: the folder could not be read (missing, not a folder, denied)
        int undecodable = 0;  // items left out because their names are not valid UTF-8
    };
    // Probe: every file's length is found now; CachedDurations: only lengths already cached
    // are used, the other files are marked pending and listed in unprobed (nothing is read).
    enum class Durations { Probe, CachedDurations };

    // The items directly inside folderPath, in file-system order, hidden names left out.
    // An unreadable folder gives two empty lists; an item gone mid-listing is dropped.
    // A symbolic link, whatever it points to, is a file entry of its own (duration 0).
    static Listing read(const QString &folderPath, Durations durations = Durations::Probe);
    // The entry of one item (folder or file); a null entry when it does not exist.
    static LibraryEntry entry(const QString &itemPath, Durations durations = Durations::Probe);
    // Its record; an empty map when it does not exist.
    static QVariantMap entryRecord(const QString &itemPath);

    // "Inbox", "ICloud", ".DS_Store", "Deleted" (exact, case-sensitive), and the temporary names
    // of work in progress (foundation::TemporaryNames).
    static bool isHiddenName(const QString &name);

    // What a stored "Sort" value means.
    struct SortOrder {
        bool active = false; // false: no sorting, no pinning, file-system order
        QString key;         // kFileName, kModDate or kSize
        bool ascending = false;
    };
    static SortOrder sortOrderForValue(qint64 sortValue);
    // The "Sort" value of a key and direction (1..6); 0 for an unknown key.
    static int sortValueFor(const QString &key, bool ascending);
    static Sort sortFor(const QString &key, bool ascending) { return Sort(sortValueFor(key, ascending)); }

    // Sorts both lists by key (stable) and puts the pinned folders of folderPath first.
    // Names compare case-sensitively by UTF-16 code unit ("B" < "a", "Take10" < "Take9"),
    // sizes as numbers, dates in time (an invalid date first).
    static void sort(QList<LibraryEntry> &folders, QList<LibraryEntry> &files, const QString &key, bool ascending,
                     const QString &folderPath);
    // Applies a stored "Sort" value; an inactive one leaves both lists untouched.
    static void sortBySortValue(Listing &listing, qint64 sortValue, const QString &folderPath);
    // Takes the pinned folders ("iCloud", "Private", "Recents") out of folders and answers
    // them in that order, when "iCloud" or both "Private" and "Recents" exist in folderPath.
    static QList<LibraryEntry> takePinnedFolders(QList<LibraryEntry> &folders, const QString &folderPath);

    // Texts of a record (LibraryEntry's).
    static QString sizeText(double megabytes) { return LibraryEntry::sizeText(megabytes); }
    static QString durationText(double seconds) { return LibraryEntry::durationText(seconds); }
    static QString megabytesText(double megabytes) { return LibraryEntry::megabytesText(megabytes); }

    // Size in megabytes and modification date of exactly this item; 0 and an invalid date
    // when its attributes cannot be read.
    struct SizeAndDate {
        double megabytes = 0;
        QDateTime modificationDate;
        bool ok = false;
    };
    static SizeAndDate fileSizeAndDate(const QString &path);
    // Names directly inside the folder, hidden names included, temporary names not; 0 when
    // unreadable.
    static qint64 numberOfFilesInFolder(const QString &path);

    // The paths of recentList that lie below folderPath at any depth, in the order of the
    // folder's recursive listing. A missing path or a file answers an empty list.
    static QStringList recentEntriesUnder(const QString &folderPath, const QStringList &recentList);

    // File-name ordering of the document list: items are file URLs (QUrl) or paths (QString),
    // compared by their last component as a file browser orders names (<0, 0, >0).
    static int compareFileNames(const QVariant &a, const QVariant &b);
    static QString fileNameOfItem(const QVariant &item);
};
