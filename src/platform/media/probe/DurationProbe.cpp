#include "platform/media/probe/DurationProbe.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/FileManager.h"
#include "platform/media/ffmpeg/InputFile.h"
#include "platform/media/probe/MpegAudio.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

namespace media {

namespace {

// ---- reading ---------------------------------------------------------------------------

// Reads a file through one block buffer with pread. A file that shrinks while it is read
// just ends earlier: size() follows what could be read.
class FileReader {
public:
    static constexpr qint64 kBlock = 64 * 1024;

    FileReader(int fd, qint64 size)
        : m_fd(fd)
        , m_size(size)
        , m_buf(size_t(kBlock))
    {
    }

    qint64 size() const { return m_size; }

    // n bytes at pos (n <= kBlock); nullptr when the file does not hold them all.
    const uchar *view(qint64 pos, qint64 n)
    {
        if (pos < 0 || n <= 0 || n > kBlock || pos > m_size - n)
            return nullptr;
        if (pos < m_bufPos || pos + n > m_bufPos + m_bufLen) {
            fill(pos);
            if (pos + n > m_bufPos + m_bufLen)
                return nullptr;
        }
        return m_buf.data() + (pos - m_bufPos);
    }

    // The first offset at or after pos that holds data (holes of a sparse file are skipped).
    qint64 nextData(qint64 pos)
    {
        if (pos >= m_size)
            return m_size;
        const off_t q = ::lseek(m_fd, off_t(pos), SEEK_DATA);
        if (q < 0)
            return errno == ENXIO ? m_size : pos; // ENXIO: only a hole follows
        return std::min<qint64>(q, m_size);
    }

    // Start of the block held, and how much of it; for scans over the buffer.
    const uchar *block(qint64 pos, qint64 *available)
    {
        if (pos < 0 || pos >= m_size) {
            *available = 0;
            return nullptr;
        }
        if (pos < m_bufPos || pos >= m_bufPos + m_bufLen)
            fill(pos);
        *available = std::max<qint64>(0, m_bufPos + m_bufLen - pos);
        return *available > 0 ? m_buf.data() + (pos - m_bufPos) : nullptr;
    }

private:
    void fill(qint64 pos)
    {
        m_bufPos = pos;
        m_bufLen = 0;
        const qint64 want = std::min(kBlock, m_size - pos);
        while (m_bufLen < want) {
            const ssize_t r = ::pread(m_fd, m_buf.data() + m_bufLen, size_t(want - m_bufLen), off_t(pos + m_bufLen));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            m_bufLen += r;
        }
        if (m_bufLen < want)
            m_size = pos + m_bufLen; // truncated meanwhile
    }

    int m_fd;
    qint64 m_size;
    std::vector<uchar> m_buf;
    qint64 m_bufPos = -1;
    qint64 m_bufLen = 0;
};

quint32 be32(const uchar *p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
}
quint32 le32(const uchar *p)
{
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}
quint16 le16(const uchar *p)
{
    return quint16(p[0] | (p[1] << 8));
}
qint64 be64(const uchar *p)
{
    return qint64((quint64(be32(p)) << 32) | be32(p + 4));
}
quint64 le64(const uchar *p)
{
    return quint64(le32(p)) | (quint64(le32(p + 4)) << 32);
}

// Length of an ID3v2, ID3v1 or APE tag starting at pos; 0 when none starts there.
qint64 tagLength(FileReader &r, qint64 pos)
{
    if (const uchar *t = r.view(pos, 10); t && !memcmp(t, "ID3", 3) && !((t[6] | t[7] | t[8] | t[9]) & 0x80)) {
        const qint64 size = (qint64(t[6]) << 21) | (qint64(t[7]) << 14) | (qint64(t[8]) << 7) | t[9];
        return 10 + size + ((t[5] & 0x10) ? 10 : 0);
    }
    if (const uchar *t = r.view(pos, 32); t && !memcmp(t, "APETAGEX", 8)) {
        const qint64 size = le32(t + 12); // items and footer
        const bool isHeader = t[23] & 0x20;
        return isHeader ? 32 + std::max<qint64>(size, 32) : 32; // a footer ends the tag
    }
    if (const uchar *t = r.view(pos, 3); t && !memcmp(t, "TAG", 3) && r.view(pos, 128))
        return 128;
    return 0;
}

// Skips the ID3v2 tags at the start.
qint64 skipLeadingTags(FileReader &r)
{
    qint64 pos = 0;
    for (int i = 0; i < 16; ++i) {
        const uchar *t = r.view(pos, 3);
        if (!t || memcmp(t, "ID3", 3))
            break;
        const qint64 n = tagLength(r, pos);
        if (n <= 0)
            break;
        pos += n;
    }
    return pos;
}

// ---- frame-counted streams (MP3, ADTS) ------------------------------------------------------

// What a walk over frames of one stream found: samples counted, and the frame bytes they took.
struct Walk {
    qint64 samples = 0;
    qint64 frameBytes = 0;
    double extra = 0; // seconds estimated beyond what was counted
    bool estimated = false;

