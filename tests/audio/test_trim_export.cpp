/*
 * Tests AudioTrimExport, which copies a time range of an audio file into a new file beside it,
 * named from the environment's clock. The fixture fixes that clock, and run() drives one export
 * and waits for its single callback. The checks cover the copy's name and container, that packets
 * are copied and not re-encoded, and that cuts fall on packet bounds. They also cover reusing or
 * moving past a copy name, a second request joining a running one, and failure, cancel or
 * destruction leaving the folder as it was. recordTake writes sources the way the app's recorder
 * does, including a take whose recording was never finished.
 */
#include "audio/AudioTrimExport.h"
#include "platform/media/ffmpeg/FfmpegAudioFile.h"
#include "platform/media/recording/AudioSettings.h"
#include "platform/media/recording/FfmpegEncoder.h"
#include "platform/media/recording/RecorderFormat.h"
#include "support/TestEnvironment.h"
#include "TrimTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <memory>

using namespace trimtest;

namespace {

class TrimExportTest : public ::testing::Test {
protected:
    testsupport::TestEnvironment home;

    // Every expected "Trim_…" name in these tests is built from this fixed time, so copies made in
    // one test all clash on the same base name.
    void SetUp() override { home.setNow(QDateTime(QDate(2026, 12, 14), QTime(13, 5, 9), Qt::UTC)); }

    QStringList entries(const QString &folder) const
    {
        // Hidden entries are listed too, so a leftover temporary file starting with a dot would
        // still change the listing; sorting by name lets listings be compared as whole lists.
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    // Runs one export to its end; answers its result (status Failed with "not started" when none ran).
    AudioTrimExport::Result run(AudioTrimExport &exporter, double start, double end)
    {
        // This value comes back unchanged when exportRange refuses, because the callback is never
        // called then.
        AudioTrimExport::Result result{AudioTrimExport::Status::Failed, {}, QStringLiteral("not started")};
        int calls = 0;
        if (!exporter.exportRange(start, end, [&](const AudioTrimExport::Result &r) {
                result = r;
                ++calls;
            }))
            return result;
        // Waits up to 30 s while processing Qt events, since the result is delivered through the
        // event loop.
        EXPECT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, 30000));
        // A short extra wait gives a second, unwanted callback the chance to arrive before the
        // count is checked.
        QTest::qWait(10);
        EXPECT_EQ(calls, 1);
        return result;
    }
};

TEST_F(TrimExportTest, CopyNamesAndOutputTypes)
{
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);
    // Only the suffix after the last dot is kept: "a.b.wav" gives ".wav", not ".b.wav".
    EXPECT_EQ(AudioTrimExport::copyName(when, "x.m4a"), "Trim_2026_Mar_04_05_06_07.m4a");
    EXPECT_EQ(AudioTrimExport::copyName(when, "a.b.wav"), "Trim_2026_Mar_04_05_06_07.wav");

    struct Case {
        const char *name;
        media::OutputFileType type;
    } cases[] = {{"a.wav", media::OutputFileType::WAVE},
                 {"a.caf", media::OutputFileType::CoreAudioFormat},
                 {"a.m4a", media::OutputFileType::AppleM4A},
                 {"a.mp4", media::OutputFileType::AppleM4A},
                 {"a.WAV", media::OutputFileType::AppleM4A}}; // compared as written
    // Only the exact lower-case suffixes wav and caf get their own type here; m4a, mp4 and the
    // upper-case WAV all give AppleM4A.
    for (const Case &c : cases)
        EXPECT_EQ(AudioTrimExport::outputFileType(c.name), c.type) << c.name;
}

