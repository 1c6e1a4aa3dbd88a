#include "platform/archive/ZipExtractor.h"

#include "platform/archive/ArchiveNames.h"
#include "platform/archive/ArchiveSupport.h"
#include "platform/archive/ZipReader.h"
#include "platform/foundation/SafeName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace archive {

using detail::failure;
using detail::failureFromErrno;

namespace {

bool isControl(char16_t c)
{
    return c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f);
}

EntryPath verdict(EntryPath::Action action, const QString &reason, const QString &relative = QString())
{
    EntryPath p;
    p.action = action;
    p.reason = reason;
    p.relative = relative;
    return p;
}

QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1);
}

struct Planned {
    int index;
    QString relative;
    bool isDirectory;
};

// Creates the folders of relative below target, one at a time, each checked to stay inside.
bool makeFolders(const QString &target, const QString &relative, int *error)
{
    QString sofar;
    for (const QString &part : relative.split(u'/', Qt::SkipEmptyParts)) {
        sofar = sofar.isEmpty() ? part : sofar + u'/' + part;
        const foundation::SafeNameResult joined = foundation::safeJoin(target, sofar, foundation::SubPath::Allow);
        if (!joined.ok) {
            *error = EACCES;
            return false;
        }
        const QByteArray path = QFile::encodeName(joined.path);
        if (::mkdir(path.constData(), 0755) == 0)
            continue;
        struct stat st;
        if (errno == EEXIST && ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            continue;
        *error = errno == EEXIST ? ENOTDIR : errno;
        return false;
    }
    return true;
}

class Extraction {
public:
    Extraction(const QString &archivePath, const QString &target) : m_archive(archivePath), m_target(target) {}
    ~Extraction()
    {
        if (!m_tempFile.isEmpty())
            ::unlink(m_tempFile.constData());
        if (m_created && !m_done)
            QDir(m_target).removeRecursively();
    }

    ArchiveResult run()
    {
        if (ArchiveResult r = m_reader.open(m_archive); !r.ok())
            return r;
        std::vector<Planned> plan;
        qint64 needed = 0;
        ArchiveResult result;
        const QList<ZipEntry> &entries = m_reader.entries();
        for (int i = 0; i < entries.size(); ++i) {
            const ZipEntry &e = entries[i];
            const EntryPath p = entryPath(e.name);
            if (p.action == EntryPath::Refuse)
                return unsafe(e.name, p.reason);
            if (e.isSymLink)
                return unsafe(e.name, QStringLiteral("it is a link"));
            if (p.action == EntryPath::Skip) {
                result.skipped.append(e.name);
                continue;
            }
            if (!e.isDirectory) {
                if (e.encrypted)
                    return failure(ArchiveStatus::Encrypted, QStringLiteral("“%1” is protected by a password and cannot be opened.")
                                                                 .arg(detail::displayName(m_archive)));
                if (e.method != 0 && e.method != 8)
                    return failure(ArchiveStatus::Unsupported,
                                   QStringLiteral("“%1” uses a compression method that is not supported.")
                                       .arg(detail::displayName(m_archive)));
                needed += e.size;
            }
            plan.push_back({i, p.relative, e.isDirectory});
        }

        const QString parent = QFileInfo(m_target).absolutePath();
        struct statvfs fs;
        if (::statvfs(QFile::encodeName(parent).constData(), &fs) == 0) {
            const qint64 free = qint64(fs.f_bavail) * qint64(fs.f_frsize);
            if (needed > free)
                return failure(ArchiveStatus::NoSpace,
                               QStringLiteral("Extracting “%1” needs %2 MB, but only %3 MB are free.")
                                   .arg(detail::displayName(m_archive), megabytes(needed), megabytes(free)));
        }

        if (::mkdir(QFile::encodeName(m_target).constData(), 0755) != 0) {
            if (errno == EEXIST)
                return failure(ArchiveStatus::AlreadyExists,
                               QStringLiteral("An item named “%1” already exists.").arg(detail::displayName(m_target)));
            return failureFromErrno(errno, ArchiveStatus::WriteFailed,
                                    QStringLiteral("The folder “%1” could not be created.").arg(detail::displayName(m_target)));
        }
        m_created = true;

        for (const Planned &p : plan) {
            if (ArchiveResult r = p.isDirectory ? makeFolder(p) : extractFile(p); !r.ok())
                return r;
            ++result.entries;
        }
        m_done = true;
        result.path = m_target;
        return result;
    }

private:
    ArchiveResult unsafe(const QString &name, const QString &reason) const
    {
        return failure(ArchiveStatus::UnsafeEntry, QStringLiteral("“%1” was not extracted: its entry “%2” is unsafe (%3).")
                                                       .arg(detail::displayName(m_archive), name, reason));
    }

    ArchiveResult writeFailure(int code, const QString &relative) const
    {
        return failureFromErrno(code, ArchiveStatus::WriteFailed,
                                QStringLiteral("“%1” could not be extracted: “%2” could not be written.")
                                    .arg(detail::displayName(m_archive), relative));
    }

    ArchiveResult makeFolder(const Planned &p)
    {
        int error = 0;
        if (!makeFolders(m_target, p.relative, &error))
            return writeFailure(error, p.relative);
        return {};
    }

    ArchiveResult extractFile(const Planned &p)
    {
        const int slash = p.relative.lastIndexOf(u'/');
        int error = 0;
        if (slash > 0 && !makeFolders(m_target, p.relative.left(slash), &error))
            return writeFailure(error, p.relative);
        const foundation::SafeNameResult joined = foundation::safeJoin(m_target, p.relative, foundation::SubPath::Allow);
        if (!joined.ok)
            return unsafe(p.relative, joined.reason);

        const int fd = detail::createTempBeside(joined.path, &m_tempFile);
        if (fd < 0)
            return writeFailure(errno, p.relative);
        ::fchmod(fd, 0644);
        int writeErrno = 0;
        const auto sink = [&](const char *data, qsizetype size) {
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
        if (r.ok() && e.modified.isValid()) {
            const timespec t{time_t(e.modified.toSecsSinceEpoch()), 0};
            const timespec times[2] = {t, t};
            ::futimens(fd, times);
        }
        if (::close(fd) != 0 && r.ok()) {
            sinkFailed = true;
            writeErrno = errno;
        }
        if (sinkFailed)
            return writeFailure(writeErrno ? writeErrno : EIO, p.relative);
        if (!r.ok())
            return r;
        if (::rename(m_tempFile.constData(), QFile::encodeName(joined.path).constData()) != 0)
            return writeFailure(errno, p.relative);
        m_tempFile.clear();
        return {};
    }

    QString m_archive;
    QString m_target;
    ZipReader m_reader;
    QByteArray m_tempFile;
    bool m_created = false;
    bool m_done = false;
};

} // namespace

EntryPath entryPath(const QString &storedName)
{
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
    QStringList parts = name.split(u'/', Qt::SkipEmptyParts);
    parts.removeAll(QStringLiteral("."));
    for (const QString &part : parts) {
        if (part == QLatin1String(".."))
            return verdict(EntryPath::Refuse, QStringLiteral("leads outside the folder"));
        if (QFile::encodeName(part).size() > NAME_MAX)
            return verdict(EntryPath::Refuse, QStringLiteral("name too long"));
    }
    if (parts.isEmpty())
        return verdict(EntryPath::Skip, QStringLiteral("no name"));
    for (const QString &part : parts) {
        if (part.startsWith(u'.'))
            return verdict(EntryPath::Skip, QStringLiteral("hidden"));
    }
    return verdict(EntryPath::Extract, QString(), parts.join(u'/'));
}

ArchiveResult unzipArchive(const QString &archivePath, const QString &targetFolder)
{
    Extraction extraction(archivePath, targetFolder);
    return extraction.run();
}

ArchiveResult unzipBeside(const QString &archivePath)
{
    ArchiveResult r;
    for (int attempt = 0; attempt < 20; ++attempt) {
        r = unzipArchive(archivePath, freeExtractionFolder(archivePath));
        if (r.status != ArchiveStatus::AlreadyExists)
            break;
    }
    return r;
}

} // namespace archive
