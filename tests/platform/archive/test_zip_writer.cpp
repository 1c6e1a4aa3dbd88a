/*
 * Exercises the zip archiving functions end to end. Each test builds files in a temporary home
 * from TestEnvironment, calls zipItem or zipItemBeside, and checks both the returned ArchiveResult
 * fields and the archive itself. Archives are checked three ways: by the unzip tool, by a Python
 * zipfile listing parsed from JSON, and by reading back through ZipReader. Further cases cover
 * link handling, refusal to replace an existing file, leaving nothing behind after a failed write,
 * and the numbering rules of freeArchivePath and freeExtractionFolder.
 */
#include "ArchiveTestSupport.h"

#include "platform/archive/ArchiveNames.h"
#include "platform/archive/ZipReader.h"
#include "platform/archive/ZipWriter.h"
#include "support/TestEnvironment.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <utime.h>

using namespace archive;
using namespace archivetest;

namespace {

// Names, flags, methods, dates (as seconds in UTC) and contents as Python's zipfile sees them.
const char *kPythonList = R"(
import zipfile, json, sys, calendar, base64
with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
    out = {"bad": bad, "entries": []}
    for i in z.infolist():
        out["entries"].append({"name": i.filename, "flags": i.flag_bits, "method": i.compress_type,
            "date": calendar.timegm(i.date_time + (0, 0, -1)), "mode": i.external_attr >> 16,
            "data": base64.b64encode(z.read(i)).decode()})
    print(json.dumps(out))
)";

// Runs the listing script on the archive and parses its single JSON line. A failing script is
// reported, but the parsed object is still returned; it is then empty, so the caller's own checks
// also fail visibly.
QJsonObject pythonListing(const QString &archivePath)
{
    const ToolRun r = python(kPythonList, {archivePath});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    return QJsonDocument::fromJson(r.out).object();
}

void setModified(const QString &path, qint64 secs)
{
    // Sets access and modification time to the same second. The result of utime is not checked, so
    // a failure here would only show up later as a date mismatch.
    utimbuf t{time_t(secs), time_t(secs)};
    ::utime(QFile::encodeName(path).constData(), &t);
}

class ZipWriterTest : public ::testing::Test {
protected:
    testsupport::TestEnvironment home;
};

TEST_F(ZipWriterTest, FolderBecomesEntriesRelativeToItWithDatesAndUtf8Names)
{
    // Four files at three depths, including a non-ASCII name and a zero-byte file. They are keyed
    // by their path under Documents so that the map can be compared directly with what comes back
    // out of the archive.
    const QMap<QString, QByteArray> files{
        {"Music/take.m4a", noise(300000, 1)},
        {"Music/sub/take.m4a", noise(1000, 2)},
        {"Music/sub/deeper/Ünïcødé 録音.wav", noise(5000, 3)},
        {"Music/empty.caf", QByteArray()},
    };
    for (auto it = files.begin(); it != files.end(); ++it)
        ASSERT_TRUE(writeFile(home.doc(it.key()), it.value()));
    // A folder with no files in it must not become an entry, which is why four entries are
    // expected rather than five.
    home.makeFolder("Music/no files here");
    // An even second is used because zip timestamps store seconds in two-second steps, so 08
    // round-trips exactly where an odd second would not.
    const qint64 when = QDateTime(QDate(2021, 3, 4), QTime(5, 6, 8), Qt::UTC).toSecsSinceEpoch();
    setModified(home.doc("Music/sub/take.m4a"), when);

    const ArchiveResult r = zipItem(home.doc("Music"), home.doc("Music.zip"));
    ASSERT_TRUE(r.ok()) << r.message.toStdString();
    EXPECT_EQ(r.path, home.doc("Music.zip"));
    EXPECT_EQ(r.entries, 4);

    // unzip -t checks every entry's CRC, independently of the writer's own reader.
    const ToolRun test = run("unzip", {"-t", home.doc("Music.zip")});
    EXPECT_EQ(test.exitCode, 0) << test.out.toStdString();
    EXPECT_TRUE(test.out.contains("No errors detected")) << test.out.toStdString();

    const QJsonObject listing = pythonListing(home.doc("Music.zip"));
    EXPECT_TRUE(listing["bad"].isNull());
    QMap<QString, QByteArray> seen;
    for (const QJsonValue &v : listing["entries"].toArray()) {
        const QJsonObject e = v.toObject();
        const QString name = e["name"].toString();
        // Entry names are relative to the zipped folder, so prefixing "Music/" rebuilds the keys
        // of files for the final comparison.
        seen.insert("Music/" + name, QByteArray::fromBase64(e["data"].toString().toLatin1()));
        EXPECT_TRUE(e["flags"].toInt() & 0x800) << name.toStdString(); // UTF-8 names
        EXPECT_EQ(e["method"].toInt(), 8) << name.toStdString();       // deflated
        // The upper 16 bits of the external attributes hold the Unix mode. Masking with the
        // file-type bits and expecting the regular-file value shows that each entry is stored as a
        // plain file.
        EXPECT_EQ(e["mode"].toInt() & 0170000, 0100000) << name.toStdString();
        if (name == "sub/take.m4a") {
            EXPECT_EQ(qint64(e["date"].toDouble()), when);
        }
    }
    EXPECT_EQ(seen, files); // no folder entries, no "Music/" prefix, bytes identical
}

