/*
 * Exercises FileManager's default instance inside a per-test TestEnvironment whose Documents
 * folder holds everything each test builds with env.makeFile, env.makeFolder and env.doc. The
 * tests cover listing, attributes, folder creation, copy and move that refuse to overwrite,
 * replacing copy and move, removal that must not reach through symbolic links, atomic writes and
 * reads from fixed paths. Each check looks at both the boolean or optional result and the
 * errno-style code left in FileError. Many cases also count the entries left afterwards to prove
 * that no temporary stayed behind, and table-driven cases use SCOPED_TRACE so that a failure names
 * its case.
 */
#include "platform/foundation/FileManager.h"
#include "platform/foundation/TemporaryNames.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using foundation::FileError;
using foundation::FileManager;

namespace {

// Returns the bytes, or the literal "<missing>" when the file cannot be opened, so one EXPECT_EQ
// can check presence and content together; the marker differs from every payload these tests
// write.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Takes the list by value and sorts the copy, because directory listings come in no fixed order
// and comparisons need a stable one.
QStringList sorted(QStringList l)
{
    l.sort();
    return l;
}

// gtest builds a fresh fixture for every TEST_F, so each test gets its own environment, while fm
// binds to the default manager rather than to a test-owned instance.
class FileManagerTest : public ::testing::Test {
protected:
    testsupport::TestEnvironment env;
    FileManager &fm = FileManager::defaultManager();

    // Everything in Documents except the listed names is unchanged garbage-free: no temporaries.
    QStringList leftovers() const { return sorted(fm.subpathsOfDirectory(env.documents())); }
};

} // namespace

// contentsOfDirectory lists one level, dot-names included; subpathsOfDirectory lists every
// descendant, empty folders included, relative to the folder given.
TEST_F(FileManagerTest, ListsHiddenNamesAndAllSubpaths)
{
    env.makeFile("a/.hidden");
    env.makeFile("a/b/c.m4a", "abc");
    env.makeFolder("a/empty");
    EXPECT_EQ(sorted(fm.contentsOfDirectory(env.doc("a"))), (QStringList{".hidden", "b", "empty"}));
    // Documents holds only folder a, so its subpaths are the five entries made above, each written
    // relative to Documents.
    EXPECT_EQ(leftovers(), (QStringList{"a", "a/.hidden", "a/b", "a/b/c.m4a", "a/empty"}));

    FileError err;
    // A missing folder gives an empty list and still fills err with ENOENT and a message.
    EXPECT_TRUE(fm.contentsOfDirectory(env.doc("missing"), &err).isEmpty());
    EXPECT_EQ(err.code, ENOENT);
    EXPECT_FALSE(err.message.isEmpty());
}

// attributesOfItem returns an optional-like value: it is empty on failure, and for a link it
// describes the link itself.
TEST_F(FileManagerTest, AttributesOfFileAndFolder)
{
    const QString file = env.makeFile("x.wav", QByteArray(1234, 'x'));
    auto a = fm.attributesOfItem(file);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->size, 1234);
    EXPECT_FALSE(a->isDirectory);
    EXPECT_TRUE(a->modificationDate.isValid());
    EXPECT_TRUE(a->creationDate.isValid());

    env.makeFile("dir/big", QByteArray(100000, 'x'));
    auto d = fm.attributesOfItem(env.doc("dir"));
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->isDirectory);
    // 100000 bytes sit inside dir, far more than a folder entry's own size, so a value below that
    // shows the contents are not summed.
    EXPECT_LT(d->size, 100000); // its own size, not its contents'

    // link is a symbolic link to x.wav, and isSymLink being true shows the link is not followed.
    ASSERT_TRUE(QFile::link(file, env.doc("link")));
    auto l = fm.attributesOfItem(env.doc("link"));
    ASSERT_TRUE(l);
    EXPECT_TRUE(l->isSymLink);

    FileError err;
    EXPECT_FALSE(fm.attributesOfItem(env.doc("nope"), &err));
    EXPECT_EQ(err.code, ENOENT);
}

