// The iCloud mirror of the library and the first-launch copy, on a temporary container folder;
// screens of the ICloud folder; another process changing the container while the app runs.

#include "LibraryScreenFixture.h"

#include "cloud/CloudDownloads.h"
#include "icloud/MirrorRecord.h"
#include "icloud/iCloud.h"
#include "library/ContainerCopy.h"
#include "library/ICloudMirror.h"
#include "platform/ubiquity/MetadataQuery.h"
#include "platform/ubiquity/SyncNames.h"
#include "platform/ui/table/RefreshControl.h"
#include "shared/FreeName.h"
#include "shared/FixedFolders.h"
#include "support/UbiquityFixture.h"

#include <QDateTime>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QMap>
#include <QMenu>
#include <QSaveFile>
#include <QSet>
#include <QProcess>
#include <QTest>

#include <cstdio>
#include <memory>

#include <sys/stat.h>

namespace {

// Tests how the library's ICloud folder mirrors a sync container's Documents folder. MirrorTest
// builds an iCloud component on a temporary container; its refresh waits until the metadata query
// reports exactly the documents on disk, then runs ICloudMirror::refresh and returns its success
// flag. MirrorSituationTest adds a Python child process that changes the container as a sync
// client would. After each scenario it checks that local-only takes keep their bytes while fetched
// copies follow the container, numbered when a name clashes. Further tests cover the first-launch
// ContainerCopy, pasting into the container, and, through LibraryScreenTest, the iCloud screens
// and row actions, each case listing the expected container, library and trash contents.
QStringList namesIn(const QString &folder)
{
    // Hidden and system entries are included, so a stray dotfile copied into the mirror shows up;
    // sorting by name allows comparison with fixed lists.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened, missing ones included, reads as an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write(const QString &path, const QByteArray &bytes, const QDateTime &modified = QDateTime())
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
    // Buffered bytes are written before the time is set; otherwise writing them at close would
    // move the modification time again.
    f.flush();
    if (modified.isValid())
        f.setFileTime(modified, QFileDevice::FileModificationTime);
}

// Records the end of the component's first file update, which SetUp waits for.
class Gathered : public QObject, public iCloudDelegate {
public:
    bool ended = false;
    void iCloudFileUpdateDidEnd() override { ended = true; }
};

// A container folder, a set-up component and the local mirror folder.
class MirrorTest : public UbiquityTest {
protected:
    void SetUp() override
    {
        // Runs the container fixture's set-up first; a fatal failure there stops this SetUp too.
        ASSERT_NO_FATAL_FAILURE(UbiquityTest::SetUp());
        local = home.makeFolder("ICloud");
        cloud.setDelegate(&gathered);
        cloud.setupNimbrelWithUbiquityContainer();
        // Up to 5 s for the first update to end, so each test starts with the query running.
        ASSERT_TRUE(QTest::qWaitFor([&] { return gathered.ended; }, 5000));
    }

    // Refreshes the mirror folder once the query has seen the container as it is now (the
    // mirror waits for documents the query does not know yet); answers whether every fetch
    // succeeded.
    bool refresh(const QString &folder)
    {
        QSet<QString> documentsNow; // what the query reports: one item per document, whole or not
        QDirIterator it(documents, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            // Names of placeholders and partial files are reduced to the document they stand for,
            // and hidden ones are left out, to match the query's one item per document.
            const ubiquity::NameInfo name = ubiquity::classifyName(info.fileName());
            if (name.kind != ubiquity::NameKind::Hidden)
                documentsNow.insert(info.path() + "/" + name.documentName);
        }
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                QSet<QString> known;
                for (const ubiquity::MetadataItem &item : cloud.query()->results())
                    known.insert(item.path);
                // Equality, not inclusion: a document removed from disk must also have left the
                // query's results.
                return known == documentsNow;
            },
            5000));
        // Empty until the callback runs; a callback that never comes then counts as failure
        // through value_or(false).
        std::optional<bool> outcome;
        ICloudMirror::refresh(&cloud, folder, nullptr, [&](bool ok) { outcome = ok; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 5000));
        return outcome.value_or(false);
    }

    QString local;
    Gathered gathered;
    iCloud cloud;
};

} // namespace

TEST_F(MirrorTest, EmptyContainerFolderLeavesTheMirrorAsItWas)
{
    write(local + "/local.m4a", "mine");
    // An empty container makes the pass fail, and the local file is left as it was.
    EXPECT_FALSE(refresh(local));
    EXPECT_EQ(namesIn(local), QStringList{"local.m4a"});
}

