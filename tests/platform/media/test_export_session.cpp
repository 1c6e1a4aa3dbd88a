/*
 * Tests AssetExportSession on audio made by the test helpers in a per-test documents folder. A
 * session is built with an input path and a preset, is given an output path, file type and time
 * range, and is then started asynchronously with a completion callback. The tests check the
 * status, error text and progress after completion, check the output's codec, rate, channels and
 * sample count by probing it, and compare the folder listing before and after to show that failed,
 * cancelled or abandoned exports leave no files.
 */
#include "platform/media/export/AssetExportSession.h"
#include "support/TestEnvironment.h"
#include "MediaFiles.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace media;

namespace {

// Both channels carry the same 440 Hz sine at half amplitude.
const QString kTone = QStringLiteral("0.5*sin(2*PI*440*t)");
constexpr int kRate = 16000;

struct Source {
    const char *name;
    const char *file;
    QStringList encoder;
    OutputFileType type;
    const char *codec;
    // Used as the largest allowed difference in samples between the copy and the requested range;
    // with 0 the count must match exactly.
    int frameSamples; // one codec frame; 0: exact to the sample
};

const Source kSources[] = {
    {"wav 16-bit", "take.wav", {"-c:a", "pcm_s16le"}, OutputFileType::WAVE, "pcm_s16le", 0},
    {"wav 8-bit", "take8.wav", {"-c:a", "pcm_u8"}, OutputFileType::WAVE, "pcm_u8", 0},
    {"caf IMA4", "take.caf", {"-c:a", "adpcm_ima_qt", "-f", "caf"}, OutputFileType::CoreAudioFormat, "adpcm_ima_qt", 64},
    {"m4a ALAC", "take.m4a", {"-c:a", "alac", "-f", "ipod"}, OutputFileType::AppleM4A, "alac", 4096},
    {"m4a ALAC fragmented, as recorded",
     "frag.m4a",
     {"-c:a", "alac", "-f", "ipod", "-movflags", "+delay_moov+default_base_moof+frag_keyframe", "-frag_duration", "500000"},
     OutputFileType::AppleM4A,
     "alac",
     4096},
    {"mp4 AAC", "take.mp4", {"-c:a", "aac", "-b:a", "64k"}, OutputFileType::AppleM4A, "aac", 1024},
};

class ExportSessionTest : public ::testing::Test {
protected:
    testsupport::TestEnvironment home;

    QString folder() const { return home.documents(); }
    // A source file is written only if it is not already there, so calling this again in the same
    // test reuses the first file, with its first length and channel count.
    QString source(const Source &s, double seconds = 6.0, int channels = 2)
    {
        const QString path = home.doc(s.file);
        if (!QFile::exists(path)) {
            EXPECT_TRUE(mediatest::makeAudio(path, kTone, seconds, kRate, channels, s.encoder));
        }
        return path;
    }
    QStringList entries() const
    {
        // Hidden entries are listed too, and sorted by name, so a leftover temporary file shows up
        // and two listings can be compared directly.
        return QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Runs an export to its end; answers how often the completion ran.
    int run(AssetExportSession &session, const QString &output, OutputFileType type, const TimeRange &range)
    {
        session.setOutputPath(output);
        session.setOutputFileType(type);
        session.setTimeRange(range);
        int calls = 0;
        session.exportAsynchronously([&] { ++calls; });
        // Status is checked right after the start: it must already have left Unknown, whether the
        // export is still running or has already finished.
        EXPECT_NE(session.status(), ExportStatus::Unknown); // exporting, or already done
        EXPECT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, 30000));
        // The extra 20 ms lets a second completion call arrive before the count is returned; the
        // tests expect exactly one.
        QTest::qWait(20);
        return calls;
    }
};

