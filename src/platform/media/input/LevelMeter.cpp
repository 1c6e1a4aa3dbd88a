/*
 * Accumulates, per channel, the largest absolute sample and the sum of squares of interleaved
 * 16-bit audio, and turns them into dBFS on take(), which also clears them. The capture thread
 * calls add() while a reader calls take() or reset(). m_mutex is held only to copy or merge the
 * sums.
 */
#include "platform/media/input/LevelMeter.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cmath>

namespace media {

namespace {

float clampDb(double db)
{
    // Values at or below the floor, NaN and the -inf of log10(0) all become kSilenceDb; anything
    // above 0 dB becomes 0.
    if (!(db > LevelMeter::kSilenceDb)) // also NaN and -inf
        return LevelMeter::kSilenceDb;
    return db > 0 ? 0.f : float(db);
}

} // namespace

LevelMeter::LevelMeter(int channels)
{
    setChannels(channels);
}

void LevelMeter::setChannels(int channels)
{
    std::lock_guard lock(m_mutex);
    // Changing the channel count discards whatever was accumulated.
    m_channels = std::max(channels, 1);
    m_peak = QVector<int>(m_channels, 0);
    m_sumSquares = QVector<double>(m_channels, 0.0);
    m_frames = 0;
}

int LevelMeter::channels() const
{
    std::lock_guard lock(m_mutex);
    return m_channels;
}

void LevelMeter::add(const int16_t *s, qint64 frames)
{
    if (!s || frames <= 0)
        return;
    int ch;
    {
        std::lock_guard lock(m_mutex);
        ch = m_channels;
    }
    // Summed outside the lock: the capture thread must not wait for a reader.
    QVarLengthArray<int, 2> peak(ch);
    QVarLengthArray<double, 2> squares(ch);
    std::fill(peak.begin(), peak.end(), 0);
    std::fill(squares.begin(), squares.end(), 0.0);
    for (qint64 i = 0; i < frames; ++i) {
        for (int c = 0; c < ch; ++c) {
            const int v = s[i * ch + c];
            // In int, -32768 becomes 32768 without overflow, which is exactly 0 dB.
            peak[c] = std::max(peak[c], v < 0 ? -v : v);
            squares[c] += double(v) * v;
        }
    }
    std::lock_guard lock(m_mutex);
    if (ch != m_channels)
        return; // the layout changed meanwhile
    for (int c = 0; c < ch; ++c) {
        m_peak[c] = std::max(m_peak[c], peak[c]);
        m_sumSquares[c] += squares[c];
    }
    m_frames += frames;
}

bool LevelMeter::take(QVector<Levels> *levels)
{
    QVector<int> peak;
    QVector<double> squares;
    qint64 frames;
    {
        std::lock_guard lock(m_mutex);
        frames = m_frames;
        // With no frames, levels is left unchanged.
        if (frames == 0)
            return false;
        peak = m_peak;
        squares = m_sumSquares;
        m_peak.fill(0);
        m_sumSquares.fill(0.0);
        m_frames = 0;
    }
    // A constant sample of 16384 gives a mean square of 2^28 / 2^30, and 10·log10(0.25) ≈ -6.02
    // dB; its peak gives 20·log10(0.5), the same -6.02 dB.
    constexpr double fullScale = 32768.0;
    levels->resize(peak.size());
    for (int c = 0; c < peak.size(); ++c) {
        (*levels)[c].averagePower = clampDb(10.0 * std::log10(squares[c] / double(frames) / (fullScale * fullScale)));
        (*levels)[c].peakPower = clampDb(20.0 * std::log10(peak[c] / fullScale));
    }
    return true;
}

void LevelMeter::reset()
{
    std::lock_guard lock(m_mutex);
    m_peak.fill(0);
    m_sumSquares.fill(0.0);
    m_frames = 0;
}

} // namespace media
