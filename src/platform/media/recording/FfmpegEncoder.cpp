/*
 * Turns interleaved 16-bit PCM into a recording file through FFmpeg, keeping the file readable
 * while it grows. open() builds the muxer, encoder, sample FIFO, frame and packet, then does a
 * first sync. Each write() converts samples into the codec's sample format in the FIFO, encodes
 * whole frames, and syncs once enough audio has arrived since the last sync. finish() drains the
 * FIFO and the encoder, writes the trailer and final WAV sizes, frees everything through close(),
 * and rewrites fragmented MP4/M4A output as an ordinary MP4 file.
 */
#include "platform/media/recording/FfmpegEncoder.h"

#include "platform/foundation/TemporaryNames.h"
#include "platform/media/ffmpeg/FfmpegUtil.h"
#include "platform/media/ffmpeg/TimedPacketReader.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace media {

namespace {

// Picks the sample format the encoder is opened with, then checks it against the codec's list;
// when the list lacks it, the codec's first listed format is used instead. For example, an 8-bit
// WAV asks for U8, and pcm_u8 lists U8, so U8 is used.
AVSampleFormat codecSampleFormat(const AVCodec *codec, const RecorderFormat &f)
{
    AVSampleFormat wanted = AV_SAMPLE_FMT_S16;
    if (f.container == RecorderFormat::Container::WAV)
        wanted = f.bitDepth == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16;
    else if (f.container == RecorderFormat::Container::M4A || f.container == RecorderFormat::Container::CAF)
        wanted = AV_SAMPLE_FMT_S16P;
    else
        wanted = AV_SAMPLE_FMT_FLTP;
    // A codec that publishes no list is given the wanted format unchecked.
    if (!codec->sample_fmts)
        return wanted;
    for (const AVSampleFormat *p = codec->sample_fmts; *p != AV_SAMPLE_FMT_NONE; ++p)
        if (*p == wanted)
            return wanted;
    return codec->sample_fmts[0];
}

// Removes what open() made, never a device or a folder.
void removeIfFile(const QString &path)
{
    // Only a regular file is removed, so a path that names a device or a folder is left untouched.
    if (QFileInfo(path).isFile())
        QFile::remove(path);
}

// Puts a file's data, or a folder's entries, on disk.
bool syncToDisk(const QByteArray &path, bool folder)
{
    // O_DIRECTORY lets a folder be opened for fsync, which puts a rename inside it on disk.
    const int fd = ::open(path.constData(), (folder ? O_DIRECTORY : 0) | O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Rewrites a fragmented MP4 or M4A as an ordinary one (an index of every packet at the
// front, which other tools read for the length) through a temporary file, put on disk
// before it replaces the take; the header carries the encoder's priming samples for players
// to skip (an edit list that fragmented files cannot carry). The fragmented file stays as it
// is when anything fails.
void rewriteAsOrdinaryMp4(const QString &path, const char *muxer, int priming)
{
    const QByteArray in = QFile::encodeName(path);
    const QFileInfo fi(path);
    // The temporary file sits in the take's own folder, so the later std::rename stays on one file
    // system.
    foundation::TemporaryName temporary(fi.absolutePath());
    if (!temporary.isValid())
        return;
    const QByteArray out = temporary.nativePath();
    AVFormatContext *ic = nullptr;
    AVFormatContext *oc = nullptr;
    // Every later step runs only while ok holds, so the first failure skips the rest and falls
    // through to the cleanup below.
    bool ok = avformat_open_input(&ic, in.constData(), nullptr, nullptr) >= 0
              && avformat_find_stream_info(ic, nullptr) >= 0 && ic->nb_streams == 1
              && avformat_alloc_output_context2(&oc, nullptr, muxer, out.constData()) >= 0;
    AVStream *ist = ok ? ic->streams[0] : nullptr;
    AVStream *ost = ok ? avformat_new_stream(oc, nullptr) : nullptr;
    ok = ok && ost && avcodec_parameters_copy(ost->codecpar, ist->codecpar) >= 0;
    if (ok) {
        // Clearing the tag lets the output muxer choose its own tag for the codec.
        ost->codecpar->codec_tag = 0;
        ost->codecpar->initial_padding = priming;
        ost->time_base = ist->time_base;
        // The index first, so a copy cut short (by a tool, a full disk) still plays up to the cut.
        AVDictionary *opts = nullptr;
        av_dict_set(&opts, "movflags", "+faststart", 0);
        ok = avio_open(&oc->pb, out.constData(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(oc, &opts) >= 0;
        av_dict_free(&opts);
    }
    // Converts the priming length from samples into the input stream's time base. For example,
    // 1024 priming samples with a time base of 1/44100 give a shift of 1024.
    const int64_t shift = ok ? av_rescale_q(priming, AVRational{1, ist->codecpar->sample_rate}, ist->time_base) : 0;
    int64_t first = AV_NOPTS_VALUE;
    // The fragments' packets carry no durations: the last one would count as empty.
    std::optional<ffmpeg::TimedPacketReader> reader;
    if (ok)
        reader.emplace(ic, 0);
    while (ok) {
        AVPacket *pkt = reader->next();
        if (!pkt)
            break;
        if (first == AV_NOPTS_VALUE)
            first = pkt->dts;
        // The first packet's dts is moved to minus the shift, so the priming samples sit before
        // time zero and the first real sample starts at zero.
        pkt->dts -= first + shift;
        pkt->pts -= first + shift;
        pkt->stream_index = 0;
        av_packet_rescale_ts(pkt, ist->time_base, ost->time_base);
        ok = av_write_frame(oc, pkt) >= 0;
    }
    // Only a copy read to its very end may replace the recording; a take without a packet
    // stays as it is (its header still names its format).
    ok = ok && reader->readResult() == AVERROR_EOF && first != AV_NOPTS_VALUE;
    // The reader must go before avformat_close_input frees the context it reads from.
    reader.reset();
    // The trailer is written only when the output file was opened, and its result still counts
    // towards ok.
    if (oc && oc->pb) {
        ok = ok && av_write_trailer(oc) >= 0;
        avio_closep(&oc->pb);
    }
    avformat_free_context(oc);
    avformat_close_input(&ic);
    // The temporary file's data is on disk before it replaces the take, so a crash after the
    // rename cannot leave an empty file in place of the recording.
    ok = ok && syncToDisk(out, false);
    if (!ok || std::rename(out.constData(), in.constData()) != 0)
        return; // what the temporary name holds goes with it
    temporary.release();
    // Syncing the folder puts the rename itself on disk.
    syncToDisk(QFile::encodeName(fi.absolutePath()), true);
}

} // namespace

FfmpegEncoder::FfmpegEncoder() = default;

// An open file is finished, with any error dropped, before close() frees whatever is left.
FfmpegEncoder::~FfmpegEncoder()
{
    if (m_fmt)
        finish(nullptr);
    close();
}

// The FFmpeg error text is added only for a negative rc. Returning false lets callers write return
// fail(...).
bool FfmpegEncoder::fail(const QString &what, int rc, QString *error)
{
    if (error)
        *error = rc < 0 ? QStringLiteral("%1 (%2)").arg(what, ffmpeg::errorString(rc)) : what;
    return false;
}

// Every pointer is nulled here, by hand or by the av_*_free calls, so a second call does nothing;
// open() and every failure path rely on that.
void FfmpegEncoder::close()
{
    if (m_fmt) {
        if (m_fmt->pb)
            avio_closep(&m_fmt->pb);
        avformat_free_context(m_fmt);
        m_fmt = nullptr;
    }
    avcodec_free_context(&m_codec);
    if (m_fifo) {
        av_audio_fifo_free(m_fifo);
        m_fifo = nullptr;
    }
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
}

bool FfmpegEncoder::open(const QString &path, const RecorderFormat &format, QString *error)
{
    close();
    // The level is lowered only while it is still INFO, so a level set elsewhere stays as it is.
    if (av_log_get_level() == AV_LOG_INFO)
        av_log_set_level(AV_LOG_ERROR); // the encoders' statistics are not for our users
    m_format = format;
    m_path = path;
    // All counters are in sample frames.
    m_framesIn = m_pts = m_lastSync = 0;

    const QByteArray file = QFile::encodeName(path);
    int rc = avformat_alloc_output_context2(&m_fmt, nullptr, format.muxerName(), file.constData());
    if (rc < 0 || !m_fmt)
        return fail(QStringLiteral("The recording format is not available"), rc, error);

    const AVCodec *codec = avcodec_find_encoder_by_name(format.codecName());
    if (!codec) {
        close();
        return fail(QStringLiteral("The %1 encoder is not available").arg(QLatin1String(format.codecName())), 0, error);
    }
    m_codec = avcodec_alloc_context3(codec);
    m_codec->sample_rate = format.sampleRate;
    av_channel_layout_default(&m_codec->ch_layout, format.channels);
    m_codec->sample_fmt = codecSampleFormat(codec, format);
    // A time base of 1/sampleRate makes frame pts a plain sample count.
    m_codec->time_base = AVRational{1, format.sampleRate};
    if (format.bitRate > 0)
        m_codec->bit_rate = format.bitRate;
    // Containers that keep codec setup in the header need the encoder to give out its extradata
    // instead of putting it in packets.
    if (m_fmt->oformat->flags & AVFMT_GLOBALHEADER)
        m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    rc = avcodec_open2(m_codec, codec, nullptr);
    if (rc < 0) {
        close();
        return fail(QStringLiteral("The encoder cannot record these settings"), rc, error);
    }

    AVStream *stream = avformat_new_stream(m_fmt, nullptr);
    avcodec_parameters_from_context(stream->codecpar, m_codec);
    stream->time_base = AVRational{1, format.sampleRate};

    rc = avio_open(&m_fmt->pb, file.constData(), AVIO_FLAG_WRITE);
    if (rc < 0) {
        close();
        return fail(QStringLiteral("The file %1 could not be created").arg(path), rc, error);
    }

    AVDictionary *opts = nullptr;
    if (format.container == RecorderFormat::Container::M4A || format.container == RecorderFormat::Container::MP4) {
        // Fragmented: every fragment on disk is playable after a crash.
        av_dict_set(&opts, "movflags", "+delay_moov+default_base_moof+frag_keyframe", 0);
        // The value is in microseconds, which is one second per fragment.
        av_dict_set(&opts, "frag_duration", "1000000", 0);
    }
    if (format.container == RecorderFormat::Container::WAV) {
        m_fmt->flags |= AVFMT_FLAG_BITEXACT;   // no encoder tag
        av_dict_set(&opts, "rf64", "auto", 0); // a "JUNK" chunk keeps room for "ds64"
    }
    rc = avformat_write_header(m_fmt, &opts);
    av_dict_free(&opts);
    if (rc < 0) {
        close();
        removeIfFile(path);
        return fail(QStringLiteral("The file %1 could not be written").arg(path), rc, error);
    }
    // The position after the header is where sample data begins; for WAV it lies just past the
    // data chunk's size field that writeWavSizes patches.
    m_dataStart = avio_tell(m_fmt->pb);
    m_junkStart = -1;
    m_packetsSinceSync = 0;
    m_syncedAudio = false;
    if (format.container == RecorderFormat::Container::WAV) {
        // Find the placeholder the muxer wrote, as it stands in the file.
        avio_flush(m_fmt->pb);
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray head = f.read(m_dataStart);
            // The chunk is used only if it lies past the 12-byte RIFF/WAVE header and leaves room
            // for an 8-byte chunk header plus the 28-byte ds64 body. Otherwise m_junkStart stays
            // -1 and the file never turns into RF64.
            const qsizetype junk = head.indexOf("JUNK");
            if (junk >= 12 && head.size() >= junk + 8 + 28)
                m_junkStart = junk;
        }
    }

    // PCM encoders report no frame size, so audio is fed to them in blocks of 2048 frames.
    m_frameSize = m_codec->frame_size > 0 ? m_codec->frame_size : 2048;
    // Padding is needed when the codec wants exactly frame_size samples in every frame, including
    // the last one.
    m_padLastFrame = m_codec->frame_size > 0
                     && !(codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE));
    // The FIFO starts with room for four frames and grows when more is written.
    m_fifo = av_audio_fifo_alloc(m_codec->sample_fmt, format.channels, m_frameSize * 4);
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    const AVSampleFormat sf = m_codec->sample_fmt;
    // convertInto can produce only these four layouts, so any other format the codec chose is
    // refused before audio arrives.
    if (sf != AV_SAMPLE_FMT_S16 && sf != AV_SAMPLE_FMT_S16P && sf != AV_SAMPLE_FMT_U8 && sf != AV_SAMPLE_FMT_FLTP) {
        close();
        removeIfFile(path);
        return fail(QStringLiteral("The encoder's sample format is not supported"), 0, error);
    }
    // The first sync flushes the header and, for WAV, writes the sizes of an empty data chunk.
    if (!sync(error)) {
        close();
        removeIfFile(path);
        return false;
    }
    return true;
}

bool FfmpegEncoder::write(const int16_t *samples, int frames, QString *error)
{
    if (!m_fmt)
        return fail(QStringLiteral("The recording file is not open"), 0, error);
    if (frames <= 0)
        return true;
    // A failed FIFO write can only come from growing the FIFO, so it is reported as out of memory.
    if (!convertInto(samples, frames))
        return fail(QStringLiteral("Out of memory while recording"), AVERROR(ENOMEM), error);
    m_framesIn += frames;
    if (!encodeFifo(false, error))
        return false;
    // For example, 0.5 s at 44100 Hz gives an interval of 22050 frames.
    const qint64 interval = qint64(m_syncInterval * m_format.sampleRate);
    // The first audio reaches the file as soon as there is a packet of it after the first
    // interval (a codec with long packets may have none at that point); then every interval.
    const bool firstAudio = !m_syncedAudio && m_packetsSinceSync > 0 && m_framesIn >= interval;
    // After the first sync, a sync comes once a full interval of frames has been written since the
    // last one.
    if (firstAudio || m_framesIn - m_lastSync >= interval)
        return sync(error);
    return true;
}

bool FfmpegEncoder::convertInto(const int16_t *s, int frames)
{
    const int ch = m_format.channels;
    const AVSampleFormat sf = m_codec->sample_fmt;
    // Interleaved S16 already matches the input, so it goes into the FIFO without a copy.
    if (sf == AV_SAMPLE_FMT_S16) {
        void *planes[1] = {const_cast<int16_t *>(s)};
        return av_audio_fifo_write(m_fifo, planes, frames) == frames;
    }
    const size_t bps = size_t(av_get_bytes_per_sample(sf));
    void *planes[2] = {nullptr, nullptr};
    if (sf == AV_SAMPLE_FMT_U8) {
        m_planes[0].resize(size_t(frames) * ch);
        uint8_t *d = m_planes[0].data();
        for (int i = 0; i < frames * ch; ++i)
            d[i] = uint8_t((s[i] >> 8) + 128);
        planes[0] = d;
    } else {
        for (int c = 0; c < ch; ++c) {
            m_planes[c].resize(size_t(frames) * bps);
            planes[c] = m_planes[c].data();
        }
        if (sf == AV_SAMPLE_FMT_S16P) {
            for (int c = 0; c < ch; ++c) {
                int16_t *d = static_cast<int16_t *>(planes[c]);
                for (int i = 0; i < frames; ++i)
                    d[i] = s[i * ch + c];
            }
        } else {
            for (int c = 0; c < ch; ++c) {
                float *d = static_cast<float *>(planes[c]);
                for (int i = 0; i < frames; ++i)
                    d[i] = float(s[i * ch + c]) * (1.0f / 32768.0f);
            }
        }
    }
    return av_audio_fifo_write(m_fifo, planes, frames) == frames;
}

bool FfmpegEncoder::encodeFifo(bool final, QString *error)
{
    // Only whole frames are encoded during recording. With final set, the remainder goes out as
    // one short frame, or as a padded one.
    while (av_audio_fifo_size(m_fifo) >= m_frameSize || (final && av_audio_fifo_size(m_fifo) > 0)) {
        const int n = std::min(av_audio_fifo_size(m_fifo), m_frameSize);
        av_frame_unref(m_frame);
        // For example, with AAC's 1024-sample frames and 300 samples left, a codec that needs full
        // frames gets 1024 samples: 724 of silence after the 300 real ones.
        m_frame->nb_samples = (n < m_frameSize && m_padLastFrame) ? m_frameSize : n;
        m_frame->format = m_codec->sample_fmt;
        m_frame->sample_rate = m_codec->sample_rate;
        av_channel_layout_copy(&m_frame->ch_layout, &m_codec->ch_layout);
        int rc = av_frame_get_buffer(m_frame, 0);
        if (rc < 0)
            return fail(QStringLiteral("Out of memory while recording"), rc, error);
        if (m_frame->nb_samples > n)
            av_samples_set_silence(m_frame->extended_data, n, m_frame->nb_samples - n, m_format.channels,
                                   m_codec->sample_fmt);
        av_audio_fifo_read(m_fifo, reinterpret_cast<void **>(m_frame->extended_data), n);
        m_frame->pts = m_pts;
        // pts advances by the padded length, so every frame starts where the one before it ended.
        m_pts += m_frame->nb_samples;
        if (!encodeFrame(m_frame, error))
            return false;
    }
    return true;
}

bool FfmpegEncoder::encodeFrame(AVFrame *frame, QString *error)
{
    // A null frame starts draining. EOF means the encoder is already drained, as after an earlier
    // finish attempt, so it is not treated as an error.
    int rc = avcodec_send_frame(m_codec, frame);
    if (rc < 0 && rc != AVERROR_EOF)
        return fail(QStringLiteral("The audio could not be encoded"), rc, error);
    for (;;) {
        rc = avcodec_receive_packet(m_codec, m_packet);
        // EAGAIN means the encoder needs more input and EOF means it is fully drained; both end
        // this round without an error.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return true;
        if (rc < 0)
            return fail(QStringLiteral("The audio could not be encoded"), rc, error);
        m_packet->stream_index = 0;
        // The muxer may change the stream's time base while it writes the header, so packets are
        // rescaled from the codec's 1/sampleRate.
        av_packet_rescale_ts(m_packet, m_codec->time_base, m_fmt->streams[0]->time_base);
        // This count drives the first-audio sync in write() and the second fragment flush in
        // sync().
        ++m_packetsSinceSync;
        rc = av_write_frame(m_fmt, m_packet);
        av_packet_unref(m_packet);
        if (rc < 0)
            return fail(QStringLiteral("The recording could not be written to %1").arg(m_path), rc, error);
    }
}

bool FfmpegEncoder::sync(QString *error)
{
    if (!m_fmt)
        return false;
    // The interval is measured from this point, even when nothing was encoded yet.
    m_lastSync = m_framesIn;
    AVIOContext *pb = m_fmt->pb;
    const bool mov = m_format.container == RecorderFormat::Container::M4A
                     || m_format.container == RecorderFormat::Container::MP4;
    // With no frames written there is no audio for a fragment yet, so the muxer is not flushed.
    if (mov && m_framesIn > 0) {
        av_write_frame(m_fmt, nullptr); // closes the current fragment
        // The first flush only writes the delayed header; a second one writes the fragment.
        if (!m_syncedAudio && m_packetsSinceSync > 0)
            av_write_frame(m_fmt, nullptr);
    }
    if (m_format.container == RecorderFormat::Container::WAV)
        writeWavSizes(avio_tell(pb)); // so the file reads to here if the writing ends abruptly
    if (m_packetsSinceSync > 0)
        m_syncedAudio = true;
    m_packetsSinceSync = 0;
    avio_flush(pb);
    if (pb->error < 0)
        return fail(QStringLiteral("The recording could not be written to %1").arg(m_path), pb->error, error);
    return true;
}

// The sizes as they stand: RIFF while they fit, RF64 (sizes in "ds64") once they do not.
void FfmpegEncoder::writeWavSizes(int64_t dataEnd)
{
    AVIOContext *pb = m_fmt->pb;
    const int64_t end = avio_tell(pb);
    const int64_t data = dataEnd - m_dataStart;
    const int blockAlign = m_format.channels * (m_format.bitDepth / 8);
    // The file becomes RF64 only if a placeholder chunk was found at open; otherwise the sizes are
    // capped at UINT32_MAX.
    if (end - 8 > m_rf64Threshold && m_junkStart >= 0) {
        avio_seek(pb, 0, SEEK_SET);
        // In RF64 the 32-bit RIFF and data sizes are set to UINT32_MAX, and the real values go in
        // the ds64 chunk.
        avio_write(pb, reinterpret_cast<const unsigned char *>("RF64"), 4);
        avio_wl32(pb, UINT32_MAX);
        avio_seek(pb, m_junkStart, SEEK_SET);
        avio_write(pb, reinterpret_cast<const unsigned char *>("ds64"), 4);
        avio_wl32(pb, 28);
        avio_wl64(pb, uint64_t(end - 8));
        avio_wl64(pb, uint64_t(data));
        // The sample count is data bytes divided by bytes per frame. For example, stereo 16-bit
        // has a block align of 4, so 4000 bytes give 1000 frames; the max() guards against a zero
        // divisor.
        avio_wl64(pb, uint64_t(data / std::max(blockAlign, 1)));
        // Zero entries in the ds64 chunk-size table.
        avio_wl32(pb, 0);
        avio_seek(pb, m_dataStart - 4, SEEK_SET);
        avio_wl32(pb, UINT32_MAX);
    } else {
        avio_seek(pb, 4, SEEK_SET);
        avio_wl32(pb, uint32_t(std::min<int64_t>(end - 8, UINT32_MAX)));
        avio_seek(pb, m_dataStart - 4, SEEK_SET);
        avio_wl32(pb, uint32_t(std::min<int64_t>(data, UINT32_MAX)));
    }
    // The write position goes back to the end, so the next packets append after the data.
    avio_seek(pb, end, SEEK_SET);
}

bool FfmpegEncoder::finish(QString *error)
{
    if (!m_fmt)
        return fail(QStringLiteral("The recording file is not open"), 0, error);
    bool ok = encodeFifo(true, error);
    if (ok)
        ok = encodeFrame(nullptr, error);
    // The data end is read before the trailer, because the trailer may add chunks after the sample
    // data that must not be counted in it.
    const int64_t dataEnd = avio_tell(m_fmt->pb);
    const int rc = av_write_trailer(m_fmt);
    if (ok && rc < 0)
        ok = fail(QStringLiteral("The recording could not be completed"), rc, error);
    // The sizes are rewritten only when the trailer succeeded, so a file past the threshold still
    // becomes RF64.
    if (rc >= 0 && m_format.container == RecorderFormat::Container::WAV)
        writeWavSizes(dataEnd); // the muxer's own sizes are RIFF ones below 4 GiB
    avio_flush(m_fmt->pb);
    if (ok && m_fmt->pb->error < 0)
        ok = fail(QStringLiteral("The recording could not be written to %1").arg(m_path), m_fmt->pb->error, error);
    // The priming count has to be read before close() frees the codec context.
    const int priming = m_codec ? m_codec->initial_padding : 0;
    // The file must be closed before it is read back and replaced.
    close();
    if (ok
        && (m_format.container == RecorderFormat::Container::MP4 || m_format.container == RecorderFormat::Container::M4A))
        rewriteAsOrdinaryMp4(m_path, m_format.muxerName(), priming);
    return ok;
}

} // namespace media