    // The given bytes at the bit rate seen so far.
    void estimate(double bytes, int rate)
    {
        if (frameBytes > 0 && bytes > 0)
            extra += double(samples) / rate * bytes / double(frameBytes);
        estimated = true;
    }
    double seconds(int rate) const { return double(samples) / rate + extra; }
};

// Frame test of a stream kind: the frame length at pos, 0 when no frame of the stream starts
// there. 'Chained' also wants the next frame (when there is room for one) to be of the stream.
struct MpegStream {
    MpegHeader first;
    int rate() const { return first.sampleRate; }
    int frameAt(FileReader &r, qint64 pos, qint64 *samples, bool chained) const
    {
        const uchar *p = r.view(pos, 4);
        MpegHeader h;
        if (!p || !parseMpegHeader(p, h) || !sameMpegStream(first, h))
            return 0;
        const qint64 next = pos + h.frameLength;
        if (next > r.size())
            return 0;
        if (chained && next + 4 <= r.size()) {
            const uchar *q = r.view(next, 4);
            MpegHeader h2;
            if (!q || !parseMpegHeader(q, h2) || !sameMpegStream(h, h2))
                return 0;
        }
        *samples = h.samplesPerFrame;
        return h.frameLength;
    }
};

bool adtsHeader(const uchar *p, int &rate, int &length, int &blocks)
{
    static const int kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                   22050, 16000, 12000, 11025, 8000,  7350};
    if (p[0] != 0xFF || (p[1] & 0xF6) != 0xF0)
        return false;
    const int rateIndex = (p[2] >> 2) & 0xF;
    if (rateIndex >= 13)
        return false;
    rate = kRates[rateIndex];
    length = ((p[3] & 3) << 11) | (p[4] << 3) | (p[5] >> 5);
    blocks = (p[6] & 3) + 1;
    return length >= ((p[1] & 1) ? 7 : 9);
}

struct AdtsStream {
    int sampleRate = 0;
    int rate() const { return sampleRate; }
    int frameAt(FileReader &r, qint64 pos, qint64 *samples, bool chained) const
    {
        const uchar *p = r.view(pos, 7);
        int fr, len, blocks;
        if (!p || !adtsHeader(p, fr, len, blocks) || fr != sampleRate)
            return 0;
        const qint64 next = pos + len;
        if (next > r.size())
            return 0;
        if (chained && next + 7 <= r.size()) {
            const uchar *q = r.view(next, 7);
            int r2, l2, b2;
            if (!q || !adtsHeader(q, r2, l2, b2) || r2 != sampleRate)
                return 0;
        }
        *samples = qint64(blocks) * 1024;
        return len;
    }
};

// The next frame of the stream at or after pos, scanning at most kGapBytes of data (holes are
// skipped for free). r.size() when the file ends first; -1 when the budget runs out.
template <class Stream>
qint64 resync(FileReader &r, const Stream &stream, qint64 pos)
{
    qint64 scanned = 0;
    while (pos < r.size()) {
        const qint64 data = r.nextData(pos);
        if (data > pos) {
            pos = data;
            continue;
        }
        qint64 available = 0;
        const uchar *b = r.block(pos, &available);
        if (!b)
            break;
        const qint64 span = std::min(available, DurationProbe::kGapBytes - scanned);
        const uchar *hit = static_cast<const uchar *>(memchr(b, 0xFF, size_t(span)));
        if (!hit) {
            scanned += span;
            pos += span;
            if (scanned >= DurationProbe::kGapBytes)
                return -1;
            continue;
        }
        const qint64 at = pos + (hit - b);
        scanned += at - pos + 1;
        qint64 s;
        if (stream.frameAt(r, at, &s, true) > 0)
            return at;
        pos = at + 1;
        if (scanned >= DurationProbe::kGapBytes)
            return -1;
    }
    return r.size();
}

// Share of [from, end) that holds frames of the stream, judged by looking for a chain of
// frames near eight points of it, the last one just before the end.
template <class Stream>
double framesShare(FileReader &r, const Stream &stream, qint64 from, qint64 end)
{
    constexpr qint64 kWindow = 64 * 1024;
    constexpr int kPoints = 8;
    if (end - from <= 0)
        return 0;
    int found = 0;
    for (int i = 1; i <= kPoints; ++i) {
        const qint64 at = i < kPoints ? from + (end - from) * i / kPoints : std::max(from, end - kWindow);
        qint64 pos = r.nextData(at);
        for (const qint64 stop = std::min(end, pos + kWindow); pos + 4 <= stop; ++pos) {
            const uchar *p = r.view(pos, 1);
            if (!p || *p != 0xFF)
                continue;
            qint64 s;
            const int len = stream.frameAt(r, pos, &s, true);
            if (len > 0 && stream.frameAt(r, pos + len, &s, true) > 0) {
                ++found;
                break;
            }
        }
    }
    return double(found) / kPoints;
}

// Walks the frames of a stream from pos to the end, skipping tags and damaged stretches.
// onFrame(pos, walk) may consume a frame itself (an MP3 run header) and answer the position
// after what it took, or 0 to let the frame count as audio.
template <class Stream, class OnFrame>
Walk walkFrames(FileReader &r, const Stream &stream, qint64 pos, OnFrame &&onFrame)
{
    Walk walk;
    qint64 walked = 0;
    bool inChain = true; // pos is where the frame before ended (or a checked start)
    while (pos < r.size()) {
        qint64 s = 0;
        const int len = stream.frameAt(r, pos, &s, !inChain);
        if (len > 0) {
            inChain = true;
            if (const qint64 after = onFrame(pos, walk); after > 0) {
                pos = after;
                continue;
            }
            walk.samples += s;
            walk.frameBytes += len;
            walked += len;
            pos += len;
            if (walked >= DurationProbe::kWalkBytes && pos < r.size()) {
                walk.estimate(double(r.size() - pos), stream.rate());
                return walk;
            }
            continue;
        }
        if (const qint64 tag = tagLength(r, pos); tag > 0) {
            pos += tag;
            inChain = false;
            continue;
        }
        const qint64 next = resync(r, stream, pos + 1);
        if (next >= 0) {
            pos = next; // a checked chain
            continue;
        }
        // A long stretch without frames: the rest is estimated by the share of it that
        // looks like frames.
        const qint64 gapEnd = std::min(r.size(), pos + DurationProbe::kGapBytes);
        walk.estimate(double(r.size() - gapEnd) * framesShare(r, stream, gapEnd, r.size()), stream.rate());
        walk.estimated = true;
        return walk;
    }
    return walk;
}

// Xing / Info (with the LAME extension) or VBRI header of an MP3 run at pos.
struct RunHeader {
    qint64 frames = 0;
    qint64 bytes = 0; // 0 when not stated
    qint64 trim = 0;  // encoder delay and padding, in samples
};

bool runHeaderAt(FileReader &r, qint64 pos, const MpegHeader &h, RunHeader &out)
{
    if (h.layer != 3)
        return false;
    const int sideInfo = h.version == 1 ? (h.mono ? 17 : 32) : (h.mono ? 9 : 17);
    const qint64 xing = pos + 4 + sideInfo;
    if (const uchar *x = r.view(xing, 8); x && (!memcmp(x, "Xing", 4) || !memcmp(x, "Info", 4))) {
        const quint32 flags = be32(x + 4);
        qint64 q = xing + 8;
        if (!(flags & 1))
            return false;
        const uchar *f = r.view(q, 4);
        if (!f)
            return false;
        out.frames = be32(f);
        q += 4;
        if (flags & 2) {
            if (const uchar *b = r.view(q, 4))
                out.bytes = be32(b);
            q += 4;
        }
        if (flags & 4)
            q += 100;
        if (flags & 8)
            q += 4;
        if (const uchar *l = r.view(q, 24);
            l && (!memcmp(l, "LAME", 4) || !memcmp(l, "Lavf", 4) || !memcmp(l, "Lavc", 4))) {
            const quint32 v = (quint32(l[21]) << 16) | (quint32(l[22]) << 8) | l[23];
            out.trim = qint64(v >> 12) + qint64(v & 0xFFF);
        }
        return out.frames > 0;
    }
    if (const uchar *v = r.view(pos + 4 + 32, 18); v && !memcmp(v, "VBRI", 4)) {
        out.bytes = be32(v + 10);
        out.frames = be32(v + 14);
        return out.frames > 0;
    }
    return false;
}

// Seconds of an MPEG audio stream starting at pos; -1 when it is not one. Several runs one
// after another (files joined end to end, each with its own header) all count.
double mpegDuration(FileReader &r, qint64 pos, bool *estimated)
{
    const uchar *p = r.view(pos, 4);
    MpegStream stream;
    if (!p || !parseMpegHeader(p, stream.first))
        return -1;
    qint64 s;
    if (stream.frameAt(r, pos, &s, true) <= 0)
        return -1;

    auto onFrame = [&](qint64 at, Walk &walk) -> qint64 {
        const uchar *hp = r.view(at, 4);
        MpegHeader h;
        RunHeader run;
        if (!hp || !parseMpegHeader(hp, h) || !runHeaderAt(r, at, h, run))
            return 0;
        const qint64 samples = run.frames * h.samplesPerFrame;
        const qint64 trimmed = run.trim < samples ? samples - run.trim : samples;
        // The run's stated byte count (with or without its header frame) must end where the
        // file, a tag or the next frame begins; then the run is taken as stated.
        MpegHeader lowest = h;
        lowest.frameLength = mpegFrameLength(h, 1);
        const bool plausible = run.bytes > 0 && lowest.frameLength > 0
                               && run.frames <= run.bytes / std::max(1, lowest.frameLength - 1) + 1;
        for (const qint64 end : {at + run.bytes, at + h.frameLength + run.bytes}) {
            if (!plausible || end > r.size())
                continue;
            qint64 s2;
            if (end == r.size() || tagLength(r, end) > 0 || stream.frameAt(r, end, &s2, false) > 0) {
                walk.samples += trimmed;
                walk.frameBytes += end - at;
                return end;
            }
        }
        // Not usable as stated: the run's frames are counted one by one after its header.
        walk.samples -= std::min(run.trim, samples);
        return at + h.frameLength;
    };
    Walk walk = walkFrames(r, stream, pos, onFrame);
    *estimated = walk.estimated;
    return std::max(0.0, walk.seconds(stream.rate()));
}

// Seconds of an ADTS stream starting at pos; -1 when it is not one.
double adtsDuration(FileReader &r, qint64 pos, bool *estimated)
{
    const uchar *p = r.view(pos, 7);
    int rate, length, blocks;
    if (!p || !adtsHeader(p, rate, length, blocks))
        return -1;
    AdtsStream stream{rate};
    qint64 s;
    if (stream.frameAt(r, pos, &s, true) <= 0)
        return -1;
    Walk walk = walkFrames(r, stream, pos, [](qint64, Walk &) -> qint64 { return 0; });
    *estimated = walk.estimated;
    return walk.seconds(stream.rate());
}

// ---- WAV and CAF, from their headers -------------------------------------------------------

constexpr int kMaxChunks = 4096;

// Seconds of a WAV (RIFF, RF64 or BW64) file; -1 when the header does not say (left to the
// demuxer), 0 when the chunks before the data run past the end. A data size that is missing, 0xFFFFFFFF or runs past
// the end (a take cut short, or one past 4 GiB) counts to the end of the file.
double wavDuration(FileReader &r)
{
    const uchar *h = r.view(0, 12);
    if (!h || memcmp(h + 8, "WAVE", 4))
        return -1;
    const bool rf64 = !memcmp(h, "RF64", 4) || !memcmp(h, "BW64", 4);
    if (!rf64 && memcmp(h, "RIFF", 4))
        return -1;
    int tag = 0, blockAlign = 0;
    qint64 sampleRate = 0, factFrames = -1;
    quint64 ds64Data = 0;
    qint64 p = 12;
    for (int chunk = 0; chunk < kMaxChunks; ++chunk) {
        const uchar *c = r.view(p, 8);
        if (!c)
            break;
        const quint32 size32 = le32(c + 4);
        qint64 size = size32;
        if (!memcmp(c, "ds64", 4)) {
            if (const uchar *d = r.view(p + 8, 24))
                ds64Data = le64(d + 8);
        } else if (!memcmp(c, "fmt ", 4)) {
            const uchar *f = r.view(p + 8, 16);
            if (!f)
                return -1;
            tag = le16(f);
            sampleRate = le32(f + 4);
            blockAlign = le16(f + 12);
            if (tag == 0xFFFE) { // extensible: the sub-format's first two bytes
                const uchar *x = r.view(p + 8 + 24, 2);
                tag = x ? le16(x) : 0;
            }
        } else if (!memcmp(c, "fact", 4)) {
            if (const uchar *f = r.view(p + 8, 4))
                factFrames = le32(f);
        } else if (!memcmp(c, "data", 4)) {
            if (blockAlign <= 0 || sampleRate <= 0)
                return -1;
            const qint64 available = r.size() - (p + 8);
            qint64 bytes = available;
            if (rf64 && size32 == 0xFFFFFFFF && ds64Data > 0 && ds64Data < quint64(available))
                bytes = qint64(ds64Data);
            else if (size32 != 0xFFFFFFFF && size32 > 0 && size < available)
                bytes = size;
            if (tag == 1 || tag == 3)
                return double(bytes / blockAlign) / double(sampleRate);
            if (factFrames > 0) // compressed: the sample count it states
                return double(factFrames) / double(sampleRate);
            return -1;
        }
        if (rf64 && size32 == 0xFFFFFFFF)
            return -1; // a 64-bit size on a chunk other than data: not ours to guess
        if (size > r.size() - (p + 8))
            return 0; // a chunk before the data that runs past the end: no audio here
        p += 8 + size + (size & 1);
    }
    return -1;
}

// Seconds of a CAF file from its description, packet table and data size; -1 when the
// header does not say.
double cafDuration(FileReader &r)
{
    const uchar *h = r.view(0, 8);
    if (!h || memcmp(h, "caff", 4))
        return -1;
    double sampleRate = 0;
    qint64 bytesPerPacket = 0, framesPerPacket = 0, dataBytes = -1, validFrames = -1;
    qint64 p = 8;
    for (int chunk = 0; chunk < kMaxChunks; ++chunk) {
        const uchar *c = r.view(p, 12);
        if (!c)
            break;
        const qint64 size = be64(c + 4);
        const qint64 body = p + 12;
        if (!memcmp(c, "desc", 4)) {
            if (const uchar *d = r.view(body, 32)) {
                const quint64 bits = (quint64(be32(d)) << 32) | be32(d + 4);
                memcpy(&sampleRate, &bits, sizeof sampleRate);
                bytesPerPacket = be32(d + 16);
                framesPerPacket = be32(d + 20);
            }
        } else if (!memcmp(c, "pakt", 4)) {
            if (const uchar *d = r.view(body, 16))
                validFrames = be64(d + 8);
        } else if (!memcmp(c, "data", 4)) {
            dataBytes = r.size() - body - 4; // after the edit count
            if (size >= 4 && size - 4 < dataBytes)
                dataBytes = size - 4;
            if (size < 0)
                break; // runs to the end of the file
        }
        if (size < 0 || size > r.size() - body) // also a size whose end would overflow
            break;
        p = body + size;
    }
    if (!(sampleRate > 0) || !(sampleRate < 1e7))
        return -1;
    if (validFrames > 0)
        return double(validFrames) / sampleRate;
    if (bytesPerPacket > 0 && framesPerPacket > 0 && dataBytes >= 0)
        return double(dataBytes / bytesPerPacket * framesPerPacket) / sampleRate;
    return -1;
}

// ---- other containers, through FFmpeg -----------------------------------------------------

const char *formatHint(FileReader &r)
{
    const uchar *d = r.view(0, 12);
    if (!d)
        return nullptr;
    if (!memcmp(d + 8, "WAVE", 4))
        return "wav";
    if (!memcmp(d, "caff", 4))
        return "caf";
    if (!memcmp(d + 4, "ftyp", 4) || !memcmp(d + 4, "moov", 4))
        return "mov";
    return nullptr;
}

double containerDuration(const QString &path, const char *hint)
{
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    Q_UNUSED(quiet);
    ffmpeg::InputOptions options;
    options.deadlineMs = 5000;
    options.findStreamInfo = false; // below, at most once: a second search crashes some demuxers
    options.probeBytes = 1 << 20;
    options.analyzeMicroseconds = 2'000'000;
    options.format = hint;
    const auto file = ffmpeg::InputFile::open(path, options);
    if (!file)
        return 0;
    AVFormatContext *ctx = file->context();
    int searched = 1; // not yet
    auto search = [&] {
        if (searched > 0)
            searched = avformat_find_stream_info(ctx, nullptr) >= 0 ? 0 : -1;
        return searched == 0;
    };
    auto firstAudio = [ctx]() -> const AVStream * {
        for (unsigned i = 0; i < ctx->nb_streams; ++i)
            if (ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                return ctx->streams[i];
        return nullptr;
    };
    const AVStream *audio = firstAudio();
    if (!audio && ctx->nb_streams == 0 && search())
        audio = firstAudio();
    if (!audio)
        return 0;
    if (audio->duration != AV_NOPTS_VALUE && audio->duration > 0)
        return audio->duration * av_q2d(audio->time_base);
    if (!search())
        return 0;
    if (audio->duration != AV_NOPTS_VALUE && audio->duration > 0)
        return audio->duration * av_q2d(audio->time_base);
    if (ctx->duration != AV_NOPTS_VALUE && ctx->duration > 0)
        return double(ctx->duration) / AV_TIME_BASE;
    return 0;
}

DurationInfo probeFile(const QString &path)
{
    // Only regular files: a FIFO or a device in the folder must not block the listing.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        ::close(fd);
        return {};
    }
    FileReader r(fd, st.st_size);
    DurationInfo info;
    double seconds = wavDuration(r);
    if (seconds < 0)
        seconds = cafDuration(r);
    if (seconds < 0) {
        const qint64 pos = skipLeadingTags(r);
        if (const uchar *p = r.view(pos, 4); p && p[0] == 0xFF && (p[1] & 0xE0) == 0xE0)
            seconds = ((p[1] >> 1) & 3) == 0 ? adtsDuration(r, pos, &info.estimated)
                                             : mpegDuration(r, pos, &info.estimated);
    }
    if (seconds < 0) {
        info.estimated = false;
        ::close(fd);
        info.seconds = std::max(0.0, containerDuration(path, formatHint(r)));
        return info;
    }
    ::close(fd);
    info.seconds = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
    return info;
}

// ---- cache -----------------------------------------------------------------------------------

struct FileKey {
    qint64 size = -1;
    qint64 mtimeNs = 0;
    quint64 inode = 0;
    quint64 device = 0;
    bool operator==(const FileKey &o) const
    {
        return size == o.size && mtimeNs == o.mtimeNs && inode == o.inode && device == o.device;
    }
};

std::optional<FileKey> keyOf(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return FileKey{qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                   quint64(st.st_ino), quint64(st.st_dev)};
}

struct CacheEntry {
    FileKey key;
    DurationInfo info;
    quint64 used = 0; // order of last use
};

constexpr quint32 kCacheMagic = 0x4D4D4443; // "MMDC"
constexpr quint32 kCacheVersion = 1;
constexpr qint64 kMaxCacheFileBytes = qint64(32) << 20;
constexpr int kMaxCacheEntries = 50000;

struct Shared {
    QMutex mutex;
    QHash<QString, CacheEntry> cache;
    QString loadedFile; // the cache file the entries belong to
    bool loaded = false;
    bool dirty = false;
    bool exitHookSet = false;
    quint64 useCounter = 0;
    std::atomic<quint64> hits{0};
    // Last member: destroyed first, waiting for running probes while the cache still exists.
    QThreadPool pool;

