/*
 * Exports a time range of one source file's audio stream into a new WAVE, CAF or M4A file on a
 * pool of two threads. Passthrough and HighestQuality copy the packets; AppleM4A decodes,
 * resamples and encodes to AAC. The session and its pool task share a State: the task writes
 * status, progress and error, and the session's getters read them. The cancel flag is also handed
 * to the input reader so that a blocking read can stop. Each session runs one export, and its
 * completion is posted to the main thread.
 */
#include "platform/media/export/AssetExportSession.h"

#include "platform/foundation/Dispatch.h"
#include "platform/media/ffmpeg/FfmpegUtil.h"
#include "platform/media/ffmpeg/InputFile.h"
#include "platform/media/ffmpeg/OutputFile.h"
#include "platform/media/ffmpeg/TimedPacketReader.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}

namespace media {

// The State is held by shared_ptr in both the session and the pool task, so the task can run on
// after the session is deleted. Status and progress are atomics read without the lock; the error
// text needs the mutex.
struct AssetExportSession::State {
    std::atomic<ExportStatus> status{ExportStatus::Unknown};
    std::atomic<float> progress{0.f};
    // The flag sits in its own shared_ptr so that the input file's options can hold it and check
    // it while reading.
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    mutable QMutex mutex;
    QString error;

