/*
 * Tests WaveformReader on files that ffmpeg makes from a known envelope. Per-point peaks must show
 * silence, a loud part and silence again in each format. Per-channel peaks must stay apart, and a
 * file shorter than the point count must still fill every point. Unreadable input must give an
 * error with no buffers. The asynchronous getWaveformData must deliver exactly once on the main
 * thread, and not at all after a cancel, a newer request, the reader's destruction or its context
 * object's destruction.
 */
#include "platform/media/waveform/WaveformReader.h"
#include "support/TestEnvironment.h"
#include "MediaFiles.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

using media::Waveform;
using media::WaveformReader;

namespace {

// One second of silence, two of a loud sine (0.8 of full scale), one of silence.
const QString kEnvelope = QStringLiteral("if(between(t\\,1\\,3)\\,0.8*sin(2*PI*440*t)\\,0)");
// 1024 points over 4 s is about 3.9 ms a point, so the loud part from 1 s to 3 s spans points 256
// to 768.
constexpr int kPoints = 1024;

struct Format {
    const char *name;
    const char *file;
    int channels;
    QStringList encoder;
    int margin;      // points near each edge left out: lossy coders smear and delay the edges
    float tolerance; // of the loud part's peak
};

// The lossy AAC and mp3 entries get 12-point margins, about 47 ms at each edge, and the widest
// tolerances.
const Format kFormats[] = {
    {"wav 16-bit mono", "env.wav", 1, {"-c:a", "pcm_s16le"}, 1, 0.01f},
    {"wav 8-bit stereo", "env8.wav", 2, {"-c:a", "pcm_u8"}, 1, 0.02f},
    {"m4a ALAC stereo", "env.m4a", 2, {"-c:a", "alac", "-f", "ipod"}, 1, 0.01f},
    {"caf IMA4 mono", "env.caf", 1, {"-c:a", "adpcm_ima_qt", "-f", "caf"}, 2, 0.04f},
    {"mp4 AAC mono", "env.mp4", 1, {"-c:a", "aac", "-b:a", "128k"}, 12, 0.08f},
    {"mp3 mono", "env.mp3", 1, {"-c:a", "libmp3lame", "-b:a", "128k"}, 12, 0.08f},
};

class WaveformReaderTest : public ::testing::Test {
protected:
    testsupport::TestEnvironment home;

    QString envelopeFile(const Format &f)
    {
        const QString path = home.root() + "/" + f.file;
        // All files are 4 s at 16 kHz with the format's channel count and encoder arguments.
        // EXPECT is used because the helper returns a value; if making the file fails, the read
        // below reports it.
        EXPECT_TRUE(mediatest::makeAudio(path, kEnvelope, 4.0, 16000, f.channels, f.encoder));
        return path;
    }
};

TEST_F(WaveformReaderTest, KnownEnvelopeGivesItsShapeInEveryFormat)
{
    for (const Format &f : kFormats) {
        SCOPED_TRACE(f.name);
        const Waveform w = WaveformReader::read(envelopeFile(f), kPoints);
        ASSERT_TRUE(w.ok()) << w.error.toStdString();
        ASSERT_EQ(w.length, kPoints);
        ASSERT_EQ(w.buffers.size(), f.channels);
        EXPECT_NEAR(w.duration, 4.0, 0.1);
        for (const QVector<float> &b : w.buffers) {
            ASSERT_EQ(b.size(), kPoints);
            for (int i = 0; i < kPoints; ++i) {
                // Points 256 and 768 are the transitions at 1 s and 3 s. For example, margin 12
                // skips points 244 to 268 and 756 to 780.
                const bool nearEdge = std::abs(i - 256) <= f.margin || std::abs(i - 768) <= f.margin;
                if (nearEdge)
                    continue;
                if (i < 256 || i > 768)
                    EXPECT_LT(b[i], 0.02f) << "point " << i;
                else
                    EXPECT_NEAR(b[i], 0.8f, f.tolerance) << "point " << i;
            }
        }
    }
}

TEST_F(WaveformReaderTest, PeaksFollowEachChannelAndShortFilesStillFillEveryPoint)
{
    // Left 0.25, right 0.75; 0.02 s holds fewer frames than points.
    const QString path = home.root() + "/lr.wav";
    // 0.02 s at 16 kHz is 320 frames, fewer than the 1024 points asked for, so the reader must
    // still produce a full buffer per channel.
    ASSERT_TRUE(mediatest::run("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                          "aevalsrc=exprs=0.25*sin(2*PI*1000*t)|0.75*sin(2*PI*1000*t):s=16000:d=0.02",
                                          "-c:a", "pcm_s16le", path}));
    const Waveform w = WaveformReader::read(path, kPoints);
    ASSERT_TRUE(w.ok()) << w.error.toStdString();
    ASSERT_EQ(w.buffers.size(), 2);
    EXPECT_NEAR(*std::max_element(w.buffers[0].begin(), w.buffers[0].end()), 0.25f, 0.01f);
    EXPECT_NEAR(*std::max_element(w.buffers[1].begin(), w.buffers[1].end()), 0.75f, 0.01f);
    EXPECT_EQ(w.buffers[1].size(), kPoints);
}

