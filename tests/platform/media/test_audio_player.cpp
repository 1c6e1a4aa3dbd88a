// The player on files made by the recorder (and MP3 made by lame), played into a capture
// output whose clock the tests drive or let run faster than real time.
#include "platform/media/playback/AudioPlayer.h"
#include "platform/media/ffmpeg/FfmpegAudioFile.h"
#include "platform/media/input/FakeAudioInput.h"
#include "platform/media/output/CaptureAudioOutput.h"
#include "platform/media/probe/DurationProbe.h"
#include "platform/media/recording/AudioRecorder.h"
#include "platform/media/recording/AudioSettings.h"
#include "support/AudioFixtures.h"
#include "support/AudioSignals.h"
#include "support/TestEnvironment.h"
#include "test_recorder_util.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace media;
using testsupport::channelOf;

namespace {

constexpr double kToneSeconds = 10.0;
constexpr double kToneHz = 440.0;
constexpr double kNoiseSeconds = 3.0;

// One recorded format under test. formatID picks the recorder's encoder. seekTolerance and slack
// loosen the seek and length checks for codecs that work in whole packets.
struct PlayerFormat {
    const char *name;
    const char *extension;
    quint32 formatID; // 0: MP3, made by lame as the MP3 recorder does (16 kHz mono)
    int rate;
    int channels;
    int bits;
    int seekTolerance; // frames a seek may land off the target
    double slack;      // seconds the length may differ from the source's (ADTS keeps the encoder's padding)
};

// PCM and ALAC must seek to the exact sample. The block and lossy codecs may be off by up to one
// codec frame, such as 1024 for AAC or 1152 for MP3. wav16() and several tests pick rows by index,
// so reordering the table changes what they test.
const PlayerFormat kFormats[] = {
    {"M4A", "m4a", kAudioFormatAppleLossless, 16000, 2, 8, 0, 0.01},
    {"WAV8", "wav", kAudioFormatLinearPCM, 16000, 2, 8, 0, 0.01},
    {"WAV16", "wav", kAudioFormatLinearPCM, 44100, 2, 16, 0, 0.01},
    {"CAF", "caf", kAudioFormatAppleIMA4, 16000, 2, 8, 64, 0.01},
    {"MP4", "mp4", kAudioFormatMPEG4AAC, 16000, 2, 8, 1024, 0.07},
    {"AAC", "aac", kAudioFormatMPEG4AAC, 16000, 2, 8, 1024, 0.13},
    {"MP3", "mp3", 0, 16000, 1, 16, 1152, 0.08},
};

// gtest uses this to show a format's name in test output instead of its raw bytes.
void PrintTo(const PlayerFormat &f, std::ostream *os)
{
    *os << f.name;
}

// Maps a PlayerFormat to the recorder's settings dictionary. make never calls it for the MP3 row,
// because that row goes through lame instead.
QVariantMap settingsFor(const PlayerFormat &f)
{
    return {
        {kFormatIDKey, QVariant::fromValue(f.formatID)},
        {kSampleRateKey, QVariant::fromValue(float(f.rate))},
        {kNumberOfChannelsKey, f.channels},
        {kLinearPCMBitDepthKey, f.bits},
        {kLinearPCMIsBigEndianKey, false},
        {kLinearPCMIsFloatKey, false},
        {kEncoderAudioQualityKey, kAudioQualityMedium},
        {kSampleRateConverterAudioQualityKey, kAudioQualityMedium},
    };
}

// Records a test failure with the tool's stderr on a timeout of one minute, a crash or a nonzero
// exit. Output is not kept.
bool run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << ": " << p.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

// Band-limited noise: a waveform with no period, so a seek that lands elsewhere shows.
double noise(qint64 i, int)
{
    // Built once, on the first call. A linear congruential generator with a fixed seed gives white
    // noise in [-1, 1). A one-pole low-pass moves 30% toward each new value, and the result is
    // scaled by 0.9 so it stays below full scale. Every run gets the same samples. The channel
    // argument is ignored, so both channels carry the same signal.
    static std::vector<double> table = [] {
        // 48000 × 4 entries is more than the 44100 × 3 samples the noise source reads, so the
        // source never wraps inside the table.
        std::vector<double> t(size_t(48000 * (kNoiseSeconds + 1)));
        quint32 state = 12345;
        double low = 0;
        for (double &v : t) {
            state = state * 1664525u + 1013904223u;
            const double white = double(state >> 8) / double(1 << 24) * 2.0 - 1.0;
            low += 0.3 * (white - low);
            v = 0.9 * low;
        }
        return t;
    }();
    // Indices past the end of the table wrap around.
    return table[size_t(i) % table.size()];
}

// The recordings every test plays. Made once per build of this program and kept in the build
// folder: the first process makes them under a lock while parallel ones wait, then all find
// them ready.
class Recordings {
public:
    // Built on first use. AudioPlayerTest touches it in SetUpTestSuite, so the slow encoding runs
    // before any test's own environment exists.
    static Recordings &instance()
    {
        static Recordings r;
        return r;
    }
    // Names follow signal-format.extension, for example noise-WAV16.wav, the same pattern make
    // writes.
    QString path(const PlayerFormat &f, const QString &signal) const
    {
        return m_dir + QStringLiteral("/%1-%2.%3").arg(signal, f.name, f.extension);
    }

private:
    Recordings()
    {
        // The folder is keyed by the test binary's modification time. Rebuilding the program
        // therefore makes a fresh set, and older sets are deleted below.
        const QString root = QStringLiteral(MURMELO_BINARY_DIR "/test-recordings");
        const QFileInfo program(QCoreApplication::applicationFilePath());
        const QString key = QString::number(program.lastModified().toMSecsSinceEpoch());
        m_dir = root + "/" + key;
        // The complete marker is written only after every file is made, so it means a finished
        // set. It is checked again after taking the lock, because another process may have
        // finished while this one waited.
        if (QFile::exists(m_dir + "/complete"))
            return;
        QDir().mkpath(root);
        // An exclusive flock on a shared lock file serializes the makers across parallel test
        // processes. If the file cannot be opened, the code goes on without the lock. The scope
        // guard closes the descriptor, which releases the lock.
        const int lock = ::open(QFile::encodeName(root + "/lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lock >= 0)
            ::flock(lock, LOCK_EX);
        const auto unlock = qScopeGuard([lock] {
            if (lock >= 0)
                ::close(lock);
        });
        if (QFile::exists(m_dir + "/complete"))
            return;
        // The files are made in a private temporary folder and renamed into place whole, so no
        // reader sees a half-made set.
        QTemporaryDir fresh(root + "/making-XXXXXX");
        make(fresh.path());
        QFile(fresh.path() + "/complete").open(QIODevice::WriteOnly);
        // Renaming onto an existing non-empty folder fails. In that case the temporary folder
        // keeps auto-removal and is deleted.
        if (::rename(QFile::encodeName(fresh.path()).constData(), QFile::encodeName(m_dir).constData()) == 0)
            fresh.setAutoRemove(false); // else another process was first: use its files
        // Removes sets left by older builds. making- folders may belong to processes still at
        // work, so they are kept.
        for (const QString &old : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (old != key && !old.startsWith("making-"))
                QDir(root + "/" + old).removeRecursively();
    }

    // Writes three 44.1 kHz stereo sources: the tone, the noise and one second of silence. Each
    // source is then turned into every format. MP3 goes through ffmpeg, which mixes down to 16 kHz
    // mono, and then lame at 128 kbit/s. Every other format is made by playing the source through
    // a FakeAudioInput into a real AudioRecorder.
    static void make(const QString &dir)
    {
        testsupport::TestEnvironment home;
        const QString tone = dir + "/tone-source.wav";
        const QString noiseWav = dir + "/noise-source.wav";
        const QString silence = dir + "/silence-source.wav";
        // An amplitude of 0.5 is -6.02 dBFS at the peak, which the metering test relies on.
        testsupport::writeWav(tone, 44100, 2, qint64(44100 * kToneSeconds),
                              [](qint64 i, int) { return 0.5 * std::sin(2 * M_PI * kToneHz * double(i) / 44100); });
        testsupport::writeWav(noiseWav, 44100, 2, qint64(44100 * kNoiseSeconds), noise);
        testsupport::writeWav(silence, 44100, 2, 44100, [](qint64, int) { return 0.0; });
        for (const PlayerFormat &f : kFormats) {
            for (const auto &[signal, source] :
                 {std::pair{QStringLiteral("tone"), tone}, std::pair{QStringLiteral("noise"), noiseWav},
                  std::pair{QStringLiteral("silence"), silence}}) {
                const QString out = dir + QStringLiteral("/%1-%2.%3").arg(signal, f.name, f.extension);
                if (f.formatID == 0) {
                    const QString mono = dir + "/mono-" + signal + ".wav";
                    run("ffmpeg", {"-v", "error", "-y", "-i", source, "-ac", "1", "-ar", "16000", mono});
                    run("lame", {"--quiet", "-b", "128", "-m", "m", mono, out});
                    continue;
                }
                // Each recording installs a provider for its source file in this function's own
                // environment, so the recorder takes its audio from the file.
                FakeAudioInputOptions options;
                options.wavPath = source;
                auto provider = std::make_shared<FakeAudioInputProvider>(options);
                home.env().set<AudioInputProvider>(provider);
                QString error;
                auto recorder = AudioRecorder::create(out, settingsFor(f), &error);
                if (!recorder) {
                    ADD_FAILURE() << error.toStdString();
                    continue;
                }
                recordertest::DelegateSpy spy;
                recorder->setDelegate(&spy);
                recorder->record();
                // The recorder is stopped once the fake input has been used up. The spy then waits
                // for the recorder's finish before the next file starts.
                provider->monitor()->waitForExhausted(1);
                recorder->stop();
                spy.waitForFinish();
            }
        }
    }

    QString m_dir;
};

// The player's call-backs and the threads they came on.
class PlayerSpy : public AudioPlayerDelegate {
public:
    struct Finish {
        bool successfully;
        bool onMainThread;
    };
    QList<Finish> finishes;
    QStringList decodeErrors;
    int begins = 0;
    int ends = 0;
    bool allOnMainThread = true;

    void audioPlayerDidFinishPlaying(AudioPlayer *, bool successfully) override
    {
        finishes.append({successfully, onMain()});
    }
    void audioPlayerDecodeErrorDidOccur(AudioPlayer *, const QString &error) override
    {
        onMain();
        decodeErrors << error;
    }
    void audioPlayerBeginInterruption(AudioPlayer *) override
    {
        onMain();
        ++begins;
    }
    void audioPlayerEndInterruption(AudioPlayer *) override
    {
        onMain();
        ++ends;
    }
    bool waitForFinish(int timeoutMs = 10000)
    {
        // Pumps the event loop, since the finish must arrive through it for the check to pass.
        return QTest::qWaitFor([&] { return !finishes.isEmpty(); }, timeoutMs);
    }

private:
    bool onMain()
    {
        const bool main = QThread::currentThread() == QCoreApplication::instance()->thread();
        allOnMainThread = allOnMainThread && main;
        return main;
    }
};

class AudioPlayerTest : public ::testing::Test {
protected:
    // Before any test's own environment exists.
    static void SetUpTestSuite() { Recordings::instance(); }

    // Each test's own environment; providers installed in it are the ones the player picks up.
    testsupport::TestEnvironment home;
    std::shared_ptr<CaptureAudioOutputProvider> outputs;
    PlayerSpy spy;

    // Installs capture outputs: manual clock, or free running as fast as they can.
    void useCapture(bool manualClock)
    {
        CaptureAudioOutputOptions options;
        options.manualClock = manualClock;
        outputs = std::make_shared<CaptureAudioOutputProvider>(options);
        home.env().set<AudioOutputProvider>(outputs);
    }

    // Makes the shared spy the delegate. When the file will not open, it records a failure and
    // returns null.
    std::unique_ptr<AudioPlayer> open(const QString &path)
    {
        QString error;
        auto player = AudioPlayer::create(path, &error);
        EXPECT_TRUE(player) << error.toStdString();
        if (player)
            player->setDelegate(&spy);
        return player;
    }

    std::shared_ptr<CaptureAudioOutput> sink() const { return outputs->last(); }

    // What the last output played since its last start, channel 0.
    std::vector<float> playedSinceStart() const
    {
        // The captured audio is interleaved float, and startFrames holds the captured-frame count
        // at each start. Skipping past the last start leaves only what played since the latest
        // play. For stereo with 3000 frames captured and a last start at 2000, this returns 1000
        // samples of channel 0.
        const auto out = sink();
        const int ch = out->format().channels;
        const QByteArray all = out->captured();
        const qint64 from = out->startFrames().last();
        return channelOf(reinterpret_cast<const float *>(all.constData()) + from * ch,
                         all.size() / qint64(sizeof(float) * ch) - from, ch);
    }

    // The whole file decoded straight through, channel 0.
    static std::vector<float> reference(const QString &path, const AudioFormat &format)
    {
        // Decodes in the player's output format, so the result can be compared sample for sample
        // with the capture.
        QByteArray pcm;
        QString error;
        EXPECT_TRUE(ffmpeg::readAudioFile(path, format, &pcm, &error)) << error.toStdString();
        return channelOf(pcm, format.channels);
    }
};

// Where in the reference the played frames start, relative to target (0: exactly there).
int landing(const std::vector<float> &played, const std::vector<float> &reference, qint64 target, int tolerance,
            double *correlation)
{
    // Correlates the played frames against a window of the reference. The window starts reach
    // frames before the target and ends reach frames past the played length. The lag with the
    // highest correlation wins, and the result is that lag minus the target's offset in the
    // window. Example: target 10000, tolerance 0, reach 16. The window starts at 9984, lags 0 to
    // 32 are tried, and a best lag of 16 returns 0. Near the start, the window is clamped at 0.
    const int reach = tolerance + 16;
    const qint64 from = std::max<qint64>(0, target - reach);
    std::vector<float> window(reference.begin() + from,
                              reference.begin()
                                  + std::min<qint64>(qint64(reference.size()), target + qint64(played.size()) + reach));
    // played[i] against window[i + lag]: lag - (target - from) is the error.
    int best = 0;
    // -2 is below any correlation, so the first lag always replaces it.
    double bestC = -2;
    for (int lag = 0; lag <= int(target - from) + reach; ++lag) {
        const double c = testsupport::correlationAt(played, window, lag);
        if (c > bestC) {
            bestC = c;
            best = lag;
        }
    }
    *correlation = bestC;
    return best - int(target - from);
}

class PlayerFormats : public AudioPlayerTest, public ::testing::WithParamInterface<PlayerFormat> { };

// Free-running output lets the ten-second file finish quickly. The duration must equal the probe's
// exactly and lie within the format's slack of 10 s. After the finish, the position is back at 0.
TEST_P(PlayerFormats, PlaysToTheEndWithTheProbedDuration)
{
    const PlayerFormat &f = GetParam();
    useCapture(false);
    const QString path = Recordings::instance().path(f, "tone");
    auto player = open(path);
    ASSERT_TRUE(player);
    EXPECT_DOUBLE_EQ(player->duration(), DurationProbe::probe(path));
    EXPECT_NEAR(player->duration(), kToneSeconds, f.slack);
    EXPECT_EQ(player->numberOfChannels(), f.channels);
    EXPECT_EQ(player->outputFormat().sampleRate, f.rate);
    EXPECT_EQ(player->currentTime(), 0.0);

    ASSERT_TRUE(player->play());
    EXPECT_TRUE(player->isPlaying());
    ASSERT_TRUE(spy.waitForFinish());
    ASSERT_EQ(spy.finishes.size(), 1);
    EXPECT_TRUE(spy.finishes[0].successfully);
    EXPECT_TRUE(spy.allOnMainThread);
    EXPECT_TRUE(spy.decodeErrors.isEmpty());
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->currentTime(), 0.0);
    // Everything in the file was played once, no more.
    EXPECT_NEAR(double(sink()->capturedFrames()) / f.rate, player->duration(), 0.01);
}

// Noise has no period, so a seek to the wrong place cannot correlate as well as a seek to the
// right one. On the manual clock, each seek is followed by 4096 frames of playback and a check of
// where in the reference they came from.
TEST_P(PlayerFormats, SeeksToTheSampleWhetherPlayingOrNot)
{
    const PlayerFormat &f = GetParam();
    useCapture(true);
    const QString path = Recordings::instance().path(f, "noise");
    auto player = open(path);
    ASSERT_TRUE(player);
    const AudioFormat format = player->outputFormat();
    const std::vector<float> ref = reference(path, format);
    constexpr qint64 kFrames = 4096;

    auto expectLandsAt = [&](double seconds) {
        SCOPED_TRACE(seconds);
        const std::vector<float> played = playedSinceStart();
        ASSERT_GE(played.size(), size_t(kFrames));
        double c = 0;
        // The landing error must be within the format's tolerance, with a correlation above 0.8.
        // Formats with zero tolerance must also match the reference bit for bit.
        const int error = landing(played, ref, std::llround(seconds * format.sampleRate), f.seekTolerance, &c);
        EXPECT_LE(std::abs(error), f.seekTolerance);
        EXPECT_GT(c, 0.8);
        if (f.seekTolerance == 0) {
            const qint64 at = std::llround(seconds * format.sampleRate);
            EXPECT_TRUE(std::equal(played.begin(), played.begin() + kFrames, ref.begin() + at)) << "not sample-exact";
        }
        // The position after playing is the target plus the frames played. For WAV16 after seeking
        // to 1.2345 s: 1.2345 + 4096/44100 ≈ 1.3274 s.
        EXPECT_NEAR(player->currentTime(), seconds + double(kFrames) / format.sampleRate, 1e-6);
    };

    // Before playing.
    player->setCurrentTime(1.2345);
    EXPECT_DOUBLE_EQ(player->currentTime(), 1.2345);
    ASSERT_TRUE(player->play());
    sink()->advance(kFrames);
    expectLandsAt(1.2345);

    // While playing.
    player->setCurrentTime(0.5);
    EXPECT_TRUE(player->isPlaying());
    sink()->advance(kFrames);
    expectLandsAt(0.5);

    // While paused: still paused afterwards, and play continues from there.
    player->pause();
    player->setCurrentTime(2.0);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_DOUBLE_EQ(player->currentTime(), 2.0);
    ASSERT_TRUE(player->play());
    sink()->advance(kFrames);
    expectLandsAt(2.0);
}

TEST_P(PlayerFormats, DoubleAndHalfSpeedKeepThePitch)
{
    const PlayerFormat &f = GetParam();
    useCapture(false);
    const QString path = Recordings::instance().path(f, "tone");
    // A plain speed-up without time-stretching would move the 440 Hz peak to 880 Hz at 2x. That is
    // still inside the searched 300 to 900 Hz band, so the pitch check catches it.
    for (const float rate : {2.0f, 0.5f}) {
        SCOPED_TRACE(rate);
        // spy is shared across iterations, so its finishes are cleared for waitForFinish to wait
        // on this player.
        spy.finishes.clear();
        auto player = open(path);
        ASSERT_TRUE(player);
        // Rate is enabled before it is set; without it the file plays at 1x.
        player->setEnableRate(true);
        player->setRate(rate);
        ASSERT_TRUE(player->play());
        ASSERT_TRUE(spy.waitForFinish());
        EXPECT_TRUE(spy.finishes[0].successfully);
        // 10 s of audio take 5 s of sink time at 2x, 20 s at 0.5x.
        const double sinkSeconds = double(sink()->capturedFrames()) / f.rate;
        // Allows 2%: at 2x, 5 s ± 0.1 s of sink time; at 0.5x, 20 s ± 0.4 s.
        EXPECT_NEAR(sinkSeconds, player->duration() / rate, 0.02 * player->duration() / rate);
        const std::vector<float> played = channelOf(sink()->captured(), sink()->format().channels);
        const std::vector<float> middle(played.begin() + qint64(played.size() / 2),
                                        played.begin() + qint64(played.size() / 2) + f.rate);
        EXPECT_NEAR(testsupport::dominantFrequency(middle, f.rate, 300, 900), kToneHz, 0.02 * kToneHz);
    }
}

TEST_P(PlayerFormats, MetersWhatWasLastPlayed)
{
    const PlayerFormat &f = GetParam();
    useCapture(true);
    auto player = open(Recordings::instance().path(f, "tone"));
    ASSERT_TRUE(player);
    player->setMeteringEnabled(true);
    // Before anything plays, both meters read the -160 dB floor.
    EXPECT_EQ(player->averagePowerForChannel(0), -160.f);
    EXPECT_EQ(player->peakPowerForChannel(0), -160.f);
    ASSERT_TRUE(player->play());
    sink()->advanceSeconds(1.0);
    player->updateMeters();
    sink()->advanceSeconds(0.1);
    player->updateMeters();
    // A sine at -6 dBFS: RMS 3 dB below its peak.
    EXPECT_NEAR(player->averagePowerForChannel(0), -9.03, 0.5);
    EXPECT_NEAR(player->peakPowerForChannel(0), -6.02, 0.5);
    // Nothing played since: the levels stand.
    const float average = player->averagePowerForChannel(0);
    player->updateMeters();
    EXPECT_EQ(player->averagePowerForChannel(0), average);
    // A mono file has no channel 1, which reads as the floor.
    if (f.channels == 1) {
        EXPECT_EQ(player->averagePowerForChannel(1), -160.f);
    }

    auto quiet = open(Recordings::instance().path(f, "silence"));
    ASSERT_TRUE(quiet);
    quiet->setMeteringEnabled(true);
    ASSERT_TRUE(quiet->play());
    sink()->advanceSeconds(0.5);
    quiet->updateMeters();
    // All-zero samples never rise above the floor, so both channels read -160 dB even for mono
    // files.
    for (int c : {0, 1}) {
        EXPECT_EQ(quiet->averagePowerForChannel(c), -160.f);
        EXPECT_EQ(quiet->peakPowerForChannel(c), -160.f);
    }
}

// Each instantiation is named after its format, for example WAV16.
INSTANTIATE_TEST_SUITE_P(AllFormats, PlayerFormats, ::testing::ValuesIn(kFormats),
                         [](const auto &info) { return std::string(info.param.name); });

// Index 2 of kFormats is the 44.1 kHz 16-bit WAV.
const PlayerFormat &wav16()
{
    return kFormats[2];
}

// Manual clock on the WAV16 noise. The test plays 1000 frames, pauses, and checks that an advance
// then yields 0 frames. After 1000 more frames, the 2000 captured frames must equal the
// reference's first 2000, so pausing neither drops nor repeats a sample.
TEST_F(AudioPlayerTest, PauseStopAndReplayContinueWithoutAGapOrARepeat)
{
    useCapture(true);
    const QString path = Recordings::instance().path(wav16(), "noise");
    auto player = open(path);
    ASSERT_TRUE(player);
    const std::vector<float> ref = reference(path, player->outputFormat());
    const int rate = player->outputFormat().sampleRate;

    ASSERT_TRUE(player->play());
    EXPECT_EQ(sink()->advance(1000), 1000);
    player->pause();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(sink()->advance(1000), 0);
    // 1000 frames at 44100 Hz is about 22.7 ms.
    EXPECT_DOUBLE_EQ(player->currentTime(), 1000.0 / rate);
    ASSERT_TRUE(player->play());
    EXPECT_EQ(sink()->advance(1000), 1000);
    std::vector<float> played = channelOf(sink()->captured(), 2);
    ASSERT_EQ(played.size(), 2000u);
    EXPECT_TRUE(std::equal(played.begin(), played.end(), ref.begin()));

    // Stop keeps the position; play goes on from it.
    player->stop();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_DOUBLE_EQ(player->currentTime(), 2000.0 / rate);
    ASSERT_TRUE(player->play());
    EXPECT_EQ(sink()->advance(500), 500);
    // playedSinceStart skips the 2000 frames captured before the stop.
    played = playedSinceStart();
    EXPECT_TRUE(std::equal(played.begin(), played.end(), ref.begin() + 2000));

    // At the end the position goes back to 0 and play starts from the beginning.
    player->setCurrentTime(player->duration() - 0.01);
    sink()->advanceSeconds(1.0);
    ASSERT_TRUE(spy.waitForFinish());
    EXPECT_TRUE(spy.finishes[0].successfully);
    EXPECT_EQ(player->currentTime(), 0.0);
    ASSERT_TRUE(player->play());
    sink()->advance(500);
    played = playedSinceStart();
    EXPECT_TRUE(std::equal(played.begin(), played.end(), ref.begin()));
}

// File time advances by sink time times rate. One second at 1x gives 1.0. A further second at 2x
// gives 3.0, and a second at 0.5x after that gives 3.5.
TEST_F(AudioPlayerTest, PositionFollowsTheSinkClockAtEverySpeed)
{
    useCapture(true);
    auto player = open(Recordings::instance().path(kFormats[0], "tone"));
    ASSERT_TRUE(player);
    player->setEnableRate(true);
    ASSERT_TRUE(player->play());
    sink()->advanceSeconds(1.0);
    EXPECT_NEAR(player->currentTime(), 1.0, 1e-6);
    player->setRate(2.0f); // takes over where playback stands
    EXPECT_NEAR(player->currentTime(), 1.0, 1e-6);
    sink()->advanceSeconds(1.0);
    EXPECT_NEAR(player->currentTime(), 3.0, 0.05);
    player->setRate(0.5f);
    sink()->advanceSeconds(1.0);
    EXPECT_NEAR(player->currentTime(), 3.5, 0.05);
    // Out of range is held to 0.5..2; without rate enabled the file plays at 1x.
    player->setRate(7.0f);
    EXPECT_EQ(player->rate(), 2.0f);
    player->setEnableRate(false);
    const double before = player->currentTime();
    sink()->advanceSeconds(1.0);
    EXPECT_NEAR(player->currentTime(), before + 1.0, 0.05);
    // The position never passes the duration.
    player->setCurrentTime(1e9);
    EXPECT_DOUBLE_EQ(player->currentTime(), player->duration());
    player->setCurrentTime(-5);
    EXPECT_DOUBLE_EQ(player->currentTime(), 0.0);
}

// An interruption from the output pauses the player and is reported to the delegate. Ending it is
// reported too, but the player stays paused until play. The first 2000 captured frames must still
// match the reference exactly, and no finish is reported.
TEST_F(AudioPlayerTest, InterruptionPausesAndTheOwnerResumes)
{
    useCapture(true);
    const QString path = Recordings::instance().path(wav16(), "noise");
    auto player = open(path);
    ASSERT_TRUE(player);
    const std::vector<float> ref = reference(path, player->outputFormat());
    ASSERT_TRUE(player->play());
    sink()->advance(1000);

    sink()->interrupt();
    EXPECT_TRUE(QTest::qWaitFor([&] { return spy.begins == 1; }, 2000));
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(sink()->advance(1000), 0);
    sink()->endInterruption();
    EXPECT_TRUE(QTest::qWaitFor([&] { return spy.ends == 1; }, 2000));
    EXPECT_FALSE(player->isPlaying()); // back, but still paused
    EXPECT_EQ(sink()->advance(1000), 0);

    ASSERT_TRUE(player->play());
    EXPECT_EQ(sink()->advance(1000), 1000);
    const std::vector<float> played = channelOf(sink()->captured(), 2);
    EXPECT_TRUE(std::equal(played.begin(), played.end(), ref.begin()));
    EXPECT_TRUE(spy.allOnMainThread);
    EXPECT_TRUE(spy.finishes.isEmpty());
}

// Every case must fail with a message in under two seconds. The FIFO has no writer, so an open
// that waited on it would hang.
TEST_F(AudioPlayerTest, FilesThatCannotBePlayedMakeNoPlayerAndNeverBlock)
{
    const QString dir = home.root();
    auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile f(dir + "/" + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    QFile m4a(Recordings::instance().path(kFormats[0], "tone"));
    ASSERT_TRUE(m4a.open(QIODevice::ReadOnly));
    // The first 64 bytes of a real M4A make a file that starts validly and then stops.
    const QByteArray header = m4a.read(64);
    const QString fifo = dir + "/pipe.wav";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QDir(dir).mkdir("folder.m4a");

    const QList<QPair<const char *, QString>> cases = {
        {"missing", dir + "/missing.m4a"},
        {"empty", write("empty.m4a", {})},
        {"text", write("notes.m4a", "These are not the sounds you are looking for.\n")},
        {"cut in the header", write("cut.m4a", header)},
        {"folder", dir + "/folder.m4a"},
        {"FIFO", fifo},
        // Files that would have the demuxer open other files or URLs.
        {"playlist", write("list.m4a", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n"
                                           + QFile::encodeName(Recordings::instance().path(kFormats[0], "tone"))
                                           + "\n#EXT-X-ENDLIST\n")},
        {"concat", write("concat.wav", "ffconcat version 1.0\nfile '"
                                           + QFile::encodeName(Recordings::instance().path(kFormats[1], "tone")) + "'\n")},
        {"image", write("picture.mp3", QByteArray::fromHex("89504e470d0a1a0a0000000d49484452") + QByteArray(2000, '\0'))},
    };
    for (const auto &[label, path] : cases) {
        SCOPED_TRACE(label);
        QElapsedTimer timer;
        timer.start();
        QString error;
        EXPECT_EQ(AudioPlayer::create(path, &error), nullptr);
        EXPECT_FALSE(error.isEmpty());
        EXPECT_LT(timer.elapsed(), 2000);
    }
    // A network URL yields no player.
    EXPECT_EQ(AudioPlayer::create(QUrl("https://example.com/a.m4a")), nullptr);
}

// Each recorded tone is cut to half its bytes. Playback must still finish successfully after about
// 5 s of audio. The ±0.75 s allows for headers and compressed frames, whose bytes do not split
// evenly with the audio time.
TEST_F(AudioPlayerTest, AFileCutShortPlaysWhatItHoldsAndEnds)
{
    useCapture(false);
    for (const PlayerFormat &f : kFormats) {
        SCOPED_TRACE(f.name);
        QFile source(Recordings::instance().path(f, "tone"));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        QByteArray bytes = source.readAll();
        bytes.truncate(bytes.size() / 2);
        const QString cut = home.root() + "/cut-" + f.name + "." + f.extension;
        QFile out(cut);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();

        QString error;
        auto player = AudioPlayer::create(cut, &error);
        if (!player) {
            // An ordinary MP4 keeps its index at the end: without it nothing can be played.
            EXPECT_STREQ(f.name, "MP4") << error.toStdString();
            continue;
        }
        spy.finishes.clear();
        player->setDelegate(&spy);
        ASSERT_TRUE(player->play());
        ASSERT_TRUE(spy.waitForFinish());
        EXPECT_TRUE(spy.finishes[0].successfully) << spy.decodeErrors.join(' ').toStdString();
        EXPECT_NEAR(double(sink()->capturedFrames()) / f.rate, kToneSeconds / 2, 0.75);
    }
}

TEST_F(AudioPlayerTest, DamagedPacketsAreSkippedAndPlaybackGoesOnToTheEnd)
{
    useCapture(false);
    // Formats whose decoders notice damage (PCM and IMA4 take any bytes as sound), damaged in
    // 4 KiB of random bytes at a quarter, the middle or three quarters of the file.
    for (const PlayerFormat &f : {kFormats[0], kFormats[4], kFormats[5], kFormats[6]}) {
        const QString path = Recordings::instance().path(f, "tone");
        QFile source(path);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        const QByteArray clean = source.readAll();
        // The reference is decoded as float with at most two channels, for comparing lengths and
        // the last second below.
        const AudioFormat format{f.rate, std::min(f.channels, 2), SampleFormat::Float};
        const std::vector<float> whole = reference(path, format);
        for (const double at : {0.25, 0.5, 0.75}) {
            SCOPED_TRACE(std::string(f.name) + " at " + std::to_string(at));
            QByteArray bytes = clean;
            quint32 state = 99;
            const qsizetype from = qsizetype(double(bytes.size()) * at);
            for (qsizetype i = from; i < from + 4096; ++i) {
                state = state * 1664525u + 1013904223u;
                // The top byte of each generator state. The seed is fixed, so the damage is the
                // same in every run.
                bytes[i] = char(state >> 24);
            }
            const QString damaged = home.root()
                                    + QStringLiteral("/damaged-%1-%2.%3").arg(f.name).arg(int(at * 100)).arg(f.extension);
            QFile out(damaged);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(bytes);
            out.close();

            spy.finishes.clear();
            spy.decodeErrors.clear();
            auto player = open(damaged);
            ASSERT_TRUE(player);
            ASSERT_TRUE(player->play());
            ASSERT_TRUE(spy.waitForFinish());
            ASSERT_EQ(spy.finishes.size(), 1);
            EXPECT_TRUE(spy.finishes[0].successfully) << spy.decodeErrors.join(' ').toStdString();
            EXPECT_TRUE(spy.decodeErrors.isEmpty());
            EXPECT_EQ(player->currentTime(), 0.0);
            // It plays on at least as far as the ffmpeg command line decodes the file.
            const std::vector<float> played = channelOf(sink()->captured(), sink()->format().channels);
            // Half of decodeToPcm's byte count is taken as the frames the ffmpeg command line
            // could decode. The player may fall short of it by the format's seek tolerance.
            const qint64 decoded = testsupport::decodeToPcm(damaged, f.rate).size() / 2;
            EXPECT_GE(qint64(played.size()), decoded - f.seekTolerance);
            EXPECT_GT(double(played.size()) / f.rate, kToneSeconds * 0.9);
            if (QByteArray(f.extension) == "m4a" || QByteArray(f.extension) == "mp4") {
                // Packets with times: the damaged ones play as a moment of silence in their
                // place, and the last second sounds as the file's own, at the same time.
                EXPECT_NEAR(double(played.size()) / f.rate, double(whole.size()) / f.rate, 0.01);
                ASSERT_GT(played.size(), size_t(2 * f.rate));
                const std::vector<float> lastPlayed(played.end() - f.rate, played.end());
                const std::vector<float> lastOfFile(whole.end() - f.rate, whole.end());
                EXPECT_GT(testsupport::correlationAt(lastPlayed, lastOfFile, 0), 0.99);
            }
        }
    }
}

// The header bounds the audio, so the trailing zeros must neither lengthen the duration nor be
// played. The capture must be exactly 10 × 44100 = 441000 frames.
TEST_F(AudioPlayerTest, AWavFollowedByZerosOpensAndPlaysItsAudio)
{
    // A preallocated or damaged take: the WAV's sound, then megabytes of zero bytes.
    useCapture(false);
    const QString tone = Recordings::instance().path(wav16(), "tone");
    const QString padded = home.root() + "/padded.wav";
    ASSERT_TRUE(QFile::copy(tone, padded));
    // truncate grows the copy with zero bytes to its own size plus 50 MiB.
    ASSERT_EQ(::truncate(QFile::encodeName(padded).constData(), QFileInfo(tone).size() + (qint64(50) << 20)), 0);

    QString error;
    auto player = AudioPlayer::create(padded, &error);
    ASSERT_TRUE(player) << error.toStdString();
    player->setDelegate(&spy);
    EXPECT_NEAR(player->duration(), kToneSeconds, 0.01);
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(spy.waitForFinish());
    EXPECT_TRUE(spy.finishes[0].successfully);
    EXPECT_EQ(sink()->capturedFrames(), qint64(kToneSeconds * wav16().rate));
}

// createAsync hands back either the player or an error through the callback. The callback runs on
// the main thread and is never called inside createAsync itself.
TEST_F(AudioPlayerTest, OpeningOffTheMainThreadHandsThePlayerOverLater)
{
    useCapture(false);
    const QString tone = Recordings::instance().path(kFormats[0], "tone");
    QObject context;
    struct Answer {
        std::unique_ptr<AudioPlayer> player;
        QString error;
        bool onMainThread = false;
        int calls = 0;
    };
    // The callback captures answer by reference; each Answer lives in this test's scope past all
    // the waits on it.
    auto openAsync = [&](const QString &path, QObject *owner, Answer &answer) {
        AudioPlayer::createAsync(path, owner, [&answer](std::unique_ptr<AudioPlayer> player, const QString &error) {
            answer.player = std::move(player);
            answer.error = error;
            answer.onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            ++answer.calls;
        });
    };

    Answer good;
    openAsync(tone, &context, good);
    EXPECT_EQ(good.calls, 0); // never within the call
    ASSERT_TRUE(QTest::qWaitFor([&] { return good.calls > 0; }, 10000));
    EXPECT_EQ(good.calls, 1);
    EXPECT_TRUE(good.onMainThread);
    ASSERT_TRUE(good.player) << good.error.toStdString();
    EXPECT_DOUBLE_EQ(good.player->duration(), DurationProbe::probe(tone));
    good.player->setDelegate(&spy);
    ASSERT_TRUE(good.player->play());
    ASSERT_TRUE(spy.waitForFinish());
    EXPECT_TRUE(spy.finishes[0].successfully);

    Answer bad;
    openAsync(home.makeFile("notes.m4a", "not a sound"), &context, bad);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bad.calls > 0; }, 10000));
    EXPECT_EQ(bad.player, nullptr);
    // A failed open's error names the file.
    EXPECT_TRUE(bad.error.contains("notes.m4a")) << bad.error.toStdString();

