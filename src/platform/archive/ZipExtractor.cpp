/*
 * Unpacks a zip archive without writing outside a new folder. entryPath judges each stored name.
 * Extraction::run opens the archive through ZipReader, plans and checks every entry, and checks
 * free space before making anything. It then writes folders and files into a hidden temporary
 * folder beside the target, reaching them through Folders, which descends with openat one
 * component at a time. place() must come after a successful run; it renames that folder into place
 * without replacing anything. unzipArchive and unzipBeside differ only in how the final name is
 * chosen.
 */
#include "platform/archive/ZipExtractor.h"

#include "platform/archive/ArchiveNames.h"
#include "platform/archive/ArchiveSupport.h"
#include "platform/archive/ZipReader.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/TemporaryNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <atomic>
#include <vector>

namespace archive {

using detail::failure;
using detail::failureFromErrno;

namespace {

bool isControl(char16_t c)
{
    // C0 controls, DEL and C1 controls: tab (0x09) and 0x85 are refused, an ordinary space (0x20)
    // is not.
    return c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f);
}

EntryPath verdict(EntryPath::Action action, const QString &reason, const QString &relative = QString())
{
    // relative is filled only for Extract; Skip and Refuse carry just a reason.
    EntryPath p;
    p.action = action;
    p.reason = reason;
    p.relative = relative;
    return p;
}

QString megabytes(qint64 bytes)
{
    // Binary megabytes with one decimal: 1572864 bytes gives "1.5".
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1);
}

struct Planned {
    // Position in m_reader.entries(), used later to stream the entry and read its modification
    // time.
    int index;
    QString relative;
    bool isDirectory;
};

// The folders of an extraction, made below its root one component at a time through open
// folders (never following a link), so a deep path costs its depth once, whatever its length.
// The folder of the last file is kept open for the next.
class Folders {
public:
    // The root descriptor is borrowed; Extraction opened it and closes it.
    explicit Folders(int root)
        : m_root(root)
    {
    }
    ~Folders()
    {
        if (m_last >= 0)
            ::close(m_last);
    }

    // An open descriptor of the folder relative (made as needed; "" is the root), owned here
    // until the next call; -1 with errno set.
    int open(const QString &relative)
    {
        // The root itself is returned, so callers must never close what open() hands back.
        if (relative.isEmpty())
            return m_root;
        // Consecutive files in one folder reuse the open descriptor instead of walking the path
        // again.
        if (m_last >= 0 && relative == m_lastPath)
            return m_last;
        // Any descriptor handed out earlier becomes invalid here, which is why a result only lives
        // until the next call.
        if (m_last >= 0)
            ::close(m_last);
        m_last = -1;
        // A duplicate of the root lets each step close its own parent without ever closing the
        // root.
        int fd = ::dup(m_root);
        for (const QString &part : relative.split(u'/', Qt::SkipEmptyParts)) {
            // Only a failed dup can reach here, and its errno is left for the caller.
            if (fd < 0)
                return -1;
            const QByteArray name = QFile::encodeName(part);
            // EEXIST is accepted so folders made earlier, or by an earlier entry, are simply
            // entered. A file already using that name is then rejected by O_DIRECTORY in the
            // openat below.
            if (::mkdirat(fd, name.constData(), 0755) != 0 && errno != EEXIST) {
                // errno is saved because close may overwrite it.
                const int err = errno;
                ::close(fd);
                errno = err;
                return -1;
            }
            // With O_NOFOLLOW, a link standing where a folder should be fails with ELOOP rather
            // than being followed. That ELOOP is reported as ENOTDIR below.
            const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            const int err = errno;
            ::close(fd);
            if (next < 0) {
                errno = err == ELOOP ? ENOTDIR : err;
                return -1;
            }
            fd = next;
        }
        m_last = fd;
        m_lastPath = relative;
        return fd;
    }

private:
    int m_root;
    int m_last = -1;
    QString m_lastPath;
};

// One extraction: the reader, the temporary folder, its open root descriptor and the running
// result. run() fills them; place() consumes them.
class Extraction {
public:
    Extraction(const QString &archivePath, const std::atomic_bool *cancel)
        : m_archive(archivePath)
        , m_cancel(cancel)
    {
    }
    ~Extraction()
    {
        if (m_root >= 0)
            ::close(m_root);
    }