TEST_F(TrimExportTest, EachSourceKindGivesACopyOfTheRangeBesideIt)
{
    const QString folder = home.makeFolder("F");
    // Each kind is exported, checked and its copy removed before the next kind, so only the
    // sources are left for the count at the end.
    for (const SourceKind &k : kSourceKinds) {
        SCOPED_TRACE(k.name);
        const QString source = folder + "/" + k.name;
        ASSERT_TRUE(makeSource(source, k.encoder));
        const QByteArray before = readAll(source);

        AudioTrimExport exporter(source, k.name, folder);
        // 0.75 s to 2.25 s is 1.5 s, so the copy should hold 1.5 × kRate sample frames.
        const auto result = run(exporter, 0.75, 2.25);
        ASSERT_EQ(result.status, AudioTrimExport::Status::Completed) << result.message.toStdString();
        const QString ext = QFileInfo(k.name).suffix();
        EXPECT_EQ(result.path, folder + "/Trim_2026_Dec_14_13_05_09." + ext);
        EXPECT_EQ(exporter.copyPath(), result.path);

        const QByteArray copy = readAll(result.path);
        // The magic bytes at the kind's offset confirm the container that was picked from the
        // suffix.
        EXPECT_EQ(copy.mid(k.magicAt, 4), QByteArray(k.magic));
        const auto src = testsupport::probe(source), out = testsupport::probe(result.path);
        EXPECT_EQ(out.codec, src.codec); // copied, not re-encoded
        const qint64 wanted = qint64(1.5 * kRate);
        // Kinds with frameSamples of zero are cut to the sample; packet kinds may be off by up to
        // one packet, because only whole packets are copied.
        if (k.frameSamples == 0)
            EXPECT_EQ(out.samples, wanted);
        else
            EXPECT_LE(std::abs(out.samples - wanted), k.frameSamples) << out.samples;
        // The source must be unchanged byte for byte after the export.
        EXPECT_EQ(readAll(source), before);
        QFile::remove(result.path);
    }
    // Sources only: nothing partial stayed.
    EXPECT_EQ(entries(folder).size(), int(std::size(kSourceKinds)));
}

// A take as the app records it: the recorder fed from a fake microphone playing source,
// stopped at its end. With killed set, the file as it stands before Stop (a take a killed run
// left, or one made before takes were rewritten at Stop): fragments whose packets carry no
// durations.
bool recordTake(const QString &path, quint32 formatID, const QString &source, bool killed)
{
    // 16-bit little-endian integer stereo at kRate; fromSettings gives an empty result and fills
    // error when it cannot build a format from these settings.
    const QVariantMap settings{
        {media::kFormatIDKey, QVariant::fromValue(formatID)},
        {media::kSampleRateKey, QVariant::fromValue(float(kRate))},
        {media::kNumberOfChannelsKey, 2},
        {media::kLinearPCMBitDepthKey, 16},
        {media::kLinearPCMIsBigEndianKey, false},
        {media::kLinearPCMIsFloatKey, false},
        {media::kEncoderAudioQualityKey, media::kAudioQualityMedium},
        {media::kSampleRateConverterAudioQualityKey, media::kAudioQualityMedium},
    };
    QString error;
    const auto format = media::RecorderFormat::fromSettings(settings, path, &error);
    QByteArray pcm;
    // The source is decoded to the same interleaved 16-bit stereo that the encoder's write takes.
    if (!format || !media::ffmpeg::readAudioFile(source, {kRate, 2, media::SampleFormat::Int16}, &pcm, &error)) {
        ADD_FAILURE() << error.toStdString();
        return false;
    }
    media::FfmpegEncoder encoder;
    bool ok = encoder.open(path, *format, &error);
    // Each 6400-byte block is 1600 frames of 4 bytes (two 16-bit channels). The last block may be
    // shorter, hence the min, and dividing by 4 turns bytes into frames.
    for (qsizetype at = 0; ok && at < pcm.size(); at += 6400) // 0.1 s blocks, as captured
        ok = encoder.write(reinterpret_cast<const int16_t *>(pcm.constData() + at),
                           int(std::min<qsizetype>(6400, pcm.size() - at) / 4), &error);
    // sync writes out what is buffered and the file is copied as it stands. After finish, the
    // finished file is replaced by that copy, so path holds the take without what finish adds.
    if (ok && killed) {
        ok = encoder.sync(&error) && QFile::copy(path, path + ".killed");
        encoder.finish(nullptr);
        ok = ok && QFile::remove(path) && QFile::rename(path + ".killed", path);
    } else if (ok) {
        ok = encoder.finish(&error);
    }
    EXPECT_TRUE(ok) << error.toStdString();
    return ok;
}

