/*
 * Reads the packets of one stream from an open format context and gives each a duration. One
 * packet is kept read ahead. next moves it into the current packet and reads the following one.
 * When the current packet has no duration, next uses the gap between their timestamps, or, for the
 * last packet, decodes it to count samples. The returned packet belongs to the reader and is
 * replaced by the next call. A read error ends the stream, and its code is kept in m_rc.
 */
#include "platform/media/ffmpeg/TimedPacketReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace media::ffmpeg {

namespace {

int64_t timeOf(const AVPacket *p)
{
    // Prefers dts and falls back to pts; both may be AV_NOPTS_VALUE.
    return p->dts != AV_NOPTS_VALUE ? p->dts : p->pts;
}

} // namespace

TimedPacketReader::TimedPacketReader(AVFormatContext *fmt, int stream)
    : m_fmt(fmt)
    , m_stream(stream)
    , m_ahead(av_packet_alloc())
    , m_current(av_packet_alloc())
{
}

TimedPacketReader::~TimedPacketReader()
{
    av_packet_free(&m_ahead);
    av_packet_free(&m_current);
}

bool TimedPacketReader::readAhead()
{
    while (!m_end) {
        m_rc = av_read_frame(m_fmt, m_ahead);
        if (m_rc < 0) {
            m_end = true;
            return false;
        }
        if (m_ahead->stream_index == m_stream)
            return true;
        // Packets of other streams are dropped.
        av_packet_unref(m_ahead);
    }
    return false;
}

AVPacket *TimedPacketReader::next()
{
    // Nothing is read if either packet failed to allocate in the constructor.
    if (!m_ahead || !m_current)
        return nullptr;
    av_packet_unref(m_current);
    // Only the first call reads here; later calls already hold the packet read ahead.
    if (!m_haveAhead && !readAhead())
        return nullptr;
    av_packet_move_ref(m_current, m_ahead);
    m_haveAhead = readAhead();
    if (m_current->duration <= 0) {
        const int64_t at = timeOf(m_current);
        // Uses the gap only when it is positive: for example, 1024 then 2048 gives 1024. A packet
        // that is not the last but has missing or non-increasing timestamps keeps its duration.
        if (m_haveAhead && at != AV_NOPTS_VALUE && timeOf(m_ahead) != AV_NOPTS_VALUE && timeOf(m_ahead) > at)
            m_current->duration = timeOf(m_ahead) - at;
        else if (!m_haveAhead)
            m_current->duration = decodedDuration(m_current);
    }
    return m_current;
}

// What the packet decodes to, on a decoder of its own (packets of the codecs this reader
// meets decode on their own: ALAC, AAC, ADPCM).
int64_t TimedPacketReader::decodedDuration(const AVPacket *packet) const
{
    // Uses a fresh decoder on every call and falls back to the stream's frame_size when decoding
    // gives nothing.
    const AVStream *stream = m_fmt->streams[m_stream];
    const AVCodecParameters *par = stream->codecpar;
    const AVCodec *codec = avcodec_find_decoder(par->codec_id);
    AVCodecContext *dec = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVFrame *frame = av_frame_alloc();
    int64_t samples = 0;
    if (dec && frame && avcodec_parameters_to_context(dec, par) >= 0 && avcodec_open2(dec, codec, nullptr) >= 0
        && avcodec_send_packet(dec, packet) >= 0) {
        // Flushing makes a decoder with delay give up its frames.
        avcodec_send_packet(dec, nullptr);
        while (avcodec_receive_frame(dec, frame) >= 0) {
            samples += frame->nb_samples;
            av_frame_unref(frame);
        }
    }
    av_frame_free(&frame);
    avcodec_free_context(&dec);
    if (samples <= 0 && par->frame_size > 0)
        samples = par->frame_size;
    const int rate = par->sample_rate;
    // For example, 4096 samples at 44100 Hz in a 1/1000 time base rescale to 93.
    return samples > 0 && rate > 0 ? av_rescale_q(samples, AVRational{1, rate}, stream->time_base) : 0;
}

} // namespace media::ffmpeg