TEST_F(MirrorTest, RefreshFetchesTheContainerAndKeepsLocalOnlyEntries)
{
    write(documents + "/one.m4a", "recorded");
    write(documents + "/with space.m4a", "spaced");
    write(documents + "/Folder/inner.m4a", "inner");
    // Of the container entries, only one.m4a, "with space.m4a" and Folder are whole documents; the
    // Finder file, the .icloud and .nextcloud placeholders and the temporary file must not be
    // copied.
    write(documents + "/.DS_Store", "finder");
    write(documents + "/.later.m4a.icloud", "");
    write(documents + "/online.m4a.nextcloud", "");
    write(documents + "/.syncthing.coming.m4a.tmp", "half");
    // Made here by actions that never reach the container.
    write(local + "/take.mp3", "an MP3 take");
    write(local + "/one trimmed.m4a", "trimmed");
    write(local + "/Extracted/a.wav", "from an archive");

    EXPECT_TRUE(refresh(local));
    EXPECT_EQ(namesIn(local),
              (QStringList{"Extracted", "Folder", "one trimmed.m4a", "one.m4a", "take.mp3", "with space.m4a"}));
    EXPECT_EQ(readAll(local + "/one.m4a"), "recorded");
    EXPECT_EQ(readAll(local + "/with space.m4a"), "spaced");
    EXPECT_TRUE(namesIn(local + "/Folder").isEmpty()) << "a folder's contents come when its screen opens";
    // The copy takes over the document's modification time.
    EXPECT_EQ(QFileInfo(local + "/one.m4a").lastModified(), QFileInfo(documents + "/one.m4a").lastModified());

    // Another device removes one document and adds one: the mirrored copy goes, local-only stay.
    QFile::remove(documents + "/one.m4a");
    write(documents + "/two.m4a", "second");
    EXPECT_TRUE(refresh(local));
    EXPECT_EQ(namesIn(local),
              (QStringList{"Extracted", "Folder", "one trimmed.m4a", "take.mp3", "two.m4a", "with space.m4a"}));

    // A folder's own screen fetches its contents.
    cloud.setICloudPath("Folder");
    EXPECT_TRUE(refresh(local + "/Folder"));
    EXPECT_EQ(namesIn(local + "/Folder"), QStringList{"inner.m4a"});
}

TEST_F(MirrorTest, FailedFetchNeverLeavesTheFolderEmptier)
{
    write(documents + "/old.m4a", "old");
    write(documents + "/good.m4a", "good");
    EXPECT_TRUE(refresh(local));
    ASSERT_EQ(namesIn(local), (QStringList{"good.m4a", "old.m4a"}));

    // old goes from the container, but one document cannot be read this time.
    QFile::remove(documents + "/old.m4a");
    // The link stands in as a document that cannot be read on this pass.
    ASSERT_TRUE(QFile::link(documents + "/good.m4a", documents + "/bad.m4a"));
    EXPECT_FALSE(refresh(local));
    // The failed pass keeps old.m4a although its document is gone: removals happen only on a pass
    // where every fetch succeeded, as the next pass shows.
    EXPECT_EQ(namesIn(local), (QStringList{"good.m4a", "old.m4a"}));

    QFile::remove(documents + "/bad.m4a");
    EXPECT_TRUE(refresh(local));
    EXPECT_EQ(namesIn(local), QStringList{"good.m4a"});
}

// ---------------------------------------------------------------------------------------------
// Another process writing the container while the mirror runs: local-only takes always stay.

namespace {

// A second "device": a process that changes the sync folder as a sync client would. Paths are
// relative to the folder holding the container.
class Peer {
public:
    // Starts python3 in the folder with unbuffered output. The script reads '|'-separated commands
    // from stdin and prints "done" after each. write goes through a temporary name renamed when
    // whole, begin leaves a partial file open, and end completes it. The constructor returns once
    // the script has printed "ready".
    explicit Peer(const QString &folder)
    {
        m_process.setWorkingDirectory(folder);
        m_process.start("python3", {"-u", "-c", R"(
import os, shutil, sys
open_files = {}
print('ready', flush=True)
for line in sys.stdin:
    cmd = line.rstrip('\n').split('|')
    if cmd[0] == 'write':        # a temporary name, renamed when whole
        os.makedirs(os.path.dirname(cmd[1]) or '.', exist_ok=True)
        tmp = os.path.join(os.path.dirname(cmd[1]), '.syncthing.' + os.path.basename(cmd[1]) + '.tmp')
        with open(tmp, 'wb') as f: f.write(cmd[2].encode())
        os.rename(tmp, cmd[1])
    elif cmd[0] == 'begin':      # in place, left open
        f = open(cmd[1], 'wb'); f.write(cmd[2].encode()); f.flush(); open_files[cmd[1]] = f
    elif cmd[0] == 'end':
        f = open_files.pop(cmd[1]); f.write(cmd[2].encode()); f.close()
    elif cmd[0] == 'rename': os.rename(cmd[1], cmd[2])
    elif cmd[0] == 'delete': os.remove(cmd[1])
    elif cmd[0] == 'rmtree': shutil.rmtree(cmd[1])
    elif cmd[0] == 'mkdir': os.makedirs(cmd[1])
    print('done', flush=True)
)"});
        EXPECT_TRUE(m_process.waitForStarted());
        EXPECT_TRUE(line("ready"));
    }
    // Closing stdin ends the script's loop; it is killed if it has not exited within 5 s.
    ~Peer()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }

    // Blocks until the script answers "done", so the change is on disk when this returns.
    void operator()(const QStringList &command)
    {
        m_process.write(command.join('|').toUtf8() + "\n");
        EXPECT_TRUE(line("done")) << command.join(' ').toStdString();
    }

private:
    bool line(const char *word)
    {
        // readLine consumes each line, so lines that do not start with the word are dropped while
        // polling goes on for up to 30 s.
        return QTest::qWaitFor([&] { return m_process.canReadLine() && m_process.readLine().startsWith(word); }, 30000);
    }

