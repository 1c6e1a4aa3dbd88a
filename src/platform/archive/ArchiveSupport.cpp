/*
 * Helpers shared by the archive code that build failed ArchiveResults with a status and a message
 * fit to show. Disk-full errno codes are turned into NoSpace here.
 */
#include "platform/archive/ArchiveSupport.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace archive::detail {

ArchiveResult failure(ArchiveStatus status, const QString &message)
{
    ArchiveResult r;
    r.status = status;
    r.message = message;
    return r;
}

ArchiveResult failureFromErrno(int code, ArchiveStatus otherwise, const QString &what)
{
    // A full disk or an exhausted quota gives NoSpace, and that message leaves out the system
    // error text. Any other code keeps the caller's status and appends strerror's text in
    // parentheses.
    if (code == ENOSPC || code == EDQUOT)
        return failure(ArchiveStatus::NoSpace, QStringLiteral("There is not enough space on the disk. %1").arg(what));
    return failure(otherwise, QStringLiteral("%1 (%2)").arg(what, QString::fromLocal8Bit(std::strerror(code))));
}

QString displayName(const QString &path)
{
    // Only the last path component, so messages name the item rather than its full path.
    return QFileInfo(path).fileName();
}

} // namespace archive::detail