    // An owner gone before the file is open hears nothing.
    Answer orphan;
    auto owner = std::make_unique<QObject>();
    openAsync(tone, owner.get(), orphan);
    owner.reset();
    // The later open on a live owner is a marker. Once it has answered, the orphan's answer would
    // have had its chance, and 100 ms more is allowed.
    Answer later;
    openAsync(tone, &context, later);
    ASSERT_TRUE(QTest::qWaitFor([&] { return later.calls > 0; }, 10000));
    QTest::qWait(100);
    EXPECT_EQ(orphan.calls, 0);
}

// The output refuses to start, yet preparing still succeeds. play must fail, the position must
// stay at 0, and no finish may come within 50 ms.
TEST_F(AudioPlayerTest, AnOutputThatCannotStartLeavesThePlayerStopped)
{
    CaptureAudioOutputOptions options;
    options.refuseStart = true;
    outputs = std::make_shared<CaptureAudioOutputProvider>(options);
    home.env().set<AudioOutputProvider>(outputs);
    auto player = open(Recordings::instance().path(kFormats[0], "tone"));
    ASSERT_TRUE(player);
    EXPECT_TRUE(player->prepareToPlay());
    EXPECT_FALSE(player->play());
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->currentTime(), 0.0);
    QTest::qWait(50);
    EXPECT_TRUE(spy.finishes.isEmpty());
}

// A free-running output at speed 4 has captured some frames after 100 ms. Destroying the player
// must stop the output, so the frame count freezes and no finish reaches the spy.
TEST_F(AudioPlayerTest, APlayerGoneWhilePlayingCallsNothingBack)
{
    CaptureAudioOutputOptions options;
    options.speed = 4;
    outputs = std::make_shared<CaptureAudioOutputProvider>(options);
    home.env().set<AudioOutputProvider>(outputs);
    auto player = open(Recordings::instance().path(kFormats[4], "tone"));
    ASSERT_TRUE(player);
    ASSERT_TRUE(player->play());
    QTest::qWait(100);
    player.reset();
    const qint64 frames = sink()->capturedFrames();
    EXPECT_GT(frames, 0);
    EXPECT_FALSE(sink()->isRunning());
    QTest::qWait(100);
    EXPECT_EQ(sink()->capturedFrames(), frames);
    EXPECT_TRUE(spy.finishes.isEmpty());
}

} // namespace
