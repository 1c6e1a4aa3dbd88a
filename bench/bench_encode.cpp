// Encodes the same 30 s of 44.1 kHz stereo in each recording format through the recorder's
// encoder and through the ffmpeg command line, and prints the speed ratio per format.
#include "platform/media/recording/AudioSettings.h"
#include "platform/media/ffmpeg/FfmpegAudioFile.h"
#include "platform/media/recording/FfmpegEncoder.h"
#include "support/AudioFixtures.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>

using namespace media;

namespace {

constexpr double kSeconds = 30.0;

struct Format {
    const char *name;
    quint32 formatID;
    const char *extension;
    QStringList ffmpegArgs;
};

const Format kFormats[] = {
    {"m4a", kAudioFormatAppleLossless, "m4a", {"-c:a", "alac", "-f", "ipod"}},
    {"wav", kAudioFormatLinearPCM, "wav", {"-c:a", "pcm_s16le", "-f", "wav"}},
    {"caf", kAudioFormatAppleIMA4, "caf", {"-c:a", "adpcm_ima_qt", "-f", "caf"}},
    {"mp4", kAudioFormatMPEG4AAC, "mp4", {"-c:a", "aac", "-b:a", "192k", "-f", "mp4"}},
    {"aac", kAudioFormatMPEG4AAC, "aac", {"-c:a", "aac", "-b:a", "192k", "-f", "adts"}},
};

QTemporaryDir *g_dir = nullptr;
QString g_input;
std::map<std::string, double> g_seconds;   // benchmark name -> seconds per iteration

QString inputWav()
{
    if (!g_input.isEmpty())
        return g_input;
    const int rate = 44100, channels = 2;
    const qint64 frames = qint64(rate * kSeconds);
    QByteArray data(frames * channels * 2, Qt::Uninitialized);
    auto *s = reinterpret_cast<int16_t *>(data.data());
    for (qint64 i = 0; i < frames; ++i) {
        // A voice-like mixture, so the lossless and AAC coders have work to do.
        const double t = double(i) / rate;
        const double v = 0.3 * std::sin(2 * M_PI * 220 * t) + 0.2 * std::sin(2 * M_PI * 1375 * t * (1 + 0.1 * std::sin(t))) +
                         0.05 * std::sin(2 * M_PI * 4000 * t) * std::sin(7 * t);
        s[2 * i] = int16_t(v * 32767);
        s[2 * i + 1] = int16_t(v * 0.8 * 32767);
    }
    g_input = g_dir->filePath("input.wav");
    testsupport::writeWav(g_input, data, rate, channels);
    return g_input;
}

void ours(benchmark::State &state, const Format &format)
{
    const QString in = inputWav();
    const QString out = g_dir->filePath(QStringLiteral("ours.%1").arg(format.extension));
    RecorderFormat rf = *RecorderFormat::fromSettings(
        {{kFormatIDKey, QVariant::fromValue(format.formatID)}, {kSampleRateKey, 44100.0f}, {kNumberOfChannelsKey, 2},
         {kLinearPCMBitDepthKey, 16}, {kEncoderAudioQualityKey, kAudioQualityMax}},
        out, nullptr);
    for (auto _ : state) {
        QByteArray pcm;
        ffmpeg::readAudioFile(in, {44100, 2, SampleFormat::Int16}, &pcm);
        FfmpegEncoder encoder;
        QString error;
        if (!encoder.open(out, rf, &error)) {
            state.SkipWithError(error.toUtf8().constData());
            return;
        }
        // Blocks of 0.1 s, as a microphone gives them.
        const auto *s = reinterpret_cast<const int16_t *>(pcm.constData());
        const int frames = int(pcm.size() / 4);
        for (int pos = 0; pos < frames; pos += 4410)
            encoder.write(s + 2 * pos, std::min(4410, frames - pos), &error);
        encoder.finish(&error);
    }
}

void reference(benchmark::State &state, const Format &format)
{
    const QString in = inputWav();
    const QString out = g_dir->filePath(QStringLiteral("ffmpeg.%1").arg(format.extension));
    QStringList args{"-nostdin", "-v", "error", "-y", "-i", in};
    args << format.ffmpegArgs << out;
    for (auto _ : state) {
        QProcess p;
        p.start("ffmpeg", args);
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
}

// Keeps each run's real time so the ratios can be printed at the end.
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    for (const Format &f : kFormats) {
        benchmark::RegisterBenchmark((std::string("ours/") + f.name).c_str(), ours, f)
            ->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
        benchmark::RegisterBenchmark((std::string("ffmpeg/") + f.name).c_str(), reference, f)
            ->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
    }
    benchmark::Initialize(&argc, argv);
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%-6s %14s %14s %8s\n", "format", "ours (x real)", "ffmpeg (x real)", "ratio");
    for (const Format &f : kFormats) {
        const auto o = g_seconds.find(std::string("ours/") + f.name + "/iterations:3/real_time");
        const auto r = g_seconds.find(std::string("ffmpeg/") + f.name + "/iterations:3/real_time");
        if (o == g_seconds.end() || r == g_seconds.end())
            continue;
        std::printf("%-6s %14.1f %14.1f %8.2f\n", f.name, kSeconds / o->second, kSeconds / r->second,
                    r->second / o->second);
    }
    return 0;
}
