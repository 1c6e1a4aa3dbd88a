/*
 * Tests FolderListing, which reads a folder into lists of folder and file records (LibraryEntry
 * maps keyed by kFileName, kCount, kSize, kModDate, kDuration, kFileSize and kExtension), sorts
 * them by a numeric sort value and formats sizes and durations. Each test builds files in a
 * TestEnvironment's documents folder, calls read() or a helper on that path and checks record
 * fields by key. Audio comes from one ffmpeg run or from a fixture, so durations are real, while
 * other files are sparse, so their size costs no disk. The duration cache is cleared before each
 * test, since reads with CachedDurations depend on what was probed earlier.
 */
#include "library/FolderListing.h"

#include "platform/foundation/FileManager.h"
#include "platform/media/probe/DurationProbe.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// Bytes per megabyte (1024 × 1024), the divisor for the size fields.
constexpr qint64 MB = 1048576;

QStringList names(const QList<LibraryEntry> &entries)
{
    QStringList out;
    for (const LibraryEntry &e : entries)
        out << e.value(FolderListing::kFileName).toString();
    return out;
}

const LibraryEntry *find(const QList<LibraryEntry> &entries, const QString &name)
{
    // Returns a pointer into the list, which stays valid only while the list lives and is not
    // changed.
    for (const LibraryEntry &e : entries)
        if (e.value(FolderListing::kFileName).toString() == name)
            return &e;
    return nullptr;
}

class ListingTest : public ::testing::Test {
protected:
    // Clears the duration probe's cache so no duration probed in an earlier test is already
    // cached.
    void SetUp() override { media::DurationProbe::clearCache(); }

    // A file of the given size (sparse) and modification time.
    QString makeFile(const QString &relative, qint64 size, const QDateTime &modified = QDateTime())
    {
        const QString path = env.makeFile(relative, QByteArray());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadWrite));
        // resize makes the file sparse at the asked size; the time is set after it because writing
        // the size would change the modification time.
        EXPECT_TRUE(f.resize(size));
        if (modified.isValid()) {
            EXPECT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
        }
        return path;
    }

    testsupport::TestEnvironment env;
};

// Recordings of every format the recorder writes, made by one ffmpeg run.
bool makeRecordings(const QString &folder)
{
    QDir().mkpath(folder);
    const QString sine = "sine=frequency=440:sample_rate=%1:duration=%2";
    // Two sine inputs, 4 s at 16 kHz and 62 s at 8 kHz; every output maps one of them and cuts it
    // with -t, so one process writes all seven files.
    QStringList args = {
        "-v", "error", "-y", "-f", "lavfi", "-i", sine.arg(16000).arg(4), "-f", "lavfi", "-i", sine.arg(8000).arg(62)};
    const struct {
        const char *input, *name;
        double seconds;
        QStringList options;
    } outputs[] = {
        {"0:a", "three.wav", 3.0, {"-c:a", "pcm_s16le"}},
        {"1:a", "long.WAV", 61.9, {"-c:a", "pcm_u8"}},
        {"0:a", "lossless.m4a", 3.0, {"-c:a", "alac", "-f", "ipod"}},
        {"0:a", "ima.caf", 3.0, {"-c:a", "adpcm_ima_qt"}},
        {"0:a", "aac.mp4", 3.0, {"-c:a", "aac"}},
        {"0:a", "adts.aac", 2.5, {"-c:a", "aac", "-f", "adts"}},
        {"0:a", "take.mp3", 3.0, {"-c:a", "libmp3lame"}},
    };
    for (const auto &o : outputs)
        args << "-map" << o.input << "-t" << QString::number(o.seconds) << o.options << folder + "/" + o.name;
    return testsupport::runTool("ffmpeg", args);
}

