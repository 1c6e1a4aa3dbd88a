/*
 * Tests the process-wide Environment, the Paths helpers that read from it, localization fallbacks,
 * and cleanup of temporary folders left behind by ended processes. TestEnvironment supplies a
 * temporary root, and most tests change Environment::current() or install a modified copy, then
 * read the result back through Paths. The cleanup test starts this same test binary twice as child
 * processes running a disabled test. It kills one child and checks which run folders
 * removeStaleTemporaryFolders deletes; each child creates its folder and prints the path on a line
 * starting with FOLDER.
 */
#include "platform/foundation/Environment.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Paths.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include <sys/time.h>

namespace Paths = foundation::Paths;
using foundation::Environment;

namespace {
// These types exist only as keys for set and get, which store and look up a shared object by its
// type.
struct Keychain {
    QString name;
};
struct Mail {
    int n = 0;
};
} // namespace

TEST(Environment, InstallKeepsBackendsAndClearDropsThem)
{
    testsupport::TestEnvironment env;
    auto kc = std::make_shared<Keychain>(Keychain{"mem"});
    // Registered on the current environment before the copy below is made.
    Environment::current().set<Keychain>(kc);

    Environment next = Environment::current();
    next.documentsDir = env.root() + "/other";
    next.set<Mail>(std::make_shared<Mail>());
    // Drops the copy's backends, both the copied Keychain and the Mail set just before, so only
    // Mail with n equal to 3 ends up on it.
    next.clearBackends();
    next.set<Mail>(std::make_shared<Mail>(Mail{3}));
    Environment::install(next);

    EXPECT_EQ(Paths::documentsDirectory(), env.root() + "/other");
    // Installing is expected to keep the Keychain already on the current environment, even though
    // the installed copy had cleared it, while taking Mail and documentsDir from the copy.
    EXPECT_EQ(Environment::current().get<Keychain>(), kc);
    ASSERT_TRUE(Environment::current().get<Mail>());
    EXPECT_EQ(Environment::current().get<Mail>()->n, 3);
    // Clearing on the current environment itself does drop the Keychain.
    Environment::current().clearBackends();
    EXPECT_FALSE(Environment::current().get<Keychain>());
}

TEST(Environment, ClockZoneAndLocale)
{
    testsupport::TestEnvironment env;
    const QDateTime fixed(QDate(2027, 2, 3), QTime(9, 0), QTimeZone("UTC"));
    // Pins the clock; TestEnvironment starts with UTC and en_US, as the next two checks confirm.
    env.setNow(fixed);
    EXPECT_EQ(Environment::current().currentDateTime(), fixed);
    EXPECT_EQ(Environment::current().timeZone().id(), "UTC");
    EXPECT_EQ(Environment::current().effectiveLocaleId(), "en_US");
    env.env().timeZoneId = "Not/AZone";
    // An unknown zone ID still yields a valid zone rather than an invalid one.
    EXPECT_TRUE(Environment::current().timeZone().isValid());
    env.env().localeId.clear();
    // An empty locale ID falls back to some non-empty locale.
    EXPECT_FALSE(Environment::current().effectiveLocaleId().isEmpty());
}

