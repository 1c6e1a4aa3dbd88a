/*
 * Checks that AudioInputQueue carries 16-bit mono PCM from a fake input, which reads a WAV written
 * by the test, to a call-back on another thread. Each test installs the input with useInput,
 * builds a queue with a call-back, enqueues buffers from allocateBuffer, starts the queue and
 * stops it. The checks cover byte order, how dropped bytes are counted, the backlog limit,
 * stopping while a call-back runs and refused starts. A call-back that calls enqueueBuffer hands
 * its buffer back for more data; one that doesn't leaves that buffer out of the capture.
 */
#include "audio/AudioFiles.h"
#include "support/TestEnvironment.h"

#include "platform/media/input/AudioInputQueue.h"
#include "platform/media/recording/AudioSettings.h"
#include "platform/media/input/FakeAudioInput.h"

#include <QMutex>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// 16 kHz mono signed 16-bit packed: one frame is one packet of 2 bytes, so 3200 bytes hold 0.1 s.
media::StreamDescription pcm16Mono()
{
    media::StreamDescription f;
    f.sampleRate = 16000;
    f.formatID = media::kAudioFormatLinearPCM;
    f.formatFlags = media::kLinearPCMFormatFlagIsSignedInteger | media::kLinearPCMFormatFlagIsPacked;
    f.bytesPerPacket = f.bytesPerFrame = 2;
    f.framesPerPacket = 1;
    f.channelsPerFrame = 1;
    f.bitsPerChannel = 16;
    return f;
}

// Samples that tell their position, so that order and losses show.
QByteArray rampPcm(qint64 samples)
{
    // Values run from -15000 to 15010 and repeat every 30011 samples, so a byte moved or lost
    // shows in a comparison.
    QByteArray pcm(samples * 2, Qt::Uninitialized);
    auto *s = reinterpret_cast<qint16 *>(pcm.data());
    for (qint64 i = 0; i < samples; ++i)
        s[i] = qint16(i % 30011 - 15000);
    return pcm;
}

class AudioInputQueueTest : public ::testing::Test {
protected:
    // Writes the PCM as a WAV under the environment's root and installs the fake provider;
    // blockSeconds sets how much audio each input block carries.
    std::shared_ptr<media::FakeAudioInputProvider> useInput(const QByteArray &pcm, bool realtime, double blockSeconds)
    {
        const QString wav = env.root() + "/input.wav";
        EXPECT_TRUE(testsupport::writeWav(wav, pcm));
        media::FakeAudioInputOptions options;
        options.wavPath = wav;
        options.realtime = realtime;
        options.blockSeconds = blockSeconds;
        auto provider = std::make_shared<media::FakeAudioInputProvider>(options);
        env.env().set<media::AudioInputProvider>(provider);
        return provider;
    }

    // What the call-back saw.
    struct Received {
        QMutex mutex;
        QByteArray bytes;
        int calls = 0;
        bool wrongPacketCount = false;
        QSet<QThread *> threads;
    };

    testsupport::TestEnvironment env;
};

TEST_F(AudioInputQueueTest, HandsEveryCapturedByteInOrderToTheCallbackOnItsOwnThread)
{
    // 2.05 s in blocks of 0.037 s: blocks and buffers never line up, and the last buffer is partial.
    const QByteArray pcm = rampPcm(32800);
    auto provider = useInput(pcm, false, 0.037);

    Received got;
    media::AudioInputQueue queue(pcm16Mono(), [&](media::AudioInputQueue *q, media::AudioInputQueue::Buffer *b) {
        QMutexLocker lock(&got.mutex);
        got.bytes.append(b->data(), b->audioDataByteSize);
        // Each packet is one 2-byte frame, so the count must be bytes / 2; an empty buffer counts
        // as wrong too.
        got.wrongPacketCount |= b->packetDescriptionCount != b->audioDataByteSize / 2 || b->audioDataByteSize == 0;
        got.threads.insert(QThread::currentThread());
        ++got.calls;
        // Hands the buffer back so capture can go on; three buffers keep turning.
        q->enqueueBuffer(b);
    });
    for (int i = 0; i < 3; ++i)
        queue.enqueueBuffer(queue.allocateBuffer(3200));
    QString error;
    ASSERT_TRUE(queue.start(&error)) << error.toStdString();
    ASSERT_TRUE(provider->monitor()->waitForExhausted(1, 10000));
    // The draining stop delivers the partial last buffer before the byte checks.
    queue.stop(false);

    EXPECT_EQ(got.bytes.size(), pcm.size());
    EXPECT_TRUE(got.bytes == pcm) << "bytes reordered or altered";
    EXPECT_EQ(got.calls, (pcm.size() + 3199) / 3200);
    EXPECT_FALSE(got.wrongPacketCount);
    ASSERT_EQ(got.threads.size(), 1);
    EXPECT_NE(*got.threads.begin(), QThread::currentThread());
    EXPECT_EQ(queue.droppedBytes(), 0);
    EXPECT_EQ(queue.capturedBytes(), pcm.size());
}

