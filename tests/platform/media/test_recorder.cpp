/*
 * Checks AudioRecorder end to end. A fake input provider plays a generated 44.1 kHz stereo sine,
 * and the recorder encodes it to a file in the test home. A DelegateSpy collects the finish and
 * encode-error call-backs, and ffmpeg decodes the result to check container, codec, rate, channels
 * and frame count. Settings maps come from a Quality preset and a format identifier; the
 * parameterised suite crosses every format with every quality. Other tests cover pause and resume,
 * refused settings, files that cannot be created, input that cannot start, write failure, timed
 * recording and metering.
 */
#include "platform/media/recording/AudioRecorder.h"
#include "platform/media/recording/AudioSettings.h"
#include "platform/media/input/FakeAudioInput.h"
#include "platform/media/ffmpeg/FfmpegAudioFile.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"
#include "test_recorder_util.h"

#include <QDir>
#include <QScopeGuard>

#include <csignal>
#include <sys/resource.h>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>

using namespace media;
using recordertest::DelegateSpy;

namespace {

// A named preset of rate, channels and bit depth. quality feeds both the encoder quality key and
// the sample-rate-converter quality key.
struct Quality {
    const char *name;
    double rate;
    int channels;
    int bits;
    int quality;
};
const Quality kLow{"Low", 8000.0, 1, 8, kAudioQualityMin};
const Quality kMedium{"Medium", 16000.0, 2, 8, kAudioQualityMedium};
const Quality kHigh{"High", 44100.0, 2, 16, kAudioQualityMax};

// Builds the settings map for one format. The rate is stored as float, and PCM is always
// little-endian integer.
QVariantMap settingsFor(quint32 formatID, const Quality &q)
{
    return {
        {kFormatIDKey, QVariant::fromValue(formatID)},
        {kSampleRateKey, QVariant::fromValue(float(q.rate))},
        {kNumberOfChannelsKey, q.channels},
        {kLinearPCMBitDepthKey, q.bits},
        {kLinearPCMIsBigEndianKey, false},
        {kLinearPCMIsFloatKey, false},
        {kEncoderAudioQualityKey, q.quality},
        {kSampleRateConverterAudioQualityKey, q.quality},
    };
}

class RecorderTest : public ::testing::Test {
protected:
    testsupport::TestEnvironment home;
    std::shared_ptr<FakeAudioInputProvider> provider;

    // Installs a fake microphone playing a sine of the given length and amplitude.
    void useTone(double seconds = 1.5, double amplitude = 0.5)
    {
        const QString wav = home.root() + "/tone.wav";
        ASSERT_TRUE(recordertest::writeSineWav(wav, 44100, 2, seconds, amplitude));
        FakeAudioInputOptions options;
        options.wavPath = wav;
        provider = std::make_shared<FakeAudioInputProvider>(options);
        home.env().set<AudioInputProvider>(provider);
    }

    // Uses EXPECT rather than ASSERT because gtest's ASSERT cannot return a value; callers assert
    // on the returned pointer.
    std::unique_ptr<AudioRecorder> makeRecorder(const QString &name, const QVariantMap &settings)
    {
        QString error;
        auto recorder = AudioRecorder::create(home.doc(name), settings, &error);
        EXPECT_TRUE(recorder) << error.toStdString();
        return recorder;
    }