// Without intermediates, a missing parent fails with ENOENT and creates nothing; with them, an
// existing folder counts as success, and a path through a regular file fails.
TEST_F(FileManagerTest, CreateDirectoryWithAndWithoutIntermediates)
{
    FileError err;
    EXPECT_FALSE(fm.createDirectory(env.doc("p/q/r"), false, &err));
    EXPECT_EQ(err.code, ENOENT);
    EXPECT_FALSE(fm.fileExists(env.doc("p")));

    EXPECT_TRUE(fm.createDirectory(env.doc("p/q/r"), true));
    bool isDir = false;
    EXPECT_TRUE(fm.fileExists(env.doc("p/q/r"), &isDir));
    EXPECT_TRUE(isDir);
    EXPECT_TRUE(fm.createDirectory(env.doc("p/q/r"), true));         // already there: fine
    // Without intermediates, an existing folder is an error (EEXIST) rather than a success.
    EXPECT_FALSE(fm.createDirectory(env.doc("p/q/r"), false, &err)); // but not without intermediates
    EXPECT_EQ(err.code, EEXIST);

    // makeFile with no content writes "x", as the check below relies on; that file must not be
    // changed by the failed attempt.
    env.makeFile("file");
    EXPECT_FALSE(fm.createDirectory(env.doc("file/sub"), true, &err));
    EXPECT_EQ(readAll(env.doc("file")), "x");
}

