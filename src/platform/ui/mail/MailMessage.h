#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace ui {

struct MailAttachment {
    QByteArray data;  // the contents, when filePath is empty
    QString filePath; // a file read (in blocks) when the message is handed on
    QString mimeType; // "type/subtype"
    QString fileName; // the name the recipient sees
};

struct MailMessage {
    QStringList toRecipients;
    QStringList ccRecipients;
    QStringList bccRecipients;
    QString subject;
    QString body;
    bool bodyIsHtml = false;
    QList<MailAttachment> attachments;
};

enum class MailComposeResult { Cancelled, Saved, Sent, Failed };

// An address fit to hand on: one "local@domain", no spaces, controls or angle brackets, not
// an option ("-x") or a URI ("mailto:").
bool isValidMailAddress(const QString &address);

} // namespace ui
