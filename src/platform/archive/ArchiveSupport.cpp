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
    if (code == ENOSPC || code == EDQUOT)
        return failure(ArchiveStatus::NoSpace, QStringLiteral("There is not enough space on the disk. %1").arg(what));
    return failure(otherwise, QStringLiteral("%1 (%2)").arg(what, QString::fromLocal8Bit(std::strerror(code))));
}

QString displayName(const QString &path)
{
    return QFileInfo(path).fileName();
}

int renameNoReplace(const QByteArray &from, const QByteArray &to)
{
#ifdef SYS_renameat2
    const int rc = int(::syscall(SYS_renameat2, AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE));
    if (rc == 0 || (errno != EINVAL && errno != ENOSYS))
        return rc;
#endif
    // No RENAME_NOREPLACE here: link() fails on an existing name, then drop the old one.
    if (::link(from.constData(), to.constData()) != 0)
        return -1;
    ::unlink(from.constData());
    return 0;
}

} // namespace archive::detail