    QProcess m_process;
};

class MirrorSituationTest;
// One named scenario; the name identifies the test instance and is printed for a failing
// parameter.
struct Situation {
    const char *name;
    std::function<void(MirrorSituationTest &)> play;
};
[[maybe_unused]] void PrintTo(const Situation &situation, std::ostream *os)
{
    *os << situation.name;
}

class MirrorSituationTest : public MirrorTest, public ::testing::WithParamInterface<Situation> {
public:
    using MirrorTest::local;
    // A take made only here (in the mirror folder or below it), to be kept byte for byte.
    void mine(const QString &relative, const QByteArray &bytes)
    {
        write(local + "/" + relative, bytes);
        // Remembers the path relative to the mirror folder with its bytes, for expectInStep to
        // check later.
        localOnly.insert(relative, bytes);
    }
    // The peer's command, "Documents/..." standing for the container's Documents. A document
    // written whole is waited for until the query knows it whole.
    void peer(QStringList command)
    {
        // The peer runs in the container's parent folder, so "Documents/..." becomes
        // "Container/Documents/..."; commands sent through m_peer directly bypass this and the
        // wait below.
        for (QString &argument : command)
            if (argument.startsWith("Documents/"))
                argument.prepend("Container/");
        (*m_peer)(command);
        // Only write and end leave a complete document; the wait is for the query to report that
        // exact path as Current, for up to 5 s.
        if (command[0] == "write" || command[0] == "end") {
            const QString path = QFileInfo(container).path() + "/" + command[1];
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    for (const ubiquity::MetadataItem &item : cloud.query()->results())
                        if (item.path == path)
                            return item.downloadingStatus == ubiquity::DownloadingStatus::Current;
                    return false;
                },
                5000))
                << command.join(' ').toStdString();
        }
    }
    // Refreshes the local folder of the container folder sub ("" is Documents).
    bool refreshFolder(const QString &sub)
    {
        // Points the component at the container subfolder, then refreshes the matching local
        // folder.
        cloud.setICloudPath(sub);
        return refresh(sub.isEmpty() ? local : local + "/" + sub);
    }

    // Every local-only take is byte-identical; in the local folder of sub, every whole document
    // of the container folder has a copy with its bytes, and every other file is one of mine.
    void expectInStep(const QString &sub)
    {
        for (auto it = localOnly.cbegin(); it != localOnly.cend(); ++it)
            EXPECT_EQ(readAll(local + "/" + it.key()), it.value()) << "local-only " << it.key().toStdString();
        // here is the local folder for sub and there is the container folder for sub.
        const QString here = sub.isEmpty() ? local : local + "/" + sub;
        const QString there = sub.isEmpty() ? documents : documents + "/" + sub;
        QList<QByteArray> documentBytes;
        for (const QString &name : QDir(there).entryList(QDir::Files | QDir::NoDotAndDotDot)) {
            documentBytes << readAll(there + "/" + name);
            bool copied = false;
            // Up to five names from FreeName::candidate are tried, so a copy pushed aside by a
            // clash, such as "Talk 1.m4a" in the scenarios, still counts.
            for (int n = 0; n < 5 && !copied; ++n) {
                const QString candidate = FreeName::candidate(name, " ", n);
                copied = readAll(here + "/" + candidate) == documentBytes.last()
                         && QFileInfo::exists(here + "/" + candidate);
            }
            EXPECT_TRUE(copied) << "no copy of " << name.toStdString() << " in "
                                << namesIn(here).join(", ").toStdString();
        }
        // Each regular file here must be a recorded local-only take or carry the bytes of some
        // document in the container folder.
        for (const QString &name : QDir(here).entryList(QDir::Files | QDir::NoDotAndDotDot)) {
            const QString relative = sub.isEmpty() ? name : sub + "/" + name;
            EXPECT_TRUE(localOnly.contains(relative) || documentBytes.contains(readAll(here + "/" + name)))
                << name.toStdString() << " is neither mine nor a copy of a document";
        }
    }

    QHash<QString, QByteArray> localOnly;
    std::unique_ptr<Peer> m_peer;

protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MirrorTest::SetUp());
        // The peer works in the container's parent, the folder that holds Container.
        m_peer = std::make_unique<Peer>(QFileInfo(container).path());
    }
};

// A take whose bytes differ from anything the peer writes.
const QByteArray kTake(8888, 't');

