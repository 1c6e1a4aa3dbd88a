// The player through the real output: a PulseAudio server whose default sink is a null sink.
// What reaches the sink is recorded from its monitor and compared with the file.
#include "platform/media/ffmpeg/FfmpegAudioFile.h"
#include "platform/media/output/QtAudioOutput.h"
#include "platform/media/playback/AudioPlayer.h"
#include "support/AudioSignals.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace media;

namespace {

constexpr int kRate = 44100;
constexpr int kWindow = kRate / 100; // 10 ms

class Spy : public AudioPlayerDelegate {
public:
    QList<bool> finishes;
    int begins = 0;
    int ends = 0;
    void audioPlayerDidFinishPlaying(AudioPlayer *, bool ok) override { finishes << ok; }
    void audioPlayerBeginInterruption(AudioPlayer *) override { ++begins; }
    void audioPlayerEndInterruption(AudioPlayer *) override { ++ends; }
};

bool pulseRunning()
{
    QProcess pactl;
    pactl.start("pactl", {"info"});
    return pactl.waitForFinished(5000) && pactl.exitCode() == 0 && SystemAudioOutputProvider().outputAvailable();
}

// Records the null sink's monitor as 44.1 kHz mono float while it runs.
class MonitorRecorder {
public:
    MonitorRecorder()
    {
        m_parec.start("parec", {"--device=null_out.monitor", "--format=float32le", "--rate=44100", "--channels=1",
                                "--latency-msec=20", "--raw"});
        m_parec.waitForStarted();
        QTest::qWait(300); // connected before anything plays
    }
    std::vector<float> stop()
    {
        // The null sink renders in blocks of up to two seconds: its monitor delivers late.
        QTest::qWait(2500);
        m_parec.terminate();
        m_parec.waitForFinished(5000);
        return testsupport::channelOf(m_parec.readAllStandardOutput(), 1);
    }

private:
    QProcess m_parec;
};

// Speech of espeak-ng in an M4A, and what it sounds like at 1x and 2x (ffmpeg's atempo).
struct Speech {
    QString m4a;
    std::vector<float> at1x;
    std::vector<float> at2x;
};

std::vector<float> decodeWith(const QString &path, const QStringList &filter)
{
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", QStringList{"-v", "error", "-i", path} + filter
                               + QStringList{"-ac", "1", "-ar", "44100", "-f", "f32le", "-"});
    ffmpeg.waitForFinished(60000);
    return testsupport::channelOf(ffmpeg.readAllStandardOutput(), 1);
}

Speech makeSpeech(const QString &dir)
{
    Speech s;
    const QString wav = dir + "/speech.wav";
    s.m4a = dir + "/speech.m4a";
    QProcess::execute("espeak-ng", {"-w", wav, "Playback test. Seven, eight, nine. The lazy dog sleeps in the sun."});
    QProcess::execute("ffmpeg", {"-v", "error", "-y", "-i", wav, "-ar", "44100", "-c:a", "alac", "-f", "ipod", s.m4a});
    s.at1x = decodeWith(s.m4a, {});
    s.at2x = decodeWith(s.m4a, {"-af", "atempo=2"});
    return s;
}

// Where the reference starts in what was captured (in frames; negative when the capture began
// after it), and how well they match: the envelopes find the place, the waveforms settle it.
double matchInCapture(const std::vector<float> &captured, const std::vector<float> &reference, int *offset)
{
    const std::vector<float> ce = testsupport::envelope(captured, kWindow);
    const std::vector<float> re = testsupport::envelope(reference, kWindow);
    int coarse = 0;
    double best = -2;
    for (int lag = -10; lag + int(re.size()) / 2 <= int(ce.size()); ++lag) {
        const double c = testsupport::correlationAt(re, ce, lag);
        if (c > best) {
            best = c;
            coarse = lag;
        }
    }
    best = -2;
    for (int d = -kWindow; d <= kWindow; ++d) {
        const double c = testsupport::correlationAt(reference, captured, coarse * kWindow + d);
        if (c > best) {
            best = c;
            *offset = coarse * kWindow + d;
        }
    }
    return best;
}

class PlayerPulseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!pulseRunning())
            GTEST_SKIP() << "no PulseAudio server";
    }
    testsupport::TestEnvironment home;
};

TEST_F(PlayerPulseTest, WhatIsPlayedReachesTheDeviceAtNormalAndDoubleSpeed)
{
    const Speech speech = makeSpeech(home.root());
    ASSERT_FALSE(speech.at1x.empty());
    for (const float rate : {1.0f, 2.0f}) {
        SCOPED_TRACE(rate);
        const std::vector<float> &reference = rate == 1.0f ? speech.at1x : speech.at2x;
        Spy spy;
        QString error;
        auto player = AudioPlayer::create(speech.m4a, &error);
        ASSERT_TRUE(player) << error.toStdString();
        player->setDelegate(&spy);
        player->setEnableRate(true);
        player->setRate(rate);
        MonitorRecorder monitor;
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(player->play());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !spy.finishes.isEmpty(); }, int(player->duration() / rate * 1000) + 5000))
            << "at " << player->currentTime() << (player->isPlaying() ? " playing" : " not playing");
        EXPECT_TRUE(spy.finishes.first());
        // The device starts late and the null sink plays out in blocks: allow for both.
        const double seconds = clock.elapsed() / 1000.0;
        EXPECT_GT(seconds, player->duration() / rate - 0.2);
        EXPECT_LT(seconds, player->duration() / rate + 2.5);
        const std::vector<float> captured = monitor.stop();

        // The same samples as ffmpeg makes of the file (its atempo at 2x).
        int offset = 0;
        EXPECT_GT(matchInCapture(captured, reference, &offset), 0.98);
        // Silence on the sink after the end.
        const qint64 after = offset + qint64(reference.size()) + kRate / 10;
        if (after < qint64(captured.size())) {
            EXPECT_LT(testsupport::rmsDb({captured.begin() + after, captured.end()}), -60);
        }
    }
}

TEST_F(PlayerPulseTest, ASuspendedSinkInterruptsAndResumingItEndsTheInterruption)
{
    const QString wav = home.root() + "/tone.wav";
    testsupport::writeWav(wav, kRate, 1, kRate * 6,
                          [](qint64 i, int) { return 0.3 * std::sin(2 * M_PI * 330 * i / kRate); });
    Spy spy;
    auto player = AudioPlayer::create(wav);
    ASSERT_TRUE(player);
    player->setDelegate(&spy);
    ASSERT_TRUE(player->play());
    QTest::qWait(500);
    ASSERT_EQ(QProcess::execute("pactl", {"suspend-sink", "null_out", "1"}), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return spy.begins == 1; }, QtAudioOutput::kStallMs + 3000));
    EXPECT_FALSE(player->isPlaying());
    const double at = player->currentTime();
    ASSERT_EQ(QProcess::execute("pactl", {"suspend-sink", "null_out", "0"}), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return spy.ends == 1; }, 5000));
    EXPECT_FALSE(player->isPlaying());
    EXPECT_NEAR(player->currentTime(), at, 0.3);
    ASSERT_TRUE(player->play());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !spy.finishes.isEmpty(); }, 10000));
    EXPECT_TRUE(spy.finishes.value(0));
}

} // namespace
