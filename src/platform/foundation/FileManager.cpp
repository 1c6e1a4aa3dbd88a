/*
 * Implements file operations on POSIX and Linux system calls. Failures are reported through an
 * optional FileError that carries the errno and a readable message. Paths are encoded to native
 * bytes with QFile::encodeName before each call. Copies and moves build the new entry under a
 * TemporaryName beside its destination, then move it into place with renameNoReplace. Replacing an
 * existing entry goes through swapIn, which exchanges the two entries in one step where the kernel
 * allows and otherwise sets the old one aside first. Removal opens folders relative to descriptors
 * and does not follow links. Helpers that return int follow the system-call convention of -1 with
 * errno set.
 */
#include "platform/foundation/FileManager.h"

#include "platform/foundation/NativeNames.h"
#include "platform/foundation/TemporaryNames.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <vector>

#ifndef RENAME_NOREPLACE
// Values of the Linux renameat2 flags, defined here when the C library headers lack them.
#define RENAME_NOREPLACE (1 << 0)
#endif
#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace foundation {

namespace {

QByteArray enc(const QString &path)
{
    return QFile::encodeName(path);
}
QString dec(const char *path)
{
    return QFile::decodeName(path);
}

// Always returns false, so callers can write return fail(...). The message names only the last
// path component, or the whole path when that component is empty, as for "/", and takes its text
// from strerror(code).
bool fail(FileError *error, int code, const QString &what, const QString &path)
{
    if (error) {
        error->code = code;
        error->message = QStringLiteral("%1 “%2”: %3")
                             .arg(what, QFileInfo(path).fileName().isEmpty() ? path : QFileInfo(path).fileName(),
                                  QString::fromLocal8Bit(std::strerror(code)));
    }
    return false;
}

// Nanoseconds are cut to whole milliseconds: 1 s plus 999,900,000 ns gives 1999 ms.
QDateTime fromTimespec(qint64 sec, qint64 nsec)
{
    return QDateTime::fromMSecsSinceEpoch(sec * 1000 + nsec / 1000000);
}

// Calls renameat2 through syscall. Where the syscall number is undefined, the call fails with
// ENOSYS, which callers treat as "not supported" and fall back.
int renameat2Flags(const QByteArray &from, const QByteArray &to, unsigned flags)
{
#ifdef SYS_renameat2
    return int(syscall(SYS_renameat2, AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), flags));
#else
    errno = ENOSYS;
    return -1;
#endif
}

// Compares cleaned absolute paths without resolving links. A slash is appended to parent so that
// "/a/bc" does not count as inside "/a/b"; a path counts as inside itself.
bool isInside(const QString &child, const QString &parent)
{
    const QString c = QDir::cleanPath(QFileInfo(child).absoluteFilePath());
    const QString p = QDir::cleanPath(QFileInfo(parent).absoluteFilePath());
    return c == p || c.startsWith(p.endsWith(u'/') ? p : p + u'/');
}

// Calls visit with each name in the folder but "." and ".."; stops at the first visit that
// answers false and then fails with that visit's errno.
template <typename Visit>
int forEachEntry(const QByteArray &folder, Visit &&visit)
{
    DIR *d = ::opendir(folder.constData());
    if (!d)
        return -1;
    int rc = 0;
    while (struct dirent *e = ::readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))
            continue;
        if (!visit(e->d_name)) {
            rc = -1;
            break;
        }
    }
    // closedir may change errno, so the failing visit's errno is saved and put back.
    const int saved = errno;
    ::closedir(d);
    if (rc != 0)
        errno = saved;
    return rc;
}

