#include "platform/foundation/FileManager.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace foundation {

namespace {

QByteArray enc(const QString &path) { return QFile::encodeName(path); }
QString dec(const char *path) { return QFile::decodeName(path); }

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

QDateTime fromTimespec(qint64 sec, qint64 nsec)
{
    return QDateTime::fromMSecsSinceEpoch(sec * 1000 + nsec / 1000000);
}

int renameNoReplace(const QByteArray &from, const QByteArray &to)
{
#ifdef SYS_renameat2
    return int(syscall(SYS_renameat2, AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE));
#else
    errno = ENOSYS;
    return -1;
#endif
}

// Rename that never replaces: renameat2, or link+unlink / a checked rename where the file
// system has no RENAME_NOREPLACE.
int moveNoReplace(const QByteArray &from, const QByteArray &to)
{
    if (renameNoReplace(from, to) == 0)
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

QString tempSibling(const QString &dest)
{
    const QFileInfo fi(dest);
    return fi.absolutePath() + "/." + fi.fileName() + ".tmp-"
           + QString::number(QRandomGenerator::global()->generate64(), 36);
}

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
    const int saved = errno;
    ::closedir(d);
    if (rc != 0)
        errno = saved;
    return rc;
}

int removeRecursive(const QByteArray &path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return -1;
    if (!S_ISDIR(st.st_mode))
        return ::unlink(path.constData());
    const int rc = forEachEntry(path, [&](const char *name) {
        return removeRecursive(path + '/' + name) == 0 || errno == ENOENT;
    });
    return rc != 0 ? -1 : ::rmdir(path.constData());
}

int copyFileData(const QByteArray &from, const QByteArray &to, const struct stat &st)
{
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return -1;
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        const int saved = errno;
        ::close(in);
        errno = saved;
        return -1;
    }
    char buf[1 << 16];
    int rc = 0;
    for (;;) {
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
    const int saved = errno;
    if (rc == 0) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out, times);
    }
    if (::close(out) != 0 && rc == 0)
        rc = -1;
    ::close(in);
    if (rc)
        errno = saved ? saved : errno;
    return rc;
}

int copyRecursive(const QByteArray &from, const QByteArray &to)
{
    struct stat st;
    if (::lstat(from.constData(), &st) != 0)
        return -1;
    if (S_ISLNK(st.st_mode)) {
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
    if (::mkdir(to.constData(), (st.st_mode & 07777) | S_IRWXU) != 0)
        return -1;
    if (forEachEntry(from, [&](const char *name) {
            return copyRecursive(from + '/' + name, to + '/' + name) == 0;
        }) != 0)
        return -1;
    ::chmod(to.constData(), st.st_mode & 07777);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, to.constData(), times, AT_SYMLINK_NOFOLLOW);
    return 0;
}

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
    const bool exists = !path.isEmpty() && ::stat(enc(path).constData(), &st) == 0;
    if (isDirectory)
        *isDirectory = exists && S_ISDIR(st.st_mode);
    return exists;
}

std::optional<FileAttributes> FileManager::attributesOfItem(const QString &path, FileError *error) const
{
    struct statx sx;
    if (::statx(AT_FDCWD, enc(path).constData(), AT_SYMLINK_NOFOLLOW,
                STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
        fail(error, errno, QStringLiteral("Could not read the attributes of"), path);
        return std::nullopt;
    }
    FileAttributes a;
    a.size = qint64(sx.stx_size);
    a.isDirectory = S_ISDIR(sx.stx_mode);
    a.isSymLink = S_ISLNK(sx.stx_mode);
    a.modificationDate = fromTimespec(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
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
        return fail(error, err == EEXIST ? ENOTDIR : err, QStringLiteral("Could not create the folder"), path);
    }
    return true;
}

bool FileManager::createFile(const QString &path, const QByteArray &contents, FileError *error) const
{
    return replaceItemAtomically(path, contents, error);
}

bool FileManager::copyItem(const QString &from, const QString &to, FileError *error) const
{
    const QString what = QStringLiteral("Could not copy");
    struct stat st, dst;
    if (::lstat(enc(from).constData(), &st) != 0)
        return fail(error, errno, what, from);
    if (::lstat(enc(to).constData(), &dst) == 0)
        return fail(error, EEXIST, what, to);
    if (S_ISDIR(st.st_mode) && isInside(to, from))
        return fail(error, EINVAL, what, from);
    const QByteArray tmp = enc(tempSibling(to));
    if (copyRecursive(enc(from), tmp) != 0) {
        const int err = errno;
        removeRecursive(tmp);
        return fail(error, err, what, from);
    }
    if (moveNoReplace(tmp, enc(to)) != 0) {
        const int err = errno;
        removeRecursive(tmp);
        return fail(error, err, what, from);
    }
    return true;
}

bool FileManager::moveItem(const QString &from, const QString &to, FileError *error) const
{
    const QString what = QStringLiteral("Could not move");
    const QByteArray src = enc(from), dst = enc(to);
    struct stat st;
    if (::lstat(src.constData(), &st) != 0)
        return fail(error, errno, what, from);
    const bool dir = S_ISDIR(st.st_mode);
    if (::lstat(dst.constData(), &st) == 0)
        return fail(error, EEXIST, what, to);
    if (dir && isInside(to, from))
        return fail(error, EINVAL, what, from);
    if (moveNoReplace(src, dst) == 0)
        return true;
    if (errno != EXDEV)
        return fail(error, errno, what, from);
    // Across file systems: copy, then remove the source.
    if (!copyItem(from, to, error))
        return false;
    if (removeRecursive(src) != 0)
        return fail(error, errno, QStringLiteral("Moved, but could not remove"), from);
    return true;
}

bool FileManager::removeItem(const QString &path, FileError *error) const
{
    if (path.isEmpty() || removeRecursive(enc(path)) != 0)
        return fail(error, path.isEmpty() ? ENOENT : errno, QStringLiteral("Could not remove"), path);
    return true;
}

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
    QByteArray tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tmp = enc(tempSibling(path));
        fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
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
    if (!err && ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && !err)
        err = errno;
    if (!err && ::rename(tmp.constData(), dst.constData()) != 0)
        err = errno;
    if (err) {
        ::unlink(tmp.constData());
        return fail(error, err, what, path);
    }
    return true;
}

} // namespace foundation
