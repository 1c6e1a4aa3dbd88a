#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace foundation {

struct FileAttributes {
    qint64 size = 0; // bytes; for a folder, the folder's own size attribute
    QDateTime modificationDate;
    QDateTime creationDate;
    bool isDirectory = false;
    bool isSymLink = false;
};

// Error of a file operation: a short message fit to show, and the errno when there is one.
struct FileError {
    int code = 0;
    QString message;
};

// File manager. Every call is synchronous and thread-safe; none throws.
// Copy and move never replace an existing entry (they fail with EEXIST) unless they are the
// replacing kind. Work in progress sits under temporary names (TemporaryNames), so a kill
// leaves every entry as it was or whole and new, and the next start clears the rest.
class FileManager {
public:
    // Takes the entry a copy or move replaced, now at a temporary name, somewhere (the trash);
    // false, with *error set, when it could not.
    using KeepReplaced = std::function<bool(const QString &replaced, FileError *error)>;

    static FileManager &defaultManager();

    // Names directly inside a folder, hidden names (".x") included, in the order the file
    // system lists them. Empty (and *error set) when the folder cannot be read.
    QStringList contentsOfDirectory(const QString &path, FileError *error = nullptr) const;
    // Every item below a folder at any depth, as paths relative to it.
    QStringList subpathsOfDirectory(const QString &path, FileError *error = nullptr) const;

    bool fileExists(const QString &path, bool *isDirectory = nullptr) const;
    std::optional<FileAttributes> attributesOfItem(const QString &path, FileError *error = nullptr) const;

    bool createDirectory(const QString &path, bool withIntermediateDirectories, FileError *error = nullptr) const;
    bool createFile(const QString &path, const QByteArray &contents, FileError *error = nullptr) const;

    // Recursive copy; the destination must not exist. Copies to a temporary name beside the
    // destination first, then renames, so a failed copy leaves nothing under the name.
    bool copyItem(const QString &from, const QString &to, FileError *error = nullptr) const;
    // Move (rename without replacing). Across file systems: copy, check that its bytes add up to
    // the source's (else EIO), set the source aside under a temporary name (a source that
    // cannot move, in a read-only folder, fails here and nothing is left), put the copy in
    // place, and only then remove the source.
    bool moveItem(const QString &from, const QString &to, FileError *error = nullptr) const;
    // The same, over an entry at `to` when there is one: the new entry is made whole beside it
    // first, then swapped in, and the replaced one handed to keep (removed when keep is empty).
    // When keep fails, both sides stay as they were. Refuses (EINVAL) a `to` that holds `from`.
    bool copyItemReplacing(const QString &from, const QString &to, const KeepReplaced &keep,
                           FileError *error = nullptr) const;
    bool moveItemReplacing(const QString &from, const QString &to, const KeepReplaced &keep,
                           FileError *error = nullptr) const;
    // Puts the entry at `with` in place of the entry at `path` (same file system; an atomic
    // exchange where the file system has one), then removes the old entry. On failure both
    // stay as they were.
    bool replaceItem(const QString &path, const QString &with, FileError *error = nullptr) const;
    // Sum of the sizes of the regular files at or below path (links not followed); -1 when
    // something cannot be read.
    qint64 totalFileBytes(const QString &path) const;
    // Recursive remove that never follows a symbolic link: a link is removed itself, and a
    // folder's entries are removed relative to the opened folder (openat/unlinkat, O_NOFOLLOW),
    // so a folder swapped for a link meanwhile is not walked into. A missing item is an error.
    bool removeItem(const QString &path, FileError *error = nullptr) const;
    // Same, for a path below root that is reached from root one folder at a time without
    // following links: a link on the way (a trash folder that is a link) fails with ELOOP.
    bool removeItemInside(const QString &root, const QString &path, FileError *error = nullptr) const;
    // Makes sure path is a real folder: created when missing; a symbolic link there is removed
    // (never followed) and a folder made in its place. Anything else there fails with ENOTDIR.
    bool ensureRealDirectory(const QString &path, FileError *error = nullptr) const;
    // Copies the contents of a regular file into a new file `to` (temporary name, then a rename
    // that never replaces). A symbolic link fails with ELOOP; a device, FIFO, socket or folder
    // with EINVAL; nothing is left at `to` then.
    bool copyFileContents(const QString &from, const QString &to, FileError *error = nullptr) const;
    // The same from a path's bytes (see NativeNames.h), for a name that is not UTF-8.
    bool copyFileContents(const QByteArray &nativeFrom, const QString &to, FileError *error = nullptr) const;
    // Writes data to a temporary file beside path and renames it over path when complete.
    bool replaceItemAtomically(const QString &path, const QByteArray &contents, FileError *error = nullptr) const;

    // Opens a file the app finds by a fixed path that a user or another program may have
    // replaced (settings, caches, journals): without blocking, so a FIFO or a device there
    // never holds the caller up, and only when it is a regular file (links are followed).
    // Answers the descriptor, which the caller closes, or -1 with *error set (EINVAL for
    // anything but a regular file).
    int openRegularFile(const QString &path, FileError *error = nullptr) const;
    // The whole contents of such a file; nothing (and *error set, EFBIG above maxBytes) else.
    std::optional<QByteArray> readRegularFile(const QString &path, qint64 maxBytes, FileError *error = nullptr) const;

private:
    bool transfer(const QString &from, const QString &to, bool move, bool replace, const KeepReplaced &keep,
                  FileError *error) const;
};

// Renames `from` to `to` unless `to` exists (then -1 with errno EEXIST), for files and folders:
// renameat2's RENAME_NOREPLACE, or where the file system has none a link and unlink (a file) or
// a rename after a check (a folder). 0, or -1 with errno.
int renameNoReplace(const QByteArray &from, const QByteArray &to);

} // namespace foundation
