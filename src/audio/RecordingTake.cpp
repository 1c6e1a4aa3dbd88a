/*
 * Manages a take's file on disk. reserve() claims a name by creating an empty file exclusively,
 * and release() removes it again when nothing was written. saveStep() maps the stop-time flags to
 * one step, and applyName() renames the take within its folder. m_path is set by reserve() and
 * changed only by a successful move in applyName(); name() and fileName() derive from it.
 */
#include "audio/RecordingTake.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/SafeName.h"
#include "shared/FreeName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

QString loc(const char *id)
{
    return foundation::localized(id);
}

} // namespace

RecordingTake RecordingTake::reserve(const QString &folder, const QString &dateName, const QString &extension,
                                     QString *error)
{
    RecordingTake take;
    // An empty extension gives the bare date name, with no trailing dot.
    const QString fileName = extension.isEmpty() ? dateName : dateName + QLatin1Char('.') + extension;
    int lastError = 0;
    const QString path = FreeName::place(folder, fileName, QStringLiteral("_"), 0, [&](const QString &candidate) {
        // O_CREAT with O_EXCL fails with EEXIST when anything already sits at the candidate, so an
        // existing file is never opened or truncated; the descriptor is closed at once, leaving
        // the empty file as the reservation.
        const int fd = ::open(QFile::encodeName(candidate).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return FreeName::Attempt::Placed;
        }
        lastError = errno;
        return lastError == EEXIST ? FreeName::Attempt::Taken : FreeName::Attempt::Failed;
    });
    if (path.isEmpty()) {
        // When no errno was recorded, the reason text is that of EACCES.
        if (error)
            *error = loc("take_not_writable")
                         .arg(QDir::toNativeSeparators(folder),
                              QString::fromLocal8Bit(std::strerror(lastError ? lastError : EACCES)));
        return take;
    }
    take.m_folder = QFileInfo(path).path();
    take.m_path = path;
    return take;
}

QString RecordingTake::name() const
{
    return foundation::Paths::deletingPathExtension(fileName());
}

QString RecordingTake::fileName() const
{
    return foundation::Paths::lastComponent(m_path);
}

void RecordingTake::release()
{
    if (!isValid())
        return;
    const QFileInfo info(m_path);
    // Only a zero-byte regular file that is not a symlink is removed, so a take with recorded
    // audio is kept.
    if (info.isFile() && !info.isSymLink() && info.size() == 0)
        QFile::remove(m_path);
}

RecordingTake::SaveStep RecordingTake::saveStep(bool mp3, bool fileExists, bool automaticNaming, bool iCloudSync,
                                                bool iCloudSubFolder)
{
    // An MP3 take skips the existence check. Example: MP3, file missing, automatic naming, iCloud
    // sync and sub-folder on gives Leave, because iCloud is only for non-MP3 takes.
    if (!mp3 && !fileExists)
        return SaveStep::Nothing;
    if (!automaticNaming)
        return SaveStep::AskName;
    // Only a platform-recorder take goes to iCloud.
    if (!mp3 && iCloudSync && iCloudSubFolder)
        return SaveStep::HandToICloudAndLeave;
    return SaveStep::Leave;
}

RecordingTake::NameOutcome RecordingTake::applyName(const QString &typedName, NameAnswer answer)
{
    using Kind = NameOutcome::Kind;
    NameOutcome outcome;
    // Starts as the current path, so every outcome but Moved reports where the take still is.
    outcome.path = m_path;

    auto refuse = [&](const QString &reason) {
        outcome.kind = Kind::Refused;
        outcome.title = loc("Invalid_Audio_name_title");
        outcome.message = loc("Invalid_Audio_name_message").arg(reason);
        return outcome;
    };
    if (typedName.trimmed().isEmpty())
        return refuse(loc("Invalid_Audio_name_empty"));
    if (typedName.contains(QLatin1Char('/')))
        return refuse(loc("Invalid_Audio_name_slash"));
    if (typedName.startsWith(QLatin1Char('.')))
        return refuse(loc("Invalid_Audio_name_hidden"));

    // Example: a take at "Take.WAV" with typed name "Talk" moves to "Talk.wav"; typed "Talk.wav"
    // becomes "Talk.wav.wav".
    const QString extension = foundation::Paths::pathExtension(m_path).toLower();
    const QString fileName = extension.isEmpty() ? typedName : typedName + QLatin1Char('.') + extension;
    const foundation::SafeNameResult target = foundation::safeJoin(m_folder, fileName);
    if (!target.ok)
        return refuse(target.reason);

    // Comparing cleaned paths treats the take's own name as Unchanged instead of a clash or a
    // failed move.
    if (QDir::cleanPath(target.path) == QDir::cleanPath(m_path)) {
        outcome.kind = Kind::Unchanged;
        return outcome;
    }
    const auto &fm = foundation::FileManager::defaultManager();
    auto clash = [&] {
        outcome.kind = Kind::Clash;
        outcome.title = loc("Add_FileExistAlert_title");
        outcome.message = loc("Add_FileExistAlert_message");
        return outcome;
    };
    // Only OK checks for an existing target up front; Cancel goes straight to the move.
    if (answer == NameAnswer::Ok && fm.fileExists(target.path))
        return clash();

    foundation::FileError error;
    if (fm.moveItem(m_path, target.path, &error)) {
        m_path = target.path;
        outcome.kind = Kind::Moved;
        outcome.path = m_path;
        return outcome;
    }
    // The move never replaces: a name taken meanwhile is a clash for OK; otherwise (and for
    // any failure) the take keeps its date name.
    if (answer == NameAnswer::Ok && error.code == EEXIST)
        return clash();
    outcome.kind = Kind::Kept;
    return outcome;
}
