#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace media {

struct DurationInfo {
    double seconds = 0;
    // Part of the length was estimated from the bit rate rather than counted (a very large
    // or damaged stream whose frames were not all read).
    bool estimated = false;
};

// Length of an audio file in seconds, read from the container's stored length where there
// is one (M4A, MP4, CAF, WAV/RF64, MP3 with a Xing/Info header) and by counting frames where
// there is none (ADTS AAC, MP3 without a header). Anything that is not audio, or cannot be
// read, answers 0.
//
// The file is read with pread in blocks (a file truncated meanwhile just ends early), the
// work per file is bounded (at most kWalkBytes of frames are walked, and a run of more than
// kGapBytes of non-frame bytes stops the walk; the rest is estimated), and containers we do
// not parse ourselves go to FFmpeg confined to the one file (ffmpeg::InputFile).
//
// Answers are cached by path, size, modification time and inode, in memory and in a small
// file in the environment's cache folder (kept across launches); thread-safe.
class DurationProbe {
public:
    static constexpr qint64 kWalkBytes = qint64(64) << 20;
    static constexpr qint64 kGapBytes = qint64(1) << 20;

    static double durationSeconds(const QString &path);
    // Same; size and modified are those the caller has (the cache checks the file itself).
    static double durationSeconds(const QString &path, qint64 size, const QDateTime &modified);
    static DurationInfo duration(const QString &path);
    // The cached answer when the file is unchanged since it was probed; never reads the file.
    static std::optional<DurationInfo> cachedDuration(const QString &path);
    // Reads the file every time, bypassing the cache.
    static double probe(const QString &path);
    static DurationInfo probeInfo(const QString &path);

    // Drops every cached answer, in memory and on disk.
    static void clearCache();
    // Number of answers served from the cache since the last clearCache().
    static quint64 cacheHits();
    // Writes the answers to the cache file now when there are new ones (also done at exit
    // and by AsyncDurationProbe when its queue runs empty). False when it cannot be written.
    static bool saveCache();
    // The cache file: "durations.cache" in Environment::cacheDir; empty when there is none.
    static QString cacheFile();
};

// Probes files on worker threads and delivers each answer on the main thread, through
// durationReady. Answers already cached are returned by request() at once. Requests can be
// cancelled; none is delivered after cancel() or after this object is gone.
// Used from the main thread.
class AsyncDurationProbe : public QObject {
    Q_OBJECT
public:
    explicit AsyncDurationProbe(QObject *parent = nullptr);
    ~AsyncDurationProbe() override;

    // The cached answer, or nothing and the path queued (once, however often it is asked).
    std::optional<DurationInfo> request(const QString &path);
    void cancel(const QString &path);
    void cancelAll();
    int pendingCount() const;

signals:
    void durationReady(const QString &path, double seconds, bool estimated);
    // The queue ran empty.
    void finished();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace media