    // Records the whole tone once; answers the frames fed to the recorder.
    qint64 recordTone(AudioRecorder &recorder, DelegateSpy &spy)
    {
        recorder.setDelegate(&spy);
        QString error;
        EXPECT_TRUE(recorder.record(&error)) << error.toStdString();
        EXPECT_TRUE(provider->monitor()->waitForExhausted(1));
        // The rate here is the recorder's output format, not the 44.1 kHz source.
        const qint64 frames = qint64(std::llround(recorder.currentTime() * recorder.format().sampleRate));
        recorder.stop();
        EXPECT_TRUE(spy.waitForFinish());
        return frames;
    }
};

struct FormatCase {
    const char *name;
    quint32 formatID;
    const char *extension;
    const char *container; // demuxer name contains this
    const char *codec8;    // codec for 8-bit settings
    const char *codec16;
    // How many frames the decoded length may differ from the frames fed; the comment shows what
    // each allowance covers.
    int tolerance; // frames the decoded length may differ by: one packet (plus AAC's priming in ADTS)
};

// MP4 and AAC share a format identifier. Only the file extension separates the mp4 container from
// a bare ADTS stream, and M4A's container also reports as mp4.
const FormatCase kFormats[] = {
    {"M4A", kAudioFormatAppleLossless, "m4a", "mp4", "alac", "alac", 4096},
    {"WAV", kAudioFormatLinearPCM, "wav", "wav", "pcm_u8", "pcm_s16le", 16},
    {"CAF", kAudioFormatAppleIMA4, "caf", "caf", "adpcm_ima_qt", "adpcm_ima_qt", 64},
    {"MP4", kAudioFormatMPEG4AAC, "mp4", "mp4", "aac", "aac", 1024},
    {"AAC", kAudioFormatMPEG4AAC, "aac", "aac", "aac", "aac", 2048},
};

// gtest uses these overloads to print parameters in failure messages.
void PrintTo(const FormatCase &f, std::ostream *os)
{
    *os << f.name;
}
void PrintTo(const Quality &q, std::ostream *os)
{
    *os << q.name;
}

class RecorderFormats : public RecorderTest, public ::testing::WithParamInterface<std::tuple<FormatCase, Quality>> { };

TEST_P(RecorderFormats, RecordsAndDecodesBack)
{
    // The tone is replayed for each combination, so every take starts from the same 1.5 s source.
    const auto &[fmt, q] = GetParam();
    useTone(1.5);
    auto recorder = makeRecorder(QStringLiteral("take.%1").arg(fmt.extension), settingsFor(fmt.formatID, q));
    ASSERT_TRUE(recorder);
    DelegateSpy spy;
    const qint64 fed = recordTone(*recorder, spy);
    // At 16000 Hz, for example, a 1.5 s take should have fed about 24000 frames, within 160 frames
    // (0.01 s).
    EXPECT_NEAR(double(fed) / q.rate, 1.5, 0.01);
    ASSERT_EQ(spy.finishes.size(), 1);
    EXPECT_TRUE(spy.finishes[0].successfully);

    QString error;
    const auto info = ffmpeg::probeAudioFile(home.doc(QStringLiteral("take.%1").arg(fmt.extension)), &error);
    ASSERT_TRUE(info) << error.toStdString();
    EXPECT_TRUE(info->containerName.contains(fmt.container)) << info->containerName.toStdString();
    // 8-bit presets map to each format's codec8 and 16-bit presets to codec16.
    EXPECT_EQ(info->codecName, q.bits == 8 ? fmt.codec8 : fmt.codec16);
    EXPECT_EQ(info->sampleRate, int(q.rate));
    EXPECT_EQ(info->channels, q.channels);
    EXPECT_EQ(info->decodeErrors, 0);
    // Only PCM keeps the requested bit depth in the file.
    if (fmt.formatID == kAudioFormatLinearPCM) {
        EXPECT_EQ(info->bitsPerSample, q.bits);
    }
    if (fmt.formatID == kAudioFormatAppleLossless) {
        // No 8-bit ALAC: 8-bit settings record 16 bits.
        EXPECT_EQ(info->bitsPerSample, 16);
        EXPECT_EQ(info->sampleFormat, "s16p");
    }
    EXPECT_NEAR(double(info->decodedFrames), double(fed), fmt.tolerance)
        << "decoded " << info->decodedFrames << " of " << fed;
    if (QByteArray(fmt.container) == "mp4") {
        // After a normal stop an M4A or MP4 take is an ordinary file, with no temporary file
        // left over: other tools read its length and packets from its header, without decoding.
        const QString take = home.doc(QStringLiteral("take.%1").arg(fmt.extension));
        QFile f(take);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains("moof"));
        // A leftover hidden or temporary file beside the take would make this count two.
        EXPECT_EQ(QDir(home.documents()).entryList(QDir::Files | QDir::Hidden).size(), 1);
        const QMap<QString, QString> header = testsupport::probeStream(take);
        EXPECT_GT(header.value("nb_frames").toInt(), 0);
        // (The edit list that skips AAC's priming counts in milliseconds.)
        EXPECT_NEAR(header.value("duration").toDouble(), double(info->decodedFrames) / q.rate, 0.002);
        if (fmt.formatID == kAudioFormatAppleLossless) {
            // Lossless: every sample fed, no more, no fewer (the last packet is a short one).
            EXPECT_EQ(info->decodedFrames, fed);
        }
    }
}

