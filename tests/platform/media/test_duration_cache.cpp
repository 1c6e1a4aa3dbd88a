// The duration cache across launches, and probing off the main thread.
#include "platform/media/probe/DurationProbe.h"
#include "probe_test_util.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

using media::AsyncDurationProbe;
using media::DurationProbe;
using namespace probetest;

namespace {

// The DurationProbe cache is static and shared by every test, so it is cleared before and after
// each one.
class DurationCacheTest : public ::testing::Test {
protected:
    void SetUp() override { DurationProbe::clearCache(); }
    void TearDown() override { DurationProbe::clearCache(); }

    // What a new launch sees: the answers in memory are gone, the cache file stays.
    void relaunch()
    {
        // Pointing cacheDir elsewhere and then asking for any path makes the probe drop its
        // in-memory answers; restoring cacheDir means the next lookup reads the original cache
        // file, as a fresh launch would.
        foundation::Environment env = home.env();
        const QString cacheDir = env.cacheDir;
        env.cacheDir = home.root() + "/elsewhere";
        foundation::Environment::install(env);
        DurationProbe::cachedDuration(home.root()); // drops what is in memory
        env.cacheDir = cacheDir;
        foundation::Environment::install(env);
    }

    testsupport::TestEnvironment home;
};

TEST_F(DurationCacheTest, AnswersSurviveARelaunchUntilTheFileChanges)
{
    const QString a = home.doc("a.mp3"), b = home.doc("b.wav");
    // The MP3 is checked to within 0.1 s, while the PCM WAV must match to within 1e-6.
    ASSERT_TRUE(makeTone(a, 2.0, {"-c:a", "libmp3lame"}));
    ASSERT_TRUE(makeTone(b, 3.0, {"-c:a", "pcm_s16le"}));
    EXPECT_NEAR(DurationProbe::durationSeconds(a), 2.0, 0.1);
    EXPECT_NEAR(DurationProbe::durationSeconds(b), 3.0, 1e-6);
    ASSERT_TRUE(DurationProbe::saveCache());
    ASSERT_TRUE(QFileInfo(DurationProbe::cacheFile()).isFile());
    // The cache file is placed under the installed environment's cacheDir, which here lies inside
    // the test root.
    EXPECT_TRUE(DurationProbe::cacheFile().startsWith(home.root()));

    relaunch();
    // Answered from the file, without reading the recordings.
    ASSERT_TRUE(DurationProbe::cachedDuration(a));
    EXPECT_NEAR(DurationProbe::cachedDuration(a)->seconds, 2.0, 0.1);
    EXPECT_NEAR(DurationProbe::cachedDuration(b)->seconds, 3.0, 1e-6);

    // Same name, size and modification time, but another file (another inode): probed anew.
    const QString other = home.doc("other.wav");
    // A different tone of the same length and format produces the same size, which the next
    // assertion checks.
    ASSERT_TRUE(makeTone(other, 3.0, {"-c:a", "pcm_s16le"}, 880));
    ASSERT_EQ(QFileInfo(other).size(), QFileInfo(b).size());
    QFile f(other);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Copying b's modification time and then moving the file onto b's name makes name, size and
    // time all match, so only the file's identity differs, and the cached answer must be refused.
    ASSERT_TRUE(f.setFileTime(QFileInfo(b).lastModified(), QFileDevice::FileModificationTime));
    f.close();
    ASSERT_TRUE(QFile::remove(b));
    ASSERT_TRUE(QFile::rename(other, b));
    EXPECT_FALSE(DurationProbe::cachedDuration(b));

    // A changed size is noticed too.
    ASSERT_TRUE(makeTone(a, 4.0, {"-c:a", "libmp3lame"}));
    EXPECT_FALSE(DurationProbe::cachedDuration(a));
    EXPECT_NEAR(DurationProbe::durationSeconds(a), 4.0, 0.1);
}

TEST_F(DurationCacheTest, DamagedCacheFileStartsEmptyAndIsRewritten)
{
    const QString a = home.doc("a.wav");
    ASSERT_TRUE(makeTone(a, 1.0, {"-c:a", "pcm_s16le"}));
    EXPECT_NEAR(DurationProbe::durationSeconds(a), 1.0, 1e-6);
    ASSERT_TRUE(DurationProbe::saveCache());
    const QByteArray good = readAll(DurationProbe::cacheFile());

    // Four damaged contents: the good file cut short by five bytes, a short unrelated string, the
    // good file's first 12 bytes followed by 64 bytes of 0xff, and an empty file. Each round must
    // load as an empty cache, still probe correctly and save a good file, which the next round
    // overwrites again; the last save is good, so the final relaunch finds a.
    for (const QByteArray &damaged : {good.left(good.size() - 5), QByteArray("MMDC garbage"),
                                      good.left(12) + QByteArray(64, '\xff'), QByteArray()}) {
        ASSERT_TRUE(writeAll(DurationProbe::cacheFile(), damaged));
        relaunch();
        EXPECT_FALSE(DurationProbe::cachedDuration(a));
        EXPECT_NEAR(DurationProbe::durationSeconds(a), 1.0, 1e-6);
        ASSERT_TRUE(DurationProbe::saveCache());
    }
    relaunch();
    EXPECT_TRUE(DurationProbe::cachedDuration(a));
}

TEST_F(DurationCacheTest, AMissingCacheFolderIsMadeSoTheFirstLaunchsAnswersAreKept)
{
    // A first run on an account without ~/.cache: the cache folder lies two levels below
    // folders that do not exist yet.
    foundation::Environment env = home.env();
    // Two missing levels below the root; saveCache must create them and write durations.cache
    // there.
    env.cacheDir = home.root() + "/fresh-home/.cache/Murmelo";
    foundation::Environment::install(env);
    ASSERT_FALSE(QFileInfo::exists(home.root() + "/fresh-home"));

    const QString a = home.doc("a.wav");
    ASSERT_TRUE(makeTone(a, 1.0, {"-c:a", "pcm_s16le"}));
    EXPECT_NEAR(DurationProbe::durationSeconds(a), 1.0, 1e-6);
    ASSERT_TRUE(DurationProbe::saveCache());
    EXPECT_TRUE(QFileInfo(env.cacheDir + "/durations.cache").isFile());

    relaunch();
    ASSERT_TRUE(DurationProbe::cachedDuration(a)) << "the next launch probes nothing again";
    EXPECT_NEAR(DurationProbe::cachedDuration(a)->seconds, 1.0, 1e-6);
}

TEST_F(DurationCacheTest, AsyncProbeAnswersOnTheMainThreadAndOnlyOnce)
{
    const QStringList files{home.doc("1.wav"), home.doc("2.mp3"), home.doc("3.aac")};
    ASSERT_TRUE(makeTone(files[0], 1.0, {"-c:a", "pcm_s16le"}));
    ASSERT_TRUE(makeTone(files[1], 2.0, {"-c:a", "libmp3lame"}));
    ASSERT_TRUE(makeTone(files[2], 3.0, {"-c:a", "aac", "-f", "adts"}));

    AsyncDurationProbe async;
    QMap<QString, double> answers;
    bool allOnMain = true;
    // The third signal argument is ignored here; the lambda records whether every delivery ran on
    // the main thread and fails on any path answered twice.
    QObject::connect(&async, &AsyncDurationProbe::durationReady, [&](const QString &path, double seconds, bool) {
        allOnMain = allOnMain && QThread::currentThread() == QCoreApplication::instance()->thread();
        EXPECT_FALSE(answers.contains(path)) << "answered twice";
        answers.insert(path, seconds);
    });
    QSignalSpy finished(&async, &AsyncDurationProbe::finished);
    for (const QString &f : files) {
        // With nothing cached, request returns empty and queues the path; asking again while it is
        // queued adds nothing, so three files give three pending requests, not six.
        EXPECT_FALSE(async.request(f));
        EXPECT_FALSE(async.request(f)); // asked again while queued: still one answer
    }
    EXPECT_EQ(async.pendingCount(), 3);
    // QSignalSpy::wait runs the event loop for up to ten seconds, which lets the answers queued to
    // the main thread be delivered.
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_TRUE(allOnMain);
    ASSERT_EQ(answers.size(), 3);
    EXPECT_NEAR(answers[files[0]], 1.0, 1e-6);
    EXPECT_NEAR(answers[files[1]], 2.0, 0.1);
    EXPECT_NEAR(answers[files[2]], 3.0, 0.2);
    EXPECT_EQ(async.pendingCount(), 0);

    // Known now: answered at once, nothing queued; and written to the cache file.
    const auto cached = async.request(files[1]);
    ASSERT_TRUE(cached);
    EXPECT_NEAR(cached->seconds, 2.0, 0.1);
    EXPECT_EQ(async.pendingCount(), 0);
    // The file is polled for up to five seconds because it need not be written at the moment the
    // answers arrive.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(DurationProbe::cacheFile()).isFile(), 5000);
}

TEST_F(DurationCacheTest, CancelledRequestsAndRequestsOfAGoneProbeAreNeverDelivered)
{
    QStringList files;
    for (int i = 0; i < 6; ++i) {
        files << home.doc(QString("t%1.wav").arg(i));
        ASSERT_TRUE(makeTone(files.last(), 0.5 + i, {"-c:a", "pcm_s16le"}));
    }
    QStringList delivered;
    {
        auto async = std::make_unique<AsyncDurationProbe>();
        QObject::connect(async.get(), &AsyncDurationProbe::durationReady,
                         [&](const QString &path, double, bool) { delivered << path; });
        for (const QString &f : files)
            async->request(f);
        // Cancelling two of six leaves four pending, and only files[2] to files[5] are delivered;
        // sorting removes any dependence on delivery order.
        async->cancel(files[0]);
        async->cancel(files[1]);
        EXPECT_EQ(async->pendingCount(), 4);
        QSignalSpy finished(async.get(), &AsyncDurationProbe::finished);
        ASSERT_TRUE(finished.wait(10000));
        delivered.sort();
        EXPECT_EQ(delivered, files.mid(2));

        // Gone before its answers arrive: none is delivered, nothing crashes.
        DurationProbe::clearCache();
        for (const QString &f : files)
            async->request(f);
        async.reset();
    }
    delivered.clear();
    // The event loop runs for half a second so that any stray answer would have arrived by the
    // check.
    QTest::qWait(500);
    EXPECT_TRUE(delivered.isEmpty());

    // A receiver that is gone is not called either.
    AsyncDurationProbe async;
    auto receiver = std::make_unique<QObject>();
    int calls = 0;
    // The receiver is given as context, so destroying it disconnects the lambda before the answer
    // comes, and calls stays zero.
    QObject::connect(&async, &AsyncDurationProbe::durationReady, receiver.get(), [&] { ++calls; });
    DurationProbe::clearCache();
    async.request(files[3]);
    receiver.reset();
    QSignalSpy finished(&async, &AsyncDurationProbe::finished);
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(calls, 0);
}

} // namespace