const Situation kSituations[] = {
    {"ArrivalUnderALocalOnlyName",
     [](MirrorSituationTest &t) {
         t.peer({"write", "Documents/keep.m4a", "kept"});
         EXPECT_TRUE(t.refreshFolder(""));
         t.mine("Talk.m4a", kTake);
         // The container's Talk.m4a arrives while Talk.m4a here is mine, so its copy takes the
         // name "Talk 1.m4a".
         t.peer({"write", "Documents/Talk.m4a", QString(120, 'c')});
         EXPECT_TRUE(t.refreshFolder(""));
         EXPECT_EQ(namesIn(t.local), (QStringList{"Talk 1.m4a", "Talk.m4a", "keep.m4a"}));
         // Changed there again: the copy follows, the take stays.
         t.peer({"write", "Documents/Talk.m4a", "changed"});
         EXPECT_TRUE(t.refreshFolder(""));
         // A later change to the same document goes to the same numbered copy, and the take stays.
         EXPECT_EQ(readAll(t.local + "/Talk 1.m4a"), "changed");
         t.expectInStep("");
     }},
    {"FolderDeletedElsewhereHoldingALocalOnlyTake",
     [](MirrorSituationTest &t) {
         t.peer({"write", "Documents/Trip/a.m4a", "a"});
         t.peer({"write", "Documents/Gone/b.m4a", "b"});
         t.peer({"write", "Documents/top.m4a", "top"});
         EXPECT_TRUE(t.refreshFolder(""));
         EXPECT_TRUE(t.refreshFolder("Trip"));
         EXPECT_TRUE(t.refreshFolder("Gone"));
         // Trip now holds a take that is mine, while Gone holds fetched files only.
         t.mine("Trip/mine.m4a", kTake);
         t.peer({"rmtree", "Documents/Trip"});
         t.peer({"rmtree", "Documents/Gone"});
         EXPECT_TRUE(t.refreshFolder(""));
         EXPECT_EQ(namesIn(t.local), (QStringList{"Trip", "top.m4a"})) << "a folder of fetched files only goes";
         // Trip stays with only the local-only take in it.
         EXPECT_EQ(namesIn(t.local + "/Trip"), QStringList{"mine.m4a"});
         t.expectInStep("");
     }},
    {"ContainerReplaced",
     [](MirrorSituationTest &t) {
         t.peer({"write", "Documents/a.m4a", "old a"});
         t.peer({"write", "Documents/b.m4a", "old b"});
         EXPECT_TRUE(t.refreshFolder(""));
         t.mine("take.m4a", kTake);
         (*t.m_peer)({"rename", "Container", "Container.old"});
         t.peer({"write", "Documents/a.m4a", "new a"});
         t.peer({"write", "Documents/take.m4a", "theirs"});
         EXPECT_TRUE(t.refreshFolder(""));
         // Nothing the old container's record named is removed or replaced.
         EXPECT_EQ(readAll(t.local + "/a.m4a"), "old a");
         EXPECT_EQ(readAll(t.local + "/b.m4a"), "old b");
         // The old container's copies now count as local-only for the checks below.
         t.localOnly.insert("a.m4a", "old a");
         t.localOnly.insert("b.m4a", "old b");
         t.expectInStep("");
         // The new container's record is its own: what it deletes goes here too.
         t.peer({"delete", "Documents/a.m4a"});
         t.peer({"write", "Documents/c.m4a", "c"});
         EXPECT_TRUE(t.refreshFolder(""));
         // The new container's take.m4a lands as "take 1.m4a" beside mine, and a.m4a stays because
         // the new container's record never named it.
         EXPECT_EQ(namesIn(t.local), (QStringList{"a.m4a", "b.m4a", "c.m4a", "take 1.m4a", "take.m4a"}));
         t.expectInStep("");
     }},
    {"ContainerGoneAndBack",
     [](MirrorSituationTest &t) {
         t.peer({"write", "Documents/a.m4a", "a"});
         t.peer({"write", "Documents/b.m4a", "b"});
         EXPECT_TRUE(t.refreshFolder(""));
         t.mine("take.m4a", kTake);
         (*t.m_peer)({"rename", "Container", "Away"});
         // With no container the pass fails and nothing local is removed.
         EXPECT_FALSE(t.refreshFolder(""));
         EXPECT_EQ(namesIn(t.local), (QStringList{"a.m4a", "b.m4a", "take.m4a"}));
         (*t.m_peer)({"write", "Away/Documents/a.m4a", "a again"});
         (*t.m_peer)({"delete", "Away/Documents/b.m4a"});
         (*t.m_peer)({"rename", "Away", "Container"});
         EXPECT_TRUE(t.refreshFolder(""));
         // b.m4a goes because the container that returned deleted it; expectInStep then checks
         // that a.m4a carries the new bytes.
         EXPECT_EQ(namesIn(t.local), (QStringList{"a.m4a", "take.m4a"}));
         t.expectInStep("");
     }},
    {"HalfWrittenArrival",
     [](MirrorSituationTest &t) {
         t.peer({"write", "Documents/a.m4a", "a"});
         t.mine("Notes.m4a", kTake);
         // begin leaves Notes.m4a open and partial; begin is not waited on, because the query
         // would not report it whole.
         t.peer({"begin", "Documents/Notes.m4a", "part"});
         EXPECT_TRUE(t.refreshFolder(""));
         EXPECT_EQ(namesIn(t.local), (QStringList{"Notes.m4a", "a.m4a"})) << "nothing of a file still being written";
         t.peer({"end", "Documents/Notes.m4a", " rest"});
         EXPECT_TRUE(t.refreshFolder(""));
         // Once complete it clashes with my Notes.m4a and arrives numbered.
         EXPECT_EQ(readAll(t.local + "/Notes 1.m4a"), "part rest");
         t.expectInStep("");
     }},
    {"RenameElsewhere",
     [](MirrorSituationTest &t) {
         t.peer({"write", "Documents/old.m4a", "recorded there"});
         t.peer({"write", "Documents/edit.m4a", "theirs"});
         EXPECT_TRUE(t.refreshFolder(""));
         t.mine("new.m4a", kTake);
         // A fetched copy changed here is mine from then on.
         t.mine("edit.m4a", "changed here");
         t.peer({"rename", "Documents/old.m4a", "Documents/new.m4a"});
         t.peer({"rename", "Documents/edit.m4a", "Documents/edited.m4a"});
         EXPECT_TRUE(t.refreshFolder(""));
         // old.m4a's copy goes; the renamed document clashes with my new.m4a and arrives as "new
         // 1.m4a"; edit.m4a stays as changed here, and edited.m4a is fetched.
         EXPECT_EQ(namesIn(t.local), (QStringList{"edit.m4a", "edited.m4a", "new 1.m4a", "new.m4a"}));
         t.expectInStep("");
     }},
};

} // namespace

