/*
 * Reduces an audio file to per-channel peak outlines. read decodes the file's audio stream with
 * ffmpeg and passes every decoded frame to addFrame. addFrame picks the sample type, scales each
 * sample to 0..1 and feeds PeakBlocks, a bounded accumulator of block peaks. At the end each
 * channel is resampled to the number of points asked. getWaveformData runs read on a private
 * two-thread pool with a shared cancel flag and posts the result to the main thread, where the
 * flag, the reader and the context are checked before the completion runs.
 */
#include "platform/media/waveform/WaveformReader.h"

#include "platform/foundation/Dispatch.h"
#include "platform/media/ffmpeg/FfmpegUtil.h"
#include "platform/media/ffmpeg/InputFile.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace media {

namespace {

QString message(const char *text)
{
    return QCoreApplication::translate("media", text);
}

// Waveforms are read one or two at a time, apart from the shared pool, so that a long file
// never holds up other background work.
QThreadPool &readerPool()
{
    static QThreadPool pool;
    // Static local initialisation runs this lambda once, even with concurrent first callers, so
    // the pool is set up exactly once.
    static const bool configured = [] {
        pool.setMaxThreadCount(2);
        pool.setObjectName(QStringLiteral("WaveformReader"));
        return true;
    }();
    (void)configured;
    return pool;
}

// Peaks of |sample| over blocks of blockSize frames, per channel. When the blocks reach the
// cap, neighbours are merged and the block size doubles, so memory stays bounded and the
// total length need not be known in advance.
class PeakBlocks {
public:
    // Capacity is reserved up front: closeBlock halves the lists as soon as they reach cap, so
    // they never grow past it.
    PeakBlocks(int channels, qsizetype cap)
        : m_blocks(size_t(channels))
        , m_current(size_t(channels), 0.f)
        , m_cap(cap)
    {
        for (auto &b : m_blocks)
            b.reserve(size_t(cap));
    }

    int channels() const { return int(m_blocks.size()); }

    // samples(c, i): |value| of channel c at frame i, already scaled to full scale 1.
    template <class Sample>
    void add(qint64 frames, Sample &&sample)
    {
        qint64 i = 0;
        while (i < frames) {
            // n is the number of frames left before the open block fills. Example: block size 4
            // with 3 frames in and 10 to add gives n=1 (block closes), then 4, 4, and 1 frame left
            // in a new block.
            const qint64 n = std::min(frames - i, m_blockSize - m_inBlock);
            for (int c = 0; c < channels(); ++c) {
                float peak = m_current[size_t(c)];
                for (qint64 k = i; k < i + n; ++k)
                    peak = std::max(peak, sample(c, k));
                m_current[size_t(c)] = peak;
            }
            i += n;
            m_inBlock += n;
            if (m_inBlock == m_blockSize)
                closeBlock();
        }
        // Counts every frame, including those later merged, so read can derive the duration from
        // it.
        m_frames += frames;
    }

    void finish()
    {
        if (m_inBlock > 0)
            closeBlock();
    }

    qint64 frames() const { return m_frames; }

    // Point p covers blocks from p*count/points up to the next point's start, and at least one
    // block. Example: 10 blocks and 4 points give 0-1, 2-4, 5-6, 7-9. With fewer blocks than
    // points, neighbouring points repeat a block.
    QVector<float> reduce(int c, int points) const
    {
        const auto &blocks = m_blocks[size_t(c)];
        const qint64 count = qint64(blocks.size());
        QVector<float> out(points, 0.f);
        if (count == 0)
            return out;
        for (int p = 0; p < points; ++p) {
            const qint64 from = qint64(p) * count / points;
            const qint64 to = std::max(from + 1, qint64(p + 1) * count / points);
            float peak = 0.f;
            for (qint64 b = from; b < to; ++b)
                peak = std::max(peak, blocks[size_t(b)]);
            out[p] = peak;
        }
        return out;
    }

private:
    // m_blocks[0] always exists because read passes at least one channel. The merge runs only when
    // size reaches cap, which read always makes even (a multiple of 32, or 4096), so pairs divide
    // exactly and each kept block again spans m_blockSize frames.
    void closeBlock()
    {
        for (int c = 0; c < channels(); ++c) {
            m_blocks[size_t(c)].push_back(m_current[size_t(c)]);
            m_current[size_t(c)] = 0.f;
        }
        m_inBlock = 0;
        if (qsizetype(m_blocks[0].size()) >= m_cap) {
            for (auto &b : m_blocks) {
                const size_t half = b.size() / 2;
                for (size_t k = 0; k < half; ++k)
                    b[k] = std::max(b[2 * k], b[2 * k + 1]);
                b.resize(half);
            }
            m_blockSize *= 2;
        }
    }

