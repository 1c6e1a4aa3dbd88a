/*
 * Decodes one audio stream with FFmpeg into interleaved float frames at the stream's sample rate,
 * with at most two channels, optionally through an atempo filter graph that keeps pitch at another
 * speed. open() must succeed first. read() copies from m_out and refills it through produce(),
 * which either decodes straight in or pushes decoded chunks through the filter and collects its
 * output. decodeInto() moves packets into the decoder and frames out of it, skipping damaged ones,
 * while convert() resamples, drops audio before the seek target and fills skipped gaps with
 * silence. The first failure is latched with its message until seek() resets all state.
 */
#include "platform/media/playback/PlaybackDecoder.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace media {

namespace {

// A single read may take this long before the file counts as unreadable.
constexpr int kReadDeadlineMs = 5000;
// Run-in decoded before a seek target for codecs whose frames depend on earlier ones.
constexpr double kPrerollSeconds = 0.25;
// Packets skipped one after another before the rest of the file counts as unplayable.
constexpr int kSkipsInARow = 1000;
// The longest stretch of skipped packets played as silence.
constexpr double kLongestGapSeconds = 10.0;

} // namespace

PlaybackDecoder::PlaybackDecoder() = default;

// The FFmpeg free calls accept null pointers, so a decoder that never opened is freed as well.
PlaybackDecoder::~PlaybackDecoder()
{
    freeTempo();
    swr_free(&m_swr);
    av_frame_free(&m_frame);
    av_packet_free(&m_pkt);
}

void PlaybackDecoder::CodecDeleter::operator()(AVCodecContext *c) const
{
    avcodec_free_context(&c);
}

bool PlaybackDecoder::open(const QString &path, QString *error, std::shared_ptr<const std::atomic<bool>> cancel)
{
    // The bare file name is used in every message.
    m_name = QFileInfo(path).fileName();
    ffmpeg::InputOptions options;
    options.cancel = std::move(cancel);
    m_in = ffmpeg::InputFile::open(path, options, error);
    if (!m_in)
        return false;
    const AVCodec *codec = nullptr;
    m_stream = m_in->audioStream(&codec);
    if (m_stream < 0 || !codec) {
        if (error)
            *error = QStringLiteral("%1 holds no audio that can be played.").arg(m_name);
        return false;
    }
    const AVStream *stream = m_in->context()->streams[m_stream];
    m_dec.reset(avcodec_alloc_context3(codec));
    int rc = m_dec ? avcodec_parameters_to_context(m_dec.get(), stream->codecpar) : AVERROR(ENOMEM);
    if (rc >= 0) {
        // Set before avcodec_open2 so the decoder reads packet timestamps in the stream's time
        // base.
        m_dec->pkt_timebase = stream->time_base;
        rc = avcodec_open2(m_dec.get(), codec, nullptr);
    }
    // A zero rate or channel count is rejected here, because later code divides by both.
    if (rc < 0 || m_dec->sample_rate <= 0 || m_dec->ch_layout.nb_channels <= 0) {
        if (error)
            *error = QStringLiteral("The audio of %1 cannot be decoded.").arg(m_name);
        return false;
    }
    m_in->setDeadline(0);
    m_pkt = av_packet_alloc();
    m_frame = av_frame_alloc();
    m_sourceChannels = m_dec->ch_layout.nb_channels;
    // Channels are capped at two: a 6-channel source comes out as stereo, and mono stays mono.
    // m_sourceChannels keeps the original count.
    m_format = AudioFormat{m_dec->sample_rate, std::min(2, m_sourceChannels), SampleFormat::Float};
    // Subtracted from every timestamp, so position 0 is the stream's first sample.
    m_startSeconds = stream->start_time != AV_NOPTS_VALUE ? stream->start_time * av_q2d(stream->time_base) : 0.0;
    const AVCodecDescriptor *desc = avcodec_descriptor_get(m_dec->codec_id);
    // Intra-only codecs decode each frame alone, so they need no run-in before a target.
    m_prerollSeconds = desc && (desc->props & AV_CODEC_PROP_INTRA_ONLY) ? 0.0 : kPrerollSeconds;
    // Without a seek, anything timed before the stream start is still dropped by convert.
    m_target = 0;
    return true;
}