TEST_P(MirrorSituationTest, LocalOnlyTakesStayAndFetchedFilesFollow)
{
    // Runs the scenario chosen by the parameter on this fixture.
    GetParam().play(*this);
}

// Each scenario's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(AnotherProcess, MirrorSituationTest, ::testing::ValuesIn(kSituations),
                         [](const ::testing::TestParamInfo<Situation> &info) { return std::string(info.param.name); });

TEST_F(MirrorTest, FirstLaunchCopyIsWholeAndNeverOverANewerFile)
{
    // An hour back, so local files can be dated older or newer than the documents.
    const QDateTime then = QDateTime::currentDateTime().addSecs(-3600);
    write(documents + "/a b.m4a", "container a", then);
    write(documents + "/Sub/c.wav", "container c", then);
    write(documents + "/noext", "no dot");
    write(documents + "/.hidden.m4a", "hidden");
    write(documents + "/.p.m4a.icloud", "");
    const QString copyFolder = FixedFolders::pathOf(FixedFolders::FirstLaunchCopy);
    write(copyFolder + "/c.wav", "newer local", QDateTime::currentDateTime());
    // The local "a b.m4a" predates the document, so it may be replaced; the local c.wav is newer
    // and must be kept.
    write(copyFolder + "/a b.m4a", "older local", then.addSecs(-60));

    ContainerCopy copy;
    // The copy uses at most four worker threads.
    EXPECT_LE(copy.maxThreads(), 4);
    copy.startQuery();
    ASSERT_TRUE(QTest::qWaitFor([&] { return readAll(copyFolder + "/a b.m4a") == "container a"; }, 5000));
    // Waits for the rest of the first pass after the first copy lands.
    copy.waitForDone();
    EXPECT_EQ(readAll(copyFolder + "/c.wav"), "newer local");
    // Exactly these two entries: noext, the hidden file and the placeholder produce nothing, and
    // no Sub folder is made.
    EXPECT_EQ(namesIn(copyFolder), (QStringList{"a b.m4a", "c.wav"}));

    // New documents are copied while the app runs.
    write(documents + "/d.m4a", "later");
    // The query keeps running after the first pass, so a later document is copied too.
    EXPECT_TRUE(QTest::qWaitFor([&] { return readAll(copyFolder + "/d.m4a") == "later"; }, 5000));
}

TEST_F(MirrorTest, FirstLaunchCopyWithoutAContainerMakesNothing)
{
    // Clearing the container path leaves the component with no container.
    home.env().containerDir.clear();
    ContainerCopy copy;
    copy.startQuery();
    QTest::qWait(200);
    copy.waitForDone();
    // Without a container, the copy folder is never created.
    EXPECT_FALSE(QFileInfo::exists(FixedFolders::pathOf(FixedFolders::FirstLaunchCopy)));
}

TEST_F(MirrorTest, PasteIntoTheCopyFolderSendsFilesOnly)
{
    const QString source = home.makeFile("Lectures/take.m4a", QByteArray(2048, 'p'));
    home.makeFolder("Lectures/Sub");
    // Of the three pastes, only a file pasted into the icloud folder reaches the container; a
    // folder, or a file pasted elsewhere, does not.
    ICloudMirror::sendPastedItem(source, home.doc("icloud/take.m4a"));
    ICloudMirror::sendPastedItem(home.doc("Lectures/Sub"), home.doc("icloud/Sub"));
    ICloudMirror::sendPastedItem(source, home.doc("Elsewhere/take.m4a"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return readAll(documents + "/take.m4a").size() == 2048; }, 5000));
    // An extra wait after the file arrives gives any stray folder or second copy time to appear.
    QTest::qWait(100);
    EXPECT_EQ(namesIn(documents), QStringList{"take.m4a"});
}

// ---------------------------------------------------------------------------------------------
// Screens

namespace {

class ICloudScreenTest : public librarytest::LibraryScreenTest {
protected:
    void SetUp() override
    {
        // The container is set up before the screens open, and the sync setting is switched on.
        LibraryScreenTest::SetUp();
        container = env->root() + "/Sync/Container";
        documents = container + "/Documents";
        QDir().mkpath(documents);
        env->env().containerDir = container;
        foundation::UserDefaults::standard().setBool(SettingsKeys::iCloudSync, true);
    }

    // Waits for the rows (generously: a loaded machine is slow, and speed is measured elsewhere);
    // answers how long they took.
    qint64 rowsBecome(const QStringList &names, int ms = 10000)
    {
        QElapsedTimer timer;
        timer.start();
        (void)QTest::qWaitFor([&] { return rowNames(fileSection()) == names; }, ms);
        EXPECT_EQ(rowNames(fileSection()), names);
        return timer.elapsed();
    }
    // The section of the top screen that holds file rows.
    int fileSection() const { return top()->fileSection(); }

    QString container, documents;
};

} // namespace

