/*
 * Does the file work of the picker row: a picked file is brought into Documents or checked for a
 * hand-off by path, and chosen files are copied out to picked destinations. Imports first resolve
 * a link to its target. Exports test each destination with lstat, write absent ones directly, and
 * replace existing ones through a hidden temporary beside them, collecting one message per failed
 * item.
 */
#include "cloud/DocumentPickerTransfer.h"

#include "cloud/CloudDownloads.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "shared/FreeName.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DocumentPickerTransfer {

namespace {

// The picked file's name and the file whose contents it stands for.
bool resolvePick(const QString &picked, ImportResult &result, QString &source)
{
    const QFileInfo info(picked);
    result.name = info.fileName();
    // A link's canonical path is empty when its target is missing, which the check below turns
    // into a message; any other path is simply made absolute.
    source = info.isSymLink() ? info.canonicalFilePath() : info.absoluteFilePath();
    if (source.isEmpty()) {
        result.message = QStringLiteral("“%1” links to a file that is not there.").arg(result.name);
        return false;
    }
    return true;
}

// The temporary is given a dot-prefixed name in the destination's own folder, and the random
// base-36 suffix keeps two exports of the same name apart.
QString hiddenSibling(const QString &folder, const QString &name)
{
    return foundation::Paths::appendingComponent(
        folder, QStringLiteral(".%1.export-%2").arg(name, QString::number(QRandomGenerator::global()->generate64(), 36)));
}

bool lexists(const QString &path, bool *isDirectory = nullptr)
{
    struct stat st;
    // Unlike QFileInfo::exists, lstat looks at a link itself, so a dangling link still counts as
    // existing.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    if (isDirectory)
        *isDirectory = S_ISDIR(st.st_mode);
    return true;
}

} // namespace

ImportResult importInto(const QString &documents, const QString &picked)
{
    ImportResult result;
    QString source;
    if (!resolvePick(picked, result, source))
        return result;
    // The picked name is vetted before FreeName may change it, and a refused name stops the import
    // before anything is copied.
    const foundation::SafeNameResult target = CloudDownloads::localTarget(documents, result.name);
    if (!target.ok) {
        result.message = QStringLiteral("“%1” cannot be kept under that name (%2).").arg(result.name, target.reason);
        return result;
    }
    foundation::FileError error;
    result.path = FreeName::copyInto(documents, result.name, source, &error);
    // An empty path means no copy was made; the message falls back to the no-free-name text when
    // the error carries none.
    result.ok = !result.path.isEmpty();
    if (!result.ok)
        result.message = error.message.isEmpty() ? QStringLiteral("No free name for “%1”.").arg(result.name)
                                                 : error.message;
    return result;
}

ImportResult importForHandOff(const QString &picked)
{
    ImportResult result;
    QString source;
    if (!resolvePick(picked, result, source))
        return result;
    // O_NONBLOCK: a FIFO must not wait for a writer.
    const int fd = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // Using fstat on the opened descriptor tests the very file that was opened, and anything but a
    // regular file is refused without being read.
    struct stat st;
    if (fd < 0) {
        result.message =
            QStringLiteral("Could not read “%1”: %2").arg(result.name, QString::fromLocal8Bit(std::strerror(errno)));
    } else if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        result.message = QStringLiteral("“%1” is not an ordinary file.").arg(result.name);
    } else {
        result.path = source;
        result.ok = true;
    }
    if (fd >= 0)
        ::close(fd);
    return result;
}

QStringList existingDestinations(const QList<ExportItem> &items)
{
    QStringList existing;
    for (const ExportItem &item : items) {
        if (lexists(item.destination))
            existing << item.destination;
    }
    return existing;
}

QStringList exportFiles(const QList<ExportItem> &items)
{
    const auto &fm = foundation::FileManager::defaultManager();
    QStringList failures;
    for (const ExportItem &item : items) {
        const QFileInfo destination(item.destination);
        const QString name = destination.fileName();
        foundation::FileError error;
        bool isDirectory = false;
        const bool exists = lexists(item.destination, &isDirectory);
        // An existing folder is never replaced, even with replace set; an existing file is
        // replaced only when the user agreed.
        if (exists && (!item.replace || isDirectory)) {
            failures << (isDirectory ? QStringLiteral("“%1” is a folder in the destination; it was left as it is.")
                                     : QStringLiteral("“%1” is already in the destination; it was left as it is."))
                            .arg(name);
            continue;
        }
        if (!exists) {
            if (!fm.copyFileContents(item.source, item.destination, &error))
                failures << error.message;
            continue;
        }
        // When source and destination resolve to the same file, the item counts as done with no
        // failure.
        if (QFileInfo(item.source).canonicalFilePath() == destination.canonicalFilePath())
            continue; // the file itself: nothing to copy
        const QString temporary = hiddenSibling(destination.absolutePath(), name);
        if (!fm.copyFileContents(item.source, temporary, &error)) {
            failures << error.message;
            continue;
        }
        // If the replace fails, the temporary is removed so no hidden copy is left beside the
        // destination.
        if (!fm.replaceItem(item.destination, temporary, &error)) {
            fm.removeItem(temporary);
            failures << error.message;
        }
    }
    return failures;
}

} // namespace DocumentPickerTransfer