TEST_F(ListingTest, RecordsOfRecordingsFilesAndFolders)
{
    const QString folder = env.doc("Takes");
    ASSERT_TRUE(makeRecordings(folder));
    env.makeFile("Takes/notes.txt", "not audio");
    makeFile("Takes/one.m4a", MB);
    // 943718 / 1048576 = 0.8999996 MB, which kSize's "%f" rounds to "0.900000" and sizeText shows
    // as 0.9 × 1024 = 921.6, rounded to "922 KB".
    makeFile("Takes/almost.m4a", 943718); // 0.9 MB
    env.makeFile("Takes/Sub/a.m4a");
    env.makeFile("Takes/Sub/.hidden");
    // Sub holds a.m4a, .hidden and Deleted, and all three count in kCount even though hidden names
    // are left out of listings.
    env.makeFolder("Takes/Sub/Deleted");

    const FolderListing::Listing listing = FolderListing::read(folder);
    ASSERT_EQ(listing.folders.size(), 1);
    const LibraryEntry &sub = listing.folders.first();
    EXPECT_EQ(sub.value(FolderListing::kFileName), "Sub");
    EXPECT_EQ(sub.value(FolderListing::kCount), "3"); // hidden names counted
    const auto subAttributes = foundation::FileManager::defaultManager().attributesOfItem(folder + "/Sub");
    ASSERT_TRUE(subAttributes);
    // A folder's kSize is its own size from the file manager in MB, written with "%f" (six
    // decimals), not the total of its contents.
    EXPECT_EQ(sub.value(FolderListing::kSize), QString::asprintf("%f", subAttributes->size / double(MB)));
    EXPECT_EQ(sub.value(FolderListing::kModDate).toDateTime(), subAttributes->modificationDate);
    EXPECT_FALSE(sub.contains(FolderListing::kDuration));
    EXPECT_FALSE(sub.contains(FolderListing::kFileSize));

    const struct {
        const char *name, *extension, *duration, *fileSize, *size;
    } expected[] = {
        {"three.wav", "wav", "00:03", nullptr, nullptr},    {"long.WAV", "WAV", "01:01", nullptr, nullptr},
        {"lossless.m4a", "m4a", "00:03", nullptr, nullptr}, {"ima.caf", "caf", "00:03", nullptr, nullptr},
        {"aac.mp4", "mp4", "00:03", nullptr, nullptr},      {"adts.aac", "aac", "00:02", nullptr, nullptr},
        {"take.mp3", "mp3", "00:03", nullptr, nullptr},     {"notes.txt", "txt", "00:00", "0 KB", nullptr},
        {"one.m4a", "m4a", "00:00", "1.0 MB", "1.000000"},  {"almost.m4a", "m4a", "00:00", "922 KB", "0.900000"},
    };
    EXPECT_EQ(listing.files.size(), std::size(expected));
    for (const auto &e : expected) {
        SCOPED_TRACE(e.name);
        const LibraryEntry *r = find(listing.files, e.name);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->value(FolderListing::kExtension), e.extension);
        EXPECT_EQ(r->value(FolderListing::kDuration), e.duration);
        if (e.fileSize) {
            EXPECT_EQ(r->value(FolderListing::kFileSize), e.fileSize);
        }
        if (e.size) {
            EXPECT_EQ(r->value(FolderListing::kSize), e.size);
        }
        EXPECT_TRUE(r->value(FolderListing::kModDate).toDateTime().isValid());
        EXPECT_FALSE(r->contains(FolderListing::kCount));
    }
}

TEST_F(ListingTest, HiddenNamesAreLeftOutAtEveryDepth)
{
    // The same set at the root and two levels down shows the filter applies at every depth: the
    // folders Inbox, ICloud and Deleted and the file .DS_Store are left out, while .hidden,
    // lower-case "deleted" and Inbox.m4a stay.
    for (const QString base : {"", "A/", "A/B/"}) {
        for (const char *hidden : {"Inbox", "ICloud", "Deleted"})
            env.makeFolder(base + hidden);
        env.makeFile(base + ".DS_Store");
        env.makeFile(base + ".hidden");
        env.makeFile(base + "deleted");   // other case: listed
        env.makeFile(base + "Inbox.m4a"); // not exact: listed
    }
    for (const QString sub : {"", "A", "A/B"}) {
        SCOPED_TRACE(sub.toStdString());
        const auto listing = FolderListing::read(env.doc(sub));
        QStringList files = names(listing.files);
        files.sort();
        EXPECT_THAT(files, ElementsAre(".hidden", "Inbox.m4a", "deleted"));
        // Each level's only listed folder is the next level, A then B; A/B has none.
        EXPECT_EQ(names(listing.folders), sub == "A/B" ? QStringList() : QStringList{sub.isEmpty() ? "A" : "B"});
    }
}

