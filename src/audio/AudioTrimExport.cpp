/*
 * Exports a time range of the source into a trimmed copy and tracks which file on disk it wrote.
 * exportRange fixes the copy path once, then writes either straight to it or, when its own earlier
 * copy is there, to a staging name. It then starts an asynchronous session whose completion turns
 * the session status into a Result for finish. finish places a staged file, records the copy's
 * file identity for later ownership checks, resets the session and calls every waiting completion.
 * cancel sets a flag that both finish and the destructor read, so output from a session that
 * completed after cancel is still removed.
 */
#include "audio/AudioTrimExport.h"

#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/SafeName.h"
#include "platform/foundation/TemporaryNames.h"
#include "shared/FreeName.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <sys/stat.h>

AudioTrimExport::AudioTrimExport(const QString &sourcePath, const QString &fileName, const QString &folder,
                                 QObject *parent)
    : QObject(parent)
    , m_source(sourcePath)
    , m_fileName(fileName)
    , m_folder(folder)
{
}

// The output path is read before the session is reset. Only a cancelled session that still reached
// Completed leaves a whole file, and that file is removed here.
AudioTrimExport::~AudioTrimExport()
{
    // The session removes its partial output; a staged replacement goes with it, and so does
    // a cancelled export that completed before its completion came.
    const QString written = m_session && m_cancelled && m_session->status() == media::ExportStatus::Completed
                                ? m_session->outputPath()
                                : QString();
    m_session.reset();
    m_staging.remove();
    if (!written.isEmpty())
        std::remove(QFile::encodeName(written).constData());
}

// Example: a fileName of "take.wav" gives "Trim_<date>.wav", with the date in the
// yyyy_MMM_dd_HH_mm_ss pattern.
QString AudioTrimExport::copyName(const QDateTime &when, const QString &fileName)
{
    const QString date = foundation::DateFormatter(QStringLiteral("yyyy_MMM_dd_HH_mm_ss")).stringFromDate(when);
    const QString extension = foundation::Paths::pathExtension(foundation::Paths::lastComponent(fileName));
    return QStringLiteral("Trim_%1.%2").arg(date, extension);
}

// The comparison is exact, so "take.WAV" does not match "wav" and gets AppleM4A.
media::OutputFileType AudioTrimExport::outputFileType(const QString &fileName)
{
    const QString extension = foundation::Paths::pathExtension(foundation::Paths::lastComponent(fileName));
    if (extension == QLatin1String("wav"))
        return media::OutputFileType::WAVE;
    if (extension == QLatin1String("caf"))
        return media::OutputFileType::CoreAudioFormat;
    return media::OutputFileType::AppleM4A;
}