TEST_F(TrimExportTest, CopiesOfTheAppsOwnTakesHoldTheSourcesSamplesOfTheRange)
{
    // Noise, so a copy that starts a packet off shows.
    const QString folder = home.makeFolder("F");
    const QString noise = home.root() + "/noise.wav";
    // Eight seconds of noise in ±0.3, stereo 16-bit PCM: no two stretches match, so a copy shifted
    // by even one packet fails the comparison below.
    ASSERT_TRUE(testsupport::makeAudio(noise, "0.6*random(0)-0.3", 8.0, kRate, 2, {"-c:a", "pcm_s16le"}));
    const struct {
        const char *name;
        quint32 formatID;
        bool killed;
        // The packet size that the expected range is rounded to; the WAV take is cut to the
        // sample.
        int frame; // samples per packet; 0: cut to the sample
    } takes[] = {
        {"take.m4a", media::kAudioFormatAppleLossless, false, 4096},
        {"killed.m4a", media::kAudioFormatAppleLossless, true, 4096},
        {"take.caf", media::kAudioFormatAppleIMA4, false, 64},
        {"take.wav", media::kAudioFormatLinearPCM, false, 0},
    };
    // Ends inside packets, one range to past the end.
    const struct {
        double start, end;
    } ranges[] = {{2.37, 5.82}, {0.05, 1.03}, {0.0, 0.4}, {6.13, 9.0}};
    const media::AudioFormat pcm16{kRate, 2, media::SampleFormat::Int16};
    for (const auto &t : takes) {
        const QString take = folder + "/" + t.name;
        ASSERT_TRUE(recordTake(take, t.formatID, noise, t.killed));
        QByteArray source;
        ASSERT_TRUE(media::ffmpeg::readAudioFile(take, pcm16, &source));
        // 4 bytes per frame: two channels of 16 bits.
        const qint64 total = source.size() / 4;
        // Only finished takes must hold exactly eight seconds; a killed take's decoded length is
        // not checked.
        if (!t.killed) {
            ASSERT_EQ(total, 8 * kRate);
        }
        for (const auto &r : ranges) {
            SCOPED_TRACE(QStringLiteral("%1 %2-%3").arg(t.name).arg(r.start).arg(r.end).toStdString());
            AudioTrimExport exporter(take, t.name, folder);
            const auto result = run(exporter, r.start, r.end);
            ASSERT_EQ(result.status, AudioTrimExport::Status::Completed) << result.message.toStdString();
            // The packets whose middle lies in the range (the last packet is a short one); PCM
            // to the sample.
            const qint64 start = std::llround(r.start * kRate), end = std::llround(r.end * kRate);
            // For PCM the expected copy runs from the rounded start to the rounded end, clipped to
            // the take's length.
            qint64 from = start, to = std::min(end, total);
            if (t.frame > 0) {
                from = to = -1;
                // Packets are walked from zero, and each one whose middle sample lies in [start,
                // end) is kept; from and to span the first to the last kept. With 4096-sample
                // packets and a start of 3000, packet 0–4096 has its middle at 2048 and is left
                // out, so the copy begins at 4096. b is clipped to total, so the last packet is
                // short.
                for (qint64 a = 0; a < total; a += t.frame) {
                    const qint64 b = std::min<qint64>(a + t.frame, total), middle = a + (b - a) / 2;
                    if (middle >= start && middle < end) {
                        from = from < 0 ? a : from;
                        to = b;
                    }
                }
            }
            QByteArray copy;
            ASSERT_TRUE(media::ffmpeg::readAudioFile(result.path, pcm16, &copy));
            // The copy's frame count must equal the expected span exactly, not just come close.
            ASSERT_EQ(copy.size() / 4, to - from);
            // The source's samples; IMA4 blocks decode on from the block before, within the
            // rounding of a block's starting value (127).
            const auto *c = reinterpret_cast<const qint16 *>(copy.constData());
            // o points at the source's samples from the expected first frame, two values per
            // frame, so index i compares the same channel and frame.
            const auto *o = reinterpret_cast<const qint16 *>(source.constData()) + from * 2;
            int worst = 0;
            for (qint64 i = 0; i < (to - from) * 2; ++i)
                worst = std::max(worst, std::abs(int(c[i]) - int(o[i])));
            // IMA4 may differ by up to 127 because its blocks decode from the previous block's
            // value; every other format must match exactly.
            EXPECT_LE(worst, t.formatID == media::kAudioFormatAppleIMA4 ? 127 : 0)
                << "not the source's samples from " << from;
            QFile::remove(result.path);
        }
    }
}