    // This only records the message, and a later call overwrites an earlier one; callers return
    // Failed themselves.
    void fail(const QString &message)
    {
        QMutexLocker lock(&mutex);
        error = message;
    }
};

QString fileExtension(OutputFileType type)
{
    switch (type) {
    case OutputFileType::WAVE:
        return QStringLiteral("wav");
    case OutputFileType::CoreAudioFormat:
        return QStringLiteral("caf");
    case OutputFileType::AppleM4A:
        return QStringLiteral("m4a");
    }
    return {};
}

// These are FFmpeg muxer names for av_guess_format and avformat_alloc_output_context2; M4A is
// written by the "ipod" muxer.
const char *muxerName(OutputFileType type)
{
    switch (type) {
    case OutputFileType::WAVE:
        return "wav";
    case OutputFileType::CoreAudioFormat:
        return "caf";
    case OutputFileType::AppleM4A:
        return "ipod";
    }
    return "";
}

namespace {

// The text is translated in the "media" context; callers fill its %1, %2 and %3 with arg().
QString message(const char *text)
{
    return QCoreApplication::translate("media", text);
}

// copyTargets() lists the types it accepts in this order.
const OutputFileType kOutputTypes[] = {OutputFileType::WAVE, OutputFileType::CoreAudioFormat, OutputFileType::AppleM4A};

QString typeName(OutputFileType type)
{
    switch (type) {
    case OutputFileType::WAVE:
        return QStringLiteral("WAVE");
    case OutputFileType::CoreAudioFormat:
        return QStringLiteral("CAF");
    case OutputFileType::AppleM4A:
        return QStringLiteral("M4A");
    }
    return {};
}

// Exports run one or two at a time, apart from the shared pool.
QThreadPool &exportPool()
{
    static QThreadPool pool;
    // The lambda configures the pool once, on the first call, because C++ runs a function-local
    // static's initialiser only once, even with concurrent callers.
    static const bool configured = [] {
        pool.setMaxThreadCount(2);
        pool.setObjectName(QStringLiteral("AssetExportSession"));
        return true;
    }();
    (void)configured;
    return pool;
}

// Linear PCM whose packets can be cut at any sample.
bool isPlainPcm(AVCodecID id)
{
    // This relies on FFmpeg's enum layout: the PCM codec ids run from PCM_S16LE up to just before
    // ADPCM_IMA_QT. A fixed exact bit size per sample also rules out the ids in that span that
    // have none.
    return id >= AV_CODEC_ID_PCM_S16LE && id < AV_CODEC_ID_ADPCM_IMA_QT && av_get_exact_bits_per_sample(id) > 0;
}

// Whether the output type can hold the stream's packets as they are.
bool canCopyInto(OutputFileType type, const AVCodecParameters *par)
{
    // WAVE takes only plain PCM here, even where the wav muxer would accept the codec.
    if (type == OutputFileType::WAVE && !isPlainPcm(par->codec_id))
        return false;
    const AVOutputFormat *muxer = av_guess_format(muxerName(type), nullptr, nullptr);
    // avformat_query_codec answers 1, 0 or a negative "unknown"; only a sure 1 counts as copyable.
    return muxer && avformat_query_codec(muxer, par->codec_id, FF_COMPLIANCE_NORMAL) == 1;
}

QList<OutputFileType> copyTargets(const QString &path)
{
    QList<OutputFileType> types;
    auto file = ffmpeg::InputFile::open(path);
    // A file that won't open, or that has no audio stream, gives an empty list.
    const int stream = file ? file->audioStream() : -1;
    if (stream < 0)
        return types;
    for (OutputFileType type : kOutputTypes)
        if (canCopyInto(type, file->context()->streams[stream]->codecpar))
            types << type;
    return types;
}

bool hasDecodableAudio(const QString &path)
{
    auto file = ffmpeg::InputFile::open(path);
    const AVCodec *decoder = nullptr;
    return file && file->audioStream(&decoder) >= 0 && decoder;
}

// The job copies the session's settings when the export starts, so the pool task never reads the
// session itself.
struct ExportJob {
    QString source;
    QString output;
    OutputFileType type;
    TimeRange range;
};

// Copies the packets of the range; answers the final status.
ExportStatus exportByCopy(const ExportJob &job, AssetExportSession::State &state)
{
    auto failed = [&](const QString &text) {
        state.fail(text);
        return ExportStatus::Failed;
    };
    auto cancelled = [&] { return state.cancel->load(); };
    const QString sourceName = QFileInfo(job.source).fileName();

    ffmpeg::InputOptions options;
    options.cancel = state.cancel;
    QString error;
    auto input = ffmpeg::InputFile::open(job.source, options, &error);
    if (!input)
        return cancelled() ? ExportStatus::Cancelled : failed(error);
    input->setDeadline(0);
    AVFormatContext *in = input->context();
    const int streamIndex = input->audioStream();
    if (streamIndex < 0)
        return failed(message("“%1” holds no audio.").arg(sourceName));
    AVStream *inStream = in->streams[streamIndex];
    const AVCodecParameters *par = inStream->codecpar;
    if (!canCopyInto(job.type, par))
        return failed(message("The %1 audio of “%2” cannot be copied into a %3 file.")
                          .arg(QString::fromUtf8(avcodec_get_name(par->codec_id)), sourceName, typeName(job.type)));
    // The negated form also rejects NaN, because every comparison with NaN is false.
    if (!(job.range.start >= 0) || !(job.range.duration > 0))
        return failed(message("The time range to export is empty."));
    // All other streams are discarded, so the reader only returns packets of the chosen stream.
    for (unsigned i = 0; i < in->nb_streams; ++i)
        in->streams[i]->discard = int(i) == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    const bool pcm = isPlainPcm(par->codec_id);
    const int rate = par->sample_rate;
    // When the stream gives no block_align, it is derived from the codec. For example, stereo
    // 16-bit PCM gives 2 * 16 / 8 = 4 bytes per sample frame.
    const int blockAlign = par->block_align > 0
                               ? par->block_align
                               : par->ch_layout.nb_channels * av_get_exact_bits_per_sample(par->codec_id) / 8;
    if (pcm && (rate <= 0 || blockAlign <= 0))
        return failed(message("“%1” does not say how its samples are laid out.").arg(sourceName));
    const AVRational tb = inStream->time_base;
    const int64_t origin = inStream->start_time != AV_NOPTS_VALUE ? inStream->start_time : 0;
    // For example, a start of 1.5 s with a time base of 1/44100 gives 66150 ticks after the
    // stream's origin.
    const int64_t startTs = origin + std::llround(job.range.start / av_q2d(tb));
    const double endSeconds = job.range.start + job.range.duration;
    // An infinite or huge end becomes INT64_MAX, meaning "to the end of the stream". The INT64_MAX
    // / 2 bound keeps llround and the added origin from overflowing.
    const int64_t endTs = std::isfinite(endSeconds) && endSeconds / av_q2d(tb) < double(INT64_MAX / 2)
                              ? origin + std::llround(endSeconds / av_q2d(tb))
                              : INT64_MAX;
    // In samples, for cutting PCM.
    const int64_t startSample = std::llround(job.range.start * rate);
    const int64_t endSample = endTs == INT64_MAX ? INT64_MAX : std::llround(endSeconds * rate);
    // For progress.
    int64_t lastTs = endTs;
    if (lastTs == INT64_MAX && inStream->duration > 0 && inStream->duration != AV_NOPTS_VALUE)
        lastTs = origin + inStream->duration;

    // A dangling symlink does not "exist", yet writing to it would follow the link, so links are
    // refused too.
    if (QFileInfo::exists(job.output) || QFileInfo(job.output).isSymLink())
        return failed(message("A file named “%1” already exists.").arg(QFileInfo(job.output).fileName()));
    auto output = ffmpeg::OutputFile::create(job.output, &error);
    if (!output)
        return failed(error);
    AVFormatContext *out = nullptr;
    int rc = avformat_alloc_output_context2(&out, nullptr, muxerName(job.type), nullptr);
    if (rc < 0)
        return failed(message("Cannot write a %1 file: %2").arg(typeName(job.type), ffmpeg::errorString(rc)));
    // The guard frees the output context on every return from here on.
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext *)> outGuard(out, avformat_free_context);
    out->pb = output->io();
    out->flags |= AVFMT_FLAG_CUSTOM_IO;
    out->flush_packets = 0; // whole buffers to the file, not a write per packet
    out->url = av_strdup(QFile::encodeName(job.output).constData()); // for the muxer's checks only
    AVStream *outStream = avformat_new_stream(out, nullptr);
    if (!outStream || avcodec_parameters_copy(outStream->codecpar, par) < 0)
        return failed(message("Out of memory writing “%1”.").arg(QFileInfo(job.output).fileName()));
    // Clearing the tag lets the muxer choose its own, because the source container's tag may not
    // be valid in the new one.
    outStream->codecpar->codec_tag = 0;
    // AAC frames hold 1024 samples; that size is filled in when the source gives none.
    if (outStream->codecpar->frame_size <= 0 && par->codec_id == AV_CODEC_ID_AAC)
        outStream->codecpar->frame_size = 1024;
    // PCM packets get timestamps counted in samples, in 1/rate; compressed packets keep the
    // source's time base.
    const AVRational packetTb = pcm ? AVRational{1, rate} : tb;
    outStream->time_base = packetTb;
    // Writing the header may change outStream->time_base, which is why each packet is rescaled to
    // it only when written.
    rc = avformat_write_header(out, nullptr);
    if (rc < 0)
        return failed(message("Cannot write “%1”: %2").arg(QFileInfo(job.output).fileName(), ffmpeg::errorString(rc)));

