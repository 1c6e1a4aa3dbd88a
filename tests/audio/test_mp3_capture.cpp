/*
 * Records sine tones from a fake audio input through VXMp3RecordingClient into MP3 files, then
 * decodes or probes the files to check that the encoded audio matches what was captured, allowing
 * for LAME's fixed start-up and padding. Mp3CaptureTest writes a WAV on each call to useSine and
 * installs a fake input provider that plays it. recordRun drives one cycle of start, play to the
 * end, stop. waitForEncoding must be called before a file is read, because encoding runs behind
 * the capture. Other tests pin the LAME settings chosen by the stored quality index, the session
 * and PCM format used for capture, failed starts and writes, and the draining of a queue stopped
 * before it ran.
 */
#include "audio/AudioFiles.h"
#include "support/TestEnvironment.h"

#include "audio/RecordingBufferQueue.h"
#include "audio/RecordingFormat.h"
#include "audio/VXMp3EncodeOperation.h"
#include "audio/VXMp3RecordingClient.h"
#include "audio/VXRecorder.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/session/AudioSession.h"
#include "platform/media/recording/AudioSettings.h"
#include "platform/media/input/FakeAudioInput.h"
#include "shared/SettingsKeys.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <lame/lame.h>

namespace {

constexpr qint64 kRate = 16000;
// Each run adds to what was captured: LAME's empty first frame (576 samples), its encoder delay
// (576) and its end padding (529 to 1104). A lost 0.1 s block (1600 samples) falls outside.
constexpr qint64 kExtraMin = 576 + 576 + 512;
// Worked bounds: the extra audio from one run lies between 1664 and 2304 samples. If one block is
// lost, the decoded count is at most captured - 1600 + 2304 = captured + 704, which is below the
// minimum. If one block is added, the count is at least captured + 3264, which is above the
// maximum.
constexpr qint64 kExtraMax = 576 + 576 + 1152;

class Mp3CaptureTest : public ::testing::Test {
protected:
    void SetUp() override { client = std::make_unique<VXMp3RecordingClient>(); }
    void TearDown() override { client.reset(); }

    std::shared_ptr<media::FakeAudioInputProvider> useSine(qint64 samples, double frequency = 440)
    {
        // Numbering the file names keeps the WAV from each call distinct under the test's root.
        const QString wav = env.root() + QStringLiteral("/sine%1.wav").arg(++wavCount);
        EXPECT_TRUE(testsupport::writeWav(wav, testsupport::sinePcm(samples, frequency)));
        media::FakeAudioInputOptions options;
        options.wavPath = wav;
        provider = std::make_shared<media::FakeAudioInputProvider>(options);
        // Registering the provider in the environment makes the client's next start read this
        // file. Each call replaces the provider that later runs use.
        env.env().set<media::AudioInputProvider>(provider);
        return provider;
    }

    // One run: start, let the fake input play its file to the end, stop.
    void recordRun(const QString &file)
    {
        // Counting plays before the start lets waitForExhausted(played + 1) wait for the end of
        // this run, even when one provider serves several runs, as it does in
        // QualityIndexChoosesTheEncoderSettings.
        const int played = provider->monitor()->exhaustedCount();
        client->setCurrentMp3File(file);
        QString error;
        ASSERT_TRUE(client->start(&error)) << error.toStdString();
        // The run stops only after the whole WAV has been delivered, so the captured sample count
        // equals the file's length. The wait gives up after 20 s.
        ASSERT_TRUE(provider->monitor()->waitForExhausted(played + 1, 20000));
        client->stop();
        // A dropped-byte count of zero shows the recorder kept every delivered block, so the
        // sample bounds measure the encoding path alone.
        EXPECT_EQ(client->recorder()->droppedBytes(), 0);
    }

    static void expectCovers(const QString &file, qint64 capturedSamples, int runs)
    {
        // The bounds scale with runs because each encoder stream adds its own start-up and
        // padding.
        const qint64 decoded = testaudio::decodedSamples(file);
        EXPECT_GE(decoded, capturedSamples + runs * kExtraMin) << "captured audio is missing";
        EXPECT_LE(decoded, capturedSamples + runs * kExtraMax) << "more audio than was captured";
    }

