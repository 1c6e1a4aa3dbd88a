/*
 * Opens a media file for FFmpeg through the app's own descriptor and custom I/O instead of
 * FFmpeg's protocols. Io holds the descriptor, the AVIOContext, a cached size, the deadline and
 * the cancel flag. Its static read, seek and interrupt callbacks get it as opaque, and reads and
 * interrupt polls go through shouldStop, which latches interrupted so open can tell a timeout or
 * cancel from bad data. open configures the format context (whitelists, refused nested opens,
 * probe caps) and can read stream info. The destructor closes the format context while Io still
 * exists.
 */
#include "platform/media/ffmpeg/InputFile.h"

#include "platform/media/ffmpeg/FfmpegUtil.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

namespace media::ffmpeg {

namespace {

constexpr int kIoBufferBytes = 64 * 1024;
// Applied through av_max_alloc once per process, on the first open.
constexpr size_t kMaxAllocation = size_t(256) << 20;

// Demuxers of the audio files the app records, plays and imports.
const char kDemuxers[] = "wav,w64,caf,mov,mp3,aac,flac,ogg,aiff,matroska,amr,au";

// A steady clock, so changes to the wall clock do not move deadlines.
qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

QString tr(const char *text)
{
    return QCoreApplication::translate("media", text);
}

} // namespace

struct InputFile::Io {
    int fd = -1;
    AVIOContext *avio = nullptr;
    // Demuxers ask for the size per chunk they walk (a WAV's padding: every 8 bytes), so it
    // is kept and looked up again only where the file may have grown: at its end.
    int64_t size = -1;
    // An absolute steady-clock time in nanoseconds.
    std::atomic<qint64> deadlineNs{0}; // 0: none
    std::shared_ptr<const std::atomic<bool>> cancel;
    // Set by shouldStop and never cleared.
    std::atomic<bool> interrupted{false};

    ~Io()
    {
        if (avio) {
            // The buffer is freed through the context, which holds the one currently in use.
            av_freep(&avio->buffer);
            avio_context_free(&avio);
        }
        if (fd >= 0)
            ::close(fd);
    }

    static int read(void *opaque, uint8_t *buf, int size)
    {
        auto *io = static_cast<Io *>(opaque);
        if (io->shouldStop())
            return AVERROR_EXIT;
        // Retries reads cut short by a signal; any other error is passed on as an FFmpeg error
        // code.
        for (;;) {
            const ssize_t n = ::read(io->fd, buf, size_t(size));
            if (n > 0)
                return int(n);
            if (n == 0) {
                // End of file forgets the cached size, since the file may have grown since it was
                // measured.
                io->size = -1;
                return AVERROR_EOF;
            }
            if (errno != EINTR)
                return AVERROR(errno);
        }
    }

    static int64_t seek(void *opaque, int64_t offset, int whence)
    {
        auto *io = static_cast<Io *>(opaque);
        // AVSEEK_SIZE asks for the size without moving; it is answered from the cache or from
        // fstat.
        if (whence & AVSEEK_SIZE) {
            if (io->size < 0) {
                struct stat st;
                if (::fstat(io->fd, &st) != 0)
                    return AVERROR(errno);
                io->size = int64_t(st.st_size);
            }
            return io->size;
        }
        // AVSEEK_FORCE is stripped, leaving the plain whence that lseek takes.
        const off_t at = ::lseek(io->fd, off_t(offset), whence & ~AVSEEK_FORCE);
        if (at < 0)
            return AVERROR(errno);
        // For example, with a cached size of 1000, a seek to 1000 clears it and the next size
        // query calls fstat again.
        if (io->size >= 0 && int64_t(at) >= io->size)
            io->size = -1;
        return int64_t(at);
    }

    static int interrupt(void *opaque) { return static_cast<Io *>(opaque)->shouldStop() ? 1 : 0; }

    // The file may not open anything else: no playlists, no references, no URLs.
    static int refuseNestedOpen(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **)
    {
        return AVERROR(EPERM);
    }

    bool shouldStop()
    {
        const qint64 deadline = deadlineNs.load(std::memory_order_relaxed);
        // A deadline of 0 means none; the cancel flag is checked first.
        if ((cancel && cancel->load(std::memory_order_relaxed)) || (deadline > 0 && nowNs() > deadline)) {
            interrupted = true;
            return true;
        }
        return false;
    }

    QString interruptMessage(const QString &path) const
    {
        // When both apply, cancellation is reported, matching the order in shouldStop.
        return cancel && cancel->load() ? tr("Reading “%1” was cancelled.").arg(path)
                                        : tr("Reading “%1” took too long.").arg(path);
    }

