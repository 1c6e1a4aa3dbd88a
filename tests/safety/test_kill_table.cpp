// Every operation of the table, killed (SIGKILL, in a child process) at each step it records
// and half-way through its data, then a new start: every entry is as it was or whole and new,
// nothing the user had is gone, no temporary name remains and the list shows no partial row.
// The same operations on a full disk say so and lose nothing.
#include "SafetyTable.h"

#include "library/FolderListing.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TemporaryNames.h"
#include "shared/Trash.h"
#include "support/OwnMounts.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace safety;
namespace TemporaryNames = foundation::TemporaryNames;

namespace {

const QDateTime kNow(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC);

const Row *rowNamed(const std::vector<Row> &rows, const QString &name)
{
    for (const Row &row : rows)
        if (name == QLatin1String(row.name))
            return &row;
    return nullptr;
}

Home homeAt(const QString &root, const QString &other)
{
    Home h{root, root + "/Documents", root + "/cache", other};
    QDir().mkpath(h.documents);
    QDir().mkpath(h.cache);
    if (!other.isEmpty())
        QDir().mkpath(other);
    return h;
}

// Points the app at home while it lives (Documents, cache with the process's temporary folder
// in it, as in the app, clock).
class AtHome {
public:
    explicit AtHome(const Home &home)
    {
        auto &env = foundation::Environment::current();
        m_documents = std::exchange(env.documentsDir, home.documents);
        m_cache = std::exchange(env.cacheDir, home.cache);
        m_temp = std::exchange(env.tempDir, QString());
        m_now = std::exchange(env.now, [] { return kNow; });
    }
    ~AtHome()
    {
        auto &env = foundation::Environment::current();
        env.documentsDir = m_documents;
        env.cacheDir = m_cache;
        env.tempDir = m_temp;
        env.now = m_now;
    }

private:
    QString m_documents, m_cache, m_temp;
    std::function<QDateTime()> m_now;
};

bool sameDevice(const QString &a, const QString &b)
{
    struct stat sa {
    }, sb{};
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0
           && sa.st_dev == sb.st_dev;
}

// The part of a snapshot at or below entry.
QMap<QString, QByteArray> below(const QMap<QString, QByteArray> &tree, const QString &entry)
{
    QMap<QString, QByteArray> part;
    for (auto it = tree.begin(); it != tree.end(); ++it)
        if (it.key() == entry || it.key().startsWith(entry + u'/'))
            part.insert(it.key(), it.value());
    return part;
}

QString describe(const QMap<QString, QByteArray> &tree)
{
    QStringList lines;
    for (auto it = tree.begin(); it != tree.end(); ++it)
        lines << QStringLiteral("%1 (%2 bytes)").arg(it.key()).arg(it.value() == "/" ? 0 : it.value().size());
    return lines.join(u'\n');
}

// What a new start must find: each entry as before or as after, every file the user had
// somewhere, no temporary name, an empty journal, and list rows that are whole entries.
void expectWholeEntries(const Row &row, const Home &home, const QMap<QString, QByteArray> &before,
                        const QMap<QString, QByteArray> &after)
{
    const QMap<QString, QByteArray> now = snapshot(home);
    for (const QString &entry : row.entries) {
        const auto part = below(now, entry);
        EXPECT_TRUE(part == below(before, entry) || part == below(after, entry))
            << entry.toStdString() << " is neither as it was nor whole and new:\n"
            << describe(part).toStdString();
    }
    QSet<QByteArray> contents;
    for (const QByteArray &bytes : now)
        contents.insert(bytes);
    for (auto it = before.begin(); it != before.end(); ++it)
        EXPECT_TRUE(contents.contains(it.value())) << it.key().toStdString() << " is gone";
    for (const QString &path : now.keys())
        EXPECT_FALSE(TemporaryNames::isInsideTemporaryName(path)) << path.toStdString();
    EXPECT_FALSE(QFileInfo::exists(home.cache + "/temporary-names.json")) << "journal left";
    EXPECT_EQ(QDir(home.cache + "/tmp").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList())
        << "temporary files left";

    // Rows: every folder of the entries listed as the app lists it.
    QSet<QString> folders{home.documents};
    for (const QString &entry : row.entries)
        if (entry.startsWith("D/") && now.value(entry) == "/")
            folders.insert(home.doc(entry.mid(2)));
    for (const QString &folder : folders) {
        const FolderListing::Listing listing = FolderListing::read(folder, FolderListing::Durations::CachedDurations);
        for (const LibraryEntry &e : listing.files + listing.folders) {
            const QString key = "D/" + QDir(home.documents).relativeFilePath(folder + u'/' + e.name());
            EXPECT_TRUE(now.contains(key)) << key.toStdString();
            if (!e.isFolder()) {
                EXPECT_EQ(e.bytes(), now.value(key).size()) << key.toStdString() << " is a partial row";
            }
        }
    }
}

struct Point {
    int event = 0;        // the step (journal change) after which the run is killed
    bool halfWay = false; // instead: once the temporary name of that step holds half the bytes
                          // (step 0: once the home holds half the bytes more than at the start)
};

// The steps of a whole run, and what it leaves.
struct Learned {
    std::vector<Point> points;
    QMap<QString, QByteArray> before, after;
    QStringList steps;
};

Learned learn(const Row &row, const Home &home)
{
    Learned learned;
    AtHome at(home);
    row.setUp(home);
    learned.before = snapshot(home);
    int events = 0;
    TemporaryNames::setObserver([&](TemporaryNames::Change change, const QString &path) {
        ++events;
        learned.steps << QStringLiteral("%1 %2").arg(int(change)).arg(QFileInfo(path).fileName());
        learned.points.push_back({events, false});
        if (change == TemporaryNames::Change::Reserved && row.bytes > 0)
            learned.points.push_back({events, true});
    });
    const Outcome done = row.run(home);
    TemporaryNames::setObserver({});
    EXPECT_TRUE(done.ok) << row.name << ": " << done.message.toStdString();
    // Work that writes under no temporary name of its own (an upload into the temporary
    // folder): killed once half of it is written anywhere.
    const bool reserves = std::any_of(learned.steps.begin(), learned.steps.end(), [](const QString &step) {
        return step.startsWith(QString::number(int(TemporaryNames::Change::Reserved)) + u' ');
    });
    if (row.bytes > 0 && !reserves)
        learned.points.push_back({0, true});
    learned.after = snapshot(home);
    return learned;
}

// In the child: kills this process at the point asked for.
void killAt(const Point &point, qint64 halfBytes, const QString &home)
{
    if (point.event == 0) {
        const auto &fm = foundation::FileManager::defaultManager();
        const qint64 start = fm.totalFileBytes(home);
        std::thread([home, start, halfBytes] {
            for (;;) {
                if (foundation::FileManager::defaultManager().totalFileBytes(home) - start >= halfBytes)
                    ::raise(SIGKILL);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }).detach();
        return;
    }
    static int events = 0;
    TemporaryNames::setObserver([point, halfBytes](TemporaryNames::Change, const QString &path) {
        if (++events != point.event)
            return;
        if (!point.halfWay)
            ::raise(SIGKILL);
        std::thread([path, halfBytes] {
            const auto &fm = foundation::FileManager::defaultManager();
            bool seen = false;
            for (;;) {
                const qint64 written = fm.totalFileBytes(path);
                if (written >= halfBytes)
                    ::raise(SIGKILL);
                if (fm.attributesOfItem(path))
                    seen = true;
                else if (seen)
                    return; // gone before half: the run ends whole
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        }).detach();
    });
}

} // namespace

// The child: runs one row in the parent's home until the kill.
TEST(KillTable, DISABLED_RunUntilKilled)
{
    testsupport::TestEnvironment env;
    foundation::loadLocalizationTable();
    const std::vector<Row> rows = allRows();
    const Row *row = rowNamed(rows, qEnvironmentVariable("MURMELO_KILL_ROW"));
    ASSERT_NE(row, nullptr);
    const Home home = homeAt(qEnvironmentVariable("MURMELO_KILL_HOME"), qEnvironmentVariable("MURMELO_KILL_OTHER"));
    AtHome at(home);
    killAt({qEnvironmentVariableIntValue("MURMELO_KILL_EVENT"), qEnvironmentVariableIntValue("MURMELO_KILL_HALFWAY") != 0},
           row->bytes / 2, home.root);
    const Outcome done = row->run(home);
    std::printf("COMPLETED %d\n", int(done.ok));
}

TEST(KillTable, EveryOperationKilledAtEachStepLeavesEntriesWholeAfterANewStart)
{
    testsupport::TestEnvironment env;
    foundation::loadLocalizationTable();
    QTemporaryDir otherRoot(QStringLiteral("/dev/shm/murmelo-kill-XXXXXX"));
    const bool haveOther = otherRoot.isValid() && !sameDevice(otherRoot.path(), env.root());
    int run = 0;
    for (const Row &row : allRows()) {
        SCOPED_TRACE(row.name);
        if (row.needsOtherFileSystem && !haveOther) {
            std::printf("%s: no second file system here, not run\n", row.name);
            continue;
        }
        const QString other = row.needsOtherFileSystem ? otherRoot.path() : QString();
        const Learned learned = learn(row,
                                      homeAt(env.root() + "/learn-" + QString::number(run),
                                             other.isEmpty() ? QString() : other + "/learn-" + QString::number(run)));
        ++run;
        int killed = 0;
        for (const Point &point : learned.points) {
            SCOPED_TRACE(QStringLiteral("killed %1 step %2 (%3)")
                             .arg(point.halfWay ? "half-way through" : "after")
                             .arg(point.event)
                             .arg(learned.steps.value(point.event - 1))
                             .toStdString());
            const Home home = homeAt(env.root() + "/run-" + QString::number(run),
                                     other.isEmpty() ? QString() : other + "/run-" + QString::number(run));
            ++run;
            {
                AtHome at(home);
                row.setUp(home);
            }
            ASSERT_EQ(snapshot(home), learned.before);

            QProcess child;
            QProcessEnvironment childEnv = QProcessEnvironment::systemEnvironment();
            childEnv.insert("MURMELO_KILL_ROW", row.name);
            childEnv.insert("MURMELO_KILL_HOME", home.root);
            childEnv.insert("MURMELO_KILL_OTHER", home.other);
            childEnv.insert("MURMELO_KILL_EVENT", QString::number(point.event));
            childEnv.insert("MURMELO_KILL_HALFWAY", point.halfWay ? "1" : "0");
            child.setProcessEnvironment(childEnv);
            child.setProcessChannelMode(QProcess::MergedChannels);
            child.start(QCoreApplication::applicationFilePath(),
                        {"--gtest_filter=KillTable.DISABLED_RunUntilKilled", "--gtest_also_run_disabled_tests"});
            ASSERT_TRUE(child.waitForFinished(240000));
            const QByteArray output = child.readAll();
            if (child.exitStatus() == QProcess::CrashExit)
                ++killed;
            else
                ASSERT_TRUE(output.contains("COMPLETED 1")) << output.toStdString();

            AtHome at(home);
            // The new start.
            foundation::Paths::removeStaleTemporaryFolders();
            Trash::repairLeftovers();
            expectWholeEntries(row, home, learned.before, learned.after);
            QDir(home.root).removeRecursively();
            if (!home.other.isEmpty())
                QDir(home.other).removeRecursively();
        }
        std::printf("%-70s %d steps, killed %d of %zu runs\n", row.name, int(learned.steps.size()), killed,
                    learned.points.size());
        EXPECT_GT(killed, 0);
    }
}

// The child: every row on a disk that fills up, in a mount namespace of its own.
TEST(FullDiskTable, DISABLED_Inside)
{
    testsupport::TestEnvironment env;
    foundation::loadLocalizationTable();
    QString error;
    const QString disk = env.root() + "/disk", other = env.root() + "/other";
    ASSERT_TRUE(testsupport::OwnMounts::mountTmpfs(disk, qint64(96) << 20, &error)) << error.toStdString();
    ASSERT_TRUE(testsupport::OwnMounts::mountTmpfs(other, qint64(96) << 20, &error)) << error.toStdString();
    int run = 0;
    for (const Row &row : allRows()) {
        SCOPED_TRACE(row.name);
        const Home home = homeAt(disk + "/run-" + QString::number(run), other + "/run-" + QString::number(run));
        ++run;
        AtHome at(home);
        row.setUp(home);
        const QMap<QString, QByteArray> before = snapshot(home);
        // Fill the disk up to a quarter of what the operation writes (and a little for the
        // journal and folders).
        const QString filler = disk + "/filler";
        {
            QFile fill(filler);
            ASSERT_TRUE(fill.open(QIODevice::WriteOnly));
            const QByteArray block(1 << 20, 'f');
            while (fill.write(block) == block.size()) { }
            fill.close();
            const qint64 room = row.bytes / 4 + 64 * 1024;
            ASSERT_TRUE(fill.resize(std::max<qint64>(0, fill.size() - room)));
        }
        const Outcome done = row.run(home);
        QFile::remove(filler);
        std::printf("%-70s %s\n", row.name, done.ok ? "done" : qPrintable(done.message));
        if (done.ok) {
            // What needs no room (a rename) goes through.
            EXPECT_EQ(row.bytes, 0) << "worked on a full disk";
        } else {
            EXPECT_TRUE(done.message.contains(QLatin1String(row.fullDiskSays), Qt::CaseInsensitive))
                << done.message.toStdString();
            EXPECT_EQ(snapshot(home), before);
        }
        for (const QString &path : snapshot(home).keys())
            EXPECT_FALSE(TemporaryNames::isInsideTemporaryName(path)) << path.toStdString();
        const auto repair = Trash::repairLeftovers();
        EXPECT_TRUE(repair.removed.isEmpty() && repair.restored.isEmpty() && repair.left.isEmpty());
        QDir(home.root).removeRecursively();
        QDir(home.other).removeRecursively();
    }
    testsupport::OwnMounts::unmount(disk);
    testsupport::OwnMounts::unmount(other);
}

TEST(FullDiskTable, EveryOperationOnAFullDiskSaysSoAndLosesNothing)
{
    MURMELO_RUN_WITH_OWN_MOUNTS("FullDiskTable.DISABLED_Inside", QProcessEnvironment());
}