TEST_F(ZipWriterTest, EmptyFolderGivesAnArchiveWithNoEntries)
{
    home.makeFolder("Empty");
    const ArchiveResult r = zipItem(home.doc("Empty"), home.doc("Empty.zip"));
    ASSERT_TRUE(r.ok()) << r.message.toStdString();
    // An empty folder still yields a valid archive with zero entries, readable by both Python and
    // ZipReader.
    EXPECT_EQ(r.entries, 0);
    EXPECT_TRUE(pythonListing(home.doc("Empty.zip"))["entries"].toArray().isEmpty());
    ZipReader reader;
    ASSERT_TRUE(reader.open(home.doc("Empty.zip")).ok());
    EXPECT_TRUE(reader.entries().isEmpty());
}

TEST_F(ZipWriterTest, SingleFileIsOneEntryNamedByItsLastComponent)
{
    const QByteArray data = noise(70000);
    writeFile(home.doc("Folder/Take.m4a"), data);
    // Zipping a single file names its entry by the file's own name, without the "Folder/" part of
    // its path.
    ASSERT_TRUE(zipItem(home.doc("Folder/Take.m4a"), home.doc("Take.zip")).ok());
    ZipReader reader;
    ASSERT_TRUE(reader.open(home.doc("Take.zip")).ok());
    ASSERT_EQ(reader.entries().size(), 1);
    EXPECT_EQ(reader.entries()[0].name, "Take.m4a");
    QByteArray back;
    // read streams the entry's bytes to the callback in chunks; returning true asks for more, so
    // appending rebuilds the whole file.
    ASSERT_TRUE(reader
                    .read(0,
                          [&](const char *p, qsizetype n) {
                              back.append(p, n);
                              return true;
                          })
                    .ok());
    EXPECT_EQ(back, data);
}

TEST_F(ZipWriterTest, LinksAreNeverFollowedOutOfTheFolder)
{
    QTemporaryDir outside;
    writeFile(outside.filePath("secret.txt"), "secret");
    writeFile(home.doc("Music/take.m4a"), "take");
    home.makeFolder("Music/inner");
    // Five links: to a file outside, to a folder outside, back to the zipped folder itself (a
    // cycle), to a file inside, and to a missing target.
    ASSERT_TRUE(QFile::link(outside.filePath("secret.txt"), home.doc("Music/secret.m4a")));
    ASSERT_TRUE(QFile::link(outside.path(), home.doc("Music/outside")));
    ASSERT_TRUE(QFile::link(home.doc("Music"), home.doc("Music/inner/loop")));
    ASSERT_TRUE(QFile::link(home.doc("Music/take.m4a"), home.doc("Music/alias.m4a")));
    ASSERT_TRUE(QFile::link(home.doc("Music/gone.m4a"), home.doc("Music/dangling.m4a")));

    const ArchiveResult r = zipItem(home.doc("Music"), home.doc("Music.zip"));
    ASSERT_TRUE(r.ok()) << r.message.toStdString();
    ZipReader reader;
    ASSERT_TRUE(reader.open(home.doc("Music.zip")).ok());
    QStringList names;
    for (const ZipEntry &e : reader.entries())
        names << e.name;
    EXPECT_EQ(names, QStringList({"alias.m4a", "take.m4a"})); // a link inside is packed as its file
    // Every link that leaves the folder, loops back into it or points nowhere is reported in
    // skipped by its relative path, in sorted order, and is neither followed nor stored.
    EXPECT_EQ(r.skipped, QStringList({"dangling.m4a", "inner/loop", "outside", "secret.m4a"}));
}