TEST_F(WaveformReaderTest, UnreadableFilesGiveAnError)
{
    const QString text = home.makeFile("notes.m4a", "not audio at all");
    // Three inputs: text behind an audio extension, a path that does not exist, and a directory.
    for (const QString &path : {text, home.root() + "/missing.wav", home.root()}) {
        const Waveform w = WaveformReader::read(path, kPoints);
        EXPECT_FALSE(w.ok()) << path.toStdString();
        EXPECT_EQ(w.length, 0);
        EXPECT_TRUE(w.buffers.isEmpty());
    }
}

TEST_F(WaveformReaderTest, CompletionArrivesOnTheMainThreadOnce)
{
    const QString path = envelopeFile(kFormats[0]);
    WaveformReader reader(path);
    int calls = 0;
    bool onMain = false;
    Waveform got;
    reader.getWaveformData(kPoints, [&](const Waveform &w) {
        ++calls;
        onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        got = w;
    });
    // isReading is already true right after the request, before the event loop has turned.
    EXPECT_TRUE(reader.isReading());
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, 10000));
    // A short extra wait lets a second delivery, if one came, show up in `calls`.
    QTest::qWait(50);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(got.ok());
    EXPECT_EQ(got.length, kPoints);
    EXPECT_FALSE(reader.isReading());

    // An error comes the same way.
    WaveformReader missing(home.root() + "/missing.wav");
    QString error;
    missing.getWaveformData(kPoints, [&](const Waveform &w) { error = w.error; });
    // This only checks that an error text arrives through the callback.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !error.isEmpty(); }, 10000));
}

TEST_F(WaveformReaderTest, NoCallBackAfterCancelNewerRequestOrReceiverGone)
{
    const QString path = envelopeFile(kFormats[0]);
    QStringList calls;

    WaveformReader cancelled(path);
    cancelled.getWaveformData(kPoints, [&](const Waveform &) { calls << "cancelled"; });
    cancelled.cancel();
    EXPECT_FALSE(cancelled.isReading());

    WaveformReader replaced(path);
    replaced.getWaveformData(kPoints, [&](const Waveform &) { calls << "first"; });
    // The second request replaces the first. The "second 16" entry shows that its point count of
    // 16 was the one served.
    replaced.getWaveformData(16, [&](const Waveform &w) { calls << QStringLiteral("second %1").arg(w.length); });

    auto gone = std::make_unique<WaveformReader>(path);
    gone->getWaveformData(kPoints, [&](const Waveform &) { calls << "reader gone"; });
    gone.reset();

    WaveformReader withContext(path);
    auto screen = std::make_unique<QObject>();
    withContext.getWaveformData(
        kPoints, [&](const Waveform &) { calls << "context gone"; }, screen.get());
    // The context object is destroyed before delivery, so its callback must be dropped while the
    // reader itself lives on.
    screen.reset();

    ASSERT_TRUE(QTest::qWaitFor([&] { return calls.contains("second 16"); }, 10000));
    QTest::qWait(300); // the others, were they delivered, would have arrived by now
    EXPECT_EQ(calls, QStringList{"second 16"});
}

} // namespace