TEST(Paths, Components)
{
    struct Case {
        QString path, last, parent, ext, noExt;
    };
    // A trailing slash is ignored, and "/" is its own last component and its own parent. A bare
    // name has an empty parent. A leading dot does not start an extension. Only the last extension
    // is taken, keeping its case, and a trailing dot gives no extension.
    const Case cases[] = {
        {"/a/b/Take 1.m4a", "Take 1.m4a", "/a/b", "m4a", "/a/b/Take 1"},
        {"/a/b/", "b", "/a", "", "/a/b"},
        {"/a", "a", "/", "", "/a"},
        {"/", "/", "/", "", "/"},
        {"name", "name", "", "", "name"},
        {"dir/.hidden", ".hidden", "dir", "", "dir/.hidden"},
        {"x.tar.GZ", "x.tar.GZ", "", "GZ", "x.tar"},
        {"trailing.", "trailing.", "", "", "trailing."},
        {"", "", "", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(Paths::lastComponent(c.path), c.last);
        EXPECT_EQ(Paths::deletingLastComponent(c.path), c.parent);
        EXPECT_EQ(Paths::pathExtension(c.path), c.ext);
        EXPECT_EQ(Paths::deletingPathExtension(c.path), c.noExt);
    }
    // Slashes at the join collapse to one, and an empty side leaves the other side unchanged.
    EXPECT_EQ(Paths::appendingComponent("/a/", "b"), "/a/b");
    EXPECT_EQ(Paths::appendingComponent("/a", "/b/"), "/a/b");
    EXPECT_EQ(Paths::appendingComponent("/", "b"), "/b");
    EXPECT_EQ(Paths::appendingComponent("", "b"), "b");
    EXPECT_EQ(Paths::appendingComponent("/a", ""), "/a");
}

TEST(Paths, PlacesAndBundleKeys)
{
    testsupport::TestEnvironment env;
    EXPECT_EQ(Paths::documentsDirectory(), env.root() + "/data/Documents");
    QDir(env.root() + "/tmp").removeRecursively();
    // The temp folder was deleted just before this, so asking for it recreates it.
    EXPECT_EQ(Paths::temporaryDirectory(), env.root() + "/tmp");
    EXPECT_TRUE(QDir(env.root() + "/tmp").exists()) << "created on demand";

    // The application metadata is saved here and restored at the end, so later tests see it
    // unchanged.
    const QString domain = QCoreApplication::organizationDomain();
    const QString name = QCoreApplication::applicationName();
    const QString version = QCoreApplication::applicationVersion();
    QCoreApplication::setOrganizationDomain("");
    QCoreApplication::setApplicationVersion("");
    // With an empty domain and version, the identifier and version fall back to fixed defaults.
    // Setting matching values explicitly yields the same identifier.
    EXPECT_EQ(Paths::bundleIdentifier(), "org.murmelo.Murmelo");
    EXPECT_EQ(Paths::bundleShortVersion(), "1.0.0");
    QCoreApplication::setOrganizationDomain("murmelo.org");
    QCoreApplication::setApplicationName("Murmelo");
    QCoreApplication::setApplicationVersion("2.3.1");
    EXPECT_EQ(Paths::bundleIdentifier(), "org.murmelo.Murmelo");
    EXPECT_EQ(Paths::bundleShortVersion(), "2.3.1");
    QCoreApplication::setOrganizationDomain(domain);
    QCoreApplication::setApplicationName(name);
    QCoreApplication::setApplicationVersion(version);
}

TEST(Localization, MissingIdShowsItself)
{
    foundation::loadLocalizationTable();
    // A missing ID returns the ID itself, and an empty ID returns an empty string.
    EXPECT_EQ(foundation::localized("network_alert_title_missing_here"), "network_alert_title_missing_here");
    EXPECT_EQ(foundation::localized(QString("ok_button_missing")), "ok_button_missing");
    EXPECT_TRUE(foundation::localized(QString()).isEmpty());
}

TEST(Environment, DefaultInsideATestStaysInTheTemporaryHome)
{
    testsupport::TestEnvironment env;
    // installDefault must detect the temporary home and keep documents, the defaults file and the
    // temp folder under it.
    Environment::installDefault();
    EXPECT_TRUE(Paths::documentsDirectory().startsWith(env.root() + "/")) << Paths::documentsDirectory().toStdString();
    EXPECT_TRUE(Environment::current().defaultsFile.startsWith(env.root() + "/"));
    EXPECT_TRUE(Environment::current().defaultsFile.endsWith("/defaults.json"));
    EXPECT_TRUE(Paths::documentsDirectory().endsWith("/Documents"));
    EXPECT_FALSE(Paths::temporaryDirectory().isEmpty());
    EXPECT_TRUE(Paths::temporaryDirectory().startsWith(env.root() + "/")) << "under the app's cache folder";
}

// The child: makes its temporary folder below the given cache folder, then waits to be killed.
TEST(TemporaryFolderChild, DISABLED_MakeAndWait)
{
    // The DISABLED_ prefix keeps the runner from running this test on its own. It runs only when
    // the cleanup test starts it with the disabled-tests flag and the cache folder in its
    // environment.
    Environment e;
    e.cacheDir = qEnvironmentVariable("MURMELO_CACHE_DIR");
    ASSERT_FALSE(e.cacheDir.isEmpty());
    Environment::install(e);
    const QString dir = Paths::temporaryDirectory();
    QFile f(dir + "/part.tmp");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("partial upload");
    f.close();
    // Flushed so that the parent, reading through a pipe, sees the line at once; the sleep then
    // keeps the process alive until it is killed.
    std::printf("FOLDER %s\n", qPrintable(dir));
    std::fflush(stdout);
    QThread::sleep(30);
}

TEST(Paths, TemporaryFoldersLeftByEndedRunsAreRemovedAtStart)
{
    testsupport::TestEnvironment env;
    Environment e = env.env();
    // Clearing tempDir makes temporaryDirectory derive a per-run folder under cacheDir/tmp instead
    // of a fixed path.
    e.tempDir.clear();
    Environment::install(e);
    const QString tmp = e.cacheDir + "/tmp";
    const QString own = Paths::temporaryDirectory();
    EXPECT_TRUE(own.startsWith(tmp + "/run-")) << own.toStdString();
    EXPECT_EQ(Paths::temporaryDirectory(), own) << "one folder for the process";

    auto startChild = [&](QString *folder) {
        // The QProcess is returned so the caller can kill it later.
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
        pe.insert("MURMELO_CACHE_DIR", e.cacheDir);
        child->setProcessEnvironment(pe);
        child->start(QCoreApplication::applicationFilePath(),
                     {"--gtest_filter=TemporaryFolderChild.DISABLED_MakeAndWait", "--gtest_also_run_disabled_tests"});
        QByteArray out;
        auto line = [&] {
            const qsizetype at = out.indexOf("FOLDER ");
            const qsizetype end = at < 0 ? -1 : out.indexOf('\n', at);
            // 7 is the length of "FOLDER ". The result stays empty until a complete line has
            // arrived.
            return end < 0 ? QByteArray() : out.mid(at + 7, end - at - 7);
        };
        // Each read waits up to 10 s. If the child never prints, folder stays empty and the isDir
        // assertions below fail.
        while (line().isEmpty() && child->waitForReadyRead(10000))
            out += child->readAllStandardOutput();
        *folder = QString::fromLocal8Bit(line());
        return child;
    };
    QString killed, running;
    auto killedChild = startChild(&killed);
    auto runningChild = startChild(&running);
    // Both children have created their folders before either one is killed.
    ASSERT_TRUE(QFileInfo(killed).isDir());
    ASSERT_TRUE(QFileInfo(running).isDir());
    killedChild->kill(); // SIGKILL: nothing of it cleans up
    killedChild->waitForFinished(5000);
    ASSERT_TRUE(QFileInfo::exists(killed + "/part.tmp"));

    // A link among the run folders, and folders without a lock, old and new.
    QTemporaryDir outside;
    QFile(outside.path() + "/keep").open(QIODevice::WriteOnly);
    // A link named like a run folder but pointing outside. Cleanup must remove the link without
    // deleting the keep file in its target.
    ASSERT_TRUE(QFile::link(outside.path(), tmp + "/run-link"));
    QDir().mkpath(tmp + "/run-old-nolock");
    QDir().mkpath(tmp + "/run-new-nolock");
    const QByteArray old = QFile::encodeName(tmp + "/run-old-nolock");
    // Sets both access and modification time one hour back, which makes this lock-less folder old.
    struct timeval times[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimes(old.constData(), times), 0);

    // Three folders are removed: the killed child's folder, the link, and the old folder without a
    // lock. The live child's folder, this process's own folder and the new lock-less folder stay.
    EXPECT_EQ(Paths::removeStaleTemporaryFolders(), 3);
    EXPECT_FALSE(QFileInfo::exists(killed));
    EXPECT_FALSE(QFileInfo(tmp + "/run-link").isSymLink());
    EXPECT_FALSE(QFileInfo::exists(tmp + "/run-old-nolock"));
    EXPECT_TRUE(QFileInfo::exists(outside.path() + "/keep"));
    EXPECT_TRUE(QFileInfo::exists(running + "/part.tmp")) << "a running process keeps its folder";
    EXPECT_TRUE(QFileInfo(own).isDir());
    EXPECT_TRUE(QFileInfo(tmp + "/run-new-nolock").isDir());

    runningChild->kill();
    runningChild->waitForFinished(5000);
    // Once its process is gone, the second child's folder is stale as well, and it is the only one
    // removed.
    EXPECT_EQ(Paths::removeStaleTemporaryFolders(), 1);
    EXPECT_FALSE(QFileInfo::exists(running));
    EXPECT_TRUE(QFileInfo(own).isDir());
}

TEST(Environment, DefaultDocumentsFolderExistsOnAFreshHome)
{
    testsupport::TestEnvironment env;
    // installDefault on a fresh home must create the documents folder, not just compute its path.
    Environment::installDefault();
    const QString documents = Paths::documentsDirectory();
    ASSERT_TRUE(documents.startsWith(env.root() + "/")) << documents.toStdString();
    EXPECT_TRUE(QFileInfo(documents).isDir()) << documents.toStdString();
}
