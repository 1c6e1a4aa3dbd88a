#pragma once

#include <QVector>

#include <cstdint>
#include <mutex>

namespace media {

// Levels of interleaved 16-bit audio in dBFS, per channel: the average power (mean square)
// and the peak of what was added since the last take(). add() and take() may run on
// different threads.
class LevelMeter {
public:
    static constexpr float kSilenceDb = -160.f;

    struct Levels {
        float averagePower = kSilenceDb;
        float peakPower = kSilenceDb;
    };

    explicit LevelMeter(int channels = 1);

    void setChannels(int channels); // also forgets what was added
    int channels() const;
    void add(const int16_t *interleaved, qint64 frames);
    // The levels since the last call; false, leaving *levels alone, when nothing was added.
    bool take(QVector<Levels> *levels);
    void reset();

private:
    mutable std::mutex m_mutex;
    int m_channels = 1;
    QVector<int> m_peak;
    QVector<double> m_sumSquares;
    qint64 m_frames = 0;
};

} // namespace media