// The first message wins. It always answers false, so callers can return its result directly.
bool PlaybackDecoder::fail(const QString &message)
{
    if (!m_failed) {
        m_failed = true;
        m_error = message;
    }
    return false;
}

bool PlaybackDecoder::seek(double seconds, double tempo)
{
    if (!m_in)
        return false;
    seconds = std::max(0.0, seconds);
    // Every flag and the error are cleared, so a decoder that failed or ended plays again after a
    // seek.
    m_out.clear();
    m_outPos = 0;
    m_decoded.clear();
    m_demuxEnd = m_decoderEnd = m_tempoFlushed = m_end = m_failed = m_skipped = false;
    m_error.clear();

    AVStream *stream = m_in->context()->streams[m_stream];
    // Seeking to 10 s with 0.25 s of run-in demuxes from 9.75 s. Frames before 10 s are decoded,
    // which settles the codec, and then dropped in convert.
    const double from = std::max(0.0, seconds - m_prerollSeconds);
    const int64_t ts = av_rescale_q(std::llround((from + m_startSeconds) * AV_TIME_BASE), AV_TIME_BASE_Q,
                                    stream->time_base);
    m_in->setDeadline(kReadDeadlineMs);
    // The backward flag lands on a keyframe at or before ts; when that fails, avformat_seek_file
    // may pick any position in the file.
    int rc = av_seek_frame(m_in->context(), stream->index, ts, AVSEEK_FLAG_BACKWARD);
    if (rc < 0)
        rc = avformat_seek_file(m_in->context(), stream->index, INT64_MIN, ts, INT64_MAX, 0);
    if (rc < 0)
        return fail(QStringLiteral("%1 cannot be played from that position.").arg(m_name));
    // Decoder and resampler state from before the seek would otherwise leak into the new position.
    avcodec_flush_buffers(m_dec.get());
    swr_free(&m_swr);
    // At 44100 Hz the target of 10 s is frame 441000, and m_nextStart is 429975. m_nextStart
    // stands for the first frame when the decoded frames carry no timestamp.
    m_target = std::llround(seconds * m_format.sampleRate);
    m_nextStart = std::llround(from * m_format.sampleRate);
    // The filter is rebuilt on every seek, which also drops the audio it held.
    return buildTempo(tempo);
}

bool PlaybackDecoder::buildTempo(double tempo)
{
    freeTempo();
    // At 1.0 no graph is built, and produce() decodes straight into m_out.
    m_tempo = std::clamp(tempo, 0.5, 2.0);
    if (m_tempo == 1.0)
        return true;
    m_graph = avfilter_graph_alloc();
    AVFilterContext *atempo = nullptr;
    AVChannelLayout layout;
    av_channel_layout_default(&layout, m_format.channels);
    char layoutName[64] = {0};
    av_channel_layout_describe(&layout, layoutName, sizeof layoutName);
    // abuffer takes float frames at the output rate. A time base of 1/rate makes m_tempoPts a
    // plain frame count.
    const QByteArray srcArgs = QStringLiteral("sample_rate=%1:sample_fmt=flt:channel_layout=%2:time_base=1/%1")
                                   .arg(m_format.sampleRate)
                                   .arg(QString::fromUtf8(layoutName))
                                   .toUtf8();
    const QByteArray tempoArgs = QStringLiteral("tempo=%1").arg(m_tempo, 0, 'f', 6).toUtf8();
    // Each step runs only when the one before succeeded, so rc keeps the first error.
    int rc = m_graph ? 0 : AVERROR(ENOMEM);
    if (rc >= 0)
        rc = avfilter_graph_create_filter(&m_src, avfilter_get_by_name("abuffer"), "in", srcArgs.constData(), nullptr,
                                          m_graph);
    if (rc >= 0)
        rc = avfilter_graph_create_filter(&atempo, avfilter_get_by_name("atempo"), "tempo", tempoArgs.constData(),
                                          nullptr, m_graph);
    if (rc >= 0)
        rc = avfilter_graph_create_filter(&m_sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr, m_graph);
    if (rc >= 0)
        rc = avfilter_link(m_src, 0, atempo, 0);
    if (rc >= 0)
        rc = avfilter_link(atempo, 0, m_sink, 0);
    if (rc >= 0)
        rc = avfilter_graph_config(m_graph, nullptr);
    av_channel_layout_uninit(&layout);
    if (rc < 0) {
        freeTempo();
        return fail(QStringLiteral("%1 cannot be played at that speed.").arg(m_name));
    }
    m_tempoFrame = av_frame_alloc();
    m_tempoPts = 0;
    return true;
}

