/*
 * Builds and measures test signals. writeWav turns a signal function into a PCM WAV file.
 * channelOf pulls one channel out of interleaved float PCM. The remaining functions measure a
 * single channel: its dominant frequency, its RMS level, its windowed envelope, and how well two
 * signals line up at a lag. bestLag is simply correlationAt scanned over a range of lags.
 */
#include "support/AudioSignals.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace testsupport {

bool writeWav(const QString &path, int rate, int channels, qint64 frames,
              const std::function<double(qint64, int)> &signal, int bits)
{
    const int bytesPerSample = bits / 8;
    QByteArray data;
    data.reserve(frames * channels * bytesPerSample);
    for (qint64 i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            // Signal values are clamped to full scale before conversion, so 1.5 is written as 1.0.
            const double v = std::clamp(signal(i, c), -1.0, 1.0);
            if (bits == 8) {
                data.append(char(uint8_t(std::lround(v * 127.0) + 128)));
            } else {
                const int16_t s = int16_t(std::lround(v * 32767.0));
                data.append(char(s & 0xff));
                data.append(char((s >> 8) & 0xff));
            }
        }
    }
    // Each helper copies the value's bytes in memory order, and the header is then assembled field
    // by field in canonical WAV order.
    auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
    auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char *>(&v), 2); };
    const QByteArray wav = "RIFF" + le32(quint32(36 + data.size())) + "WAVEfmt " + le32(16) + le16(1)
                           + le16(quint16(channels)) + le32(quint32(rate))
                           + le32(quint32(rate * channels * bytesPerSample)) + le16(quint16(channels * bytesPerSample))
                           + le16(quint16(bits)) + "data" + le32(quint32(data.size())) + data;
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(wav) == wav.size();
}

std::vector<float> channelOf(const float *interleaved, qint64 frames, int channels, int channel)
{
    // A negative frame count gives an empty vector. Otherwise every channels-th float is taken, so
    // channels=2 with channel=1 reads indices 1, 3, 5 and so on.
    std::vector<float> out(size_t(std::max<qint64>(frames, 0)));
    for (qint64 i = 0; i < frames; ++i)
        out[size_t(i)] = interleaved[i * channels + channel];
    return out;
}

std::vector<float> channelOf(const QByteArray &interleaved, int channels, int channel)
{
    // A trailing partial frame is dropped: 20 bytes of stereo float PCM hold 2 whole frames.
    const qint64 frames = interleaved.size() / qint64(sizeof(float) * channels);
    return channelOf(reinterpret_cast<const float *>(interleaved.constData()), frames, channels, channel);
}

double dominantFrequency(const std::vector<float> &samples, int rate, double lo, double hi, double step)
{
    double best = 0, bestPower = -1;
    // For each candidate frequency, the Goertzel recurrence is run over all the samples. The power
    // is the squared magnitude at that frequency. Because the comparison is strict, a tie keeps
    // the lower frequency. With no samples every power is 0, so lo is returned; when lo > hi, 0 is
    // returned.
    for (double f = lo; f <= hi; f += step) {
        const double w = 2.0 * M_PI * f / rate;
        const double coeff = 2.0 * std::cos(w);
        double s1 = 0, s2 = 0;
        for (float x : samples) {
            const double s0 = x + coeff * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
        if (power > bestPower) {
            bestPower = power;
            best = f;
        }
    }
    return best;
}

double rmsDb(const std::vector<float> &samples)
{
    if (samples.empty())
        return -std::numeric_limits<double>::infinity();
    double sum = 0;
    for (float x : samples)
        sum += double(x) * x;
    // 10·log10 of the mean square equals 20·log10 of the RMS. A full-scale sine has a mean square
    // of 0.5, which is about −3.01 dB, and all-zero samples give log10(0) = −inf.
    return 10.0 * std::log10(sum / double(samples.size()));
}

double correlationAt(const std::vector<float> &a, const std::vector<float> &b, int lag)
{
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // a[i] is paired with b[i+lag], and pairs that fall outside b are skipped, so only the
        // overlap counts. A positive lag therefore means the matching part of b comes later.
        const qint64 j = qint64(i) + lag;
        if (j < 0 || j >= qint64(b.size()))
            continue;
        ab += double(a[i]) * b[size_t(j)];
        aa += double(a[i]) * a[i];
        bb += double(b[size_t(j)]) * b[size_t(j)];
    }
    // The result is normalised by the energies of the overlap, which keeps it in −1..1. When
    // either side has no energy, it is 0.
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

int bestLag(const std::vector<float> &a, const std::vector<float> &b, int maxLag, double *correlation)
{
    int best = 0;
    // The start value of −2 is below any correlation, so the first lag always sets it. Ties keep
    // the most negative lag.
    double bestC = -2;
    for (int lag = -maxLag; lag <= maxLag; ++lag) {
        const double c = correlationAt(a, b, lag);
        if (c > bestC) {
            bestC = c;
            best = lag;
        }
    }
    if (correlation)
        *correlation = bestC;
    return best;
}

std::vector<float> envelope(const std::vector<float> &samples, int windowFrames)
{
    std::vector<float> out;
    // The windows do not overlap, and a remainder shorter than a window is dropped: 1000 samples
    // with a window of 160 give 6 values. windowFrames must be positive.
    for (size_t i = 0; i + size_t(windowFrames) <= samples.size(); i += size_t(windowFrames)) {
        double sum = 0;
        for (int k = 0; k < windowFrames; ++k)
            sum += double(samples[i + size_t(k)]) * samples[i + size_t(k)];
        out.push_back(float(std::sqrt(sum / windowFrames)));
    }
    return out;
}

} // namespace testsupport
