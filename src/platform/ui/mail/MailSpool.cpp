/*
 * Copies attachments into a private folder per message under the spool root, and sweeps out old
 * folders. spoolAttachments creates the root with mode 0700, makes a unique folder with mkdtemp,
 * then one numbered sub-folder per attachment holding a file named by safeFileName. Data
 * attachments are written directly; file attachments are streamed through copyInto in 1 MiB
 * blocks. removeStale works on its own, judging each entry of the root by its modification time.
 */
#include "platform/ui/mail/MailSpool.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace ui::MailSpool {

namespace {

constexpr size_t kBlock = 1 << 20;

// Loops because write may take only part of the bytes. A call interrupted by a signal is retried;
// any other failure or a zero count gives false.
bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool copyInto(int out, const QString &from)
{
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    std::unique_ptr<char[]> buffer(new char[kBlock]);
    bool ok = true;
    // Reads until end of file (read answers 0) or an error, passing each block to writeAll. A
    // failed write stops the loop with ok false.
    for (;;) {
        const ssize_t n = ::read(in, buffer.get(), kBlock);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0 || !(ok = writeAll(out, buffer.get(), size_t(n))))
            break;
    }
    ::close(in);
    return ok;
}

} // namespace

QString root()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/mail-spool");
}

QString safeFileName(const QString &fileName)
{
    QString name;
    for (QChar c : fileName) {
        const char16_t u = c.unicode();
        name.append(u < 0x20 || u == 0x7f || (u >= 0x80 && u <= 0x9f) || c == u'/' || c == u'\\' ? QChar(u'_') : c);
    }
    name = name.trimmed();
    // Example: "../etc" becomes ".._etc", then "_._etc". A name of "." becomes "_", and so
    // "attachment".
    if (name.startsWith(u'.'))
        name[0] = u'_';
    // Drops leading characters until the encoded name fits in one path component, so the extension
    // survives: an ASCII name of NAME_MAX + 10 bytes loses its first 10.
    while (QFile::encodeName(name).size() > NAME_MAX)
        name.remove(0, 1);
    return name.isEmpty() || name == QLatin1String("_") ? QStringLiteral("attachment") : name;
}

QStringList spoolAttachments(const QList<MailAttachment> &attachments, QString *error, const QString &spoolRoot)
{
    const auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return QStringList();
    };
    // chmod also narrows a root that already existed with wider rights.
    if (!QDir().mkpath(spoolRoot) || ::chmod(QFile::encodeName(spoolRoot).constData(), 0700) != 0)
        return fail(QStringLiteral("The attachments could not be prepared (%1).")
                        .arg(QString::fromLocal8Bit(std::strerror(errno))));
    QByteArray folder = QFile::encodeName(spoolRoot) + "/XXXXXX";
    if (!::mkdtemp(folder.data()))
        return fail(QStringLiteral("The attachments could not be prepared (%1).")
                        .arg(QString::fromLocal8Bit(std::strerror(errno))));
    QStringList paths;
    for (int i = 0; i < attachments.size(); ++i) {
        const MailAttachment &a = attachments[i];
        // Sub-folders 1, 2, ... keep attachments with equal names apart, and O_EXCL refuses a file
        // that is already there.
        const QByteArray sub = folder + '/' + QByteArray::number(i + 1);
        const QByteArray path = sub + '/' + QFile::encodeName(safeFileName(a.fileName));
        int fd = -1;
        if (::mkdir(sub.constData(), 0700) == 0)
            fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const bool ok = fd >= 0
                        && (a.filePath.isEmpty() ? writeAll(fd, a.data.constData(), size_t(a.data.size()))
                                                 : copyInto(fd, a.filePath));
        const bool closed = fd >= 0 && ::close(fd) == 0;
        // On any failure the whole message folder is removed, so no partial spool is left and the
        // caller gets no paths.
        if (!ok || !closed) {
            QDir(QFile::decodeName(folder)).removeRecursively();
            return fail(QStringLiteral("The attachment “%1” could not be read.").arg(a.fileName));
        }
        paths.append(QFile::decodeName(path));
    }
    return paths;
}

void removeStale(qint64 maxAgeSeconds, const QString &spoolRoot)
{
    const QDir dir(spoolRoot);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (const QString &name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        struct stat st;
        // lstat judges a link itself, and unlink removes the link without touching its target.
        // With the default 86400 seconds, an entry last changed 90000 seconds ago is removed.
        if (::lstat(path.constData(), &st) != 0 || now - st.st_mtim.tv_sec < maxAgeSeconds)
            continue;
        if (S_ISDIR(st.st_mode))
            QDir(dir.filePath(name)).removeRecursively();
        else
            ::unlink(path.constData());
    }
}

} // namespace ui::MailSpool