TEST_F(ICloudScreenTest, ICloudFolderShowsTheContainerAndSendsChanges)
{
    write(documents + "/rec.m4a", "recorded");
    write(documents + "/other.m4a", "other");
    openRoot();
    // Tapping the ICloud row pushes the screen for the mirror folder.
    tapRow("ICloud");
    ASSERT_TRUE(top()->isIcloudSubFolder());
    rowsBecome({"other.m4a", "rec.m4a"});
    ASSERT_TRUE(top()->iCloudSync().refreshControl());

    // A delete in the iCloud folder removes the document from the container too.
    top()->commitEditingStyle(table(), ui::TableViewCellEditingStyle::Delete, rowNamed("other.m4a"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(documents + "/other.m4a"); }, 2000));
    rowsBecome({"rec.m4a"});

    // A new folder is made there too.
    typeNewFolder("Lectures");
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo(documents + "/Lectures").isDir(); }, 2000));

    // Pull-to-refresh asks for the files again and ends.
    top()->iCloudSync().refreshControl()->beginRefreshing();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !top()->iCloudSync().refreshControl()->isRefreshing(); }, 2000));
}

TEST_F(ICloudScreenTest, WithoutAContainerTheUserIsTold)
{
    // With no container, opening the folder shows an alert, and files already in the mirror folder
    // are still listed.
    env->env().containerDir.clear();
    env->makeFile("ICloud/kept.m4a");
    openRoot();
    tapRow("ICloud");
    ASSERT_TRUE(QTest::qWaitFor([&] { return alert() != nullptr; }, 2000));
    EXPECT_EQ(alert()->title(), librarytest::tr("iCloud not available"));
    answer(librarytest::tr("OK"));
    EXPECT_EQ(rowNames(fileSection()), QStringList{"kept.m4a"});
}

// Another process, standing for another device's sync client, changes the container while the
// app shows its iCloud folder.
TEST_F(ICloudScreenTest, ChangesFromAnotherProcessShowInTheICloudFolder)
{
    write(documents + "/a.m4a", "a");
    write(documents + "/c.m4a", "c");
    openRoot();
    tapRow("ICloud");
    rowsBecome({"a.m4a", "c.m4a"});

    QProcess peer;
    peer.setWorkingDirectory(documents);
    // A second script with space-separated commands: slow writes a part, prints "started", then
    // sleeps 2 s before finishing in place.
    peer.start("python3", {"-u", "-c", R"(
import os, sys, time
print('ready', flush=True)
for line in sys.stdin:
    cmd = line.split()
    if cmd[0] == 'write':        # as a sync client: a temporary name, renamed when whole
        tmp = '.syncthing.' + cmd[1] + '.tmp'
        with open(tmp, 'wb') as f: f.write(b'new')
        os.rename(tmp, cmd[1])
    elif cmd[0] == 'rename': os.rename(cmd[1], cmd[2])
    elif cmd[0] == 'delete': os.remove(cmd[1])
    elif cmd[0] == 'slow':       # in place, slowly
        with open(cmd[1], 'wb') as f:
            f.write(b'part'); f.flush(); print('started', flush=True)
            time.sleep(2.0); f.write(b' rest')
    print('done', flush=True)
)"});
    ASSERT_TRUE(peer.waitForStarted());
    // Lines that do not start with the word are consumed and dropped while waiting.
    auto line = [&](const char *word) {
        return QTest::qWaitFor([&] { return peer.canReadLine() && peer.readLine().startsWith(word); }, 30000);
    };
    ASSERT_TRUE(line("ready"));
    auto send = [&](const QByteArray &command) {
        peer.write(command + "\n");
        EXPECT_TRUE(line("done")) << command.constData();
    };

    // Each change shows in the library's iCloud folder (within 2 s on an idle machine).
    QStringList took;
    send("write b.m4a");
    took << QString::number(rowsBecome({"a.m4a", "b.m4a", "c.m4a"}));
    // The mirror holds the peer's bytes as well as the row.
    EXPECT_EQ(readAll(env->doc("ICloud/b.m4a")), "new");
    send("rename a.m4a z.m4a");
    took << QString::number(rowsBecome({"b.m4a", "c.m4a", "z.m4a"}));
    send("delete c.m4a");
    took << QString::number(rowsBecome({"b.m4a", "z.m4a"}));
    std::printf("changes shown after %s ms\n", qPrintable(took.join(", ")));

    // A file being written is not listed until it is complete.
    peer.write("slow slow.m4a\n");
    ASSERT_TRUE(line("started"));
    QTest::qWait(300);
    EXPECT_EQ(rowNames(fileSection()), (QStringList{"b.m4a", "z.m4a"}));
    EXPECT_FALSE(QFileInfo::exists(env->doc("ICloud/slow.m4a")));
    // rowsBecome allows 10 s, covering the script's 2 s sleep.
    rowsBecome({"b.m4a", "slow.m4a", "z.m4a"});
    EXPECT_EQ(readAll(env->doc("ICloud/slow.m4a")), "part rest");

    // Closing stdin ends the script's loop.
    peer.closeWriteChannel();
    peer.waitForFinished(2000);
}

TEST_F(ICloudScreenTest, ASubFolderShowsItsCountBeforeItIsOpened)
{
    write(documents + "/top.m4a", "top");
    write(documents + "/Trip/a.m4a", "a");
    write(documents + "/Trip/b.m4a", "b");
    write(documents + "/Trip/Day 2/c.m4a", "c");
    // A temporary file of a sync client still arriving in Trip.
    write(documents + "/Trip/.syncthing.d.m4a.tmp", "coming");
    openRoot();
    tapRow("ICloud");
    rowsBecome({"top.m4a"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return allRowNames().contains("Trip"); }, 10000));
    // The count label of the folder row, read while the folder has not yet been opened.
    QLabel *count = rowLabel(rowNamed("Trip"), "fileCountLabel");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->text(), "3") << "what the folder holds in the container, before it is opened";

    tapRow("Trip");
    // After opening Trip, only its two whole files are file rows; Day 2 shows as a row of another
    // section.
    rowsBecome({"a.m4a", "b.m4a"});
    EXPECT_TRUE(allRowNames().contains("Day 2"));
}

