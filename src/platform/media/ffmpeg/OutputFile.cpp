/*
 * Writes FFmpeg output to a temporary file through its own descriptor. create makes a temporary
 * name in the destination folder, opens it exclusively and wraps the descriptor in a writable
 * AVIOContext whose write and seek callbacks receive the OutputFile as opaque. write keeps the
 * first error in m_errno. commit flushes, checks that error and the context's, syncs and closes
 * the descriptor, then moves the file onto the final path. The temporary is released only after a
 * successful move.
 */
#include "platform/media/ffmpeg/OutputFile.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/TemporaryNames.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/mem.h>
}

namespace media::ffmpeg {

namespace {

constexpr int kIoBufferBytes = 64 * 1024;

QString message(const char *text)
{
    return QCoreApplication::translate("media", text);
}

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

std::unique_ptr<OutputFile> OutputFile::create(const QString &path, QString *error)
{
    std::unique_ptr<OutputFile> file(new OutputFile);
    file->m_path = path;
    const QFileInfo info(path);
    file->m_temp = foundation::TemporaryName(info.absolutePath());
    // Starts with the name's own error, so a failure to make the name reports its code; once the
    // name is valid, errno from open replaces it.
    int err = file->m_temp.error().code;
    if (file->m_temp.isValid()) {
        // O_EXCL fails when the name exists and O_NOFOLLOW refuses a symlink; 0666 is then trimmed
        // by the umask.
        file->m_fd = ::open(file->m_temp.nativePath().constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            0666);
        err = errno;
    }
    if (file->m_fd < 0) {
        if (error)
            *error = message("Cannot create “%1”: %2").arg(info.fileName(), systemError(err));
        return nullptr;
    }
    auto *buffer = static_cast<unsigned char *>(av_malloc(kIoBufferBytes));
    // write_flag 1 with no read callback; seek lets muxers go back and patch headers.
    file->m_io = avio_alloc_context(buffer, kIoBufferBytes, 1, file.get(), nullptr, &OutputFile::write,
                                    &OutputFile::seek);
    if (!file->m_io) {
        av_free(buffer);
        if (error)
            *error = message("Out of memory writing “%1”.").arg(info.fileName());
        return nullptr;
    }
    return file;
}

OutputFile::~OutputFile()
{
    if (m_io) {
        // The buffer is freed through the context, which holds the one currently in use.
        av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }
    if (m_fd >= 0)
        ::close(m_fd);
}

int OutputFile::write(void *opaque, uint8_t *buf, int size)
{
    auto *file = static_cast<OutputFile *>(opaque);
    int done = 0;
    // Loops until every byte is written, so short writes continue and signal interruptions retry.
    while (done < size) {
        const ssize_t n = ::write(file->m_fd, buf + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes is treated as ENOSPC. Only the first error is kept, so later
        // failures report the original cause.
        if (n <= 0) {
            if (!file->m_errno)
                file->m_errno = n < 0 ? errno : ENOSPC;
            return AVERROR(file->m_errno);
        }
        done += int(n);
    }
    return done;
}

int64_t OutputFile::seek(void *opaque, int64_t offset, int whence)
{
    auto *file = static_cast<OutputFile *>(opaque);
    // Reads the size with fstat each time rather than caching it, because writing grows the file.
    if (whence & AVSEEK_SIZE) {
        struct stat st;
        return ::fstat(file->m_fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(file->m_fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : int64_t(at);
}

bool OutputFile::commit(QString *error)
{
    const QString name = QFileInfo(m_path).fileName();
    auto fail = [&](int code) {
        if (error)
            *error = message("Cannot write “%1”: %2").arg(name, systemError(code));
        return false;
    };
    // A second commit succeeds without doing anything.
    if (m_committed)
        return true;
    // Flushing first makes buffered bytes pass through write, so their errors show up below.
    avio_flush(m_io);
    // m_io->error covers errors FFmpeg recorded itself; with no errno of ours, EIO is reported.
    if (m_errno || m_io->error < 0)
        return fail(m_errno ? m_errno : EIO);
    // The data is synced before the name appears, not after.
    if (::fsync(m_fd) != 0)
        return fail(errno);
    if (::close(m_fd) != 0) {
        // The descriptor is cleared even when close fails, so the destructor does not close it
        // again.
        m_fd = -1;
        return fail(errno);
    }
    m_fd = -1;
    foundation::FileError moveError;
    // EEXIST, meaning something is already at the path, gets its own message; other failures use
    // the move's message.
    if (!foundation::FileManager::defaultManager().moveItem(m_temp.path(), m_path, &moveError)) {
        if (error)
            *error = moveError.code == EEXIST ? message("A file named “%1” already exists.").arg(name)
                                              : moveError.message;
        return false;
    }
    m_temp.release();
    m_committed = true;
    return true;
}

} // namespace media::ffmpeg