    // Reads and checks the whole archive, then extracts it into a hidden temporary folder in
    // parent; place() puts that folder in place.
    ArchiveResult run(const QString &parent, const QString &longestTarget)
    {
        // Opening the reader fails for a missing or damaged archive, and that result is returned
        // unchanged.
        if (ArchiveResult r = m_reader.open(m_archive); !r.ok())
            return r;
        std::vector<Planned> plan;
        qint64 needed = 0;
        bool overflow = false;
        // Bytes left for a relative path after the target, a slash and the terminating NUL. For
        // example, with PATH_MAX 4096 and a 100-byte target, 3994 bytes remain.
        const qsizetype room = PATH_MAX - 1 - QFile::encodeName(longestTarget).size() - 1;
        const QList<ZipEntry> &entries = m_reader.entries();
        for (int i = 0; i < entries.size(); ++i) {
            const ZipEntry &e = entries[i];
            const EntryPath p = entryPath(e.name);
            // Any refused or link entry stops the whole archive before anything is created. The
            // first such entry in archive order decides the message.
            if (p.action == EntryPath::Refuse)
                return unsafe(e.name, p.reason);
            if (e.isSymLink)
                return unsafe(e.name, QStringLiteral("it is a link"));
            // Skipped names are recorded for the caller but not counted in entries.
            if (p.action == EntryPath::Skip) {
                m_result.skipped.append(e.name);
                continue;
            }
            if (QFile::encodeName(p.relative).size() > room)
                return unsafe(e.name, QStringLiteral("the path is too long"));
            // Encryption and method are only checked for files, since folder entries carry no
            // data; methods 0 and 8 are store and deflate.
            if (!e.isDirectory) {
                if (e.encrypted)
                    return failure(ArchiveStatus::Encrypted,
                                   QStringLiteral("“%1” is protected by a password and cannot be opened.")
                                       .arg(detail::displayName(m_archive)));
                if (e.method != 0 && e.method != 8)
                    return failure(ArchiveStatus::Unsupported,
                                   QStringLiteral("“%1” uses a compression method that is not supported.")
                                       .arg(detail::displayName(m_archive)));
                // overflow is sticky, and it is only reported after the loop, so a refused entry
                // later in the archive still wins. needed sums the declared sizes of files only.
                overflow = overflow || __builtin_add_overflow(needed, e.size, &needed);
            }
            plan.push_back({i, p.relative, e.isDirectory});
        }

        struct statvfs fs;
        if (overflow)
            return failure(ArchiveStatus::NoSpace,
                           QStringLiteral("There is not enough space on any disk to extract “%1”.")
                               .arg(detail::displayName(m_archive)));
        // When statvfs fails, the space check is skipped and extraction goes on. Free space counts
        // blocks available to unprivileged users: 1000 blocks of 4096 bytes give 4096000 bytes,
        // shown as "3.9".
        if (::statvfs(QFile::encodeName(parent).constData(), &fs) == 0) {
            const qint64 free = qint64(fs.f_bavail) * qint64(fs.f_frsize);
            if (needed > free)
                return failure(ArchiveStatus::NoSpace,
                               QStringLiteral("There is not enough space on the disk to extract “%1”: it needs %2 MB, "
                                              "and %3 MB are free.")
                                   .arg(detail::displayName(m_archive), megabytes(needed), megabytes(free)));
        }

        // The temporary folder sits in the target's parent, on the same file system, so the final
        // rename does not fail with EXDEV.
        m_folder = foundation::TemporaryName(parent);
        if (!m_folder.isValid())
            return failureFromErrno(m_folder.error().code, ArchiveStatus::WriteFailed,
                                    QStringLiteral("“%1” could not be extracted.").arg(detail::displayName(m_archive)));
        // The root is opened with O_NOFOLLOW right after mkdir, so every later write is relative
        // to that exact folder.
        if (::mkdir(m_folder.nativePath().constData(), 0755) != 0
            || (m_root = ::open(m_folder.nativePath().constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) < 0)
            return failureFromErrno(errno, ArchiveStatus::WriteFailed,
                                    QStringLiteral("“%1” could not be extracted.").arg(detail::displayName(m_archive)));
        Folders folders(m_root);
        // Entries go in archive order. A file listed before its folder's entry still works because
        // Folders makes missing folders on demand. Cancel is checked before each entry, and the
        // sink checks it between blocks.
        for (const Planned &p : plan) {
            if (cancelled())
                return cancellation();
            if (ArchiveResult r = p.isDirectory ? makeFolder(folders, p) : extractFile(folders, p); !r.ok())
                return r;
            // Counts both folders and files that were made.
            ++m_result.entries;
        }
        return m_result;
    }

    // Renames the extracted folder to target, never over an entry there (AlreadyExists).
    ArchiveResult place(const QString &target)
    {
        // Checked again so a cancel arriving after the last entry still discards the whole folder.
        if (cancelled())
            return cancellation();
        if (foundation::renameNoReplace(m_folder.nativePath(), QFile::encodeName(target)) != 0) {
            // Either errno means the name is taken, which lets unzipBeside try another name with
            // the same temporary folder.
            if (errno == EEXIST || errno == ENOTEMPTY)
                return failure(ArchiveStatus::AlreadyExists,
                               QStringLiteral("An item named “%1” already exists.").arg(detail::displayName(target)));
            return failureFromErrno(
                errno, ArchiveStatus::WriteFailed,
                QStringLiteral("The folder “%1” could not be created.").arg(detail::displayName(target)));
        }
        // From here the folder belongs to the caller and is no longer removed with m_folder.
        m_folder.release();
        ArchiveResult r = m_result;
        r.path = target;
        return r;
    }

private:
    // A null cancel pointer means the work is never cancelled.
    bool cancelled() const { return m_cancel && m_cancel->load(); }

    ArchiveResult cancellation() const
    {
        return failure(ArchiveStatus::Cancelled,
                       QStringLiteral("Extracting “%1” was cancelled.").arg(detail::displayName(m_archive)));
    }

    ArchiveResult unsafe(const QString &name, const QString &reason) const
    {
        return failure(ArchiveStatus::UnsafeEntry,
                       QStringLiteral("“%1” was not extracted: its entry “%2” is unsafe (%3).")
                           .arg(detail::displayName(m_archive), name, reason));
    }

    ArchiveResult writeFailure(int code, const QString &relative) const
    {
        return failureFromErrno(code, ArchiveStatus::WriteFailed,
                                QStringLiteral("“%1” could not be extracted: “%2” could not be written.")
                                    .arg(detail::displayName(m_archive), relative));
    }

    ArchiveResult makeFolder(Folders &folders, const Planned &p)
    {
        if (folders.open(p.relative) < 0)
            return writeFailure(errno, p.relative);
        return {};
    }

    ArchiveResult extractFile(Folders &folders, const Planned &p)
    {
        const qsizetype slash = p.relative.lastIndexOf(u'/');
        // "a/b/c.txt" opens "a/b" and writes "c.txt"; "c.txt" has no slash and goes into the root.
        const int dir = folders.open(slash > 0 ? p.relative.left(slash) : QString());
        if (dir < 0)
            return writeFailure(errno, p.relative);
        // A name that comes twice: the later entry replaces the earlier one.
        const QByteArray leaf = QFile::encodeName(slash > 0 ? p.relative.mid(slash + 1) : p.relative);
        // O_NOFOLLOW fails on a link already at the leaf. O_TRUNC lets a repeated name overwrite
        // its earlier copy. Mode 0644 is used whatever the archive says, less the umask.
        const int fd = ::openat(dir, leaf.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0)
            return writeFailure(errno, p.relative);
        int writeErrno = 0;
        bool stopped = false;
        // Returning false tells the reader to stop. Cancel is checked before each block, so a
        // large file stops between blocks rather than at its end.
        const auto sink = [&](const char *data, qsizetype size) {
            if (cancelled()) {
                stopped = true;
                return false;
            }
            // Loops over short writes and retries EINTR; any other error is kept for the result.
            while (size > 0) {
                const ssize_t n = ::write(fd, data, size_t(size));
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    writeErrno = errno;
                    return false;
                }
                data += n;
                size -= n;
            }
            return true;
        };
        bool sinkFailed = false;
        ArchiveResult r = m_reader.read(p.index, sink, &sinkFailed);
        const ZipEntry &e = m_reader.entries()[p.index];
        // Access and modification times are both set to the entry's time, in whole seconds, and
        // only when the read succeeded. A failure to set them is ignored.
        if (r.ok() && e.modified.isValid()) {
            const timespec t{time_t(e.modified.toSecsSinceEpoch()), 0};
            const timespec times[2] = {t, t};
            ::futimens(fd, times);
        }
        // Write errors can be delayed until close, so a close failure turns an otherwise good file
        // into a write failure.
        if (::close(fd) != 0 && r.ok()) {
            sinkFailed = true;
            writeErrno = errno;
        }
        // Cancel is reported before a write error. When no errno was recorded, EIO stands in.
        if (stopped)
            return cancellation();
        if (sinkFailed)
            return writeFailure(writeErrno ? writeErrno : EIO, p.relative);
        return r;
    }

