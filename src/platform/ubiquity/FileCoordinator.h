#pragma once

#include "platform/foundation/FileManager.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace ubiquity {

// Coordinated access to files in the container (and elsewhere). Processes of this app that
// coordinate take an advisory lock (flock) on one lock file per tree: the container's when
// the path lies in it, else the folder the path lies in. Readers share it, writers hold it
// alone. The lock file lives in the user's private runtime folder, never in the synced tree.
// Writers write through writeFileAtomically, so a sync client never picks up half a file.
//
// An accessor runs on the calling thread while the lock is held; coordinating again inside it
// on the same tree waits for the lock it holds and fails after the time limit.
class FileCoordinator {
public:
    enum class ReadingOption { None, WithoutChanges };
    enum class WritingOption { None, ForDeleting, ForMoving, ForMerging, ForReplacing };

    // Fails (accessor not run, error set) when the lock cannot be had within the time limit
    // or the lock file cannot be made.
    bool coordinateReading(const QString &path, ReadingOption options,
                           const std::function<void(const QString &)> &accessor, foundation::FileError *error = nullptr);
    bool coordinateWriting(const QString &path, WritingOption options,
                           const std::function<void(const QString &)> &accessor, foundation::FileError *error = nullptr);
    // Two items, as for a move: both trees locked (once when they are one).
    bool coordinateWriting(const QString &path1, WritingOption options1, const QString &path2, WritingOption options2,
                           const std::function<void(const QString &, const QString &)> &accessor,
                           foundation::FileError *error = nullptr);

    // Time limit for taking a lock (default 10 s).
    static void setLockTimeout(int milliseconds);
    static int lockTimeout();
};

enum class Replace { No, Yes };

// Writes data to a hidden temporary name beside path (a Partial name, see SyncNames), flushes
// it to disk and renames it onto path. Replace::No fails with EEXIST when path exists, and
// path is never left half-written. The caller coordinates.
bool writeFileAtomically(const QString &path, const QByteArray &data, Replace replace,
                         foundation::FileError *error = nullptr);

// Copies the regular file source to path by streaming it (memory stays flat whatever its size):
// written to a hidden temporary name beside path (a Partial name), with source's modification
// time, flushed to disk, then renamed onto path under writing coordination, which is held
// only for the rename. Replace::No fails with EEXIST when path exists. A link, FIFO, device
// or folder at source is refused without being read; nothing is left beside path on failure.
bool copyFileAtomically(const QString &source, const QString &path, Replace replace,
                        foundation::FileError *error = nullptr);
// The same from a file already open (from its current offset; the caller closes it): what it
// held when opened is copied even when the path has since moved or gone.
bool copyFileAtomically(int sourceFd, const QString &path, Replace replace, foundation::FileError *error = nullptr);
// Takes the document a copy replaced, now under a temporary name beside it, somewhere (the
// trash, Trash::keepReplacedEntryOf); false, with *error set, when it could not.
using KeepReplaced = foundation::FileManager::KeepReplaced;
// Copies the open file over the document at path (or to path when nothing is there): the copy
// is whole beside it before it takes the place (an exchange under writing coordination), and
// the replaced document is handed to keep. A folder at path is never replaced. When keep
// fails, both stay as they were; a kill in between leaves the replaced document under a
// journalled temporary name, which the next start settles (foundation::TemporaryNames).
bool copyFileReplacing(int sourceFd, const QString &path, const KeepReplaced &keep,
                       foundation::FileError *error = nullptr);
// Opens a regular file for reading, without blocking on a FIFO and never through a link at
// path; -1 (and *error set) for anything else.
int openRegularFile(const QString &path, foundation::FileError *error = nullptr);

// Reads a regular file whole. A symbolic link at path is refused (ELOOP).
std::optional<QByteArray> readRegularFile(const QString &path, foundation::FileError *error = nullptr);

} // namespace ubiquity