    // For example, 10000 ms gives now + 10,000,000,000 ns; 0 or less clears the deadline.
    void setDeadline(int ms) { deadlineNs = ms > 0 ? nowNs() + qint64(ms) * 1000000 : 0; }
};

QStringList InputFile::audioDemuxers()
{
    return QString::fromLatin1(kDemuxers).split(QLatin1Char(','));
}

std::unique_ptr<InputFile> InputFile::open(const QString &path, const InputOptions &options, QString *error)
{
    auto fail = [&](const QString &message) -> std::unique_ptr<InputFile> {
        if (error)
            *error = message;
        return nullptr;
    };
    static std::once_flag capped;
    // std::call_once runs the cap exactly once even when files open on several threads.
    std::call_once(capped, [] { av_max_alloc(kMaxAllocation); });
    std::unique_ptr<InputFile> file(new InputFile);
    file->m_path = path;
    file->m_io = std::make_unique<Io>();
    Io &io = *file->m_io;
    io.cancel = options.cancel;
    // The deadline starts here, so it covers opening, probing and reading stream info.
    io.setDeadline(options.deadlineMs);

    // Non-blocking open: a FIFO or device must not hang us before the check below.
    io.fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (io.fd < 0)
        return fail(tr("Cannot open “%1”: %2").arg(path, QString::fromLocal8Bit(strerror(errno))));
    struct stat st;
    // Only after this check is O_NONBLOCK cleared, so later reads block normally.
    if (::fstat(io.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return fail(tr("“%1” is not a regular file.").arg(path));
    ::fcntl(io.fd, F_SETFL, ::fcntl(io.fd, F_GETFL) & ~O_NONBLOCK);

    auto *buffer = static_cast<unsigned char *>(av_malloc(kIoBufferBytes));
    // write_flag 0 and no write callback make the context read-only; &io is the opaque the
    // callbacks receive.
    io.avio = avio_alloc_context(buffer, kIoBufferBytes, 0, &io, &Io::read, nullptr, &Io::seek);
    if (!io.avio) {
        av_free(buffer);
        return fail(tr("Out of memory opening “%1”.").arg(path));
    }
    // If this fails, the avio is freed by Io when file is dropped.
    file->m_fmt = avformat_alloc_context();
    if (!file->m_fmt)
        return fail(tr("Out of memory opening “%1”.").arg(path));
    AVFormatContext *fmt = file->m_fmt;
    fmt->pb = io.avio;
    // With this flag, closing the input leaves pb to Io, which frees it.
    fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    fmt->io_open = &Io::refuseNestedOpen;
    fmt->interrupt_callback.callback = &Io::interrupt;
    fmt->interrupt_callback.opaque = &io;
    if (options.probeBytes > 0) {
        fmt->probesize = options.probeBytes;
        // The format probe is capped at 1 MiB; for example, probeBytes 5,000,000 gives 1,048,576.
        fmt->format_probesize = int(std::min<qint64>(options.probeBytes, 1 << 20));
    }
    if (options.analyzeMicroseconds > 0)
        fmt->max_analyze_duration = options.analyzeMicroseconds;
    fmt->max_streams = 16;
    const char *formatName = options.format;
    if (!formatName) {
        // A short ADTS stream (a take of a few frames) scores too low for FFmpeg's probe.
        unsigned char head[4] = {};
        // Checks the ADTS header: a 12-bit sync of all ones with layer bits 0, and a
        // sampling-frequency index below 13. pread leaves the file offset at 0 for FFmpeg.
        if (::pread(io.fd, head, sizeof head, 0) == sizeof head && head[0] == 0xFF && (head[1] & 0xF6) == 0xF0
            && ((head[2] >> 2) & 0xF) < 13)
            formatName = "aac";
    }
    const AVInputFormat *format = formatName ? av_find_input_format(formatName) : nullptr;

    AVDictionary *opts = nullptr;
    av_dict_set(&opts, "format_whitelist", kDemuxers, 0);
    // No protocol may be used, so nothing but the custom pb is read.
    av_dict_set(&opts, "protocol_whitelist", "none", 0);
    // The file name is for messages only; it is never opened by FFmpeg.
    int rc = avformat_open_input(&file->m_fmt, "", format, &opts);
    av_dict_free(&opts);
    if (rc < 0) {
        file->m_fmt = nullptr; // freed by avformat_open_input
        // Interruption is checked first, so a timeout is not reported as unreadable data.
        if (io.interrupted)
            return fail(io.interruptMessage(path));
        if (rc == AVERROR_INVALIDDATA || rc == AVERROR(EINVAL))
            return fail(tr("“%1” is not an audio file that can be read.").arg(path));
        return fail(tr("Cannot open “%1”: %2").arg(path, errorString(rc)));
    }
    // On failure the returned unique_ptr is dropped, which closes the context and the descriptor.
    if (options.findStreamInfo) {
        rc = avformat_find_stream_info(file->m_fmt, nullptr);
        if (rc < 0)
            return fail(io.interrupted ? io.interruptMessage(path)
                                       : tr("Cannot read “%1”: %2").arg(path, errorString(rc)));
    }
    return file;
}

InputFile::~InputFile()
{
    // Runs before members are destroyed, so Io and its avio still exist while FFmpeg closes.
    avformat_close_input(&m_fmt);
}

int InputFile::audioStream(const AVCodec **decoder) const
{
    const AVCodec *dec = nullptr;
    // Any negative result, whether no stream or no decoder, becomes -1 with a null decoder.
    const int index = av_find_best_stream(m_fmt, AVMEDIA_TYPE_AUDIO, -1, -1, decoder ? &dec : nullptr, 0);
    if (decoder)
        *decoder = index >= 0 ? dec : nullptr;
    return index >= 0 ? index : -1;
}

void InputFile::setDeadline(int ms)
{
    // Replaces the earlier deadline; it takes effect at the next read or interrupt poll.
    m_io->setDeadline(ms);
}

bool InputFile::wasInterrupted() const
{
    return m_io->interrupted;
}

} // namespace media::ffmpeg
