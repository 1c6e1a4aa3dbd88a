/*
 * Picks unused names for a new archive or an extraction folder by adding a growing number to a
 * base path until no entry exists there. The answer is only a candidate; whoever creates the entry
 * must still handle the name being taken by then.
 */
#include "platform/archive/ArchiveNames.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace archive {

namespace {

bool taken(const QString &path)
{
    // lstat does not follow links, so a dangling link still takes its name; any lstat failure, not
    // only a missing entry, counts the name as free.
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

QString freeArchivePath(const QString &folder, const QString &name)
{
    const QString base = folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
    QString candidate = base + QStringLiteral(".zip");
    for (int n = 1; taken(candidate); ++n)
        candidate = base + QString::number(n) + QStringLiteral(".zip");
    return candidate;
}

QString freeExtractionFolder(const QString &archivePath)
{
    const QFileInfo info(archivePath);
    const QString suffix = info.suffix();
    // Only the last extension is dropped: "a.tar.gz" gives "a.tar". A name such as ".zip" has an
    // empty base name, so the whole path stays the base.
    const QString base = suffix.isEmpty() || info.completeBaseName().isEmpty()
                             ? archivePath
                             : archivePath.left(archivePath.size() - suffix.size() - 1);
    QString candidate = base;
    for (int n = 1; taken(candidate); ++n)
        candidate = base + u' ' + QString::number(n);
    return candidate;
}

} // namespace archive
