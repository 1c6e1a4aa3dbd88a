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
std::map<std::string, double> g_seconds;

QString file(const Format &f)
{
    const QString path = g_dir->filePath(f.file);
    if (QFile::exists(path))
        return path;
    // Speech-like: a tone whose loudness rises and falls every few seconds.
    QStringList args{"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                     QStringLiteral("aevalsrc=0.4*sin(2*PI*220*t)*abs(sin(0.7*t)):s=16000:d=%1").arg(kSeconds)};
    args << f.encoder << path;
    QProcess p;
    p.start("ffmpeg", args);
    p.waitForFinished(-1);
    return path;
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

class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (!r.error_occurred && r.iterations > 0)
                g_seconds[r.benchmark_name()] = r.real_accumulated_time / double(r.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
};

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
    for (const Format &f : kFormats) {
        benchmark::RegisterBenchmark((std::string("waveform/") + f.name).c_str(), ours, f)
            ->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
        benchmark::RegisterBenchmark((std::string("ffmpeg-null/") + f.name).c_str(), reference, f)
            ->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
    }
    benchmark::Initialize(&argc, argv);
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nOne hour of 16 kHz stereo, reduced to %d points\n", kPoints);
    std::printf("%-6s %12s %12s %14s\n", "format", "ours (ms)", "ffmpeg (ms)", "ours / ffmpeg");
    for (const Format &f : kFormats) {
        const auto o = g_seconds.find(std::string("waveform/") + f.name + "/iterations:3/real_time");
        const auto r = g_seconds.find(std::string("ffmpeg-null/") + f.name + "/iterations:3/real_time");
        if (o == g_seconds.end() || r == g_seconds.end())
            continue;
        std::printf("%-6s %12.0f %12.0f %14.2f\n", f.name, o->second * 1e3, r->second * 1e3, o->second / r->second);
    }

    // Main-thread responsiveness while the default format's waveform is read.
    const QString path = file(kFormats[0]);
    const double idle = longestStall([](std::function<void()> done) { QTimer::singleShot(2000, done); });
    WaveformReader reader(path);
    const double reading = longestStall([&](std::function<void()> done) {
        reader.getWaveformData(kPoints, [done](const Waveform &) { done(); });
    });
    std::printf("\nLongest main-thread stall: %.2f ms while reading the waveform, %.2f ms idle\n", reading, idle);
    return 0;
}