void PlaybackDecoder::freeTempo()
{
    avfilter_graph_free(&m_graph);
    m_src = m_sink = nullptr;
    av_frame_free(&m_tempoFrame);
}

// Copies whole frames, with m_outPos counted in floats, and refills m_out when it runs dry. The
// result falls short only at the end, on failure or without an open file: asking for 1024 frames
// with 300 left before the end gives 300.
qint64 PlaybackDecoder::read(float *out, qint64 frames)
{
    const int ch = m_format.channels;
    qint64 done = 0;
    while (done < frames) {
        // max(1, ch) avoids a division by zero on a decoder that was never opened.
        const qint64 ready = qint64(m_out.size() - m_outPos) / std::max(1, ch);
        if (ready > 0) {
            const qint64 n = std::min(ready, frames - done);
            memcpy(out + done * ch, m_out.data() + m_outPos, size_t(n * ch) * sizeof(float));
            m_outPos += size_t(n * ch);
            done += n;
            continue;
        }
        m_out.clear();
        m_outPos = 0;
        if (m_end || m_failed || !m_in || !produce())
            break;
    }
    return done;
}

// Adds at least one frame to m_out; false at the end or on failure.
bool PlaybackDecoder::produce()
{
    if (!m_graph) {
        if (decodeInto(m_out))
            return true;
        m_end = !m_failed;
        return false;
    }
    for (;;) {
        // The filter's output is drained first; new input is fed only when it answers EAGAIN.
        int rc = av_buffersink_get_frame(m_sink, m_tempoFrame);
        if (rc >= 0) {
            const float *data = reinterpret_cast<const float *>(m_tempoFrame->data[0]);
            m_out.insert(m_out.end(), data, data + qint64(m_tempoFrame->nb_samples) * m_format.channels);
            av_frame_unref(m_tempoFrame);
            // An empty frame holds no samples, so the loop asks the filter again.
            if (!m_out.empty())
                return true;
            continue;
        }
        if (rc == AVERROR_EOF) {
            m_end = true;
            return false;
        }
        if (rc != AVERROR(EAGAIN))
            return fail(QStringLiteral("%1 cannot be played at that speed.").arg(m_name));
        // Once the decoder has ended, one null frame flushes the filter's tail. The next EAGAIN
        // after that is the end.
        if (m_decoderEnd) {
            if (m_tempoFlushed) {
                m_end = true;
                return false;
            }
            m_tempoFlushed = true;
            if (av_buffersrc_add_frame(m_src, nullptr) < 0)
                return fail(QStringLiteral("%1 cannot be played at that speed.").arg(m_name));
            continue;
        }
        // m_decoded is a staging buffer for one decoded chunk on its way into the filter.
        m_decoded.clear();
        if (!decodeInto(m_decoded)) {
            if (m_failed)
                return false;
            continue; // decoder ended: flush the filter
        }
        // Wraps the chunk in a new frame. A stereo chunk of 2048 floats becomes 1024 samples, and
        // the pts advances by the same count.
        AVFrame *in = av_frame_alloc();
        in->format = AV_SAMPLE_FMT_FLT;
        in->sample_rate = m_format.sampleRate;
        av_channel_layout_default(&in->ch_layout, m_format.channels);
        in->nb_samples = int(m_decoded.size() / m_format.channels);
        in->pts = m_tempoPts;
        m_tempoPts += in->nb_samples;
        rc = av_frame_get_buffer(in, 0);
        if (rc >= 0) {
            memcpy(in->data[0], m_decoded.data(), m_decoded.size() * sizeof(float));
            rc = av_buffersrc_add_frame(m_src, in);
        }
        av_frame_free(&in);
        if (rc < 0)
            return fail(QStringLiteral("%1 cannot be played at that speed.").arg(m_name));
    }
}