    QString m_archive;
    const std::atomic_bool *m_cancel;
    ZipReader m_reader;
    foundation::TemporaryName m_folder; // removed with all it holds unless placed
    int m_root = -1;
    ArchiveResult m_result;
};

} // namespace

EntryPath entryPath(const QString &storedName)
{
    // Backslashes are turned into slashes first, so "..\\x" is refused like "../x".
    QString name = storedName;
    name.replace(u'\\', u'/');
    if (name.startsWith(u'/'))
        return verdict(EntryPath::Refuse, QStringLiteral("absolute path"));
    if (name.size() >= 2 && name[1] == u':' && name[0].unicode() < 0x80 && name[0].isLetter())
        return verdict(EntryPath::Refuse, QStringLiteral("drive letter"));
    for (QChar c : name) {
        if (isControl(c.unicode()))
            return verdict(EntryPath::Refuse, QStringLiteral("control character"));
    }
    // "a/./b//c" becomes the parts a, b, c, and is extracted as "a/b/c".
    QStringList parts = name.split(u'/', Qt::SkipEmptyParts);
    parts.removeAll(QStringLiteral("."));
    for (const QString &part : parts) {
        if (part == QLatin1String(".."))
            return verdict(EntryPath::Refuse, QStringLiteral("leads outside the folder"));
        // The length limit is measured in bytes of the local file name encoding, not in
        // characters.
        if (QFile::encodeName(part).size() > NAME_MAX)
            return verdict(EntryPath::Refuse, QStringLiteral("name too long"));
    }
    // Names like "." or "./" leave no parts and are skipped, not refused.
    if (parts.isEmpty())
        return verdict(EntryPath::Skip, QStringLiteral("no name"));
    // Refusals are checked first, so "../.x" is refused rather than skipped; "docs/.git/config" is
    // skipped.
    for (const QString &part : parts) {
        if (part.startsWith(u'.'))
            return verdict(EntryPath::Skip, QStringLiteral("hidden"));
    }
    return verdict(EntryPath::Extract, QString(), parts.join(u'/'));
}

