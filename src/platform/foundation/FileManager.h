#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace foundation {

struct FileAttributes {
    qint64 size = 0;            // bytes; for a folder, the folder's own size attribute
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
// Copy and move never replace an existing entry: they fail with EEXIST.
class FileManager {
public:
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
    // Move (rename without replacing; across file systems: copy, then remove the source).
    bool moveItem(const QString &from, const QString &to, FileError *error = nullptr) const;
    // Recursive remove. A missing item is an error.
    bool removeItem(const QString &path, FileError *error = nullptr) const;
    // Writes data to a temporary file beside path and renames it over path when complete.
    bool replaceItemAtomically(const QString &path, const QByteArray &contents, FileError *error = nullptr) const;
};

} // namespace foundation