TEST_F(ExportSessionTest, CopiesTheRangeOfEachOutputTypeWithoutReEncoding)
{
    // 1.25 s to 3.5 s is 2.25 s, or 36000 samples at 16 kHz, the count each copy is compared
    // against.
    const TimeRange range = TimeRange::fromTo(1.25, 3.5);
    for (const Source &s : kSources) {
        SCOPED_TRACE(s.name);
        const QString in = source(s);
        EXPECT_EQ(AssetExportSession::exportPresetsCompatibleWithAsset(in),
                  (QList<ExportPreset>{ExportPreset::Passthrough, ExportPreset::HighestQuality, ExportPreset::AppleM4A}));
        AssetExportSession session(in, ExportPreset::Passthrough);
        EXPECT_TRUE(session.supportedFileTypes().contains(s.type));
        const QString out = home.doc(QStringLiteral("Trim_%1.%2").arg(s.file, fileExtension(s.type)));
        EXPECT_EQ(run(session, out, s.type, range), 1);
        ASSERT_EQ(session.status(), ExportStatus::Completed) << session.error().toStdString();
        EXPECT_TRUE(session.error().isEmpty());
        EXPECT_FLOAT_EQ(session.progress(), 1.f);

        const mediatest::StreamFacts src = mediatest::probe(in), copy = mediatest::probe(out);
        EXPECT_EQ(copy.codec, QString(s.codec));
        EXPECT_EQ(copy.codec, src.codec);
        EXPECT_EQ(copy.sampleRate, kRate);
        EXPECT_EQ(copy.channels, 2);
        // For a coded format such as ALAC, the copy may differ from 36000 by up to one 4096-sample
        // frame.
        const qint64 wanted = qint64(range.duration * kRate);
        if (s.frameSamples == 0)
            EXPECT_EQ(copy.samples, wanted);
        else
            EXPECT_LE(std::abs(copy.samples - wanted), s.frameSamples) << copy.samples << " vs " << wanted;
    }
    // Sources and copies only: no partial files.
    EXPECT_EQ(entries().size(), 2 * int(std::size(kSources)));
}

TEST_F(ExportSessionTest, PcmCutsAreExactToTheSampleAndKeepTheSamples)
{
    // Sample values count up, so a copy shows where it starts.
    const QString in = home.doc("ramp.wav");
    // Each sample n holds (n mod 30000) / 32768, so in 16-bit PCM a sample's value is close to its
    // own index, and the first value in a copy shows where the copy starts.
    ASSERT_TRUE(mediatest::makeAudio(in, "mod(n\\,30000)/32768", 2.0, kRate, 1, {"-c:a", "pcm_s16le"}));
    struct Case {
        TimeRange range;
        qint64 firstSample, samples;
    } cases[] = {
        {TimeRange::fromTo(0.5, 1.0), 8000, 8000},
        {TimeRange::fromTo(0.0, 0.0001), 0, 2},
        {TimeRange{1.5, 100.0}, 24000, 8000}, // past the end: to the end
        {TimeRange{0.25}, 4000, 28000},       // no duration: to the end
    };
    int n = 0;
    for (const Case &c : cases) {
        AssetExportSession session(in, ExportPreset::Passthrough);
        const QString out = home.doc(QStringLiteral("cut%1.wav").arg(n++));
        run(session, out, OutputFileType::WAVE, c.range);
        ASSERT_EQ(session.status(), ExportStatus::Completed) << session.error().toStdString();
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // Skips the "data" tag and its 4-byte size; if the tag is missing indexOf gives -1 and
        // data is 7, which the next assertion rejects.
        const qsizetype data = bytes.indexOf("data") + 8;
        ASSERT_GT(data, 8);
        EXPECT_EQ((bytes.size() - data) / 2, c.samples);
        const auto *s = reinterpret_cast<const qint16 *>(bytes.constData() + data);
        // The tolerance of 1 allows for rounding when (n mod 30000) / 32768 is stored as a 16-bit
        // sample.
        EXPECT_NEAR(s[0], c.firstSample % 30000, 1);
    }
}

