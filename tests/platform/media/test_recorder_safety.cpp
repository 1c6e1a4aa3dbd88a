// What a take leaves on disk while it is written: sound soon after it starts, RF64 once a WAV
// outgrows its 32-bit sizes, and a way to tell takes that hold nothing.
#include "platform/media/ffmpeg/FfmpegAudioFile.h"
#include "platform/media/probe/DurationProbe.h"
#include "platform/media/recording/AudioSettings.h"
#include "platform/media/recording/FfmpegEncoder.h"
#include "platform/media/recording/AudioRecorder.h"
#include "platform/media/recording/TakeContents.h"
#include "platform/media/recording/TakeJournal.h"
#include "support/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace media;

namespace {

// One recording quality: the sample rate, channel count, PCM bit depth and encoder quality level
// that formatFor puts into the settings map.
struct Quality {
    const char *name;
    float rate;
    int channels;
    int bits;
    int quality;
};
// Ordered from smallest to largest. The RF64 test's byte arithmetic depends on kQualities[0] being
// 8000 Hz mono 8-bit, which is 8000 bytes a second. The other tests use kQualities[1] and
// kQualities[2].
const Quality kQualities[] = {
    {"Low", 8000, 1, 8, kAudioQualityMin},
    {"Medium", 16000, 2, 8, kAudioQualityMedium},
    {"High", 44100, 2, 16, kAudioQualityMax},
};
struct Format {
    const char *name;
    quint32 formatID;
    const char *extension;
};
// The mp4 and aac entries share one format ID and differ only in the extension of the take's path.
// kFormats[0] is the m4a entry and kFormats[1] the WAV entry, which other tests pick by index.
const Format kFormats[] = {
    {"m4a", kAudioFormatAppleLossless, "m4a"}, {"wav", kAudioFormatLinearPCM, "wav"},
    {"caf", kAudioFormatAppleIMA4, "caf"},     {"mp4", kAudioFormatMPEG4AAC, "mp4"},
    {"aac", kAudioFormatMPEG4AAC, "aac"},
};

// Builds a settings map in the recorder's own keys and asks RecorderFormat::fromSettings for the
// format of a take at path. The result is dereferenced directly, so fromSettings must accept every
// format and quality pair the tests pass.
RecorderFormat formatFor(const Format &f, const Quality &q, const QString &path)
{
    const QVariantMap settings{{kFormatIDKey, QVariant::fromValue(f.formatID)},
                               {kSampleRateKey, q.rate},
                               {kNumberOfChannelsKey, q.channels},
                               {kLinearPCMBitDepthKey, q.bits},
                               {kEncoderAudioQualityKey, q.quality}};
    return *RecorderFormat::fromSettings(settings, path, nullptr);
}

// A block of a 440 Hz sine, interleaved.
std::vector<int16_t> sineBlock(const RecorderFormat &f, qint64 firstFrame, int frames)
{
    // Each frame holds the same sample in every channel. Amplitude 12000 is about 0.37 of the
    // 16-bit full scale. The phase counts from firstFrame, so consecutive blocks join with no
    // jump; for example, frame 8000 at 8 kHz is t = 1 s.
    std::vector<int16_t> s(size_t(frames) * f.channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < f.channels; ++c)
            s[size_t(i) * f.channels + c] = int16_t(12000
                                                    * std::sin(2 * M_PI * 440 * double(firstFrame + i) / f.sampleRate));
    return s;
}

// The file as a process killed now would leave it.
QString snapshot(const QString &path, const QString &copy)
{
    // QFile::copy does not overwrite an existing file, so the old snapshot is removed first, or
    // the check would keep seeing a stale copy.
    QFile::remove(copy);
    QFile::copy(path, copy);
    return copy;
}

// Each test gets its own TestEnvironment. Takes are named with home.doc() and scratch copies with
// home.root().
class RecorderSafetyTest : public ::testing::Test {
protected:
    testsupport::TestEnvironment home;
};

TEST_F(RecorderSafetyTest, FirstSoundIsOnDiskSoonAfterTheFirstHalfSecondInEveryFormat)
{
    // Five formats times three qualities gives fifteen takes, each opened, fed until sound
    // appears, and finished.
    for (const Format &f : kFormats) {
        for (const Quality &q : kQualities) {
            SCOPED_TRACE(std::string(f.name) + " " + q.name);
            const QString path = home.doc(QString("early-%1-%2.%3").arg(f.name, q.name, f.extension));
            const RecorderFormat rf = formatFor(f, q, path);
            FfmpegEncoder encoder;
            QString error;
            ASSERT_TRUE(encoder.open(path, rf, &error)) << error.toStdString();
            // Blocks of 0.1 s, as the microphone gives them; look at the file after each.
            const int block = rf.sampleRate / 10;
            // firstSound stays -1 until a snapshot decodes as sound, and that ends the loop.
            double firstSound = -1;
            for (int i = 0; i < 12 && firstSound < 0; ++i) {
                const auto pcm = sineBlock(rf, qint64(i) * block, block);
                ASSERT_TRUE(encoder.write(pcm.data(), block, &error)) << error.toStdString();
                // No sync is called here, so the snapshot shows only what the encoder has already
                // put in the file on its own.
                if (takeHoldsSound(snapshot(path, home.root() + "/snapshot." + f.extension)))
                    firstSound = 0.1 * (i + 1);
            }
            // Half a second, and at most one block more for a codec whose first packet is longer.
            EXPECT_GT(firstSound, 0) << "nothing decodable after 1.2 s";
            // The 1e-9 is needed because 0.1 * 6 in double arithmetic is 0.6000000000000001, just
            // above 0.6.
            EXPECT_LE(firstSound, 0.6 + 1e-9);
            ASSERT_TRUE(encoder.finish(&error)) << error.toStdString();
        }
    }
}

TEST_F(RecorderSafetyTest, WavOutgrowingTheRiffSizesIsWrittenAsRf64)
{
    // At 8000 bytes a second, the 65536-byte threshold is crossed about 8.2 s into the take.
    const Quality low = kQualities[0];
    const QString path = home.doc("long.wav");
    const RecorderFormat rf = formatFor(kFormats[1], low, path);
    FfmpegEncoder encoder;
    encoder.setRf64Threshold(64 * 1024); // stands for 4 GiB: 8 s of 8 kHz mono 8-bit
    QString error;
    ASSERT_TRUE(encoder.open(path, rf, &error)) << error.toStdString();
    // 800 frames is 0.1 s at 8 kHz, so writeSeconds(s) writes s * 10 blocks.
    const int block = 800;
    // Advancing *at after each block keeps `frames` equal to the total frames written, so the sine
    // carries on across calls. An ASSERT inside the lambda returns only from the lambda, not from
    // the test.
    auto writeSeconds = [&](double seconds, qint64 *at) {
        for (int i = 0; i < int(seconds * 10); ++i, *at += block) {
            const auto pcm = sineBlock(rf, *at, block);
            ASSERT_TRUE(encoder.write(pcm.data(), block, &error)) << error.toStdString();
        }
    };
    qint64 frames = 0;
    // 4 s is 32000 bytes of data, well below the threshold, so the header must still say RIFF.
    writeSeconds(4, &frames);
    // Sync comes before the snapshot so the copy holds everything written so far, apart from the
    // buffered tail allowed for by `held`.
    ASSERT_TRUE(encoder.sync(&error));
    const QString small = snapshot(path, home.root() + "/small.wav");
    {
        QFile f(small);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.read(4), "RIFF") << "below the limit";
    }
    // Up to 2048 frames, 0.256 s at 8 kHz, may still be buffered at a sync, so durations read from
    // a snapshot are compared within that.
    const double held = 2048.0 / 8000; // the encoder writes PCM in blocks of 2048 frames
    EXPECT_NEAR(DurationProbe::probe(small), 4.0, held);