TEST_F(TrimExportTest, ReplacesOnlyItsOwnEarlierCopy)
{
    const QString folder = home.makeFolder("F");
    const QString source = folder + "/take.wav";
    ASSERT_TRUE(makeSource(source, kSourceKinds[0].encoder));
    const QString name = folder + "/Trim_2026_Dec_14_13_05_09.wav";

    // Another copy made in the same second is kept; this one takes a free name.
    const QString other = home.makeFile("F/Trim_2026_Dec_14_13_05_09.wav", "someone else's");
    AudioTrimExport exporter(source, "take.wav", folder);
    auto first = run(exporter, 0.0, 1.0);
    ASSERT_EQ(first.status, AudioTrimExport::Status::Completed);
    EXPECT_EQ(first.path, folder + "/Trim_2026_Dec_14_13_05_09_1.wav");
    EXPECT_EQ(readAll(other), "someone else's");
    EXPECT_EQ(testsupport::probe(first.path).samples, kRate);

    // Its own copy is replaced, at the same path.
    auto second = run(exporter, 0.0, 2.0);
    ASSERT_EQ(second.status, AudioTrimExport::Status::Completed);
    EXPECT_EQ(second.path, first.path);
    EXPECT_EQ(testsupport::probe(second.path).samples, 2 * kRate);

    // Once another file took its place, that one stays and the copy moves on.
    QFile::remove(second.path);
    home.makeFile("F/Trim_2026_Dec_14_13_05_09_1.wav", "taken meanwhile");
    auto third = run(exporter, 0.5, 1.0);
    ASSERT_EQ(third.status, AudioTrimExport::Status::Completed);
    EXPECT_EQ(third.path, folder + "/Trim_2026_Dec_14_13_05_09_2.wav");
    EXPECT_EQ(readAll(folder + "/Trim_2026_Dec_14_13_05_09_1.wav"), "taken meanwhile");
    // The listing shows that no other file, temporary or partial, was left behind.
    EXPECT_EQ(entries(folder), (QStringList{"Trim_2026_Dec_14_13_05_09.wav", "Trim_2026_Dec_14_13_05_09_1.wav",
                                            "Trim_2026_Dec_14_13_05_09_2.wav", "take.wav"}));
    Q_UNUSED(name);
}

TEST_F(TrimExportTest, ASecondRequestJoinsTheRunningExport)
{
    const QString folder = home.makeFolder("F");
    const QString source = folder + "/take.m4a";
    // A 30 s source, so the first export is still running when the second request comes.
    ASSERT_TRUE(makeSource(source, kSourceKinds[2].encoder, 30.0));
    AudioTrimExport exporter(source, "take.m4a", folder);
    QList<AudioTrimExport::Result> results;
    ASSERT_TRUE(exporter.exportRange(1.0, 29.0, [&](const auto &r) { results << r; }));
    // Accepted while the first export runs; both callbacks then get that one export's result.
    ASSERT_TRUE(exporter.exportRange(2.0, 3.0, [&](const auto &r) { results << r; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return results.size() == 2; }, 30000));
    EXPECT_EQ(results[0].status, AudioTrimExport::Status::Completed);
    EXPECT_EQ(results[1].path, results[0].path);
    // Only one copy was written for the two requests.
    EXPECT_EQ(entries(folder), (QStringList{"Trim_2026_Dec_14_13_05_09.m4a", "take.m4a"}));
    // 28 s is the first request's range, 1 s to 29 s; the second range, 2 s to 3 s, was not
    // written on its own.
    EXPECT_NEAR(testsupport::probe(results[0].path).duration, 28.0, 0.3);
}

