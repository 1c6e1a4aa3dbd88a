/*
 * Starts the built application binary as a separate process to check how it starts. With no
 * display at all, it must exit with code 1 and a message. In a private home, it must finish
 * launching and keep running despite odd files at its fixed paths. Each run gets its own temporary
 * home, with HOME and the XDG variables pointing into it.
 */
#include "platform/ui/app/SingleInstance.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Path built from the build-directory macro. Both tests skip when nothing executable is there.
const QString kBinary = QStringLiteral(MURMELO_BINARY_DIR "/src/murmelo");

TEST(Main, WithoutADisplaySaysSoInsteadOfAborting)
{
    if (!QFileInfo(kBinary).isExecutable())
        GTEST_SKIP() << "murmelo is not built at " << kBinary.toStdString();
    // All display variables are removed, including a platform forced through QT_QPA_PLATFORM, so
    // no display can be found.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(kBinary, {});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    // The error text must name the missing display and suggest running under a virtual display.
    EXPECT_TRUE(err.contains("no display")) << err.toStdString();
    EXPECT_TRUE(err.contains("xvfb-run")) << err.toStdString();
}

// A home of its own for one start of the application, with the folders the app uses.
struct Home {
    QTemporaryDir dir;
    QString path() const { return dir.path(); }
    QString config() const { return path() + "/.config/Murmelo"; }
    QString data() const { return path() + "/.local/share/Murmelo"; }
    QString cache() const { return path() + "/.cache/Murmelo"; }
    QString runtime() const { return path() + "/runtime"; }
    // The single-instance lock of the app started in this home (its runtime folder made first).
    QString lock() const
    {
        const bool had = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime()));
        const QString name = ui::SingleInstance::serverName(data());
        if (had)
            qputenv("XDG_RUNTIME_DIR", saved);
        else
            qunsetenv("XDG_RUNTIME_DIR");
        return name + ".lock";
    }
};

// An ASSERT inside a void helper returns only from the helper, so a failure is recorded while the
// caller keeps going.
void makeFifo(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0) << path.toStdString();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// What another program (or a user) may leave where the app looks by a fixed path never stops
// it from starting: it comes up as far as the library's fixed folders, and keeps running.
TEST(Main, StartsWhateverStandsAtItsFixedPaths)
{
    if (!QFileInfo(kBinary).isExecutable())
        GTEST_SKIP() << "murmelo is not built at " << kBinary.toStdString();
    // Each case has a label and a function that plants the odd file in a given home before the
    // process starts.
    struct Case {
        const char *what;
        std::function<void(const Home &)> place;
    };
    const Case cases[] = {
        {"a link to nowhere at the single-instance lock",
         [](const Home &h) { ASSERT_TRUE(QFile::link(h.path() + "/nowhere", h.lock())); }},
        {"a folder at the single-instance lock", [](const Home &h) { ASSERT_TRUE(QDir().mkpath(h.lock() + "/x")); }},
        {"the settings are a FIFO", [](const Home &h) { makeFifo(h.config() + "/defaults.json"); }},
        {"the settings are damaged and their backup is a FIFO",
         [](const Home &h) {
             writeFile(h.config() + "/defaults.json", "{ damaged");
             makeFifo(h.config() + "/defaults.json.bak");
         }},
        {"the durations cache is a FIFO", [](const Home &h) { makeFifo(h.cache() + "/durations.cache"); }},
        {"the take journal is a FIFO", [](const Home &h) { makeFifo(h.cache() + "/takes-open.json"); }},
        {"the configuration file is a FIFO", [](const Home &h) { makeFifo(h.config() + "/murmelo.conf"); }},
    };
    // unique_ptr keeps each Home and QProcess at a fixed address while runs are moved into the
    // vector. c points into cases, which outlives every run.
    struct Run {
        const Case *c;
        std::unique_ptr<Home> home;
        std::unique_ptr<QProcess> process;
    };
    std::vector<Run> runs;
    // All processes are started first and checked afterwards, so the seven launches run side by
    // side.
    for (const Case &c : cases) {
        Run run{&c, std::make_unique<Home>(), std::make_unique<QProcess>()};
        const Home &h = *run.home;
        ASSERT_TRUE(QDir().mkpath(h.runtime()));
        // The runtime folder is made private to the owner before any case computes the lock path
        // inside it.
        ASSERT_EQ(::chmod(QFile::encodeName(h.runtime()).constData(), 0700), 0);
        // A take in the library, so that the listing asks the durations cache.
        writeFile(h.data() + "/Documents/take.wav", QByteArray(64, 'x'));
        c.place(h);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Every folder the app reads is redirected into the temporary home, so the paths it uses
        // match Home's accessors.
        env.insert("HOME", h.path());
        env.insert("XDG_CONFIG_HOME", h.path() + "/.config");
        env.insert("XDG_DATA_HOME", h.path() + "/.local/share");
        env.insert("XDG_CACHE_HOME", h.path() + "/.cache");
        env.insert("XDG_RUNTIME_DIR", h.runtime());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("MURMELO_ANIMATIONS", "0");
        env.remove("MURMELO_SINGLE_INSTANCE");
        run.process->setProcessEnvironment(env);
        // Output is merged so that readAll below shows everything the process printed if it ended
        // early.
        run.process->setProcessChannelMode(QProcess::MergedChannels);
        run.process->start(kBinary, {});
        EXPECT_TRUE(run.process->waitForStarted(30000)) << c.what;
        runs.push_back(std::move(run));
    }
    for (Run &run : runs) {
        SCOPED_TRACE(run.c->what);
        // The last step of the launch makes the trash folder.
        const QString trash = run.home->data() + "/Documents/Deleted";
        // Each run gets up to 90 seconds from the start of its own check. It is polled every 100
        // ms until Deleted appears or the process ends.
        const QDeadlineTimer deadline(90000);
        while (!QFileInfo(trash).isDir() && run.process->state() != QProcess::NotRunning && !deadline.hasExpired())
            run.process->waitForFinished(100);
        EXPECT_TRUE(QFileInfo(trash).isDir()) << "the launch did not complete";
        EXPECT_EQ(run.process->state(), QProcess::Running)
            << "ended (" << run.process->exitStatus() << ", " << run.process->exitCode() << "):\n"
            << run.process->readAll().toStdString();
        // For the dangling lock link, its target must not have been created through the link.
        EXPECT_FALSE(QFileInfo::exists(run.home->path() + "/nowhere")) << "a link was followed";
        run.process->kill();
        run.process->waitForFinished(10000);
    }
}

} // namespace