    Shared() { pool.setMaxThreadCount(2); }

    // With the mutex held: the entries of the current environment's cache file.
    void ensureLoaded()
    {
        const QString file = DurationProbe::cacheFile();
        if (loaded && file == loadedFile)
            return;
        if (loaded && dirty)
            writeLocked(); // the previous environment's answers go to its own file
        cache.clear();
        dirty = false;
        loaded = true;
        loadedFile = file;
        if (!file.isEmpty())
            readLocked(file);
    }

    void readLocked(const QString &file)
    {
        const auto contents = foundation::FileManager::defaultManager().readRegularFile(file, kMaxCacheFileBytes);
        if (!contents)
            return;
        const QByteArray &bytes = *contents;
        QDataStream in(bytes);
        in.setVersion(QDataStream::Qt_6_4);
        quint32 magic = 0, version = 0, count = 0;
        in >> magic >> version >> count;
        if (in.status() != QDataStream::Ok || magic != kCacheMagic || version != kCacheVersion || count > kMaxCacheEntries)
            return;
        QHash<QString, CacheEntry> read;
        for (quint32 i = 0; i < count; ++i) {
            QString path;
            CacheEntry e;
            quint8 estimated = 0;
            in >> path >> e.key.size >> e.key.mtimeNs >> e.key.inode >> e.key.device >> e.info.seconds >> estimated;
            if (in.status() != QDataStream::Ok || !std::isfinite(e.info.seconds) || e.info.seconds < 0)
                return; // damaged: start empty
            e.info.estimated = estimated != 0;
            read.insert(path, e);
        }
        cache = std::move(read);
    }