// Removes name in the folder dirfd, a folder's entries first, never following a link.
int removeAt(int dirfd, const char *name)
{
    struct stat st;
    // AT_SYMLINK_NOFOLLOW makes a link count as a non-folder, so the link is unlinked and its
    // target is left alone.
    if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return -1;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(dirfd, name, 0);
    const int fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1; // ELOOP / ENOTDIR: swapped for something else since the look
    struct stat opened;
    // Device and inode must match what fstatat saw. Otherwise a different folder was swapped in,
    // and the removal stops with EAGAIN rather than emptying it.
    if (::fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
        ::close(fd);
        errno = EAGAIN;
        return -1;
    }
    // fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate is
    // listed and fd stays open for removing entries relative to it.
    const int listFd = ::dup(fd);
    DIR *d = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!d) {
        const int saved = errno;
        if (listFd >= 0)
            ::close(listFd);
        ::close(fd);
        errno = saved;
        return -1;
    }
    // All names are gathered before any removal, so deleting entries does not disturb the readdir
    // stream.
    std::vector<QByteArray> names;
    while (struct dirent *e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
            names.emplace_back(e->d_name);
    ::closedir(d);
    int rc = 0;
    for (const QByteArray &entry : names) {
        // ENOENT means the entry is already gone, which counts as removed.
        if (removeAt(fd, entry.constData()) != 0 && errno != ENOENT) {
            rc = -1;
            break;
        }
    }
    const int saved = errno;
    ::close(fd);
    if (rc != 0) {
        errno = saved;
        return -1;
    }
    // AT_REMOVEDIR removes only an empty folder, so an entry created meanwhile makes this fail.
    return ::unlinkat(dirfd, name, AT_REMOVEDIR);
}

// Splits path into its folder, opened, and its last name; -1 for "/", "." or "..".
int openParent(const QByteArray &path, QByteArray *name)
{
    QByteArray p = path;
    // Trailing slashes are dropped, so "a/b/" names b. A lone "/" gives an empty name and is
    // refused below.
    while (p.size() > 1 && p.endsWith('/'))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf('/');
    *name = slash < 0 ? p : p.mid(slash + 1);
    if (name->isEmpty() || *name == "." || *name == "..") {
        errno = EINVAL;
        return -1;
    }
    // Without a slash the folder is the current one; a slash at index 0 means the root, so "/tmp"
    // gives folder "/" and name "tmp".
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : p.left(slash);
    return ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Removes path without following a link in its last component: the parent is opened and the name
// is removed relative to it.
int removeRecursive(const QByteArray &path)
{
    QByteArray name;
    const int parent = openParent(path, &name);
    if (parent < 0)
        return -1;
    const int rc = removeAt(parent, name.constData());
    const int saved = errno;
    ::close(parent);
    errno = saved;
    return rc;
}

// Copies what is left to read from the descriptor in into a new file at to.
int copyFdData(int in, const QByteArray &to, const struct stat &st)
{
    // O_EXCL requires that the destination does not exist yet. It gets the source's permission
    // bits, subject to the umask.
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0)
        return -1;
    int rc = 0;
    // In-kernel copy first; read/write where the file systems cannot do it.
    bool kernelCopy = true;
    qint64 copied = 0;
    while (kernelCopy) {
        // Asks for up to 1 GiB per call. Offsets are the descriptors' own, so a read/write
        // fallback continues where the kernel copy stopped.
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
        if (n > 0) {
            copied += n;
            continue;
        }
        if (n == 0) {
            // Some file systems answer 0 instead of an error; read what is left.
            kernelCopy = copied >= qint64(st.st_size);
            break;
        }
        if (errno == EINTR)
            continue;
        // These errors mean the kernel cannot copy between these files; read/write takes over.
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF) {
            kernelCopy = false;
            break;
        }
        rc = -1;
        break;
    }
    char buf[1 << 16];
    for (; rc == 0 && !kernelCopy;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            rc = -1;
            break;
        }
        ssize_t off = 0;
        // write may take fewer bytes than asked, so the rest of the buffer is written in a loop.
        while (off < n) {
            const ssize_t w = ::write(out, buf + off, size_t(n - off));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                rc = -1;
                break;
            }
            off += w;
        }
        if (rc)
            break;
    }
    // errno is saved before futimens and close, which can change it.
    const int saved = errno;
    if (rc == 0) {
        // Access and modification times are copied from the source only after a successful copy.
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out, times);
    }
    if (::close(out) != 0 && rc == 0)
        rc = -1;
    if (rc)
        errno = saved ? saved : errno;
    return rc;
}