    // Past the limit: a take killed now is RF64 and reads to its last sync.
    writeSeconds(10, &frames);
    ASSERT_TRUE(encoder.sync(&error));
    const QString killed = snapshot(path, home.root() + "/killed.wav");
    {
        QFile f(killed);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.read(4), "RF64");
    }
    EXPECT_NEAR(DurationProbe::probe(killed), 14.0, held);
    auto decoded = ffmpeg::probeAudioFile(killed, &error);
    ASSERT_TRUE(decoded) << error.toStdString();
    // frames is 112000 here, and the decoded count may fall short by up to one buffered block.
    EXPECT_NEAR(decoded->decodedFrames, frames, 2048);
    // The duration read from the header must agree with what decoding actually yields, not just
    // land near 14 s.
    EXPECT_NEAR(DurationProbe::probe(killed), decoded->decodedSeconds(), 1e-6);

    // Two more seconds makes 16 s, or 128000 frames. After finish nothing is buffered, so below
    // the duration must be exact and the frame count equal.
    writeSeconds(2, &frames);
    ASSERT_TRUE(encoder.finish(&error)) << error.toStdString();
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.read(4), "RF64");
    }
    EXPECT_NEAR(DurationProbe::probe(path), 16.0, 1e-6);
    decoded = ffmpeg::probeAudioFile(path, &error);
    ASSERT_TRUE(decoded) << error.toStdString();
    EXPECT_EQ(decoded->decodedFrames, frames);
    EXPECT_EQ(decoded->sampleRate, 8000);
}

