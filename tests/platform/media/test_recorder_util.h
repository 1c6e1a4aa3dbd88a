#pragma once

#include "platform/media/recording/AudioRecorder.h"

#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QTest>
#include <QThread>

#include <cmath>
#include <cstdint>

namespace recordertest {

// Writes a PCM WAV (8 or 16 bits) holding a sine of the given amplitude (0..1 of full scale).
inline bool writeSineWav(const QString &path, int rate, int channels, double seconds, double amplitude = 0.5,
                         double frequency = 440.0, int bits = 16)
{
    const qint64 frames = qint64(rate * seconds);
    const int bytesPerSample = bits / 8;
    QByteArray data;
    data.reserve(frames * channels * bytesPerSample);
    for (qint64 i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2.0 * M_PI * frequency * double(i) / rate);
        for (int c = 0; c < channels; ++c) {
            if (bits == 8) {
                data.append(char(uint8_t(std::lround(v * 127.0) + 128)));
            } else {
                const int16_t s = int16_t(std::lround(v * 32767.0));
                data.append(char(s & 0xff));
                data.append(char((s >> 8) & 0xff));
            }
        }
    }
    auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
    auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char *>(&v), 2); };
    QByteArray wav = "RIFF" + le32(quint32(36 + data.size())) + "WAVEfmt " + le32(16) + le16(1) +
                     le16(quint16(channels)) + le32(quint32(rate)) + le32(quint32(rate * channels * bytesPerSample)) +
                     le16(quint16(channels * bytesPerSample)) + le16(quint16(bits)) + "data" + le32(quint32(data.size())) +
                     data;
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(wav) == wav.size();
}

// Remembers the recorder's call-backs and the threads they came on.
class DelegateSpy : public media::AudioRecorderDelegate {
public:
    struct Finish {
        bool successfully;
        bool onMainThread;
    };
    QList<Finish> finishes;
    QStringList encodeErrors;

    void audioRecorderDidFinishRecording(media::AudioRecorder *, bool successfully) override
    {
        finishes.append({successfully, QThread::currentThread() == QCoreApplication::instance()->thread()});
    }
    void audioRecorderEncodeErrorDidOccur(media::AudioRecorder *, const QString &error) override
    {
        encodeErrors << error;
    }
    bool waitForFinish(int timeoutMs = 5000)
    {
        return QTest::qWaitFor([&] { return !finishes.isEmpty(); }, timeoutMs);
    }
};

} // namespace recordertest