    bool writeLocked()
    {
        if (!dirty || loadedFile.isEmpty())
            return true;
        // The current environment's cache folder is made when missing (a first run without
        // ~/.cache); an earlier environment's only while its parent is there (a test's folder
        // that is gone is not made again).
        const QString folder = QFileInfo(loadedFile).path();
        const bool current = loadedFile == DurationProbe::cacheFile();
        if (!QFileInfo(folder).isDir()
            && !(current ? QDir().mkpath(folder) : QFileInfo(QFileInfo(folder).path()).isDir() && QDir().mkdir(folder)))
            return false;
        std::vector<std::pair<QString, const CacheEntry *>> entries;
        entries.reserve(size_t(cache.size()));
        for (auto it = cache.cbegin(); it != cache.cend(); ++it)
            entries.emplace_back(it.key(), &it.value());
        if (entries.size() > size_t(kMaxCacheEntries)) {
            std::nth_element(entries.begin(), entries.begin() + kMaxCacheEntries, entries.end(),
                             [](const auto &a, const auto &b) { return a.second->used > b.second->used; });
            entries.resize(size_t(kMaxCacheEntries));
        }
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_4);
        out << kCacheMagic << kCacheVersion << quint32(entries.size());
        for (const auto &[path, e] : entries)
            out << path << e->key.size << e->key.mtimeNs << e->key.inode << e->key.device << e->info.seconds
                << quint8(e->info.estimated ? 1 : 0);
        if (!foundation::FileManager::defaultManager().replaceItemAtomically(loadedFile, bytes))
            return false;
        dirty = false;
        return true;
    }
};

