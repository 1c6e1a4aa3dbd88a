/*
 * Checks DurationProbe's length in seconds against audio files built on the spot, mostly by one
 * ffmpeg run per test and sometimes by lame or by hand-made bytes. Covers each recording format,
 * files larger than a megabyte, frame-counted ADTS and MP3, takes cut short, MP3 runs joined end
 * to end, WAV and RF64 past 4 GiB, and inputs that are not audio at all. All tests share one
 * temporary folder that lives for the whole suite, so every file name is used by a single test.
 * The cache is cleared before each test, so cache-hit counts start at zero.
 */
#include "platform/media/probe/DurationProbe.h"
#include "support/AudioFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>

using media::DurationProbe;

namespace {

bool run(const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    return testsupport::runTool(program, args, out, 60000);
}

struct Tone {
    QString path;
    double seconds;
    QStringList options; // ffmpeg output options
};

// 16 kHz sine tones, all encoded by one ffmpeg run (one process start per test).
bool makeTones(const QList<Tone> &tones)
{
    // The lavfi source runs one second longer than the longest tone, so every output's "-t" ends
    // inside the source; with tones of 3.0 and 2.37 s the source lasts 4 s.
    double longest = 0;
    for (const Tone &t : tones)
        longest = std::max(longest, t.seconds);
    QStringList args = {"-v",
                        "error",
                        "-y",
                        "-f",
                        "lavfi",
                        "-i",
                        QString("sine=frequency=440:sample_rate=16000:duration=%1").arg(longest + 1)};
    // Each tone adds its own "-t", options and path after the shared input, so ffmpeg writes every
    // file from the same sine in one process.
    for (const Tone &t : tones)
        args << "-t" << QString::number(t.seconds) << t.options << t.path;
    return run("ffmpeg", args);
}

bool makeTone(const QString &path, double seconds, const QStringList &options)
{
    return makeTones({{path, seconds, options}});
}

// Number of packets (frames) ffprobe reads from the first audio stream.
qint64 packetCount(const QString &path)
{
    // Returns -1 when ffprobe fails; output that does not parse as a number gives 0 from
    // toLongLong, which callers reject with ASSERT_GT(..., 0).
    QByteArray out;
    if (!run("ffprobe",
             {"-v", "error", "-count_packets", "-select_streams", "a:0", "-show_entries", "stream=nb_read_packets",
              "-of", "csv=p=0", path},
             &out))
        return -1;
    return out.trimmed().toLongLong();
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    // A fatal assertion here returns only from this helper, not from the calling test, so a failed
    // open lets the test go on with the file missing.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

class DurationProbeTest : public ::testing::Test {
protected:
    // One folder for the whole suite, created before the first test and removed after the last, so
    // files from earlier tests stay on disk while later ones run.
    static void SetUpTestSuite() { dir = std::make_unique<QTemporaryDir>(); }
    static void TearDownTestSuite() { dir.reset(); }
    // Clearing the cache here means each test starts at cacheHits() == 0, which
    // CacheAnswersRepeatsAndNoticesChanges relies on.
    void SetUp() override { DurationProbe::clearCache(); }
    static QString path(const QString &name) { return dir->filePath(name); }
    static std::unique_ptr<QTemporaryDir> dir;
};
std::unique_ptr<QTemporaryDir> DurationProbeTest::dir;

struct FormatCase {
    const char *name;
    QStringList options;
    double seconds;
    // Used as the tolerance: the probe may be off by at most one whole packet, e.g. 4096 / 16000 =
    // 0.256 s for ALAC and 1 / 16000 for PCM.
    double packetSeconds; // one packet of the format at 16 kHz
};

TEST_F(DurationProbeTest, EachRecordingFormatWithinOnePacket)
{
    // The "odd" cases end at 2.37 s, a length that is not a whole number of packets, so the last
    // packet is only partly filled.
    const FormatCase cases[] = {
        {"take.m4a", {"-c:a", "alac", "-f", "ipod"}, 3.0, 4096 / 16000.0},
        {"odd.m4a", {"-c:a", "alac", "-f", "ipod"}, 2.37, 4096 / 16000.0},
        {"take16.wav", {"-c:a", "pcm_s16le"}, 3.0, 1 / 16000.0},
        {"take8.wav", {"-c:a", "pcm_u8"}, 3.0, 1 / 16000.0},
        {"take.caf", {"-c:a", "adpcm_ima_qt"}, 3.0, 64 / 16000.0},
        {"odd.caf", {"-c:a", "adpcm_ima_qt"}, 2.37, 64 / 16000.0},
        {"take.mp4", {"-c:a", "aac"}, 3.0, 1024 / 16000.0},
        {"take.mp3", {"-c:a", "libmp3lame", "-b:a", "32k"}, 3.0, 576 / 16000.0},
        {"stereo44.mp3", {"-c:a", "libmp3lame", "-ac", "2", "-ar", "44100"}, 2.5, 1152 / 44100.0},
    };
    QList<Tone> tones;
    for (const FormatCase &c : cases)
        tones.append({path(c.name), c.seconds, c.options});
    // All nine files come from a single ffmpeg run, so a failure here stops the test before any
    // probe is made.
    ASSERT_TRUE(makeTones(tones));
    for (const FormatCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(DurationProbe::probe(path(c.name)), c.seconds, c.packetSeconds);
    }
}

TEST_F(DurationProbeTest, LargeFilesOfTheFormatsParsedFromTheirBytes)
{
    // Past a megabyte the bytes come from a mapping rather than a read: same answers.
    const QStringList big = {"-ar", "48000", "-ac", "2"};
    // The WAV and CAF use 48 kHz stereo and run long enough to pass a megabyte, which the size
    // assertions below check before probing.
    const QString wav = path("big.wav"), caf = path("big.caf"), aac = path("small.aac"), mp3 = path("small.mp3");
    ASSERT_TRUE(makeTones({{wav, 12.0, big + QStringList{"-c:a", "pcm_s16le"}},
                           {caf, 25.0, big + QStringList{"-c:a", "adpcm_ima_qt"}},
                           {aac, 3.0, {"-c:a", "aac", "-f", "adts"}},
                           {mp3, 3.0, {"-c:a", "libmp3lame", "-write_xing", "0", "-id3v2_version", "0"}}}));
    ASSERT_GT(QFile(wav).size(), 1 << 20);
    ASSERT_GT(QFile(caf).size(), 1 << 20);
    EXPECT_NEAR(DurationProbe::probe(wav), 12.0, 1 / 48000.0);
    EXPECT_NEAR(DurationProbe::probe(caf), 25.0, 64 / 48000.0);

    // Frame-counted streams, joined end to end until they pass a megabyte.
    for (const QString &small : {aac, mp3}) {
        SCOPED_TRACE(small.toStdString());
        const QByteArray once = readAll(small);
        ASSERT_FALSE(once.isEmpty());
        // Enough copies to pass a megabyte with room to spare; e.g. a 24000-byte file gives
        // 1048576 / 24000 = 43, plus 2 is 45 copies, or 1080000 bytes.
        const int copies = int((1 << 20) / once.size()) + 2;
        const QString joined = small + ".joined." + QFileInfo(small).suffix();
        writeAll(joined, once.repeated(copies));
        const double seconds = DurationProbe::probe(small);
        ASSERT_GT(seconds, 2.9);
        // The joined file must equal the single file's length times the copy count, so every frame
        // of every copy is counted the same way.
        EXPECT_NEAR(DurationProbe::probe(joined), copies * seconds, 1e-6);
    }
}

TEST_F(DurationProbeTest, AdtsAndUntaggedMp3CountTheirFrames)
{
    // ADTS stores no length: frames x 1024 samples.
    const QString aac = path("take.aac");
    const QString wav = path("lame-in.wav");
    ASSERT_TRUE(makeTones({{aac, 3.0, {"-c:a", "aac", "-f", "adts"}}, {wav, 3.0, {"-c:a", "pcm_s16le"}}}));
    const qint64 aacFrames = packetCount(aac);
    ASSERT_GT(aacFrames, 0);
    // The duration must equal ffprobe's packet count times 1024 samples at 16 kHz exactly, not
    // just come near it.
    EXPECT_DOUBLE_EQ(DurationProbe::probe(aac), aacFrames * 1024 / 16000.0);
    EXPECT_NEAR(DurationProbe::probe(aac), 3.0, 2 * 1024 / 16000.0); // priming frame included

    // LAME without its info frame: 576-sample frames counted; with an ID3v2 tag in front.
    const QString bare = path("bare.mp3");
    // lame with "-t" writes no info frame, so the probe can only count frames; their number must
    // match ffprobe's, at 576 samples each.
    ASSERT_TRUE(run("lame", {"--quiet", "-t", wav, bare}));
    const qint64 frames = packetCount(bare);
    ASSERT_GT(frames, 0);
    EXPECT_DOUBLE_EQ(DurationProbe::probe(bare), frames * 576 / 16000.0);

    const QString tagged = path("tagged.mp3");
    ASSERT_TRUE(run("lame", {"--quiet", "-V5", "--id3v2-only", "--tt", "Take", wav, tagged}));
    EXPECT_NEAR(DurationProbe::probe(tagged), 3.0, 576 / 16000.0);
}

TEST_F(DurationProbeTest, TakesCutShortCountWhatIsThere)
{
    // A WAV whose header still claims the full length, as after a crash mid-take.
    const QString full = path("full.wav");
    const QString aac = path("cut-src.aac");
    ASSERT_TRUE(makeTones({{full, 2.0, {"-c:a", "pcm_s16le"}}, {aac, 2.0, {"-c:a", "aac", "-f", "adts"}}}));
    const QByteArray data = readAll(full);
    const QString cut = path("cut.wav");
    // 16000 samples of 2 bytes each is one second of the 16 kHz mono 16-bit tone, so 1.0 s of data
    // is left while the header still claims 2.0 s.
    writeAll(cut, data.left(data.size() - 16000 * 2)); // one second missing
    EXPECT_NEAR(DurationProbe::probe(cut), 1.0, 0.01);

    // An ADTS stream cut mid-frame: the complete frames count.
    const QByteArray adts = readAll(aac);
    const QString cutAac = path("cut.aac");
    // Half the stream plus three bytes most likely ends inside a frame; a 2 s tone cut this way
    // should give about one second, hence the 0.7 to 1.4 bounds.
    writeAll(cutAac, adts.left(adts.size() / 2 + 3));
    const double d = DurationProbe::probe(cutAac);
    EXPECT_GT(d, 0.7);
    EXPECT_LT(d, 1.4);
}

TEST_F(DurationProbeTest, AnythingThatIsNotAudioIsZero)
{
    writeAll(path("notes.txt"), "A few words about the take.\n");
    writeAll(path("empty.m4a"), QByteArray());
    writeAll(path("noise.mp3"), QByteArray(20000, '\x5a'));
    QByteArray sync(4000, '\0');
    sync[0] = '\xFF';
    sync[1] = '\xFB'; // one MPEG header and nothing after it
    writeAll(path("lone-header.mp3"), sync);
    const QString m4a = path("whole.m4a");
    // One ffmpeg run writes both a single-frame PNG and a 2 s ALAC M4A; the M4A is then cut to 600
    // bytes to make a damaged file.
    ASSERT_TRUE(run("ffmpeg", {"-v",
                               "error",
                               "-y",
                               "-f",
                               "lavfi",
                               "-i",
                               "color=c=red:s=16x16",
                               "-f",
                               "lavfi",
                               "-i",
                               "sine=sample_rate=16000:duration=2",
                               "-map",
                               "0:v",
                               "-frames:v",
                               "1",
                               path("cover.png"),
                               "-map",
                               "1:a",
                               "-c:a",
                               "alac",
                               "-f",
                               "ipod",
                               m4a}));
    writeAll(path("damaged.m4a"), readAll(m4a).left(600));
    QDir().mkpath(path("folder.wav"));
    // A FIFO with no writer would block a plain open; the probe must return without waiting on it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe.wav")).constData(), 0600), 0); // must not block

    // "missing.wav" is never created, so a path that does not exist is covered too; each entry
    // must come back as zero or less.
    for (const char *name : {"notes.txt", "empty.m4a", "noise.mp3", "lone-header.mp3", "cover.png", "damaged.m4a",
                             "folder.wav", "pipe.wav", "missing.wav"}) {
        SCOPED_TRACE(name);
        EXPECT_LE(DurationProbe::durationSeconds(path(name)), 0.0);
    }
}

TEST_F(DurationProbeTest, Mp3FilesJoinedEndToEndCountEveryRun)
{
    // Each run has its own Xing/Info and LAME header, as joining files with cat makes them.
    const QString a = path("run-a.mp3"), b = path("run-b.mp3"), c = path("run-c.mp3");
    ASSERT_TRUE(makeTones({{a, 2.0, {"-c:a", "libmp3lame", "-b:a", "32k"}},
                           {b, 3.0, {"-c:a", "libmp3lame", "-b:a", "32k"}},
                           {c, 1.5, {"-c:a", "libmp3lame", "-q:a", "4", "-id3v2_version", "0"}}}));
    const QByteArray ra = readAll(a), rb = readAll(b), rc = readAll(c);
    // An MP3 frame at 16 kHz is 576 samples, 0.036 s; each joined run may be off by about one
    // frame, so the tolerances scale with the number of runs.
    const double frame = 576 / 16000.0;
    // An APE tag (header, one item, footer) as some taggers leave at the end of a file.
    auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
    // The item is laid out as value length, flags, the key with its terminating zero byte, and
    // then the value, four bytes for "Take".
    const QByteArray item = le32(4) + le32(0) + "Title" + QByteArray(1, '\0') + "Take";
    const auto apePart = [&](quint32 flags) {
        // The size field counts the item plus the 32-byte footer, as the expression item.size() +
        // 32 shows.
        return "APETAGEX" + le32(2000) + le32(quint32(item.size() + 32)) + le32(1) + le32(flags) + QByteArray(8, '\0');
    };
    const QByteArray ape = apePart(0xA0000000) + item + apePart(0x80000000);

    struct Joined {
        const char *name;
        QByteArray bytes;
        double seconds;
        double tolerance;
    };
    const Joined cases[] = {
        {"two.mp3", ra + rb, 5.0, 2 * frame},
        {"three-vbr-last.mp3", ra + rb + rc, 6.5, 3 * frame},
        {"with-id3v1-between.mp3", ra + "TAG" + QByteArray(125, ' ') + rb, 5.0, 2 * frame},
        {"with-ape-between.mp3", ra + ape + rb + ape, 5.0, 2 * frame},
        // The second run cut short: its stated length is not there, its frames are counted.
        {"second-cut.mp3", ra + rb.left(rb.size() / 2), 3.5, 0.1},
    };
    for (const Joined &j : cases) {
        SCOPED_TRACE(j.name);
        writeAll(path(j.name), j.bytes);
        EXPECT_NEAR(DurationProbe::probe(path(j.name)), j.seconds, j.tolerance);
    }
}

TEST_F(DurationProbeTest, WavPastFourGigabytesReadsItsLengthFromRf64OrTheFileSize)
{
    // A small RF64 file as FFmpeg writes one.
    const QString rf64 = path("small-rf64.wav");
    ASSERT_TRUE(makeTone(rf64, 2.0, {"-c:a", "pcm_s16le", "-rf64", "always"}));
    ASSERT_EQ(readAll(rf64).left(4), "RF64");
    EXPECT_NEAR(DurationProbe::probe(rf64), 2.0, 1e-6);

    // Sparse takes past 4 GiB: 44.1 kHz stereo 16-bit, 4 bytes a frame.
    auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
    auto le64 = [](quint64 v) { return QByteArray(reinterpret_cast<const char *>(&v), 8); };
    const QByteArray fmt = "fmt " + le32(16) + QByteArray("\x01\x00\x02\x00", 4) + le32(44100) + le32(176400)
                           + QByteArray("\x04\x00\x10\x00", 4);
    // 5 GiB plus 7 s of 4-byte frames: 5368709120 + 1234800 = 5369943920 bytes, which is about
    // 30441.9 s at 44.1 kHz.
    const qint64 dataBytes = (qint64(5) << 30) + 4 * 44100 * 7; // 5 GiB and 7 s
    const double seconds = double(dataBytes / 4) / 44100;
    struct Big {
        const char *name;
        QByteArray header;
        qint64 fileSize;
    };
    // Both size fields hold the largest 32-bit value, so the length can only come from the file
    // size.
    const QByteArray riffHeader = "RIFF" + le32(0xFFFFFFFF) + "WAVE" + fmt + "data" + le32(0xFFFFFFFF);
    // The ds64 body is three 64-bit fields and a 32-bit table count, 28 bytes; the RIFF size is
    // the data size plus the 72 header bytes before the samples.
    const QByteArray ds64 = "ds64" + le32(28) + le64(quint64(dataBytes) + 72) + le64(quint64(dataBytes))
                            + le64(quint64(dataBytes / 4)) + le32(0);
    const QByteArray rf64Header = "RF64" + le32(0xFFFFFFFF) + "WAVE" + ds64 + fmt + "data" + le32(0xFFFFFFFF);
    const Big cases[] = {
        {"capped-riff.wav", riffHeader, riffHeader.size() + dataBytes},
        {"rf64.wav", rf64Header, rf64Header.size() + dataBytes},
        // RF64 with more after the data than the data itself (a trailing chunk).
        {"rf64-trailer.wav", rf64Header, rf64Header.size() + dataBytes + 4096},
    };
    for (const Big &b : cases) {
        SCOPED_TRACE(b.name);
        QFile f(path(b.name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(b.header);
        // resize extends the file without writing the data, so the filesystem can keep it sparse
        // and the test needs no 5 GiB of real writes.
        ASSERT_TRUE(f.resize(b.fileSize));
        f.close();
        EXPECT_NEAR(DurationProbe::probe(path(b.name)), seconds, 1e-6);
    }
}

TEST_F(DurationProbeTest, CafChunkSizeNearTheLimitIsRefused)
{
    // A chunk whose size makes its end overflow must not send the parser before the buffer.
    QByteArray caf("caff\x00\x01\x00\x00", 8);
    caf += QByteArray("free\x7f\xff\xff\xff\xff\xff\xff\xf0", 12);
    // Only 64 bytes follow the chunk header, far less than any large declared chunk size, so the
    // file must be refused rather than read past its end.
    caf += QByteArray(64, '\0');
    writeAll(path("huge-chunk.caf"), caf);
    EXPECT_LE(DurationProbe::probe(path("huge-chunk.caf")), 0.0);
}

TEST_F(DurationProbeTest, CacheAnswersRepeatsAndNoticesChanges)
{
    const QString file = path("cached.wav");
    ASSERT_TRUE(makeTone(file, 2.0, {"-c:a", "pcm_s16le"}));
    EXPECT_NEAR(DurationProbe::durationSeconds(file), 2.0, 1e-6);
    // The first call reads the file and the second is answered from the cache, which takes the
    // count from 0 to 1.
    EXPECT_EQ(DurationProbe::cacheHits(), 0u);
    EXPECT_NEAR(DurationProbe::durationSeconds(file), 2.0, 1e-6);
    EXPECT_EQ(DurationProbe::cacheHits(), 1u);

    // Re-recorded under the same name: new size, new answer.
    ASSERT_TRUE(makeTone(file, 4.0, {"-c:a", "pcm_s16le"}));
    EXPECT_NEAR(DurationProbe::durationSeconds(file), 4.0, 1e-6);
    EXPECT_EQ(DurationProbe::cacheHits(), 1u);

    // Same size, later modification time: read again.
    const QByteArray data = readAll(file);
    QByteArray altered = data;
    // Flipping one bit of the last byte keeps the size the same, so only the modification time set
    // below can tell the cache that the file changed.
    altered[altered.size() - 1] = char(altered.back() ^ 1);
    writeAll(file, altered);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    f.close();
    EXPECT_NEAR(DurationProbe::durationSeconds(file), 4.0, 1e-6);
    EXPECT_EQ(DurationProbe::cacheHits(), 1u);

    // After clearing, the hit counter is back at 0 and the next call reads the file again.
    DurationProbe::clearCache();
    EXPECT_NEAR(DurationProbe::durationSeconds(file), 4.0, 1e-6);
    EXPECT_EQ(DurationProbe::cacheHits(), 0u);
}

TEST_F(DurationProbeTest, ConcurrentCallersAgree)
{
    const QString wav = path("c.wav"), mp3 = path("c.mp3");
    ASSERT_TRUE(makeTones({{wav, 1.0, {"-c:a", "pcm_s16le"}}, {mp3, 2.0, {"-c:a", "libmp3lame"}}}));
    // 400 jobs: odd indices probe the 1 s WAV and even ones the 2 s MP3, and every 50th job clears
    // the cache first, so reads, cache hits and clears run at the same time.
    QList<int> jobs(400);
    std::iota(jobs.begin(), jobs.end(), 0);
    const QList<double> results = QtConcurrent::blockingMapped(jobs, [&](int i) {
        if (i % 50 == 0)
            DurationProbe::clearCache();
        return DurationProbe::durationSeconds(i % 2 ? wav : mp3);
    });
    for (int i = 0; i < results.size(); ++i)
        ASSERT_NEAR(results[i], i % 2 ? 1.0 : 2.0, 576 / 16000.0) << i;
}

} // namespace