// ---------------------------------------------------------------------------------------------
// Row actions and hand-offs reach the container as the document a row stands for. The library
// shows my take "Talk.m4a" and the other device's "Talk.m4a" as "Talk 1.m4a"; whatever the
// user does to either, the other device's recording and mine both survive somewhere visible.

namespace {

using Files = QMap<QString, QByteArray>;

// The regular files of a folder (hidden ones too) with their bytes.
Files filesIn(const QString &folder)
{
    // A QMap keeps the names sorted, so two folders compare and print in the same order.
    Files files;
    for (const QFileInfo &info :
         QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        files.insert(info.fileName(), readAll(info.filePath()));
    return files;
}

// "name: bytes" lines, so a failure reads as the folder does.
std::string text(const Files &files)
{
    QStringList lines;
    // One "name: bytes" line per file, in name order.
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        lines << it.key() + ": " + QString::fromUtf8(it.value());
    return lines.join("\n").toStdString();
}

// Distinct bytes, so the origin of any file can be told from its content alone.
const QByteArray kMine = "my take, recorded on this machine";
const QByteArray kTheirs = "the other device's take";
const QByteArray kDownloaded = "a download that replaced the row's file";
const QByteArray kImportant = "a recording outside the mirror";

enum class Setup {
    TakeUnderContainerName, // my take "Talk.m4a" here; their "Talk.m4a" arrives as "Talk 1.m4a"
    Mirrored,               // their "Talk.m4a" and its copy "Talk.m4a"
    DamagedRecord,          // as Mirrored, the record naming "../Important.m4a" as the copy
};
enum class Action { Delete, Rename, HandOff };

// The three Files are what must be found afterwards in the container's Documents, the library's
// ICloud folder and the Deleted folder.
struct RowCase {
    const char *name;
    Setup setup;
    Action action;
    const char *row;
    Files container; // afterwards
    Files library;
    Files trash;
};
[[maybe_unused]] void PrintTo(const RowCase &c, std::ostream *os)
{
    *os << c.name;
}

class ICloudRowTest : public ICloudScreenTest, public ::testing::WithParamInterface<RowCase> {
protected:
    // The library's ICloud folder.
    QString mirror() const { return env->doc("ICloud"); }

    // One pass of the mirror over the shown folder once the query sees the container as it is,
    // after any pass under way; then the folder is listed again.
    void pass()
    {
        // Names come sorted from the map, matching the sorted names of the query items reported as
        // Current.
        const QStringList names = filesIn(documents).keys();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                QStringList known;
                for (const ubiquity::MetadataItem &item : iCloud::sharedCloud()->query()->results())
                    if (item.downloadingStatus == ubiquity::DownloadingStatus::Current)
                        known << QFileInfo(item.path).fileName();
                known.sort();
                return known == names;
            },
            5000));
        bool done = false;
        // The pass's outcome is ignored; only its end is awaited, and then the screen lists the
        // folder again.
        ICloudMirror::refresh(iCloud::sharedCloud(), mirror(), nullptr, [&](bool) { done = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
        top()->reloadFolder();
        settle();
    }

    void menuAction(const char *entry)
    {
        // Opens the context menu of the case's row, picks the localized entry, and expects the
        // alert it raises.
        QMenu *menu = ui::testing::openContextMenu(table(), rowNamed(GetParam().row));
        ASSERT_NE(menu, nullptr) << "no row " << GetParam().row;
        ASSERT_TRUE(ui::testing::clickMenuEntry(menu, librarytest::tr(entry)));
        settle();
        ASSERT_NE(alert(), nullptr);
    }
};

const RowCase kRowCases[] = {
    // Delete
    {"DeleteTakeUnderAContainerName",
     Setup::TakeUnderContainerName,
     Action::Delete,
     "Talk.m4a",
     {{"Talk.m4a", kTheirs}},
     {{"Talk 1.m4a", kTheirs}},
     {{"Talk.m4a", kMine}}},
    {"DeleteTheMirrorsNumberedCopy",
     Setup::TakeUnderContainerName,
     Action::Delete,
     "Talk 1.m4a",
     {},
     {{"Talk.m4a", kMine}},
     {{"Talk 1.m4a", kTheirs}}},
    {"DeleteAMirroredFile", Setup::Mirrored, Action::Delete, "Talk.m4a", {}, {}, {{"Talk.m4a", kTheirs}}},
    // Rename (to "Speech")
    {"RenameTakeUnderAContainerName",
     Setup::TakeUnderContainerName,
     Action::Rename,
     "Talk.m4a",
     {{"Talk.m4a", kTheirs}},
     {{"Speech.m4a", kMine}, {"Talk 1.m4a", kTheirs}},
     {}},
    {"RenameTheMirrorsNumberedCopy",
     Setup::TakeUnderContainerName,
     Action::Rename,
     "Talk 1.m4a",
     {{"Speech.m4a", kTheirs}},
     {{"Speech.m4a", kTheirs}, {"Talk.m4a", kMine}},
     {}},
    {"RenameAMirroredFile",
     Setup::Mirrored,
     Action::Rename,
     "Talk.m4a",
     {{"Speech.m4a", kTheirs}},
     {{"Speech.m4a", kTheirs}},
     {}},
    // Hand-off of the row's file under its name: my take as recorded, or a download that
    // replaced the row's file
    {"HandOffTakeUnderAContainerName",
     Setup::TakeUnderContainerName,
     Action::HandOff,
     "Talk.m4a",
     {{"Talk.m4a", kTheirs}, {"Talk 2.m4a", kMine}},
     {{"Talk.m4a", kMine}, {"Talk 1.m4a", kTheirs}},
     {}},
    {"HandOffOverTheMirrorsNumberedCopy",
     Setup::TakeUnderContainerName,
     Action::HandOff,
     "Talk 1.m4a",
     {{"Talk.m4a", kDownloaded}},
     {{"Talk.m4a", kMine}, {"Talk 1.m4a", kDownloaded}},
     {{"Talk.m4a", kTheirs}}},
    {"HandOffOverAMirroredFile",
     Setup::Mirrored,
     Action::HandOff,
     "Talk.m4a",
     {{"Talk.m4a", kDownloaded}},
     {{"Talk.m4a", kDownloaded}},
     {{"Talk.m4a", kTheirs}}},
    // A record that names an entry outside its folder is not taken as the mirror's.
    {"DeleteWithADamagedRecord", Setup::DamagedRecord, Action::Delete, "Talk.m4a", {}, {}, {{"Talk.m4a", kTheirs}}},
};

} // namespace