Shared &shared()
{
    static Shared s;
    return s;
}

void saveAtExit()
{
    DurationProbe::saveCache();
}

} // namespace

QString DurationProbe::cacheFile()
{
    const QString dir = foundation::Environment::current().cacheDir;
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/durations.cache");
}

DurationInfo DurationProbe::probeInfo(const QString &path)
{
    return probeFile(path);
}

double DurationProbe::probe(const QString &path)
{
    return probeFile(path).seconds;
}

std::optional<DurationInfo> DurationProbe::cachedDuration(const QString &path)
{
    const auto key = keyOf(path);
    if (!key)
        return std::nullopt;
    Shared &s = shared();
    QMutexLocker lock(&s.mutex);
    s.ensureLoaded();
    auto it = s.cache.find(path);
    if (it == s.cache.end() || !(it->key == *key))
        return std::nullopt;
    it->used = ++s.useCounter;
    ++s.hits;
    return it->info;
}

DurationInfo DurationProbe::duration(const QString &path)
{
    if (const auto cached = cachedDuration(path))
        return *cached;
    const auto key = keyOf(path);
    if (!key)
        return {};
    const DurationInfo info = probeFile(path);
    // Stored only when the file did not change while it was read.
    if (keyOf(path) != key)
        return info;
    Shared &s = shared();
    QMutexLocker lock(&s.mutex);
    s.ensureLoaded();
    s.cache.insert(path, CacheEntry{*key, info, ++s.useCounter});
    s.dirty = true;
    if (!s.exitHookSet && QCoreApplication::instance() && !s.loadedFile.isEmpty()) {
        s.exitHookSet = true;
        qAddPostRoutine(&saveAtExit);
    }
    return info;
}

