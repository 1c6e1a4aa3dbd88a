/*
 * Lists a zip archive and streams its entries using plain POSIX reads and zlib, without minizip.
 * open() finds the end record in the file's tail and follows the ZIP64 locator when there is one.
 * It then reads the whole central directory into memory and parses it into entries plus a parallel
 * vector of absolute local-header offsets. read() uses an entry's offset to find its data, which
 * is bounded by the start of the central directory. It copies or raw-inflates that data in 1 MiB
 * blocks into the caller's sink, then checks the declared size and CRC. open() resets all state
 * and must succeed before read() is useful.
 */
#include "platform/archive/ZipReader.h"

#include "platform/archive/ArchiveSupport.h"
#include "platform/foundation/Environment.h"

#include <QFile>
#include <QStringDecoder>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace archive {

using detail::failure;

namespace {

// Size of each input read and of each inflate output chunk; both buffers are allocated once per
// reader, on the first read().
constexpr qsizetype kBlock = 1 << 20;
// A central directory larger than 64 MiB is treated as damaged, which bounds the single allocation
// open() makes for it.
constexpr qint64 kMaxCentralDirectory = qint64(64) << 20;

// Upper half of code page 437.
const char16_t kCp437[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Little-endian fields of a byte range; reading past the end marks it bad instead.
class Fields {
public:
    // The bytes are not owned, so the buffer must outlive the reader.
    Fields(const char *data, qsizetype size)
        : m_p(reinterpret_cast<const uchar *>(data))
        , m_size(size)
    {
    }
    // Assembles the value from the highest byte down, so the bytes 50 4B 03 04 give 0x04034B50. An
    // overrun moves pos to the end, so every later read also fails and returns 0. Callers can
    // therefore check bad() once after a run of reads.
    quint64 get(int bytes)
    {
        if (m_pos + bytes > m_size) {
            m_bad = true;
            m_pos = m_size;
            return 0;
        }
        quint64 v = 0;
        for (int i = bytes - 1; i >= 0; --i)
            v = (v << 8) | m_p[m_pos + i];
        m_pos += bytes;
        return v;
    }
    quint16 u16() { return quint16(get(2)); }
    quint32 u32() { return quint32(get(4)); }
    quint64 u64() { return get(8); }
    QByteArray bytes(qsizetype n)
    {
        // A negative count is treated like an overrun.
        if (n < 0 || m_pos + n > m_size) {
            m_bad = true;
            m_pos = m_size;
            return {};
        }
        QByteArray b(reinterpret_cast<const char *>(m_p + m_pos), n);
        m_pos += n;
        return b;
    }
    // Goes through bytes() so that skipping past the end also marks the range bad.
    void skip(qsizetype n) { bytes(n); }
    bool bad() const { return m_bad; }
    qsizetype pos() const { return m_pos; }

private:
    const uchar *m_p;
    qsizetype m_size;
    qsizetype m_pos = 0;
    bool m_bad = false;
};

// Loops until all size bytes have arrived, retrying EINTR. End of file (n == 0) and any other
// error give false, and errno is left for readFailure().
bool readAt(int fd, qint64 offset, char *buf, qsizetype size)
{
    qsizetype done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, buf + done, size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// DOS date bits are year-1980 (9–15), month (5–8) and day (0–4). Time bits are hour (11–15),
// minute (5–10) and seconds/2 (0–4). For example, date 0x5A21 gives 45+1980 = 2025, month 1, day
// 1. A zero month or day makes an invalid QDate, and then no time is returned.
QDateTime dosDateTime(quint16 time, quint16 date)
{
    const QDate d(1980 + (date >> 9), (date >> 5) & 0xf, date & 0x1f);
    const QTime t(time >> 11, (time >> 5) & 0x3f, (time & 0x1f) * 2);
    if (!d.isValid() || !t.isValid())
        return {};
    return QDateTime(d, t, foundation::Environment::current().timeZone());
}

struct Record {
    ZipEntry entry;
    qint64 localHeader = 0;
};

} // namespace

// When the flag is set, the UTF-8 result is returned even if it had errors. Plain ASCII is valid
// UTF-8, so it always takes the first return. Only unflagged, invalid UTF-8 is mapped byte by
// byte, with bytes below 0x80 kept and the rest looked up at b - 0x80.
QString decodeEntryName(const QByteArray &raw, bool utf8Flag)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString name = utf8(raw);
    if (utf8Flag || !utf8.hasError())
        return name;
    name.clear();
    name.reserve(raw.size());
    for (char c : raw) {
        const auto b = uchar(c);
        name.append(b < 0x80 ? QChar(b) : QChar(kCp437[b - 0x80]));
    }
    return name;
}

// Owns the descriptor, which is closed in the destructor. entries and localHeaders are filled
// together, so index i in one matches index i in the other.
struct ZipReader::Private {
    int fd = -1;
    QString path;
    qint64 dataEnd = 0; // where entry data must end: the start of the central directory
    QList<ZipEntry> entries;
    std::vector<qint64> localHeaders;
    std::unique_ptr<char[]> in, out;