    testsupport::TestEnvironment env;
    std::shared_ptr<media::FakeAudioInputProvider> provider;
    std::unique_ptr<VXMp3RecordingClient> client;
    int wavCount = 0;
};

TEST_F(Mp3CaptureTest, EveryCapturedBlockIsEncodedBeforeTheFileCloses)
{
    // 80700 samples: 50 blocks of 1600 plus a 700-sample tail that must also reach the file.
    const qint64 samples = 5 * kRate + 700; // 50 blocks and a part
    useSine(samples);
    // Empty blocks and a stall are injected into delivery. The bounds below still require every
    // sample exactly once, with nothing extra coming from them.
    provider->options().emptyBlocks = {3, 20};
    provider->options().stallsMs = {{10, 30}};
    const QString file = env.doc("take.mp3");
    recordRun(file);
    // The file is read only after encoding has finished with no error.
    ASSERT_TRUE(client->waitForEncoding(30000));
    ASSERT_TRUE(client->encodeOperation()->isFinished());
    EXPECT_TRUE(client->encodeOperation()->errorString().isEmpty());

    const QByteArray decoded = testsupport::decodeToPcm(file);
    // Decoded PCM is 16-bit mono, so bytes / 2 gives the sample count.
    EXPECT_GE(decoded.size() / 2, samples + kExtraMin) << "captured audio is missing";
    EXPECT_LE(decoded.size() / 2, samples + kExtraMax) << "more audio than was captured";
    // A 12000-peak sine is about -11.7 dBFS RMS.
    EXPECT_NEAR(testaudio::loudestRmsDbfs(decoded, 8000), -11.7, 1.0);
    // probeStream returns its fields as strings, so the rate and channel count are compared as
    // text.
    const auto stream = testsupport::probeStream(file);
    EXPECT_EQ(stream.value("codec_name"), "mp3");
    EXPECT_EQ(stream.value("sample_rate"), "16000");
    EXPECT_EQ(stream.value("channels"), "1");
}

TEST_F(Mp3CaptureTest, ResumedTakeAppendsToTheSameFile)
{
    const QString file = env.doc("paused.mp3");
    useSine(3 * kRate);
    recordRun(file);
    // The second tone is 880 Hz and 32300 samples long, making 80300 samples in all. These are
    // checked against the extra from one run only: two separate streams would add at least 3328
    // samples, which is over the 2304 maximum.
    useSine(2 * kRate + 300, 880);
    recordRun(file);
    ASSERT_TRUE(client->waitForEncoding(30000));
    expectCovers(file, 5 * kRate + 300, 1); // one stream: no second start-up or padding
}

TEST_F(Mp3CaptureTest, TakeWithTwoPausesIsGapless)
{
    // Three runs of a tone, as a take paused twice; each run completes the file.
    const QString file = env.doc("twice-paused.mp3");
    // Runs of 24000, 16700 and 32000 samples. The running total is checked after each run with the
    // extra from a single run, so every resume must continue the same stream.
    const qint64 runs[] = {kRate * 3 / 2, kRate + 700, 2 * kRate};
    qint64 captured = 0;
    for (const qint64 samples : runs) {
        useSine(samples, 440);
        recordRun(file);
        ASSERT_TRUE(client->waitForEncoding(30000));
        captured += samples;
        expectCovers(file, captured, 1);
    }
    // No stretch of silence where the take was paused: every 10 ms window holds the tone.
    const QByteArray pcm = testsupport::decodeToPcm(file);
    const auto *s = reinterpret_cast<const int16_t *>(pcm.constData());
    const qint64 n = pcm.size() / 2, window = kRate / 100;
    int quiet = 0;
    // Windows are 160 samples (10 ms). The first and last 3200 samples (0.2 s) are skipped, since
    // the encoder delay and end padding lie there.
    for (qint64 at = kRate / 5; at + window < n - kRate / 5; at += window) {
        double sum = 0;
        for (qint64 i = at; i < at + window; ++i)
            sum += double(s[i]) * s[i];
        // Window power in dBFS is the mean square over full scale squared. The 1e-12 keeps log10
        // finite on an all-zero window, which then reads -120 dB and counts as quiet.
        if (10 * std::log10(sum / window / (32768.0 * 32768.0) + 1e-12) < -30)
            ++quiet;
    }
    EXPECT_EQ(quiet, 0) << "quiet 10 ms windows inside the take";
    EXPECT_NEAR(testaudio::loudestRmsDbfs(pcm, 8000), -11.7, 1.0);
}

TEST_F(Mp3CaptureTest, RunsAreEncodedOneAfterAnotherWithoutLoss)
{
    // The second run starts while the first one's blocks may still be encoding.
    const QString first = env.doc("first.mp3");
    const QString second = env.doc("second.mp3");
    useSine(8 * kRate);
    recordRun(first);
    // Keeping the first operation lets the test check, after all runs, that it finished rather
    // than being dropped when the next run began.
    auto firstOperation = client->encodeOperation();
    recordRun(second);
    recordRun(first);
    // Each run gets its own encode operation, even when it writes to a file used before.
    ASSERT_NE(firstOperation, client->encodeOperation());
    ASSERT_TRUE(client->waitForEncoding(60000));
    EXPECT_TRUE(firstOperation->isFinished());
    // first.mp3 is allowed the extra from two runs, because its second run follows a run into
    // another file. This differs from the back-to-back resume in ResumedTakeAppendsToTheSameFile,
    // which counts as one.
    expectCovers(first, 16 * kRate, 2);
    expectCovers(second, 8 * kRate, 1);
}

TEST_F(Mp3CaptureTest, QualityIndexChoosesTheEncoderSettings)
{
    // At 16 kHz LAME writes MPEG-2, whose highest rate is 160 kbit/s: 320 and 192 are capped.
    struct Case {
        const char *stored;
        int brate;
        int quality;
    };
    // A missing or unrecognised stored index gets the same settings as "2".
    const Case cases[] = {{"0", 160, 7}, {"1", 160, 5}, {"2", 128, 2}, {nullptr, 128, 2}, {"7", 128, 2}};
    useSine(kRate / 2);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(none)");
        if (c.stored)
            foundation::UserDefaults::standard().setString(SettingsKeys::AudioQualityTypeIndex, c.stored);
        else
            foundation::UserDefaults::standard().removeObject(SettingsKeys::AudioQualityTypeIndex);

        // Built with no file and no queue, only to inspect the LAME handle that its initialisation
        // configures.
        VXMp3EncodeOperation operation(QString(), nullptr);
        ASSERT_TRUE(operation.initializeLameForQuality(RecordingFormat::mp3QualityIndex()));
        EXPECT_EQ(lame_get_brate(operation.lame()), c.brate);
        EXPECT_EQ(lame_get_quality(operation.lame()), c.quality);
        EXPECT_EQ(lame_get_num_channels(operation.lame()), 1);
        EXPECT_EQ(lame_get_in_samplerate(operation.lame()), 16000);
        EXPECT_EQ(lame_get_mode(operation.lame()), MONO); // one input channel is encoded as mono

        const QString file = env.doc(QStringLiteral("q%1.mp3").arg(c.stored ? c.stored : "none"));
        // Each case also records a real file, reusing the same provider, to check that the first
        // frame's bitrate matches the configured one.
        recordRun(file);
        ASSERT_TRUE(client->waitForEncoding(30000));
        EXPECT_EQ(testaudio::firstFrameBitrateKbps(file), c.brate);
    }
    // Passing 7 in directly, rather than through the stored setting, takes the same fallback.
    VXMp3EncodeOperation invalid(QString(), nullptr);
    ASSERT_TRUE(invalid.initializeLameForQuality(7));
    EXPECT_EQ(lame_get_brate(invalid.lame()), 128);
    EXPECT_EQ(lame_get_quality(invalid.lame()), 2);
}

