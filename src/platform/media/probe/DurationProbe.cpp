#include "platform/media/probe/DurationProbe.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace media {

namespace {

// Files up to this size are read whole rather than mapped.
constexpr qint64 kReadWholeBytes = 1 << 20;

// ---- MPEG audio (MP3) -------------------------------------------------------------------

struct MpegHeader {
    int version = 0;        // 1 = MPEG-1, 2 = MPEG-2, 25 = MPEG-2.5
    int layer = 0;          // 1..3
    int sampleRate = 0;
    int frameLength = 0;    // bytes
    int samplesPerFrame = 0;
    bool mono = false;
};

bool parseMpegHeader(const uchar *p, MpegHeader &h)
{
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return false;
    const int versionBits = (p[1] >> 3) & 3;
    const int layerBits = (p[1] >> 1) & 3;
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return false;   // reserved values; free format is left to the demuxer
    static const int kRates[3] = {44100, 48000, 32000};
    static const int kBitrates[2][3][15] = {
        // MPEG-1: layer I, II, III
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        // MPEG-2 / 2.5: layer I, II, III
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
    };
    h.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    h.layer = 4 - layerBits;
    h.sampleRate = kRates[rateIndex] / (h.version == 1 ? 1 : h.version == 2 ? 2 : 4);
    const int lsf = h.version == 1 ? 0 : 1;
    const int bitrate = kBitrates[lsf][h.layer - 1][bitrateIndex] * 1000;
    const int padding = (p[2] >> 1) & 1;
    if (h.layer == 1) {
        h.samplesPerFrame = 384;
        h.frameLength = (12 * bitrate / h.sampleRate + padding) * 4;
    } else if (h.layer == 2 || !lsf) {
        h.samplesPerFrame = 1152;
        h.frameLength = 144 * bitrate / h.sampleRate + padding;
    } else {
        h.samplesPerFrame = 576;
        h.frameLength = 72 * bitrate / h.sampleRate + padding;
    }
    h.mono = (p[3] >> 6) == 3;
    return h.frameLength >= 4;
}

bool sameStream(const MpegHeader &a, const MpegHeader &b)
{
    return a.version == b.version && a.layer == b.layer && a.sampleRate == b.sampleRate;
}

quint32 be32(const uchar *p) { return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3]; }

// A header at pos whose next frame, when there is room for one, is of the same stream.
bool mpegFrameAt(const uchar *d, qint64 n, qint64 pos, MpegHeader &h, const MpegHeader *stream)
{
    if (pos + 4 > n || !parseMpegHeader(d + pos, h))
        return false;
    if (stream && !sameStream(*stream, h))
        return false;
    const qint64 next = pos + h.frameLength;
    if (next > n)
        return false;
    if (next + 4 > n)
        return true;
    MpegHeader h2;
    return parseMpegHeader(d + next, h2) && sameStream(h, h2);
}

