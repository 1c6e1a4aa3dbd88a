/*
 * Copies a local file into the iCloud component's current folder off the main thread. When the
 * local file lies in the mirror folder of that same folder, the copy is also recorded in the
 * mirror record. send resolves the target path and opens the source once as a descriptor. A
 * background task then runs a Placement inside MirrorRecord::update, so the choice of name, the
 * copy and the new record entry all happen under the record's mutex. Placement either replaces the
 * document the mirror fetched into this file, keeping the replaced one, or writes under the first
 * free candidate name.
 */
#include "icloud/ICloudHandOff.h"

#include "icloud/MirrorRecord.h"
#include "icloud/iCloudOperation.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/SafeName.h"
#include "platform/ubiquity/FileCoordinator.h"
#include "shared/FreeName.h"
#include "shared/Trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Combines a timespec into one nanosecond count, the unit the record stores times in; e.g. 2 s and
// 500 ns give 2000000500.
qint64 nanoseconds(const struct timespec &t)
{
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// True for any entry at path, a dangling symbolic link included, since lstat does not follow the
// link.
bool lexists(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Where one hand-off goes, decided and written while the record is held.
class Placement {
public:
    // localPath is split into its absolute folder and its file name, the pair the record uses to
    // find the mirror's entry for this file.
    Placement(int fd, const QString &folder, const QString &name, const QString &localPath, bool mirrored)
        : m_fd(fd)
        , m_folder(folder)
        , m_name(name)
        , m_localFolder(QFileInfo(localPath).absolutePath())
        , m_localName(QFileInfo(localPath).fileName())
        , m_mirrored(mirrored)
    {
    }

    // Returns nothing on success and the platform error otherwise. It relies on the caller holding
    // the record's lock, so no other change slips in between the lookup and setEntry.
    iCloudResult run(MirrorRecord &record)
    {
        const QString key = MirrorRecord::keyOf(m_localFolder);
        // Only a mirrored file can be the mirror's copy of a document. For any other local file
        // the lookup is skipped and the file always goes under a free name.
        const std::optional<QString> fetchedAs = m_mirrored ? record.containerNameOf(key, m_localName) : std::nullopt;
        QString placed;
        // The document is replaced only while its size and modification time still match what the
        // mirror read. A document changed since then is never overwritten; the copy goes under a
        // free name based on the fetched name instead.
        if (fetchedAs && stillAsFetched(*fetchedAs, record.folder(key).value(*fetchedAs))) {
            // The mirror's own document: the copy takes its place, the one it replaces is kept.
            const QString target = m_folder + u'/' + *fetchedAs;
            if (!ubiquity::copyFileReplacing(m_fd, target, Trash::keepReplacedEntryOf(target), &m_error))
                return failed(target);
            placed = *fetchedAs;
        } else {
            placed = underFreeName(fetchedAs.value_or(m_name));
            if (placed.isEmpty())
                return failed(m_folder + u'/' + m_name);
        }
        // A mirrored copy is recorded with both sides' current size and time, so the mirror's next
        // pass sees them as matching. When either stat fails, the copy stays but nothing is
        // recorded.
        struct stat local, document;
        if (m_mirrored && ::fstat(m_fd, &local) == 0
            && ::lstat(QFile::encodeName(m_folder + u'/' + placed).constData(), &document) == 0)
            record.setEntry(key, placed,
                            {m_localName, false, qint64(local.st_size), nanoseconds(local.st_mtim),
                             qint64(document.st_size), nanoseconds(document.st_mtim)});
        return std::nullopt;
    }

private:
    // A link or folder under that name, or a name that does not join safely, counts as changed.
    bool stillAsFetched(const QString &name, const MirrorRecord::Fetched &fetched) const
    {
        const foundation::SafeNameResult there = foundation::safeJoin(m_folder, name);
        struct stat st;
        return there.ok && ::lstat(QFile::encodeName(there.path).constData(), &st) == 0 && S_ISREG(st.st_mode)
               && qint64(st.st_size) == fetched.sourceSize && nanoseconds(st.st_mtim) == fetched.sourceModifiedNs;
    }

    // The first candidate that neither the container's folder nor (for a file of the mirror)
    // another local entry holds; a name taken meanwhile goes on to the next.
    QString underFreeName(const QString &base)
    {
        // Gives up after 1000 candidates and returns empty, which run reports as a failure.
        for (int n = 0; n < 1000; ++n) {
            const QString candidate = FreeName::candidate(base, QStringLiteral(" "), n);
            const foundation::SafeNameResult target = foundation::safeJoin(m_folder, candidate);
            if (!target.ok) {
                m_error = {EINVAL, target.reason};
                return QString();
            }
            // A candidate already held by another local entry is skipped, so the record never maps
            // two container names onto one local name. The file's own local name is allowed.
            if (m_mirrored && candidate != m_localName && lexists(m_localFolder + u'/' + candidate))
                continue;
            ::lseek(m_fd, 0, SEEK_SET);
            // Replace::No makes the copy fail with EEXIST when the name was taken after the check.
            // Only that error moves on to the next candidate; any other error stops the search
            // with m_error set. The descriptor is rewound before each attempt, so each one reads
            // from the start.
            if (ubiquity::copyFileAtomically(m_fd, target.path, ubiquity::Replace::No, &m_error))
                return candidate;
            if (m_error.code != EEXIST)
                return QString();
        }
        return QString();
    }

    // Logs m_error and turns it into an iCloud error against path. m_error holds whatever the last
    // copy or name check filled in.
    iCloudResult failed(const QString &path) const
    {
        iCloudOperation::logLine(QStringLiteral("[iCloud] Error while writing to the document: %1").arg(m_error.message));
        return iCloudOperation::platformError(m_error, QUrl::fromLocalFile(path));
    }

    int m_fd;
    QString m_folder;
    QString m_name;
    QString m_localFolder;
    QString m_localName;
    bool m_mirrored;
    foundation::FileError m_error;
};

} // namespace

void ICloudHandOff::send(iCloud *cloud, const QString &localPath, const QString &name, iCloud::ErrorCompletion completion)
{
    iCloudOperation::verbose(*cloud, QStringLiteral("[iCloud] Beginning document save"));
    iCloudOperation op(*cloud, "ICloudHandOff::send", {.unavailableCode = iCloud::WriteFailed},
                       iCloudOperation::tellTo(completion));
    // Empty when the operation refused the name or found no usable folder; the operation's own
    // rules decide the answer then.
    const QString path = op.entry(name);
    if (path.isEmpty())
        return;
    const QString folder = QFileInfo(path).absolutePath();
    foundation::FileError error;
    // Opened on the calling thread, so a missing or non-regular source fails before any background
    // work. After that the descriptor belongs to the background task, which closes it.
    const int fd = ubiquity::openRegularFile(localPath, &error);
    if (fd < 0) {
        iCloudOperation::answerLater(completion, iCloudOperation::platformError(error, QUrl::fromLocalFile(path)));
        return;
    }
    // The local side counts when the file lies in the mirror folder of the current folder.
    const QString mirrorOf = MirrorRecord::containerFolderOf(QFileInfo(localPath).absolutePath());
    // Both paths go through cleanPath, so a trailing slash or "." segment does not hide a match.
    const bool mirrored = !mirrorOf.isEmpty() && QDir::cleanPath(mirrorOf) == QDir::cleanPath(folder);
    // Copied by value, so the background task reads no member of cloud.
    const bool verboseOn = cloud->verboseLogging();
    iCloudOperation::inBackground(
        [fd, folder, name, localPath, mirrored, verboseOn]() -> iCloudResult {
            Placement placement(fd, folder, name, localPath, mirrored);
            // This default answer stands when update runs nothing, which happens without a
            // container identity.
            iCloudResult result = iCloudOperation::platformError({ENODEV, QStringLiteral("The container is gone.")},
                                                                 QUrl::fromLocalFile(folder));
            // The descriptor is closed after update returns, whether or not the placement ran.
            MirrorRecord::update([&](MirrorRecord &record) { result = placement.run(record); });
            ::close(fd);
            if (!result && verboseOn)
                iCloudOperation::logLine(QStringLiteral("[iCloud] Written, saved and closed document"));
            return result;
        },
        completion);
}