    // A backward seek lands on a packet at or before startTs; the loop drops whatever falls before
    // the range.
    if (startTs > origin)
        av_seek_frame(in, streamIndex, startTs, AVSEEK_FLAG_BACKWARD); // else read from the start

    // Packets with their durations, also where the container gives none (fragmented MP4).
    ffmpeg::TimedPacketReader reader(in, streamIndex);
    int64_t nextTs = origin;          // where a packet without timestamps starts
    int64_t firstTs = AV_NOPTS_VALUE; // of the first packet taken (compressed)
    qint64 written = 0;
    while (!cancelled()) {
        AVPacket *pkt = reader.next();
        if (!pkt) {
            rc = reader.readResult();
            break;
        }
        // The timestamp falls back from pts to dts, then to the end of the previous packet.
        int64_t pts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts != AV_NOPTS_VALUE ? pkt->dts : nextTs;
        int64_t duration = pkt->duration;
        // For PCM, the duration comes from the byte count. For example, 4096 bytes with a block
        // align of 4 is 1024 samples, rescaled into the stream's time base.
        if (pcm)
            duration = av_rescale_q(pkt->size / blockAlign, AVRational{1, rate}, tb);
        else if (duration <= 0 && par->frame_size > 0)
            duration = av_rescale_q(par->frame_size, AVRational{1, rate}, tb);
        nextTs = pts + std::max<int64_t>(duration, 0);

        bool take = false;
        bool done = false;
        if (pcm) {
            // Cutting example: first = 1000 and count = 1024, with the range set to samples 1500
            // to 1800. This gives from = 1500 and to = 1800, so the data is advanced by 500
            // blocks, 300 blocks are kept, pts becomes 0, and done is set because 2024 >= 1800.
            const int64_t first = av_rescale_q(pts - origin, tb, AVRational{1, rate});
            const int64_t count = pkt->size / blockAlign;
            const int64_t from = std::max(first, startSample), to = std::min(first + count, endSample);
            done = first + count >= endSample;
            if (to > from) {
                pkt->data += (from - first) * blockAlign;
                pkt->size = int((to - from) * blockAlign);
                pkt->pts = pkt->dts = from - startSample;
                pkt->duration = to - from;
                take = true;
            }
        } else {
            // A packet belongs to the range when its middle does: the cut is off by at most
            // half a frame at either end.
            const int64_t middle = pts + duration / 2;
            // A packet whose middle reaches the end is not taken, and reading stops there.
            done = middle >= endTs;
            if (middle >= startTs && !done) {
                // Timestamps are rebased so that the first packet taken starts at 0 in the output.
                if (firstTs == AV_NOPTS_VALUE)
                    firstTs = pts;
                const int64_t dts = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pts;
                pkt->pts = pts - firstTs;
                pkt->dts = dts - firstTs;
                pkt->duration = duration;
                take = true;
            }
        }
        if (take) {
            // The output has a single stream, and the source's byte position means nothing in the
            // new file.
            pkt->stream_index = 0;
            pkt->pos = -1;
            av_packet_rescale_ts(pkt, packetTb, outStream->time_base);
            rc = av_write_frame(out, pkt);
            if (rc < 0) {
                av_packet_unref(pkt);
                return failed(
                    message("Cannot write “%1”: %2").arg(QFileInfo(job.output).fileName(), ffmpeg::errorString(rc)));
            }
            ++written;
        }
        av_packet_unref(pkt);
        // Progress is based on the end of the last packet read, clamped to 0..1.
        if (lastTs != INT64_MAX && lastTs > startTs)
            state.progress = float(std::clamp(double(nextTs - startTs) / double(lastTs - startTs), 0.0, 1.0));
        if (done)
            break;
    }
    // wasInterrupted() means a read was stopped through the cancel flag, so this also counts as a
    // cancel.
    if (cancelled() || input->wasInterrupted())
        return ExportStatus::Cancelled;
    // AVERROR_EOF is the normal end of the input; any other negative code is a read failure.
    if (rc < 0 && rc != AVERROR_EOF)
        return failed(message("Cannot read “%1”: %2").arg(sourceName, ffmpeg::errorString(rc)));
    // A range that yields no packets is a failure, and the output is not committed.
    if (written == 0)
        return failed(message("The time range holds no audio of “%1”.").arg(sourceName));
    rc = av_write_trailer(out);
    if (rc < 0)
        return failed(message("Cannot write “%1”: %2").arg(QFileInfo(job.output).fileName(), ffmpeg::errorString(rc)));
    // The flag is checked again after the trailer, so a cancel that arrives while the file is
    // being finished still skips the commit.
    if (cancelled())
        return ExportStatus::Cancelled;
    if (!output->commit(&error))
        return failed(error);
    state.progress = 1.f;
    return ExportStatus::Completed;
}

// AAC sample rates; another source rate is resampled to 48 kHz.
int aacRate(int rate)
{
    static const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
    // For example, 44100 Hz is kept as it is, while 192000 Hz is not an AAC rate and becomes
    // 48000.
    return std::find(std::begin(rates), std::end(rates), rate) != std::end(rates) ? rate : 48000;
}

// Frees its pointer through Free(&p) when it leaves scope, so each early return below releases
// what was allocated so far. Free takes T** in the form of FFmpeg's free functions.
template <class T, void (*Free)(T **)>
struct Owned {
    T *p = nullptr;
    ~Owned() { Free(&p); }
};
// Adapts av_audio_fifo_free to the T** form that Owned expects, and clears the pointer afterwards.
void freeFifo(AVAudioFifo **f)
{
    if (*f)
        av_audio_fifo_free(*f);
    *f = nullptr;
}
void freeFormat(AVFormatContext **f)
{
    avformat_free_context(*f);
    *f = nullptr;
}

// Decodes the range and encodes it as AAC in an M4A file, cut to the sample.
ExportStatus exportByEncoding(const ExportJob &job, AssetExportSession::State &state)
{
    auto failed = [&](const QString &text) {
        state.fail(text);
        return ExportStatus::Failed;
    };
    auto cancelled = [&] { return state.cancel->load(); };
    const QString sourceName = QFileInfo(job.source).fileName();
    const QString outName = QFileInfo(job.output).fileName();
    if (job.type != OutputFileType::AppleM4A)
        return failed(message("This preset writes M4A files only."));
    if (!(job.range.start >= 0) || !(job.range.duration > 0))
        return failed(message("The time range to export is empty."));

    ffmpeg::InputOptions options;
    options.cancel = state.cancel;
    QString error;
    auto input = ffmpeg::InputFile::open(job.source, options, &error);
    if (!input)
        return cancelled() ? ExportStatus::Cancelled : failed(error);
    input->setDeadline(0);
    AVFormatContext *in = input->context();
    const AVCodec *decoderCodec = nullptr;
    const int streamIndex = input->audioStream(&decoderCodec);
    if (streamIndex < 0 || !decoderCodec)
        return failed(message("“%1” holds no audio.").arg(sourceName));
    for (unsigned i = 0; i < in->nb_streams; ++i)
        in->streams[i]->discard = int(i) == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    AVStream *inStream = in->streams[streamIndex];

    Owned<AVCodecContext, avcodec_free_context> dec;
    dec.p = avcodec_alloc_context3(decoderCodec);
    // A failed allocation is reported as ENOMEM through the same error path as a failed parameter
    // copy.
    int rc = dec.p ? avcodec_parameters_to_context(dec.p, inStream->codecpar) : AVERROR(ENOMEM);
    if (rc >= 0) {
        // Setting the packet time base lets the decoder give frames a best_effort_timestamp in the
        // stream's time base; takeFrames relies on that timestamp.
        dec.p->pkt_timebase = inStream->time_base;
        rc = avcodec_open2(dec.p, decoderCodec, nullptr);
    }
    if (rc < 0)
        return failed(message("Cannot decode “%1”: %2").arg(sourceName, ffmpeg::errorString(rc)));
    const int inRate = dec.p->sample_rate;
    const int channels = dec.p->ch_layout.nb_channels;
    // The cap of eight channels matches the eight plane pointers that convert() can pass to the
    // resampler.
    if (inRate <= 0 || channels <= 0 || channels > 8)
        return failed(message("“%1” does not say how its samples are laid out.").arg(sourceName));

    const AVCodec *aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac)
        return failed(message("No AAC encoder is available."));
    Owned<AVCodecContext, avcodec_free_context> enc;
    enc.p = avcodec_alloc_context3(aac);
    if (!enc.p)
        return failed(message("Out of memory writing “%1”.").arg(outName));
    const int outRate = aacRate(inRate);
    enc.p->sample_rate = outRate;
    enc.p->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&enc.p->ch_layout, channels);
    // For example, 2 channels give 128000 bit/s, while 6 channels would give 384000 and are capped
    // at 256000.
    enc.p->bit_rate = std::min(64000 * channels, 256000);
    enc.p->time_base = AVRational{1, outRate};
    enc.p->flags |= AV_CODEC_FLAG_GLOBAL_HEADER; // the ipod muxer wants the config in the header
    rc = avcodec_open2(enc.p, aac, nullptr);
    if (rc < 0)
        return failed(message("Cannot encode AAC: %1").arg(ffmpeg::errorString(rc)));

    Owned<SwrContext, swr_free> swr;
    AVChannelLayout inLayout{};
    // A layout with no channel order is replaced by the default layout for that channel count, so
    // the resampler gets a known layout.
    if (dec.p->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&inLayout, channels);
    else
        av_channel_layout_copy(&inLayout, &dec.p->ch_layout);
    rc = swr_alloc_set_opts2(&swr.p, &enc.p->ch_layout, AV_SAMPLE_FMT_FLTP, outRate, &inLayout, dec.p->sample_fmt,
                             inRate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    if (rc >= 0)
        rc = swr_init(swr.p);
    if (rc < 0)
        return failed(message("Cannot convert the audio of “%1”: %2").arg(sourceName, ffmpeg::errorString(rc)));
    Owned<AVAudioFifo, freeFifo> fifo;
    // The FIFO holds FLTP samples at the encoder's rate, sized at first for four encoder frames.
    fifo.p = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, channels, enc.p->frame_size * 4);
    if (!fifo.p)
        return failed(message("Out of memory writing “%1”.").arg(outName));

    if (QFileInfo::exists(job.output) || QFileInfo(job.output).isSymLink())
        return failed(message("A file named “%1” already exists.").arg(outName));
    auto output = ffmpeg::OutputFile::create(job.output, &error);
    if (!output)
        return failed(error);
    Owned<AVFormatContext, freeFormat> outCtx;
    rc = avformat_alloc_output_context2(&outCtx.p, nullptr, muxerName(job.type), nullptr);
    if (rc < 0)
        return failed(message("Cannot write a %1 file: %2").arg(typeName(job.type), ffmpeg::errorString(rc)));
    AVFormatContext *out = outCtx.p;
    out->pb = output->io();
    out->flags |= AVFMT_FLAG_CUSTOM_IO;
    out->flush_packets = 0;
    out->url = av_strdup(QFile::encodeName(job.output).constData());
    AVStream *outStream = avformat_new_stream(out, nullptr);
    if (!outStream || avcodec_parameters_from_context(outStream->codecpar, enc.p) < 0)
        return failed(message("Out of memory writing “%1”.").arg(outName));
    // Encoder timestamps count output samples, in 1/outRate.
    outStream->time_base = enc.p->time_base;
    rc = avformat_write_header(out, nullptr);
    if (rc < 0)
        return failed(message("Cannot write “%1”: %2").arg(outName, ffmpeg::errorString(rc)));

    // The range in samples of the source.
    const double endSeconds = job.range.start + job.range.duration;
    // For example, a start of 2 s at 44100 Hz gives source sample 88200, counted from the stream's
    // origin.
    const int64_t startSample = std::llround(job.range.start * inRate);
    const int64_t endSample = std::isfinite(endSeconds) && endSeconds * inRate < double(INT64_MAX / 2)
                                  ? std::llround(endSeconds * inRate)
                                  : INT64_MAX;
    const AVRational tb = inStream->time_base;
    const int64_t origin = inStream->start_time != AV_NOPTS_VALUE ? inStream->start_time : 0;
    // Progress is measured against the range's length in samples, or else the stream's length
    // after the start. When neither is known, total is 0 and progress is not updated.
    const double total = endSample != INT64_MAX ? double(endSample - startSample)
                         : inStream->duration > 0 && inStream->duration != AV_NOPTS_VALUE
                             ? double(av_rescale_q(inStream->duration, tb, AVRational{1, inRate}) - startSample)
                             : 0.0;
    // A backward seek reaches the frame that holds startSample; takeFrames cuts off whatever comes
    // before it.
    if (startSample > 0)
        av_seek_frame(in, streamIndex, origin + av_rescale_q(startSample, AVRational{1, inRate}, tb),
                      AVSEEK_FLAG_BACKWARD);

    Owned<AVPacket, av_packet_free> pkt, encoded;
    Owned<AVFrame, av_frame_free> frame, chunk;
    pkt.p = av_packet_alloc();
    encoded.p = av_packet_alloc();
    frame.p = av_frame_alloc();
    chunk.p = av_frame_alloc();
    if (!pkt.p || !encoded.p || !frame.p || !chunk.p)
        return failed(message("Out of memory writing “%1”.").arg(outName));
    const int bytesPerSample = av_get_bytes_per_sample(dec.p->sample_fmt);
    const bool planar = av_sample_fmt_is_planar(dec.p->sample_fmt);
    // The value -1 marks "no frame yet", so an untimed first frame starts at sample 0.
    int64_t nextSample = -1; // of the next decoded frame, when frames carry no time
    // Output timestamps count the samples sent to the encoder: 0, 1024, 2048 and so on.
    int64_t encodedPts = 0;
    int64_t taken = 0;
    bool done = false;
    QString writeError;

    // Writes every packet the encoder has ready. It returns true once the encoder wants more input
    // (EAGAIN) or is fully flushed (EOF). A write error returns false with writeError set; an
    // encoder error returns false with writeError empty.
    auto drainEncoder = [&]() -> bool {
        int got = 0;
        while ((got = avcodec_receive_packet(enc.p, encoded.p)) >= 0) {
            encoded.p->stream_index = 0;
            av_packet_rescale_ts(encoded.p, enc.p->time_base, outStream->time_base);
            const int w = av_write_frame(out, encoded.p);
            av_packet_unref(encoded.p);
            if (w < 0) {
                writeError = ffmpeg::errorString(w);
                return false;
            }
        }
        return got == AVERROR(EAGAIN) || got == AVERROR_EOF;
    };
    auto encodeFifo = [&](bool final) -> bool {
        // Whole encoder frames are sent; on the final call, the rest goes out as one shorter
        // frame. For example, 2500 samples with a 1024-sample frame give two frames, and the final
        // call sends the remaining 452.
        while (av_audio_fifo_size(fifo.p) >= enc.p->frame_size || (final && av_audio_fifo_size(fifo.p) > 0)) {
            const int n = std::min(av_audio_fifo_size(fifo.p), enc.p->frame_size);
            av_frame_unref(chunk.p);
            chunk.p->nb_samples = n;
            chunk.p->format = enc.p->sample_fmt;
            chunk.p->sample_rate = outRate;
            av_channel_layout_copy(&chunk.p->ch_layout, &enc.p->ch_layout);
            if (av_frame_get_buffer(chunk.p, 0) < 0)
                return false;
            av_audio_fifo_read(fifo.p, reinterpret_cast<void **>(chunk.p->extended_data), n);
            chunk.p->pts = encodedPts;
            encodedPts += n;
            if (avcodec_send_frame(enc.p, chunk.p) < 0 || !drainEncoder())
                return false;
        }
        return true;
    };
    // Converts count samples of the decoded frame from offset into the FIFO.
    auto convert = [&](const AVFrame *f, int offset, int count) -> bool {
        const uint8_t *planes[8] = {};
        // A planar format needs one pointer per channel, an interleaved one a single pointer. For
        // interleaved data the offset covers all channels: s16 stereo at offset 100 starts 100 * 2
        // * 2 = 400 bytes in.
        for (int c = 0; count > 0 && c < (planar ? channels : 1); ++c)
            planes[c] = f->extended_data[c] + size_t(offset) * bytesPerSample * (planar ? 1 : channels);
        // This is an upper bound on the output, including samples the resampler already holds;
        // max(room, 1) below keeps the allocation from having zero size.
        const int room = swr_get_out_samples(swr.p, count);
        uint8_t **buffers = nullptr;
        if (av_samples_alloc_array_and_samples(&buffers, nullptr, channels, std::max(room, 1), AV_SAMPLE_FMT_FLTP, 0) < 0)
            return false;
        // With count 0 the input is null, which asks swr_convert to flush the samples it is still
        // holding.
        const int made = swr_convert(swr.p, buffers, room, count > 0 ? planes : nullptr, count);
        const bool ok = made >= 0
                        && (made == 0 || av_audio_fifo_write(fifo.p, reinterpret_cast<void **>(buffers), made) == made);
        av_freep(&buffers[0]);
        av_freep(&buffers);
        return ok && encodeFifo(false);
    };
    // Places each decoded frame in source samples and keeps only the part inside the range. For
    // example, a frame starting at 43000 with 1152 samples, and a start of 44100, converts 52
    // samples from offset 1100.
    auto takeFrames = [&]() -> bool {
        while (!done && avcodec_receive_frame(dec.p, frame.p) >= 0) {
            int64_t first = nextSample;
            if (frame.p->best_effort_timestamp != AV_NOPTS_VALUE)
                first = av_rescale_q(frame.p->best_effort_timestamp - origin, tb, AVRational{1, inRate});
            else if (first < 0)
                first = 0;
            const int64_t count = frame.p->nb_samples;
            nextSample = first + count;
            const int64_t from = std::max(first, startSample), to = std::min(first + count, endSample);
            if (to > from) {
                if (!convert(frame.p, int(from - first), int(to - from))) {
                    av_frame_unref(frame.p);
                    return false;
                }
                taken += to - from;
            }
            // Once a frame reaches the end sample, no more frames are taken and the read loop
            // stops.
            done = first + count >= endSample;
            av_frame_unref(frame.p);
            if (total > 0)
                state.progress = float(std::clamp(double(taken) / total, 0.0, 1.0));
        }
        return true;
    };

    bool ok = true;
    while (ok && !done && !cancelled()) {
        rc = av_read_frame(in, pkt.p);
        if (rc < 0)
            break;
        if (pkt.p->stream_index == streamIndex) {
            avcodec_send_packet(dec.p, pkt.p); // a damaged packet is skipped
            ok = takeFrames();
        }
        av_packet_unref(pkt.p);
    }
    if (cancelled() || input->wasInterrupted())
        return ExportStatus::Cancelled;
    if (rc < 0 && rc != AVERROR_EOF)
        return failed(message("Cannot read “%1”: %2").arg(sourceName, ffmpeg::errorString(rc)));
    // Sending a null packet drains the decoder so that its last frames are taken; this is skipped
    // when the range already ended.
    if (ok && !done) {
        avcodec_send_packet(dec.p, nullptr);
        ok = takeFrames();
    }
    if (ok)
        ok = convert(frame.p, 0, 0) && encodeFifo(true); // what the resampler holds
    if (!ok)
        return failed(message("Cannot write “%1”: %2")
                          .arg(outName, writeError.isEmpty() ? message("the audio could not be encoded") : writeError));
    // A range that yields no samples is a failure, and the output is not committed.
    if (taken == 0)
        return failed(message("The time range holds no audio of “%1”.").arg(sourceName));
    // Sending a null frame flushes the encoder, and drainEncoder then writes the remaining packets
    // until EOF.
    avcodec_send_frame(enc.p, nullptr);
    if (!drainEncoder())
        return failed(message("Cannot write “%1”: %2").arg(outName, writeError));
    rc = av_write_trailer(out);
    if (rc < 0)
        return failed(message("Cannot write “%1”: %2").arg(outName, ffmpeg::errorString(rc)));
    if (cancelled())
        return ExportStatus::Cancelled;
    if (!output->commit(&error))
        return failed(error);
    state.progress = 1.f;
    return ExportStatus::Completed;
}

