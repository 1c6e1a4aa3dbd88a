#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace media {

// The file a recorder writes, as chosen by the settings dictionary and the file's extension.
struct RecorderFormat {
    enum class Container { M4A, WAV, CAF, MP4, ADTS };

    quint32 formatID = 0; // as asked; unknown identifiers record ALAC
    Container container = Container::M4A;
    int sampleRate = 44100;
    int channels = 2;
    int bitDepth = 16;  // bits per sample in the file, where the codec has a depth
    int quality = 127;  // encoder quality, 0..127
    qint64 bitRate = 0; // AAC only, bits per second

    const char *muxerName() const; // FFmpeg muxer
    const char *codecName() const; // FFmpeg encoder

    // Reads the dictionary; empty with *error set when it cannot be recorded.
    static std::optional<RecorderFormat> fromSettings(const QVariantMap &settings, const QString &path, QString *error);
};

// A format identifier from a dictionary value: a number, or a text of four characters ("aac ").
quint32 formatIDFromVariant(const QVariant &value);

} // namespace media
