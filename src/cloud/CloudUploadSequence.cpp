/*
 * Runs the supplied per-file upload function over the path list one file at a time and turns its
 * completion and progress call-backs into signals. Each step hands the function a done and a
 * progress call-back that share a one-shot answered flag with the object, so cancel() can mute a
 * stopped upload's late answer. The counter advances only in done, and the next step is queued on
 * the event loop. After cancel(), start() therefore resumes at the file that was stopped.
 */
#include "cloud/CloudUploadSequence.h"

#include "platform/foundation/Paths.h"

#include <QPointer>
#include <QTimer>

#include <memory>
#include <utility>

CloudUploadSequence::CloudUploadSequence(const QStringList &paths, UploadOne upload, QObject *parent)
    : QObject(parent)
    , m_paths(paths)
    , m_upload(std::move(upload))
{
}

void CloudUploadSequence::start()
{
    if (m_running)
        return;
    m_running = true;
    step();
}

void CloudUploadSequence::step()
{
    // With an empty path list, start() emits finished() with no names straight away.
    if (m_counter >= m_paths.size()) {
        m_running = false;
        emit finished(m_failed);
        return;
    }
    const int index = m_counter;
    const QString path = m_paths.at(index);
    const QString name = foundation::Paths::lastComponent(path);
    emit fileStarted(index, name);

    QPointer<CloudUploadSequence> self(this);
    // Shared by both call-backs and m_currentAnswered, so a second done, or one arriving after
    // cancel(), is dropped.
    auto answered = std::make_shared<bool>(false);
    m_currentAnswered = answered;
    Done done = [self, index, name, answered](bool ok, const QString &message) {
        if (!self || *answered)
            return;
        *answered = true;
        self->m_cancelCurrent = nullptr;
        if (!ok)
            self->m_failed << name;
        ++self->m_counter;
        emit self->fileFinished(index, name, ok, message);
        // The next upload starts from here, but never inside the previous one's call-back.
        QTimer::singleShot(0, self, [self] {
            if (self && self->m_running)
                self->step();
        });
    };
    Progress progress = [self, answered](qint64 sent, qint64 total) {
        // The total > 0 test keeps an unknown or zero total from being divided by; for example,
        // 512 sent of 2048 emits 0.25.
        if (self && !*answered && total > 0)
            emit self->progressChanged(float(double(sent) / double(total)));
    };
    m_cancelCurrent = m_upload(path, std::move(done), std::move(progress));
    if (*answered)
        m_cancelCurrent = nullptr; // answered inside the call
}

void CloudUploadSequence::cancel()
{
    // Past the last file only the end is left to come.
    if (!m_running || m_counter >= m_paths.size())
        return;
    m_running = false;
    if (m_currentAnswered)
        *m_currentAnswered = true; // a late answer of the stopped upload counts for nothing
    if (Cancel stop = std::exchange(m_cancelCurrent, nullptr))
        stop();
    emit cancelled(m_counter, foundation::Paths::lastComponent(m_paths.at(m_counter)));
}

QString CloudUploadSequence::joinNames(const QStringList &names)
{
    return names.join(QStringLiteral(", "));
}
