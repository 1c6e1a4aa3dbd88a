#pragma once

#include "platform/ui/mail/MailMessage.h"

#include <QString>
#include <QStringList>

namespace ui {

// Private copies of attachments for an outside mail program, which may read them long
// after the message was handed on: one folder per message under the app's cache
// ("mail-spool", mode 0700), kept for the rest of the run and removed at a later start.
namespace MailSpool {

// The spool root: the environment's cache folder (QStandardPaths::CacheLocation) + "/mail-spool".
QString root();

// Copies each attachment (data or file, read in blocks) into a new spool folder, one
// sub-folder per attachment so equal names stay apart; the copy has the attachment's file
// name made safe (no "/", no control characters, not hidden, not empty). Answers the paths
// in order, or an empty list and *error.
QStringList spoolAttachments(const QList<MailAttachment> &attachments, QString *error, const QString &spoolRoot = root());

// Removes spool folders older than maxAgeSeconds (the app calls it at start; a mail
// program of an earlier run may still hold a young one open).
void removeStale(qint64 maxAgeSeconds = 24 * 3600, const QString &spoolRoot = root());

// The attachment's file name made safe for the spool.
QString safeFileName(const QString &fileName);

} // namespace MailSpool

} // namespace ui