TEST_F(ZipWriterTest, TakenNameIsNeverReplacedAndTheNextFreeNameIsUsed)
{
    writeFile(home.doc("Music/take.m4a"), "take");
    // A file already sits at the requested archive path.
    writeFile(home.doc("Music.zip"), "the user's own file");

    const ArchiveResult taken = zipItem(home.doc("Music"), home.doc("Music.zip"));
    // zipItem refuses an explicit target that exists, reporting AlreadyExists with a message
    // instead of replacing the file.
    EXPECT_EQ(taken.status, ArchiveStatus::AlreadyExists);
    EXPECT_FALSE(taken.message.isEmpty());

    // zipItemBeside chooses the path itself; with Music.zip taken, numbering gives Music1.zip, as
    // in the naming table below.
    const ArchiveResult beside = zipItemBeside(home.doc("Music"));
    ASSERT_TRUE(beside.ok()) << beside.message.toStdString();
    EXPECT_EQ(beside.path, home.doc("Music1.zip"));
    EXPECT_EQ(readFile(home.doc("Music.zip")), "the user's own file");
    EXPECT_EQ(run("unzip", {"-t", beside.path}).exitCode, 0);
}

TEST_F(ZipWriterTest, FailuresLeaveNothingBehind)
{
    // A missing source is reported as NotFound.
    const ArchiveResult missing = zipItem(home.doc("Nothing"), home.doc("Nothing.zip"));
    EXPECT_EQ(missing.status, ArchiveStatus::NotFound);

    // The input is 3 MiB (3 << 20), and the test relies on the archive growing past the 1 MiB cap
    // set below, so the write must fail partway through.
    writeFile(home.doc("Music/take.m4a"), noise(3 << 20));
    // Snapshot of every path and its bytes under Documents. Comparing it afterwards proves the
    // failed run left no partial archive and no temporary file.
    const QMap<QString, QByteArray> before = tree(home.documents());
    ArchiveResult full;
    {
        FileSizeLimit limit(1 << 20); // the archive cannot grow past 1 MiB
        full = zipItem(home.doc("Music"), home.doc("Music.zip"));
    }
    EXPECT_EQ(full.status, ArchiveStatus::WriteFailed);
    // The error message names the archive that could not be written.
    EXPECT_TRUE(full.message.contains("Music.zip")) << full.message.toStdString();
    EXPECT_EQ(tree(home.documents()), before); // no archive, no temporary file
}

TEST(ArchiveNames, FreeNamesFollowTheNumberingRules)
{
    // Each row creates its existing names in a fresh folder, then checks both naming functions
    // against that folder.
    struct Case {
        QStringList existing; // names present beforehand ("x/" a folder)
        QString archiveFor;   // freeArchivePath(d, archiveFor)
        QString expectArchive;
        QString extract; // freeExtractionFolder(d + "/" + extract)
        QString expectFolder;
    };
    // A taken Music.zip gives Music1.zip with no space, while a taken Take folder gives "Take 1"
    // with a space. Music1.zip existing as a folder still counts as taken, so row three reaches
    // Music3.zip and "Take 2". "Song 1" gets a number appended, giving "Song 11.zip", rather than
    // incremented. Only the last extension is stripped, so archive.tar.zip extracts to
    // archive.tar. "noext" has no extension, so its folder name would be the file itself and
    // becomes "noext 1".
    const Case cases[] = {
        {{}, "Music", "Music.zip", "Take.zip", "Take"},
        {{"Music.zip", "Take/"}, "Music", "Music1.zip", "Take.zip", "Take 1"},
        {{"Music.zip", "Music1.zip/", "Music2.zip", "Take/", "Take 1"}, "Music", "Music3.zip", "Take.zip", "Take 2"},
        {{"Song 1.zip"}, "Song 1", "Song 11.zip", "Song 1.zip", "Song 1"},
        {{"archive.tar.zip"}, "x", "x.zip", "archive.tar.zip", "archive.tar"},
        {{"noext"}, "noext", "noext.zip", "noext", "noext 1"},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        for (const QString &name : c.existing) {
            // A trailing slash marks a folder to create; any other name becomes a small file.
            if (name.endsWith('/'))
                QDir().mkpath(dir.filePath(name));
            else
                writeFile(dir.filePath(name), "x");
        }
        EXPECT_EQ(freeArchivePath(dir.path(), c.archiveFor), dir.filePath(c.expectArchive)) << c.archiveFor.toStdString();
        EXPECT_EQ(freeExtractionFolder(dir.filePath(c.extract)), dir.filePath(c.expectFolder)) << c.extract.toStdString();
    }
}

} // namespace
