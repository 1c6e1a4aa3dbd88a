/*
 * Bridges the app's and Qt's sample formats to FFmpeg's and wraps a libswresample context in
 * Resampler. open builds the context from default channel layouts for the two channel counts.
 * convert and drain both append through run, which grows the output buffer to an upper bound,
 * converts into it and then trims it to what was written. Before open succeeds, convert and drain
 * fail without doing anything.
 */
#include "platform/media/ffmpeg/FfmpegUtil.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
}

namespace media::ffmpeg {

QString errorString(int averror)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(averror, buf, sizeof buf);
    return QString::fromUtf8(buf);
}

AVSampleFormat sampleFormat(SampleFormat format)
{
    switch (format) {
    case SampleFormat::UInt8:
        return AV_SAMPLE_FMT_U8;
    case SampleFormat::Int16:
        return AV_SAMPLE_FMT_S16;
    case SampleFormat::Float:
        return AV_SAMPLE_FMT_FLT;
    }
    // A value outside the listed enumerators falls back to 16-bit signed.
    return AV_SAMPLE_FMT_S16;
}

AVSampleFormat sampleFormat(QAudioFormat::SampleFormat format)
{
    switch (format) {
    case QAudioFormat::UInt8:
        return AV_SAMPLE_FMT_U8;
    case QAudioFormat::Int16:
        return AV_SAMPLE_FMT_S16;
    case QAudioFormat::Int32:
        return AV_SAMPLE_FMT_S32;
    case QAudioFormat::Float:
        return AV_SAMPLE_FMT_FLT;
    default:
        return AV_SAMPLE_FMT_NONE;
    }
}

QAudioFormat::SampleFormat qtSampleFormat(SampleFormat format)
{
    switch (format) {
    case SampleFormat::UInt8:
        return QAudioFormat::UInt8;
    case SampleFormat::Int16:
        return QAudioFormat::Int16;
    case SampleFormat::Float:
        return QAudioFormat::Float;
    }
    return QAudioFormat::Int16;
}

Resampler::~Resampler()
{
    swr_free(&m_swr);
}

bool Resampler::open(int inRate, int inChannels, AVSampleFormat inFormat, int outRate, int outChannels,
                     AVSampleFormat outFormat, QString *error)
{
    // Reopening replaces any earlier context, and a failure leaves the resampler closed.
    swr_free(&m_swr);
    AVChannelLayout inLayout, outLayout;
    // Layouts come only from channel counts, for example 2 gives the default stereo layout; the
    // source's own channel order is not consulted.
    av_channel_layout_default(&inLayout, inChannels);
    av_channel_layout_default(&outLayout, outChannels);
    int rc = swr_alloc_set_opts2(&m_swr, &outLayout, outFormat, outRate, &inLayout, inFormat, inRate, 0, nullptr);
    if (rc >= 0)
        rc = swr_init(m_swr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (rc < 0) {
        swr_free(&m_swr);
        if (error)
            *error = QStringLiteral("Audio conversion is not possible: %1").arg(errorString(rc));
        return false;
    }
    m_inRate = inRate;
    m_outRate = outRate;
    // For example, Int16 stereo output gives 2 × 2 = 4 bytes per frame, which sizes the buffer in
    // run.
    m_outBytesPerFrame = av_get_bytes_per_sample(outFormat) * outChannels;
    return true;
}

bool Resampler::run(const uint8_t *const *in, int frames, QByteArray *out)
{
    // swr_get_out_samples bounds the output for this input plus whatever is buffered; 16 extra
    // frames are added as slack.
    const int capacity = swr_get_out_samples(m_swr, frames) + 16;
    const qsizetype start = out->size();
    out->resize(start + qsizetype(capacity) * m_outBytesPerFrame);
    uint8_t *dst = reinterpret_cast<uint8_t *>(out->data() + start);
    const int done = swr_convert(m_swr, &dst, capacity, const_cast<const uint8_t **>(in), frames);
    if (done < 0) {
        // On failure the buffer goes back to its size on entry, so earlier output is kept.
        out->resize(start);
        return false;
    }
    out->resize(start + qsizetype(done) * m_outBytesPerFrame);
    return true;
}

bool Resampler::convert(const uint8_t *const *in, int frames, QByteArray *out)
{
    if (!m_swr)
        return false;
    return run(in, frames, out);
}

bool Resampler::drain(QByteArray *out)
{
    if (!m_swr)
        return false;
    // Null input with zero frames makes swr_convert flush what it buffered.
    return run(nullptr, 0, out);
}

} // namespace media::ffmpeg
