#pragma once

#include "platform/media/input/AudioInput.h"

#include <QAudioFormat>
#include <QByteArray>
#include <QString>

extern "C" {
#include <libavutil/samplefmt.h>
}

struct SwrContext;

namespace media::ffmpeg {

// Text of an FFmpeg error code.
QString errorString(int averror);

AVSampleFormat sampleFormat(SampleFormat format);
// AV_SAMPLE_FMT_NONE for a format FFmpeg has no match for.
AVSampleFormat sampleFormat(QAudioFormat::SampleFormat format);
QAudioFormat::SampleFormat qtSampleFormat(SampleFormat format);

// Converts interleaved PCM between two layouts (rate, channels, sample format).
class Resampler {
public:
    Resampler() = default;
    ~Resampler();
    Resampler(const Resampler &) = delete;
    Resampler &operator=(const Resampler &) = delete;

    bool open(int inRate, int inChannels, AVSampleFormat inFormat, int outRate, int outChannels,
              AVSampleFormat outFormat, QString *error);
    // Converts frames of input (one pointer for interleaved input, one per channel for planar);
    // appends interleaved output to out.
    bool convert(const uint8_t *const *in, int frames, QByteArray *out);
    bool convert(const char *interleaved, int frames, QByteArray *out)
    {
        const uint8_t *p = reinterpret_cast<const uint8_t *>(interleaved);
        return convert(&p, frames, out);
    }
    // Drains what the resampler still holds.
    bool drain(QByteArray *out);
    bool isOpen() const { return m_swr != nullptr; }

private:
    bool run(const uint8_t *const *in, int frames, QByteArray *out);

    SwrContext *m_swr = nullptr;
    int m_inRate = 0;
    int m_outRate = 0;
    int m_outBytesPerFrame = 0;
};

} // namespace media::ffmpeg
