/*
 * Tests UserDefaults, a key-value settings store kept in a JSON file at
 * Environment::current().defaultsFile. Values are set in memory and written by synchronize(). A
 * save that fails keeps the old file and posts a one-time problem notification. A corrupt file is
 * copied aside as ".corrupt" (then ".corrupt-2"), and a damaged one is rebuilt from the ".bak" of
 * the previous good save. A FIFO in place of either file is never waited on. The tests also cover
 * how values are coerced between types on reading, the shared standard() store that saves itself
 * from the event loop, and concurrent writers and readers.
 */
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/NotificationCenter.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using foundation::UserDefaults;

namespace {

class UserDefaultsTest : public ::testing::Test {
protected:
    testsupport::TestEnvironment env;
    // The path is read from the current Environment on each call, so it follows whichever
    // TestEnvironment is current.
    QString file() const { return foundation::Environment::current().defaultsFile; }

    // Writes bytes straight to the file without going through the store, to stand for damage or a
    // hand edit. Because an ASSERT in a void helper returns only from the helper, the test goes on
    // after a failed open.
    void writeFile(const QByteArray &bytes)
    {
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    void writeFileAt(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray readFile(const QString &path) const
    {
        QFile f(path);
        // A missing file and an empty one both read as an empty array.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

} // namespace

TEST_F(UserDefaultsTest, TypedValuesSurviveTheFile)
{
    const QDateTime when(QDate(2027, 2, 3), QTime(21, 5, 7, 250), Qt::UTC);
    const QVariantMap nested{{"n", qint64(3)}, {"flag", true}, {"list", QVariantList{"a", 1.5}}};
    {
        // This store is destroyed at the end of the block, so the store at 448 sees only what
        // reached the disk.
        UserDefaults d(file());
        d.setBool("bool", true);
        d.setInteger("int", 9007199254740993LL); // not exact as a double
        d.setDouble("real", 2.5);
        // A whole-valued double must come back as Double, not as an integer.
        d.setDouble("wholeReal", 4.0);
        d.setString("string", "YES");
        d.setString("empty", "");
        d.setObject("date", when);
        // The bytes include a zero and 0xff, which must survive the JSON file unchanged.
        d.setObject("data", QByteArray("\x00\x01\xff", 3));
        d.setObject("array", QVariantList{"x", qint64(2), false});
        d.setObject("dict", nested);
        d.setObject("strings", QStringList{"a", "b"});
        ASSERT_TRUE(d.synchronize());
    }
    UserDefaults d(file());
    EXPECT_EQ(d.objectForKey("bool").typeId(), QMetaType::Bool);
    EXPECT_EQ(d.objectForKey("int"), QVariant(qint64(9007199254740993LL)));
    EXPECT_EQ(d.objectForKey("real").typeId(), QMetaType::Double);
    EXPECT_EQ(d.objectForKey("wholeReal").typeId(), QMetaType::Double);
    EXPECT_EQ(d.objectForKey("string"), QVariant(QString("YES")));
    EXPECT_TRUE(d.hasKey("empty"));
    EXPECT_EQ(d.dateForKey("date"), when);
    EXPECT_EQ(d.objectForKey("data").toByteArray(), QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(d.arrayForKey("array"), (QVariantList{"x", qint64(2), false}));
    EXPECT_EQ(d.objectForKey("dict").toMap(), nested);
    EXPECT_EQ(d.stringArrayForKey("strings"), (QStringList{"a", "b"}));
    // stringArrayForKey gives nothing when any element is not a string.
    EXPECT_TRUE(d.stringArrayForKey("array").isEmpty()); // not all strings
    EXPECT_TRUE(d.corruptCopy().isEmpty());
}

TEST_F(UserDefaultsTest, CoercionsAsThePlatformReads)
{
    UserDefaults d(file());
    struct Case {
        QVariant value;
        bool asBool;
        qint64 asInt;
        double asDouble;
        QString asString;
    };
    // Strings read as numbers from a leading number: " 4.7kB" gives integer 4 and double 4.7.
    // "YES", "yes" and "true" read as true. A double is cut down to an integer (2.5 gives 2), true
    // reads as 1, and a list reads as false, 0 and an empty string.
    const Case cases[] = {
        {QString("YES"), true, 0, 0.0, "YES"},
        {QString("yes"), true, 0, 0.0, "yes"},
        {QString("true"), true, 0, 0.0, "true"},
        {QString("1"), true, 1, 1.0, "1"},
        {QString("NO"), false, 0, 0.0, "NO"},
        {QString("0"), false, 0, 0.0, "0"},
        {QString("4"), true, 4, 4.0, "4"},
        {QString(" 4.7kB"), true, 4, 4.7, " 4.7kB"},
        {QString("-12"), true, -12, -12.0, "-12"},
        {QString("abc"), false, 0, 0.0, "abc"},
        {qint64(4), true, 4, 4.0, "4"},
        {qint64(0), false, 0, 0.0, "0"},
        {2.5, true, 2, 2.5, "2.5"},
        {true, true, 1, 1.0, "1"},
        {QVariantList{"x"}, false, 0, 0.0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString());
        d.setObject("k", c.value);
        EXPECT_EQ(d.boolForKey("k"), c.asBool);
        EXPECT_EQ(d.integerForKey("k"), c.asInt);
        EXPECT_DOUBLE_EQ(d.doubleForKey("k"), c.asDouble);
        EXPECT_EQ(d.stringForKey("k"), c.asString);
    }
    // A missing key reads as an invalid object and as false, 0, an empty string or list, or an
    // invalid date.
    d.removeObject("k");
    EXPECT_FALSE(d.hasKey("k"));
    EXPECT_FALSE(d.objectForKey("k").isValid());
    EXPECT_FALSE(d.boolForKey("k"));
    EXPECT_EQ(d.integerForKey("k"), 0);
    EXPECT_EQ(d.doubleForKey("k"), 0.0);
    EXPECT_TRUE(d.stringForKey("k").isEmpty());
    EXPECT_TRUE(d.arrayForKey("k").isEmpty());
    EXPECT_FALSE(d.dateForKey("k").isValid());
    d.setObject("k", QVariant(5));
    d.setObject("k", QVariant()); // an invalid value removes the key
    EXPECT_FALSE(d.hasKey("k"));
}

TEST_F(UserDefaultsTest, SynchronizeCreatesFolderAndKeepsOldFileOnFailure)
{
    // Removing the folder makes synchronize() create it.
    QDir(foundation::Environment::current().configDir).removeRecursively();
    UserDefaults d(file());
    d.setString("name", "first");
    ASSERT_TRUE(d.synchronize());
    const QByteArray saved = readFile(file());
    ASSERT_FALSE(saved.isEmpty());

    // 8192 characters make the new contents far larger than the limit set below.
    d.setString("name", QString(8192, u'x'));
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    // With SIGXFSZ ignored, a write past the size limit fails with an error instead of killing the
    // test process.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Eight bytes over the old file's size: a file that size would fit, the new contents cannot.
    small.rlim_cur = saved.size() + 8;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool ok = d.synchronize();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(ok);
    EXPECT_EQ(readFile(file()), saved);
    EXPECT_EQ(QDir(foundation::Environment::current().configDir).entryList(QDir::Files | QDir::Hidden),
              QStringList{"defaults.json"});
}

TEST_F(UserDefaultsTest, CorruptFileIsKeptAsideAndReadablePartsLoad)
{
    struct Case {
        const char *what;
        QByteArray contents;
        QStringList keysLoaded;
    };
    // A file that cannot be read as a whole loads no keys; with one bad entry the good key still
    // loads and the bad one is dropped.
    const Case cases[] = {
        {"truncated JSON", R"({"a": {"type": "bool", "value": tr)", {}},
        {"not an object", "[1, 2, 3]", {}},
        {"binary", QByteArray("\x00\xff\xfe garbage", 12), {}},
        {"one bad entry",
         R"({"good": {"type": "integer", "value": 7},
                             "bad": {"type": "date", "value": "not a date"}})",
         {"good"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(foundation::Environment::current().configDir).removeRecursively();
        QDir().mkpath(foundation::Environment::current().configDir);
        writeFile(c.contents);
        UserDefaults d(file());
        EXPECT_EQ(d.dictionaryRepresentation().keys(), c.keysLoaded);
        ASSERT_FALSE(d.corruptCopy().isEmpty());
        EXPECT_EQ(readFile(d.corruptCopy()), c.contents);
        // Loading alone never rewrites the file; only the save at 567 replaces it, after which a
        // fresh load reports no corrupt copy.
        EXPECT_EQ(readFile(file()), c.contents) << "not overwritten at load";

        d.setBool("fresh", true);
        ASSERT_TRUE(d.synchronize());
        UserDefaults again(file());
        EXPECT_TRUE(again.boolForKey("fresh"));
        EXPECT_TRUE(again.corruptCopy().isEmpty());
    }

    // A second corrupt file does not replace the first copy.
    writeFile("{{{");
    // Each loop pass cleared the folder, so ".corrupt" now holds the last case's contents; the new
    // corrupt load must go to ".corrupt-2" and leave it alone.
    UserDefaults second(file());
    EXPECT_TRUE(second.corruptCopy().endsWith(".corrupt-2"));
    EXPECT_EQ(readFile(file() + ".corrupt"), cases[3].contents);
}

TEST_F(UserDefaultsTest, HandEditedUntypedValuesLoad)
{
    // Plain JSON values without a type wrapper are read by their JSON type and are not counted as
    // corruption.
    writeFile(R"({"flag": true, "count": 3, "ratio": 0.5, "name": "Take", "list": ["a"]})");
    UserDefaults d(file());
    EXPECT_TRUE(d.boolForKey("flag"));
    EXPECT_EQ(d.integerForKey("count"), 3);
    EXPECT_DOUBLE_EQ(d.doubleForKey("ratio"), 0.5);
    EXPECT_EQ(d.stringForKey("name"), "Take");
    EXPECT_EQ(d.stringArrayForKey("list"), QStringList{"a"});
    EXPECT_TRUE(d.corruptCopy().isEmpty());
}

TEST_F(UserDefaultsTest, StandardFollowsEnvironmentAndSavesItself)
{
    UserDefaults &s = UserDefaults::standard();
    EXPECT_EQ(s.file(), file());
    // standard() hands back the same instance each time.
    EXPECT_EQ(&UserDefaults::standard(), &s);
    s.setInteger("TrimCount", 2);
    // Saved from the event loop without an explicit synchronize.
    QTRY_VERIFY_WITH_TIMEOUT(UserDefaults(file()).integerForKey("TrimCount") == 2, 5000);

    s.setInteger("AudioCount", 5);
    // After the reset the old reference at 604 still reads its values.
    UserDefaults::resetStandard(); // flushes what is pending
    EXPECT_EQ(UserDefaults(file()).integerForKey("AudioCount"), 5);
    EXPECT_EQ(s.integerForKey("AudioCount"), 5) << "an old reference stays usable";

    // A new environment points standard() at a new file, where the earlier key is absent.
    testsupport::TestEnvironment other;
    EXPECT_EQ(UserDefaults::standard().file(), foundation::Environment::current().defaultsFile);
    EXPECT_FALSE(UserDefaults::standard().hasKey("AudioCount"));
}

TEST_F(UserDefaultsTest, ConcurrentWritersAndReaders)
{
    UserDefaults d(file());
    std::atomic<int> done{0};
    for (int t = 0; t < 4; ++t) {
        // Four tasks each write their own key 200 times, read a neighbour's key, and save every 50
        // writes, all against one store.
        foundation::Dispatch::globalAsync([&, t] {
            for (int i = 0; i < 200; ++i) {
                d.setInteger(QString("k%1").arg(t), i);
                (void)d.stringForKey(QString("k%1").arg((t + 1) % 4));
                if (i % 50 == 0)
                    d.synchronize();
            }
            ++done;
        });
    }
    QTRY_COMPARE_WITH_TIMEOUT(done.load(), 4, 10000);
    ASSERT_TRUE(d.synchronize());
    UserDefaults again(file());
    // Each key must end at its last value, 199.
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(again.integerForKey(QString("k%1").arg(t)), 199);
}

TEST_F(UserDefaultsTest, DamagedFileIsRestoredFromThePreviousGoodOneAndSaidOnce)
{
    struct Damage {
        const char *what;
        std::function<QByteArray(const QByteArray &)> apply;
    };
    const Damage damages[] = {
        {"cut in half", [](const QByteArray &b) { return b.left(b.size() / 2); }},
        {"empty", [](const QByteArray &) { return QByteArray(); }},
        {"zeros", [](const QByteArray &b) { return QByteArray(b.size(), '\0'); }},
        {"not an object", [](const QByteArray &) { return QByteArray("[]"); }},
    };
    for (const Damage &damage : damages) {
        SCOPED_TRACE(damage.what);
        QDir(foundation::Environment::current().configDir).removeRecursively();
        {
            UserDefaults d(file());
            // The first save leaves Sort 2 and "wav"; the test expects that good file to be what a
            // damaged second save is rebuilt from.
            d.setInteger("Sort", 2);
            d.setString("AudioFileType", "wav");
            ASSERT_TRUE(d.synchronize());
            d.setString("AudioFileType", "caf"); // the last change is in the damaged file only
            d.setBool("AUDIO", true);
            ASSERT_TRUE(d.synchronize());
            EXPECT_EQ(d.takeProblemToReport(), UserDefaults::Problem::None);
        }
        const QByteArray written = readFile(file());
        // The damage is applied to the second save's bytes, which hold "caf" and AUDIO.
        writeFile(damage.apply(written));

        UserDefaults d(file());
        EXPECT_EQ(d.integerForKey("Sort"), 2);
        EXPECT_EQ(d.stringForKey("AudioFileType"), "wav");
        EXPECT_FALSE(d.hasKey("AUDIO"));
        EXPECT_EQ(d.loadProblem(), UserDefaults::Problem::Restored);
        // The problem is handed out once, then reads as None, while loadProblem keeps reporting
        // it.
        EXPECT_EQ(d.takeProblemToReport(), UserDefaults::Problem::Restored);
        EXPECT_EQ(d.takeProblemToReport(), UserDefaults::Problem::None) << "said once";
        EXPECT_EQ(readFile(d.corruptCopy()), damage.apply(written)) << "the damaged file is kept aside";

        // The restored values replace the damaged file, and the next load is quiet.
        ASSERT_TRUE(d.synchronize());
        UserDefaults again(file());
        EXPECT_EQ(again.stringForKey("AudioFileType"), "wav");
        EXPECT_EQ(again.loadProblem(), UserDefaults::Problem::None);
    }

    // Without a good backup the store starts with what it could read, and says so.
    writeFile("{\"Sort\": ");
    // With no backup to fall back on, the store keeps what it could read and reports Unreadable.
    QFile::remove(file() + ".bak");
    UserDefaults d(file());
    EXPECT_EQ(d.loadProblem(), UserDefaults::Problem::Unreadable);
    EXPECT_EQ(d.takeProblemToReport(), UserDefaults::Problem::Unreadable);
}

// A FIFO where the settings or their backup should be is never opened for reading (it would
// wait for a writer for ever): the store starts with what it has, says so, and the next save
// puts an ordinary file in its place.
TEST_F(UserDefaultsTest, AFifoInPlaceOfTheFileOrItsBackupIsNeverWaitedOn)
{
    // An ASSERT inside this lambda returns only from the lambda.
    auto fifo = [](const QString &path) {
        QFile::remove(path);
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    };
    struct Case {
        const char *what;
        std::function<void()> place;
        UserDefaults::Problem problem;
        int sort; // what the store starts with
    };
    // A FIFO as the file, or as the backup of a damaged file, starts the store empty and reports
    // Unreadable. Beside a good file the backup is not needed, so Sort loads as 3 and nothing is
    // reported.
    const Case cases[] = {
        {"the file", [&] { fifo(file()); }, UserDefaults::Problem::Unreadable, 0},
        {"the backup of a damaged file",
         [&] {
             writeFile("{\"Sort\": ");
             fifo(file() + ".bak");
         },
         UserDefaults::Problem::Unreadable, 0},
        {"the backup of a good file",
         [&] {
             writeFile("{\"Sort\": {\"type\": \"integer\", \"value\": 3}}");
             fifo(file() + ".bak");
         },
         UserDefaults::Problem::None, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(foundation::Environment::current().configDir).removeRecursively();
        QDir().mkpath(foundation::Environment::current().configDir);
        c.place();
        UserDefaults d(file());
        EXPECT_EQ(d.loadProblem(), c.problem);
        EXPECT_EQ(d.integerForKey("Sort"), c.sort);
        d.setInteger("Sort", 4);
        ASSERT_TRUE(d.synchronize());
        // After the save an ordinary file stands where the FIFO was, and it holds the new value 4.
        EXPECT_TRUE(QFileInfo(file()).isFile());
        EXPECT_EQ(UserDefaults(file()).integerForKey("Sort"), 4);
    }
}

TEST_F(UserDefaultsTest, SaveThatFailsIsPostedOnceForTheUser)
{
    int posted = 0;
    QObject owner;
    // The observer lives as long as owner, which is destroyed at the end of the test.
    foundation::NotificationCenter::defaultCenter().addObserver(
        &owner, UserDefaults::ProblemNotification, [&](const foundation::Notification &n) {
            if (n.userInfo.value("file").toString() != file())
                return; // another test's store
            ++posted;
            EXPECT_EQ(n.userInfo.value("problem").toInt(), int(UserDefaults::Problem::NotSaved));
        });
    // The settings folder's place is taken by a file: nothing can be saved there.
    QDir(foundation::Environment::current().configDir).removeRecursively();
    // A file sits where the settings folder should go, so the folder cannot be created and every
    // save fails.
    writeFileAt(foundation::Environment::current().configDir, "in the way");
    UserDefaults d(file());
    for (int i = 0; i < 3; ++i) {
        d.setInteger("Sort", i);
        EXPECT_FALSE(d.synchronize());
    }
    EXPECT_TRUE(d.lastSaveFailed());
    EXPECT_EQ(d.integerForKey("Sort"), 2) << "the change stays in memory";
    QTRY_COMPARE_WITH_TIMEOUT(posted, 1, 5000);
    // Waits a little longer so that a late second posting would be counted.
    QTest::qWait(50);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(d.takeProblemToReport(), UserDefaults::Problem::NotSaved);
    EXPECT_EQ(d.takeProblemToReport(), UserDefaults::Problem::None);

    // Once the obstruction is gone, the next save succeeds and lastSaveFailed() clears.
    QFile::remove(foundation::Environment::current().configDir);
    EXPECT_TRUE(d.synchronize());
    EXPECT_FALSE(d.lastSaveFailed());
}
