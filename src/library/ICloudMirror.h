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
// A refresh never empties the local folder first. It fetches what the container lists, and
// only when every fetch succeeded removes the entries an earlier refresh had fetched that the
// container no longer has. Entries that never came from the container (an extracted archive,
// a trimmed copy, an MP3 take) stay. Names from the container are outside input: hidden
// names, sync clients' placeholders and partial files, documents still being written, and
// names that would leave the local folder are skipped.
class ICloudMirror {
public:
    ICloudMirror() = delete;

    // Lists the component's current folder and fetches it into localFolder. A missing or empty
    // list changes nothing. changed runs on the main thread after each entry written; done once
    // all fetches answered (ok: all fetched).
    static void refresh(iCloud *cloud, const QString &localFolder, std::function<void()> changed,
                        std::function<void(bool ok)> done = nullptr);
    // Fetches the listed container items into localFolder (as refresh, for a given list).
    static void getCloudFile(iCloud *cloud, const QList<QUrl> &items, const QString &localFolder,
                             std::function<void()> changed, std::function<void(bool ok)> done = nullptr);
    // Removes from localFolder the entries an earlier refresh fetched that are not in listed,
    // and records listed as what the container holds.
    static void ICloudDeleteFile(const QString &localFolder, const QStringList &listed);
    // The names earlier refreshes fetched into localFolder.
    static QStringList mirroredNames(const QString &localFolder);

    // Hand-offs of the library screens, each for the component's current folder.
    // Deletes a document; on success the component reports its files again.
    static void DeleteToFile(iCloud *cloud, const QString &name);
    static void renameDocument(iCloud *cloud, const QString &oldName, const QString &newName);
    static void createFolder(iCloud *cloud, const QString &name);
    // A copy or move into Documents/"icloud" (or below it) of an existing file also makes a
    // document of its bytes at container/"Documents"/its name; folders send nothing.
    static void sendPastedItem(const QString &sourcePath, const QString &destinationItemPath);
};
