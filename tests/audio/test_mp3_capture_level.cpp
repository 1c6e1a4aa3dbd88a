/*
 * Plays a looping 16 kHz sine in real time into VXMp3RecordingClient and checks that the
 * recorder's average power follows the live input. The level is -160 dB before start and after
 * stop, and near the tone's -11.7 dBFS in between.
 */
#include "audio/AudioFiles.h"
#include "support/TestEnvironment.h"

#include "audio/VXMp3RecordingClient.h"
#include "audio/VXRecorder.h"
#include "platform/media/input/FakeAudioInput.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(Mp3CaptureLevel, RecorderGivesTheLiveInputLevelWhileCapturing)
{
    testsupport::TestEnvironment env;
    const QString wav = env.root() + "/sine.wav";
    ASSERT_TRUE(testsupport::writeWav(wav, testsupport::sinePcm(16000))); // peak 12000: -11.7 dBFS RMS
    media::FakeAudioInputOptions options;
    options.wavPath = wav;
    options.realtime = true;
    options.loop = true;
    env.env().set<media::AudioInputProvider>(std::make_shared<media::FakeAudioInputProvider>(options));

    VXMp3RecordingClient client;
    EXPECT_EQ(client.recorder()->currentAveragePower(), -160.f);
    client.setCurrentMp3File(env.doc("take.mp3"));
    QString error;
    ASSERT_TRUE(client.start(&error)) << error.toStdString();
    // The test waits until the meter leaves its floor, then 150 ms more so the reading settles on
    // the tone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.recorder()->currentAveragePower() > -100.f; }, 3000));
    QTest::qWait(150);
    EXPECT_NEAR(client.recorder()->currentAveragePower(), -11.7, 0.5);
    client.stop();
    EXPECT_EQ(client.recorder()->currentAveragePower(), -160.f);
    EXPECT_TRUE(client.waitForEncoding(10000));
}

} // namespace
