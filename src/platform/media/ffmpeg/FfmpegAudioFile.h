#pragma once

#include "platform/media/input/AudioInput.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace media::ffmpeg {

// What a decoder finds in an audio file, after decoding all of it.
struct AudioFileInfo {
    QString containerName; // demuxer name, e.g. "mov,mp4,m4a,3gp,3g2,mj2", "wav", "caf", "aac"
    QString codecName;     // e.g. "alac", "pcm_s16le", "adpcm_ima_qt", "aac"
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0; // coded or raw bit depth as the container states it; 0 when none
    QString sampleFormat;  // the decoder's sample format, e.g. "s16p"
    qint64 decodedFrames = 0;
    int decodeErrors = 0;
    double decodedSeconds() const { return sampleRate > 0 ? double(decodedFrames) / sampleRate : 0.0; }
};

// Opens and decodes a whole audio file. Empty when it cannot be opened or holds no audio.
std::optional<AudioFileInfo> probeAudioFile(const QString &path, QString *error = nullptr);

// Decodes an audio file into interleaved PCM of the given format.
bool readAudioFile(const QString &path, const AudioFormat &format, QByteArray *pcm, QString *error = nullptr);

} // namespace media::ffmpeg