double DurationProbe::durationSeconds(const QString &path)
{
    return duration(path).seconds;
}

double DurationProbe::durationSeconds(const QString &path, qint64, const QDateTime &)
{
    return duration(path).seconds;
}

void DurationProbe::clearCache()
{
    Shared &s = shared();
    QMutexLocker lock(&s.mutex);
    s.cache.clear();
    s.dirty = false;
    s.loaded = true;
    s.loadedFile = cacheFile();
    s.hits = 0;
    if (!s.loadedFile.isEmpty())
        QFile::remove(s.loadedFile);
}

quint64 DurationProbe::cacheHits()
{
    return shared().hits;
}

bool DurationProbe::saveCache()
{
    Shared &s = shared();
    QMutexLocker lock(&s.mutex);
    return s.writeLocked();
}

// ---- asynchronous probing ------------------------------------------------------------------

struct AsyncDurationProbe::State {
    QPointer<AsyncDurationProbe> owner;                         // read on the main thread only
    QHash<QString, std::shared_ptr<std::atomic<bool>>> pending; // path -> cancelled
};

AsyncDurationProbe::AsyncDurationProbe(QObject *parent)
    : QObject(parent)
    , m_state(std::make_shared<State>())
{
    m_state->owner = this;
}

AsyncDurationProbe::~AsyncDurationProbe()
{
    cancelAll();
}

