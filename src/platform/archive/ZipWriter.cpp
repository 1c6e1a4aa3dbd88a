/*
 * Packs a file or folder by first collecting the files to include, then writing them with minizip.
 * For a folder, walkFolder() builds a sorted list of items and records links it leaves out. Writer
 * then makes an exclusive temporary file beside the destination and gives its descriptor to
 * ZipFileIo, whose functions minizip writes through. Calls must go open(), then add() for each
 * item, then finish(). Any early return destroys the Writer, which closes the zip handle and lets
 * the temporary file be removed. finish() renames the file into place without replacing anything,
 * and zipItemBeside() retries on a name collision.
 */
#include "platform/archive/ZipWriter.h"

#include "platform/archive/ArchiveNames.h"
#include "platform/archive/ArchiveSupport.h"
#include "platform/archive/ZipFileIo.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/TemporaryNames.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <minizip/zip.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace archive {

using detail::failure;
using detail::failureFromErrno;

namespace {

// The read buffer size for source files; it is allocated on the first add().
constexpr size_t kBlock = 1 << 20;
constexpr uLong kVersionMadeBy = (3u << 8) | 30u; // Unix, zip 3.0
// General-purpose bit 11 tells readers that names are UTF-8, which matches the toUtf8() in add().
constexpr uLong kUtf8NameFlag = 1u << 11;

// path may be a link's resolved target rather than the link itself.
struct Item {
    QString name;    // entry name
    QByteArray path; // file to read
};

// realRoot is the canonical source path that link targets must stay under. error and errorPath
// keep only the first failure.
struct Walk {
    QByteArray realRoot;
    std::vector<Item> items;
    QStringList skipped;
    int error = 0;
    QByteArray errorPath;
};

// Gives an empty array on failure, and callers treat that as missing.
QByteArray realPath(const QByteArray &path)
{
    char buf[PATH_MAX];
    return ::realpath(path.constData(), buf) ? QByteArray(buf) : QByteArray();
}

// The appended '/' keeps "/a/bc" from counting as under "/a/b". The root itself does not count as
// under itself.
bool isUnder(const QByteArray &path, const QByteArray &root)
{
    return path.startsWith(root + '/');
}

// Depth first, names in byte order, so archives of the same tree are the same.
void walkFolder(const QByteArray &dir, const QString &prefix, Walk &walk)
{
    // A folder that cannot be opened records its errno and path, and only the first one is kept;
    // zipItem() then fails on it.
    DIR *d = ::opendir(dir.constData());
    if (!d) {
        if (!walk.error) {
            walk.error = errno;
            walk.errorPath = dir;
        }
        return;
    }
    // All names are read and the stream is closed before recursing, so only one directory handle
    // is open per level at any time.
    std::vector<QByteArray> names;
    while (dirent *e = ::readdir(d)) {
        const QByteArray n(e->d_name);
        if (n != "." && n != "..")
            names.push_back(n);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    for (const QByteArray &n : names) {
        const QByteArray full = dir + '/' + n;
        const QString rel = prefix + QFile::decodeName(n);
        if (foundation::TemporaryNames::isTemporaryName(QFile::decodeName(n)))
            continue; // work in progress, nobody's file yet
        struct stat st;
        // lstat sees links as links. Types other than folders, regular files and links are dropped
        // without a note in skipped.
        if (::lstat(full.constData(), &st) != 0)
            continue; // gone meanwhile
        if (S_ISDIR(st.st_mode)) {
            walkFolder(full, rel + u'/', walk);
        } else if (S_ISREG(st.st_mode)) {
            walk.items.push_back({rel, full});
        } else if (S_ISLNK(st.st_mode)) {
            // A link is packed only when its canonical target is a regular file under the root.
            // The item then reads the target, so add() opens a path that contains no link.
            const QByteArray target = realPath(full);
            struct stat ts;
            if (!target.isEmpty() && isUnder(target, walk.realRoot) && ::stat(target.constData(), &ts) == 0
                && S_ISREG(ts.st_mode))
                walk.items.push_back({rel, target});
            else
                walk.skipped.append(rel);
        }
    }
}

// DOS dates cover 1980 to 2107, so times outside that range are clamped. For example, mtime 0
// (1970) becomes 1980-01-01 00:00. The month is made zero-based.
void dosTime(time_t mtime, tm_zip *out)
{
    QDateTime t = QDateTime::fromSecsSinceEpoch(qint64(mtime), foundation::Environment::current().timeZone());
    const QDate d = t.date();
    if (d.year() < 1980)
        t = QDateTime(QDate(1980, 1, 1), QTime(0, 0));
    else if (d.year() > 2107)
        t = QDateTime(QDate(2107, 12, 31), QTime(23, 59, 58));
    out->tm_year = uInt(t.date().year());
    out->tm_mon = uInt(t.date().month() - 1);
    out->tm_mday = uInt(t.date().day());
    out->tm_hour = uInt(t.time().hour());
    out->tm_min = uInt(t.time().minute());
    out->tm_sec = uInt(t.time().second());
}

// Extended timestamp (0x5455) with the modification time in UTC seconds; local and central
// forms are the same when only the modification time is given.
int timestampField(time_t mtime, unsigned char out[9])
{
    // The field holds signed 32-bit seconds. A time outside that range gives size 0, and the entry
    // is written with no extra field.
    if (mtime < INT32_MIN || mtime > INT32_MAX)
        return 0;
    const auto v = quint32(qint32(mtime));
    // The bytes are the tag (little-endian), a data size of 5, flags 1 (modification time present)
    // and the time in little-endian order. For example, 0x01020304 is stored as 04 03 02 01.
    const unsigned char f[9] = {0x55, 0x54, 5, 0, 1, uchar(v), uchar(v >> 8), uchar(v >> 16), uchar(v >> 24)};
    std::copy(f, f + 9, out);
    return 9;
}

class Writer {
public:
    Writer(const QString &archivePath)
        : m_archivePath(archivePath)
    {
    }
    // Closes the zip only when finish() was not reached. The members are destroyed afterwards, so
    // ZipFileIo closes the file and the temporary name is removed after that.
    ~Writer()
    {
        if (m_zip)
            zipClose(m_zip, nullptr);
    }

    // The temporary file is created beside the archive so that the final rename stays within one
    // folder. O_EXCL and O_NOFOLLOW make sure a new file is created rather than an existing one or
    // a link. Its device and inode are kept so add() can leave the archive itself out. The empty
    // file name passes through to ZipFileIo.
    ArchiveResult open()
    {
        m_temp = foundation::TemporaryName(QFileInfo(m_archivePath).absolutePath());
        int fd = -1;
        int err = m_temp.error().code;
        if (m_temp.isValid()) {
            fd = ::open(m_temp.nativePath().constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            err = errno;
        }
        if (fd < 0)
            return failureFromErrno(
                err, ArchiveStatus::WriteFailed,
                QStringLiteral("The archive “%1” could not be created.").arg(detail::displayName(m_archivePath)));
        ::fchmod(fd, 0644);
        struct stat st;
        ::fstat(fd, &st);
        m_dev = st.st_dev;
        m_ino = st.st_ino;
        m_io = std::make_unique<detail::ZipFileIo>(fd, "wb");
        if (m_io->isValid())
            m_zip = zipOpen2_64("", APPEND_STATUS_CREATE, nullptr, m_io->functions());
        if (!m_zip)
            return writeFailure();
        return {};
    }

    // Adds one entry from the file at path; a file that is no longer a regular file is left out.
    ArchiveResult add(const Item &item, bool *added)
    {
        *added = false;
        // ENOENT means the file vanished, and ELOOP means it was replaced by a link. Both leave
        // the item out without an error.
        const int fd = ::open(item.path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            if (errno == ENOENT || errno == ELOOP)
                return {};
            return failureFromErrno(errno, ArchiveStatus::ReadFailed,
                                    QStringLiteral("“%1” could not be read.").arg(item.name));
        }
        struct FdCloser {
            int fd;
            ~FdCloser() { ::close(fd); }
        } closer{fd};
        struct stat st;
        // Anything no longer regular, or the archive being written, is left out.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_dev == m_dev && st.st_ino == m_ino))
            return {};
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

        zip_fileinfo info{};
        dosTime(st.st_mtim.tv_sec, &info.tmz_date);
        info.external_fa = uLong(S_IFREG | (st.st_mode & 0777)) << 16;
        unsigned char extra[9];
        const int extraSize = timestampField(st.st_mtim.tv_sec, extra);
        // ZIP64 is chosen from the size at open time. The same 9-byte timestamp serves as both the
        // local and the central extra field.
        const int zip64 = st.st_size >= 0xffffffffLL ? 1 : 0;
        const QByteArray name = item.name.toUtf8();
        if (zipOpenNewFileInZip4_64(m_zip, name.constData(), &info, extraSize ? extra : nullptr, uInt(extraSize),
                                    extraSize ? extra : nullptr, uInt(extraSize), nullptr, Z_DEFLATED,
                                    Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                    kVersionMadeBy, kUtf8NameFlag, zip64)
            != ZIP_OK)
            return writeFailure();
        if (!m_buffer)
            m_buffer.reset(new char[kBlock]);
        qint64 total = 0;
        for (;;) {
            const ssize_t n = ::read(fd, m_buffer.get(), kBlock);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return failureFromErrno(errno, ArchiveStatus::ReadFailed,
                                        QStringLiteral("“%1” could not be read.").arg(item.name));
            }
            if (n == 0)
                break;
            total += n;
            // Without the ZIP64 field the sizes must stay below 4 GiB: a file that grew
            // past it while being packed cannot be stored in this entry.
            if (!zip64 && total >= 0xffffffffLL)
                return failure(ArchiveStatus::ReadFailed,
                               QStringLiteral("“%1” changed while it was being packed.").arg(item.name));
            if (zipWriteInFileInZip(m_zip, m_buffer.get(), unsigned(n)) != ZIP_OK)
                return writeFailure();
        }
        if (zipCloseFileInZip(m_zip) != ZIP_OK)
            return writeFailure();
        *added = true;
        return {};
    }

    ArchiveResult finish()
    {
        // zipClose writes the central directory. m_zip is cleared so the destructor does not close
        // it again. ZipFileIo::finish() then flushes and reports errors that the close could not
        // report.
        const int rc = zipClose(m_zip, nullptr);
        m_zip = nullptr;
        if (rc != ZIP_OK || !m_io->finish())
            return writeFailure();
        // The rename never replaces an existing item. EEXIST becomes AlreadyExists, which
        // zipItemBeside() retries with a new name.
        if (foundation::renameNoReplace(m_temp.nativePath(), QFile::encodeName(m_archivePath)) != 0) {
            if (errno == EEXIST)
                return failure(
                    ArchiveStatus::AlreadyExists,
                    QStringLiteral("An item named “%1” already exists.").arg(detail::displayName(m_archivePath)));
            return failureFromErrno(
                errno, ArchiveStatus::WriteFailed,
                QStringLiteral("The archive “%1” could not be saved.").arg(detail::displayName(m_archivePath)));
        }
        // Keeps the renamed file from being removed when the Writer is destroyed.
        m_temp.release();
        return {};
    }

private:
    ArchiveResult writeFailure()
    {
        // Prefers the first errno that ZipFileIo saw, so a full disk is reported as such;
        // otherwise EIO.
        const int code = m_io && m_io->lastErrno() ? m_io->lastErrno() : EIO;
        return failureFromErrno(
            code, ArchiveStatus::WriteFailed,
            QStringLiteral("The archive “%1” could not be written.").arg(detail::displayName(m_archivePath)));
    }

    QString m_archivePath;
    foundation::TemporaryName m_temp; // removed unless renamed into place
    std::unique_ptr<detail::ZipFileIo> m_io;
    zipFile m_zip = nullptr;
    std::unique_ptr<char[]> m_buffer;
    // Identity of the archive file, used by add() to avoid packing the archive into itself.
    dev_t m_dev = 0;
    ino_t m_ino = 0;
};

} // namespace

ArchiveResult zipItem(const QString &source, const QString &archivePath)
{
    const QByteArray src = QFile::encodeName(source);
    // Links in the source path are resolved, so linking to the top item itself is followed.
    const QByteArray realSource = realPath(src);
    struct stat st;
    if (realSource.isEmpty() || ::stat(realSource.constData(), &st) != 0)
        return failure(ArchiveStatus::NotFound,
                       QStringLiteral("“%1” could not be found.").arg(detail::displayName(source)));
    struct stat existing;
    // An early check for a clear error; the no-replace rename in finish() still guards the final
    // step.
    if (::lstat(QFile::encodeName(archivePath).constData(), &existing) == 0)
        return failure(ArchiveStatus::AlreadyExists,
                       QStringLiteral("An item named “%1” already exists.").arg(detail::displayName(archivePath)));

    Walk walk;
    walk.realRoot = realSource;
    if (S_ISDIR(st.st_mode)) {
        // The walk is done before the archive file exists, so its temporary name cannot appear
        // among the items.
        walkFolder(realSource, QString(), walk);
        if (walk.error)
            return failureFromErrno(
                walk.error, ArchiveStatus::ReadFailed,
                QStringLiteral("The folder “%1” could not be read.").arg(QFile::decodeName(walk.errorPath)));
    } else if (S_ISREG(st.st_mode)) {
        // The entry name comes from the cleaned source's last component, while the data is read
        // from the resolved path.
        walk.items.push_back({QFileInfo(QDir::cleanPath(source)).fileName(), realSource});
    } else {
        return failure(ArchiveStatus::ReadFailed,
                       QStringLiteral("“%1” is not a file or a folder.").arg(detail::displayName(source)));
    }

    Writer writer(archivePath);
    if (ArchiveResult r = writer.open(); !r.ok())
        return r;
    qint64 entries = 0;
    for (const Item &item : walk.items) {
        bool added = false;
        if (ArchiveResult r = writer.add(item, &added); !r.ok())
            return r;
        // Only items actually added are counted, not ones that vanished in the meantime.
        entries += added ? 1 : 0;
    }
    if (ArchiveResult r = writer.finish(); !r.ok())
        return r;
    ArchiveResult result;
    result.path = archivePath;
    result.entries = entries;
    result.skipped = walk.skipped;
    return result;
}

ArchiveResult zipItemBeside(const QString &source)
{
    const QFileInfo info(QDir::cleanPath(source));
    ArchiveResult r;
    // A name taken between the choice and the final rename: take the next free one.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Each attempt picks a fresh free name. Any status other than AlreadyExists ends the loop,
        // and after 20 collisions the last AlreadyExists is returned.
        r = zipItem(source, freeArchivePath(info.absolutePath(), info.fileName()));
        if (r.status != ArchiveStatus::AlreadyExists)
            break;
    }
    return r;
}

} // namespace archive
