/*
 * Tests zip extraction end to end. unzipBeside extracts next to the archive into a folder named
 * after it, picking Take and then Take 1, while unzipArchive extracts into a given folder; both
 * return an ArchiveResult with a status, a message, the target path and an entry count. entryPath
 * and decodeEntryName are also checked on their own. Results are compared as tree() maps against
 * the source folder, against Info-ZIP's unzip and against archives made by zip and Python, while
 * failure cases compare the whole documents folder before and after, to show that nothing changed
 * outside a successful target.
 */
#include "ArchiveTestSupport.h"

#include "platform/archive/ZipExtractor.h"
#include "platform/archive/ZipReader.h"
#include "platform/archive/ZipWriter.h"
#include "platform/foundation/TemporaryNames.h"
#include "support/TestEnvironment.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <QTest>

#include <atomic>
#include <chrono>
#include <future>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace archive;
using namespace archivetest;

namespace {

class ZipExtractTest : public ::testing::Test {
protected:
    testsupport::TestEnvironment home;

    QString archiveFrom(const ZipBytes &zip, const QString &name = "Take.zip")
    {
        // Writes the archive as Take.zip by default, so unzipBeside's target is Take in the same
        // folder.
        const QString path = home.doc(name);
        writeFile(path, zip.bytes());
        return path;
    }
};

TEST_F(ZipExtractTest, ExtractingTwiceGivesTakeAndTake1WithTheSameFilesAndDates)
{
    writeFile(home.doc("src/take.m4a"), noise(2 << 20, 7));
    writeFile(home.doc("src/sub/take.m4a"), noise(1000, 8));
    writeFile(home.doc("src/sub/Ünïcødé 録音.caf"), "x");
    const qint64 when = QDateTime(QDate(2019, 12, 31), QTime(23, 59, 58), Qt::UTC).toSecsSinceEpoch();
    // The file's modification time is set to a fixed second so the extracted copy's date can be
    // compared exactly.
    utimbuf t{time_t(when), time_t(when)};
    ::utime(QFile::encodeName(home.doc("src/take.m4a")).constData(), &t);
    ASSERT_TRUE(zipItem(home.doc("src"), home.doc("Take.zip")).ok());

    const ArchiveResult first = unzipBeside(home.doc("Take.zip"));
    ASSERT_TRUE(first.ok()) << first.message.toStdString();
    EXPECT_EQ(first.path, home.doc("Take"));
    EXPECT_EQ(first.entries, 3);
    const ArchiveResult second = unzipBeside(home.doc("Take.zip"));
    ASSERT_TRUE(second.ok()) << second.message.toStdString();
    // Take exists by now, so the second extraction picks Take 1 instead of merging into Take.
    EXPECT_EQ(second.path, home.doc("Take 1"));

    EXPECT_EQ(tree(home.doc("Take")), tree(home.doc("src")));
    EXPECT_EQ(tree(home.doc("Take 1")), tree(home.doc("src")));
    EXPECT_EQ(QFileInfo(home.doc("Take/take.m4a")).lastModified().toSecsSinceEpoch(), when);
    // Extracting into an existing folder by name is refused with AlreadyExists.
    EXPECT_EQ(unzipArchive(home.doc("Take.zip"), home.doc("Take")).status, ArchiveStatus::AlreadyExists);
}

TEST_F(ZipExtractTest, EmptyArchiveGivesAnEmptyFolder)
{
    home.makeFolder("Empty");
    ASSERT_TRUE(zipItem(home.doc("Empty"), home.doc("Nothing.zip")).ok());
    const ArchiveResult r = unzipBeside(home.doc("Nothing.zip"));
    ASSERT_TRUE(r.ok()) << r.message.toStdString();
    // An archive with no entries still yields a target folder, which is empty.
    EXPECT_TRUE(tree(r.path).isEmpty());
}

TEST(EntryPath, StoredNamesAreExtractedSkippedOrRefused)
{
    using A = EntryPath::Action;
    struct Case {
        QString stored;
        A action;
        QString relative;
    };
    // Stored names are normalised: ./ and repeated slashes are dropped, backslashes are read as
    // separators and a trailing slash is removed; .. counts only as a whole component, so a..b is
    // kept. Hidden components and __MACOSX are skipped, while parent, absolute, UNC and drive
    // paths, the control characters 0x01 and 0x7f, and a 300-character name are refused.
    const Case cases[] = {
        {"take.m4a", A::Extract, "take.m4a"},
        {"sub/take.m4a", A::Extract, "sub/take.m4a"},
        {"./sub//take.m4a", A::Extract, "sub/take.m4a"},
        {"sub\\take.m4a", A::Extract, "sub/take.m4a"},
        {"dir/", A::Extract, "dir"},
        {"Ünïcødé 録音.m4a", A::Extract, "Ünïcødé 録音.m4a"},
        {"a..b.m4a", A::Extract, "a..b.m4a"},
        {".DS_Store", A::Skip, {}},
        {"__MACOSX/._take.m4a", A::Skip, {}},
        {".hidden/take.m4a", A::Skip, {}},
        {"./", A::Skip, {}},
        {"../take.m4a", A::Refuse, {}},
        {"sub/../../take.m4a", A::Refuse, {}},
        {"sub/..", A::Refuse, {}},
        {"..\\take.m4a", A::Refuse, {}},
        {"/etc/passwd", A::Refuse, {}},
        {"\\\\server\\share\\x", A::Refuse, {}},
        {"C:\\take.m4a", A::Refuse, {}},
        {"c:take.m4a", A::Refuse, {}},
        {"bad\x01name.m4a", A::Refuse, {}},
        {"bad\x7fname.m4a", A::Refuse, {}},
        {QString(300, 'a'), A::Refuse, {}},
    };
    for (const Case &c : cases) {
        const EntryPath p = entryPath(c.stored);
        EXPECT_EQ(p.action, c.action) << c.stored.toStdString();
        EXPECT_EQ(p.relative, c.relative) << c.stored.toStdString();
        // Every skip or refusal must carry a reason.
        if (c.action != A::Extract) {
            EXPECT_FALSE(p.reason.isEmpty()) << c.stored.toStdString();
        }
    }
}

TEST(EntryName, NamesDecodeAsUtf8OrCodePage437)
{
    EXPECT_EQ(decodeEntryName("\xc3\xbc"
                              "ber.m4a",
                              true),
              QString("über.m4a"));
    // Without the UTF-8 flag, bytes that form valid UTF-8 are still read as UTF-8; code page 437
    // applies only to bytes that do not.
    EXPECT_EQ(decodeEntryName("\xc3\xbc"
                              "ber.m4a",
                              false),
              QString("über.m4a")); // unflagged but valid UTF-8
    EXPECT_EQ(decodeEntryName("\x81"
                              "ber.m4a",
                              false),
              QString("über.m4a")); // code page 437
}

// Hostile archives: every kind of name that could reach outside the target. The folder
// holding the archive also holds a file of the name the entries aim at; after the attempt
// everything outside the target is as it was, and a refused archive leaves no target.
TEST_F(ZipExtractTest, HostileEntriesNeverReachOutsideTheTarget)
{
    const QString outside = home.doc("evil.m4a");
    struct Case {
        const char *what;
        std::function<void(ZipBytes &)> build;
        ArchiveStatus status;
        QMap<QString, QByteArray> extracted; // the target's tree when extraction goes ahead
    };
    const QByteArray absolute = QFile::encodeName(outside);
    // Symlink entries are refused whether they aim at a folder or a file; hidden names are dropped
    // while the rest is extracted; a repeated name ends up with the last entry's data.
    const Case cases[] = {
        {"parent", [](ZipBytes &z) { z.add("../evil.m4a", "pwned"); }, ArchiveStatus::UnsafeEntry, {}},
        {"parent after a good entry",
         [](ZipBytes &z) {
             z.add("ok.m4a", "ok");
             z.add("sub/../../evil.m4a", "pwned");
         },
         ArchiveStatus::UnsafeEntry,
         {}},
        {"absolute", [&](ZipBytes &z) { z.add(absolute, "pwned"); }, ArchiveStatus::UnsafeEntry, {}},
        {"backslash parent", [](ZipBytes &z) { z.add("..\\evil.m4a", "pwned"); }, ArchiveStatus::UnsafeEntry, {}},
        {"drive letter", [](ZipBytes &z) { z.add("C:\\evil.m4a", "pwned"); }, ArchiveStatus::UnsafeEntry, {}},
        {"symlink entry",
         [](ZipBytes &z) {
             z.addSymlink("link", "../");
             z.add("link/evil.m4a", "pwned");
         },
         ArchiveStatus::UnsafeEntry,
         {}},
        {"symlink to a file", [&](ZipBytes &z) { z.addSymlink("evil.m4a", absolute); }, ArchiveStatus::UnsafeEntry, {}},
        {"control character", [](ZipBytes &z) { z.add("evil\x1b[2J.m4a", "pwned"); }, ArchiveStatus::UnsafeEntry, {}},
        {"overlong name", [](ZipBytes &z) { z.add(QByteArray(300, 'e'), "pwned"); }, ArchiveStatus::UnsafeEntry, {}},
        {"hidden names are left out",
         [](ZipBytes &z) {
             z.add(".evil.m4a", "pwned");
             z.add("__MACOSX/._take.m4a", "resource fork");
             z.add("take.m4a", "take");
         },
         ArchiveStatus::Ok,
         {{"take.m4a", "take"}}},
        {"dot components and backslashes are made safe",
         [](ZipBytes &z) {
             // ./ components vanish and a backslash becomes a folder, so c\d.m4a lands as c/d.m4a,
             // with c/ in the tree.
             z.add("./a/./b.m4a", "b");
             z.add("c\\d.m4a", "d");
         },
         ArchiveStatus::Ok,
         {{"a/", ""}, {"a/b.m4a", "b"}, {"c/", ""}, {"c/d.m4a", "d"}}},
        {"a later entry of the same name replaces the earlier inside the target",
         [](ZipBytes &z) {
             z.add("take.m4a", "first");
             z.add("take.m4a", "second");
         },
         ArchiveStatus::Ok,
         {{"take.m4a", "second"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with the same file beside the target, written as original, and the
        // snapshot is taken after the archive is written, so only the extraction's own changes
        // show.
        writeFile(outside, "original");
        ZipBytes zip;
        c.build(zip);
        const QString archivePath = archiveFrom(zip);
        const QMap<QString, QByteArray> before = tree(home.documents());

        const ArchiveResult r = unzipBeside(archivePath);
        EXPECT_EQ(r.status, c.status) << r.message.toStdString();
        QMap<QString, QByteArray> after = tree(home.documents());
        if (r.ok()) {
            EXPECT_EQ(tree(home.doc("Take")), c.extracted);
            // On success, the Take subtree is removed from the snapshot, leaving only what lies
            // outside the target to compare; erase returns the next position.
            for (auto it = after.begin(); it != after.end();)
                it = it.key() == "Take/" || it.key().startsWith("Take/") ? after.erase(it) : std::next(it);
        } else {
            // A refusal's message names the archive.
            EXPECT_TRUE(r.message.contains("Take.zip")) << r.message.toStdString();
        }
        EXPECT_EQ(after, before);
        // Removes the target so that the next case's unzipBeside picks Take again.
        QDir(home.doc("Take")).removeRecursively();
    }
}

// Archives that cannot be extracted: the work stops with a message, a target made on the
// way is removed, and nothing else changes.
TEST_F(ZipExtractTest, DamagedEncryptedAndOversizedArchivesStopAndCleanUp)
{
    writeFile(home.doc("src/a.m4a"), noise(4000, 1));
    writeFile(home.doc("src/b.m4a"), noise(400000, 2));
    ASSERT_TRUE(zipItem(home.doc("src"), home.root() + "/good.zip").ok());
    const QByteArray good = readFile(home.root() + "/good.zip");

    QByteArray corrupt = good;
    // Inverts 64 bytes starting at six tenths of the archive's length; in a 500,000-byte archive,
    // that is bytes 300,000 to 300,063.
    for (int i = corrupt.size() * 6 / 10; i < corrupt.size() * 6 / 10 + 64; ++i)
        corrupt[i] = char(~corrupt[i]);

    // zip -P sets a password, so the entry is encrypted.
    ASSERT_EQ(run("zip", {"-q", "-P", "secret", home.root() + "/locked.zip", "a.m4a"}, home.doc("src")).exitCode, 0);

    ZipBytes huge;
    ZipBytes::Entry e;
    e.name = "huge.m4a";
    e.data = "tiny";
    // 2^50 bytes (1 PiB) are declared for four bytes of data, so the declared size alone exceeds
    // the free space.
    e.declaredSize = qint64(1) << 50;
    huge.add(e);
    // Two entries whose declared sizes add up past 64 bits: the sum must not wrap below the
    // free space.
    ZipBytes overflowing;
    for (const char *name : {"one.m4a", "two.m4a"}) {
        e = {};
        e.name = name;
        e.data = "tiny";
        e.declaredSize = std::numeric_limits<qint64>::max() - 8;
        overflowing.add(e);
    }
    ZipBytes bzip2;
    e = {};
    e.name = "packed.m4a";
    e.data = "data";
    // Method 12 is bzip2 in the zip format; the case expects Unsupported.
    e.method = 12;
    bzip2.add(e);

    struct Case {
        const char *what;
        QByteArray bytes;
        ArchiveStatus status;
        qint64 fileSizeLimit = 0;
    };
    const Case cases[] = {
        {"not an archive", noise(5000), ArchiveStatus::Damaged},
        {"truncated", good.left(good.size() / 2), ArchiveStatus::Damaged},
        {"corrupt data", corrupt, ArchiveStatus::Damaged},
        {"password", readFile(home.root() + "/locked.zip"), ArchiveStatus::Encrypted},
        {"unknown method", bzip2.bytes(), ArchiveStatus::Unsupported},
        {"more than the disk holds", huge.bytes(), ArchiveStatus::NoSpace},
        {"declared sizes past 64 bits", overflowing.bytes(), ArchiveStatus::NoSpace},
        {"disk full midway", good, ArchiveStatus::WriteFailed, 100000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString archivePath = home.doc("Take.zip");
        writeFile(archivePath, c.bytes);
        const QMap<QString, QByteArray> before = tree(home.documents());
        ArchiveResult r;
        {
            // Only the disk-full case gets a 100,000-byte cap, which the 400,000-byte b.m4a
            // exceeds; the cap lives only in this block, so it is lifted before the tree is read
            // and before the next case.
            std::unique_ptr<FileSizeLimit> limit;
            if (c.fileSizeLimit)
                limit = std::make_unique<FileSizeLimit>(rlim_t(c.fileSizeLimit));
            r = unzipBeside(archivePath);
        }
        EXPECT_EQ(r.status, c.status) << r.message.toStdString();
        EXPECT_FALSE(r.message.isEmpty());
        // Any target made before the failure is gone, and nothing else changed.
        EXPECT_EQ(tree(home.documents()), before);
    }
}

// Archives made by zip (also with ZIP64 records) and by Python extract to the same tree as unzip makes of them.
TEST_F(ZipExtractTest, ArchivesFromZipAndPythonExtractLikeUnzip)
{
    // The source holds a 1.5 MB file, nested folders, a Unicode name, highly compressible text and
    // an empty folder, which survives only as a folder entry.
    const QString src = home.root() + "/made";
    writeFile(src + "/take.m4a", noise(1500000, 3));
    writeFile(src + "/sub/take.m4a", noise(20000, 4));
    writeFile(src + "/sub/deeper/Ünïcødé 録音.wav", noise(3000, 5));
    writeFile(src + "/text.txt", QByteArray(100000, 'a'));
    QDir().mkpath(src + "/empty folder");

    ASSERT_EQ(run("zip", {"-q", "-r", "-6", home.root() + "/zip.zip", "."}, src).exitCode, 0);
    // ZIP64 records throughout (extra fields, end record and locator), as large archives have.
    ASSERT_EQ(run("zip", {"-q", "-r", "-fz", home.root() + "/zip64.zip", "."}, src).exitCode, 0);
    // Python writes folder entries itself and alternates between stored and deflated files within
    // each folder.
    const ToolRun py = python(R"(
import zipfile, os, sys
src, out = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(out, "w") as z:
    for root, dirs, files in os.walk(src):
        rel = os.path.relpath(root, src)
        if rel != ".":
            z.write(root, rel + "/")
        for i, f in enumerate(sorted(files)):
            p = os.path.join(root, f)
            z.write(p, os.path.relpath(p, src), zipfile.ZIP_STORED if i % 2 else zipfile.ZIP_DEFLATED)
)",
                              {src, home.root() + "/python.zip"});
    ASSERT_EQ(py.exitCode, 0) << py.out.toStdString();

    for (const QString name : {"zip", "zip64", "python"}) {
        SCOPED_TRACE(name.toStdString());
        const QString archivePath = home.root() + "/" + name + ".zip";
        const QString byUnzip = home.root() + "/unzip-" + name;
        const ToolRun u = run("unzip", {"-q", archivePath, "-d", byUnzip});
        ASSERT_EQ(u.exitCode, 0) << u.out.toStdString();
        const ArchiveResult r = unzipArchive(archivePath, home.root() + "/ours-" + name);
        ASSERT_TRUE(r.ok()) << r.message.toStdString();
        // Our result must match both unzip's result and the source.
        EXPECT_EQ(tree(r.path), tree(byUnzip));
        EXPECT_EQ(tree(r.path), tree(src));
        // Modification times are compared only for the archives that zip made.
        if (name.startsWith("zip")) {
            EXPECT_EQ(QFileInfo(r.path + "/sub/take.m4a").lastModified(),
                      QFileInfo(byUnzip + "/sub/take.m4a").lastModified());
        }
    }
}

// Entries whose inflated data ends just past the reader's 1 MiB output blocks, or whose
// compressed data ends at its input blocks, stored and deflated, zeros and noise: every one
// that Info-ZIP's test passes extracts whole.
TEST_F(ZipExtractTest, EntriesEndingAroundTheBlockBoundariesExtractWhole)
{
    const QString src = home.root() + "/sizes";
    // Zeros around 1, 2 and 3 MiB compress to little and exercise the output blocks; noise barely
    // compresses, so noise near 1 MiB has compressed data near 1 MiB and exercises the input
    // blocks; stored noise covers entries without inflation. Each file is also written to src for
    // comparison.
    const ToolRun py = python(R"(
import random, sys, zipfile, os
src, out = sys.argv[1], sys.argv[2]
os.makedirs(src)
mib = 1 << 20
rows = []
for base in (mib, 2 * mib, 3 * mib):
    for delta in (-1, 0, 1, 2, 3, 17, 100, 257, 258, 259, 1000, 4096):
        rows.append(("zeros", base + delta, zipfile.ZIP_DEFLATED))
for delta in (-300, -40, -1, 0, 1, 40, 300):
    rows.append(("noise", mib + delta, zipfile.ZIP_DEFLATED))   # compressed size near 1 MiB
for delta in (-1, 0, 1):
    rows.append(("noise", mib + delta, zipfile.ZIP_STORED))
rng = random.Random(5)
with zipfile.ZipFile(out, "w") as z:
    for i, (kind, size, method) in enumerate(rows):
        data = bytes(size) if kind == "zeros" else rng.randbytes(size)
        name = "%s-%d-%d-%d.bin" % (kind, size, method, i)
        with open(os.path.join(src, name), "wb") as f:
            f.write(data)
        z.writestr(zipfile.ZipInfo(name, (2020, 1, 1, 0, 0, 0)), data, method)
)",
                              {src, home.root() + "/sizes.zip"});
    ASSERT_EQ(py.exitCode, 0) << py.out.toStdString();
    // The same files packed by Info-ZIP's own deflate too.
    const ToolRun packed = run("zip", {"-qrX", home.root() + "/sizes-infozip.zip", "."}, src);
    ASSERT_EQ(packed.exitCode, 0) << packed.out.toStdString();

    for (const char *archiveName : {"sizes.zip", "sizes-infozip.zip"}) {
        SCOPED_TRACE(archiveName);
        const QString archivePath = home.root() + "/" + archiveName;
        // unzip -t tests each archive first; only an archive that Info-ZIP accepts is held to
        // whole extraction.
        const ToolRun infoZip = run("unzip", {"-tq", archivePath});
        ASSERT_EQ(infoZip.exitCode, 0) << infoZip.out.toStdString();
        const ArchiveResult r = unzipArchive(archivePath, home.root() + "/ours-" + archiveName);
        ASSERT_TRUE(r.ok()) << r.message.toStdString();
        EXPECT_EQ(tree(r.path), tree(src));
    }
}

// A FIFO under an archive's name is no archive: it is refused at once, never read.
TEST_F(ZipExtractTest, AFifoNamedLikeAnArchiveIsRefusedWithoutWaiting)
{
    const QString fifo = home.doc("x.zip");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opening a FIFO for reading blocks until a writer appears, so the extraction runs on another
    // thread and the test polls it for up to 30 seconds.
    std::future<ArchiveResult> done = std::async(std::launch::async, [fifo] { return unzipBeside(fifo); });
    const auto finished = [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    if (!QTest::qWaitFor(finished, 30000)) {
        // Let the blocked open go before failing, so the test ends.
        const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
        done.wait();
        FAIL() << "the extraction waited for a writer";
    }
    const ArchiveResult r = done.get();
    EXPECT_EQ(r.status, ArchiveStatus::Damaged);
    EXPECT_FALSE(r.message.isEmpty());
    // Only the FIFO remains: no target folder was made for it.
    EXPECT_EQ(QDir(home.documents()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"x.zip"});
}

// A path of 2,000 levels in a small archive is made level by level, once; a deeper one than
// the system can name is refused up front; a cancelled extraction leaves nothing.
TEST_F(ZipExtractTest, DeepPathsAreExtractedOnceRefusedWhenTooLongAndCancellable)
{
    QByteArray deep;
    for (int i = 0; i < 2000; ++i)
        deep += "a/";
    ZipBytes zip;
    zip.add(deep + "take.m4a", "deep take");
    zip.add("take.m4a", "take");
    const QString archivePath = archiveFrom(zip);
    // 2,000 levels make a 4,008-byte name, stored twice (in the local and the central record), so
    // the archive stays under 9,000 bytes.
    ASSERT_LT(QFileInfo(archivePath).size(), 9000);
    const ArchiveResult r = unzipBeside(archivePath);
    ASSERT_TRUE(r.ok()) << r.message.toStdString();
    EXPECT_EQ(readFile(r.path + "/" + QString::fromLatin1(deep) + "take.m4a"), "deep take");
    EXPECT_EQ(readFile(r.path + "/take.m4a"), "take");

    // What a refused or cancelled extraction could leave would show at the top.
    const auto topLevel = [&] {
        // Hidden entries are listed, so a leftover hidden working folder would show.
        return QDir(home.documents()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    };
    ZipBytes tooDeep;
    // Twice as deep, an 8,008-byte name, is refused as UnsafeEntry, with nothing left at the top
    // level.
    tooDeep.add(deep + deep + "take.m4a", "too deep");
    const QString deeper = archiveFrom(tooDeep, "Deeper.zip");
    const QStringList before = topLevel();
    const ArchiveResult refused = unzipBeside(deeper);
    EXPECT_EQ(refused.status, ArchiveStatus::UnsafeEntry) << refused.message.toStdString();
    EXPECT_EQ(topLevel(), before);

    // Cancelled before it starts, and once its hidden folder exists.
    std::atomic_bool cancel = true;
    EXPECT_EQ(unzipBeside(archivePath, &cancel).status, ArchiveStatus::Cancelled);
    cancel = false;
    // The observer sets the flag as soon as a temporary name is reserved, which cancels the
    // extraction once its hidden folder exists; the observer is cleared afterwards so later tests
    // run without it.
    foundation::TemporaryNames::setObserver([&](foundation::TemporaryNames::Change change, const QString &) {
        if (change == foundation::TemporaryNames::Change::Reserved)
            cancel = true;
    });
    const ArchiveResult midway = unzipBeside(archivePath, &cancel);
    foundation::TemporaryNames::setObserver({});
    EXPECT_EQ(midway.status, ArchiveStatus::Cancelled);
    EXPECT_EQ(topLevel(), before);
    // Cancellation also removes TemporaryNames' journal file, not just the folder.
    EXPECT_FALSE(QFileInfo::exists(foundation::TemporaryNames::journalFile()));
}

} // namespace