int copyFileData(const QByteArray &from, const QByteArray &to, const struct stat &st)
{
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return -1;
    const int rc = copyFdData(in, to, st);
    const int saved = errno;
    ::close(in);
    errno = saved;
    return rc;
}

// Copies a link as a link with the same target text, a regular file with its data, mode and times,
// and a folder entry by entry. Any other kind fails with ENOTSUP.
int copyRecursive(const QByteArray &from, const QByteArray &to)
{
    struct stat st;
    if (::lstat(from.constData(), &st) != 0)
        return -1;
    if (S_ISLNK(st.st_mode)) {
        // A link's st_size is its target length; one extra byte lets readlink's result fit, and a
        // size of 0 gets a 4096-byte buffer.
        QByteArray target(st.st_size > 0 ? st.st_size + 1 : 4096, '\0');
        const ssize_t n = ::readlink(from.constData(), target.data(), size_t(target.size()));
        if (n < 0)
            return -1;
        target.truncate(n);
        return ::symlink(target.constData(), to.constData());
    }
    if (S_ISREG(st.st_mode))
        return copyFileData(from, to, st);
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTSUP;
        return -1;
    }
    // The folder is writable by its owner while entries are copied in, and the source mode is
    // applied afterwards, so a read-only source folder can still be filled.
    if (::mkdir(to.constData(), (st.st_mode & 07777) | S_IRWXU) != 0)
        return -1;
    if (forEachEntry(from, [&](const char *name) { return copyRecursive(from + '/' + name, to + '/' + name) == 0; }) != 0)
        return -1;
    ::chmod(to.constData(), st.st_mode & 07777);
    // Times are set last because adding entries changes a folder's modification time.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, to.constData(), times, AT_SYMLINK_NOFOLLOW);
    return 0;
}

// Appends paths relative to root, depth first, each folder before its contents. Links to folders
// are listed but not entered, and folders that cannot be opened are skipped without error.
void collect(const QString &root, const QString &rel, QStringList *out)
{
    const QByteArray path = enc(rel.isEmpty() ? root : root + '/' + rel);
    DIR *d = ::opendir(path.constData());
    if (!d)
        return;
    QStringList names;
    while (struct dirent *e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
            names.append(dec(e->d_name));
    }
    ::closedir(d);
    for (const QString &n : names) {
        const QString r = rel.isEmpty() ? n : rel + '/' + n;
        out->append(r);
        struct stat st;
        if (::lstat(enc(root + '/' + r).constData(), &st) == 0 && S_ISDIR(st.st_mode))
            collect(root, r, out);
    }
}

} // namespace

FileManager &FileManager::defaultManager()
{
    static FileManager manager;
    return manager;
}

QStringList FileManager::contentsOfDirectory(const QString &path, FileError *error) const
{
    // Returns bare names in readdir order, unsorted, without "." and "..".
    DIR *d = ::opendir(enc(path).constData());
    if (!d) {
        fail(error, errno, QStringLiteral("Could not read the folder"), path);
        return {};
    }
    QStringList names;
    while (struct dirent *e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
            names.append(dec(e->d_name));
    }
    ::closedir(d);
    return names;
}

QStringList FileManager::subpathsOfDirectory(const QString &path, FileError *error) const
{
    struct stat st;
    // stat follows links, so a link to a folder is accepted as the root, while collect does not
    // descend into links below it.
    if (::stat(enc(path).constData(), &st) != 0) {
        fail(error, errno, QStringLiteral("Could not read the folder"), path);
        return {};
    }
    if (!S_ISDIR(st.st_mode)) {
        fail(error, ENOTDIR, QStringLiteral("Could not read the folder"), path);
        return {};
    }
    QStringList out;
    collect(path, QString(), &out);
    return out;
}

