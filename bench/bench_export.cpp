// Export of a 30-minute range of a one-hour recording without re-encoding, against
// `ffmpeg -ss S -t D -i f -c copy out` on the same file, per output type.
#include "platform/media/export/AssetExportSession.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "bench_pairs.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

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

QTemporaryDir *g_dir = nullptr;

QString file(const Format &f)
{
    return benchref::speechLikeRecording(g_dir->filePath(f.file), kSeconds, f.encoder);
}

void ours(benchmark::State &state, const Format &f)
{
    const QString in = file(f);
    const QString out = g_dir->filePath(QStringLiteral("ours.%1").arg(fileExtension(f.type)));
    for (auto _ : state) {
        QFile::remove(out);
        AssetExportSession session(in, ExportPreset::Passthrough);
        session.setOutputPath(out);
        session.setOutputFileType(f.type);
        session.setTimeRange({kStart, kDuration});
        QEventLoop loop;
        session.exportAsynchronously([&] { loop.quit(); });
        loop.exec();
        if (session.status() != ExportStatus::Completed) {
            state.SkipWithError(session.error().toUtf8().constData());
            return;
        }
    }
}

void reference(benchmark::State &state, const Format &f)
{
    const QString in = file(f);
    const QString out = g_dir->filePath(QStringLiteral("ffmpeg.%1").arg(fileExtension(f.type)));
    for (auto _ : state) {
        QProcess p;
        p.start("ffmpeg", {"-nostdin", "-v", "error", "-y", "-ss", QString::number(kStart), "-t",
                           QString::number(kDuration), "-i", in, "-map", "0:a", "-c", "copy", "-f",
                           muxerName(f.type), out});
        if (!p.waitForFinished(-1) || p.exitCode() != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
}


} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    benchref::runPairs(argc, argv, kFormats, "30 minutes out of one hour of 16 kHz stereo, copied", "export", ours,
                       "ffmpeg-copy", reference, "ffmpeg");
    return 0;
}
