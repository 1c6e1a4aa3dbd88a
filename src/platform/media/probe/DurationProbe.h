#pragma once

#include <QDateTime>
#include <QString>

namespace media {

// Length of an audio file in seconds, read from the container's stored length where there
// is one (M4A, MP4, CAF, WAV, MP3 with a Xing/Info header) and by counting frames where
// there is none (ADTS AAC, MP3 without a header). Anything that is not audio, or cannot be
// read, answers 0.
//
// Answers are cached by path, size and modification time; thread-safe.
class DurationProbe {
public:
    static double durationSeconds(const QString &path);
    // Same, with the size and modification time the caller already has (saves a stat).
    static double durationSeconds(const QString &path, qint64 size, const QDateTime &modified);
    // Reads the file every time, bypassing the cache.
    static double probe(const QString &path);

    static void clearCache();
    // Number of answers served from the cache since the last clearCache().
    static quint64 cacheHits();
};

} // namespace media
