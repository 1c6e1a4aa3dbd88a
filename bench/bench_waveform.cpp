// The waveform of a one-hour recording against `ffmpeg -i f -f null -` decoding the same
// file, per format, and the main thread's longest stall while the waveform is computed in
// the background (against the same measurement with nothing running).
#include "platform/media/waveform/WaveformReader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include "bench_pairs.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

using namespace media;

namespace {

constexpr int kSeconds = 3600;
constexpr int kPoints = 1024;

struct Format {
    const char *name;
    const char *file;
    QStringList encoder;
};

// The recorder's default (M4A, Medium: ALAC 16 kHz stereo), WAV and AAC.
const Format kFormats[] = {
    {"m4a", "take.m4a", {"-ac", "2", "-c:a", "alac", "-f", "ipod"}},
    {"wav", "take.wav", {"-ac", "2", "-c:a", "pcm_s16le"}},
    {"mp4", "take.mp4", {"-ac", "2", "-c:a", "aac", "-b:a", "64k"}},
};

QTemporaryDir *g_dir = nullptr;

QString file(const Format &f)
{
    return benchref::speechLikeRecording(g_dir->filePath(f.file), kSeconds, f.encoder);
}

void ours(benchmark::State &state, const Format &f)
{
    const QString path = file(f);
    for (auto _ : state) {
        const Waveform w = WaveformReader::read(path, kPoints);
        if (!w.ok()) {
            state.SkipWithError(w.error.toUtf8().constData());
            return;
        }
        benchmark::DoNotOptimize(w.buffers.constData());
    }
}

void reference(benchmark::State &state, const Format &f)
{
    const QString path = file(f);
    for (auto _ : state) {
        QProcess p;
        p.start("ffmpeg", {"-nostdin", "-v", "error", "-i", path, "-f", "null", "-"});
        if (!p.waitForFinished(-1) || p.exitCode() != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
}

// Longest gap between the ticks of a 1 ms main-thread timer while `busy` runs, in ms.
double longestStall(const std::function<void(std::function<void()> done)> &busy)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    bool finished = false;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start(1);
    last = clock.nsecsElapsed();
    busy([&] { finished = true; });
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return double(longest) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    benchref::runPairs(argc, argv, kFormats,
                       qPrintable(QStringLiteral("One hour of 16 kHz stereo, reduced to %1 points").arg(kPoints)),
                       "waveform", ours, "ffmpeg-null", reference, "ffmpeg");

    // Main-thread responsiveness while the default format's waveform is read.
    const QString path = file(kFormats[0]);
    const double idle = longestStall([](std::function<void()> done) { QTimer::singleShot(2000, done); });
    WaveformReader reader(path);
    const double reading = longestStall(
        [&](std::function<void()> done) { reader.getWaveformData(kPoints, [done](const Waveform &) { done(); }); });
    std::printf("\nLongest main-thread stall: %.2f ms while reading the waveform, %.2f ms idle\n", reading, idle);
    return 0;
}
