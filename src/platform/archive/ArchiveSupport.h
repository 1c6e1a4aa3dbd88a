#pragma once

#include "platform/archive/ArchiveResult.h"

#include <QByteArray>
#include <QString>

namespace archive::detail {

ArchiveResult failure(ArchiveStatus status, const QString &message);
// A failure from an errno: ENOSPC and EDQUOT give NoSpace, others the given status.
ArchiveResult failureFromErrno(int code, ArchiveStatus otherwise, const QString &what);
QString displayName(const QString &path);

} // namespace archive::detail
