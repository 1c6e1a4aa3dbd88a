/*
 * Coordinates file access between this app's processes and writes and copies files so that a path
 * never holds half a file. Each coordinated call maps its path to a lock key, which is the device
 * and inode of the guarding folder. It then takes an flock on a per-key file in the user's runtime
 * folder and runs the accessor while the lock is held. The writing helpers stage data under a
 * temporary name beside the target, sync it, and rename or exchange it into place. For copies, the
 * writing lock is held only for that final step. Reading helpers open with O_NOFOLLOW and accept
 * only regular files.
 */
#include "platform/ubiquity/FileCoordinator.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/TemporaryNames.h"
#include "platform/ubiquity/ConflictRecord.h"
#include "platform/ubiquity/SyncNames.h"
#include "platform/ubiquity/UbiquityContainer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <vector>

#ifndef RENAME_NOREPLACE
// These are the kernel's renameat2 flag values, defined here for system headers that lack them.
#define RENAME_NOREPLACE (1 << 0)
#endif
#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace ubiquity {

namespace {

// The lock wait limit is in milliseconds and is shared by every thread. It is atomic because
// setLockTimeout may run while another thread is taking a lock.
std::atomic<int> g_lockTimeout{10000};

QByteArray enc(const QString &path)
{
    return QFile::encodeName(path);
}

// Always answers false, so callers can write "return fail(...)". When error is given, it records
// the errno code and a message naming only the file's name. The full path is used when the name is
// empty, as for the root folder.
bool fail(foundation::FileError *error, int code, const QString &what, const QString &path)
{
    if (error) {
        error->code = code;
        const QString name = QFileInfo(path).fileName();
        error->message = QStringLiteral("%1 “%2”: %3")
                             .arg(what, name.isEmpty() ? path : name, QString::fromLocal8Bit(std::strerror(code)));
    }
    return false;
}

// The user's private runtime folder: XDG_RUNTIME_DIR, else a folder of ours in the temporary
// folder that only this user owns.
QString runtimeFolder()
{
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && QFileInfo(xdg).isDir())
        return xdg;
    // The fallback folder is keyed by uid, so two users never share it. Its mkdir result is not
    // needed: an existing folder is accepted by the lstat check below.
    const QString own = QDir::tempPath() + QStringLiteral("/murmelo-runtime-%1").arg(::getuid());
    const QByteArray path = enc(own);
    ::mkdir(path.constData(), 0700);
    struct stat st;
    // lstat rather than stat, so a symbolic link planted under this name is refused. So is a
    // folder owned by another user. An empty answer makes every lock attempt fail with EACCES.
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return QString();
    return own;
}

// The folder whose lock guards path: the container for its items, else the nearest folder
// that exists above path.
bool lockKey(const QString &path, QString *key, foundation::FileError *error)
{
    QString folder = containerPath();
    if (folder.isEmpty() || !isUbiquitousItem(path)) {
        folder = QFileInfo(path).absolutePath();
        // Climbs until a folder exists, so a path whose folders are not made yet still gets a key.
        // The root folder ends the climb.
        while (!QFileInfo(folder).isDir() && folder != QDir::rootPath())
            folder = QFileInfo(folder).absolutePath();
    }
    struct stat st;
    if (::stat(enc(folder).constData(), &st) != 0)
        return fail(error, errno, QStringLiteral("Could not coordinate"), path);
    *key = QStringLiteral("%1-%2").arg(quint64(st.st_dev), 0, 16).arg(quint64(st.st_ino), 0, 16);
    return true;
}

// One held flock; released when it goes.
class HeldLock {
public:
    HeldLock() = default;
    HeldLock(const HeldLock &) = delete;
    HeldLock &operator=(const HeldLock &) = delete;
    ~HeldLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // closing releases the lock
    }

    bool take(const QString &key, bool exclusive, const QString &path, foundation::FileError *error)
    {
        const QString folder = runtimeFolder();
        if (folder.isEmpty())
            return fail(error, EACCES, QStringLiteral("Could not coordinate"), path);
        const QByteArray file = enc(folder + QStringLiteral("/murmelo-coordination-") + key + QStringLiteral(".lock"));
        // One lock file per key is reused across runs, and it is never deleted. O_NOFOLLOW refuses
        // a link at the lock file's name.
        m_fd = ::open(file.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0)
            return fail(error, errno, QStringLiteral("Could not coordinate"), path);
        // Waits only while another holder has it: short sleeps that grow, up to the limit.
        QDeadlineTimer deadline(g_lockTimeout.load());
        int pause = 1;
        // LOCK_NB with polling lets the time limit apply. The sleeps run 1, 2, 4, 8, 16, 32 ms and
        // then 50 ms each until the deadline. A shared request succeeds alongside other shared
        // holders and waits only on an exclusive one.
        while (::flock(m_fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR)
                return fail(error, errno, QStringLiteral("Could not coordinate"), path);
            if (deadline.hasExpired())
                return fail(error, ETIMEDOUT, QStringLiteral("Could not coordinate"), path);
            QThread::msleep(pause);
            pause = qMin(pause * 2, 50);
        }
        return true;
    }

