// Export of a 30-minute range of a one-hour recording without re-encoding, against
// `ffmpeg -ss S -t D -i f -c copy out` on the same file, per output type, in turns. Ours runs
// in this process, so ffmpeg's start-up (the same command on a one-second file) is taken off.
// Usage: bench_export [--runs 5]
#include "platform/media/export/AssetExportSession.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "bench_pairs.h"
#include "bench_reference.h"

#include <cstdio>
#include <algorithm>

using namespace media;

namespace {

constexpr int kSeconds = 3600;
constexpr double kStart = 600, kDuration = 1800;

struct Format {
    const char *name;
    const char *file;
    QStringList encoder;
    OutputFileType type;
};

const Format kFormats[] = {
    {"m4a", "take.m4a", {"-ac", "2", "-c:a", "alac", "-f", "ipod"}, OutputFileType::AppleM4A},
    {"wav", "take.wav", {"-ac", "2", "-c:a", "pcm_s16le"}, OutputFileType::WAVE},
    {"caf", "take.caf", {"-ac", "2", "-c:a", "adpcm_ima_qt", "-f", "caf"}, OutputFileType::CoreAudioFormat},
    {"mp4", "take.mp4", {"-ac", "2", "-c:a", "aac", "-b:a", "64k"}, OutputFileType::AppleM4A},
};

// Seconds of our export of the range into out, or -1 when it failed.
double exportWithOurs(const QString &in, const QString &out, const Format &f)
{
    QFile::remove(out);
    return benchref::secondsOf([&] {
        AssetExportSession session(in, ExportPreset::Passthrough);
        session.setOutputPath(out);
        session.setOutputFileType(f.type);
        session.setTimeRange({kStart, kDuration});
        QEventLoop loop;
        session.exportAsynchronously([&] { loop.quit(); });
        loop.exec();
        return session.status() == ExportStatus::Completed;
    });
}

// Seconds of the ffmpeg command line copying the range (of at most duration seconds) into out.
double exportWithFfmpeg(const QString &in, const QString &out, const Format &f, double start, double duration)
{
    return benchref::commandSeconds("ffmpeg", {"-nostdin", "-v", "error", "-y", "-ss", QString::number(start), "-t",
                                               QString::number(duration), "-i", in, "-map", "0:a", "-c", "copy", "-f",
                                               muxerName(f.type), out});
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = benchref::intOption(argc, argv, "--runs", 5);
    QTemporaryDir dir;
    std::printf("%g minutes out of one hour of 16 kHz stereo, copied; medians of %d turns of ours and ffmpeg\n"
                "(ffmpeg's start-up: the same command on a one-second file of the format, taken off)\n",
                kDuration / 60, runs);
    std::printf("%-6s %10s %10s %14s %12s %10s %12s\n", "format", "ours (ms)", "ffmpeg", "ffmpeg start", "ffmpeg net",
                "ours/ffm", "ours/net");
    for (const Format &f : kFormats) {
        const QString in = benchref::speechLikeRecording(dir.filePath(f.file), kSeconds, f.encoder);
        const QString tiny = benchref::speechLikeRecording(dir.filePath(QStringLiteral("tiny-") + f.file), 1, f.encoder);
        const QString ours = dir.filePath(QStringLiteral("ours.%1").arg(fileExtension(f.type)));
        const QString theirs = dir.filePath(QStringLiteral("ffmpeg.%1").arg(fileExtension(f.type)));
        const std::vector<double> s = benchref::medianTurns(
            runs, {
                      [&] { return exportWithOurs(in, ours, f); },
                      [&] { return exportWithFfmpeg(in, theirs, f, kStart, kDuration); },
                      [&] { return exportWithFfmpeg(tiny, theirs, f, 0, 1); },
                  });
        if (s[0] <= 0 || s[1] <= 0 || s[2] < 0) {
            std::printf("%-6s failed\n", f.name);
            continue;
        }
        const double net = std::max(s[1] - s[2], 1e-6);
        std::printf("%-6s %10.0f %10.0f %14.0f %12.0f %10.2f %12.2f\n", f.name, s[0] * 1e3, s[1] * 1e3, s[2] * 1e3,
                    net * 1e3, s[0] / s[1], s[0] / net);
    }
    return 0;
}
