// An MP3 take interrupted by SIGKILL still decodes to about the length captured.
#include "KillChild.h"
#include "audio/AudioFiles.h"
#include "support/TestEnvironment.h"

#include "audio/VXMp3RecordingClient.h"
#include "platform/media/input/FakeAudioInput.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

namespace {

// The child: records MP3 in real time until it is killed. Runs only when the parent asks.
TEST(Mp3CaptureKill, DISABLED_RecordUntilKilled)
{
    const QString out = qEnvironmentVariable("MURMELO_MP3_KILL_OUT");
    ASSERT_FALSE(out.isEmpty());
    testsupport::TestEnvironment home;
    media::FakeAudioInputOptions options;
    options.wavPath = qEnvironmentVariable("MURMELO_MP3_KILL_WAV");
    options.realtime = true;
    options.loop = true;
    home.env().set<media::AudioInputProvider>(std::make_shared<media::FakeAudioInputProvider>(options));

    VXMp3RecordingClient client;
    client.setCurrentMp3File(out);
    QString error;
    ASSERT_TRUE(client.start(&error)) << error.toStdString();
    killchild::announceRecordingAndWaitForKill();
}

TEST(Mp3CaptureKill, KilledTakeDecodesToNearlyItsLength)
{
    testsupport::TestEnvironment home;
    const QString wav = home.root() + "/tone.wav";
    ASSERT_TRUE(testsupport::writeWav(wav, testsupport::sinePcm(16000 * 2)));
    const QString mp3 = home.doc("killed.mp3");

    QProcessEnvironment env;
    env.insert("MURMELO_MP3_KILL_OUT", mp3);
    env.insert("MURMELO_MP3_KILL_WAV", wav);
    const auto process = killchild::start("Mp3CaptureKill.DISABLED_RecordUntilKilled", env);
    QProcess &child = *process;
    ASSERT_TRUE(child.waitForStarted(10000));

    QElapsedTimer recording;
    while (!child.readAllStandardOutput().contains("RECORDING")) {
        ASSERT_EQ(child.state(), QProcess::Running) << child.readAllStandardError().toStdString();
        child.waitForReadyRead(100);
    }
    recording.start();
    QTest::qWait(3000);
    ::kill(pid_t(child.processId()), SIGKILL);
    const double seconds = recording.elapsed() / 1000.0;
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    // Lost at most: the block being captured (0.1 s), one encoder poll (0.05 s) and what LAME
    // holds back before it writes a frame.
    const double decoded = testaudio::decodedSamples(mp3) / 16000.0;
    std::printf("mp3: killed after %.2f s, decodes to %.2f s\n", seconds, decoded);
    EXPECT_GT(decoded, seconds - 0.6) << "killed after " << seconds << " s";
    EXPECT_LT(decoded, seconds + 0.3) << "killed after " << seconds << " s";
    EXPECT_GT(testaudio::loudestRmsDbfs(testsupport::decodeToPcm(mp3), 8000), -20);
}

} // namespace
