#pragma once

#include "platform/media/recording/RecorderFormat.h"

#include <QString>

#include <cstdint>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVAudioFifo;
struct AVFrame;
struct AVPacket;

namespace media {

// Encodes interleaved 16-bit PCM into a recording file. The file stays readable while it grows:
// at every sync point (about twice a second of audio, and as soon as the first packet is out
// after the first half second) what is encoded reaches the file, the WAV sizes are rewritten
// and an MP4/M4A fragment is closed. A WAV that outgrows the 32-bit sizes becomes RF64 (its
// header keeps room for that). Used from one thread at a time.
class FfmpegEncoder {
public:
    FfmpegEncoder();
    ~FfmpegEncoder(); // finishes an open file
    FfmpegEncoder(const FfmpegEncoder &) = delete;
    FfmpegEncoder &operator=(const FfmpegEncoder &) = delete;

    // Creates the file and writes its header.
    bool open(const QString &path, const RecorderFormat &format, QString *error);
    // frames of interleaved int16 samples in the format's rate and channel count.
    bool write(const int16_t *samples, int frames, QString *error);
    // Puts everything encoded so far on disk in a readable form.
    bool sync(QString *error);
    // Encodes what is left, completes and closes the file.
    bool finish(QString *error);

    bool isOpen() const { return m_fmt != nullptr; }
    qint64 framesWritten() const { return m_framesIn; }
    const RecorderFormat &format() const { return m_format; }
    // Audio between sync points, in seconds.
    void setSyncInterval(double seconds) { m_syncInterval = seconds; }
    // WAV: the RIFF size past which the file is written as RF64 (tests lower it).
    void setRf64Threshold(qint64 bytes) { m_rf64Threshold = bytes; }

private:
    bool convertInto(const int16_t *samples, int frames);
    bool encodeFifo(bool final, QString *error);
    bool encodeFrame(AVFrame *frame, QString *error);
    bool fail(const QString &what, int rc, QString *error);
    void close();

    RecorderFormat m_format;
    QString m_path;
    AVFormatContext *m_fmt = nullptr;
    AVCodecContext *m_codec = nullptr;
    AVAudioFifo *m_fifo = nullptr;
    AVFrame *m_frame = nullptr;
    AVPacket *m_packet = nullptr;
    std::vector<uint8_t> m_planes[2];
    int m_frameSize = 0;
    bool m_padLastFrame = false;
    qint64 m_framesIn = 0;
    qint64 m_pts = 0;
    qint64 m_lastSync = 0;
    double m_syncInterval = 0.5;
    int64_t m_dataStart = 0;  // WAV: first byte of the sample data
    int64_t m_junkStart = -1; // WAV: the chunk that becomes "ds64" when the file outgrows RIFF
    qint64 m_rf64Threshold = 0xFFFFFFFFLL;
    qint64 m_packetsSinceSync = 0;
    bool m_syncedAudio = false; // a sync has put audio in the file
    void writeWavSizes(int64_t dataEnd);
};

} // namespace media
