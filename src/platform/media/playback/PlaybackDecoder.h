#pragma once

#include "platform/media/ffmpeg/InputFile.h"
#include "platform/media/input/AudioInput.h"

#include <QString>

#include <atomic>
#include <memory>
#include <vector>

struct AVCodecContext;
struct AVFilterContext;
struct AVFilterGraph;
struct AVFrame;
struct AVPacket;
struct SwrContext;

namespace media {

// Decodes an audio file for playback, a codec frame at a time: interleaved float at the
// file's rate with at most two channels, at a tempo of 0.5 to 2 (atempo: pitch kept).
// Positions are seconds from the stream's first sample. Used from one thread at a time.
class PlaybackDecoder {
public:
    PlaybackDecoder();
    ~PlaybackDecoder();
    PlaybackDecoder(const PlaybackDecoder &) = delete;
    PlaybackDecoder &operator=(const PlaybackDecoder &) = delete;

    // False, with *error set to a message fit to show, when the file cannot be played. A set
    // cancel flag stops the opening.
    bool open(const QString &path, QString *error, std::shared_ptr<const std::atomic<bool>> cancel = {});
    const AudioFormat &format() const { return m_format; }
    int sourceChannels() const { return m_sourceChannels; }

    // Positions at seconds, to play at the given tempo from there. Exact to the sample where
    // the container stamps its packets (every format we record); the tempo starts afresh.
    bool seek(double seconds, double tempo);
    double tempo() const { return m_tempo; }

    // Fills up to frames frames; fewer only at the end or on failure.
    qint64 read(float *out, qint64 frames);
    bool atEnd() const { return m_end; }
    bool failed() const { return m_failed; }
    QString errorString() const { return m_error; }

private:
    bool decodeInto(std::vector<float> &dst);
    qint64 convert(AVFrame *frame, std::vector<float> &dst);
    bool produce();
    bool buildTempo(double tempo);
    void freeTempo();
    bool fail(const QString &message);
    QString damagedMessage() const;

    struct CodecDeleter {
        void operator()(AVCodecContext *c) const;
    };
    std::unique_ptr<ffmpeg::InputFile> m_in;
    std::unique_ptr<AVCodecContext, CodecDeleter> m_dec;
    int m_stream = -1;
    AVPacket *m_pkt = nullptr;
    AVFrame *m_frame = nullptr;
    SwrContext *m_swr = nullptr;
    int m_swrRate = 0, m_swrFormat = -1, m_swrChannels = 0;
    AVFilterGraph *m_graph = nullptr;
    AVFilterContext *m_src = nullptr;
    AVFilterContext *m_sink = nullptr;
    AVFrame *m_tempoFrame = nullptr;
    qint64 m_tempoPts = 0;

    AudioFormat m_format{0, 0, SampleFormat::Float};
    int m_sourceChannels = 0;
    double m_startSeconds = 0;   // the stream's start time
    double m_prerollSeconds = 0; // decoded before a seek target, for codecs that need a run-in
    double m_tempo = 1.0;

    std::vector<float> m_out;     // ready to read
    size_t m_outPos = 0;          // in floats
    std::vector<float> m_decoded; // on its way into the tempo filter
    qint64 m_target = 0;          // output frame to start at; -1 once reached
    qint64 m_nextStart = 0;       // output frame of the next decoded sample
    bool m_demuxEnd = false;
    bool m_decoderEnd = false;
    bool m_tempoFlushed = false;
    bool m_end = false;
    bool m_skipped = false; // packets were skipped since the last decoded frame
    bool m_failed = false;
    QString m_error;
    QString m_name;
};

} // namespace media
