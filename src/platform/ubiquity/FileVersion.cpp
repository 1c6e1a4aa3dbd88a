/*
 * Finds and manages conflict copies of a document, meaning siblings in its folder whose conflict
 * name maps back to its name. currentVersionOfItem describes the file itself, and
 * otherVersionsOfItem lists the copies oldest first. removeOtherVersionsOfItem deletes only copies
 * that ConflictRecord saw a sync client make. replaceItem puts a version's contents in place
 * through a temporary copy and FileManager's replace.
 */
#include "platform/ubiquity/FileVersion.h"

#include "platform/ubiquity/ConflictRecord.h"
#include "platform/ubiquity/SyncNames.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>

namespace ubiquity {

FileVersion FileVersion::currentVersionOfItem(const QString &path)
{
    FileVersion version;
    const QFileInfo info(path);
    // For a missing item, the path stays empty, and the returned version is the default one.
    if (info.exists()) {
        version.m_path = info.absoluteFilePath();
        version.m_modified = info.lastModified();
    }
    return version;
}

QList<FileVersion> FileVersion::otherVersionsOfItem(const QString &path)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QString name = info.fileName();
    QList<FileVersion> versions;
    for (const QString &sibling : foundation::FileManager::defaultManager().contentsOfDirectory(folder)) {
        // The document's own name is skipped, so it never appears among its own other versions.
        if (sibling == name || conflictOriginalName(sibling) != name)
            continue;
        FileVersion version;
        version.m_path = folder + u'/' + sibling;
        version.m_modified = QFileInfo(version.m_path).lastModified();
        version.m_conflict = true;
        versions.append(version);
    }
    // Versions are sorted by modification time, so the oldest copy comes first.
    std::sort(versions.begin(), versions.end(),
              [](const FileVersion &a, const FileVersion &b) { return a.m_modified < b.m_modified; });
    return versions;
}

QList<FileVersion> FileVersion::unresolvedConflictVersionsOfItem(const QString &path)
{
    return otherVersionsOfItem(path);
}

bool FileVersion::removeOtherVersionsOfItem(const QString &path, foundation::FileError *error)
{
    bool all = true;
    for (const FileVersion &version : otherVersionsOfItem(path)) {
        if (!ConflictRecord::isRecorded(version.m_path))
            continue; // looks like a conflict copy, but no sync client was seen making it
        foundation::FileError failure;
        if (!foundation::FileManager::defaultManager().removeItem(version.m_path, &failure)) {
            // Only the first failure goes into error. Later removals are still tried, and the
            // return value tells whether any failed.
            if (all && error)
                *error = failure;
            all = false;
            continue;
        }
        // The record is dropped only after the file is gone. A failed removal keeps it recorded
        // for a later attempt.
        ConflictRecord::forget(version.m_path);
    }
    return all;
}

bool FileVersion::isVersionOf(const QString &path) const
{
    if (!isValid())
        return false;
    const QFileInfo file(path), version(m_path);
    if (file.absolutePath() != version.absolutePath())
        return false;
    // A matching name counts only for the current version, not a conflict copy at the same name.
    if (file.fileName() == version.fileName())
        return !m_conflict;
    return conflictOriginalName(version.fileName()) == file.fileName();
}

bool FileVersion::replaceItem(const QString &path, foundation::FileError *error) const
{
    const auto &fm = foundation::FileManager::defaultManager();
    const QFileInfo file(path);
    if (!isVersionOf(path)) {
        if (error)
            *error = {EINVAL,
                      QStringLiteral("“%1” is not a version of “%2”").arg(QFileInfo(m_path).fileName(), file.fileName())};
        return false;
    }
    // Replacing the document with itself changes nothing and succeeds.
    if (QFileInfo(m_path).absoluteFilePath() == file.absoluteFilePath())
        return true; // already current
    const QString temporary = file.absolutePath() + u'/' + temporaryNameFor(file.fileName());
    // The version is copied first, because replaceItem consumes the temporary file, while the
    // conflict copy itself stays in place.
    if (!fm.copyFileContents(m_path, temporary, error))
        return false;
    if (!fm.replaceItem(path, temporary, error)) {
        // A failed replace leaves the temporary copy behind, so it is removed here.
        fm.removeItem(temporary);
        return false;
    }
    return true;
}

} // namespace ubiquity