TEST_F(ListingTest, FolderThatCannotBeReadListsEmpty)
{
    env.makeFile("plain.m4a");
    // A missing path, a file and an empty path each give empty lists rather than an error.
    for (const QString &path : {env.doc("missing"), env.doc("plain.m4a"), QString()}) {
        const auto listing = FolderListing::read(path);
        EXPECT_THAT(listing.folders, IsEmpty());
        EXPECT_THAT(listing.files, IsEmpty());
    }
    // Skipped as root, which reads a folder whatever its permissions.
    if (::geteuid() != 0) { // root reads everything
        const QString locked = env.makeFolder("Locked");
        env.makeFile("Locked/x.m4a");
        QFile::setPermissions(locked, QFileDevice::Permissions());
        EXPECT_THAT(FolderListing::read(locked).files, IsEmpty());
        EXPECT_EQ(FolderListing::numberOfFilesInFolder(locked), 0);
        // The owner's permissions are given back so the environment can delete the folder
        // afterwards.
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

TEST_F(ListingTest, SortValuesOrderFoldersAndFiles)
{
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1700000000);
    makeFile("S/c.m4a", MB / 2, t0.addSecs(60));       // 0.5 MB, middle
    makeFile("S/B.m4a", 12 * MB, t0);                  // 12 MB, oldest
    makeFile("S/a.m4a", MB * 19 / 2, t0.addSecs(120)); // 9.5 MB, newest
    for (const char *f : {"Zeta", "alpha", "Beta"})
        env.makeFolder(QString("S/") + f);
    const QString folder = env.doc("S");
    // The order contentsOfDirectory gives, used as the expected result wherever no sorting
    // applies.
    const QStringList fsOrder = foundation::FileManager::defaultManager().contentsOfDirectory(folder);
    QStringList fsFiles, fsFolders;
    for (const QString &n : fsOrder)
        (n.endsWith(".m4a") ? fsFiles : fsFolders) << n;

    const struct {
        qint64 sort;
        QStringList files;
        QStringList folders; // empty: compare with the file system's order
    } cases[] = {
        {2, {"B.m4a", "a.m4a", "c.m4a"}, {"Beta", "Zeta", "alpha"}},
        {1, {"c.m4a", "a.m4a", "B.m4a"}, {"alpha", "Zeta", "Beta"}},
        {4, {"B.m4a", "c.m4a", "a.m4a"}, {}},
        {3, {"a.m4a", "c.m4a", "B.m4a"}, {}},
        {6, {"c.m4a", "a.m4a", "B.m4a"}, {}}, // 0.5 < 9.5 < 12 as numbers
        {5, {"B.m4a", "a.m4a", "c.m4a"}, {}},
        {0, fsFiles, fsFolders},
        {7, fsFiles, fsFolders},
        {-1, fsFiles, fsFolders},
    };
    const FolderListing::Listing read = FolderListing::read(folder);
    EXPECT_EQ(names(read.files), fsFiles);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sort);
        // Each case sorts its own copy, so every case starts from the order as read.
        FolderListing::Listing listing = read;
        FolderListing::sortBySortValue(listing, c.sort, folder);
        EXPECT_EQ(names(listing.files), c.files);
        if (!c.folders.isEmpty()) {
            EXPECT_EQ(names(listing.folders), c.folders);
        }
    }
}

TEST_F(ListingTest, SortValueTableRoundTrips)
{
    // 0 and 7 are inactive, and each value from 1 to 6 maps back to itself through sortValueFor.
    EXPECT_FALSE(FolderListing::sortOrderForValue(0).active);
    EXPECT_FALSE(FolderListing::sortOrderForValue(7).active);
    for (int v = 1; v <= 6; ++v) {
        const auto order = FolderListing::sortOrderForValue(v);
        ASSERT_TRUE(order.active);
        EXPECT_EQ(order.ascending, v % 2 == 0);
        EXPECT_EQ(FolderListing::sortValueFor(order.key, order.ascending), v);
    }
    EXPECT_EQ(FolderListing::sortOrderForValue(3).key, FolderListing::kModDate);
    EXPECT_EQ(FolderListing::sortOrderForValue(5).key, FolderListing::kSize);
    // A key that has no sort value gives 0.
    EXPECT_EQ(FolderListing::sortValueFor("count", true), 0);
}