// Decodes until at least one frame at or after the target lands in dst; false at the end of
// the stream (m_decoderEnd) or on failure. A packet that will not decode, or that the
// container cannot give, is skipped, as decoders do; its time is played as silence.
bool PlaybackDecoder::decodeInto(std::vector<float> &dst)
{
    AVFormatContext *fmt = m_in->context();
    const int index = m_stream;
    // The count is local to one call and is reset by every packet the decoder accepts. More than
    // kSkipsInARow skips in a row end playback as damaged.
    int errorsInARow = 0;
    auto skip = [&] {
        m_skipped = true;
        return ++errorsInARow <= kSkipsInARow;
    };
    for (;;) {
        // Frames already decoded are taken out before more packets are read.
        int rc = avcodec_receive_frame(m_dec.get(), m_frame);
        if (rc >= 0) {
            const qint64 n = convert(m_frame, dst);
            av_frame_unref(m_frame);
            // Zero means the frame lay wholly before the target, so decoding goes on.
            if (n < 0)
                return false;
            if (n > 0)
                return true;
            continue;
        }
        if (rc == AVERROR_EOF) {
            m_decoderEnd = true;
            return false;
        }
        // Any other decoder error counts as one skipped packet.
        if (rc != AVERROR(EAGAIN)) {
            if (!skip())
                return fail(damagedMessage());
            continue;
        }
        if (m_demuxEnd) { // drained without an end mark
            m_decoderEnd = true;
            return false;
        }
        // The deadline is set again for each read.
        m_in->setDeadline(kReadDeadlineMs);
        rc = av_read_frame(fmt, m_pkt);
        if (rc < 0) {
            if (m_in->wasInterrupted())
                return fail(QStringLiteral("%1 could not be read in time.").arg(m_name));
            // An error at the end of the input counts as the end of the stream, not as a fault.
            const bool atEnd = rc == AVERROR_EOF || (fmt->pb && avio_feof(fmt->pb));
            // Invalid data inside the file is skipped like a packet that will not decode.
            if (rc == AVERROR_INVALIDDATA && !atEnd) {
                if (!skip())
                    return fail(damagedMessage());
                continue;
            }
            if (!atEnd)
                return fail(QStringLiteral("%1 could not be read.").arg(m_name));
            m_demuxEnd = true;
            // A null packet puts the decoder into draining, so it gives out its remaining frames
            // and then AVERROR_EOF.
            avcodec_send_packet(m_dec.get(), nullptr);
            continue;
        }
        // Packets of other streams are dropped.
        if (m_pkt->stream_index != index) {
            av_packet_unref(m_pkt);
            continue;
        }
        rc = avcodec_send_packet(m_dec.get(), m_pkt);
        av_packet_unref(m_pkt);
        if (rc >= 0) {
            errorsInARow = 0;
        } else if (rc != AVERROR(EAGAIN) && !skip()) { // the decoder dropped the packet
            return fail(damagedMessage());
        }
    }
}

QString PlaybackDecoder::damagedMessage() const
{
    return QStringLiteral("%1 is damaged and cannot be played further.").arg(m_name);
}