ArchiveResult unzipArchive(const QString &archivePath, const QString &targetFolder, const std::atomic_bool *cancel)
{
    // The target is made absolute and cleaned, and its parent holds the temporary folder. lstat
    // means even a dangling link at the target stops the call before any work.
    const QString target = QDir::cleanPath(QFileInfo(targetFolder).absoluteFilePath());
    struct stat st;
    if (::lstat(QFile::encodeName(target).constData(), &st) == 0)
        return failure(ArchiveStatus::AlreadyExists,
                       QStringLiteral("An item named “%1” already exists.").arg(detail::displayName(target)));
    Extraction extraction(archivePath, cancel);
    if (ArchiveResult r = extraction.run(QFileInfo(target).absolutePath(), target); !r.ok())
        return r;
    return extraction.place(target);
}

ArchiveResult unzipBeside(const QString &archivePath, const std::atomic_bool *cancel)
{
    const QString first = freeExtractionFolder(archivePath);
    Extraction extraction(archivePath, cancel);
    // Room for a numbered name (" 999") in the path length check.
    if (ArchiveResult r = extraction.run(QFileInfo(first).absolutePath(), first + QStringLiteral(" 999")); !r.ok())
        return r;
    // A name taken meanwhile: the next free one.
    ArchiveResult r;
    // Each try picks the currently free name again. After 20 taken names, the last AlreadyExists
    // is returned and the temporary folder goes with the extraction.
    for (int attempt = 0; attempt < 20; ++attempt) {
        r = extraction.place(freeExtractionFolder(archivePath));
        if (r.status != ArchiveStatus::AlreadyExists)
            break;
    }
    return r;
}

} // namespace archive
