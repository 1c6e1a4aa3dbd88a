/*
 * Saves a range of the source as an M4A under a name the user typed. start checks the name with
 * refusal, makes sure the staging folders exist, and runs an asynchronous export into a uniquely
 * named file in staging. On completion the staged file is moved into the destination under the
 * first free name, so no existing file is overwritten. Every outcome goes through finish, which
 * hands it at most once to the single stored completion. cancel clears that completion, so a
 * cancelled save reports nothing.
 */
#include "audio/AudioTrimSave.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/SafeName.h"
#include "shared/FreeName.h"

#include <QDir>
#include <QMetaObject>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <utility>

namespace {

const QString kExtension = QStringLiteral("m4a");

QString fileNameFor(const QString &name)
{
    return name + u'.' + kExtension;
}

} // namespace

AudioTrimSave::Selection AudioTrimSave::initialSelection(double duration, double minimumRange)
{
    // A NaN, infinite or non-positive duration becomes 0. Examples with minimumRange 1: duration
    // 10 gives 2.0..10; 2.5 gives 1.5..2.5; 0.5 gives 0..0.5. The upper clamp bound is never below
    // 0, so std::clamp always gets lo <= hi.
    const double end = std::isfinite(duration) && duration > 0 ? duration : 0.0;
    return {std::clamp(2.0, 0.0, std::max(0.0, end - minimumRange)), end};
}

media::TimeRange AudioTrimSave::exportRange(double left, double right, double duration)
{
    const double end = std::isfinite(duration) && duration > 0 ? duration : 0.0;
    // The start rounds down and the end rounds up, so the export never cuts inside the selection.
    // For example, left 1.234 and right 5.671 give 1.23..5.68. The max stops the range from
    // inverting when left lies past right.
    const double from = std::floor(std::clamp(left, 0.0, end) * 100) / 100;
    const double to = std::ceil(std::clamp(right, 0.0, end) * 100) / 100;
    return media::TimeRange::fromTo(from, std::max(from, to));
}

QString AudioTrimSave::defaultStagingFolder()
{
    return QDir::cleanPath(foundation::Paths::deletingLastComponent(foundation::Paths::documentsDirectory())
                           + QStringLiteral("/Library/Trim"));
}

AudioTrimSave::AudioTrimSave(const QString &sourcePath, const QString &stagingFolder, QObject *parent)
    : QObject(parent)
    , m_source(sourcePath)
    , m_staging(stagingFolder)
{
}

AudioTrimSave::~AudioTrimSave()
{
    cancel();
}

QString AudioTrimSave::refusal(const QString &name, const QString &folder)
{
    // The checks run in order and the first failing one supplies the message. A name of only
    // spaces counts as empty.
    if (name.trimmed().isEmpty())
        return foundation::localized("Please Enter Trim Name");
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return foundation::localized("trim_no_folder");
    if (name.startsWith(u'.'))
        return foundation::localized("trim_name_refused") + u' ' + foundation::localized("trim_name_hidden");
    const foundation::SafeNameResult safe = foundation::safeJoin(folder, fileNameFor(name));
    if (!safe.ok)
        return foundation::localized("trim_name_refused") + u' ' + safe.reason;
    return QString();
}

bool AudioTrimSave::start(const QString &name, const QString &folder, double left, double right, double duration,
                          Completion done)
{
    // Nothing is stored on refusal, so done cannot be called later.
    if (m_session || !refusal(name, folder).isEmpty())
        return false;
    const auto &fm = foundation::FileManager::defaultManager();
    foundation::FileError error;
    // The staging folder's parent is made first, then the folder itself. A failure still returns
    // true and reports through done on a queued call, so the caller hears back after start
    // returns, never during it.
    if (!fm.ensureRealDirectory(foundation::Paths::deletingLastComponent(m_staging), &error)
        || !fm.ensureRealDirectory(m_staging, &error)) {
        m_done = std::move(done);
        QMetaObject::invokeMethod(
            this,
            [this, error] {
                finish({Outcome::Failed, QString(), error.message});
            },
            Qt::QueuedConnection);
        return true;
    }
    // A fresh UUID in each staged name keeps two saves, or a leftover file, from sharing a path.
    const QString staged =
        m_staging + QStringLiteral("/.trim-%1.%2").arg(QUuid::createUuid().toString(QUuid::WithoutBraces), kExtension);
    m_done = std::move(done);
    m_session = std::make_unique<media::AssetExportSession>(m_source, media::ExportPreset::AppleM4A);
    m_session->setOutputPath(staged);
    m_session->setOutputFileType(media::OutputFileType::AppleM4A);
    m_session->setTimeRange(exportRange(left, right, duration));
    m_session->exportAsynchronously(
        [this, staged, name, folder] {
            const auto &fm = foundation::FileManager::defaultManager();
            const media::ExportStatus status = m_session->status();
            const QString exportError = m_session->error();
            // Status and error are read before the reset. By the time finish calls done, isRunning
            // is false again, so done may start another save.
            m_session.reset();
            if (status == media::ExportStatus::Cancelled) {
                finish({Outcome::Cancelled, QString(), QString()});
                return;
            }
            if (status != media::ExportStatus::Completed) {
                finish({Outcome::Failed, QString(), exportError});
                return;
            }
            foundation::FileError moveError;
            // Candidates count from 0 and use a space as the separator. The callback does the move
            // itself: EEXIST marks the candidate as taken, and any other move error answers
            // Failed.
            const QString path = FreeName::place(
                folder, fileNameFor(name), QStringLiteral(" "), 0, [&](const QString &candidate) {
                    if (fm.moveItem(staged, candidate, &moveError))
                        return FreeName::Attempt::Placed;
                    return moveError.code == EEXIST ? FreeName::Attempt::Taken : FreeName::Attempt::Failed;
                });
            // No candidate took the file, so the staged file is removed and nothing stays behind.
            if (path.isEmpty()) {
                fm.removeItem(staged);
                finish({Outcome::Failed, QString(),
                        moveError.message.isEmpty() ? foundation::localized("trim_no_free_name") : moveError.message});
                return;
            }
            finish({Outcome::Saved, path, QString()});
        },
        this);
    return true;
}

void AudioTrimSave::cancel()
{
    // The session removes its partial file; its completion is not called once it is gone.
    if (m_session) {
        m_session->cancelExport();
        m_session.reset();
    }
    // Clearing m_done also silences a queued folder failure from start, because finish then has
    // nothing to call.
    m_done = nullptr;
}

void AudioTrimSave::finish(const Result &result)
{
    // exchange empties m_done before done runs, so a completion that calls start again keeps its
    // own new callback.
    if (Completion done = std::exchange(m_done, nullptr))
        done(result);
}