TEST_F(ListingTest, SpecialFoldersArePinnedFirst)
{
    // In these cases iCloud is pinned first whenever it is a folder, Private and Recents are
    // pinned only when both are present, and otherwise each sorts like any other name.
    const struct {
        const char *label;
        QStringList folders;
        QStringList files;
        qint64 sort;
        QStringList expected;
    } cases[] = {
        {"private and recents", {"Zed", "Recents", "Alpha", "Private"}, {}, 1, {"Private", "Recents", "Zed", "Alpha"}},
        {"recents alone", {"Zed", "Recents", "Alpha"}, {}, 1, {"Zed", "Recents", "Alpha"}},
        {"private alone", {"Zed", "Private", "Alpha"}, {}, 2, {"Alpha", "Private", "Zed"}},
        {"icloud alone", {"Zed", "iCloud", "Alpha"}, {}, 2, {"iCloud", "Alpha", "Zed"}},
        {"all three", {"Recents", "Alpha", "iCloud", "Private"}, {}, 2, {"iCloud", "Private", "Recents", "Alpha"}},
        {"icloud as a file", {"Private", "Alpha", "Zed"}, {"iCloud"}, 1, {"Private", "Zed", "Alpha"}},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets its own folder, P0, P1 and so on, so names from earlier cases do not mix
        // in.
        const QString base = QString("P%1/").arg(n++);
        for (const QString &f : c.folders)
            env.makeFolder(base + f);
        for (const QString &f : c.files)
            env.makeFile(base + f);
        const QString folder = env.doc(base);
        auto listing = FolderListing::read(folder);
        FolderListing::sortBySortValue(listing, c.sort, folder);
        EXPECT_EQ(names(listing.folders), c.expected);
    }

    // No sorting, no pinning.
    env.makeFolder("Q/Recents");
    env.makeFolder("Q/Private");
    auto listing = FolderListing::read(env.doc("Q"));
    const QStringList before = names(listing.folders);
    // Sort value 0 leaves the order as read, with no pinning either.
    FolderListing::sortBySortValue(listing, 0, env.doc("Q"));
    EXPECT_EQ(names(listing.folders), before);
}

TEST_F(ListingTest, SizeAndDurationTexts)
{
    const struct {
        double megabytes;
        const char *text;
    } sizes[] = {{0.9, "922 KB"}, {1.0, "1.0 MB"},    {0.0, "0 KB"},
                 {0.5, "512 KB"}, {12.04, "12.0 MB"}, {9.96, "10.0 MB"}};
    for (const auto &s : sizes)
        EXPECT_EQ(FolderListing::sizeText(s.megabytes), s.text) << s.megabytes;

    const struct {
        double seconds;
        const char *text;
    } durations[] = {{3, "00:03"}, {61.9, "01:01"}, {7500, "125:00"},        {59.999, "00:59"},
                     {0, "00:00"}, {-1, "00:00"},   {std::nan(""), "00:00"}, {3599.5, "59:59"}};
    for (const auto &d : durations)
        EXPECT_EQ(FolderListing::durationText(d.seconds), d.text) << d.seconds;
}

TEST_F(ListingTest, SizeAndDateOfExactlyTheItemAsked)
{
    const QDateTime t = QDateTime::fromSecsSinceEpoch(1690000000);
    const QString big = makeFile("big.m4a", 3 * MB, t);
    const auto a = FolderListing::fileSizeAndDate(big);
    EXPECT_TRUE(a.ok);
    EXPECT_DOUBLE_EQ(a.megabytes, 3.0);
    EXPECT_EQ(a.modificationDate, t);

    // A missing item answers 0 and no date, not the date of the item asked before.
    const auto b = FolderListing::fileSizeAndDate(env.doc("gone.m4a"));
    EXPECT_FALSE(b.ok);
    EXPECT_EQ(b.megabytes, 0.0);
    EXPECT_FALSE(b.modificationDate.isValid());

    env.makeFolder("F/Inner");
    env.makeFile("F/.x");
    env.makeFile("F/Deleted");
    // F holds Inner, .x and Deleted; all three count, and a missing path or a plain file counts 0.
    EXPECT_EQ(FolderListing::numberOfFilesInFolder(env.doc("F")), 3);
    EXPECT_EQ(FolderListing::numberOfFilesInFolder(env.doc("nope")), 0);
    EXPECT_EQ(FolderListing::numberOfFilesInFolder(big), 0);
}

TEST_F(ListingTest, VanishedAndLinkedItems)
{
    env.makeFile("L/real.m4a");
    env.makeFolder("L/RealFolder");
    const QString folder = env.doc("L");
    // A link to a missing target and a link to a folder both list as file rows, and entryRecord of
    // a path that does not exist is empty.
    ASSERT_TRUE(QFile::link(folder + "/nowhere.m4a", folder + "/dangling.m4a"));
    ASSERT_TRUE(QFile::link(folder + "/RealFolder", folder + "/LinkedFolder"));
    const auto listing = FolderListing::read(folder);
    // Links are listed as themselves, file rows, whatever they point to.
    QStringList files = names(listing.files);
    files.sort();
    EXPECT_EQ(files, (QStringList{"LinkedFolder", "dangling.m4a", "real.m4a"}));
    EXPECT_EQ(names(listing.folders), QStringList{"RealFolder"});
    EXPECT_TRUE(FolderListing::entryRecord(folder + "/vanished.m4a").isEmpty());
}

