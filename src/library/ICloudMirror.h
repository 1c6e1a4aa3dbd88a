#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class iCloud;

// The library's side of the iCloud mirror, without widgets: a local folder below
// Documents/"ICloud" kept equal to the container's folder of the same sub-path, and the
// hand-offs that send the library's changes to the container.
//
// The mirror only replaces or removes a local file it fetched itself and that nobody changed
// here since (same size and time as when written; MirrorRecord). A document arriving under the
// name of a local-only or changed file lands under the library's free name ("name 1.ext"); a
// local file with the document's very bytes is taken as its copy. A folder gone from the
// container takes only the mirror's unchanged copies with it and stays while anything else is
// in it. A refresh never empties the local folder first: it fetches what the container lists,
// and removes what the container no longer has only when every fetch succeeded. Files are
// copied by path off the main thread. Names from the container are outside input: hidden
// names, sync clients' placeholders and partial files, documents still being written, and
// names that would leave the local folder are skipped.
class ICloudMirror {
public:
    ICloudMirror() = delete;

    // Lists the component's current folder and fetches it into localFolder. A missing or empty
    // list changes nothing. changed runs on the main thread after entries were written and at
    // the end; done once the folder's work is over (ok: every listed entry was handled).
    static void refresh(iCloud *cloud, const QString &localFolder, std::function<void()> changed,
                        std::function<void(bool ok)> done = nullptr);
    // Fetches the listed container items into localFolder (as refresh, for a given list).
    static void getCloudFile(iCloud *cloud, const QList<QUrl> &items, const QString &localFolder,
                             std::function<void()> changed, std::function<void(bool ok)> done = nullptr);

    // The number of entries localFolder (a folder below the mirror) holds once mirrored: its own
    // entries and the container folder's, by name; its own alone without a container or with
    // "iCloudSync" off. A folder not opened yet so shows what it will hold.
    static qint64 entryCount(const QString &localFolder);

    // Row actions of the library screens, each for the component's current folder, whose
    // mirror is localFolder. A row reaches the container only as the document it stands for
    // (MirrorRecord::containerNameOfRow: the mirror's copy "Talk 1.m4a" of the document
    // "Talk.m4a" stands for "Talk.m4a"); a row that exists only here sends nothing.
    // Deletes the document the entry name stands for; on success the component reports its
    // files again. Asked before the entry itself goes.
    static void DeleteToFile(iCloud *cloud, const QString &localFolder, const QString &name);
    // The entry oldName, the copy of document, was renamed newName here: the document takes
    // newName too, and the record follows.
    static void renameDocument(iCloud *cloud, const QString &localFolder, const QString &document,
                               const QString &oldName, const QString &newName);
    static void createFolder(iCloud *cloud, const QString &name);
    // A copy or move into Documents/"icloud" (or below it) of an existing file also makes a
    // document of its bytes at container/"Documents"/its name, replacing a document of that
    // name as the paste replaces its entry (the replaced one goes into the trash); folders send
    // nothing.
    static void sendPastedItem(const QString &sourcePath, const QString &destinationItemPath);
};
