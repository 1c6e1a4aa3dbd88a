/*
 * Checks level metering at two levels. LevelMeter takes interleaved 16-bit frames and reports, per
 * channel, the average and peak power in dB. take says whether anything arrived since the last
 * take. AudioInputQueue captures a looping fake tone, and its buffer call-back hands each filled
 * buffer straight back. The queue reports real levels only while metering is on and the queue is
 * running; otherwise each channel reads kSilenceDb.
 */
#include "platform/media/input/AudioInputQueue.h"
#include "platform/media/input/FakeAudioInput.h"
#include "platform/media/input/LevelMeter.h"
#include "platform/media/recording/AudioSettings.h"
#include "support/TestEnvironment.h"
#include "test_recorder_util.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace media;

namespace {

// Describes packed, signed 16-bit linear PCM at 16 kHz with one frame per packet. A frame is 2
// bytes per channel: 2 for mono, 4 for stereo.
StreamDescription pcm16(int channels)
{
    StreamDescription f;
    f.sampleRate = 16000;
    f.formatID = kAudioFormatLinearPCM;
    f.formatFlags = kLinearPCMFormatFlagIsSignedInteger | kLinearPCMFormatFlagIsPacked;
    f.bytesPerPacket = f.bytesPerFrame = 2 * channels;
    f.framesPerPacket = 1;
    f.channelsPerFrame = channels;
    f.bitsPerChannel = 16;
    return f;
}

TEST(LevelMeter, AveragePowerAndPeakInDecibelsPerChannel)
{
    // Left: a full-scale square wave; right: silence.
    std::vector<int16_t> s;
    // Interleaved stereo: each pass pushes one left sample and one right sample, so 1000 passes
    // give 1000 frames and 2000 samples.
    for (int i = 0; i < 1000; ++i) {
        s.push_back(i % 2 ? 32767 : -32768);
        s.push_back(0);
    }
    LevelMeter meter(2);
    QVector<LevelMeter::Levels> levels;
    EXPECT_FALSE(meter.take(&levels)); // nothing yet
    // The count is in frames, not samples, so 1000 here covers all 2000 samples.
    meter.add(s.data(), 1000);
    ASSERT_TRUE(meter.take(&levels));
    ASSERT_EQ(levels.size(), 2);
    EXPECT_NEAR(levels[0].averagePower, 0.0, 0.01);
    EXPECT_NEAR(levels[0].peakPower, 0.0, 0.01);
    EXPECT_EQ(levels[1].averagePower, LevelMeter::kSilenceDb);
    EXPECT_EQ(levels[1].peakPower, LevelMeter::kSilenceDb);
    // A take with nothing added since the previous one returns false and does not overwrite the
    // vector, as the next check shows.
    EXPECT_FALSE(meter.take(&levels));              // taken: nothing new
    EXPECT_NEAR(levels[0].averagePower, 0.0, 0.01); // left alone

    // Half scale: -6 dB peak, mean square of a square wave the same.
    for (auto &v : s)
        v = int16_t(v / 2);
    // Halving maps 32767 to 16383 and -32768 to -16384. 20·log10(0.5) is about -6.02 dB for the
    // peak, and for the average too, since a square wave's RMS equals its peak.
    meter.add(s.data(), 1000);
    ASSERT_TRUE(meter.take(&levels));
    EXPECT_NEAR(levels[0].averagePower, -6.02, 0.05);
    EXPECT_NEAR(levels[0].peakPower, -6.02, 0.05);
}

class InputLevelTest : public ::testing::Test {
protected:
    testsupport::TestEnvironment home;

    // Writes a mono 16 kHz sine into the test home and installs a fake provider that plays it in a
    // loop and in real time. A running queue therefore keeps receiving audio for as long as the
    // test needs.
    void useTone(double amplitude, double seconds)
    {
        const QString wav = home.root() + "/tone.wav";
        ASSERT_TRUE(recordertest::writeSineWav(wav, 16000, 1, seconds, amplitude));
        FakeAudioInputOptions options;
        options.wavPath = wav;
        options.loop = true;
        options.realtime = true;
        home.env().set<AudioInputProvider>(std::make_shared<FakeAudioInputProvider>(options));
    }
};

TEST_F(InputLevelTest, QueueMetersWhatItCapturesWhileRunning)
{
    useTone(0.5, 1.0);
    // Each 3200-byte buffer holds 1600 mono 16-bit frames, which is 0.1 s at 16 kHz. Because the
    // call-back re-enqueues every filled buffer at once, the three buffers keep cycling.
    AudioInputQueue queue(pcm16(1), [](AudioInputQueue *q, AudioInputQueue::Buffer *b) { q->enqueueBuffer(b); });
    for (int i = 0; i < 3; ++i)
        queue.enqueueBuffer(queue.allocateBuffer(3200));
    EXPECT_FALSE(queue.isLevelMeteringEnabled());
    ASSERT_TRUE(queue.start());
    QTest::qWait(150);
    auto levels = queue.currentLevelMeterDB();
    ASSERT_EQ(levels.size(), 1);
    EXPECT_EQ(levels[0].averagePower, LevelMeter::kSilenceDb); // metering is off

    queue.setLevelMeteringEnabled(true);
    // First wait until a real reading replaces kSilenceDb. Then wait 150 ms more so that the meter
    // reflects steady tone only.
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue.currentLevelMeterDB()[0].averagePower > -100; }, 3000));
    QTest::qWait(150);
    levels = queue.currentLevelMeterDB();
    // A sine of half scale: RMS 0.5/sqrt(2), -9.03 dBFS; peak -6.02 dBFS.
    EXPECT_NEAR(levels[0].averagePower, -9.03, 0.2);
    EXPECT_NEAR(levels[0].peakPower, -6.02, 0.2);

    // Once stopped, the queue reports silence again, even though metering is still enabled.
    queue.stop(true);
    EXPECT_EQ(queue.currentLevelMeterDB()[0].averagePower, LevelMeter::kSilenceDb); // not running
}

} // namespace
