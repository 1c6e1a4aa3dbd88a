/*
 * Decides whether a recorded file decodes to at least one audio frame with samples. It opens the
 * file through ffmpeg::InputFile with a five-second deadline and a one-megabyte probe, then picks
 * the audio stream and its decoder. It feeds at most 512 packets of that stream to the decoder and
 * stops at the first frame with samples. If none came, it flushes the decoder once for frames it
 * held back. Failing to open the file, find a stream or set up the decoder gives false.
 */
#include "platform/media/recording/TakeContents.h"

#include "platform/media/ffmpeg/InputFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace media {

bool takeHoldsSound(const QString &path)
{
    ffmpeg::InputOptions options;
    options.deadlineMs = 5000;
    options.probeBytes = 1 << 20;
    const auto file = ffmpeg::InputFile::open(path, options);
    if (!file)
        return false;
    const AVCodec *decoder = nullptr;
    const int stream = file->audioStream(&decoder);
    if (stream < 0 || !decoder)
        return false;
    AVCodecContext *codec = avcodec_alloc_context3(decoder);
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    bool sound = false;
    if (codec && packet && frame && avcodec_parameters_to_context(codec, file->context()->streams[stream]->codecpar) >= 0
        && avcodec_open2(codec, decoder, nullptr) >= 0) {
        auto receive = [&] {
            while (!sound && avcodec_receive_frame(codec, frame) >= 0) {
                sound = frame->nb_samples > 0;
                av_frame_unref(frame);
            }
        };
        // A few hundred packets are plenty: encoders hold back a handful at most.
        for (int read = 0; !sound && read < 512 && av_read_frame(file->context(), packet) >= 0; ++read) {
            if (packet->stream_index == stream && avcodec_send_packet(codec, packet) >= 0)
                receive();
            av_packet_unref(packet);
        }
        // Sending null starts draining, so receive() can still collect frames the decoder was
        // holding when the reading loop ended.
        if (!sound && avcodec_send_packet(codec, nullptr) >= 0)
            receive();
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    return sound;
}

} // namespace media
