// An MP3 take interrupted by SIGKILL, at every quality, early and late, still decodes to about
// the length captured.
#include "KillChild.h"
#include "audio/AudioFiles.h"
#include "support/TestEnvironment.h"

#include "audio/VXMp3RecordingClient.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/input/FakeAudioInput.h"
#include "shared/SettingsKeys.h"

#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// The child: records MP3 in real time until it is killed. Runs only when the parent asks.
TEST(Mp3CaptureKill, DISABLED_RecordUntilKilled)
{
    // The parent hands each child its output path, source WAV and quality index through the
    // environment; a child started without them fails here.
    const QString out = qEnvironmentVariable("MURMELO_MP3_KILL_OUT");
    ASSERT_FALSE(out.isEmpty());
    testsupport::TestEnvironment home;
    foundation::UserDefaults::standard().setString(SettingsKeys::AudioQualityTypeIndex,
                                                   qEnvironmentVariable("MURMELO_MP3_KILL_QUALITY"));
    media::FakeAudioInputOptions options;
    options.wavPath = qEnvironmentVariable("MURMELO_MP3_KILL_WAV");
    // Real-time, looping delivery paces the 2 s tone like a microphone and never runs out, so even
    // the 3.0 s kill point is reached.
    options.realtime = true;
    options.loop = true;
    auto provider = std::make_shared<media::FakeAudioInputProvider>(options);
    home.env().set<media::AudioInputProvider>(provider);

    VXMp3RecordingClient client;
    client.setCurrentMp3File(out);
    QString error;
    // Taken before start() so that the parent's recordedAtMost is an upper bound on how long
    // capture could have run.
    const qint64 startedAt = killchild::now();
    ASSERT_TRUE(client.start(&error)) << error.toStdString();
    // Sound captured is counted as delivered blocks times the block length; the parent kills the
    // child once this reaches the take's killAt.
    killchild::announceRecordingAndWaitForKill(startedAt, [monitor = provider->monitor(), options] {
        return monitor->blocksDelivered() * options.blockSeconds;
    });
}

TEST(Mp3CaptureKill, KilledTakeDecodesToNearlyItsLength)
{
    testsupport::TestEnvironment home;
    const QString wav = home.root() + "/tone.wav";
    // 16000 * 2 samples is 2 s of tone at 16 kHz.
    ASSERT_TRUE(testsupport::writeWav(wav, testsupport::sinePcm(16000 * 2)));

    struct Take {
        const char *quality; // "AudioQualityTypeIndex"
        double killAt;
        QString path;
    };
    std::vector<Take> takes;
    std::vector<killchild::Launch> launches;
    // Three qualities times three kill points make nine children, all run at once; takes, launches
    // and outcomes share one index.
    for (const char *quality : {"0", "1", "2"}) {
        for (const double killAt : {0.6, 1.2, 3.0}) {
            Take t{quality, killAt, home.doc(QStringLiteral("killed-q%1-%2.mp3").arg(quality).arg(killAt))};
            QProcessEnvironment env;
            env.insert("MURMELO_MP3_KILL_OUT", t.path);
            env.insert("MURMELO_MP3_KILL_WAV", wav);
            env.insert("MURMELO_MP3_KILL_QUALITY", quality);
            launches.push_back({env, killAt});
            takes.push_back(t);
        }
    }
    const auto outcomes = killchild::killAll("Mp3CaptureKill.DISABLED_RecordUntilKilled", launches);

    for (size_t i = 0; i < takes.size(); ++i) {
        const Take &t = takes[i];
        const killchild::Outcome &o = outcomes[i];
        SCOPED_TRACE(QFileInfo(t.path).fileName().toStdString());
        ASSERT_TRUE(o.started && o.killed) << o.output.toStdString();
        // A SIGKILL-ed child is reported as CrashExit, not as a normal exit.
        EXPECT_EQ(o.status, QProcess::CrashExit);
        // Lost at most: the block being captured (0.1 s), one encoder poll (0.05 s) and what LAME
        // holds back before it writes a frame; LAME's start adds about 0.1 s.
        const double decoded = testaudio::decodedSamples(t.path) / 16000.0;
        std::printf("%-22s killed after %.2f s of sound, decodes to %.2f s\n", qPrintable(QFileInfo(t.path).fileName()),
                    o.soundAtKill, decoded);
        // For example, killed after 1.2 s of sound, the file must decode to more than 0.6 s.
        EXPECT_GT(decoded, o.soundAtKill - 0.6) << "killed after " << o.soundAtKill << " s of sound";
        // For example, 1.5 s from the start request to the kill allows at most 1.8 s decoded.
        EXPECT_LT(decoded, o.recordedAtMost + 0.3) << "recorded for " << o.recordedAtMost << " s at the most";
        // The kept audio must be the loud tone, not silence.
        EXPECT_GT(testaudio::loudestRmsDbfs(testsupport::decodeToPcm(t.path), 1600), -20);
    }
}

} // namespace