// Seconds of an MPEG audio stream starting at pos; -1 when it is not one.
double mpegDuration(const uchar *d, qint64 n, qint64 pos)
{
    MpegHeader first;
    if (!mpegFrameAt(d, n, pos, first, nullptr))
        return -1;

    // Xing / Info header (with the LAME extension), or VBRI, in the first frame.
    const int sideInfo = first.version == 1 ? (first.mono ? 17 : 32) : (first.mono ? 9 : 17);
    const qint64 xing = pos + 4 + sideInfo;
    if (first.layer == 3 && xing + 8 <= n && (!memcmp(d + xing, "Xing", 4) || !memcmp(d + xing, "Info", 4))) {
        const quint32 flags = be32(d + xing + 4);
        qint64 q = xing + 8;
        if ((flags & 1) && q + 4 <= n) {
            const qint64 frames = be32(d + q);
            q += 4;
            if (flags & 2) q += 4;
            if (flags & 4) q += 100;
            if (flags & 8) q += 4;
            qint64 samples = frames * first.samplesPerFrame;
            if (q + 24 <= n && (!memcmp(d + q, "LAME", 4) || !memcmp(d + q, "Lavf", 4) || !memcmp(d + q, "Lavc", 4))) {
                const quint32 v = (quint32(d[q + 21]) << 16) | (quint32(d[q + 22]) << 8) | d[q + 23];
                const qint64 trimmed = samples - qint64(v >> 12) - qint64(v & 0xFFF);
                if (trimmed > 0)
                    samples = trimmed;
            }
            if (frames > 0)
                return double(samples) / first.sampleRate;
        }
    }
    const qint64 vbri = pos + 4 + 32;
    if (first.layer == 3 && vbri + 18 <= n && !memcmp(d + vbri, "VBRI", 4)) {
        const qint64 frames = be32(d + vbri + 14);
        if (frames > 0)
            return double(frames * first.samplesPerFrame) / first.sampleRate;
    }

    // No stored length: count the complete frames, skipping over damaged stretches.
    qint64 samples = 0;
    qint64 p = pos;
    MpegHeader h;
    while (p + 4 <= n) {
        if (mpegFrameAt(d, n, p, h, &first)) {
            samples += h.samplesPerFrame;
            p += h.frameLength;
            continue;
        }
        if (!memcmp(d + p, "TAG", 3) || (p + 8 <= n && !memcmp(d + p, "APETAGEX", 8)))
            break;
        ++p;
    }
    return double(samples) / first.sampleRate;
}

// ---- ADTS AAC ---------------------------------------------------------------------------

bool adtsHeaderAt(const uchar *p, qint64 room, int &sampleRate, int &length, int &blocks)
{
    static const int kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                   22050, 16000, 12000, 11025, 8000, 7350};
    if (room < 7 || p[0] != 0xFF || (p[1] & 0xF6) != 0xF0)
        return false;
    const int rateIndex = (p[2] >> 2) & 0xF;
    if (rateIndex >= 13)
        return false;
    sampleRate = kRates[rateIndex];
    length = ((p[3] & 3) << 11) | (p[4] << 3) | (p[5] >> 5);
    blocks = (p[6] & 3) + 1;
    const int headerLength = (p[1] & 1) ? 7 : 9;
    return length >= headerLength;
}

// Seconds of an ADTS stream starting at pos (1024 samples per raw data block); -1 when it
// is not one.
double adtsDuration(const uchar *d, qint64 n, qint64 pos)
{
    int rate = 0, length = 0, blocks = 0;
    if (!adtsHeaderAt(d + pos, n - pos, rate, length, blocks))
        return -1;
    const int firstRate = rate;
    {   // the next frame must follow, unless this one ends the file
        const qint64 next = pos + length;
        int r2, l2, b2;
        if (next > n || (next + 7 <= n && !(adtsHeaderAt(d + next, n - next, r2, l2, b2) && r2 == rate)))
            return -1;
    }
    qint64 samples = 0;
    qint64 p = pos;
    while (p + 7 <= n) {
        if (adtsHeaderAt(d + p, n - p, rate, length, blocks) && rate == firstRate && p + length <= n) {
            samples += qint64(blocks) * 1024;
            p += length;
            continue;
        }
        if (!memcmp(d + p, "TAG", 3) || (p + 8 <= n && !memcmp(d + p, "APETAGEX", 8)))
            break;
        ++p;   // damaged: look for the next frame
    }
    return double(samples) / firstRate;
}

// Skips ID3v2 tags at the start.
qint64 skipId3v2(const uchar *d, qint64 n)
{
    qint64 pos = 0;
    while (pos + 10 <= n && !memcmp(d + pos, "ID3", 3)) {
        const uchar *t = d + pos;
        if ((t[6] | t[7] | t[8] | t[9]) & 0x80)
            break;
        const qint64 size = (qint64(t[6]) << 21) | (qint64(t[7]) << 14) | (qint64(t[8]) << 7) | t[9];
        pos += 10 + size + ((t[5] & 0x10) ? 10 : 0);
    }
    return pos;
}

// ---- WAV and CAF, from their headers -----------------------------------------------------

quint32 le32(const uchar *p) { return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24); }
quint16 le16(const uchar *p) { return quint16(p[0] | (p[1] << 8)); }
qint64 be64(const uchar *p) { return qint64((quint64(be32(p)) << 32) | be32(p + 4)); }