TEST_F(ListingTest, CachedDurationsListWithoutReadingAndMarkThePendingFiles)
{
    const QString take = env.doc("take.wav");
    ASSERT_TRUE(QFile::copy(testsupport::fixture("take.wav"), take));
    ASSERT_TRUE(QFile::link(take, env.doc("link.wav")));
    env.makeFolder("Folder");

    // With CachedDurations nothing is read from disk: files with no cached duration go into
    // unprobed and are marked pending with empty duration text, and the link is not listed there.
    auto listing = FolderListing::read(env.documents(), FolderListing::Durations::CachedDurations);
    EXPECT_EQ(listing.unprobed, QStringList{take}) << "a link is never probed";
    const LibraryEntry *entry = find(listing.files, "take.wav");
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isDurationPending());
    EXPECT_EQ(entry->durationText(), "");
    EXPECT_FALSE(media::DurationProbe::cachedDuration(take)) << "nothing was read";

    // Probing once fills the cache, so the next read lists no pending file and shows 00:03.
    EXPECT_NEAR(media::DurationProbe::duration(take).seconds, 3.0, 0.05);
    listing = FolderListing::read(env.documents(), FolderListing::Durations::CachedDurations);
    EXPECT_THAT(listing.unprobed, IsEmpty());
    entry = find(listing.files, "take.wav");
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->isDurationPending());
    EXPECT_EQ(entry->durationText(), "00:03");
}

TEST_F(ListingTest, RecentEntriesUnderAFolder)
{
    const QString x = env.makeFile("A/x.m4a");
    const QString y = env.makeFile("A/sub/y.m4a");
    const QString z = env.makeFile("A/sub/deeper/z.m4a");
    const QString w = env.makeFile("B/w.m4a");
    const QString sibling = env.makeFile("A2/x.m4a"); // shares the prefix "A"
    // Only existing files under A count: A2/x.m4a shares the prefix "A" but is outside it,
    // A/removed.m4a does not exist and /elsewhere is unrelated.
    const QStringList recent = {w, z, sibling, x, env.doc("A/removed.m4a"), "/elsewhere/x.m4a"};

    QStringList underA = FolderListing::recentEntriesUnder(env.doc("A"), recent);
    QStringList sorted = underA;
    sorted.sort();
    EXPECT_EQ(sorted, (QStringList{z, x}));
    // In the order of the folder's recursive listing.
    QStringList expectedOrder;
    for (const QString &rel : foundation::FileManager::defaultManager().subpathsOfDirectory(env.doc("A")))
        if (recent.contains(env.doc("A/" + rel)))
            expectedOrder << env.doc("A/" + rel);
    // The result follows the order of the folder's recursive listing, not the order of the recent
    // list.
    EXPECT_EQ(underA, expectedOrder);

    EXPECT_EQ(FolderListing::recentEntriesUnder(env.doc("A/sub"), recent), QStringList{z});
    // A trailing slash on the folder gives the same two entries; a file path, a missing folder and
    // an empty recent list give none.
    EXPECT_EQ(FolderListing::recentEntriesUnder(env.doc("A") + "/", recent).size(), 2);
    EXPECT_THAT(FolderListing::recentEntriesUnder(x, recent), IsEmpty());
    EXPECT_THAT(FolderListing::recentEntriesUnder(env.doc("missing"), recent), IsEmpty());
    EXPECT_THAT(FolderListing::recentEntriesUnder(env.doc("A"), {}), IsEmpty());
    (void)y;
}

TEST_F(ListingTest, FileNameComparatorOrdersAsAFileBrowser)
{
    const struct {
        QVariant a, b;
        int sign;
    } cases[] = {
        {"Take9.m4a", "Take10.m4a", -1},
        {"take2.m4a", "Take10.m4a", -1},
        {"/docs/b/Take10.m4a", "/docs/a/Take9.m4a", 1}, // names, not paths
        {QUrl::fromLocalFile("/x/Take9.m4a"), QUrl::fromLocalFile("/y/Take10.m4a"), -1},
        {"file:///x/Zed.m4a", QUrl::fromLocalFile("/x/alpha.m4a"), 1},
        {"Same.m4a", "/other/Same.m4a", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.a.toString().toStdString() + " vs " + c.b.toString().toStdString());
        const int r = FolderListing::compareFileNames(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
    }
    EXPECT_EQ(FolderListing::fileNameOfItem(QUrl("file:///a/b%20c.m4a")), "b c.m4a");
    // A trailing slash is ignored, so a folder path gives the folder's own name, and a URL's
    // escapes are decoded ("b%20c" gives "b c").
    EXPECT_EQ(FolderListing::fileNameOfItem(QString("/a/Folder/")), "Folder");
}

} // namespace
