/*
 * Adapts an open file descriptor to minizip's 64-bit file callback table. The constructor wraps
 * the descriptor in a stdio stream with a large buffer and points each callback at a static member
 * whose opaque pointer is this object. Every callback keeps only the first errno seen in m_errno.
 * finish closes the stream once, whether it is called directly or through the close callback, so
 * errors from the final flush are recorded too.
 */
#include "platform/archive/ZipFileIo.h"

#include <cerrno>
#include <unistd.h>

namespace archive::detail {

namespace {
// 1048576 bytes of full buffering, so zip reads and writes reach the descriptor in large blocks.
constexpr size_t kBufferSize = 1 << 20;
}

ZipFileIo::ZipFileIo(int fd, const char *mode)
{
    // The descriptor belongs to this object from here on: if fdopen fails, it is closed right
    // away.
    if (fd < 0)
        return;
    m_file = ::fdopen(fd, mode);
    if (!m_file) {
        ::close(fd);
        return;
    }
    std::setvbuf(m_file, nullptr, _IOFBF, kBufferSize);
    m_def.zopen64_file = &ZipFileIo::open;
    m_def.zread_file = &ZipFileIo::read;
    m_def.zwrite_file = &ZipFileIo::write;
    m_def.ztell64_file = &ZipFileIo::tell;
    m_def.zseek64_file = &ZipFileIo::seek;
    m_def.zclose_file = &ZipFileIo::close;
    m_def.zerror_file = &ZipFileIo::error;
    m_def.opaque = this;
}

ZipFileIo::~ZipFileIo()
{
    finish();
}

bool ZipFileIo::finish()
{
    // Repeated calls change nothing and return the status recorded so far.
    if (!m_file || m_closed)
        return m_errno == 0;
    m_closed = true;
    // fclose flushes buffered writes, so a full disk may first show up here.
    if (std::fclose(m_file) != 0 && m_errno == 0)
        m_errno = errno ? errno : EIO;
    return m_errno == 0;
}

voidpf ZipFileIo::open(voidpf opaque, const void *, int)
{
    auto *self = static_cast<ZipFileIo *>(opaque);
    // The name and mode are ignored; it hands back the stream opened in the constructor, or null
    // once the stream has been closed.
    return self->m_closed ? nullptr : self->m_file;
}

uLong ZipFileIo::read(voidpf opaque, voidpf stream, void *buf, uLong size)
{
    auto *self = static_cast<ZipFileIo *>(opaque);
    const size_t n = std::fread(buf, 1, size, static_cast<std::FILE *>(stream));
    // A short read without the stream's error flag is end of file and records nothing.
    if (n < size && std::ferror(static_cast<std::FILE *>(stream)) && self->m_errno == 0)
        self->m_errno = errno ? errno : EIO;
    return uLong(n);
}

uLong ZipFileIo::write(voidpf opaque, voidpf stream, const void *buf, uLong size)
{
    auto *self = static_cast<ZipFileIo *>(opaque);
    const size_t n = std::fwrite(buf, 1, size, static_cast<std::FILE *>(stream));
    if (n < size && self->m_errno == 0)
        self->m_errno = errno ? errno : EIO;
    return uLong(n);
}

ZPOS64_T ZipFileIo::tell(voidpf, voidpf stream)
{
    const off_t pos = ::ftello(static_cast<std::FILE *>(stream));
    // A failed ftello is reported as all bits set.
    return pos < 0 ? ZPOS64_T(-1) : ZPOS64_T(pos);
}

long ZipFileIo::seek(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin)
{
    int whence = SEEK_SET;
    // An unknown origin is treated as SEEK_SET.
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_CUR:
        whence = SEEK_CUR;
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        whence = SEEK_END;
        break;
    default:
        whence = SEEK_SET;
        break;
    }
    if (::fseeko(static_cast<std::FILE *>(stream), off_t(offset), whence) != 0) {
        auto *self = static_cast<ZipFileIo *>(opaque);
        if (self->m_errno == 0)
            self->m_errno = errno ? errno : EIO;
        return -1;
    }
    return 0;
}

int ZipFileIo::close(voidpf opaque, voidpf)
{
    return static_cast<ZipFileIo *>(opaque)->finish() ? 0 : -1;
}

int ZipFileIo::error(voidpf opaque, voidpf stream)
{
    // Nonzero if the stream has its error flag set or any errno was recorded, including one from a
    // seek or a failed close.
    return std::ferror(static_cast<std::FILE *>(stream)) || static_cast<ZipFileIo *>(opaque)->m_errno != 0;
}

} // namespace archive::detail