TEST_F(Mp3CaptureTest, StartActivatesTheRecordSessionAndCapturesSixteenKilohertzMono)
{
    auto &session = media::AudioSession::sharedInstance();
    // The session is a shared singleton. It is reset before and after so that its recorded calls
    // cover this start alone and nothing carries into other tests.
    session.reset();
    useSine(kRate / 2);
    recordRun(env.doc("session.mp3"));
    ASSERT_TRUE(client->waitForEncoding(30000));
    EXPECT_EQ(session.category(), media::AudioSession::Category::Record);
    EXPECT_TRUE(session.isActive());
    const auto calls = session.calls();
    // Exactly two calls: the category first, then activation, with no category options.
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].kind, media::AudioSession::Call::Kind::SetCategory);
    EXPECT_EQ(calls[0].category, media::AudioSession::Category::Record);
    EXPECT_EQ(calls[0].options, media::AudioSession::CategoryOptions());
    EXPECT_EQ(calls[1].kind, media::AudioSession::Call::Kind::SetActive);

    const media::StreamDescription &f = client->recorder()->recordFormat();
    EXPECT_EQ(f.sampleRate, 16000);
    EXPECT_EQ(f.formatID, media::kAudioFormatLinearPCM);
    EXPECT_EQ(f.formatFlags, 12u); // signed integer, packed
    EXPECT_EQ(f.channelsPerFrame, 1u);
    EXPECT_EQ(f.bitsPerChannel, 16u);
    EXPECT_EQ(f.framesPerPacket, 1u);
    EXPECT_EQ(f.bytesPerFrame, 2u);
    EXPECT_EQ(f.bytesPerPacket, 2u);
    session.reset();
}

