/*
 * A test backend that writes each message through writeMimeMessage into a numbered .eml file via
 * QSaveFile. It records the path on success, then reports either the configured result or Failed
 * with the write error on the main thread.
 */
#include "platform/ui/mail/RecordingMailBackend.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Environment.h"
#include "platform/ui/mail/MimeMessage.h"

#include <QDir>
#include <QSaveFile>

namespace ui {

RecordingMailBackend::RecordingMailBackend(const QString &folder)
    : m_folder(folder)
{
}

void RecordingMailBackend::setResult(MailComposeResult result, const QString &error)
{
    m_result = result;
    m_error = error;
}

void RecordingMailBackend::send(const MailMessage &message, Finished done)
{
    QDir().mkpath(m_folder);
    // Numbers follow the count of written files, so after a failure the next message reuses that
    // name.
    const QString path = QDir(m_folder).filePath(QStringLiteral("message-%1.eml").arg(m_messages.size() + 1));
    QSaveFile file(path);
    QString error;
    // Short-circuits: commit runs only after a full write, and without it QSaveFile discards the
    // file.
    const bool written = file.open(QIODevice::WriteOnly)
                         && writeMimeMessage(file, message, m_from,
                                             foundation::Environment::current().currentDateTime(), &error)
                         && file.commit();
    if (written)
        m_messages.append(path);
    else if (error.isEmpty())
        error = file.errorString();
    const MailComposeResult result = written ? m_result : MailComposeResult::Failed;
    const QString reported = written ? m_error : error;
    // Posted, so done never runs inside send.
    foundation::Dispatch::mainAsync([done = std::move(done), result, reported] { done(result, reported); });
}

} // namespace ui
