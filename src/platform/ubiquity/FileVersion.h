#pragma once

#include "platform/foundation/FileManager.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace ubiquity {

// Versions of a file in the container. The current version is the file itself; the other
// versions are the conflict copies that sync clients leave beside it (SyncNames'
// conflictOriginalName), oldest first, each an unresolved conflict until it is removed. Only
// copies the watcher saw a sync client make (ConflictRecord) are ever removed.
class FileVersion {
public:
    static FileVersion currentVersionOfItem(const QString &path);
    static QList<FileVersion> otherVersionsOfItem(const QString &path);
    static QList<FileVersion> unresolvedConflictVersionsOfItem(const QString &path);
    // Removes every recorded conflict copy of the file (ConflictRecord); other look-alikes stay.
    // False (error set to the first failure) when one could not be removed; the others are
    // removed all the same.
    static bool removeOtherVersionsOfItem(const QString &path, foundation::FileError *error = nullptr);

    // Puts this version's contents in place of the file at path: copied beside it under a
    // hidden temporary name, then swapped in. On failure the file and this version stay as
    // they were. The version itself stays until the other versions are removed.
    bool replaceItem(const QString &path, foundation::FileError *error = nullptr) const;
    // Whether this is the current version or a conflict copy of the file at path.
    bool isVersionOf(const QString &path) const;

    bool isValid() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }
    QDateTime modificationDate() const { return m_modified; }
    bool isConflict() const { return m_conflict; }

private:
    QString m_path;
    QDateTime m_modified;
    bool m_conflict = false;
};

} // namespace ubiquity
