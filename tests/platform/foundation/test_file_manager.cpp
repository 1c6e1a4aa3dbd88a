#include "platform/foundation/FileManager.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>

using foundation::FileError;
using foundation::FileManager;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QStringList sorted(QStringList l)
{
    l.sort();
    return l;
}

class FileManagerTest : public ::testing::Test {
protected:
    testsupport::TestEnvironment env;
    FileManager &fm = FileManager::defaultManager();

    // Everything in Documents except the listed names is unchanged garbage-free: no temporaries.
    QStringList leftovers() const
    {
        return sorted(fm.subpathsOfDirectory(env.documents()));
    }
};

} // namespace

TEST_F(FileManagerTest, ListsHiddenNamesAndAllSubpaths)
{
    env.makeFile("a/.hidden");
    env.makeFile("a/b/c.m4a", "abc");
    env.makeFolder("a/empty");
    EXPECT_EQ(sorted(fm.contentsOfDirectory(env.doc("a"))), (QStringList{".hidden", "b", "empty"}));
    EXPECT_EQ(leftovers(), (QStringList{"a", "a/.hidden", "a/b", "a/b/c.m4a", "a/empty"}));

    FileError err;
    EXPECT_TRUE(fm.contentsOfDirectory(env.doc("missing"), &err).isEmpty());
    EXPECT_EQ(err.code, ENOENT);
    EXPECT_FALSE(err.message.isEmpty());
}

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
    EXPECT_LT(d->size, 100000);   // its own size, not its contents'

    ASSERT_TRUE(QFile::link(file, env.doc("link")));
    auto l = fm.attributesOfItem(env.doc("link"));
    ASSERT_TRUE(l);
    EXPECT_TRUE(l->isSymLink);

    FileError err;
    EXPECT_FALSE(fm.attributesOfItem(env.doc("nope"), &err));
    EXPECT_EQ(err.code, ENOENT);
}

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
    EXPECT_TRUE(fm.createDirectory(env.doc("p/q/r"), true));           // already there: fine
    EXPECT_FALSE(fm.createDirectory(env.doc("p/q/r"), false, &err));   // but not without intermediates
    EXPECT_EQ(err.code, EEXIST);

    env.makeFile("file");
    EXPECT_FALSE(fm.createDirectory(env.doc("file/sub"), true, &err));
    EXPECT_EQ(readAll(env.doc("file")), "x");
}

TEST_F(FileManagerTest, CopyAndMoveNeverReplace)
{
    struct Case {
        const char *what;
        bool move;
        bool sourceIsFolder;
        bool destIsFolder;
    };
    const Case cases[] = {
        {"copy file onto file", false, false, false},
        {"copy file onto folder", false, false, true},
        {"copy folder onto file", false, true, false},
        {"copy folder onto empty folder", false, true, true},
        {"move file onto file", true, false, false},
        {"move file onto folder", true, false, true},
        {"move folder onto file", true, true, false},
        {"move folder onto empty folder", true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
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
        EXPECT_EQ(fm.contentsOfDirectory(env.documents()).size(), 2) << "no temporary left behind";
    }
}

TEST_F(FileManagerTest, RecursiveCopyMoveAndRemove)
{
    env.makeFile("tree/a.m4a", "A");
    env.makeFile("tree/.hidden", "H");
    env.makeFile("tree/sub/deep/b.caf", "B");
    env.makeFolder("tree/emptydir");

    ASSERT_TRUE(fm.copyItem(env.doc("tree"), env.doc("copy")));
    const QStringList expected = sorted(fm.subpathsOfDirectory(env.doc("tree")));
    EXPECT_EQ(sorted(fm.subpathsOfDirectory(env.doc("copy"))), expected);
    EXPECT_EQ(readAll(env.doc("copy/sub/deep/b.caf")), "B");

    ASSERT_TRUE(fm.moveItem(env.doc("copy"), env.doc("moved")));
    EXPECT_FALSE(fm.fileExists(env.doc("copy")));
    EXPECT_EQ(sorted(fm.subpathsOfDirectory(env.doc("moved"))), expected);

    FileError err;
    EXPECT_FALSE(fm.copyItem(env.doc("tree"), env.doc("tree/sub/inside"), &err));
    EXPECT_EQ(err.code, EINVAL);
    EXPECT_FALSE(fm.moveItem(env.doc("tree"), env.doc("tree/sub/inside"), &err));
    EXPECT_TRUE(fm.fileExists(env.doc("tree/a.m4a")));

    ASSERT_TRUE(fm.removeItem(env.doc("moved")));
    EXPECT_FALSE(fm.fileExists(env.doc("moved")));
    EXPECT_FALSE(fm.removeItem(env.doc("moved"), &err));
    EXPECT_EQ(err.code, ENOENT);
    EXPECT_FALSE(fm.copyItem(env.doc("moved"), env.doc("again"), &err));
    EXPECT_EQ(err.code, ENOENT);
    EXPECT_EQ(sorted(fm.contentsOfDirectory(env.documents())), (QStringList{"tree"}));
}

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

TEST_F(FileManagerTest, MoveAcrossFileSystems)
{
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
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 16;
    setrlimit(RLIMIT_FSIZE, &small);
    FileError err;
    const bool ok = fm.replaceItemAtomically(path, QByteArray(4096, 'z'), &err);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(ok);
    EXPECT_EQ(err.code, EFBIG);
    EXPECT_EQ(readAll(path), "new");
    EXPECT_EQ(sorted(fm.contentsOfDirectory(env.documents())), (QStringList{"fresh", "settings.bin"}));

    EXPECT_FALSE(fm.replaceItemAtomically(env.documents(), "x", &err));
    EXPECT_EQ(err.code, EISDIR);
}