private:
    // This stays -1 when take fails before open, so the destructor closes nothing.
    int m_fd = -1;
};

bool writeAll(int fd, const QByteArray &data)
{
    qsizetype off = 0;
    while (off < data.size()) {
        // A short write advances off and the loop writes the rest. EINTR retries the same range.
        const ssize_t n = ::write(fd, data.constData() + off, size_t(data.size() - off));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        off += n;
    }
    return true;
}

} // namespace

void FileCoordinator::setLockTimeout(int milliseconds)
{
    g_lockTimeout = milliseconds;
}
int FileCoordinator::lockTimeout()
{
    return g_lockTimeout;
}

bool FileCoordinator::coordinateReading(const QString &path, ReadingOption,
                                        const std::function<void(const QString &)> &accessor,
                                        foundation::FileError *error)
{
    QString key;
    HeldLock lock;
    // The shared lock lets any number of readers run together while excluding writers. The
    // HeldLock is released when it goes out of scope, right after the accessor returns.
    if (!lockKey(path, &key, error) || !lock.take(key, false, path, error))
        return false;
    accessor(path);
    return true;
}

bool FileCoordinator::coordinateWriting(const QString &path, WritingOption,
                                        const std::function<void(const QString &)> &accessor,
                                        foundation::FileError *error)
{
    QString key;
    HeldLock lock;
    if (!lockKey(path, &key, error) || !lock.take(key, true, path, error))
        return false;
    accessor(path);
    return true;
}

bool FileCoordinator::coordinateWriting(const QString &path1, WritingOption, const QString &path2, WritingOption,
                                        const std::function<void(const QString &, const QString &)> &accessor,
                                        foundation::FileError *error)
{
    QString key1, key2;
    // Both keys are resolved before any lock is taken, so a bad path fails without holding
    // anything.
    if (!lockKey(path1, &key1, error) || !lockKey(path2, &key2, error))
        return false;
    // Always in the same order, so two movers never wait for each other.
    if (key2 < key1)
        std::swap(key1, key2);
    HeldLock first, second;
    if (!first.take(key1, true, path1, error))
        return false;
    // When both paths fall under one folder, locking the same key twice from one process would
    // wait on itself through the separate descriptor. So it is locked once only.
    if (key2 != key1 && !second.take(key2, true, path2, error))
        return false;
    // The locks are released in reverse order of declaration, second then first, when the function
    // returns.
    accessor(path1, path2);
    return true;
}