// Copy and move onto an existing destination fail with EEXIST in all eight kind combinations, and
// both sides stay as they were.
TEST_F(FileManagerTest, CopyAndMoveNeverReplace)
{
    struct Case {
        const char *what;
        bool move;
        bool sourceIsFolder;
        bool destIsFolder;
    };
    const Case cases[] = {
        {"copy file onto file", false, false, false},  {"copy file onto folder", false, false, true},
        {"copy folder onto file", false, true, false}, {"copy folder onto empty folder", false, true, true},
        {"move file onto file", true, false, false},   {"move file onto folder", true, false, true},
        {"move folder onto file", true, true, false},  {"move folder onto empty folder", true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Documents is wiped and recreated for each case so that entries from the previous case
        // cannot satisfy or break this one.
        QDir(env.documents()).removeRecursively();
        QDir().mkpath(env.documents());
        const QString src = c.sourceIsFolder ? env.makeFolder("src") : env.makeFile("src", "source");
        if (c.sourceIsFolder)
            env.makeFile("src/inner", "source");
        const QString dst = c.destIsFolder ? env.makeFolder("dst") : env.makeFile("dst", "dest");

        FileError err;
        const bool ok = c.move ? fm.moveItem(src, dst, &err) : fm.copyItem(src, dst, &err);
        EXPECT_FALSE(ok);
        EXPECT_EQ(err.code, EEXIST);
        EXPECT_EQ(readAll(c.sourceIsFolder ? env.doc("src/inner") : src), "source");
        if (c.destIsFolder)
            EXPECT_TRUE(fm.contentsOfDirectory(dst).isEmpty());
        else
            EXPECT_EQ(readAll(dst), "dest");
        // Documents should hold exactly src and dst; a third entry would be a temporary left by
        // the failed call.
        EXPECT_EQ(fm.contentsOfDirectory(env.documents()).size(), 2) << "no temporary left behind";
    }
}

// Recursive copy keeps hidden files and empty folders, move takes the source away, a destination
// inside the source is refused, and operations on a path that no longer exists report ENOENT.
TEST_F(FileManagerTest, RecursiveCopyMoveAndRemove)
{
    env.makeFile("tree/a.m4a", "A");
    env.makeFile("tree/.hidden", "H");
    env.makeFile("tree/sub/deep/b.caf", "B");
    env.makeFolder("tree/emptydir");

    ASSERT_TRUE(fm.copyItem(env.doc("tree"), env.doc("copy")));
    // The expected list comes from the original tree itself, so the copy is compared entry for
    // entry with whatever the tree holds.
    const QStringList expected = sorted(fm.subpathsOfDirectory(env.doc("tree")));
    EXPECT_EQ(sorted(fm.subpathsOfDirectory(env.doc("copy"))), expected);
    EXPECT_EQ(readAll(env.doc("copy/sub/deep/b.caf")), "B");

    ASSERT_TRUE(fm.moveItem(env.doc("copy"), env.doc("moved")));
    EXPECT_FALSE(fm.fileExists(env.doc("copy")));
    EXPECT_EQ(sorted(fm.subpathsOfDirectory(env.doc("moved"))), expected);

    FileError err;
    // tree/sub/inside lies inside tree, so copying tree there would copy into itself: EINVAL.
    EXPECT_FALSE(fm.copyItem(env.doc("tree"), env.doc("tree/sub/inside"), &err));
    EXPECT_EQ(err.code, EINVAL);
    // The move into its own subtree must also fail and leave tree where it was.
    EXPECT_FALSE(fm.moveItem(env.doc("tree"), env.doc("tree/sub/inside"), &err));
    EXPECT_TRUE(fm.fileExists(env.doc("tree/a.m4a")));

    ASSERT_TRUE(fm.removeItem(env.doc("moved")));
    EXPECT_FALSE(fm.fileExists(env.doc("moved")));
    EXPECT_FALSE(fm.removeItem(env.doc("moved"), &err));
    EXPECT_EQ(err.code, ENOENT);
    EXPECT_FALSE(fm.copyItem(env.doc("moved"), env.doc("again"), &err));
    EXPECT_EQ(err.code, ENOENT);
    // Only tree remains, so none of copy, moved, inside or again left anything behind.
    EXPECT_EQ(sorted(fm.contentsOfDirectory(env.documents())), (QStringList{"tree"}));
}

// Removing d, which contains a link to a folder elsewhere, must delete the link and not the linked
// folder's contents.
TEST_F(FileManagerTest, RemoveDoesNotFollowSymlinks)
{
    QTemporaryDir outside;
    QFile f(outside.path() + "/keep");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    env.makeFolder("d");
    ASSERT_TRUE(QFile::link(outside.path(), env.doc("d/link")));
    ASSERT_TRUE(fm.removeItem(env.doc("d")));
    EXPECT_TRUE(QFile::exists(outside.path() + "/keep"));
}

// removeItemInside refuses with ELOOP any path whose route below the root passes through a link,
// yet removes a link named as the final component. The order of the cases matters: each path that
// goes through a link is tried before that link is removed.
TEST_F(FileManagerTest, RemovalInsideARootNeverWalksThroughALink)
{
    // The trash is a link to a folder outside Documents: nothing out there may go.
    QTemporaryDir outside;
    QFile(outside.path() + "/precious").open(QIODevice::WriteOnly);
    QDir().mkpath(outside.path() + "/folder/deeper");
    QFile(outside.path() + "/folder/deeper/also").open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(outside.path(), env.doc("Deleted")));
    env.makeFile("Real/sub/take.m4a");
    ASSERT_TRUE(QFile::link(outside.path() + "/folder", env.doc("Real/sub/folder-link")));

    struct Case {
        const char *path;
        // Zero means the removal should succeed; any other value is the errno expected on failure.
        int code; // 0: removed
    };
    const Case cases[] = {
        {"Deleted/precious", ELOOP},
        {"Deleted/folder", ELOOP},
        {"Real/sub/folder-link/deeper", ELOOP},
        {"Real/sub/folder-link", 0}, // the link itself
        {"Real", 0},
        {"Deleted", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        FileError err;
        // The call must return true exactly when success is expected, and after a success err.code
        // is expected to read 0.
        EXPECT_EQ(fm.removeItemInside(env.documents(), env.doc(c.path), &err), c.code == 0);
        EXPECT_EQ(err.code, c.code);
    }
    EXPECT_TRUE(QFile::exists(outside.path() + "/precious"));
    EXPECT_TRUE(QFile::exists(outside.path() + "/folder/deeper/also"));
    // Real, the folder link and Deleted are all gone now, while the two outside files checked
    // above survive.
    EXPECT_TRUE(fm.contentsOfDirectory(env.documents()).isEmpty());

    FileError err;
    // The root itself may not be removed, and "../config" leaves the root, so both are refused and
    // Documents stays a folder.
    EXPECT_FALSE(fm.removeItemInside(env.documents(), env.documents(), &err)) << "the root itself";
    EXPECT_FALSE(fm.removeItemInside(env.documents(), env.doc("../config"), &err)) << "outside the root";
    EXPECT_TRUE(QFileInfo(env.documents()).isDir());
}

// The tree holds links to a folder, to a file, to a missing name and to "/", a FIFO and an
// owner-only folder; removeItem must delete it all and leave every link target untouched.
TEST_F(FileManagerTest, RemovalOfAFolderWithLinksOfEveryKindKeepsTheirTargets)
{
    QTemporaryDir outside;
    QFile(outside.path() + "/file").open(QIODevice::WriteOnly);
    QDir().mkpath(outside.path() + "/dir/sub");
    QFile(outside.path() + "/dir/sub/x").open(QIODevice::WriteOnly);
    env.makeFile("tree/a/b/c.wav");
    env.makeFolder("tree/empty");
    ASSERT_TRUE(QFile::link(outside.path() + "/dir", env.doc("tree/a/dir-link")));
    ASSERT_TRUE(QFile::link(outside.path() + "/file", env.doc("tree/a/b/file-link")));
    ASSERT_TRUE(QFile::link("missing", env.doc("tree/dangling")));
    ASSERT_TRUE(QFile::link("/", env.doc("tree/root-link")));
    // A FIFO with no writer would block a reader, so removal has to unlink this entry without
    // opening it.
    ASSERT_TRUE(::mkfifo(QFile::encodeName(env.doc("tree/a/fifo")).constData(), 0600) == 0);
    ASSERT_TRUE(QFile::setPermissions(env.doc("tree/a/b"), QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner));

    ASSERT_TRUE(fm.removeItem(env.doc("tree")));
    EXPECT_FALSE(QFileInfo::exists(env.doc("tree")));
    EXPECT_TRUE(QFile::exists(outside.path() + "/file"));
    EXPECT_TRUE(QFile::exists(outside.path() + "/dir/sub/x"));

    // A link given directly is removed itself.
    ASSERT_TRUE(QFile::link(outside.path() + "/dir", env.doc("top-link")));
    // With a trailing slash, POSIX path lookup would resolve through the link; the test expects
    // the link itself removed and the folder it points to kept.
    ASSERT_TRUE(fm.removeItem(env.doc("top-link/")));
    EXPECT_FALSE(QFileInfo(env.doc("top-link")).isSymLink());
    EXPECT_TRUE(QFile::exists(outside.path() + "/dir/sub/x"));
}

// ensureRealDirectory creates a missing folder, keeps an existing one with its contents, replaces
// a link (working or dangling) with an empty real folder, and refuses a regular file with ENOTDIR.
TEST_F(FileManagerTest, FixedFolderIsMadeARealFolderNeverFollowingALink)
{
    QTemporaryDir outside;
    QFile(outside.path() + "/keep").open(QIODevice::WriteOnly);
    env.makeFile("Existing/take.m4a", "T");
    ASSERT_TRUE(QFile::link(outside.path(), env.doc("Linked")));
    ASSERT_TRUE(QFile::link(env.doc("nowhere"), env.doc("Dangling")));
    env.makeFile("AFile", "F");

    struct Case {
        const char *name;
        int code;
    };
    for (const Case &c :
         {Case{"Missing", 0}, Case{"Existing", 0}, Case{"Linked", 0}, Case{"Dangling", 0}, Case{"AFile", ENOTDIR}}) {
        SCOPED_TRACE(c.name);
        FileError err;
        EXPECT_EQ(fm.ensureRealDirectory(env.doc(c.name), &err), c.code == 0);
        EXPECT_EQ(err.code, c.code);
        if (c.code == 0) {
            const QFileInfo info(env.doc(c.name));
            EXPECT_TRUE(info.isDir() && !info.isSymLink());
        }
    }
    EXPECT_EQ(readAll(env.doc("Existing/take.m4a")), "T");
    // Linked is now a new empty folder, not the outside folder that still holds keep.
    EXPECT_TRUE(fm.contentsOfDirectory(env.doc("Linked")).isEmpty());
    EXPECT_EQ(readAll(env.doc("AFile")), "F");
    EXPECT_TRUE(QFile::exists(outside.path() + "/keep"));
}

// copyFileContents copies only a regular file named directly. Any link gives ELOOP, a FIFO, a
// device or a folder gives EINVAL, and a missing source gives ENOENT; a failure creates nothing at
// the destination.
TEST_F(FileManagerTest, CopyOfFileContentsRefusesLinksDevicesAndFifos)
{
    QTemporaryDir outside;
    const QString secret = outside.path() + "/passwd";
    QFile f(secret);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("root:x:0:0");
    f.close();
    const QString take = env.makeFile("in/take.wav", "RIFF....WAVE");
    ASSERT_TRUE(QFile::link(secret, env.doc("in/passwd-link.wav")));
    // The target of this relative link does not exist, yet ELOOP is still expected, so the refusal
    // comes from the entry being a link and not from where it leads.
    ASSERT_TRUE(QFile::link("../elsewhere.wav", env.doc("in/relative-link.wav")));
    ASSERT_TRUE(::mkfifo(QFile::encodeName(env.doc("in/pipe.wav")).constData(), 0600) == 0);
    env.makeFolder("out");

    struct Case {
        QString from;
        int code;
    };
    const Case cases[] = {
        {take, 0},
        {env.doc("in/passwd-link.wav"), ELOOP},
        {env.doc("in/relative-link.wav"), ELOOP},
        {env.doc("in/pipe.wav"), EINVAL},
        {"/dev/null", EINVAL},
        {env.doc("in"), EINVAL},
        {env.doc("in/missing.wav"), ENOENT},
    };
    // Numbering gives every case its own fresh destination; only the first case succeeds, so
    // out/1.wav is the one file that exists afterwards.
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.from.toStdString());
        const QString to = env.doc(QString("out/%1.wav").arg(++n));
        FileError err;
        EXPECT_EQ(fm.copyFileContents(c.from, to, &err), c.code == 0);
        EXPECT_EQ(err.code, c.code);
        if (c.code) {
            EXPECT_FALSE(err.message.isEmpty());
            // isSymLink is checked as well because exists() follows links and reports false for a
            // dangling one.
            EXPECT_FALSE(QFileInfo(to).exists() || QFileInfo(to).isSymLink());
        } else {
            EXPECT_FALSE(QFileInfo(to).isSymLink());
            EXPECT_EQ(readAll(to), "RIFF....WAVE");
            // A successful copy also carries over the source's modification time.
            EXPECT_EQ(QFileInfo(to).lastModified(), QFileInfo(c.from).lastModified());
        }
    }
    FileError err;
    // Copying onto the existing out/1.wav fails with EEXIST, and the listing then shows that no
    // temporary was left in out.
    EXPECT_FALSE(fm.copyFileContents(take, env.doc("out/1.wav"), &err));
    EXPECT_EQ(err.code, EEXIST);
    EXPECT_EQ(sorted(fm.contentsOfDirectory(env.doc("out"))), QStringList{"1.wav"}) << "no temporary left";
}

