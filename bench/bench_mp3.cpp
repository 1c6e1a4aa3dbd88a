// MP3 encoding speed of the capture's encoder (VXMp3EncodeOperation) against the lame command
// line on the same 10 minutes of 16 kHz mono PCM with the same settings. Prints the median of
// several runs of both, lame's start-up (the same command on 0.1 s) and the ratios with and
// without it (lame's time / ours; 1.0 is as fast as lame, the target is at least 0.9).
// Usage: bench_mp3 [--seconds 600] [--runs 5]
#include "audio/RecordingBufferQueue.h"
#include "audio/VXMp3EncodeOperation.h"
#include "bench_reference.h"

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
constexpr int kBlockBytes = 3200;

// Speech-like test signal: a few drifting tones under noise, with a syllable envelope.
QByteArray testPcm(double seconds)
{
    QByteArray pcm(qsizetype(kRate * seconds) * 2, Qt::Uninitialized);
    auto *s = reinterpret_cast<qint16 *>(pcm.data());
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 800);
    for (qint64 i = 0; i < pcm.size() / 2; ++i) {
        const double t = double(i) / kRate;
        const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 3.1 * t);
        const double v = envelope
                             * (5000 * std::sin(2 * M_PI * (180 + 40 * std::sin(t)) * t)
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
    lame.start("lame", {"--silent", "-r", "-s", "16", "--bitwidth", "16", "--signed", "--little-endian", "-m", "m",
                        "-b", QString::number(brate), "-q", QString::number(quality), raw, out});
    const bool ok = lame.waitForFinished(120000) && lame.exitStatus() == QProcess::NormalExit && lame.exitCode() == 0;
    const double seconds = clock.nsecsElapsed() / 1e9;
    return ok ? seconds : -1;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = benchref::intOption(argc, argv, "--seconds", 600);
    const int runs = benchref::intOption(argc, argv, "--runs", 5);
    QTemporaryDir dir;
    const QByteArray pcm = testPcm(seconds);
    const QString raw = dir.filePath("input.raw"), tiny = dir.filePath("tiny.raw");
    if (!writeFile(raw, pcm) || !writeFile(tiny, testPcm(0.1))) {
        std::fprintf(stderr, "cannot write the inputs\n");
        return 1;
    }

    struct Setting {
        const char *name;
        int index, brate, quality;
    };
    // The encoder's table; at 16 kHz LAME caps 320 and 192 kbit/s at 160.
    const Setting settings[] = {{"High", 0, 320, 7}, {"Medium", 1, 192, 5}, {"Low", 2, 128, 2}};
    std::printf("MP3 encoding of %d s of 16 kHz mono PCM, median of %d runs\n", seconds, runs);
    std::printf("%-7s %10s %10s %12s %8s %10s\n", "quality", "ours (s)", "lame (s)", "lame start", "ratio", "ratio net");
    for (const Setting &s : settings) {
        const double ours = benchref::medianSeconds(
            runs, [&] { return encodeWithOperation(pcm, dir.filePath("ours.mp3"), s.index) >= 0; });
        const double lame = benchref::medianSeconds(
            runs, [&] { return encodeWithLame(raw, dir.filePath("lame.mp3"), s.brate, s.quality) >= 0; });
        const double start = benchref::medianSeconds(
            runs, [&] { return encodeWithLame(tiny, dir.filePath("lame-tiny.mp3"), s.brate, s.quality) >= 0; });
        if (ours <= 0 || lame <= 0 || start < 0) {
            std::fprintf(stderr, "an encoder failed\n");
            return 1;
        }
        std::printf("%-7s %10.3f %10.3f %10.3f s %8.2f %10.2f\n", s.name, ours, lame, start, lame / ours,
                    std::max(lame - start, 1e-6) / ours);
    }
    return 0;
}