TEST_F(Mp3CaptureTest, CaptureThatCannotStartIsReportedAndKeepsAnEarlierTake)
{
    useSine(kRate);
    const QString earlier = env.doc("earlier.mp3");
    recordRun(earlier);
    ASSERT_TRUE(client->waitForEncoding(30000));
    const qint64 earlierSize = QFileInfo(earlier).size();
    ASSERT_GT(earlierSize, 0);

    // From here on, the input refuses every start.
    provider->options().refuseStart = true;
    struct Case {
        QString file;
        bool keptAfter;
    };
    const Case cases[] = {
        {env.doc("new.mp3"), false}, // no file left that looks like a saved take
        {earlier, true},             // resuming: the earlier part stays as it was
        {env.doc("missing/folder/x.mp3"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        client->setCurrentMp3File(c.file);
        QString error;
        EXPECT_FALSE(client->start(&error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(client->isRecording());
        // A failed start leaves no file for a new take, including one whose folder is missing. It
        // keeps the file of a take being resumed.
        EXPECT_EQ(QFileInfo::exists(c.file), c.keptAfter);
    }
    EXPECT_EQ(QFileInfo(earlier).size(), earlierSize);
    client->stop(); // harmless after a failed start
    EXPECT_TRUE(client->waitForEncoding(10000));
}

TEST_F(Mp3CaptureTest, FailedWriteIsReported)
{
    useSine(kRate);
    QSignalSpy failed(client.get(), &VXMp3RecordingClient::encodingFailed);
    recordRun(QStringLiteral("/dev/full")); // every write fails: no space left
    ASSERT_TRUE(client->waitForEncoding(30000));
    // The signal may not yet have arrived when waitForEncoding returns, so the test waits up to 5
    // s more. It must arrive exactly once, carrying the path as its argument.
    if (failed.count() == 0)
        failed.wait(5000);
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString(), "/dev/full");
    EXPECT_FALSE(client->encodeOperation()->errorString().isEmpty());
}

// This is global because qInstallMessageHandler takes a plain function pointer, so the lambda
// cannot capture a local list.
QStringList g_warnings;

TEST(Mp3EncodeOperationTest, IndexOutOfTheTableIsLoggedAndEncodesLow)
{
    g_warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &text) { g_warnings << text; });
    // 3, 4 and 100 lie outside the table. Each logs exactly one warning and falls back to 128
    // kbit/s at quality 2.
    for (const int index : {3, 4, 100}) {
        SCOPED_TRACE(index);
        g_warnings.clear();
        VXMp3EncodeOperation operation(QString(), nullptr);
        ASSERT_TRUE(operation.initializeLameForQuality(index));
        EXPECT_EQ(g_warnings, QStringList{"Invalid quality setting. Defaulting to low."});
        EXPECT_EQ(lame_get_brate(operation.lame()), 128);
        EXPECT_EQ(lame_get_quality(operation.lame()), 2);
    }
    for (const int index : {0, 1, 2}) {
        g_warnings.clear();
        VXMp3EncodeOperation operation(QString(), nullptr);
        ASSERT_TRUE(operation.initializeLameForQuality(index));
        EXPECT_TRUE(g_warnings.isEmpty()) << index;
    }
    // Restoring the earlier handler lets later tests log normally.
    qInstallMessageHandler(previous);
}

TEST(Mp3EncodeOperationTest, DrainsBlocksQueuedBeforeTheStop)
{
    testsupport::TestEnvironment env;
    auto queue = std::make_shared<RecordingBufferQueue>();
    // 30 blocks of 1600 samples, each 3200 bytes as 16-bit PCM.
    const QByteArray pcm = testsupport::sinePcm(30 * 1600);
    for (int i = 0; i < 30; ++i)
        queue->append(pcm.mid(i * 3200, 3200));
    const QString file = env.doc("drain.mp3");
    VXMp3EncodeOperation operation(file, queue, 2);
    operation.setSetToStopped(true); // stopped before it ran: the queue is still encoded
    // main() runs here on the test thread, so the drain has finished when it returns.
    operation.main();
    EXPECT_TRUE(queue->isEmpty());
    EXPECT_TRUE(operation.isFinished());
    const qint64 decoded = testaudio::decodedSamples(file);
    EXPECT_GE(decoded, 30 * 1600 + kExtraMin);
    EXPECT_LE(decoded, 30 * 1600 + kExtraMax);
}

} // namespace
