// The player's decoding and tempo (no sound device) against the ffmpeg command line on the same
// files in the same run: CPU time for an hour of AAC at 1x and 2x, peak memory while playing
// two hours, and the time from opening a file to its first buffer.
// Set MURMELO_BENCH_DIR to keep the generated files between runs.
#include "platform/media/output/CaptureAudioOutput.h"
#include "platform/media/playback/AudioPlayer.h"
#include "platform/media/probe/DurationProbe.h"
#include "support/TestEnvironment.h"
#include "bench_reference.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <sys/resource.h>

using namespace media;

namespace {

double cpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long maxRssKb(int who)
{
    rusage u{};
    getrusage(who, &u);
    return u.ru_maxrss;
}

long currentRssKb()
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

// An hour of 44.1 kHz stereo AAC in MP4 (as the recorder writes at High), and two hours.
bool makeFiles(const QString &dir, QString *hour, QString *twoHours)
{
    *hour = dir + "/hour.mp4";
    *twoHours = dir + "/two-hours.mp4";
    if (!QFile::exists(*hour)) {
        std::printf("making an hour of AAC...\n");
        std::fflush(stdout);
        if (!benchref::runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=220:sample_rate=44100:duration=3600", "-f", "lavfi",
                                  "-i", "anoisesrc=sample_rate=44100:amplitude=0.05:duration=3600", "-filter_complex",
                                  "amix=inputs=2,aformat=channel_layouts=stereo", "-c:a", "aac", "-b:a", "128k", *hour}))
            return false;
    }
    if (!QFile::exists(*twoHours)) {
        QFile list(dir + "/list.txt");
        list.open(QIODevice::WriteOnly);
        list.write(QStringLiteral("file '%1'\nfile '%1'\n").arg(*hour).toUtf8());
        list.close();
        if (!benchref::runFfmpeg({"-f", "concat", "-safe", "0", "-i", list.fileName(), "-c", "copy", *twoHours}))
            return false;
    }
    return true;
}

class Waiter : public AudioPlayerDelegate {
public:
    bool finished = false;
    void audioPlayerDidFinishPlaying(AudioPlayer *, bool) override { finished = true; }
};

// Plays the file to its end into a capture output that keeps nothing and runs as fast as it can.
// Calls sample() every 200 ms meanwhile.
bool playThrough(const QString &path, float rate, const std::function<void(AudioPlayer &)> &sample = {})
{
    auto player = AudioPlayer::create(path);
    if (!player)
        return false;
    Waiter waiter;
    player->setDelegate(&waiter);
    player->setEnableRate(true);
    player->setRate(rate);
    player->setMeteringEnabled(true);
    player->play();
    while (!waiter.finished) {
        QTest::qWait(200);
        if (sample)
            sample(*player);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    testsupport::TestEnvironment home;
    CaptureAudioOutputOptions options;
    options.keepAudio = false;
    options.blockFrames = 4096;
    auto outputs = std::make_shared<CaptureAudioOutputProvider>(options);
    home.env().set<AudioOutputProvider>(outputs);

    QTemporaryDir temp;
    const QString dir = qEnvironmentVariableIsSet("MURMELO_BENCH_DIR") ? qEnvironmentVariable("MURMELO_BENCH_DIR")
                                                                       : temp.path();
    QDir().mkpath(dir);
    QString hour, twoHours;
    if (!makeFiles(dir, &hour, &twoHours))
        return 1;
    const long idleKb = currentRssKb();

    // Open to first buffer: the duration probed afresh (cold) and from the cache (warm).
    for (const QString &path : {hour, twoHours}) {
        for (const bool cold : {true, false}) {
            if (cold)
                DurationProbe::clearCache();
            QElapsedTimer t;
            t.start();
            auto player = AudioPlayer::create(path);
            const double created = t.nsecsElapsed() / 1e6;
            player->play();
            while (outputs->last()->capturedFrames() == 0)
                QThread::usleep(100);
            std::printf("open to first buffer (%s, %s): %.1f ms, of which opening %.1f ms\n",
                        qPrintable(QFileInfo(path).fileName()), cold ? "cold" : "warm", t.nsecsElapsed() / 1e6, created);
        }
    }
    for (const QString &path : {hour, twoHours}) {
        QElapsedTimer t;
        t.start();
        QProcess probe;
        probe.start("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path});
        probe.waitForFinished(-1);
        std::printf("reference: ffprobe of %s: %.1f ms\n", qPrintable(QFileInfo(path).fileName()),
                    t.nsecsElapsed() / 1e6);
    }

    std::printf("\nCPU for an hour of AAC (decode and tempo, no device)\n%-6s %12s %12s %8s\n", "speed", "ours (s)",
                "ffmpeg (s)", "ratio");
    for (const float rate : {1.0f, 2.0f}) {
        const double before = cpuSeconds(RUSAGE_SELF);
        playThrough(hour, rate);
        const double ours = cpuSeconds(RUSAGE_SELF) - before;
        const double childBefore = cpuSeconds(RUSAGE_CHILDREN);
        QStringList args{"-i", hour};
        if (rate != 1.0f)
            args << "-af"
                 << "atempo=2";
        benchref::runFfmpeg(args + QStringList{"-f", "null", "-"});
        const double reference = cpuSeconds(RUSAGE_CHILDREN) - childBefore;
        std::printf("%-6.1f %12.2f %12.2f %8.2f\n", rate, ours, reference, ours / reference);
        std::fflush(stdout);
    }

    long peakKb = currentRssKb();
    QList<long> samples;
    playThrough(twoHours, 1.0f, [&](AudioPlayer &p) {
        const long kb = currentRssKb();
        peakKb = std::max(peakKb, kb);
        if (samples.size() < 1000 && int(p.currentTime()) / 600 >= samples.size())
            samples << kb; // one reading per ten minutes of audio
    });
    benchref::runFfmpeg({"-i", twoHours, "-f", "null", "-"});
    std::printf("\nmemory playing two hours: idle %ld MB, peak %ld MB (+%ld MB); ffmpeg -f null peak %ld MB\n",
                idleKb / 1024, peakKb / 1024, (peakKb - idleKb) / 1024, maxRssKb(RUSAGE_CHILDREN) / 1024);
    std::printf("RSS per ten minutes of audio (MB):");
    for (long kb : samples)
        std::printf(" %ld", kb / 1024);
    std::printf("\n");
    return 0;
}
