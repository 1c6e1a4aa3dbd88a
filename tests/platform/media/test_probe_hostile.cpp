// Files a stranger can put in the library: the probe answers each quickly, without a crash,
// a hang or a large allocation, and reads only the file itself.
#include "platform/media/probe/DurationProbe.h"
#include "probe_test_util.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <random>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using media::DurationProbe;
using namespace probetest;

namespace {

// On Linux, ru_maxrss is the process's peak resident size in kilobytes. It only grows, so the
// difference across a probe shows how far that probe raised the peak.
long maxRssKb()
{
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Bytes this process has read so far (read and pread calls).
qint64 bytesReadSoFar()
{
    // Returns -1 if the file cannot be opened or has no rchar line. The count covers every thread
    // of the process, so reads on other threads are included too.
    QFile io("/proc/self/io");
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

// Probes on another thread; a probe that blocks on a FIFO is released by opening the FIFOs
// for writing, so a hang fails the test instead of stalling the suite.
double probeWithin(const QString &path, const QStringList &fifos, bool *timedOut)
{
    // The lambda copies the path so the worker thread does not depend on the caller's frame. get()
    // below still waits for the probe, which is why a blocked probe must be released first.
    auto result = std::async(std::launch::async, [path] { return DurationProbe::probe(path); });
    *timedOut = result.wait_for(std::chrono::seconds(10)) != std::future_status::ready;
    if (*timedOut) {
        // A non-blocking open for writing succeeds only if some reader already has the FIFO open,
        // here the stuck probe. Closing it at once gives that reader end-of-file, so the probe can
        // return.
        for (const QString &fifo : fifos) {
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
    }
    return result.get();
}

// Each test gets a fresh temporary directory, removed when the fixture is destroyed.
class ProbeHostileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }
};

TEST_F(ProbeHostileTest, EachHostileFileIsAnsweredAtOnceWithoutCrashHangOrLargeAllocation)
{
    // Content that only other demuxers (MPEG-TS and -PS, playlists) would take.
    ASSERT_TRUE(makeTone(path("src.ts"), 0.3, {"-c:a", "mp2", "-f", "mpegts"}));
    // Both sources last 0.3 s, which is why every case below must answer at most 1 s.
    ASSERT_TRUE(makeTone(path("src.mpg"), 0.3, {"-c:a", "mp2", "-f", "mpeg"}));
    const QByteArray ts = readAll(path("src.ts")), ps = readAll(path("src.mpg"));
    // A probe that opens either FIFO for reading would block until a writer appears; probeWithin
    // supplies one only after the timeout.
    ASSERT_TRUE(::mkfifo(QFile::encodeName(path("pipe.ts")).constData(), 0600) == 0);
    ASSERT_TRUE(::mkfifo(QFile::encodeName(path("elsewhere.ts")).constData(), 0600) == 0);
    const QStringList fifos{path("pipe.ts"), path("elsewhere.ts")};
    // The playlist names pipe.ts relative to its own directory; the Elsewhere case names the other
    // FIFO by absolute path.
    const QByteArray playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\npipe.ts\n#EXT-X-ENDLIST\n";

    // A compressed WAV (no sample count of its own) with one chunk claiming a gigabyte.
    const QByteArray mp3Fmt = fmtChunk(0x55, 1, 16000, 0);
    // Builds a RIFF/WAVE file with the compressed fmt chunk, then the given chunk, then a 64-byte
    // data chunk. The RIFF size is the body size, so only the inner chunk lies about its length.
    auto wavWith = [&](const QByteArray &chunk) {
        const QByteArray body = "WAVE" + mp3Fmt + chunk + "data" + le32(64) + QByteArray(64, '\x11');
        return "RIFF" + le32(quint32(body.size())) + body;
    };

    struct Case {
        QString name;
        QByteArray bytes;
    };
    // Every name carries an audio extension that its content does not match. The playlists, the
    // concat list, the truncated and whole TS and PS streams, and WAVs whose chunk sizes claim far
    // more than the file holds all must be answered from the file alone.
    const QList<Case> cases = {
        {"Meeting.m4a", playlist},
        {"Elsewhere.m4a", "#EXTM3U\n#EXTINF:1,\n" + QFile::encodeName(path("elsewhere.ts")) + "\n#EXT-X-ENDLIST\n"},
        {"Concat.m4a", "ffconcat version 1.0\nfile pipe.ts\n"},
        {"ts-207.m4a", ts.left(207)},
        {"ts-376.mp3", ts.left(376)},
        {"ts-564.wav", ts.left(564)},
        {"ts-whole.m4a", ts},
        {"ps-207.mp3", ps.left(207)},
        {"ps-618.m4a", ps.left(618)},
        {"ps-whole.aac", ps},
        {"bext.wav", wavWith("bext" + le32(0x40000000) + QByteArray(700, 'b'))},
        {"list.wav", wavWith("LIST" + le32(0x3FFFFFF0) + "INFO" + "INAM" + le32(0x3FFFFF00) + "Take")},
        {"id3.wav", wavWith("ID3 " + le32(0x4B000000) + "ID3\x04" + QByteArray(6, '\x7f'))},
        {"data-first.wav", "RIFF" + le32(0xFFFFFFF0) + "WAVE" + "data" + le32(0xFFFFFFF0) + QByteArray(32, '\0')},
    };
    // Everything is written before any probe runs, so a probe that follows a reference finds its
    // target present.
    for (const Case &c : cases)
        ASSERT_TRUE(writeAll(path(c.name), c.bytes)) << c.name.toStdString();

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // The peak size is read per case, so one case's growth is not blamed on the next.
        const long rssBefore = maxRssKb();
        bool timedOut = false;
        const double seconds = probeWithin(path(c.name), fifos, &timedOut);
        EXPECT_FALSE(timedOut) << "the probe blocked";
        EXPECT_GE(seconds, 0.0);
        EXPECT_LE(seconds, 1.0);
        // 64 × 1024 kilobytes is 64 MiB of extra peak resident size allowed per probe.
        EXPECT_LT(maxRssKb() - rssBefore, 64 * 1024) << "kilobytes more at the peak";
    }
}

TEST_F(ProbeHostileTest, FileRewrittenWhileItIsProbedNeverKillsTheProcess)
{
    // Large enough to be read in many blocks, and counted frame by frame (no stored length).
    const QString mp3 = path("rewritten.mp3");
    // With no Xing header and no ID3 tag, the length can only come from counting frames. At 128
    // kbit/s, 240 s is about 3,840,000 bytes, which passes the 2 MiB check below.
    ASSERT_TRUE(makeTone(mp3, 240, {"-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0", "-id3v2_version", "0"}));
    const QByteArray whole = readAll(mp3);
    ASSERT_GT(whole.size(), 2 << 20);
    const double full = DurationProbe::probe(mp3);
    ASSERT_NEAR(full, 240, 0.1);

    std::atomic<bool> stop{false};
    // The writer thread repeatedly cuts the file to 4096 bytes and then writes it back whole, so
    // concurrent probes see it shrink and grow in the middle of a read.
    std::thread writer([&] {
        const QByteArray name = QFile::encodeName(mp3);
        while (!stop) {
            const int fd = ::open(name.constData(), O_WRONLY);
            // The open is simply retried until it succeeds.
            if (fd < 0)
                continue;
            ::ftruncate(fd, 4096);
            // The short pause keeps the file truncated long enough for a probe to run into the
            // short length.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            ::pwrite(fd, whole.constData(), size_t(whole.size()), 0);
            ::close(fd);
        }
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    int probes = 0;
    while (std::chrono::steady_clock::now() < end) {
        const double seconds = DurationProbe::probe(mp3);
        EXPECT_GE(seconds, 0.0);
        // Whatever moment a probe catches, it must return a length between zero and the full
        // length.
        EXPECT_LE(seconds, full + 0.01);
        ++probes;
    }
    stop = true;
    writer.join();
    // More than ten probes in 1.5 s shows the probe kept answering while the file changed under
    // it.
    EXPECT_GT(probes, 10);
}

TEST_F(ProbeHostileTest, HugeSparseMp3IsAnsweredFromWhatItHolds)
{
    // 3 s of frames, then 8 GB of nothing (a hole), then 2 s of frames at the very end.
    const QString head = path("head.mp3"), tail = path("tail.mp3");
    const QStringList bare{"-c:a", "libmp3lame", "-b:a", "64k", "-write_xing", "0", "-id3v2_version", "0"};
    ASSERT_TRUE(makeTone(head, 3.0, bare));
    ASSERT_TRUE(makeTone(tail, 2.0, bare, 880));
    const QByteArray a = readAll(head), b = readAll(tail);
    // 8 << 30 bytes is 8,589,934,592, an 8 GiB gap that occupies no disk blocks.
    const qint64 hole = qint64(8) << 30;
    const QString sparse = path("sparse.mp3"), ending = path("sparse-ending.mp3");
    // sparse.mp3 is the head followed by a hole running to the end of the file. sparse-ending.mp3
    // places the tail after the hole by seeking past the end before writing.
    for (const QString &p : {sparse, ending}) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(a);
        if (p == ending) {
            ASSERT_TRUE(f.seek(a.size() + hole));
            f.write(b);
        } else {
            ASSERT_TRUE(f.resize(a.size() + hole));
        }
    }
    const double headSeconds = DurationProbe::probe(head), tailSeconds = DurationProbe::probe(tail);
    ASSERT_NEAR(headSeconds, 3.0, 0.1);

    // The first file should measure as the head alone and the second as head plus tail. Both must
    // be exact counts rather than estimates, reached without reading much of the 8 GiB.
    for (const auto &[file, expected] : {std::pair{sparse, headSeconds}, std::pair{ending, headSeconds + tailSeconds}}) {
        SCOPED_TRACE(file.toStdString());
        const qint64 before = bytesReadSoFar();
        const auto info = DurationProbe::probeInfo(file);
        EXPECT_NEAR(info.seconds, expected, 0.001);
        EXPECT_FALSE(info.estimated);
        // Under 16 MiB read means the probe jumped over the hole instead of reading through it.
        EXPECT_LT(bytesReadSoFar() - before, qint64(16) << 20) << "bytes read";
    }
}

TEST_F(ProbeHostileTest, LongStretchOfJunkStopsTheCountAndTheRestIsEstimated)
{
    const QString head = path("j-head.mp3");
    ASSERT_TRUE(makeTone(head, 4.0, {"-c:a", "libmp3lame", "-b:a", "64k", "-write_xing", "0", "-id3v2_version", "0"}));
    const QByteArray frames = readAll(head);
    // 8 << 20 is 8 MiB of junk. The fixed seed makes the same bytes on every run.
    QByteArray junk(8 << 20, Qt::Uninitialized);
    std::mt19937 rng(7);
    for (char &c : junk)
        c = char(rng() & 0x7F); // never a sync byte
    const QString file = path("junk-between.mp3");
    // Real frames sit on both sides of the junk, so the second copy can only be reached by
    // skipping.
    ASSERT_TRUE(writeAll(file, frames + junk + frames));
    const double once = DurationProbe::probe(head);

    const qint64 before = bytesReadSoFar();
    const auto info = DurationProbe::probeInfo(file);
    EXPECT_TRUE(info.estimated);
    EXPECT_GT(info.seconds, once + 1.0) << "the frames after the junk are estimated, not dropped";
    // Reading less than 6 MiB of an 8 MiB junk run shows the count stopped partway and the rest
    // was estimated.
    EXPECT_LT(bytesReadSoFar() - before, qint64(6) << 20) << "bytes read";

    // Junk to the end of the file adds nothing.
    const QString trailing = path("junk-after.mp3");
    ASSERT_TRUE(writeAll(trailing, frames + junk));
    // With no frames after the junk, the result equals the clean head's length and nothing is
    // estimated.
    EXPECT_NEAR(DurationProbe::probe(trailing), once, 0.001);
}

} // namespace
