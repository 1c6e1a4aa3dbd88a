#pragma once

#include <minizip/ioapi.h>

#include <cstdio>

namespace archive::detail {

// minizip file functions over a file we opened ourselves (so we choose the flags: O_EXCL,
// O_NOFOLLOW, O_CLOEXEC), with a large stdio buffer. minizip's "file name" is ignored.
// The first errno of a failed read or write is kept, so ENOSPC can be told apart.
class ZipFileIo {
public:
    // Takes ownership of fd; mode is "rb" or "wb".
    ZipFileIo(int fd, const char *mode);
    ~ZipFileIo();
    ZipFileIo(const ZipFileIo &) = delete;
    ZipFileIo &operator=(const ZipFileIo &) = delete;

    bool isValid() const { return m_file != nullptr; }
    zlib_filefunc64_def *functions() { return &m_def; }
    int lastErrno() const { return m_errno; }
    // Flushes and closes if minizip has not; answers false (errno kept) when the flush failed.
    bool finish();

private:
    static voidpf open(voidpf opaque, const void *filename, int mode);
    static uLong read(voidpf opaque, voidpf stream, void *buf, uLong size);
    static uLong write(voidpf opaque, voidpf stream, const void *buf, uLong size);
    static ZPOS64_T tell(voidpf opaque, voidpf stream);
    static long seek(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin);
    static int close(voidpf opaque, voidpf stream);
    static int error(voidpf opaque, voidpf stream);

    std::FILE *m_file = nullptr;
    bool m_closed = false;
    int m_errno = 0;
    zlib_filefunc64_def m_def{};
};

} // namespace archive::detail
