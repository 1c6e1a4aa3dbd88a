// Who runs first: the name lives where only we can reach it, and a lock decides.
#include "platform/ui/app/SingleInstance.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sets or clears an environment variable for the scope.
class ScopedVariable {
public:
    ScopedVariable(const char *name, const QByteArray *value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
    {
        m_old = qgetenv(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedVariable()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

bool isPrivateFolderOfOurs(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
           && (st.st_mode & 077) == 0;
}

constexpr uid_t kStranger = 54321;

TEST(SingleInstanceFolderTest, NameIsInAFolderOfOursOnlyOrThereIsNone)
{
    testsupport::TestEnvironment env;
    const QString root = env.root();
    const QString cacheRuntime = env.env().cacheDir + "/runtime";
    const bool root_user = ::getuid() == 0; // only root can give a folder to a stranger

    struct Case {
        const char *what;
        std::function<QByteArray()> prepare; // XDG_RUNTIME_DIR to set; "-" to leave it unset
        const char *expected;                // "xdg", "cache" or "none"
        bool needsRoot;
    };
    auto folder = [&](const QString &name, int mode) {
        const QString p = root + "/" + name;
        QDir().mkpath(p);
        ::chmod(QFile::encodeName(p).constData(), mode);
        return p;
    };
    const Case cases[] = {
        {"private runtime folder", [&] { return QFile::encodeName(folder("xdg-ok", 0700)); }, "xdg", false},
        {"no runtime folder", [&] { return QByteArray("-"); }, "cache", false},
        {"runtime folder others can enter", [&] { return QFile::encodeName(folder("xdg-open", 0777)); }, "cache", false},
        {"runtime folder of another user",
         [&] {
             const QString p = folder("xdg-stranger", 0700);
             if (::chown(QFile::encodeName(p).constData(), kStranger, kStranger) != 0)
                 ADD_FAILURE() << "chown";
             return QFile::encodeName(p);
         },
         "cache", true},
        {"runtime folder that is a link",
         [&] {
             const QString p = root + "/xdg-link";
             QFile::link(folder("xdg-target", 0700), p);
             return QFile::encodeName(p);
         },
         "cache", false},
        {"relative runtime folder", [&] { return QByteArray("relative/dir"); }, "cache", false},
        {"our cache runtime folder too open is narrowed",
         [&] {
             QDir().mkpath(cacheRuntime);
             ::chmod(QFile::encodeName(cacheRuntime).constData(), 0755);
             return QByteArray("-");
         },
         "cache", false},
        {"cache runtime folder taken by another user",
         [&] {
             QDir().mkpath(cacheRuntime);
             ::chmod(QFile::encodeName(cacheRuntime).constData(), 0700);
             if (::chown(QFile::encodeName(cacheRuntime).constData(), kStranger, kStranger) != 0)
                 ADD_FAILURE() << "chown";
             return QByteArray("-");
         },
         "none", true},
        {"cache runtime folder is a link",
         [&] {
             QFile::link(folder("cache-target", 0700), cacheRuntime);
             return QByteArray("-");
         },
         "none", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !root_user)
            continue;
        ::rmdir(QFile::encodeName(cacheRuntime).constData());
        QFile::remove(cacheRuntime);
        const QByteArray xdg = c.prepare();
        ScopedVariable var("XDG_RUNTIME_DIR", xdg == "-" ? nullptr : &xdg);
        const QString name = ui::SingleInstance::serverName("/a/b");
        if (QByteArray(c.expected) == "none") {
            EXPECT_TRUE(name.isEmpty()) << name.toStdString();
            continue;
        }
        ASSERT_FALSE(name.isEmpty());
        ASSERT_TRUE(QFileInfo(name).isAbsolute()) << "a bare name lives in the shared temporary folder";
        const QString dir = QFileInfo(name).path();
        EXPECT_EQ(dir, QByteArray(c.expected) == "xdg" ? QDir::cleanPath(QFile::decodeName(xdg)) : cacheRuntime);
        EXPECT_TRUE(isPrivateFolderOfOurs(dir));
    }
}

// The child: claims the name given by the parent; the first holds it until the parent has heard every
// child, so a slow start (a loaded machine, a sanitizer build) cannot find the name free again.
TEST(SingleInstanceRaceChild, DISABLED_ClaimAndHold)
{
    const QString name = qEnvironmentVariable("MURMELO_INSTANCE_NAME");
    const QString release = qEnvironmentVariable("MURMELO_RELEASE_FILE");
    ASSERT_FALSE(name.isEmpty());
    // All children claim at the same moment.
    const qint64 startAt = qEnvironmentVariable("MURMELO_START_AT_MS").toLongLong();
    while (QDateTime::currentMSecsSinceEpoch() < startAt)
        QThread::usleep(100);
    ui::SingleInstance instance(name);
    const bool first = instance.listen();
    std::printf("%s\n", first ? "FIRST" : "SECOND");
    std::fflush(stdout);
    if (first) {
        QDeadlineTimer deadline(60000);
        while (!QFile::exists(release) && !deadline.hasExpired())
            QTest::qWait(20);
    }
}

TEST(SingleInstanceRaceTest, InstancesStartedTogetherNeverBothRun)
{
    testsupport::TestEnvironment env;
    const QString name = ui::SingleInstance::serverName(env.root());
    ASSERT_FALSE(name.isEmpty());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::unique_ptr<QProcess>> children;
        const qint64 startAt = QDateTime::currentMSecsSinceEpoch() + 2000;
        for (int i = 0; i < 6; ++i) {
            auto child = std::make_unique<QProcess>();
            QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
            e.insert("MURMELO_INSTANCE_NAME", name);
            e.insert("MURMELO_START_AT_MS", QString::number(startAt));
            e.insert("MURMELO_RELEASE_FILE", env.root() + QStringLiteral("/release-%1").arg(round));
            child->setProcessEnvironment(e);
            child->start(
                QCoreApplication::applicationFilePath(),
                {"--gtest_filter=SingleInstanceRaceChild.DISABLED_ClaimAndHold", "--gtest_also_run_disabled_tests"});
            children.push_back(std::move(child));
        }
        const QString release = env.root() + QStringLiteral("/release-%1").arg(round);
        int first = 0, second = 0;
        for (auto &child : children) {
            QByteArray out;
            QDeadlineTimer deadline(60000);
            while (!out.contains("FIRST\n") && !out.contains("SECOND\n") && !deadline.hasExpired()
                   && child->state() != QProcess::NotRunning) {
                child->waitForReadyRead(100);
                out += child->readAllStandardOutput();
            }
            out += child->readAllStandardOutput();
            first += out.count("FIRST\n");
            second += out.count("SECOND\n");
        }
        QFile releaseFile(release);
        ASSERT_TRUE(releaseFile.open(QIODevice::WriteOnly));
        for (auto &child : children)
            ASSERT_TRUE(child->waitForFinished(30000));
        EXPECT_EQ(first, 1) << "instances running at once";
        EXPECT_EQ(first + second, 6);
    }
}

} // namespace