TEST_P(ICloudRowTest, ReachesTheContainerAsTheDocumentItStandsFor)
{
    const RowCase &c = GetParam();
    // The container always holds the other device's Talk.m4a; in the first setup my take is
    // already at ICloud/Talk.m4a before the screen opens.
    write(documents + "/Talk.m4a", kTheirs);
    if (c.setup == Setup::TakeUnderContainerName)
        env->makeFile("ICloud/Talk.m4a", kMine);
    if (c.setup == Setup::DamagedRecord) {
        struct stat st;
        // The real size and modification time of Important.m4a go into the record, so it matches
        // what the mirror would take for its own unchanged copy.
        ASSERT_EQ(::stat(QFile::encodeName(env->makeFile("Important.m4a", kImportant)).constData(), &st), 0);
        MirrorRecord record = MirrorRecord::load(MirrorRecord::containerIdentity());
        MirrorRecord::Fetched fetched;
        fetched.local = "../Important.m4a"; // as written: unchanged since, the mirror's to replace
        fetched.size = qint64(st.st_size);
        // Seconds and nanoseconds become one nanosecond count, for example 12 s and 5 ns give
        // 12000000005.
        fetched.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        fetched.sourceSize = 1; // and the document changed since
        record.setFolder("ICloud", {{"Talk.m4a", fetched}});
        // Saves a record whose entry points outside the ICloud folder, which the test expects the
        // mirror not to treat as its own.
        ASSERT_TRUE(record.save());
    }
    openRoot();
    tapRow("ICloud");
    rowsBecome(c.setup == Setup::TakeUnderContainerName ? QStringList{"Talk 1.m4a", "Talk.m4a"}
                                                        : QStringList{"Talk.m4a"});
    // One pass before acting, so the mirror's record matches what is shown.
    pass();

    const QString row = env->doc(QString("ICloud/") + c.row);
    switch (c.action) {
    case Action::Delete:
        ASSERT_NO_FATAL_FAILURE(menuAction("swipe_delete"));
        answer(librarytest::tr("alert_btnYes"));
        break;
    case Action::Rename:
        ASSERT_NO_FATAL_FAILURE(menuAction("swipe_rename"));
        alert()->textFields().constFirst()->setText("Speech");
        answer(librarytest::tr("OK"));
        break;
    case Action::HandOff:
        // Unless the row holds my take, its file is first replaced by a download; QSaveFile writes
        // a temporary file and puts it in place only on commit.
        if (readAll(row) != kMine) {
            QSaveFile download(row);
            ASSERT_TRUE(download.open(QIODevice::WriteOnly));
            download.write(kDownloaded);
            ASSERT_TRUE(download.commit());
        }
        CloudDownloads::saveFileToICloud(row, c.row);
        break;
    }
    settle();

    // Waits for the container to reach the expected state, then runs one more pass so the mirror
    // catches up before the folders are compared.
    EXPECT_TRUE(QTest::qWaitFor([&] { return filesIn(documents) == c.container; }, 5000));
    pass();
    EXPECT_EQ(text(filesIn(documents)), text(c.container)) << "the container";
    EXPECT_EQ(text(filesIn(mirror())), text(c.library)) << "the library's iCloud folder";
    QStringList rows = rowNames(fileSection());
    rows.sort();
    // The shown file rows, sorted, must be exactly the library folder's files.
    EXPECT_EQ(rows.join(", ").toStdString(), c.library.keys().join(", ").toStdString());
    EXPECT_EQ(text(filesIn(env->doc("Deleted"))), text(c.trash)) << "the trash";
    if (c.setup == Setup::DamagedRecord) {
        // The file named by the damaged record keeps its bytes.
        EXPECT_EQ(readAll(env->doc("Important.m4a")), kImportant);
    }
}

// Each row case's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(RowActions, ICloudRowTest, ::testing::ValuesIn(kRowCases),
                         [](const ::testing::TestParamInfo<RowCase> &info) { return std::string(info.param.name); });