TEST_F(RecorderSafetyTest, TakesThatHoldNoSoundAreToldApart)
{
    struct Case {
        QString name;
        bool sound;
    };
    QList<Case> cases;
    for (const Format &f : kFormats) {
        // Every case uses the highest quality, 44.1 kHz stereo 16-bit.
        const Quality q = kQualities[2];
        // Killed right after it was made: the header (or nothing) only.
        const QString headerOnly = home.doc(QString("header-only.%1").arg(f.extension));
        // The copy is taken right after open, before any write, which is what a kill at that
        // moment leaves. Finishing the encoder afterwards does not touch the copy.
        const QString copy = home.doc(QString("killed-at-once.%1").arg(f.extension));
        FfmpegEncoder encoder;
        QString error;
        ASSERT_TRUE(encoder.open(headerOnly, formatFor(f, q, headerOnly), &error)) << error.toStdString();
        snapshot(headerOnly, copy);
        ASSERT_TRUE(encoder.finish(&error));
        cases.append({copy, false});

        // Half a second of silence is still a take.
        const QString silent = home.doc(QString("silent.%1").arg(f.extension));
        const RecorderFormat rf = formatFor(f, q, silent);
        // The same encoder object is reused for a second take after finish.
        ASSERT_TRUE(encoder.open(silent, rf, &error)) << error.toStdString();
        // Half a second of zeros at 44.1 kHz stereo is 22050 frames, or 44100 samples.
        std::vector<int16_t> zeros(size_t(rf.sampleRate / 2) * rf.channels, 0);
        ASSERT_TRUE(encoder.write(zeros.data(), rf.sampleRate / 2, &error));
        ASSERT_TRUE(encoder.finish(&error));
        // Silence counts as sound here: the expectation is about a decodable take, not its
        // loudness.
        cases.append({silent, true});
    }
    // A zero-byte file; the temporary QFile closes at the end of the statement.
    QFile(home.doc("empty.m4a")).open(QIODevice::WriteOnly);
    QFile notes(home.doc("notes.wav"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    // Starts with the RIFF magic but holds nothing else a WAV needs.
    notes.write("RIFF but not really a take");
    notes.close();
    cases.append({home.doc("empty.m4a"), false});
    cases.append({home.doc("notes.wav"), false});
    // Never created, so a missing path must also count as holding no sound.
    cases.append({home.doc("missing.caf"), false});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(takeHoldsSound(c.name), c.sound);
    }
}

TEST_F(RecorderSafetyTest, TakesLeftOpenByAKilledRunAreFoundAndThoseWithoutSoundHandedOver)
{
    // The recorder lists its take while it writes it, and no longer once it is complete.
    const QVariantMap settings{{kFormatIDKey, QVariant::fromValue(kAudioFormatAppleLossless)},
                               {kSampleRateKey, 16000},
                               {kNumberOfChannelsKey, 1}};
    QString error;
    // The journal is expected to list the path once prepareToRecord succeeds, and to drop it after
    // stop.
    auto recorder = AudioRecorder::create(home.doc("live.m4a"), settings, &error);
    ASSERT_TRUE(recorder) << error.toStdString();
    ASSERT_TRUE(recorder->prepareToRecord(&error)) << error.toStdString();
    EXPECT_EQ(TakeJournal::openTakes(), QStringList({home.doc("live.m4a")}));
    recorder->stop();
    EXPECT_TRUE(TakeJournal::openTakes().isEmpty());

    // What a killed run leaves: a header-only take, an empty one, one with sound, one gone.
    const Format &f = kFormats[0];
    const QString headerOnly = home.doc("killed.m4a"), withSound = home.doc("kept.m4a");
    FfmpegEncoder encoder;
    // The encoder writes to writing.m4a, and the snapshot puts that header-only state at
    // killed.m4a. The format is built with the killed.m4a path but the file is opened at
    // writing.m4a.
    ASSERT_TRUE(encoder.open(home.doc("writing.m4a"), formatFor(f, kQualities[1], headerOnly), &error));
    snapshot(home.doc("writing.m4a"), headerOnly);
    ASSERT_TRUE(encoder.finish(&error));
    const RecorderFormat rf = formatFor(f, kQualities[1], withSound);
    ASSERT_TRUE(encoder.open(withSound, rf, &error));
    const auto sine = sineBlock(rf, 0, rf.sampleRate);
    ASSERT_TRUE(encoder.write(sine.data(), rf.sampleRate, &error));
    ASSERT_TRUE(encoder.finish(&error));
    // A zero-byte file with a different extension, to check that sweep goes by content.
    QFile(home.doc("empty.mp3")).open(QIODevice::WriteOnly);
    // gone.wav is never created, so the journal lists four takes, one of them missing.
    for (const char *name : {"killed.m4a", "kept.m4a", "empty.mp3", "gone.wav"})
        TakeJournal::open(home.doc(name));

    QStringList handed;
    // Only the header-only take and the empty file are expected to be returned and handed to the
    // callback, in journal order. kept.m4a holds sound and gone.wav does not exist. Afterwards the
    // journal must be empty and kept.m4a still on disk.
    EXPECT_EQ(TakeJournal::sweep([&](const QString &path) { handed << path; }),
              QStringList({headerOnly, home.doc("empty.mp3")}));
    EXPECT_EQ(handed, QStringList({headerOnly, home.doc("empty.mp3")}));
    EXPECT_TRUE(TakeJournal::openTakes().isEmpty());
    EXPECT_TRUE(QFile::exists(withSound));
}

} // namespace