using Exporter = ExportStatus (*)(const ExportJob &, AssetExportSession::State &);

// Passthrough and HighestQuality share the copy path; only AppleM4A re-encodes.
Exporter exporterFor(ExportPreset preset)
{
    switch (preset) {
    case ExportPreset::Passthrough:
    case ExportPreset::HighestQuality:
        return &exportByCopy;
    case ExportPreset::AppleM4A:
        return &exportByEncoding;
    }
    return nullptr;
}

} // namespace

QList<ExportPreset> AssetExportSession::exportPresetsCompatibleWithAsset(const QString &sourcePath)
{
    QList<ExportPreset> presets;
    // Opens the source: copy presets are offered when at least one output type takes its packets,
    // and M4A when a decoder exists.
    if (!copyTargets(sourcePath).isEmpty())
        presets << ExportPreset::Passthrough << ExportPreset::HighestQuality;
    if (hasDecodableAudio(sourcePath))
        presets << ExportPreset::AppleM4A;
    return presets;
}

AssetExportSession::AssetExportSession(const QString &sourcePath, ExportPreset preset, QObject *parent)
    : QObject(parent)
    , m_source(sourcePath)
    , m_preset(preset)
    , m_state(std::make_shared<State>())
{
}

AssetExportSession::~AssetExportSession()
{
    // This only raises the flag: a running task keeps the State alive, and its completion is
    // dropped because the session's QPointer is then null.
    m_state->cancel->store(true);
}