    // Finished block peaks per channel, oldest first.
    std::vector<std::vector<float>> m_blocks;
    // Running peak of the open block per channel; reset to 0 when the block closes.
    std::vector<float> m_current;
    qsizetype m_cap;
    // Frames per finished block; it doubles at each merge.
    qint64 m_blockSize = 1;
    // Frames already taken into the open block.
    qint64 m_inBlock = 0;
    qint64 m_frames = 0;
};

// Maps a sample to its magnitude with full scale 1. Unsigned 8-bit is centred on 128, so 0 gives 1
// and 255 gives 127/128. Signed integers are divided by the magnitude of their minimum, and
// non-finite floats count as silence.
template <class T>
float scaled(T v);
template <>
float scaled(uint8_t v)
{
    return std::fabs(float(int(v) - 128)) / 128.f;
}
template <>
float scaled(int16_t v)
{
    return std::fabs(float(v)) / 32768.f;
}
template <>
float scaled(int32_t v)
{
    return std::fabs(float(v)) / 2147483648.f;
}
template <>
float scaled(int64_t v)
{
    return std::fabs(float(v)) / 9223372036854775808.f;
}
template <>
float scaled(float v)
{
    return std::isfinite(v) ? std::fabs(v) : 0.f;
}
template <>
float scaled(double v)
{
    return std::isfinite(v) ? float(std::fabs(v)) : 0.f;
}

template <class T>
void addFrame(PeakBlocks &peaks, const AVFrame *f, bool planar)
{
    // Only channels present in both the frame and the accumulator are read; the rest score 0, so a
    // frame with fewer channels than the codec announced is not read past its data. stride is the
    // frame's own channel count, used for interleaved data.
    const int channels = std::min(peaks.channels(), f->ch_layout.nb_channels);
    const int stride = f->ch_layout.nb_channels;
    if (planar) {
        peaks.add(f->nb_samples, [&](int c, qint64 i) {
            return c < channels ? scaled(reinterpret_cast<const T *>(f->extended_data[c])[i]) : 0.f;
        });
    } else {
        const T *s = reinterpret_cast<const T *>(f->extended_data[0]);
        peaks.add(f->nb_samples, [&](int c, qint64 i) { return c < channels ? scaled(s[i * stride + c]) : 0.f; });
    }
}

bool addFrame(PeakBlocks &peaks, const AVFrame *f)
{
    const auto format = AVSampleFormat(f->format);
    const bool planar = av_sample_fmt_is_planar(format);
    // Planar and packed forms share a sample type, so the packed form chooses the type and planar
    // only the layout. Any other format gives false, which read turns into an error after
    // decoding.
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
        addFrame<uint8_t>(peaks, f, planar);
        return true;
    case AV_SAMPLE_FMT_S16:
        addFrame<int16_t>(peaks, f, planar);
        return true;
    case AV_SAMPLE_FMT_S32:
        addFrame<int32_t>(peaks, f, planar);
        return true;
    case AV_SAMPLE_FMT_S64:
        addFrame<int64_t>(peaks, f, planar);
        return true;
    case AV_SAMPLE_FMT_FLT:
        addFrame<float>(peaks, f, planar);
        return true;
    case AV_SAMPLE_FMT_DBL:
        addFrame<double>(peaks, f, planar);
        return true;
    default:
        return false;
    }
}

} // namespace