TEST_F(TrimExportTest, FailuresAndCancelLeaveNothing)
{
    const QString folder = home.makeFolder("F");
    // MP3 packets cannot go into an M4A.
    const QString mp3 = folder + "/song.m4a";
    // MP3 data under an m4a name: the output type taken from the name is AppleM4A, which cannot
    // take MP3 packets, so the export fails after it has started.
    ASSERT_TRUE(testsupport::makeAudio(mp3, "0.5*sin(2*PI*440*t)", 2.0, kRate, 1, {"-c:a", "libmp3lame", "-f", "mp3"}));
    const QString wav = folder + "/long.wav";
    ASSERT_TRUE(makeSource(wav, kSourceKinds[0].encoder, 60.0));
    // Every later block must leave the folder exactly as listed here.
    const QStringList before = entries(folder);

    {
        LogCatcher log;
        AudioTrimExport exporter(mp3, "song.m4a", folder);
        const auto result = run(exporter, 0.5, 1.5);
        EXPECT_EQ(result.status, AudioTrimExport::Status::Failed);
        EXPECT_TRUE(result.message.startsWith("Export failed: ")) << result.message.toStdString();
        // The same failure message must also appear in the log.
        EXPECT_TRUE(log.contains(result.message));
    }
    {
        // Nothing to export: a missing source, an empty or reversed range.
        AudioTrimExport missing(folder + "/gone.wav", "gone.wav", folder);
        // These are refused up front: exportRange returns false and the callback is never called.
        EXPECT_FALSE(missing.exportRange(0, 1, [](const auto &) { ADD_FAILURE(); }));
        AudioTrimExport reversed(wav, "long.wav", folder);
        EXPECT_FALSE(reversed.exportRange(2, 2, [](const auto &) { ADD_FAILURE(); }));
        EXPECT_FALSE(reversed.exportRange(3, 1, [](const auto &) { ADD_FAILURE(); }));
    }
    {
        LogCatcher log;
        AudioTrimExport exporter(wav, "long.wav", folder);
        int calls = 0;
        AudioTrimExport::Result result;
        ASSERT_TRUE(exporter.exportRange(0, 60, [&](const auto &r) {
            result = r;
            ++calls;
        }));
        // Cancelled at once on a 60 s source, so the export is still running when the cancel
        // arrives.
        exporter.cancel();
        ASSERT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, 30000));
        EXPECT_EQ(result.status, AudioTrimExport::Status::Cancelled);
        EXPECT_TRUE(log.contains("Export cancelled"));
    }
    for (bool deliver : {true, false}) {
        // Cancelled after the copy was complete but before its completion came: it goes again,
        // whether the completion still comes or the exporter goes first.
        SCOPED_TRACE(deliver);
        auto exporter = std::make_unique<AudioTrimExport>(wav, "long.wav", folder);
        AudioTrimExport::Result result;
        ASSERT_TRUE(exporter->exportRange(0, 0.5, [&](const auto &r) { result = r; }));
        // Polls the session for up to 3000 × 10 ms = 30 s; msleep blocks without processing
        // events.
        for (int i = 0; i < 3000 && exporter->exportSession()->status() != media::ExportStatus::Completed; ++i)
            QThread::msleep(10);
        ASSERT_EQ(exporter->exportSession()->status(), media::ExportStatus::Completed);
        // The copy is already complete on disk when it is cancelled and its path cleared; in both
        // rounds it must still be removed.
        exporter->cancel();
        exporter->clearCopyPath();
        if (deliver) {
            // With events processed, the pending completion is delivered and reported as
            // Cancelled.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !exporter->isExporting(); }, 5000));
            EXPECT_EQ(result.status, AudioTrimExport::Status::Cancelled);
        }
        // In the round without delivery, the exporter is destroyed before its completion arrives.
        exporter.reset();
        EXPECT_EQ(entries(folder), before);
    }
    {
        // A screen that goes away mid-export leaves nothing either.
        auto exporter = std::make_unique<AudioTrimExport>(wav, "long.wav", folder);
        // Destroying the exporter mid-export must not call the callback; the 100 ms wait gives any
        // late work time to run before the final listing.
        ASSERT_TRUE(exporter->exportRange(0, 60, [](const auto &) { ADD_FAILURE(); }));
        exporter.reset();
        QTest::qWait(100);
    }
    EXPECT_EQ(entries(folder), before);
}

} // namespace
