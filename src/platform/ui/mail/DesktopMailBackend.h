#pragma once

#include "platform/ui/mail/MailBackend.h"

#include <QString>
#include <QStringList>

namespace ui {

// Hands mail to the user's mail program through xdg-email (an argument list, never a shell).
// Attachments are copied into the mail spool first (MailSpool), since the program may read
// them after the caller has removed its own files. The program's window is where the user
// sends or discards the mail, which we never learn: a hand-off reports Saved, a refusal
// (no mail program, bad address, unreadable attachment) Failed.
class DesktopMailBackend : public MailBackend {
public:
    DesktopMailBackend();

    // xdg-email is installed and a mail program is registered for mailto: (xdg-mime or GIO),
    // or $MAILER names one.
    bool canSendMail() const override;
    void send(const MailMessage &message, Finished done) override;

    // The arguments xdg-email gets for message, with its attachments at attachmentPaths.
    // An HTML body goes as its plain text (mailto: bodies are plain).
    static QStringList arguments(const MailMessage &message, const QStringList &attachmentPaths);

    // Some mail programs keep xdg-email running while their window is open: after this long
    // the hand-off counts as done (Saved). Default 10000 ms.
    void setHandOffTimeout(int ms) { m_handOffMs = ms; }
    void setSpoolRoot(const QString &root) { m_spoolRoot = root; }

private:
    int m_handOffMs = 10000;
    QString m_spoolRoot;
};

} // namespace ui