// The three presets crossed with the five formats give fifteen cases, named by joining the two
// names, e.g. "M4ALow".
INSTANTIATE_TEST_SUITE_P(AllFormats, RecorderFormats,
                         ::testing::Combine(::testing::ValuesIn(kFormats), ::testing::Values(kLow, kMedium, kHigh)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

// An unknown identifier, given as a number or as text, falls back to ALAC in an mp4 container even
// though the file name ends in .wav.
TEST_F(RecorderTest, UnknownFormatRecordsAppleLosslessInM4A)
{
    useTone(0.5);
    for (const QVariant &id : {QVariant::fromValue(fourCC("xyz1")), QVariant(QStringLiteral("mp3 "))}) {
        QVariantMap settings = settingsFor(0, kHigh);
        settings[kFormatIDKey] = id;
        auto recorder = makeRecorder("odd.wav", settings);
        ASSERT_TRUE(recorder);
        DelegateSpy spy;
        recordTone(*recorder, spy);
        const auto info = ffmpeg::probeAudioFile(home.doc("odd.wav"));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->codecName, "alac");
        EXPECT_TRUE(info->containerName.contains("mp4"));
        // Removing the take lets the second identifier start from a fresh file of the same name.
        QFile::remove(home.doc("odd.wav"));
    }
}

// A text identifier and a file URL are both accepted, and path() reports the local file path. kLow
// is 8-bit, so the WAV holds pcm_u8.
TEST_F(RecorderTest, FormatIdentifierAsTextAndFileUrl)
{
    useTone(0.5);
    QVariantMap settings = settingsFor(0, kLow);
    settings[kFormatIDKey] = QStringLiteral("lpcm");
    QString error;
    auto recorder = AudioRecorder::create(QUrl::fromLocalFile(home.doc("url.wav")), settings, &error);
    ASSERT_TRUE(recorder) << error.toStdString();
    EXPECT_EQ(recorder->path(), home.doc("url.wav"));
    DelegateSpy spy;
    recordTone(*recorder, spy);
    const auto info = ffmpeg::probeAudioFile(home.doc("url.wav"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->codecName, "pcm_u8");
}

// Runs over M4A, WAV and MP4.
TEST_F(RecorderTest, PauseAndResumeMakeOneFileOfBothParts)
{
    useTone(1.0);
    for (const FormatCase &fmt : {kFormats[0], kFormats[1], kFormats[3]}) {
        SCOPED_TRACE(fmt.name);
        const QString name = QStringLiteral("paused.%1").arg(fmt.extension);
        auto recorder = makeRecorder(name, settingsFor(fmt.formatID, kHigh));
        ASSERT_TRUE(recorder);
        DelegateSpy spy;
        recorder->setDelegate(&spy);
        // Waits count from this recorder's starting point, because the provider's exhausted count
        // carries over from earlier recorders.
        const int before = provider->monitor()->exhaustedCount();
        ASSERT_TRUE(recorder->record());
        ASSERT_TRUE(provider->monitor()->waitForExhausted(before + 1));
        recorder->pause();
        EXPECT_FALSE(recorder->isRecording());
        const double first = recorder->currentTime();
        EXPECT_NEAR(first, 1.0, 0.01);
        // Paused time is not recorded.
        QTest::qWait(50);
        // The clock stands still while paused.
        EXPECT_DOUBLE_EQ(recorder->currentTime(), first);
        ASSERT_TRUE(recorder->record());
        EXPECT_TRUE(recorder->isRecording());
        ASSERT_TRUE(provider->monitor()->waitForExhausted(before + 2));
        // Each segment plays the 1.0 s tone once, so the time reads about 2.0 s. Read before stop:
        // 2.0 s × 44100 gives about 88200 frames.
        const qint64 fed = std::llround(recorder->currentTime() * 44100);
        EXPECT_NEAR(recorder->currentTime(), 2.0, 0.02);
        recorder->stop();
        ASSERT_TRUE(spy.waitForFinish());
        EXPECT_TRUE(spy.finishes[0].successfully);
        // The clock resets to zero after stop.
        EXPECT_EQ(recorder->currentTime(), 0.0);

        const auto info = ffmpeg::probeAudioFile(home.doc(name));
        ASSERT_TRUE(info);
        EXPECT_NEAR(double(info->decodedFrames), double(fed), fmt.tolerance);
    }
}

// Two unusable targets: a file inside a folder that does not exist, and an existing folder.
// Creation still succeeds; the failure shows up at prepare, and again at record, whose message is
// kept as lastError. No finish call-back arrives, the missing folder is not created, and the
// existing folder is left in place.
TEST_F(RecorderTest, FileThatCannotBeCreatedIsReportedAtPrepare)
{
    useTone(0.5);
    home.makeFolder("folder");
    for (const QString &path : {home.doc("missing/take.m4a"), home.doc("folder")}) {
        SCOPED_TRACE(path.toStdString());
        QString error;
        auto recorder = AudioRecorder::create(path, settingsFor(kAudioFormatAppleLossless, kHigh), &error);
        ASSERT_TRUE(recorder);
        DelegateSpy spy;
        recorder->setDelegate(&spy);
        EXPECT_FALSE(recorder->prepareToRecord(&error));
        EXPECT_FALSE(error.isEmpty());
        error.clear();
        EXPECT_FALSE(recorder->record(&error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(recorder->lastError(), error);
        EXPECT_FALSE(recorder->isRecording());
        recorder->stop();
        QTest::qWait(20);
        EXPECT_TRUE(spy.finishes.isEmpty());
    }
    EXPECT_FALSE(QFileInfo::exists(home.doc("missing")));
    EXPECT_TRUE(QFileInfo(home.doc("folder")).isDir());
}

// prepare creates the file. The refused start then removes it, and the provider's message is
// passed through unchanged as the error.
TEST_F(RecorderTest, InputThatCannotStartLeavesNoTake)
{
    useTone(0.5);
    provider->options().refuseStart = true;
    provider->options().refuseMessage = "The microphone is busy.";
    auto recorder = makeRecorder("take.m4a", settingsFor(kAudioFormatAppleLossless, kHigh));
    ASSERT_TRUE(recorder);
    DelegateSpy spy;
    recorder->setDelegate(&spy);
    ASSERT_TRUE(recorder->prepareToRecord());
    EXPECT_TRUE(QFileInfo::exists(home.doc("take.m4a")));
    QString error;
    EXPECT_FALSE(recorder->record(&error));
    EXPECT_EQ(error, "The microphone is busy.");
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_FALSE(QFileInfo::exists(home.doc("take.m4a")));
    recorder->stop();
    QTest::qWait(20);
    EXPECT_TRUE(spy.finishes.isEmpty());
}

// At 44.1 kHz, 16-bit stereo the take grows by 176,400 bytes a second, so the 100 KiB limit is
// reached well before the 2 s tone ends.
TEST_F(RecorderTest, WriteFailureIsAnEncodeErrorAndAnUnsuccessfulFinish)
{
    useTone(2.0);
    auto recorder = makeRecorder("full.wav", settingsFor(kAudioFormatLinearPCM, kHigh));
    ASSERT_TRUE(recorder);
    DelegateSpy spy;
    recorder->setDelegate(&spy);
    // A file size limit stands in for a full disk: writes past it fail with EFBIG.
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    // Ignoring SIGXFSZ makes writes past the limit fail with EFBIG instead of killing the process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 100 * 1024;
    setrlimit(RLIMIT_FSIZE, &small);
    // The guard restores the limit and the signal handler even if an ASSERT below returns early.
    auto restore = qScopeGuard([&] {
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previousHandler);
    });
    ASSERT_TRUE(recorder->record());
    ASSERT_TRUE(spy.waitForFinish());

    ASSERT_EQ(spy.encodeErrors.size(), 1);
    ASSERT_EQ(spy.finishes.size(), 1);
    EXPECT_FALSE(spy.finishes[0].successfully);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_FALSE(recorder->lastError().isEmpty());
    // What did reach the disk still plays.
    const auto info = ffmpeg::probeAudioFile(home.doc("full.wav"));
    ASSERT_TRUE(info);
    EXPECT_GT(info->decodedSeconds(), 0.2);
}

// Each case changes a single key of an otherwise valid PCM or AAC map, and every one must be
// refused with a message.
TEST_F(RecorderTest, SettingsItCannotRecordAreRefusedAtCreation)
{
    struct Case {
        const char *what;
        QString key;
        QVariant value;
        quint32 format;
    } cases[] = {
        {"no channels", kNumberOfChannelsKey, 0, kAudioFormatLinearPCM},
        {"six channels", kNumberOfChannelsKey, 6, kAudioFormatLinearPCM},
        {"zero rate", kSampleRateKey, 0.0, kAudioFormatLinearPCM},
        {"rate as words", kSampleRateKey, QStringLiteral("fast"), kAudioFormatLinearPCM},
        {"12-bit", kLinearPCMBitDepthKey, 12, kAudioFormatLinearPCM},
        {"AAC at 9 kHz", kSampleRateKey, 9000.0, kAudioFormatMPEG4AAC},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QVariantMap settings = settingsFor(c.format, kHigh);
        settings[c.key] = c.value;
        QString error;
        EXPECT_FALSE(AudioRecorder::create(home.doc("x.wav"), settings, &error));
        EXPECT_FALSE(error.isEmpty());
    }
    // An empty map is accepted, so every key has a usable default.
    QString error;
    EXPECT_TRUE(AudioRecorder::create(home.doc("x.wav"), QVariantMap(), &error)) << error.toStdString();
}

TEST_F(RecorderTest, FinishedCallBackArrivesOnTheMainThread)
{
    useTone(0.3);
    // These options configure the fake input with empty blocks and a stall, so the recorder is fed
    // unevenly.
    provider->options().emptyBlocks = {0, 2};
    provider->options().stallsMs = {{1, 30}};
    auto recorder = makeRecorder("t.caf", settingsFor(kAudioFormatAppleIMA4, kMedium));
    ASSERT_TRUE(recorder);
    DelegateSpy spy;
    recorder->setDelegate(&spy);
    ASSERT_TRUE(recorder->record());
    ASSERT_TRUE(provider->monitor()->waitForExhausted());
    recorder->stop();
    // stop returns before the call-back is delivered.
    EXPECT_TRUE(spy.finishes.isEmpty()) << "the call-back is queued, not called from stop()";
    ASSERT_TRUE(spy.waitForFinish());
    ASSERT_EQ(spy.finishes.size(), 1);
    EXPECT_TRUE(spy.finishes[0].successfully);
    EXPECT_TRUE(spy.finishes[0].onMainThread);
    // Waiting a little longer confirms no second finish call-back arrives.
    QTest::qWait(20);
    EXPECT_EQ(spy.finishes.size(), 1);
}

TEST_F(RecorderTest, RecordForDurationStopsByItself)
{
    useTone(1.0);
    auto recorder = makeRecorder("short.wav", settingsFor(kAudioFormatLinearPCM, kLow));
    ASSERT_TRUE(recorder);
    DelegateSpy spy;
    recorder->setDelegate(&spy);
    // kLow records at 8000 Hz, so 0.25 s should be exactly 2000 frames.
    ASSERT_TRUE(recorder->recordForDuration(0.25));
    ASSERT_TRUE(spy.waitForFinish());
    EXPECT_FALSE(recorder->isRecording());
    const auto info = ffmpeg::probeAudioFile(home.doc("short.wav"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->decodedFrames, 2000);
}

TEST_F(RecorderTest, RecordForAVeryLongDurationRecordsUntilStopped)
{
    // The recording screen asks for 1e18 seconds: far beyond any frame count.
    useTone(0.5);
    auto recorder = makeRecorder("long.wav", settingsFor(kAudioFormatLinearPCM, kHigh));
    ASSERT_TRUE(recorder);
    DelegateSpy spy;
    recorder->setDelegate(&spy);
    // The take must go on recording past the end of the 0.5 s tone instead of overflowing the
    // frame count or ending at once.
    ASSERT_TRUE(recorder->recordForDuration(1e18));
    ASSERT_TRUE(provider->monitor()->waitForExhausted(1));
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_NEAR(recorder->currentTime(), 0.5, 0.01);
    recorder->stop();
    ASSERT_TRUE(spy.waitForFinish());
    const auto info = ffmpeg::probeAudioFile(home.doc("long.wav"));
    ASSERT_TRUE(info);
    // 0.5 s × 44100 Hz is exactly 22050 frames.
    EXPECT_EQ(info->decodedFrames, 22050);
}

TEST_F(RecorderTest, MeteringOfSilenceAndFullScale)
{
    struct Case {
        const char *what;
        double amplitude;
        // Silence sits at the -160 dB floor. A sine of amplitude A peaks at 20·log10(A) and
        // averages 3.01 dB lower: 0 and -3.01 dB at full scale, -6.02 and -9.03 dB at half scale.
        float peakMin, peakMax, avgMin, avgMax;
    } cases[] = {
        {"silence", 0.0, -160.f, -160.f, -160.f, -160.f},
        {"full scale", 1.0, -0.1f, 0.f, -3.3f, -2.7f},
        {"half scale", 0.5, -6.3f, -5.8f, -9.3f, -8.7f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new tone is installed for each amplitude, and each case builds its own recorder.
        useTone(0.5, c.amplitude);
        auto recorder = makeRecorder("meter.wav", settingsFor(kAudioFormatLinearPCM, kHigh));
        ASSERT_TRUE(recorder);
        recorder->setMeteringEnabled(true);
        recorder->updateMeters();
        // Before recording starts, the meters read the floor.
        EXPECT_EQ(recorder->averagePowerForChannel(0), -160.f);
        ASSERT_TRUE(recorder->record());
        ASSERT_TRUE(provider->monitor()->waitForExhausted());
        recorder->updateMeters();
        for (int ch = 0; ch < 2; ++ch) {
            const float peak = recorder->peakPowerForChannel(ch);
            const float avg = recorder->averagePowerForChannel(ch);
            EXPECT_FALSE(std::isnan(peak) || std::isnan(avg));
            EXPECT_GE(peak, c.peakMin);
            EXPECT_LE(peak, c.peakMax);
            EXPECT_GE(avg, c.avgMin);
            EXPECT_LE(avg, c.avgMax);
        }
        // Channel indices outside the two recorded channels read the floor.
        EXPECT_EQ(recorder->peakPowerForChannel(2), -160.f);
        EXPECT_EQ(recorder->averagePowerForChannel(-1), -160.f);
        recorder->stop();
        recorder->updateMeters();
        // After stop, updating the meters brings them back to the floor.
        EXPECT_EQ(recorder->peakPowerForChannel(0), -160.f);
    }
}

} // namespace