QList<OutputFileType> AssetExportSession::supportedFileTypes() const
{
    if (m_preset == ExportPreset::AppleM4A)
        return hasDecodableAudio(m_source) ? QList<OutputFileType>{OutputFileType::AppleM4A} : QList<OutputFileType>{};
    return copyTargets(m_source);
}

void AssetExportSession::exportAsynchronously(Completion completion, QObject *context)
{
    // The status leaves Unknown on the first call and never returns to it, so any later call is
    // refused.
    if (m_state->status != ExportStatus::Unknown) {
        qWarning("AssetExportSession: an export runs once per session");
        return;
    }
    m_state->status = ExportStatus::Exporting;
    const ExportJob job{m_source, m_output, m_type, m_range};
    const Exporter exporter = exporterFor(m_preset);
    std::shared_ptr<State> state = m_state;
    QPointer<AssetExportSession> self(this);
    QPointer<QObject> guard(context);
    // A null context means no guard. Without this flag, a null QPointer could not tell "none
    // given" from "deleted".
    const bool hasContext = context != nullptr;
    exportPool().start([=, completion = std::move(completion)]() mutable {
        // A task that finds the flag already set when it starts ends as Cancelled without touching
        // any file.
        ExportStatus status = ExportStatus::Cancelled;
        if (!state->cancel->load()) {
            if (job.output.isEmpty()) {
                state->fail(message("No output file was given."));
                status = ExportStatus::Failed;
            } else {
                status = exporter(job, *state);
            }
        }
        // The final status is stored before the completion is posted, so the completion reads it.
        state->status = status;
        foundation::Dispatch::mainAsync([=, completion = std::move(completion)] {
            // The completion runs on the main thread, and only while the session, and the context
            // if one was given, are still alive.
            if (!self || (hasContext && !guard))
                return;
            if (completion)
                completion();
        });
    });
}

void AssetExportSession::cancelExport()
{
    // Exporters check the flag between packets, and the input file checks it while reading; the
    // task then ends as Cancelled.
    m_state->cancel->store(true);
}

ExportStatus AssetExportSession::status() const
{
    return m_state->status;
}

QString AssetExportSession::error() const
{
    // The error is written from the pool thread, so it is read under the same mutex.
    QMutexLocker lock(&m_state->mutex);
    return m_state->error;
}

float AssetExportSession::progress() const
{
    return m_state->progress;
}

} // namespace media
