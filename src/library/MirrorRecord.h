#pragma once

#include <QHash>
#include <QString>

// What the iCloud mirror fetched, per local folder, for one container: for each container name
// the local entry it became and, for a file, the size and time of the local copy as written and
// of the document as read. A local copy whose size or time differs from the record was changed
// here and is no longer the mirror's to replace or remove.
//
// Kept in "icloud-mirror.json" beside Documents (neither the listing nor the WiFi page shows
// it). A record made for another container, or of an older form, is not used: the record
// starts anew and nothing it held is taken as fetched.
class MirrorRecord {
public:
    struct Fetched {
        QString local; // the entry's name in the same local folder
        bool folder = false;
        qint64 size = -1; // the local copy as written
        qint64 modifiedNs = 0;
        qint64 sourceSize = -1; // the document as read
        qint64 sourceModifiedNs = 0;
    };
    using Folder = QHash<QString, Fetched>; // by container name

    // The record for the container of this identity (see containerIdentity).
    static MirrorRecord load(const QString &identity);
    // Written whole (a temporary file renamed into place).
    bool save() const;

    // The container and its Documents folder, by device and inode; empty without a container.
    static QString containerIdentity();
    // The key of a local folder: its path relative to Documents.
    static QString keyOf(const QString &localFolder);

    bool startedAnew() const { return m_startedAnew; }
    Folder folder(const QString &key) const { return m_folders.value(key); }
    void setFolder(const QString &key, const Folder &entries);
    // Forgets the folder of key and every folder below it.
    void forgetTree(const QString &key);

private:
    QString m_identity;
    QHash<QString, Folder> m_folders;
    bool m_startedAnew = false;
};
