#pragma once

#include <QString>
#include <QStringList>

namespace ui {

// File-level rules for mail attachments.
namespace MailAttachmentRules {

// A file's size in megabytes (bytes times 2^-20); 0 when it has no attributes.
double fileSizeInMegabytes(const QString &path);

// Whether the files together exceed limitMegabytes (adding up in order, stopping as soon as
// the total is past it).
bool exceedsLimit(const QStringList &paths, double limitMegabytes = 25.0);

// "application/" followed by the file name's extension ("Take.m4a" -> "application/m4a");
// application/octet-stream when there is none.
QString applicationMimeType(const QString &fileName);

} // namespace MailAttachmentRules

} // namespace ui
