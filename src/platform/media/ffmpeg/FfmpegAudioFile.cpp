/*
 * Decodes an audio file from end to end through an InputFile, either to measure it or to turn it
 * into PCM. A local Decoder opens the file, picks its best audio stream and opens a codec for it.
 * Its run method then feeds each packet of that stream through the codec and hands every decoded
 * frame to a callback. probeAudioFile counts frames and errors in that callback. readAudioFile
 * pushes each frame through a Resampler, which it opens from the first frame's layout; open must
 * succeed before run is called.
 */
#include "platform/media/ffmpeg/FfmpegAudioFile.h"

#include "platform/media/ffmpeg/FfmpegUtil.h"
#include "platform/media/ffmpeg/InputFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace media::ffmpeg {

namespace {

// Owns the InputFile and the codec context; fmt is borrowed from file and stays valid only while
// file lives. The destructor frees only the codec, and the file's unique_ptr then closes the
// format context.
struct Decoder {
    std::unique_ptr<InputFile> file;
    AVFormatContext *fmt = nullptr;
    AVCodecContext *codec = nullptr;
    int stream = -1;
    ~Decoder() { avcodec_free_context(&codec); }

    bool open(const QString &path, QString *error)
    {
        file = InputFile::open(path, {}, error);
        if (!file)
            return false;
        fmt = file->context();
        const AVCodec *dec = nullptr;
        stream = file->audioStream(&dec);
        // A stream with no decoder found fails here just as a file with no audio stream does.
        if (stream < 0 || !dec) {
            if (error)
                *error = QStringLiteral("%1 holds no audio that can be decoded").arg(path);
            return false;
        }
        // Decoding a whole file has no deadline.
        file->setDeadline(0);
        codec = avcodec_alloc_context3(dec);
        // The stream's parameters must reach the context before avcodec_open2. The rc chain skips
        // the open after the first failure and reports that failure's code.
        int rc = avcodec_parameters_to_context(codec, fmt->streams[stream]->codecpar);
        if (rc >= 0)
            rc = avcodec_open2(codec, dec, nullptr);
        if (rc < 0) {
            if (error)
                *error = QStringLiteral("Cannot decode %1: %2").arg(path, errorString(rc));
            return false;
        }
        return true;
    }

    // Calls onFrame for every decoded frame; answers the number of decode errors.
    template <class F>
    int run(F &&onFrame)
    {
        // Counts only packets the decoder refused; problems inside receive_frame are not counted.
        int errors = 0;
        AVPacket *pkt = av_packet_alloc();
        AVFrame *frame = av_frame_alloc();
        auto receive = [&] {
            // One packet may yield no frame or several, so all ready frames are drained after each
            // send.
            while (avcodec_receive_frame(codec, frame) >= 0) {
                onFrame(frame);
                av_frame_unref(frame);
            }
        };
        // Reading stops at the first av_read_frame error, whether end of file, a damaged file or
        // an interruption, without reporting which.
        while (av_read_frame(fmt, pkt) >= 0) {
            if (pkt->stream_index == stream) {
                if (avcodec_send_packet(codec, pkt) < 0)
                    ++errors;
                receive();
            }
            av_packet_unref(pkt);
        }
        // A null packet puts the decoder in draining mode, so the last receive gets the frames it
        // still holds.
        avcodec_send_packet(codec, nullptr);
        receive();
        av_frame_free(&frame);
        av_packet_free(&pkt);
        return errors;
    }
};

} // namespace

// Decode errors are counted but never fail the probe; only a failed open yields an empty result.
std::optional<AudioFileInfo> probeAudioFile(const QString &path, QString *error)
{
    Decoder d;
    if (!d.open(path, error))
        return std::nullopt;
    AudioFileInfo info;
    const AVCodecParameters *par = d.fmt->streams[d.stream]->codecpar;
    info.containerName = QString::fromUtf8(d.fmt->iformat->name);
    info.codecName = QString::fromUtf8(avcodec_get_name(par->codec_id));
    info.sampleRate = par->sample_rate;
    info.channels = par->ch_layout.nb_channels;
    // Prefers the raw bit depth and falls back to the coded one when the raw one is 0.
    info.bitsPerSample = par->bits_per_raw_sample > 0 ? par->bits_per_raw_sample : par->bits_per_coded_sample;
    info.decodeErrors = d.run([&](AVFrame *f) { info.decodedFrames += f->nb_samples; });
    // Read from the opened codec context, since the decoder fixes its output format.
    if (const char *name = av_get_sample_fmt_name(d.codec->sample_fmt))
        info.sampleFormat = QString::fromUtf8(name);
    return info;
}

bool readAudioFile(const QString &path, const AudioFormat &format, QByteArray *pcm, QString *error)
{
    Decoder d;
    if (!d.open(path, error))
        return false;
    // Opened lazily from the first frame, because the source layout is only known once something
    // is decoded.
    Resampler rs;
    bool ok = true;
    pcm->clear();
    d.run([&](AVFrame *f) {
        // After a failure the remaining frames are still decoded by run but ignored here.
        if (!ok)
            return;
        if (!rs.isOpen()) {
            ok = rs.open(f->sample_rate, f->ch_layout.nb_channels, AVSampleFormat(f->format), format.sampleRate,
                         format.channels, sampleFormat(format.sampleFormat), error);
            if (!ok)
                return;
        }
        ok = rs.convert(f->extended_data, f->nb_samples, pcm);
        if (!ok && error)
            *error = QStringLiteral("Cannot convert the audio of %1").arg(path);
    });
    // Flushes samples the resampler held back, such as those kept for rate conversion.
    if (ok && rs.isOpen())
        ok = rs.drain(pcm);
    // A resampler that was never opened means no frame was decoded at all.
    if (ok && !rs.isOpen()) {
        if (error)
            *error = QStringLiteral("%1 holds no audio").arg(path);
        return false;
    }
    return ok;
}

} // namespace media::ffmpeg
