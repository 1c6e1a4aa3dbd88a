#include "cloud/CloudUploadSequence.h"

#include "platform/foundation/Paths.h"

#include <QPointer>
#include <QTimer>

#include <memory>

CloudUploadSequence::CloudUploadSequence(const QStringList &paths, UploadOne upload, QObject *parent)
    : QObject(parent), m_paths(paths), m_upload(std::move(upload))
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
    auto answered = std::make_shared<bool>(false);
    Done done = [self, index, name, answered](bool ok, const QString &message) {
        if (!self || *answered)
            return;
        *answered = true;
        if (!ok)
            self->m_failed << name;
        ++self->m_counter;
        emit self->fileFinished(index, name, ok, message);
        // The next upload starts from here, but never inside the previous one's call-back.
        QTimer::singleShot(0, self, [self] {
            if (self)
                self->step();
        });
    };
    Progress progress = [self, answered](qint64 sent, qint64 total) {
        if (self && !*answered && total > 0)
            emit self->progressChanged(float(double(sent) / double(total)));
    };
    m_upload(path, std::move(done), std::move(progress));
}

QString CloudUploadSequence::joinNames(const QStringList &names)
{
    return names.join(QStringLiteral(", "));
}