bool writeFileAtomically(const QString &path, const QByteArray &data, Replace replace, foundation::FileError *error)
{
    const QFileInfo info(path);
    // Staging beside the target keeps the rename on one file system, so it replaces the file in a
    // single step.
    const QString temp = info.absolutePath() + u'/' + temporaryNameFor(info.fileName());
    const QByteArray tempPath = enc(temp);
    const QByteArray target = enc(info.absoluteFilePath());
    if (replace == Replace::No) {
        struct stat st;
        // This check for EEXIST fails early. The final renameNoReplace still refuses a file that
        // appears after this check.
        if (::lstat(target.constData(), &st) == 0)
            return fail(error, EEXIST, QStringLiteral("Could not save"), path);
    }
    // O_EXCL makes an existing file at the temporary name an error instead of being overwritten.
    const int fd = ::open(tempPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(error, errno, QStringLiteral("Could not save"), path);
    const bool written = writeAll(fd, data) && ::fsync(fd) == 0;
    // errno from the write or fsync is captured before close, which may change errno.
    const int writeErrno = errno;
    if (::close(fd) != 0 || !written) {
        ::unlink(tempPath.constData());
        // If close failed, its errno is current. Otherwise the captured write or fsync error is
        // reported.
        return fail(error, written ? errno : writeErrno, QStringLiteral("Could not save"), path);
    }
    // The target is noted as this process's own entry before the rename makes it visible.
    ConflictRecord::noteOwnEntry(path);
    const int rc = replace == Replace::Yes ? ::rename(tempPath.constData(), target.constData())
                                           : foundation::renameNoReplace(tempPath, target);
    if (rc != 0) {
        const int saved = errno;
        ::unlink(tempPath.constData());
        return fail(error, saved, QStringLiteral("Could not save"), path);
    }
    // Syncing the folder makes the rename itself durable, not just the file's data. A failure here
    // does not fail the save, because the data is already in place.
    const int dir = ::open(enc(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

namespace {

// Copies what fd holds from its start into out: in the kernel where it can, else through one
// buffer of 1 MiB.
bool copyData(int in, int out)
{
    for (;;) {
        // This requests up to 1 GiB per call and loops until it answers 0. Both offsets are null,
        // so the copy advances each descriptor's own file position.
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
        if (n > 0)
            continue;
        if (n == 0)
            return true; // end of file, or a file system that answers 0: read on below
        if (errno == EINTR)
            continue;
        // These errors mean the kernel cannot copy between these descriptors, so the plain read
        // and write loop takes over. Any other error fails the copy.
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP && errno != EBADF)
            return false;
        break;
    }
    std::vector<char> buffer(size_t(1) << 20);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // The inner loop finishes a short write before the next read. EINTR retries without
        // advancing.
        for (ssize_t off = 0; off < n;) {
            const ssize_t w = ::write(out, buffer.data() + off, size_t(n - off));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            off += w;
        }
    }
}

} // namespace

int openRegularFile(const QString &path, foundation::FileError *error)
{
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    const int fd = ::open(enc(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        fail(error, errno, QStringLiteral("Could not read"), path);
        return -1;
    }
    struct stat st;
    const bool statted = ::fstat(fd, &st) == 0;
    if (!statted || !S_ISREG(st.st_mode)) {
        // A folder reports EISDIR. Any other non-regular type, such as a FIFO, device or socket,
        // reports EINVAL.
        const int code = !statted ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        fail(error, code, QStringLiteral("Could not read"), path);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool copyFileAtomically(const QString &source, const QString &path, Replace replace, foundation::FileError *error)
{
    const int in = openRegularFile(source, error);
    if (in < 0)
        return false;
    // This calls the descriptor overload. The source descriptor is closed here whether the copy
    // succeeded or not.
    const bool copied = copyFileAtomically(in, path, replace, error);
    ::close(in);
    return copied;
}

namespace {

void syncFolderOf(const QFileInfo &info)
{
    const int dir = ::open(enc(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// Copies in into a new file at temp (a hidden temporary name beside info's path), with in's
// modification time, synced; nothing is left on failure.
bool stageCopy(int in, const QFileInfo &info, const QByteArray &temp, foundation::FileError *error)
{
    const QString what = QStringLiteral("Could not copy");
    struct stat st;
    if (::fstat(in, &st) != 0)
        return fail(error, errno, what, info.filePath());
    if (!S_ISREG(st.st_mode))
        return fail(error, EINVAL, what, info.filePath());
    const int out = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0)
        return fail(error, errno, what, info.filePath());
    bool ok = copyData(in, out);
    int code = errno;
    if (ok) {
        // UTIME_OMIT leaves the copy's access time alone, while its modification time is set to
        // the source's.
        const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
        ::futimens(out, times);
        ok = ::fsync(out) == 0;
        code = errno;
    }
    // A close error counts only if everything before it succeeded, so the first failure's code is
    // the one reported.
    if (::close(out) != 0 && ok) {
        ok = false;
        code = errno;
    }
    if (!ok) {
        ::unlink(temp.constData());
        return fail(error, code, what, info.filePath());
    }
    return true;
}

// Runs step (answering errno or 0) under writing coordination of path; the staged temp goes
// when it fails.
bool commitStaged(const QString &path, const QByteArray &temp, FileCoordinator::WritingOption option,
                  const std::function<int()> &step, foundation::FileError *error)
{
    int code = 0;
    FileCoordinator coordinator;
    foundation::FileError lockError;
    // The entry is noted before the lock is taken, so it is recorded before the step can make it
    // visible.
    ConflictRecord::noteOwnEntry(path);
    // On lock failure the coordinator's error is passed on whole, and the staged file is removed.
    // A failure of the step itself is turned into a copy error below.
    if (!coordinator.coordinateWriting(
            path, option, [&](const QString &) { code = step(); }, &lockError)) {
        ::unlink(temp.constData());
        if (error)
            *error = lockError;
        return false;
    }
    if (code != 0) {
        ::unlink(temp.constData());
        return fail(error, code, QStringLiteral("Could not copy"), path);
    }
    return true;
}

int exchange(const QByteArray &a, const QByteArray &b)
{
#ifdef SYS_renameat2
    // RENAME_EXCHANGE swaps the two names in one step, so the target name always holds one
    // complete file.
    if (::syscall(SYS_renameat2, AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE) == 0)
        return 0;
    return errno;
#else
    // Without the syscall number at build time, this always reports ENOSYS.
    return ENOSYS;
#endif
}

} // namespace

bool copyFileAtomically(int in, const QString &path, Replace replace, foundation::FileError *error)
{
    const QFileInfo info(path);
    const QByteArray target = enc(info.absoluteFilePath());
    struct stat there;
    // This early check for EEXIST fails before any copying. renameNoReplace below still guards the
    // final step.
    if (replace == Replace::No && ::lstat(target.constData(), &there) == 0)
        return fail(error, EEXIST, QStringLiteral("Could not copy"), path);
    const QByteArray temp = enc(info.absolutePath() + u'/' + temporaryNameFor(info.fileName()));
    if (!stageCopy(in, info, temp, error))
        return false;
    const bool placed = commitStaged(
        path, temp,
        replace == Replace::Yes ? FileCoordinator::WritingOption::ForReplacing : FileCoordinator::WritingOption::None,
        [&] {
            return (replace == Replace::Yes ? ::rename(temp.constData(), target.constData())
                                            : foundation::renameNoReplace(temp, target))
                           == 0
                       ? 0
                       : errno;
        },
        error);
    if (placed)
        syncFolderOf(info);
    return placed;
}

bool copyFileReplacing(int in, const QString &path, const KeepReplaced &keep, foundation::FileError *error)
{
    const QFileInfo info(path);
    const QByteArray target = enc(info.absoluteFilePath());
    // A journalled name: once it holds the replaced document, a kill leaves that document to
    // the next start, which puts it back or into the trash.
    foundation::TemporaryName staging(info.absolutePath());
    if (!staging.isValid()) {
        if (error)
            *error = staging.error();
        return false;
    }
    const QByteArray temp = staging.nativePath();
    if (!stageCopy(in, info, temp, error))
        return false;
    bool replaced = false;
    const bool placed = commitStaged(
        path, temp, FileCoordinator::WritingOption::ForReplacing,
        [&] {
            struct stat there;
            // If nothing is at the target, this is a plain placement: replaced stays false and the
            // staging name is released below.
            if (::lstat(target.constData(), &there) != 0)
                return foundation::renameNoReplace(temp, target) == 0 ? 0 : errno;
            if (!S_ISREG(there.st_mode))
                return EISDIR; // only a document is replaced, never a folder
            foundation::FileError held;
            // The journal is told which path the name will hold before the exchange. A kill right
            // after the exchange can then be settled.
            if (!staging.willHold(path, &held))
                return held.code ? held.code : EIO;
            // The copy takes the place; the replaced document now sits under the temporary name.
            replaced = exchange(temp, target) == 0;
            return replaced ? 0 : errno;
        },
        error);
    if (!placed)
        return false;
    if (!replaced) {
        staging.release();
        syncFolderOf(info);
        return true;
    }
    // From here, the temporary name holds the old document, and keep moves it elsewhere, such as
    // the trash.
    if (!keep(staging.path(), error)) {
        // Both as they were: the document back in its place; the copy goes with the name.
        FileCoordinator coordinator;
        // Exchanging the same two names again swaps them back, so the copy returns to the
        // temporary name.
        coordinator.coordinateWriting(path, FileCoordinator::WritingOption::ForReplacing,
                                      [&](const QString &) { exchange(temp, target); });
        return false;
    }
    syncFolderOf(info);
    return true; // nothing is left under the name: it leaves the journal as it goes
}

std::optional<QByteArray> readRegularFile(const QString &path, foundation::FileError *error)
{
    const int fd = ::open(enc(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        fail(error, errno, QStringLiteral("Could not read"), path);
        return std::nullopt;
    }
    struct stat st;
    const bool statted = ::fstat(fd, &st) == 0;
    if (!statted || !S_ISREG(st.st_mode)) {
        const int code = !statted ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        fail(error, code, QStringLiteral("Could not read"), path);
        return std::nullopt;
    }
    QByteArray data;
    // st_size is only a hint for reserving memory. The loop reads until end of file, so a file
    // that grows meanwhile is read whole.
    data.reserve(qsizetype(st.st_size));
    // The file is read in 64 KiB chunks on the stack.
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int saved = errno;
            ::close(fd);
            fail(error, saved, QStringLiteral("Could not read"), path);
            return std::nullopt;
        }
        data.append(buf, n);
    }
    ::close(fd);
    return data;
}

} // namespace ubiquity
