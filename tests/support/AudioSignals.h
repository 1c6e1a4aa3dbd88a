#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

namespace testsupport {

// Writes a PCM WAV (8 or 16 bits) whose sample at (frame, channel) is signal(frame, channel),
// a value in -1..1 of full scale.
bool writeWav(const QString &path, int rate, int channels, qint64 frames,
              const std::function<double(qint64 frame, int channel)> &signal, int bits = 16);

// One channel of interleaved float PCM.
std::vector<float> channelOf(const QByteArray &interleaved, int channels, int channel = 0);
std::vector<float> channelOf(const float *interleaved, qint64 frames, int channels, int channel = 0);

// The frequency in lo..hi (Hz, in steps of step) with the most energy (Goertzel).
double dominantFrequency(const std::vector<float> &samples, int rate, double lo, double hi, double step = 0.5);

// Root mean square level in dBFS; -inf for silence.
double rmsDb(const std::vector<float> &samples);

// Normalised correlation of b shifted by lag against a, over their common length.
double correlationAt(const std::vector<float> &a, const std::vector<float> &b, int lag);
// The lag in -maxLag..maxLag where b best matches a, and that correlation.
int bestLag(const std::vector<float> &a, const std::vector<float> &b, int maxLag, double *correlation = nullptr);

// RMS level per window of windowFrames.
std::vector<float> envelope(const std::vector<float> &samples, int windowFrames);

} // namespace testsupport
