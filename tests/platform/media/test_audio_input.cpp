/*
 * Tests FakeAudioInput, which plays a WAV file into a data handler as if it were a microphone, and
 * the provider lookup that chooses between fake and system devices. Each test writes a sine WAV
 * into a temporary home and starts the input with a requested format and a Sink handler. It waits
 * on the input's monitor until the file is used up, then checks the block sizes and byte totals
 * the sink collected. Deliveries come on another thread, so the sink keeps its state behind a
 * mutex.
 */
#include "platform/media/input/FakeAudioInput.h"
#include "platform/media/input/QtAudioInput.h"
#include "support/TestEnvironment.h"
#include "test_recorder_util.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <mutex>

using namespace media;

namespace {

// Collects what an input delivers.
struct Sink {
    // Guards every field, because the handler runs on the input's delivery thread while the test
    // reads total.
    std::mutex mutex;
    QList<qsizetype> sizes;
    qint64 bytes = 0;
    // Starts true and is cleared by any delivery on the main thread, so it means that no block
    // came on the main thread. It also stays true when nothing was delivered.
    bool offMainThread = true;
    AudioInput::DataHandler handler()
    {
        return [this](const char *, qsizetype n) {
            std::lock_guard lock(mutex);
            sizes << n;
            bytes += n;
            offMainThread = offMainThread && QThread::currentThread() != QCoreApplication::instance()->thread();
        };
    }
    qint64 total()
    {
        std::lock_guard lock(mutex);
        return bytes;
    }
};

class FakeAudioInputTest : public ::testing::Test {
protected:
    testsupport::TestEnvironment home;
    QString wav(int rate, int channels, double seconds, int bits = 16)
    {
        // The name carries rate, channels and bits, so the cases in one test do not overwrite each
        // other's files.
        const QString path = home.root() + QStringLiteral("/in-%1-%2-%3.wav").arg(rate).arg(channels).arg(bits);
        EXPECT_TRUE(recordertest::writeSineWav(path, rate, channels, seconds, 0.5, 440, bits));
        return path;
    }
};

TEST_F(FakeAudioInputTest, PlaysTheFileInTheFormatAskedForInBlocks)
{
    // Each case changes the rate, the channel count and the sample format between the file and the
    // request, so the input must convert all three.
    struct Case {
        int rate, channels, bits;
        AudioFormat wanted;
    } cases[] = {
        {22050, 1, 8, {16000, 2, SampleFormat::Int16}},
        {44100, 2, 16, {8000, 1, SampleFormat::UInt8}},
        {16000, 1, 16, {16000, 1, SampleFormat::Float}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rate);
        FakeAudioInputOptions options;
        options.wavPath = wav(c.rate, c.channels, 1.0, c.bits);
        FakeAudioInput input(options);
        Sink sink;
        QString error;
        ASSERT_TRUE(input.start(c.wanted, sink.handler(), &error)) << error.toStdString();
        EXPECT_TRUE(input.isRunning());
        ASSERT_TRUE(input.monitor()->waitForExhausted());
        EXPECT_TRUE(input.isExhausted());
        input.stop();
        EXPECT_FALSE(input.isRunning());

        // One second of audio in the wanted format. For 16000 Hz stereo Int16 that is 16000 × 4 =
        // 64000 bytes, allowed to be off by 32 frames.
        const qint64 expected = qint64(c.wanted.sampleRate) * c.wanted.bytesPerFrame();
        EXPECT_NEAR(double(sink.total()), double(expected), 32.0 * c.wanted.bytesPerFrame());
        EXPECT_TRUE(sink.offMainThread);
        ASSERT_GE(sink.sizes.size(), 10);
        // The first block is a tenth of a second: at 16000 Hz stereo Int16 that is 1600 frames × 4
        // bytes = 6400 bytes.
        EXPECT_EQ(sink.sizes[0], qsizetype(c.wanted.sampleRate / 10) * c.wanted.bytesPerFrame());
        for (qsizetype n : sink.sizes)
            EXPECT_EQ(n % c.wanted.bytesPerFrame(), 0);
    }
}

TEST_F(FakeAudioInputTest, InjectsEmptyBuffersAndStallsAndHonoursBlockSize)
{
    FakeAudioInputOptions options;
    options.wavPath = wav(16000, 1, 0.5);
    options.blockSeconds = 0.05;
    options.emptyBlocks = {0, 3};
    options.stallsMs = {{2, 20}};
    FakeAudioInput input(options);
    Sink sink;
    ASSERT_TRUE(input.start({16000, 1, SampleFormat::Int16}, sink.handler(), nullptr));
    ASSERT_TRUE(input.monitor()->waitForExhausted());
    input.stop();
    // Half a second at 16 kHz mono in 0.05 s blocks makes ten blocks of 800 frames, 1600 bytes
    // each. The empty blocks land before data blocks 0 and 3, giving 12 calls with zeros at
    // positions 0 and 4. blocksDelivered counts only the ten data blocks.
    ASSERT_EQ(sink.sizes.size(), 12);
    EXPECT_EQ(sink.sizes[0], 0);
    EXPECT_EQ(sink.sizes[1], 1600);
    EXPECT_EQ(sink.sizes[4], 0);
    EXPECT_EQ(sink.total(), 16000);
    EXPECT_EQ(input.monitor()->blocksDelivered(), 10);
}

TEST_F(FakeAudioInputTest, LoopsAndDeliversNothingAfterStop)
{
    FakeAudioInputOptions options;
    options.wavPath = wav(8000, 1, 0.2);
    options.loop = true;
    FakeAudioInput input(options);
    Sink sink;
    ASSERT_TRUE(input.start({8000, 1, SampleFormat::Int16}, sink.handler(), nullptr));
    ASSERT_TRUE(input.monitor()->waitForExhausted(3));
    input.stop();
    const qint64 atStop = sink.total();
    // Three passes over 0.2 s of 8 kHz mono Int16 are 3 × 1600 frames × 2 bytes = 9600 bytes, so
    // more than 9599 means at least three full loops. A looping input never counts as exhausted.
    EXPECT_GT(atStop, 3 * 3200 - 1);
    EXPECT_FALSE(input.isExhausted());
    // Waits and compares totals, to show that nothing more arrives after stop.
    QThread::msleep(30);
    EXPECT_EQ(sink.total(), atStop);
}

TEST_F(FakeAudioInputTest, RealtimeDeliversAtTheFilesPace)
{
    FakeAudioInputOptions options;
    options.wavPath = wav(8000, 1, 5.0);
    options.realtime = true;
    FakeAudioInput input(options);
    Sink sink;
    ASSERT_TRUE(input.start({8000, 1, SampleFormat::Int16}, sink.handler(), nullptr));
    QThread::msleep(350);
    input.stop();
    // Far less than the whole five seconds, but something.
    EXPECT_GT(sink.total(), 0);
    // Five seconds of 8 kHz mono Int16 is 80000 bytes. After about 350 ms of paced delivery, less
    // than half of that may have come.
    EXPECT_LT(sink.total(), 80000 / 2);
}

TEST_F(FakeAudioInputTest, FailuresToStartAreReported)
{
    FakeAudioInputOptions refusing;
    refusing.wavPath = wav(8000, 1, 0.1);
    refusing.refuseStart = true;
    FakeAudioInputOptions missing;
    missing.wavPath = home.root() + "/nothing.wav";
    FakeAudioInputOptions notAudio;
    notAudio.wavPath = home.makeFile("text.wav", "this is not a wave file");
    // A start refused by option, a file that does not exist and a file that is not WAV must each
    // fail with a message and leave the input not running.
    for (const auto &options : {refusing, missing, notAudio}) {
        FakeAudioInput input(options);
        Sink sink;
        QString error;
        EXPECT_FALSE(input.start({8000, 1, SampleFormat::Int16}, sink.handler(), &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(input.isRunning());
    }
}

TEST(AudioInputProviderTest, SystemDevicesUnlessAProviderIsInstalled)
{
    testsupport::TestEnvironment home;
    // With no provider installed in the test environment, the system provider is current.
    // Installing one replaces it.
    EXPECT_TRUE(std::dynamic_pointer_cast<SystemAudioInputProvider>(AudioInputProvider::current()));
    auto fake = std::make_shared<FakeAudioInputProvider>(FakeAudioInputOptions{});
    home.env().set<AudioInputProvider>(fake);
    EXPECT_EQ(AudioInputProvider::current(), fake);
    EXPECT_EQ(fake->deviceIds(), QStringList{"fake"});
    EXPECT_TRUE(dynamic_cast<FakeAudioInput *>(fake->createInput().get()));
}

TEST(QtAudioInputTest, UnknownDeviceIsAnError)
{
    // An id that matches no device makes start fail rather than fall back to another device.
    QtAudioInput input("no-such-device");
    QString error;
    EXPECT_FALSE(input.start(
        {16000, 1, SampleFormat::Int16}, [](const char *, qsizetype) {}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(input.isRunning());
}

} // namespace
