#pragma once

#include <QHash>
#include <QMutex>
#include <QString>

#include <functional>
#include <optional>

// What the iCloud mirror fetched, per local folder, for one container: for each container name
// the local entry it became and, for a file, the size and time of the local copy as written and
// of the document as read. A local copy whose size or time differs from the record was changed
// here and is no longer the mirror's to replace or remove.
//
// Kept in "icloud-mirror.json" beside Documents (neither the listing nor the WiFi page shows
// it). A record made for another container, or of an older form, is not used: the record
// starts anew and nothing it held is taken as fetched. An entry whose container or local name
// is not one plain, visible name (empty, ".", "..", "a/b", "/x", control characters) is
// dropped as the record is read: nothing outside its folder is ever taken as the mirror's.
//
// The record tells what a row of a mirror folder is in the container (containerNameOfRow):
// every row action and hand-off that reaches the container asks it.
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

    // One change of the record at a time: it is read, changed and written whole while this is
    // held. Reading it alone needs no lock (it is replaced whole).
    static QMutex &mutex();

    // The record for the container of this identity (see containerIdentity).
    static MirrorRecord load(const QString &identity);
    // Reads the current container's record, runs change on it and writes it, under mutex();
    // without a container nothing is run. Blocks while another change runs: not for the main
    // thread.
    static void update(const std::function<void(MirrorRecord &)> &change);
    // Written whole (a temporary file renamed into place).
    bool save() const;

    // The container and its Documents folder, by device and inode; empty without a container.
    static QString containerIdentity();
    // The key of a local folder: its path relative to Documents.
    static QString keyOf(const QString &localFolder);
    // The container folder whose mirror localFolder is (Documents/"ICloud" is the container's
    // Documents; a folder below it the container's folder of the same sub-path); empty without
    // a container or outside the mirror.
    static QString containerFolderOf(const QString &localFolder);

    // What the entry name of the mirror folder localFolder is in containerFolderOf(localFolder):
    // for a file, the container name of the document the mirror fetched into it, whatever
    // local name the copy took ("Talk 1.m4a" for the document "Talk.m4a"); for a folder, its
    // own name when the container holds a folder of that name. None for an entry that exists
    // only here (a take under a name the container also uses is not that document).
    static std::optional<QString> containerNameOfRow(const QString &localFolder, const QString &name);

    bool startedAnew() const { return m_startedAnew; }
    Folder folder(const QString &key) const { return m_folders.value(key); }
    void setFolder(const QString &key, const Folder &entries);
    // The container name of the file entry whose local entry is local.
    std::optional<QString> containerNameOf(const QString &key, const QString &local) const;
    // Records that the container's name and the local entry are one document; an entry that
    // named either before goes.
    void setEntry(const QString &key, const QString &containerName, const Fetched &fetched);
    // Forgets the folder of key and every folder below it.
    void forgetTree(const QString &key);

private:
    QString m_identity;
    QHash<QString, Folder> m_folders;
    bool m_startedAnew = false;
};
