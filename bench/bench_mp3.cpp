// MP3 encoding speed of the capture's encoder (VXMp3EncodeOperation) against the lame command
// line on the same 60 s of 16 kHz mono PCM with the same settings. Prints both and the ratio
// (lame's time / ours; 1.0 is as fast as lame, the target is at least 0.9).
#include "audio/RecordingBufferQueue.h"
#include "audio/VXMp3EncodeOperation.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>

namespace {

constexpr int kRate = 16000;
constexpr int kSeconds = 60;
constexpr int kBlockBytes = 3200;

// Speech-like test signal: a few drifting tones under noise, with a syllable envelope.
QByteArray testPcm()
{
    QByteArray pcm(qsizetype(kRate) * kSeconds * 2, Qt::Uninitialized);
    auto *s = reinterpret_cast<qint16 *>(pcm.data());
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 800);
    for (qint64 i = 0; i < qint64(kRate) * kSeconds; ++i) {
        const double t = double(i) / kRate;
        const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 3.1 * t);
        const double v = envelope * (5000 * std::sin(2 * M_PI * (180 + 40 * std::sin(t)) * t)
                                     + 2500 * std::sin(2 * M_PI * 720 * t) + 1200 * std::sin(2 * M_PI * 2400 * t))
            + noise(rng);
        s[i] = qint16(std::clamp(v, -32768.0, 32767.0));
    }
    return pcm;
}

double encodeWithOperation(const QByteArray &pcm, const QString &out, int qualityIndex)
{
    QFile::remove(out);
    auto queue = std::make_shared<RecordingBufferQueue>();
    for (qsizetype at = 0; at < pcm.size(); at += kBlockBytes)
        queue->append(pcm.mid(at, kBlockBytes));
    VXMp3EncodeOperation operation(out, queue, qualityIndex);
    operation.setSetToStopped(true);
    QElapsedTimer clock;
    clock.start();
    operation.main();
    return clock.nsecsElapsed() / 1e9;
}

double encodeWithLame(const QString &raw, const QString &out, int brate, int quality)
{
    QElapsedTimer clock;
    clock.start();
    QProcess lame;
    lame.setStandardErrorFile(QProcess::nullDevice());
    lame.start("lame", { "--silent", "-r", "-s", "16", "--bitwidth", "16", "--signed",
                                               "--little-endian", "-m", "m", "-b", QString::number(brate), "-q",
                                               QString::number(quality), raw, out });
    const bool ok = lame.waitForFinished(120000) && lame.exitStatus() == QProcess::NormalExit && lame.exitCode() == 0;
    const double seconds = clock.nsecsElapsed() / 1e9;
    return ok ? seconds : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QByteArray pcm = testPcm();
    const QString raw = dir.filePath("input.raw");
    {
        QFile f(raw);
        if (!f.open(QIODevice::WriteOnly) || f.write(pcm) != pcm.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(raw));
            return 1;
        }
    }

    struct Setting {
        const char *name;
        int index, brate, quality;
    };
    // The encoder's table; at 16 kHz LAME caps 320 and 192 kbit/s at 160.
    const Setting settings[] = { { "High", 0, 320, 7 }, { "Medium", 1, 192, 5 }, { "Low", 2, 128, 2 } };
    std::printf("MP3 encoding of %d s of 16 kHz mono PCM, best of 3 runs\n", kSeconds);
    std::printf("%-7s %12s %12s %8s\n", "quality", "ours (s)", "lame (s)", "ratio");
    for (const Setting &s : settings) {
        double ours = 1e9, lame = 1e9;
        for (int run = 0; run < 3; ++run) {
            ours = std::min(ours, encodeWithOperation(pcm, dir.filePath("ours.mp3"), s.index));
            const double l = encodeWithLame(raw, dir.filePath("lame.mp3"), s.brate, s.quality);
            if (l < 0) {
                std::fprintf(stderr, "the lame command failed\n");
                return 1;
            }
            lame = std::min(lame, l);
        }
        std::printf("%-7s %12.3f %12.3f %8.2f\n", s.name, ours, lame, lame / ours);
    }
    return 0;
}