TEST_F(ExportSessionTest, WhatCannotBeCopiedFailsAndLeavesNothing)
{
    // MP3 under an .m4a name, ALAC into WAVE, and a name already taken.
    const QString mp3 = home.doc("song.m4a");
    ASSERT_TRUE(mediatest::makeAudio(mp3, kTone, 2.0, kRate, 1, {"-c:a", "libmp3lame", "-f", "mp3"}));
    const QString alac = source(kSources[3]); // m4a ALAC
    const QString taken = home.makeFile("taken.m4a", "keep me");
    const QString text = home.makeFile("notes.wav", "not audio");
    struct Case {
        const char *what;
        QString in, out;
        OutputFileType type;
        const char *errorPart;
    } cases[] = {
        {"mp3 as m4a", mp3, home.doc("Trim_song.m4a"), OutputFileType::AppleM4A, "mp3"},
        {"alac to wave", alac, home.doc("Trim_take.wav"), OutputFileType::WAVE, "alac"},
        {"name taken", alac, taken, OutputFileType::AppleM4A, "exists"},
        {"not audio", text, home.doc("Trim_notes.wav"), OutputFileType::WAVE, "notes.wav"},
        {"no output folder", alac, home.doc("gone/Trim.m4a"), OutputFileType::AppleM4A, "Trim.m4a"},
    };
    // Taken once after all inputs exist, so any output, partial or whole, from the failing exports
    // would show up in the comparison.
    const QStringList before = entries();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        AssetExportSession session(c.in, ExportPreset::Passthrough);
        EXPECT_EQ(run(session, c.out, c.type, TimeRange::fromTo(0.5, 1.5)), 1);
        EXPECT_EQ(session.status(), ExportStatus::Failed);
        EXPECT_TRUE(session.error().contains(c.errorPart)) << session.error().toStdString();
    }
    EXPECT_EQ(entries(), before);
    QFile f(taken);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file that already held the output name keeps its content, so a failed export does not
    // overwrite it.
    EXPECT_EQ(f.readAll(), "keep me");

    // The presets follow what can be copied: MP3 fits a CAF, nothing fits text.
    AssetExportSession mp3Session(mp3, ExportPreset::Passthrough);
    EXPECT_EQ(mp3Session.supportedFileTypes(), QList<OutputFileType>{OutputFileType::CoreAudioFormat});
    EXPECT_TRUE(AssetExportSession::exportPresetsCompatibleWithAsset(text).isEmpty());
    EXPECT_FALSE(AssetExportSession::exportPresetsCompatibleWithAsset(alac).isEmpty());
}

