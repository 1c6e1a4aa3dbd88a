#pragma once

#include "platform/ui/mail/MailMessage.h"

#include <QDateTime>
#include <QIODevice>
#include <QString>

namespace ui {

// Writes message as an RFC 5322 message: headers (non-ASCII in RFC 2047 words, line breaks
// in header values made spaces), a multipart/mixed body with the text in quoted-printable
// and each attachment in base64 (files read in blocks), file names in RFC 2231 form too.
// An invalid MIME type becomes application/octet-stream. False and *error when an
// attachment cannot be read or the device not written.
bool writeMimeMessage(QIODevice &out, const MailMessage &message, const QString &from, const QDateTime &date,
                      QString *error);

} // namespace ui