// lstat does not follow links, so a symlink or any non-regular file has no identity and never
// counts as this object's copy. Two identities match only when device, inode, size and nanosecond
// modification time are all equal, so a file swapped or rewritten in place fails the match.
std::optional<AudioTrimExport::Identity> AudioTrimExport::identityOf(const QString &path)
{
    struct stat st { };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return Identity{quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
                    qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Before a completed export, m_written is empty and no path counts as this object's own.
bool AudioTrimExport::isOwnCopy(const QString &path) const
{
    return m_written && identityOf(path) == m_written;
}

// The callback answers Placed for every candidate, so nothing is written here; the caller writes
// or moves the file to the returned path.
QString AudioTrimExport::freeCopyPath(const QString &name) const
{
    return FreeName::place(m_folder, name, QStringLiteral("_"), 1,
                           [](const QString &) { return FreeName::Attempt::Placed; });
}

void AudioTrimExport::clearCopyPath()
{
    m_copyPath.clear();
    m_copyName.clear();
}

// With no session the call does nothing. m_cancelled is cleared again only when exportRange starts
// a new session.
void AudioTrimExport::cancel()
{
    if (!m_session)
        return;
    m_cancelled = true;
    m_session->cancelExport();
}

bool AudioTrimExport::exportRange(double start, double end, Completion done)
{
    // Joining: this completion waits for the running session and receives its result, even if
    // start and end differ from that session's range.
    if (m_session) {
        m_waiting.push_back(std::move(done));
        return true;
    }

    const auto &fm = foundation::FileManager::defaultManager();
    // The path is fixed by the first export that gets this far and reused afterwards, so later
    // exports aim at the same name. A name refused by safeJoin ends the call with false.
    if (m_copyPath.isEmpty()) {
        const QString name = copyName(foundation::Environment::current().currentDateTime(), m_fileName);
        const auto joined = foundation::safeJoin(m_folder, name);
        if (!joined.ok)
            return false;
        m_copyPath = joined.path;
        m_copyName = name;
        qDebug().noquote() << QStringLiteral("str %1").arg(m_copyPath);
    }
    // Someone else's file under the copy's name is kept: the copy takes the next free name.
    m_staging.remove();
    // This object's own copy is not overwritten directly. The new export goes to a temporary name
    // in the same folder, and finish moves it over the copy only once it completes, so a failed
    // export leaves the earlier copy whole.
    if (fm.fileExists(m_copyPath)) {
        if (isOwnCopy(m_copyPath)) {
            m_staging = foundation::TemporaryName(m_folder);
            if (!m_staging.isValid())
                return false;
        } else {
            const QString free = freeCopyPath(m_copyName);
            if (free.isEmpty())
                return false;
            m_copyPath = free;
            qDebug().noquote() << QStringLiteral("str %1").arg(m_copyPath);
        }
    }

    // The HighestQuality preset being offered is the test that the source can be exported at all.
    // The session itself uses Passthrough, so the audio is copied, not re-encoded.
    if (!media::AssetExportSession::exportPresetsCompatibleWithAsset(m_source).contains(
            media::ExportPreset::HighestQuality))
        return false;
    // Written as !(end > start) so that NaN bounds are refused as well.
    if (!(end > start)) {
        qDebug().noquote() << QStringLiteral("Export failed: %1").arg(QStringLiteral("the range is empty"));
        return false;
    }

    m_cancelled = false;
    m_session = std::make_unique<media::AssetExportSession>(m_source, media::ExportPreset::Passthrough);
    m_session->setOutputPath(m_staging.isValid() ? m_staging.path() : m_copyPath);
    m_session->setOutputFileType(outputFileType(m_fileName));
    // TimeRange takes a start and a length: start 2.0 and end 5.5 give 2.0 and 3.5.
    m_session->setTimeRange(media::TimeRange{start, end - start});
    m_waiting.push_back(std::move(done));
    m_session->exportAsynchronously(
        [this] {
            Result result;
            switch (m_session->status()) {
            case media::ExportStatus::Completed:
                result.status = Status::Completed;
                break;
            // Failed keeps Result's default status and only adds the message.
            case media::ExportStatus::Failed:
                result.message = QStringLiteral("Export failed: %1").arg(m_session->error());
                break;
            case media::ExportStatus::Cancelled:
                result.status = Status::Cancelled;
                result.message = QStringLiteral("Export cancelled");
                break;
            // Any other status is also reported as Failed, which is Result's default.
            default:
                result.message = QStringLiteral("NONE");
                break;
            }
            finish(result);
        },
        this);
    return true;
}

void AudioTrimExport::finish(Result result)
{
    // Cancelled just as it completed: the copy goes again.
    if (result.status == Status::Completed && m_cancelled) {
        // m_session is still alive here; it is reset only after its output path has been used.
        std::remove(QFile::encodeName(m_session->outputPath()).constData());
        result = {Status::Cancelled, {}, QStringLiteral("Export cancelled")};
    }
    if (result.status == Status::Completed && m_staging.isValid()) {
        // Over our own earlier copy only; if another file took its place meanwhile, a free name.
        const QByteArray staged = m_staging.nativePath();
        bool placed = false;
        // rename replaces the target in one step, and the staging name lies in m_folder, so the
        // source and target are on the same file system.
        if (!foundation::FileManager::defaultManager().fileExists(m_copyPath) || isOwnCopy(m_copyPath)) {
            placed = std::rename(staged.constData(), QFile::encodeName(m_copyPath).constData()) == 0;
        } else {
            const QString free = freeCopyPath(m_copyName);
            // If moveItem refuses, placed stays false and the result becomes Failed.
            if (!free.isEmpty() && foundation::FileManager::defaultManager().moveItem(m_staging.path(), free)) {
                m_copyPath = free;
                placed = true;
            }
        }
        if (placed)
            m_staging.release();
        else
            result = {Status::Failed, {}, QStringLiteral("Export failed: %1 could not be replaced").arg(m_copyPath)};
    }
    // Runs on every outcome, so no staging name is left over from a failed or cancelled
    // replacement.
    m_staging.remove();
    if (result.status == Status::Completed) {
        result.path = m_copyPath;
        // The identity is taken as soon as the copy lands, so the next export recognises this
        // exact file as its own.
        m_written = identityOf(m_copyPath);
    } else {
        qDebug().noquote() << result.message;
    }
    m_session.reset();
    // The list is moved out after the session is reset. A completion that calls exportRange
    // therefore starts a new session with a fresh list instead of joining this finished one.
    // clear() leaves the moved-from vector in a known empty state.
    const std::vector<Completion> waiting = std::move(m_waiting);
    m_waiting.clear();
    for (const Completion &done : waiting)
        if (done)
            done(result);
}