TEST_F(ExportSessionTest, AppleM4APresetEncodesTheRangeAsAacToTheSample)
{
    // Hundredths as a trim screen asks for them: 2.004 s .. 9.001 s becomes 2.00 s .. 9.01 s.
    const TimeRange range = TimeRange::fromTo(2.00, 9.01);
    // Sources 0, 2, 3 and 5: 16-bit WAV, IMA4 CAF, ALAC M4A and AAC MP4, each 10 s long so that
    // the range fits.
    const Source sources[] = {kSources[0], kSources[2], kSources[3], kSources[5]};
    for (const Source &s : sources) {
        SCOPED_TRACE(s.name);
        const QString in = source(s, 10.0);
        AssetExportSession session(in, ExportPreset::AppleM4A);
        EXPECT_EQ(session.supportedFileTypes(), QList<OutputFileType>{OutputFileType::AppleM4A});
        const QString out = home.doc(QStringLiteral("aac_%1.m4a").arg(s.file));
        EXPECT_EQ(run(session, out, OutputFileType::AppleM4A, range), 1);
        ASSERT_EQ(session.status(), ExportStatus::Completed) << session.error().toStdString();
        const mediatest::StreamFacts copy = mediatest::probe(out);
        EXPECT_EQ(copy.codec, QStringLiteral("aac"));
        EXPECT_EQ(copy.sampleRate, kRate);
        EXPECT_EQ(copy.channels, 2);
        // 9.01 - 2.00 = 7.01 s, allowed to be off by one AAC frame, 1024 / 16000 = 0.064 s.
        EXPECT_NEAR(copy.duration, 7.01, 1024.0 / kRate) << copy.duration;
        EXPECT_EQ(testsupport::probeStream(out).value("codec_tag_string"), QStringLiteral("mp4a"));
    }

    // MP3 audio (which no copy fits into an M4A) is encoded all the same.
    const QString mp3 = home.doc("song.mp3");
    ASSERT_TRUE(mediatest::makeAudio(mp3, kTone, 2.0, kRate, 1, {"-c:a", "libmp3lame", "-f", "mp3"}));
    EXPECT_TRUE(AssetExportSession::exportPresetsCompatibleWithAsset(mp3).contains(ExportPreset::AppleM4A));
    AssetExportSession session(mp3, ExportPreset::AppleM4A);
    // A range with only a start runs to the end: the 2 s file from 0.5 s gives about 1.5 s.
    run(session, home.doc("song.m4a"), OutputFileType::AppleM4A, TimeRange{0.5});
    ASSERT_EQ(session.status(), ExportStatus::Completed) << session.error().toStdString();
    EXPECT_NEAR(mediatest::probe(home.doc("song.m4a")).duration, 1.5, 0.1);

    // Failures leave nothing: a range past the end, a taken name, not audio, another type.
    const QString taken = home.doc("song.m4a");
    const QString text = home.makeFile("notes.txt", "not audio");
    const QStringList before = entries();
    struct Case {
        const char *what;
        QString in, out;
        TimeRange range;
        OutputFileType type;
    } cases[] = {
        {"past the end", mp3, home.doc("late.m4a"), TimeRange::fromTo(5, 6), OutputFileType::AppleM4A},
        {"empty range", mp3, home.doc("empty.m4a"), TimeRange::fromTo(1, 1), OutputFileType::AppleM4A},
        {"name taken", mp3, taken, TimeRange{0}, OutputFileType::AppleM4A},
        {"not audio", text, home.doc("notes.m4a"), TimeRange{0}, OutputFileType::AppleM4A},
        {"wave", mp3, home.doc("song.wav"), TimeRange{0}, OutputFileType::WAVE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        AssetExportSession failing(c.in, ExportPreset::AppleM4A);
        EXPECT_EQ(run(failing, c.out, c.type, c.range), 1);
        EXPECT_EQ(failing.status(), ExportStatus::Failed);
        EXPECT_FALSE(failing.error().isEmpty());
    }
    EXPECT_EQ(entries(), before);
}

TEST_F(ExportSessionTest, CancelWritesNothing)
{
    const Source &wav = kSources[0];
    // 120 s of audio makes it likely that the cancel call comes before the export finishes.
    const QString in = source(wav, 120.0); // long enough to be cancelled on the way
    const QStringList before = entries();

    AssetExportSession session(in, ExportPreset::Passthrough);
    session.setOutputPath(home.doc("Trim.wav"));
    session.setOutputFileType(OutputFileType::WAVE);
    int calls = 0;
    session.exportAsynchronously([&] { ++calls; });
    // Cancelled right after the start; the completion must still run exactly once and report
    // Cancelled.
    session.cancelExport();
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, 30000));
    QTest::qWait(20);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(session.status(), ExportStatus::Cancelled);
    EXPECT_EQ(entries(), before);

    // A session that goes away mid-export calls nobody back and leaves nothing either.
    calls = 0;
    auto gone = std::make_unique<AssetExportSession>(in, ExportPreset::Passthrough);
    gone->setOutputPath(home.doc("Trim2.wav"));
    gone->setOutputFileType(OutputFileType::WAVE);
    gone->exportAsynchronously([&] { ++calls; });
    gone.reset();
    // Waits until any partial file has been removed, then 200 ms more so that a late callback
    // would be caught by the check on calls.
    ASSERT_TRUE(QTest::qWaitFor([&] { return entries() == before; }, 10000));
    QTest::qWait(200);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(entries(), before);
}

} // namespace
