// Temporary names: made in one place, written into the journal before they exist, and settled
// at the next start (removed, or the user's entry put back).
#include "platform/foundation/FileManager.h"
#include "platform/foundation/TemporaryNames.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using foundation::FileError;
using foundation::FileManager;
using foundation::TemporaryName;
namespace TemporaryNames = foundation::TemporaryNames;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool renamed(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

class TemporaryNamesTest : public ::testing::Test {
protected:
    testsupport::TestEnvironment env;
    const FileManager &fm = FileManager::defaultManager();

    // Every item below Documents.
    QStringList tree() const
    {
        QStringList t = fm.subpathsOfDirectory(env.documents());
        t.sort();
        return t;
    }
};

} // namespace

TEST_F(TemporaryNamesTest, NamesMadeHereAreRecognisedAndNoOtherNames)
{
    const QString made = TemporaryNames::reserve(env.documents());
    ASSERT_FALSE(made.isEmpty());
    EXPECT_EQ(QFileInfo(made).absolutePath(), env.documents());
    EXPECT_TRUE(TemporaryNames::isTemporaryName(QFileInfo(made).fileName()));
    EXPECT_TRUE(TemporaryNames::isInsideTemporaryName(made + "/sub/take.wav"));
    EXPECT_NE(TemporaryNames::reserve(env.documents()), made);
    for (const char *name : {".murmelo-tmp-", "murmelo-tmp-x", "x.murmelo-tmp-x", ".Trim_x.m4a.part-1",
                             ".take.wav.tmp-abc", ".murmelo-x.part", "Take.wav"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(TemporaryNames::isTemporaryName(name));
        EXPECT_FALSE(TemporaryNames::isInsideTemporaryName(QStringLiteral("Talks/") + name + "/a.wav"));
    }
    TemporaryNames::release(made);
}

// What a killed run can leave, made by hand in each state the work passes through; the next
// start removes the work, puts the user's entries back, and nothing of ours stays.
TEST_F(TemporaryNamesTest, AStartRemovesWhatAKilledRunLeftAndPutsTheUsersEntriesBack)
{
    const QString docs = env.documents();
    // Work in progress of every kind: a partial file, a partial folder, a name never made.
    const QString partialFile = TemporaryNames::reserve(docs);
    env.makeFile(QFileInfo(partialFile).fileName(), "half a copy");
    const QString partialFolder = TemporaryNames::reserve(env.makeFolder("Talks"));
    env.makeFile("Talks/" + QFileInfo(partialFolder).fileName() + "/sub/one.wav", "1");
    const QString neverMade = TemporaryNames::reserve(docs);
    // A link left under a temporary name goes itself; what it points to stays.
    const QString outside = env.root() + "/outside";
    QDir().mkpath(outside);
    QFile(outside + "/keep.wav").open(QIODevice::WriteOnly);
    const QString link = TemporaryNames::reserve(docs);
    ASSERT_TRUE(QFile::link(outside, link));

    // A take set aside on its way elsewhere: its place is free, it goes back there.
    const QString take = env.makeFile("Take.wav", "the only take");
    const QString aside = TemporaryNames::reserve(docs);
    ASSERT_TRUE(TemporaryNames::willHold(aside, take));
    ASSERT_TRUE(renamed(take, aside));
    // A folder replaced by a new one of its name: the old one is handed on (to the trash).
    const QString old = env.makeFile("Session/old.wav", "old session");
    const QString replaced = TemporaryNames::reserve(docs);
    ASSERT_TRUE(TemporaryNames::willHold(replaced, env.doc("Session")));
    ASSERT_TRUE(renamed(env.doc("Session"), replaced));
    env.makeFile("Session/new.wav", "new session");
    // Recorded as a user's entry, but what sits there now is a copy: it goes.
    const QString copy = TemporaryNames::reserve(docs);
    ASSERT_TRUE(TemporaryNames::willHold(copy, env.doc("Session")));
    env.makeFile(QFileInfo(copy).fileName(), "a copy");

    QStringList handedOn;
    const auto repair = TemporaryNames::repairAtStart([&](const QString &temporary, const QString &original) {
        handedOn << original;
        return renamed(temporary, env.root() + "/trash-" + QFileInfo(original).fileName());
    });

    EXPECT_EQ(QSet<QString>(repair.removed.begin(), repair.removed.end()),
              QSet<QString>({partialFile, partialFolder, link, copy}));
    EXPECT_EQ(repair.restored, QStringList{take});
    EXPECT_EQ(repair.displaced, QStringList{env.doc("Session")});
    EXPECT_EQ(handedOn, QStringList{env.doc("Session")});
    EXPECT_TRUE(repair.left.isEmpty());
    EXPECT_EQ(readAll(take), "the only take");
    EXPECT_EQ(readAll(env.root() + "/trash-Session/old.wav"), "old session");
    EXPECT_EQ(readAll(env.doc("Session/new.wav")), "new session");
    EXPECT_EQ(readAll(outside + "/keep.wav"), "");
    EXPECT_EQ(tree(), QStringList({"Session", "Session/new.wav", "Take.wav", "Talks"}));
    EXPECT_FALSE(QFileInfo::exists(TemporaryNames::journalFile())) << "the journal is empty";
    EXPECT_FALSE(QFileInfo::exists(neverMade));

    // A second start finds nothing to do.
    const auto again = TemporaryNames::repairAtStart({});
    EXPECT_TRUE(again.removed.isEmpty() && again.restored.isEmpty() && again.left.isEmpty());
}

// A user's entry whose place is taken and that cannot be handed on stays, hidden but whole,
// and its journal entry with it, for the next start to try again.
TEST_F(TemporaryNamesTest, AUsersEntryThatCannotGoAnywhereStaysForTheNextStart)
{
    const QString take = env.makeFile("Take.wav", "old");
    const QString aside = TemporaryNames::reserve(env.documents());
    ASSERT_TRUE(TemporaryNames::willHold(aside, take));
    ASSERT_TRUE(renamed(take, aside));
    env.makeFile("Take.wav", "new");

    auto repair = TemporaryNames::repairAtStart([](const QString &, const QString &) { return false; });
    EXPECT_EQ(repair.left, QStringList{aside});
    EXPECT_EQ(readAll(aside), "old");

    QFile::remove(take);
    repair = TemporaryNames::repairAtStart({});
    EXPECT_EQ(repair.restored, QStringList{take});
    EXPECT_EQ(readAll(take), "old");
    EXPECT_FALSE(QFileInfo::exists(TemporaryNames::journalFile()));
}

// The journal is the app's own file, but a damaged one, one that is not a file, or one naming
// entries that are not temporary names, never makes the start hang or touch a user's entry.
TEST_F(TemporaryNamesTest, ADamagedOrStrangeJournalTouchesNothing)
{
    const QString take = env.makeFile("Take.wav", "take");
    const QString journal = TemporaryNames::journalFile();
    QDir().mkpath(QFileInfo(journal).absolutePath());
    const QByteArray strange = QStringLiteral(R"([{"path":"%1"},{"path":"%2/.."},{"path":".murmelo-tmp-x"},{"path":"%3"}])")
                                   .arg(take, env.documents(), env.documents())
                                   .toUtf8();
    struct Case {
        const char *what;
        QByteArray contents;
        bool fifo = false;
    } cases[] = {{"garbage", "{[not json"}, {"names of users' entries", strange}, {"a FIFO", {}, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(journal);
        if (c.fifo)
            ASSERT_EQ(::mkfifo(QFile::encodeName(journal).constData(), 0600), 0);
        else
            ASSERT_TRUE(fm.replaceItemAtomically(journal, c.contents));
        const auto repair = TemporaryNames::repairAtStart([](const QString &, const QString &) { return true; });
        EXPECT_TRUE(repair.removed.isEmpty() && repair.restored.isEmpty() && repair.displaced.isEmpty());
        EXPECT_EQ(readAll(take), "take");
        EXPECT_EQ(tree(), QStringList{"Take.wav"});
    }
}

TEST_F(TemporaryNamesTest, ATemporaryNameGoingAwayTakesItsWorkButPutsAUsersEntryBack)
{
    {
        TemporaryName work(env.documents());
        ASSERT_TRUE(work.isValid());
        env.makeFile(QFileInfo(work.path()).fileName() + "/partial.wav", "partial");
    }
    const QString take = env.makeFile("Take.wav", "take");
    {
        TemporaryName aside(env.documents());
        ASSERT_TRUE(aside.willHold(take));
        ASSERT_TRUE(renamed(take, aside.path()));
    }
    EXPECT_EQ(tree(), QStringList{"Take.wav"});
    EXPECT_EQ(readAll(take), "take");
    EXPECT_FALSE(QFileInfo::exists(TemporaryNames::journalFile()));
}

// Without room for the journal no temporary name is made, so no work starts that a kill could
// leave unaccounted for; the copy says why and leaves nothing.
TEST_F(TemporaryNamesTest, NoRoomForTheJournalMeansNoWorkAndAMessage)
{
    const QString take = env.makeFile("Take.wav", "take");
    env.makeFolder("Copies");
    FileError error;
    bool copied = true;
    {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        rlimit none = saved;
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &none);
        copied = fm.copyItem(take, env.doc("Copies/Take.wav"), &error);
        ::setrlimit(RLIMIT_FSIZE, &saved);
    }
    EXPECT_FALSE(copied);
    EXPECT_EQ(error.code, EFBIG);
    EXPECT_FALSE(error.message.isEmpty());
    EXPECT_EQ(tree(), QStringList({"Copies", "Take.wav"}));
}