std::optional<DurationInfo> AsyncDurationProbe::request(const QString &path)
{
    if (const auto cached = DurationProbe::cachedDuration(path))
        return cached;
    if (m_state->pending.contains(path))
        return std::nullopt;
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    m_state->pending.insert(path, cancelled);
    std::shared_ptr<State> state = m_state;
    shared().pool.start([state, path, cancelled] {
        if (*cancelled)
            return;
        const DurationInfo info = DurationProbe::duration(path);
        foundation::Dispatch::mainAsync([state, path, cancelled, info] {
            if (*cancelled || !state->owner)
                return;
            state->pending.remove(path);
            AsyncDurationProbe *owner = state->owner;
            emit owner->durationReady(path, info.seconds, info.estimated);
            if (state->owner && state->pending.isEmpty()) {
                shared().pool.start([] { DurationProbe::saveCache(); });
                emit owner->finished();
            }
        });
    });
    return std::nullopt;
}

void AsyncDurationProbe::cancel(const QString &path)
{
    if (auto flag = m_state->pending.take(path))
        *flag = true;
}

void AsyncDurationProbe::cancelAll()
{
    for (const auto &flag : std::as_const(m_state->pending))
        *flag = true;
    m_state->pending.clear();
}

int AsyncDurationProbe::pendingCount() const
{
    return int(m_state->pending.size());
}

} // namespace media
