#pragma once

#include "platform/ui/mail/MailBackend.h"

#include <QString>
#include <QStringList>

namespace ui {

// A mail backend for tests: each message handed on is written as an RFC 5322 file
// ("message-1.eml", "message-2.eml", ...) into a folder, then reported with the result set
// here (Sent unless told otherwise).
class RecordingMailBackend : public MailBackend {
public:
    explicit RecordingMailBackend(const QString &folder);

    bool canSendMail() const override { return m_canSend; }
    void send(const MailMessage &message, Finished done) override;

    void setCanSendMail(bool canSend) { m_canSend = canSend; }
    void setResult(MailComposeResult result, const QString &error = QString());
    void setFrom(const QString &from) { m_from = from; }

    QString folder() const { return m_folder; }
    // The files written so far, oldest first.
    QStringList messages() const { return m_messages; }

private:
    QString m_folder;
    QString m_from = QStringLiteral("Murmelo <murmelo@localhost>");
    bool m_canSend = true;
    MailComposeResult m_result = MailComposeResult::Sent;
    QString m_error;
    QStringList m_messages;
};

} // namespace ui