    ~Private()
    {
        if (fd >= 0)
            ::close(fd);
    }

    ArchiveResult damaged() const
    {
        return failure(ArchiveStatus::Damaged,
                       QStringLiteral("“%1” is not a zip archive or is damaged.").arg(detail::displayName(path)));
    }

    // Reads errno at the time of the call, so it must come right after the failing call. A zero
    // errno becomes EIO.
    ArchiveResult readFailure() const
    {
        return detail::failureFromErrno(errno ? errno : EIO, ArchiveStatus::ReadFailed,
                                        QStringLiteral("“%1” could not be read.").arg(detail::displayName(path)));
    }

    bool parseCentral(const QByteArray &cd, qint64 count, qint64 bias);
};

// Walks count fixed 46-byte headers, each followed by its name, extra field and comment. A wrong
// signature or a short buffer fails the whole directory. bias is added to every local-header
// offset to turn it into a file position.
bool ZipReader::Private::parseCentral(const QByteArray &cd, qint64 count, qint64 bias)
{
    Fields f(cd.constData(), cd.size());
    for (qint64 i = 0; i < count; ++i) {
        if (f.u32() != 0x02014b50)
            return false;
        const quint16 madeBy = f.u16();
        f.u16(); // version needed
        const quint16 flags = f.u16();
        const quint16 method = f.u16();
        const quint16 time = f.u16();
        const quint16 date = f.u16();
        const quint32 crc = f.u32();
        quint64 csize = f.u32();
        quint64 usize = f.u32();
        const quint16 nameLen = f.u16();
        const quint16 extraLen = f.u16();
        const quint16 commentLen = f.u16();
        f.u16(); // disk
        f.u16(); // internal attributes
        const quint32 external = f.u32();
        quint64 offset = f.u32();
        const QByteArray raw = f.bytes(nameLen);
        const QByteArray extra = f.bytes(extraLen);
        f.skip(commentLen);
        if (f.bad())
            return false;

        ZipEntry e;
        QString unicodePath;
        Fields x(extra.constData(), extra.size());
        // Extra fields are tag/size pairs. The walk stops once fewer than 4 bytes remain or a body
        // overruns, without failing the entry.
        while (!x.bad() && x.pos() + 4 <= extra.size()) {
            const quint16 tag = x.u16();
            const quint16 size = x.u16();
            const QByteArray body = x.bytes(size);
            if (x.bad())
                break;
            Fields b(body.constData(), body.size());
            // The ZIP64 field holds only the values whose 32-bit field is saturated, in the order
            // uncompressed, compressed, offset. For example, when only csize is 0xffffffff, the
            // body's first u64 is csize.
            if (tag == 0x0001) {
                if (usize == 0xffffffffu)
                    usize = b.u64();
                if (csize == 0xffffffffu)
                    csize = b.u64();
                if (offset == 0xffffffffu)
                    offset = b.u64();
                if (b.bad())
                    return false;
            } else if (tag == 0x5455 && size >= 5 && (b.get(1) & 1)) {
                e.modified = QDateTime::fromSecsSinceEpoch(qint32(b.u32()), Qt::UTC);
            } else if (tag == 0x7075 && size >= 5 && b.get(1) == 1) {
                // The Unicode path is used only when its CRC matches the stored raw name bytes.
                const quint32 nameCrc = b.u32();
                const QByteArray utf8 = b.bytes(size - 5);
                if (!b.bad()
                    && nameCrc == quint32(crc32(0, reinterpret_cast<const Bytef *>(raw.constData()), uInt(raw.size()))))
                    unicodePath = QString::fromUtf8(utf8);
            }
        }
        // Rejecting values above INT64_MAX keeps the qint64 casts below non-negative.
        if (usize > quint64(INT64_MAX) || csize > quint64(INT64_MAX) || offset > quint64(INT64_MAX))
            return false;
        // Bit 11 of the flags marks the name as UTF-8.
        e.name = unicodePath.isEmpty() ? decodeEntryName(raw, flags & (1u << 11)) : unicodePath;
        e.size = qint64(usize);
        e.compressedSize = qint64(csize);
        e.method = method;
        e.encrypted = (flags & 1u) || method == 99;
        e.crc = crc;
        // The high byte of version-made-by is the host system. For host 3 (Unix), the upper 16
        // bits of the external attributes carry st_mode. For host 0, bit 0x10 of the attributes
        // marks a directory, and that is trusted only for empty entries.
        const int host = madeBy >> 8;
        const quint32 mode = external >> 16;
        e.isSymLink = host == 3 && (mode & S_IFMT) == S_IFLNK;
        e.isDirectory = raw.endsWith('/') || raw.endsWith('\\') || (host == 3 && (mode & S_IFMT) == S_IFDIR)
                        || (host == 0 && (external & 0x10) && usize == 0);
        // The DOS fields are used only when no extended timestamp set the time.
        if (!e.modified.isValid())
            e.modified = dosDateTime(time, date);
        entries.append(e);
        localHeaders.push_back(qint64(offset) + bias);
    }
    return true;
}

ZipReader::ZipReader()
    : d(std::make_unique<Private>())
{
}
ZipReader::~ZipReader() = default;

const QList<ZipEntry> &ZipReader::entries() const
{
    return d->entries;
}

ArchiveResult ZipReader::open(const QString &path)
{
    // A fresh Private drops any earlier descriptor, entries and buffers, so a reader can be
    // reopened.
    d = std::make_unique<Private>();
    d->path = path;
    // O_NONBLOCK: a FIFO under the name must not wait for a writer; only a regular file is read.
    d->fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (d->fd < 0) {
        if (errno == ENOENT)
            return failure(ArchiveStatus::NotFound,
                           QStringLiteral("“%1” could not be found.").arg(detail::displayName(path)));
        return d->readFailure();
    }
    struct stat st;
    // 22 bytes is the smallest possible end record, so anything shorter is not an archive.
    if (::fstat(d->fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 22)
        return d->damaged();
    const qint64 size = st.st_size;

    // End record: the last "PK\5\6" whose comment reaches no further than the end.
    const qsizetype tailSize = qsizetype(std::min<qint64>(size, 22 + 0xffff));
    QByteArray tail(tailSize, Qt::Uninitialized);
    if (!readAt(d->fd, size - tailSize, tail.data(), tailSize))
        return d->readFailure();
    qsizetype at = -1;
    // Scans backwards so the last candidate wins. A candidate is accepted only if its comment
    // length, at offset 20, fits the tail. For example, a record at i = 978 in a 1000-byte tail
    // must have an empty comment.
    for (qsizetype i = tailSize - 22; i >= 0; --i) {
        if (tail[i] == 'P' && tail[i + 1] == 'K' && tail[i + 2] == 5 && tail[i + 3] == 6) {
            Fields c(tail.constData() + i + 20, 2);
            if (i + 22 + c.u16() <= tailSize) {
                at = i;
                break;
            }
        }
    }
    if (at < 0)
        return d->damaged();
    const qint64 eocd = size - tailSize + at;
    // Reads, in order: this disk, the directory's disk, the entries on this disk (skipped), total
    // entries, directory size and directory offset.
    Fields e(tail.constData() + at + 4, 18);
    const quint16 disk = e.u16(), cdDisk = e.u16();
    e.u16();
    quint64 count = e.u16();
    quint64 cdSize = e.u32();
    quint64 cdOffset = e.u32();
    qint64 cdEnd = eocd;

    // ZIP64: the locator just before the end record points at the ZIP64 end record.
    if (eocd >= 20) {
        char loc[20];
        if (!readAt(d->fd, eocd - 20, loc, 20))
            return d->readFailure();
        Fields l(loc, 20);
        // The locator holds its signature, a disk number (skipped) and the ZIP64 record's offset.
        if (l.u32() == 0x07064b50) {
            l.u32();
            const quint64 record = l.u64();
            char rec[56];
            // The 56-byte fixed part of the ZIP64 record must lie wholly before the locator.
            if (record > quint64(eocd - 20) || quint64(eocd - 20) - record < 56
                || !readAt(d->fd, qint64(record), rec, 56))
                return d->damaged();
            Fields r(rec, 56);
            if (r.u32() != 0x06064b50)
                return d->damaged();
            r.u64(); // record size
            r.u16(); // made by
            r.u16(); // needed
            if (r.u32() != 0 || r.u32() != 0)
                return failure(ArchiveStatus::Unsupported,
                               QStringLiteral("“%1” is split over several files, which is not supported.")
                                   .arg(detail::displayName(path)));
            r.u64();
            count = r.u64();
            cdSize = r.u64();
            cdOffset = r.u64();
            // The directory ends where the ZIP64 record begins, not at the plain end record.
            cdEnd = qint64(record);
        }
    } else if (disk != 0 || cdDisk != 0) {
        return failure(
            ArchiveStatus::Unsupported,
            QStringLiteral("“%1” is split over several files, which is not supported.").arg(detail::displayName(path)));
    }
    if (cdSize > quint64(cdEnd) || cdOffset > quint64(cdEnd))
        return d->damaged();
    // Data before the archive (a self-extractor): offsets are relative to where it starts.
    const qint64 cdStart = cdEnd - qint64(cdSize);
    const qint64 bias = cdStart - qint64(cdOffset);
    // Each central header is at least 46 bytes, so a 460-byte directory holds at most 10 entries.
    // Absurd counts are rejected before parsing.
    if (bias < 0 || cdSize > quint64(kMaxCentralDirectory) || count > cdSize / 46)
        return d->damaged();
    QByteArray cd(qsizetype(cdSize), Qt::Uninitialized);
    if (!readAt(d->fd, cdStart, cd.data(), cd.size()))
        return d->readFailure();
    if (!d->parseCentral(cd, qint64(count), bias))
        return d->damaged();
    // Entry data must end before this point.
    d->dataEnd = cdStart;
    ArchiveResult r;
    r.path = path;
    r.entries = d->entries.size();
    return r;
}

ArchiveResult ZipReader::read(int index, const Sink &sink, bool *sinkFailed)
{
    if (sinkFailed)
        *sinkFailed = false;
    if (d->fd < 0 || index < 0 || index >= d->entries.size())
        return d->damaged();
    const ZipEntry &e = d->entries[index];
    if (e.encrypted)
        return failure(
            ArchiveStatus::Encrypted,
            QStringLiteral("“%1” is protected by a password and cannot be opened.").arg(detail::displayName(d->path)));
    if (e.method != 0 && e.method != Z_DEFLATED)
        return failure(
            ArchiveStatus::Unsupported,
            QStringLiteral("“%1” uses a compression method that is not supported.").arg(detail::displayName(d->path)));

    char header[30];
    const qint64 local = d->localHeaders[size_t(index)];
    // The local header has 30 fixed bytes, and they must lie before the central directory.
    if (local + 30 > d->dataEnd || !readAt(d->fd, local, header, 30))
        return d->damaged();
    Fields h(header, 30);
    if (h.u32() != 0x04034b50)
        return d->damaged();
    // Skips to the name and extra lengths at offset 26. The local copies of sizes and CRC are
    // ignored in favour of the central ones. For example, a header at 100 with lengths 8 and 28
    // gives data at 166.
    h.skip(22);
    const qint64 dataStart = local + 30 + h.u16() + h.u16();
    // The compressed data must fit before the directory. A stored entry must declare equal sizes.
    if (dataStart > d->dataEnd || e.compressedSize > d->dataEnd - dataStart
        || (e.method == 0 && e.compressedSize != e.size))
        return d->damaged();

    if (!d->in) {
        d->in.reset(new char[kBlock]);
        d->out.reset(new char[kBlock]);
    }
    ::posix_fadvise(d->fd, dataStart, e.compressedSize, POSIX_FADV_SEQUENTIAL);
    z_stream z{};
    // Negative window bits select raw deflate with no zlib header, which is how zip stores it.
    if (e.method == Z_DEFLATED && inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return d->damaged();
    // Calls inflateEnd on every return path, but only when inflateInit2 ran.
    struct Ender {
        z_stream *z;
        bool active;
        ~Ender()
        {
            if (active)
                inflateEnd(z);
        }
    } ender{&z, e.method == Z_DEFLATED};

    uLong crc = crc32(0, nullptr, 0);
    qint64 readPos = dataStart, remaining = e.compressedSize, produced = 0;
    bool ended = e.method == 0;
    // The CRC and the byte count advance before the sink is called, so the final check covers
    // everything delivered.
    auto deliver = [&](const char *p, qsizetype n) {
        crc = crc32(crc, reinterpret_cast<const Bytef *>(p), uInt(n));
        produced += n;
        if (!sink(p, n)) {
            if (sinkFailed)
                *sinkFailed = true;
            return false;
        }
        return true;
    };
    // Never reads past compressedSize, so trailing bytes of the next entry are not consumed.
    auto readBlock = [&]() -> qsizetype {
        const qsizetype n = qsizetype(std::min<qint64>(remaining, kBlock));
        if (!readAt(d->fd, readPos, d->in.get(), n))
            return -1;
        readPos += n;
        remaining -= n;
        return n;
    };
    if (e.method == 0) {
        while (remaining > 0) {
            const qsizetype n = readBlock();
            if (n < 0)
                return d->readFailure();
            if (!deliver(d->in.get(), n))
                return failure(ArchiveStatus::WriteFailed, QString());
        }
    } else {
        // Inflate until the stream ends; output may still be pending when the input is used up.
        for (;;) {
            // Refills only once the input is used up. After the last block, inflate keeps being
            // called to drain pending output.
            if (z.avail_in == 0 && remaining > 0) {
                const qsizetype n = readBlock();
                if (n < 0)
                    return d->readFailure();
                z.next_in = reinterpret_cast<Bytef *>(d->in.get());
                z.avail_in = uInt(n);
            }
            const uInt inBefore = z.avail_in;
            z.next_out = reinterpret_cast<Bytef *>(d->out.get());
            z.avail_out = uInt(kBlock);
            // Z_BUF_ERROR only means no progress was possible on this call; the check at the end
            // of the loop decides what that means.
            const int rc = inflate(&z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                return d->damaged();
            const qsizetype n = qsizetype(kBlock - z.avail_out);
            // An entry that inflates beyond its declared size is stopped before the excess block
            // reaches the sink. For example, with 10 bytes declared and 12 produced at once, the
            // reader reports damaged and delivers nothing from that block.
            if (n > e.size - produced) // never more than declared
                return d->damaged();
            if (n > 0 && !deliver(d->out.get(), n))
                return failure(ArchiveStatus::WriteFailed, QString());
            if (rc == Z_STREAM_END) {
                ended = true;
                break;
            }
            // No input left and room left over: the stream is cut short. No progress at all:
            // damaged.
            if ((z.avail_in == 0 && remaining == 0 && z.avail_out > 0) || (n == 0 && z.avail_in == inBefore))
                break;
        }
    }
    // A stream that broke off early, a size mismatch or a CRC mismatch all end as damaged, even
    // after the sink has received data.
    if (!ended || produced != e.size || quint32(crc) != e.crc)
        return d->damaged();
    return {};
}

} // namespace archive