// Seconds of a PCM WAV file; -1 when the header does not say (left to the demuxer).
// A data size that is missing or runs past the end (a take cut short) counts to the end.
double wavDuration(const uchar *d, qint64 n)
{
    if (n < 12 || memcmp(d, "RIFF", 4) || memcmp(d + 8, "WAVE", 4))
        return -1;
    int blockAlign = 0, sampleRate = 0;
    qint64 p = 12;
    while (p + 8 <= n) {
        const qint64 size = le32(d + p + 4);
        if (!memcmp(d + p, "fmt ", 4) && p + 8 + 16 <= n) {
            const int tag = le16(d + p + 8);
            if (tag != 1 && tag != 3 && tag != 0xFFFE)
                return -1;
            sampleRate = int(le32(d + p + 12));
            blockAlign = le16(d + p + 20);
        } else if (!memcmp(d + p, "data", 4)) {
            if (blockAlign <= 0 || sampleRate <= 0)
                return -1;
            qint64 bytes = n - (p + 8);
            if (size > 0 && size < bytes)
                bytes = size;
            return double(bytes / blockAlign) / sampleRate;
        }
        p += 8 + size + (size & 1);
    }
    return -1;
}

// Seconds of a CAF file from its description, packet table and data size; -1 when the
// header does not say.
double cafDuration(const uchar *d, qint64 n)
{
    if (n < 8 || memcmp(d, "caff", 4))
        return -1;
    double sampleRate = 0;
    qint64 bytesPerPacket = 0, framesPerPacket = 0, dataBytes = -1, validFrames = -1;
    qint64 p = 8;
    while (p + 12 <= n) {
        const qint64 size = be64(d + p + 4);
        const qint64 body = p + 12;
        if (!memcmp(d + p, "desc", 4) && body + 32 <= n) {
            quint64 bits = (quint64(be32(d + body)) << 32) | be32(d + body + 4);
            memcpy(&sampleRate, &bits, sizeof sampleRate);
            bytesPerPacket = be32(d + body + 16);
            framesPerPacket = be32(d + body + 20);
        } else if (!memcmp(d + p, "pakt", 4) && body + 16 <= n) {
            validFrames = be64(d + body + 8);
        } else if (!memcmp(d + p, "data", 4)) {
            dataBytes = n - body - 4;   // after the edit count
            if (size >= 4 && size - 4 < dataBytes)
                dataBytes = size - 4;
            if (size < 0)
                break;                  // runs to the end of the file
        }
        if (size < 0 || size > n - body)   // also a size whose end would overflow
            break;
        p = body + size;
    }
    if (!(sampleRate > 0))
        return -1;
    if (validFrames > 0)
        return validFrames / sampleRate;
    if (bytesPerPacket > 0 && framesPerPacket > 0 && dataBytes >= 0)
        return double(dataBytes / bytesPerPacket * framesPerPacket) / sampleRate;
    return -1;
}

// ---- containers, through libavformat -----------------------------------------------------

// The demuxer for well-known magic numbers, which saves probing every demuxer.
const AVInputFormat *formatHint(const uchar *d, qint64 n)
{
    if (n >= 12 && !memcmp(d, "RIFF", 4) && !memcmp(d + 8, "WAVE", 4))
        return av_find_input_format("wav");
    if (n >= 8 && !memcmp(d, "caff", 4))
        return av_find_input_format("caf");
    if (n >= 8 && (!memcmp(d + 4, "ftyp", 4) || !memcmp(d + 4, "moov", 4)))
        return av_find_input_format("mov");
    return nullptr;
}