// Converts a decoded frame and appends what lies at or after the target; answers the frames
// appended, or -1 on failure.
qint64 PlaybackDecoder::convert(AVFrame *frame, std::vector<float> &dst)
{
    // The resampler is rebuilt whenever the frame's rate, sample format or channel count differs
    // from the last frame, for example when a stream changes rate partway through.
    const int ch = m_format.channels;
    if (!m_swr || frame->sample_rate != m_swrRate || frame->format != m_swrFormat
        || frame->ch_layout.nb_channels != m_swrChannels) {
        swr_free(&m_swr);
        AVChannelLayout inLayout, outLayout;
        // A layout with unspecified order gets the default layout for its channel count.
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&inLayout, frame->ch_layout.nb_channels);
        else
            av_channel_layout_copy(&inLayout, &frame->ch_layout);
        av_channel_layout_default(&outLayout, ch);
        int rc = swr_alloc_set_opts2(&m_swr, &outLayout, AV_SAMPLE_FMT_FLT, m_format.sampleRate, &inLayout,
                                     AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
        if (rc >= 0)
            rc = swr_init(m_swr);
        av_channel_layout_uninit(&inLayout);
        av_channel_layout_uninit(&outLayout);
        if (rc < 0) {
            swr_free(&m_swr);
            fail(QStringLiteral("The audio of %1 cannot be converted.").arg(m_name));
            return -1;
        }
        m_swrRate = frame->sample_rate;
        m_swrFormat = frame->format;
        m_swrChannels = frame->ch_layout.nb_channels;
    }
    // Without a timestamp, the frame is taken to follow on from the previous one.
    qint64 start = m_nextStart;
    if (frame->best_effort_timestamp != AV_NOPTS_VALUE) {
        const double seconds = frame->best_effort_timestamp * av_q2d(m_in->context()->streams[m_stream]->time_base)
                               - m_startSeconds;
        start = std::llround(seconds * m_format.sampleRate);
    }
    // Where skipped packets left a gap, their time is silence (a gap too long for a run of
    // packets is damage in the timestamps, and left out).
    qint64 silence = 0;
    // Silence is added only after a skip, once the target is reached, for a forward gap of at most
    // kLongestGapSeconds; at 48000 Hz that is 480000 frames.
    if (m_skipped && m_target < 0 && start > m_nextStart
        && start - m_nextStart <= qint64(kLongestGapSeconds * m_format.sampleRate))
        silence = start - m_nextStart;
    m_skipped = false;
    dst.insert(dst.end(), size_t(silence) * size_t(ch), 0.0f);
    // The resampler's estimate plus 16 frames of slack; the buffer is trimmed to the real count
    // afterwards.
    const int capacity = swr_get_out_samples(m_swr, frame->nb_samples) + 16;
    const size_t at = dst.size();
    dst.resize(at + size_t(capacity) * ch);
    uint8_t *outPtr = reinterpret_cast<uint8_t *>(dst.data() + at);
    const int n = swr_convert(m_swr, &outPtr, capacity, const_cast<const uint8_t **>(frame->extended_data),
                              frame->nb_samples);
    if (n < 0) {
        dst.resize(at);
        fail(QStringLiteral("The audio of %1 cannot be converted.").arg(m_name));
        return -1;
    }
    dst.resize(at + size_t(n) * ch);
    m_nextStart = start + n;
    // With a target of 441000 and a frame of 1024 frames starting at 440000, drop is 1000: 24
    // frames are kept and the target is cleared. A frame wholly before the target drops all n
    // frames and keeps the target. A frame after the target has a negative drop, so it is kept
    // whole.
    if (m_target >= 0) {
        const qint64 drop = std::min<qint64>(m_target - start, n);
        if (drop > 0)
            dst.erase(dst.begin() + qint64(at), dst.begin() + qint64(at) + drop * ch);
        if (drop < n)
            m_target = -1;
        return n - std::max<qint64>(drop, 0);
    }
    // The count includes the silence, so the caller sees the frames the gap added.
    return n + silence;
}

} // namespace media
