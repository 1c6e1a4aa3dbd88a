#pragma once

#include "platform/ui/mail/MailMessage.h"

#include <QObject>

#include <functional>

namespace ui {

// Composes one mail and hands it to the installed MailBackend. The finish handler runs once,
// later, on the main thread, with the result: the desktop backend can only hand the message
// to the user's mail program, so it reports Saved (handed on) or Failed, never Sent.
// A composer destroyed before then gets no call.
class MailComposer : public QObject {
    Q_OBJECT
public:
    using FinishHandler = std::function<void(MailComposer *composer, MailComposeResult result, const QString &error)>;

    explicit MailComposer(QObject *parent = nullptr);

    // Whether mail can be handed on at all (a mail program is set up).
    static bool canSendMail();

    void setToRecipients(const QStringList &addresses);
    void setCcRecipients(const QStringList &addresses);
    void setBccRecipients(const QStringList &addresses);
    void setSubject(const QString &subject);
    void setMessageBody(const QString &body, bool isHTML);
    void addAttachmentData(const QByteArray &data, const QString &mimeType, const QString &fileName);
    // The file is read when the message is handed on, not now.
    void addAttachmentFile(const QString &path, const QString &mimeType, const QString &fileName);

    void setFinishHandler(FinishHandler handler);
    const MailMessage &message() const { return m_message; }

    // Hands the message on; a second call does nothing.
    void present();
    bool isPresented() const { return m_presented; }

private:
    MailMessage m_message;
    FinishHandler m_finish;
    bool m_presented = false;
};

} // namespace ui