TEST_F(AudioInputQueueTest, BufferNotEnqueuedAgainIsNotFilledAndTheRestIsCountedAsDropped)
{
    const QByteArray pcm = rampPcm(16000);
    auto provider = useInput(pcm, false, 0.1);

    Received got;
    media::AudioInputQueue queue(pcm16Mono(), [&](media::AudioInputQueue *, media::AudioInputQueue::Buffer *b) {
        QMutexLocker lock(&got.mutex);
        got.bytes.append(b->data(), b->audioDataByteSize);
        ++got.calls;
    });
    for (int i = 0; i < 3; ++i)
        queue.enqueueBuffer(queue.allocateBuffer(3200));
    ASSERT_TRUE(queue.start());
    ASSERT_TRUE(provider->monitor()->waitForExhausted(1, 10000));
    queue.stop(false);

    // Without re-enqueueing, each of the three buffers is filled once: 9600 bytes reach the
    // call-back and the other 22400 of the 32000 are dropped.
    EXPECT_EQ(got.calls, 3);
    EXPECT_TRUE(got.bytes == pcm.left(9600));
    EXPECT_EQ(queue.droppedBytes(), pcm.size() - 9600);
}

TEST_F(AudioInputQueueTest, FullBacklogDropsAndCountsInsteadOfBlockingTheInput)
{
    const QByteArray pcm = rampPcm(32000);
    auto provider = useInput(pcm, false, 0.1);

    media::AudioInputQueue queue(pcm16Mono(), [](media::AudioInputQueue *, media::AudioInputQueue::Buffer *) {});
    // 6400 bytes may wait; of 64000 captured bytes, 57600 are dropped while running.
    queue.setBacklogCapacity(6400);
    ASSERT_TRUE(queue.start()); // no buffer enqueued: everything waits in the backlog
    ASSERT_TRUE(provider->monitor()->waitForExhausted(1, 10000));
    EXPECT_EQ(queue.droppedBytes(), pcm.size() - 6400);
    queue.stop(true);
    // The immediate stop discards the waiting 6400, so every captured byte ends up counted as
    // dropped.
    EXPECT_EQ(queue.droppedBytes(), pcm.size());
}

TEST_F(AudioInputQueueTest, NoCallbackRunsAfterStopReturnsAndTheQueueRestarts)
{
    for (const bool immediate : {true, false}) {
        SCOPED_TRACE(immediate ? "immediate" : "draining");
        auto provider = useInput(rampPcm(16000), true, 0.02);
        std::atomic<int> calls{0};
        std::atomic<bool> stopped{false};
        std::atomic<bool> lateCall{false};
        media::AudioInputQueue queue(pcm16Mono(), [&](media::AudioInputQueue *q, media::AudioInputQueue::Buffer *b) {
            QThread::msleep(5); // a slow client: stop() must wait for it
            lateCall = lateCall || stopped;
            ++calls;
            q->enqueueBuffer(b);
        });
        std::vector<media::AudioInputQueue::Buffer *> buffers;
        for (int i = 0; i < 3; ++i)
            buffers.push_back(queue.allocateBuffer(640));
        for (int run = 0; run < 2; ++run) {
            for (auto *b : buffers)
                queue.enqueueBuffer(b);
            const int before = calls;
            ASSERT_TRUE(queue.start());
            // At least five call-backs in this run before stopping.
            while (calls < before + 5)
                QThread::msleep(2);
            queue.stop(immediate);
            // Set after stop returns; any call-back that sees it ran too late, and 60 ms gives
            // such a call time to happen.
            stopped = true;
            QThread::msleep(60);
            EXPECT_FALSE(lateCall);
            EXPECT_FALSE(queue.isRunning());
            stopped = false;
        }
    }
}

TEST_F(AudioInputQueueTest, StopAfterAStopFromTheCallBackWaitsUntilNoCallBackRuns)
{
    // The whole second arrives at once, so the drain after the call-back's stop takes a while.
    useInput(rampPcm(16000), false, 0.1);
    std::atomic<int> calls{0};
    std::atomic<bool> stopped{false};
    std::atomic<bool> lateCall{false};
    media::AudioInputQueue queue(pcm16Mono(), [&](media::AudioInputQueue *q, media::AudioInputQueue::Buffer *b) {
        QThread::msleep(5);
        lateCall = lateCall || stopped;
        // The third call-back stops the queue from inside with a draining stop; the test waits for
        // a fourth call, which the drain still delivers.
        if (++calls == 3)
            q->stop(false);
        q->enqueueBuffer(b);
    });
    for (int i = 0; i < 3; ++i)
        queue.enqueueBuffer(queue.allocateBuffer(640));
    ASSERT_TRUE(queue.start());
    while (calls < 4)
        QThread::msleep(1);
    // A second, immediate stop from the test's thread must return only after the call-back in
    // progress ends; the count then stays put.
    queue.stop(true);
    stopped = true;
    const int atStop = calls;
    QThread::msleep(60);
    EXPECT_FALSE(lateCall);
    EXPECT_EQ(calls, atStop);
    EXPECT_FALSE(queue.isRunning());
}

TEST_F(AudioInputQueueTest, StartThatCannotCaptureAnswersFalseWithAMessage)
{
    auto provider = useInput(rampPcm(1600), false, 0.1);
    // A refused start answers false with a fixed message and leaves the queue stopped.
    provider->options().refuseStart = true;
    media::AudioInputQueue refused(pcm16Mono(), [](auto *, auto *) {});
    QString error;
    EXPECT_FALSE(refused.start(&error));
    EXPECT_EQ(error, "The microphone could not be started.");
    EXPECT_FALSE(refused.isRunning());

    provider->options().refuseStart = false;
    media::StreamDescription floatFormat = pcm16Mono();
    // 32-bit float is not accepted: start answers false with some message.
    floatFormat.formatFlags = media::kLinearPCMFormatFlagIsFloat;
    floatFormat.bitsPerChannel = 32;
    media::AudioInputQueue unsupported(floatFormat, [](auto *, auto *) {});
    error.clear();
    EXPECT_FALSE(unsupported.start(&error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