double containerDuration(const QString &path, const AVInputFormat *hint)
{
    static const bool quiet = [] { av_log_set_level(AV_LOG_QUIET); return true; }();
    (void)quiet;
    AVFormatContext *ctx = nullptr;
    const QByteArray file = path.toUtf8();
    if (avformat_open_input(&ctx, file.constData(), hint, nullptr) < 0)
        return 0;
    double seconds = 0;
    const AVStream *audio = nullptr;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        if (ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            audio = ctx->streams[i];
            break;
        }
    }
    if (!audio && ctx->nb_streams == 0 && avformat_find_stream_info(ctx, nullptr) >= 0) {
        for (unsigned i = 0; i < ctx->nb_streams && !audio; ++i)
            if (ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                audio = ctx->streams[i];
    }
    if (audio) {
        if (audio->duration != AV_NOPTS_VALUE && audio->duration > 0) {
            seconds = audio->duration * av_q2d(audio->time_base);
        } else if (avformat_find_stream_info(ctx, nullptr) >= 0) {
            if (audio->duration != AV_NOPTS_VALUE && audio->duration > 0)
                seconds = audio->duration * av_q2d(audio->time_base);
            else if (ctx->duration != AV_NOPTS_VALUE && ctx->duration > 0)
                seconds = double(ctx->duration) / AV_TIME_BASE;
        }
    }
    avformat_close_input(&ctx);
    return seconds;
}

// ---- cache ------------------------------------------------------------------------------

struct CacheEntry {
    qint64 size = -1;
    qint64 modifiedMs = 0;
    double seconds = 0;
};

QMutex cacheMutex;
QHash<QString, CacheEntry> cache;
std::atomic<quint64> hits{0};

} // namespace

double DurationProbe::probe(const QString &path)
{
    // Only regular files: a FIFO or a device in the folder must not block the listing.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        ::close(fd);
        return 0;
    }
    const qint64 n = st.st_size;
    // A small file is read whole: cheaper than a mapping, whose unmapping interrupts every
    // processor the program runs on. A large one is mapped, so only the pages parsed are read.
    QByteArray bytes;
    void *map = MAP_FAILED;
    if (n <= kReadWholeBytes) {
        bytes.resize(n);
        qint64 got = 0;
        while (got < n) {
            const ssize_t r = ::pread(fd, bytes.data() + got, size_t(n - got), got);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            got += r;
        }
        ::close(fd);
        if (got <= 0)
            return 0;
        bytes.truncate(got);
    } else {
        map = ::mmap(nullptr, size_t(n), PROT_READ, MAP_PRIVATE, fd, 0);
        ::close(fd);
        if (map == MAP_FAILED)
            return 0;
    }
    const qint64 length = map == MAP_FAILED ? bytes.size() : n;
    const auto *d = map == MAP_FAILED ? reinterpret_cast<const uchar *>(bytes.constData()) : static_cast<const uchar *>(map);
    const AVInputFormat *hint = formatHint(d, length);
    double seconds = wavDuration(d, length);
    if (seconds < 0)
        seconds = cafDuration(d, length);
    const qint64 pos = skipId3v2(d, length);
    if (seconds < 0 && pos + 4 <= length && d[pos] == 0xFF && (d[pos + 1] & 0xE0) == 0xE0)
        seconds = ((d[pos + 1] >> 1) & 3) == 0 ? adtsDuration(d, length, pos) : mpegDuration(d, length, pos);
    if (map != MAP_FAILED)
        ::munmap(map, size_t(n));
    return seconds >= 0 ? seconds : containerDuration(path, hint);
}

double DurationProbe::durationSeconds(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return 0;
    return durationSeconds(path, info.size(), info.lastModified());
}

double DurationProbe::durationSeconds(const QString &path, qint64 size, const QDateTime &modified)
{
    const qint64 ms = modified.isValid() ? modified.toMSecsSinceEpoch() : 0;
    {
        QMutexLocker lock(&cacheMutex);
        auto it = cache.constFind(path);
        if (it != cache.constEnd() && it->size == size && it->modifiedMs == ms) {
            ++hits;
            return it->seconds;
        }
    }
    const double seconds = probe(path);
    QMutexLocker lock(&cacheMutex);
    cache.insert(path, CacheEntry{size, ms, seconds});
    return seconds;
}

void DurationProbe::clearCache()
{
    QMutexLocker lock(&cacheMutex);
    cache.clear();
    hits = 0;
}

quint64 DurationProbe::cacheHits()
{
    return hits;
}

} // namespace media
