/*
 * Collects recipients, subject, body and attachments into a MailMessage through setters. present()
 * then sends it once through the current MailBackend and passes the result to the finish handler.
 * The backend's callback holds only a QPointer, so a composer deleted before the result arrives
 * gets no call.
 */
#include "platform/ui/mail/MailComposer.h"

#include "platform/ui/mail/MailBackend.h"

#include <QPointer>

namespace ui {

MailComposer::MailComposer(QObject *parent)
    : QObject(parent)
{
}

bool MailComposer::canSendMail()
{
    return MailBackend::current()->canSendMail();
}

void MailComposer::setToRecipients(const QStringList &addresses)
{
    m_message.toRecipients = addresses;
}

void MailComposer::setCcRecipients(const QStringList &addresses)
{
    m_message.ccRecipients = addresses;
}

void MailComposer::setBccRecipients(const QStringList &addresses)
{
    m_message.bccRecipients = addresses;
}

void MailComposer::setSubject(const QString &subject)
{
    m_message.subject = subject;
}

void MailComposer::setMessageBody(const QString &body, bool isHTML)
{
    m_message.body = body;
    m_message.bodyIsHtml = isHTML;
}

void MailComposer::addAttachmentData(const QByteArray &data, const QString &mimeType, const QString &fileName)
{
    // Data attachments have an empty path. File attachments, below, have empty data.
    m_message.attachments.append({data, QString(), mimeType, fileName});
}

void MailComposer::addAttachmentFile(const QString &path, const QString &mimeType, const QString &fileName)
{
    m_message.attachments.append({QByteArray(), path, mimeType, fileName});
}

void MailComposer::setFinishHandler(FinishHandler handler)
{
    m_finish = std::move(handler);
}

void MailComposer::present()
{
    // A composer sends at most once. Later calls do nothing, even after it has finished.
    if (m_presented)
        return;
    m_presented = true;
    QPointer<MailComposer> self(this);
    MailBackend::current()->send(m_message, [self](MailComposeResult result, const QString &error) {
        if (self && self->m_finish) {
            // The handler may delete the composer.
            const FinishHandler finish = self->m_finish;
            finish(self.data(), result, error);
        }
    });
}

} // namespace ui
