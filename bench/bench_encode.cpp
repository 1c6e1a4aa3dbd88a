// Encodes the same 10 minutes of 44.1 kHz stereo in each recording format through the
// recorder's encoder and through the ffmpeg command line, and prints the speed of both as
// multiples of real time and their ratio. Each figure is the median of several turns in which
// ours and the command line alternate; the command line's start-up (the same command on a 0.1 s
// input) is also shown taken off. Ours encodes the input's samples from memory (read once,
// outside the time), as the recorder gets them from the device; ffmpeg reads the WAV file.
// Usage: bench_encode [--seconds 600] [--runs 5]
#include "bench_reference.h"

#include "platform/media/ffmpeg/FfmpegAudioFile.h"
#include "platform/media/recording/AudioSettings.h"
#include "platform/media/recording/FfmpegEncoder.h"
#include "support/AudioFixtures.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>

using namespace media;

namespace {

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

// A voice-like mixture, so the lossless and AAC coders have work to do.
bool writeInput(const QString &path, double seconds)
{
    const int rate = 44100, channels = 2;
    const qint64 frames = qint64(rate * seconds);
    QByteArray data(frames * channels * 2, Qt::Uninitialized);
    auto *s = reinterpret_cast<int16_t *>(data.data());
    for (qint64 i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double v = 0.3 * std::sin(2 * M_PI * 220 * t)
                         + 0.2 * std::sin(2 * M_PI * 1375 * t * (1 + 0.1 * std::sin(t)))
                         + 0.05 * std::sin(2 * M_PI * 4000 * t) * std::sin(7 * t);
        s[2 * i] = int16_t(v * 32767);
        s[2 * i + 1] = int16_t(v * 0.8 * 32767);
    }
    return testsupport::writeWav(path, data, rate, channels);
}

bool readInput(const QString &in, QByteArray *pcm)
{
    return ffmpeg::readAudioFile(in, {44100, 2, SampleFormat::Int16}, pcm);
}

// The recorder's path: the samples encoded in blocks of 0.1 s as a microphone gives them.
bool encodeWithOurs(const QByteArray &pcm, const QString &out, const Format &format)
{
    const RecorderFormat rf = *RecorderFormat::fromSettings({{kFormatIDKey, QVariant::fromValue(format.formatID)},
                                                             {kSampleRateKey, 44100.0f},
                                                             {kNumberOfChannelsKey, 2},
                                                             {kLinearPCMBitDepthKey, 16},
                                                             {kEncoderAudioQualityKey, kAudioQualityMax}},
                                                            out, nullptr);
    QFile::remove(out);
    FfmpegEncoder encoder;
    QString error;
    if (!encoder.open(out, rf, &error))
        return false;
    const auto *s = reinterpret_cast<const int16_t *>(pcm.constData());
    const int frames = int(pcm.size() / 4);
    for (int pos = 0; pos < frames; pos += 4410)
        if (!encoder.write(s + 2 * pos, std::min(4410, frames - pos), &error))
            return false;
    return encoder.finish(&error);
}

bool encodeWithFfmpeg(const QString &in, const QString &out, const Format &format)
{
    return benchref::runCommand("ffmpeg", QStringList{"-nostdin", "-v", "error", "-y", "-i", in} + format.ffmpegArgs
                                              + QStringList{out});
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = benchref::intOption(argc, argv, "--seconds", 600);
    const int runs = benchref::intOption(argc, argv, "--runs", 5);
    QTemporaryDir dir;
    const QString input = dir.filePath("input.wav"), tiny = dir.filePath("tiny.wav");
    if (!writeInput(input, seconds) || !writeInput(tiny, 0.1)) {
        std::fprintf(stderr, "cannot write the inputs\n");
        return 1;
    }
    QByteArray pcm;
    if (!readInput(input, &pcm)) {
        std::fprintf(stderr, "cannot read the input\n");
        return 1;
    }
    std::printf("Encoding %d s of 44.1 kHz stereo, medians of %d turns (speed as multiples of real time)\n", seconds,
                runs);
    std::printf("%-6s %8s %9s %10s %12s %8s %10s\n", "format", "ours", "ffmpeg", "ffm start", "ffmpeg net", "ratio",
                "ratio net");
    for (const Format &f : kFormats) {
        const QString ours = dir.filePath(QStringLiteral("ours.%1").arg(f.extension));
        const QString theirs = dir.filePath(QStringLiteral("ffmpeg.%1").arg(f.extension));
        const std::vector<double> s = benchref::medianTurns(
            runs, {
                      [&] { return benchref::secondsOf([&] { return encodeWithOurs(pcm, ours, f); }); },
                      [&] { return benchref::secondsOf([&] { return encodeWithFfmpeg(input, theirs, f); }); },
                      [&] { return benchref::secondsOf([&] { return encodeWithFfmpeg(tiny, theirs, f); }); },
                  });
        const double o = s[0], r = s[1], startup = s[2];
        if (o <= 0 || r <= 0 || startup < 0) {
            std::printf("%-6s failed\n", f.name);
            continue;
        }
        const double net = std::max(r - startup, 1e-6);
        // ratio: ffmpeg's time over ours; above 1 we are faster.
        std::printf("%-6s %7.1fx %8.1fx %8.3f s %11.1fx %8.2f %10.2f\n", f.name, seconds / o, seconds / r, startup,
                    seconds / net, r / o, net / o);
        QFile::remove(ours);
        QFile::remove(theirs);
    }
    return 0;
}