// /dev/shm serves as a second file system; without it the test is skipped. Moving a folder there
// must carry its contents and remove the source, and an existing destination still gives EEXIST.
TEST_F(FileManagerTest, MoveAcrossFileSystems)
{
    // QTemporaryDir replaces XXXXXX with a unique suffix and deletes the folder when other goes
    // out of scope.
    QTemporaryDir other("/dev/shm/murmelo-test-XXXXXX");
    if (!other.isValid())
        GTEST_SKIP() << "no second file system";
    env.makeFile("folder/x.m4a", "X");
    ASSERT_TRUE(fm.moveItem(env.doc("folder"), other.path() + "/folder"));
    EXPECT_EQ(readAll(other.path() + "/folder/x.m4a"), "X");
    EXPECT_FALSE(fm.fileExists(env.doc("folder")));

    env.makeFile("y", "Y");
    QFile::copy(env.doc("y"), other.path() + "/y");
    FileError err;
    EXPECT_FALSE(fm.moveItem(env.doc("y"), other.path() + "/y", &err));
    EXPECT_EQ(err.code, EEXIST);
    EXPECT_TRUE(fm.fileExists(env.doc("y")));
}

// replaceItemAtomically and createFile write whole contents. A 16-byte file-size limit then makes
// a 4096-byte write fail part way, and the old contents and the listing must stay as they were.
TEST_F(FileManagerTest, ReplaceAtomicallyKeepsOldFileWhenWriteFails)
{
    const QString path = env.makeFile("settings.bin", "old");
    ASSERT_TRUE(fm.replaceItemAtomically(path, "new"));
    EXPECT_EQ(readAll(path), "new");
    ASSERT_TRUE(fm.createFile(env.doc("fresh"), "data"));
    EXPECT_EQ(readAll(env.doc("fresh")), "data");

    // A file-size limit makes the write fail part way, as a full disk would.
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    // By default SIGXFSZ ends the process; with the signal ignored, the oversized write fails with
    // EFBIG instead.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 16;
    setrlimit(RLIMIT_FSIZE, &small);
    FileError err;
    const bool ok = fm.replaceItemAtomically(path, QByteArray(4096, 'z'), &err);
    // The limit and the handler are restored before any check, so gtest's own output and the rest
    // of the test do not run under the 16-byte limit.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(ok);
    EXPECT_EQ(err.code, EFBIG);
    EXPECT_EQ(readAll(path), "new");
    // Only the two real files remain, so the temporary used by the failed write is gone.
    EXPECT_EQ(sorted(fm.contentsOfDirectory(env.documents())), (QStringList{"fresh", "settings.bin"}));

    EXPECT_FALSE(fm.replaceItemAtomically(env.documents(), "x", &err));
    EXPECT_EQ(err.code, EISDIR);
}