Waveform WaveformReader::read(const QString &path, int numberOfPoints, std::shared_ptr<const std::atomic<bool>> cancel)
{
    Waveform result;
    auto fail = [&](const QString &message) {
        result.error = message;
        return result;
    };
    if (numberOfPoints <= 0)
        return fail(message("No points were asked for."));
    ffmpeg::InputOptions options;
    options.cancel = cancel;
    QString error;
    auto file = ffmpeg::InputFile::open(path, options, &error);
    if (!file)
        return fail(error);
    const AVCodec *decoder = nullptr;
    const int stream = file->audioStream(&decoder);
    if (stream < 0 || !decoder)
        return fail(message("“%1” holds no audio that can be read.").arg(path));
    file->setDeadline(0); // decoding a long file may take a while; cancel still stops it

    AVFormatContext *fmt = file->context();
    // Other streams are discarded at the demuxer, so they are not demuxed for nothing.
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        fmt->streams[i]->discard = int(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    AVCodecContext *codec = avcodec_alloc_context3(decoder);
    int rc = codec ? avcodec_parameters_to_context(codec, fmt->streams[stream]->codecpar) : AVERROR(ENOMEM);
    if (rc >= 0)
        rc = avcodec_open2(codec, decoder, nullptr);
    if (rc < 0) {
        avcodec_free_context(&codec);
        return fail(message("Cannot decode “%1”: %2").arg(path, ffmpeg::errorString(rc)));
    }
    // At least one channel, so PeakBlocks always has a list for closeBlock to measure. Cap example
    // below: 100 points gives max(3200, 4096) = 4096.
    const int channels = std::max(1, codec->ch_layout.nb_channels);
    const int sampleRate = codec->sample_rate;
    // Between 16 and 32 blocks per point once the file is long enough.
    PeakBlocks peaks(channels, std::max<qsizetype>(qsizetype(numberOfPoints) * 32, 4096));

    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    bool formatOk = true;
    auto receive = [&] {
        while (avcodec_receive_frame(codec, frame) >= 0) {
            // Sticky: one unreadable frame fails the whole read, though decoding carries on to the
            // end.
            formatOk = addFrame(peaks, frame) && formatOk;
            av_frame_unref(frame);
        }
    };
    while ((rc = av_read_frame(fmt, pkt)) >= 0) {
        if (pkt->stream_index == stream) {
            avcodec_send_packet(codec, pkt); // a damaged packet is skipped
            receive();
        }
        av_packet_unref(pkt);
        // Polled after each packet, so a cancel takes effect within one packet's decoding.
        if (cancel && cancel->load(std::memory_order_relaxed))
            break;
    }
    // The decoder is drained only when reading was not stopped, so a cancelled or interrupted read
    // skips the held-back frames.
    if (!(cancel && cancel->load()) && !file->wasInterrupted()) {
        avcodec_send_packet(codec, nullptr);
        receive();
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&codec);

    // Checked before the format and emptiness tests, so a stopped read always reports cancellation
    // rather than a partial waveform.
    if ((cancel && cancel->load()) || file->wasInterrupted())
        return fail(message("Reading “%1” was cancelled.").arg(path));
    if (!formatOk)
        return fail(message("The samples of “%1” are in a form that cannot be read.").arg(path));
    if (peaks.frames() == 0)
        return fail(message("“%1” holds no audio.").arg(path));
    // Closes the partial last block so its peak counts; the duration uses the frames counted, not
    // the blocks.
    peaks.finish();
    result.length = numberOfPoints;
    for (int c = 0; c < channels; ++c)
        result.buffers.append(peaks.reduce(c, numberOfPoints));
    result.duration = sampleRate > 0 ? double(peaks.frames()) / sampleRate : 0.0;
    return result;
}

WaveformReader::WaveformReader(const QString &path, QObject *parent)
    : QObject(parent)
    , m_path(path)
{
}

WaveformReader::~WaveformReader()
{
    cancel();
}

void WaveformReader::cancel()
{
    // Setting the shared flag stops the pool task at its next poll and makes its queued
    // main-thread callback return early; reset only drops this side's reference.
    if (m_request)
        m_request->store(true);
    m_request.reset();
}

void WaveformReader::getWaveformData(int numberOfPoints, Completion completion, QObject *context)
{
    cancel();
    // Each request has its own flag. The pool task and its main-thread callback keep it alive, so
    // a cancel reaches them even after m_request has moved on.
    auto request = std::make_shared<std::atomic<bool>>(false);
    m_request = request;
    // QPointers let the main-thread callback notice that the reader or the context was deleted;
    // they are dereferenced only there.
    QPointer<WaveformReader> self(this);
    QPointer<QObject> guard(context);
    // A context that was never given must not count as one that was destroyed, so whether one was
    // given is kept apart.
    const bool hasContext = context != nullptr;
    const QString path = m_path;
    readerPool().start([=, completion = std::move(completion)]() mutable {
        Waveform waveform = read(path, numberOfPoints, request);
        foundation::Dispatch::mainAsync([=, completion = std::move(completion), waveform = std::move(waveform)]() mutable {
            // Checked on the main thread, where cancel() and the destructors run.
            if (request->load() || !self || (hasContext && !guard))
                return;
            // Clears m_request only while it still names this request, so isReading turns false
            // once this result is delivered.
            if (self->m_request == request)
                self->m_request.reset();
            if (completion)
                completion(waveform);
        });
    });
}

} // namespace media