bool FileManager::fileExists(const QString &path, bool *isDirectory) const
{
    struct stat st;
    // An empty path counts as missing. stat follows links, so a dangling link reports false.
    const bool exists = !path.isEmpty() && ::stat(enc(path).constData(), &st) == 0;
    if (isDirectory)
        *isDirectory = exists && S_ISDIR(st.st_mode);
    return exists;
}

std::optional<FileAttributes> FileManager::attributesOfItem(const QString &path, FileError *error) const
{
    struct statx sx;
    // AT_SYMLINK_NOFOLLOW describes a link itself. STATX_BTIME asks for the birth time, which the
    // file system may not provide.
    if (::statx(AT_FDCWD, enc(path).constData(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
        fail(error, errno, QStringLiteral("Could not read the attributes of"), path);
        return std::nullopt;
    }
    FileAttributes a;
    a.size = qint64(sx.stx_size);
    a.isDirectory = S_ISDIR(sx.stx_mode);
    a.isSymLink = S_ISLNK(sx.stx_mode);
    a.modificationDate = fromTimespec(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    // Without a birth time, creationDate takes the status-change time.
    if (sx.stx_mask & STATX_BTIME)
        a.creationDate = fromTimespec(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
    else
        a.creationDate = fromTimespec(sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec);
    return a;
}

bool FileManager::createDirectory(const QString &path, bool withIntermediateDirectories, FileError *error) const
{
    if (path.isEmpty())
        return fail(error, ENOENT, QStringLiteral("Could not create the folder"), path);
    if (!withIntermediateDirectories) {
        if (::mkdir(enc(path).constData(), 0777) != 0)
            return fail(error, errno, QStringLiteral("Could not create the folder"), path);
        return true;
    }
    // Builds the path one component at a time from the root: "/a/b/c" tries "/a", "/a/b" and
    // "/a/b/c", and an existing folder at any step is accepted.
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QStringList parts = clean.split(u'/', Qt::SkipEmptyParts);
    QString current;
    for (const QString &part : parts) {
        current += u'/' + part;
        const QByteArray c = enc(current);
        if (::mkdir(c.constData(), 0777) == 0)
            continue;
        const int err = errno;
        struct stat st;
        if (::stat(c.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            continue;
        // When something other than a folder is in the way, ENOTDIR is reported rather than
        // EEXIST.
        return fail(error, err == EEXIST ? ENOTDIR : err, QStringLiteral("Could not create the folder"), path);
    }
    return true;
}

bool FileManager::createFile(const QString &path, const QByteArray &contents, FileError *error) const
{
    // Goes through replaceItemAtomically, so an existing file at path is overwritten.
    return replaceItemAtomically(path, contents, error);
}

namespace {

// Where the new entry, complete at incoming (beside path, same file system), takes the place
// of the entry at path. The old entry ends at a temporary name that records it as the user's
// (a kill from here on puts it back, or into keep's place, at the next start); keep moves it
// away, else it is removed. When keep fails, the new entry goes back to incoming and the old
// one to path.
bool swapIn(const QString &path, TemporaryName &incoming, const FileManager::KeepReplaced &keep, FileError *error,
            const QString &what)
{
    const QByteArray target = enc(path);
    if (!incoming.willHold(path, error))
        return false;
    TemporaryName aside;
    TemporaryName *old = &incoming;
    // RENAME_EXCHANGE swaps both entries in one step: path then holds the new entry, and
    // incoming's name holds the old one.
    const bool exchanged = renameat2Flags(incoming.nativePath(), target, RENAME_EXCHANGE) == 0;
    if (!exchanged) {
        // Only a missing exchange feature leads to the fallback; any other error returns with both
        // entries where they were.
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
            return fail(error, errno, what, path);
        // No exchange here: the old entry aside, the new one in.
        aside = TemporaryName(QFileInfo(path).absolutePath());
        if (!aside.isValid())
            return fail(error, aside.error().code, what, path);
        if (!aside.willHold(path, error))
            return false;
        if (renameNoReplace(target, aside.nativePath()) != 0)
            return fail(error, errno, what, path);
        if (renameNoReplace(incoming.nativePath(), target) != 0)
            return fail(error, errno, what, path); // aside goes back when it goes
        old = &aside;
    }
    // Without keep the old entry is removed. After the fallback, incoming's name no longer names
    // anything and is released.
    if (!keep) {
        old->discardable();
        old->remove();
        if (!exchanged)
            incoming.release();
        return true;
    }
    FileError keepError;
    // keep receives the old entry's temporary path; once keep succeeds, that name is released so
    // the moved entry is not touched.
    if (keep(old->path(), &keepError)) {
        old->release();
        if (!exchanged)
            incoming.release();
        return true;
    }
    // The old entry could not be kept: everything back as it was.
    if (exchanged)
        renameat2Flags(incoming.nativePath(), target, RENAME_EXCHANGE);
    else if (renameNoReplace(target, incoming.nativePath()) == 0)
        aside.remove(); // puts the old entry back at path
    // The caller sees keep's error, not the result of putting things back.
    if (error)
        *error = keepError;
    return false;
}

// Same device and inode means both paths name one entry, such as the same file twice or a hard
// link.
bool sameEntry(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

bool FileManager::transfer(const QString &from, const QString &to, bool move, bool replace, const KeepReplaced &keep,
                           FileError *error) const
{
    const QString what = move ? QStringLiteral("Could not move") : QStringLiteral("Could not copy");
    const QByteArray src = enc(from), dst = enc(to);
    struct stat st, old;
    // Checks come in order: the source must exist, the destination may exist only when replacing,
    // and no path may lie inside the other in a way that would loop or destroy the source.
    if (::lstat(src.constData(), &st) != 0)
        return fail(error, errno, what, from);
    const bool exists = ::lstat(dst.constData(), &old) == 0;
    if (exists && !replace)
        return fail(error, EEXIST, what, to);
    // Copying folder "/a" to "/a/b" fails with EINVAL, as does moving "/a/x" onto "/a", where the
    // source lies inside the entry it would replace.
    if ((S_ISDIR(st.st_mode) && isInside(to, from)) || (exists && (isInside(from, to) || sameEntry(st, old))))
        return fail(error, EINVAL, what, from);
    // A move to a free name on the same file system is a single rename; only EXDEV (another file
    // system) continues to the copy path.
    if (move && !exists) {
        if (renameNoReplace(src, dst) == 0)
            return true;
        if (errno != EXDEV)
            return fail(error, errno, what, from);
    }

    TemporaryName incoming(QFileInfo(to).absolutePath());
    if (!incoming.isValid())
        return fail(error, incoming.error().code, what, to);
    bool across = true;
    if (move && exists) {
        // On one file system the source itself goes beside the entry it replaces.
        if (!incoming.willHold(from, error))
            return false;
        // EXDEV here means another file system, so across stays true and the source is copied
        // instead.
        if (renameNoReplace(src, incoming.nativePath()) == 0)
            across = false;
        else if (errno != EXDEV)
            return fail(error, errno, what, from);
    }
    TemporaryName leaving;
    if (across) {
        incoming.discardable();
        if (copyRecursive(src, incoming.nativePath()) != 0)
            return fail(error, errno, what, from);
        if (move) {
            // The copy must add up to the source before the source goes, and it goes last:
            // first aside (a kill from here on puts it back), then the copy into place.
            const qint64 expected = totalFileBytes(from);
            // Byte totals of regular files must match: a folder with files of 10, 20 and 30 bytes
            // needs 60 at the copy. Links and other kinds count 0.
            if (expected < 0 || totalFileBytes(incoming.path()) != expected)
                return fail(error, EIO, what, from);
            leaving = TemporaryName(QFileInfo(from).absolutePath());
            if (!leaving.isValid())
                return fail(error, leaving.error().code, what, from);
            if (!leaving.willHold(from, error))
                return false;
            if (renameNoReplace(src, leaving.nativePath()) != 0)
                return fail(error, errno, what, from); // a read-only folder: nothing moved
        }
    }
    // An existing destination goes through swapIn, which puts the new entry in and hands the old
    // one to keep; otherwise the finished entry is renamed onto the free name.
    if (exists) {
        if (!swapIn(to, incoming, keep, error, what))
            return false; // a source set aside goes back
    } else if (renameNoReplace(incoming.nativePath(), dst) != 0) {
        return fail(error, errno, what, to);
    } else {
        incoming.release();
    }
    // leaving is valid only for a move across file systems; the source is removed last, once the
    // new entry is in place.
    if (leaving.isValid()) {
        leaving.discardable();
        leaving.remove(); // what cannot be removed now goes at the next start
    }
    return true;
}

bool FileManager::copyItem(const QString &from, const QString &to, FileError *error) const
{
    // No replacing: an existing destination fails with EEXIST.
    return transfer(from, to, false, false, {}, error);
}

bool FileManager::moveItem(const QString &from, const QString &to, FileError *error) const
{
    return transfer(from, to, true, false, {}, error);
}

bool FileManager::copyItemReplacing(const QString &from, const QString &to, const KeepReplaced &keep, FileError *error) const
{
    // keep may be empty, in which case the replaced entry is removed.
    return transfer(from, to, false, true, keep, error);
}

bool FileManager::moveItemReplacing(const QString &from, const QString &to, const KeepReplaced &keep, FileError *error) const
{
    return transfer(from, to, true, true, keep, error);
}

bool FileManager::replaceItem(const QString &path, const QString &with, FileError *error) const
{
    const QString what = QStringLiteral("Could not replace");
    const QByteArray target = enc(path), incoming = enc(with);
    struct stat st;
    if (::lstat(incoming.constData(), &st) != 0)
        return fail(error, errno, what, path);
    // A temporary name of ours records the old entry while it sits there.
    const bool journalled = TemporaryNames::isTemporaryName(QFileInfo(with).fileName());
    if (journalled && !TemporaryNames::willHold(with, path, error))
        return false;
    // After an exchange the old entry sits at with's name, which is why with is removed below
    // rather than path.
    if (renameat2Flags(incoming, target, RENAME_EXCHANGE) != 0) {
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
            return fail(error, errno, what, path);
        // No exchange here: the old entry aside, the new one in, then the old one away.
        TemporaryName aside(QFileInfo(path).absolutePath());
        if (!aside.isValid())
            return fail(error, aside.error().code, what, path);
        if (!aside.willHold(path, error))
            return false;
        if (renameNoReplace(target, aside.nativePath()) != 0)
            return fail(error, errno, what, path);
        if (renameNoReplace(incoming, target) != 0)
            return fail(error, errno, what, path); // aside goes back when it goes
        aside.discardable();
        aside.remove();
        return true;
    }
    // The old entry now sits under the incoming name.
    if (journalled)
        TemporaryNames::discardable(with);
    // removeRecursive does not follow links, so an old entry that is a link is removed as a link.
    if (removeRecursive(incoming) != 0)
        return fail(error, errno, QStringLiteral("Replaced, but could not remove the old"), path);
    return true;
}

// Sums the sizes of regular files at or below path without following links. Other kinds count 0,
// and a folder that cannot be read makes the result -1.
qint64 FileManager::totalFileBytes(const QString &path) const
{
    struct stat st;
    const QByteArray p = enc(path);
    if (::lstat(p.constData(), &st) != 0)
        return -1;
    if (S_ISREG(st.st_mode))
        return qint64(st.st_size);
    if (!S_ISDIR(st.st_mode))
        return 0;
    qint64 total = 0;
    const int rc = forEachEntry(p, [&](const char *name) {
        const qint64 n = totalFileBytes(path + u'/' + dec(name));
        if (n < 0)
            return false;
        total += n;
        return true;
    });
    return rc == 0 ? total : -1;
}

bool FileManager::removeItem(const QString &path, FileError *error) const
{
    if (path.isEmpty() || removeRecursive(enc(path)) != 0)
        return fail(error, path.isEmpty() ? ENOENT : errno, QStringLiteral("Could not remove"), path);
    return true;
}

// Walks down from root one component at a time with O_NOFOLLOW, so a link anywhere between root
// and the last name stops the walk instead of leading elsewhere.
bool FileManager::removeItemInside(const QString &root, const QString &path, FileError *error) const
{
    const QString what = QStringLiteral("Could not remove");
    const QString base = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // root itself and anything outside it are refused: with root "/data", "/data" and
    // "/database/x" fail while "/data/x" is accepted.
    if (!target.startsWith(base + u'/') || base.isEmpty())
        return fail(error, EINVAL, what, path);
    const QStringList parts = target.mid(base.size() + 1).split(u'/', Qt::SkipEmptyParts);
    int fd = ::open(enc(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fail(error, errno, what, path);
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const int next = ::openat(fd, enc(parts[i]).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int err = errno;
        ::close(fd);
        if (next < 0)
            return fail(error, err == ENOTDIR ? ELOOP : err, what, path);
        fd = next;
    }
    const int rc = removeAt(fd, enc(parts.last()).constData());
    const int err = errno;
    ::close(fd);
    if (rc != 0)
        return fail(error, err, what, path);
    return true;
}

// Makes path a real folder and unlinks a link found there, never its target. If another process
// keeps creating the name, it gives up after 8 rounds with EEXIST.
bool FileManager::ensureRealDirectory(const QString &path, FileError *error) const
{
    const QString what = QStringLiteral("Could not create the folder");
    const QByteArray p = enc(path);
    for (int attempt = 0; attempt < 8; ++attempt) {
        struct stat st;
        if (::lstat(p.constData(), &st) == 0) {
            if (S_ISDIR(st.st_mode))
                return true;
            if (!S_ISLNK(st.st_mode))
                return fail(error, ENOTDIR, what, path);
            if (::unlink(p.constData()) != 0 && errno != ENOENT) // the link only
                return fail(error, errno, what, path);
        } else if (errno != ENOENT) {
            return fail(error, errno, what, path);
        }
        if (::mkdir(p.constData(), 0777) == 0)
            return true;
        if (errno != EEXIST)
            return fail(error, errno, what, path);
        // Made by someone else meanwhile: look again.
    }
    return fail(error, EEXIST, what, path);
}

bool FileManager::copyFileContents(const QString &from, const QString &to, FileError *error) const
{
    return copyFileContents(enc(from), to, error);
}

bool FileManager::copyFileContents(const QByteArray &nativeFrom, const QString &to, FileError *error) const
{
    const QString from = showableName(nativeFrom);
    auto refuse = [&](int code, const QString &message) {
        if (error) {
            error->code = code;
            error->message = message;
        }
        return false;
    };
    const QString what = QStringLiteral("Could not copy");
    const QString name = QFileInfo(from).fileName();
    // O_NONBLOCK: opening a FIFO must not wait for a writer; a regular file ignores it.
    const int in = ::open(nativeFrom.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (in < 0) {
        if (errno == ELOOP)
            return refuse(ELOOP, QStringLiteral("“%1” is a link, not a file.").arg(name));
        return fail(error, errno, what, from);
    }
    struct stat st;
    // The type is checked on the open descriptor, so what is copied is what was opened, even if
    // the path changes later.
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return refuse(EINVAL, QStringLiteral("“%1” is not an ordinary file.").arg(name));
    }
    ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) & ~O_NONBLOCK);
    struct stat dst;
    // An existing destination is refused here, and renameNoReplace below also refuses one that
    // appears meanwhile.
    if (::lstat(enc(to).constData(), &dst) == 0) {
        ::close(in);
        return fail(error, EEXIST, what, to);
    }
    TemporaryName tmp(QFileInfo(to).absolutePath());
    if (!tmp.isValid()) {
        ::close(in);
        return fail(error, tmp.error().code, what, to);
    }
    int rc = copyFdData(in, tmp.nativePath(), st);
    int err = errno;
    ::close(in);
    // The copy takes the destination name only once it is complete; on any failure tmp is not
    // released.
    if (rc == 0 && renameNoReplace(tmp.nativePath(), enc(to)) != 0) {
        rc = -1;
        err = errno;
    }
    if (rc != 0)
        return fail(error, err, what, from);
    tmp.release();
    return true;
}

// Writes contents to a new file beside path, fsyncs it and renames it over path, so readers see
// either the old or the new contents. An existing file's permission bits are carried over; a
// folder at path is refused.
bool FileManager::replaceItemAtomically(const QString &path, const QByteArray &contents, FileError *error) const
{
    const QString what = QStringLiteral("Could not save");
    const QByteArray dst = enc(path);
    struct stat st;
    mode_t mode = 0666;
    bool keepMode = false;
    if (::stat(dst.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return fail(error, EISDIR, what, path);
        mode = st.st_mode & 07777;
        keepMode = true;
    }
    TemporaryName temporary(QFileInfo(path).absolutePath());
    if (!temporary.isValid())
        return fail(error, temporary.error().code, what, path);
    const QByteArray tmp = temporary.nativePath();
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(error, errno, what, path);
    const char *p = contents.constData();
    qint64 left = contents.size();
    int err = 0;
    while (left > 0) {
        const ssize_t w = ::write(fd, p, size_t(left));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            break;
        }
        p += w;
        left -= w;
    }
    if (!err && keepMode)
        ::fchmod(fd, mode);
    // fsync comes before the rename, so the data is on disk before the name points at it.
    if (!err && ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && !err)
        err = errno;
    if (!err && ::rename(tmp.constData(), dst.constData()) != 0)
        err = errno;
    if (err)
        return fail(error, err, what, path);
    temporary.release();
    return true;
}

// Follows links, unlike copyFileContents. It opens without blocking on a FIFO, accepts only a
// regular file, then clears O_NONBLOCK; the caller owns and must close the returned descriptor.
int FileManager::openRegularFile(const QString &path, FileError *error) const
{
    const QString what = QStringLiteral("Could not open");
    const int fd = ::open(enc(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        fail(error, errno, what, path);
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        fail(error, EINVAL, what, path);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::optional<QByteArray> FileManager::readRegularFile(const QString &path, qint64 maxBytes, FileError *error) const
{
    const int fd = openRegularFile(path, error);
    if (fd < 0)
        return std::nullopt;
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            fail(error, err, QStringLiteral("Could not read"), path);
            return std::nullopt;
        }
        if (n == 0)
            break;
        // Fails with EFBIG as soon as the total would exceed maxBytes: with a limit of 100000, the
        // second 65536-byte read stops it.
        if (bytes.size() + n > maxBytes) {
            ::close(fd);
            fail(error, EFBIG, QStringLiteral("Could not read"), path);
            return std::nullopt;
        }
        bytes.append(buffer, n);
    }
    ::close(fd);
    return bytes;
}

// Uses renameat2 with RENAME_NOREPLACE where supported. Otherwise a non-folder is moved with link
// then unlink, since link fails on an existing name. Folders, and file systems without hard links,
// fall back to an existence check followed by rename.
int renameNoReplace(const QByteArray &from, const QByteArray &to)
{
    if (renameat2Flags(from, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return -1;
    struct stat st;
    if (::lstat(from.constData(), &st) != 0)
        return -1;
    if (!S_ISDIR(st.st_mode)) {
        if (::link(from.constData(), to.constData()) == 0) {
            ::unlink(from.constData());
            return 0;
        }
        if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP)
            return -1;
    }
    if (::lstat(to.constData(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from.constData(), to.constData());
}

} // namespace foundation
