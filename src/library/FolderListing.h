#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// Reading one library folder into entry records, and ordering them.
// An entry record is a QVariantMap with the keys below. Everything here is thread-safe and
// touches no user defaults: callers pass the "Sort" value and the recent list in.
class FolderListing {
public:
    // Entry-record keys.
    static inline const QString kFileName = QStringLiteral("filename");   // QString, last path component
    static inline const QString kSize = QStringLiteral("size");           // QString, megabytes with "%f"
    static inline const QString kModDate = QStringLiteral("moddate");     // QDateTime (invalid when unreadable)
    static inline const QString kCount = QStringLiteral("count");         // QString, folders only, "%ld"
    static inline const QString kFileSize = QStringLiteral("filesize");   // QString, files only: "1.0 MB", "922 KB"
    static inline const QString kExtension = QStringLiteral("extension"); // QString, files only, case kept
    static inline const QString kDuration = QStringLiteral("duration");   // QString, files only: "01:01"

    struct Listing {
        QList<QVariantMap> folders;
        QList<QVariantMap> files;
    };

    // The items directly inside folderPath, in file-system order, hidden names left out.
    // An unreadable folder gives two empty lists; an item gone mid-listing is dropped.
    static Listing read(const QString &folderPath);
    // The entry record of one item (folder or file); an empty map when it does not exist.
    static QVariantMap entryRecord(const QString &itemPath);

    // "Inbox", "ICloud", ".DS_Store", "Deleted" (exact, case-sensitive).
    static bool isHiddenName(const QString &name);

    // What a stored "Sort" value means.
    struct SortOrder {
        bool active = false;   // false: no sorting, no pinning, file-system order
        QString key;           // kFileName, kModDate or kSize
        bool ascending = false;
    };
    static SortOrder sortOrderForValue(qint64 sortValue);
    // The "Sort" value of a key and direction (1..6); 0 for an unknown key.
    static int sortValueFor(const QString &key, bool ascending);

    // Sorts both lists by key (stable) and puts the pinned folders of folderPath first.
    // Names compare case-sensitively by UTF-16 code unit ("B" < "a", "Take10" < "Take9"),
    // sizes as numbers, dates in time (an invalid date first).
    static void sort(QList<QVariantMap> &folders, QList<QVariantMap> &files, const QString &key,
                     bool ascending, const QString &folderPath);
    // Applies a stored "Sort" value; an inactive one leaves both lists untouched.
    static void sortBySortValue(Listing &listing, qint64 sortValue, const QString &folderPath);
    // Takes the pinned folders ("iCloud", "Private", "Recents") out of folders and answers
    // them in that order, when "iCloud" or both "Private" and "Recents" exist in folderPath.
    static QList<QVariantMap> takePinnedFolders(QList<QVariantMap> &folders, const QString &folderPath);

    // Texts of a record.
    static QString sizeText(double megabytes);         // "%0.1f MB" from 1.0, else "%0.0f KB"
    static QString durationText(double seconds);       // "%02d:%02d", minutes uncapped; <= 0: "00:00"
    static QString megabytesText(double megabytes);    // "%f"

    // Size in megabytes and modification date of exactly this item; 0 and an invalid date
    // when its attributes cannot be read.
    struct SizeAndDate {
        double megabytes = 0;
        QDateTime modificationDate;
        bool ok = false;
    };
    static SizeAndDate fileSizeAndDate(const QString &path);
    // Names directly inside the folder, hidden names included; 0 when unreadable.
    static qint64 numberOfFilesInFolder(const QString &path);

    // The paths of recentList that lie below folderPath at any depth, in the order of the
    // folder's recursive listing. A missing path or a file answers an empty list.
    static QStringList recentEntriesUnder(const QString &folderPath, const QStringList &recentList);

    // File-name ordering of the document list: items are file URLs (QUrl) or paths (QString),
    // compared by their last component as a file browser orders names (<0, 0, >0).
    static int compareFileNames(const QVariant &a, const QVariant &b);
    static QString fileNameOfItem(const QVariant &item);
};