// replaceItem moves incoming to target's name and removes the old entry, whatever kind each one
// is; target is removed after each case so that the next one starts empty.
TEST_F(FileManagerTest, ReplaceItemSwapsInTheNewEntryOfAnyKindAndRemovesTheOld)
{
    struct Case {
        const char *name;
        bool oldIsFolder, newIsFolder;
    } cases[] = {{"file over file", false, false},
                 {"folder over file", false, true},
                 {"file over folder", true, false},
                 {"folder over folder", true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = env.doc("target"), incoming = env.doc(".incoming");
        // Each ternary creates either a folder holding a file or a plain file with the same name.
        c.oldIsFolder ? env.makeFile("target/old.txt", "old") : env.makeFile("target", "old");
        c.newIsFolder ? env.makeFile(".incoming/new.txt", "new") : env.makeFile(".incoming", "new");
        ASSERT_TRUE(fm.replaceItem(target, incoming));
        EXPECT_EQ(readAll(c.newIsFolder ? target + "/new.txt" : target), "new");
        // leftovers lists everything under Documents, so .incoming and the old contents must be
        // gone.
        EXPECT_EQ(leftovers(), c.newIsFolder ? QStringList({"target", "target/new.txt"}) : QStringList({"target"}));
        ASSERT_TRUE(fm.removeItem(target));
    }
    // Nothing to put in: the old entry stays.
    env.makeFile("target", "old");
    FileError err;
    // If the entry to put in is missing, the call fails with ENOENT and target keeps "old".
    EXPECT_FALSE(fm.replaceItem(env.doc("target"), env.doc("missing"), &err));
    EXPECT_EQ(err.code, ENOENT);
    EXPECT_EQ(readAll(env.doc("target")), "old");
}

// The regular files under tree hold 1000 + 24 = 1024 bytes; the link to a is not counted a second
// time. A plain file gives its own size, and a missing path gives -1.
TEST_F(FileManagerTest, TotalFileBytesCountsRegularFilesBelowAndNoLinks)
{
    env.makeFile("tree/a", QByteArray(1000, 'a'));
    env.makeFile("tree/sub/b", QByteArray(24, 'b'));
    QFile::link(env.doc("tree/a"), env.doc("tree/link"));
    EXPECT_EQ(fm.totalFileBytes(env.doc("tree")), 1024);
    EXPECT_EQ(fm.totalFileBytes(env.doc("tree/a")), 1000);
    EXPECT_EQ(fm.totalFileBytes(env.doc("missing")), -1);
}

// A replacing copy or move puts the new entry in place only when it is whole and hands the
// old one on; when the old one cannot be handed on, both sides stay as they were. On one file
// system and across two, for a file replacing a folder and a folder replacing a file.
TEST_F(FileManagerTest, ReplacingCopyAndMoveHandTheOldEntryOnOrLeaveBothSides)
{
    // Cross-file-system cases are skipped if this /dev/shm folder could not be made.
    QTemporaryDir shm("/dev/shm/murmelo-test-XXXXXX");
    struct Case {
        const char *what;
        bool move;
        bool acrossFileSystems;
        // keeps says whether the KeepReplaced callback manages to hand the old entry on.
        bool keeps;
    };
    const Case cases[] = {
        {"copy", false, false, true},      {"copy, old entry not kept", false, false, false},
        {"move", true, false, true},       {"move, old entry not kept", true, false, false},
        {"move across", true, true, true}, {"move across, old entry not kept", true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.acrossFileSystems && !shm.isValid())
            continue;
        // In cross-file-system cases the /dev/shm folder itself is the source folder.
        const QString from = c.acrossFileSystems ? shm.path() : env.doc("from");
        QDir(from).removeRecursively();
        QDir(env.doc("to")).removeRecursively();
        QDir(env.root() + "/kept").removeRecursively();
        QDir().mkpath(from + "/Session");
        QFile take(from + "/Take.wav");
        ASSERT_TRUE(take.open(QIODevice::WriteOnly));
        take.write("new take");
        take.close();
        QFile inside(from + "/Session/one.wav");
        ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
        inside.write("new session");
        inside.close();
        // Each name already exists at the destination as the other kind: Take.wav is a folder and
        // Session is a file.
        env.makeFile("to/Take.wav/old.wav", "old folder"); // a folder, replaced by a file
        env.makeFile("to/Session", "old file");            // a file, replaced by a folder

        QStringList handedOn;
        // The callback receives the entry being replaced. On failure it sets EROFS with a message
        // and returns false; otherwise it moves the entry to kept/N, where N counts calls, so
        // Take.wav goes to kept/1 and Session to kept/2.
        const FileManager::KeepReplaced keep = [&](const QString &replaced, FileError *error) {
            if (!c.keeps) {
                *error = {EROFS, "the trash cannot be written"};
                return false;
            }
            handedOn << QFileInfo(replaced).fileName();
            QDir().mkpath(env.root() + "/kept");
            return fm.moveItem(replaced, env.root() + "/kept/" + QString::number(handedOn.size()));
        };
        for (const QString name : {"Take.wav", "Session"}) {
            FileError error;
            const bool ok = c.move ? fm.moveItemReplacing(from + "/" + name, env.doc("to/" + name), keep, &error)
                                   : fm.copyItemReplacing(from + "/" + name, env.doc("to/" + name), keep, &error);
            // The result must match keeps, and a failure must carry the callback's own message
            // unchanged.
            EXPECT_EQ(ok, c.keeps) << error.message.toStdString();
            if (!c.keeps) {
                EXPECT_EQ(error.message, "the trash cannot be written");
            }
        }
        if (c.keeps) {
            EXPECT_EQ(readAll(env.doc("to/Take.wav")), "new take");
            EXPECT_EQ(readAll(env.doc("to/Session/one.wav")), "new session");
            EXPECT_EQ(readAll(env.root() + "/kept/1/old.wav"), "old folder");
            EXPECT_EQ(readAll(env.root() + "/kept/2"), "old file");
        } else {
            EXPECT_EQ(readAll(env.doc("to/Take.wav/old.wav")), "old folder");
            EXPECT_EQ(readAll(env.doc("to/Session")), "old file");
        }
        // The source stays after any copy and after a move that failed; only a successful move
        // empties it.
        const bool sourceStays = !c.move || !c.keeps;
        EXPECT_EQ(readAll(from + "/Take.wav"), sourceStays ? "new take" : "<missing>");
        EXPECT_EQ(readAll(from + "/Session/one.wav"), sourceStays ? "new session" : "<missing>");
        // Whatever the outcome, to holds exactly the two names, with no temporary beside them.
        EXPECT_EQ(sorted(fm.contentsOfDirectory(env.doc("to"))), QStringList({"Session", "Take.wav"}));
        EXPECT_EQ(sorted(fm.contentsOfDirectory(from)),
                  sourceStays ? QStringList({"Session", "Take.wav"}) : QStringList());
        // No journal file from TemporaryNames may remain after either outcome.
        EXPECT_FALSE(QFileInfo::exists(foundation::TemporaryNames::journalFile()));
    }

    // The entry to replace holds the source, or is the source: refused, nothing touched.
    env.makeFile("A/A/take.wav", "inner");
    FileError error;
    // A is the destination and contains the source A/A, so the move is refused with EINVAL; an
    // empty callback is passed.
    EXPECT_FALSE(fm.moveItemReplacing(env.doc("A/A"), env.doc("A"), {}, &error));
    EXPECT_EQ(error.code, EINVAL);
    // Copying an entry onto itself is refused as well, and the inner file keeps its contents.
    EXPECT_FALSE(fm.copyItemReplacing(env.doc("A/A"), env.doc("A/A"), {}, &error));
    EXPECT_EQ(readAll(env.doc("A/A/take.wav")), "inner");
}

// Files the app finds by a fixed path: a FIFO there (no writer ever comes) or a device is
// refused at once, never read or waited on; a link to a regular file is read through.
TEST_F(FileManagerTest, ReadingAFixedPathTakesRegularFilesOnlyAndNeverWaits)
{
    // The content is 8 bytes, so a limit of 8 passes and a limit of 7 gives EFBIG.
    const QString settings = env.makeFile("cfg/settings.json", "{\"a\": 1}");
    ASSERT_TRUE(QFile::link(settings, env.doc("cfg/linked.json")));
    ASSERT_TRUE(::mkfifo(QFile::encodeName(env.doc("cfg/pipe.json")).constData(), 0600) == 0);
    struct Case {
        QString path;
        qint64 max;
        int code;
    };
    const Case cases[] = {
        {settings, 1024, 0},
        {env.doc("cfg/linked.json"), 1024, 0},
        {settings, 8, 0},
        {settings, 7, EFBIG},
        {env.doc("cfg/pipe.json"), 1024, EINVAL},
        {"/dev/zero", 1024, EINVAL},
        {env.doc("cfg"), 1024, EINVAL},
        {env.doc("cfg/missing.json"), 1024, ENOENT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString() + " up to " + std::to_string(c.max));
        FileError err;
        // readRegularFile returns an optional-like value: set for a regular file within the limit
        // (reached through a link too), empty with an errno and a message otherwise.
        const auto bytes = fm.readRegularFile(c.path, c.max, &err);
        EXPECT_EQ(bytes.has_value(), c.code == 0);
        EXPECT_EQ(err.code, c.code);
        if (bytes)
            EXPECT_EQ(*bytes, "{\"a\": 1}");
        else
            EXPECT_FALSE(err.message.isEmpty());
    }
}
