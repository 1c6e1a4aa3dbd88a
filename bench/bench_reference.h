#pragma once

// Timing against a reference command line: medians of several runs, and the command's own
// start-up (the same command on a tiny input) so that it can be taken off.

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include <sys/resource.h>
#include <time.h>

namespace benchref {

// Seconds one call of fn took, or -1 when it answered false (it failed).
inline double secondsOf(const std::function<bool()> &fn)
{
    QElapsedTimer t;
    t.start();
    return fn() ? t.nsecsElapsed() / 1e9 : -1;
}

// The median of the times, or -1 when one of them failed.
inline double median(std::vector<double> seconds)
{
    if (seconds.empty())
        return -1;
    std::sort(seconds.begin(), seconds.end());
    return seconds.front() < 0 ? -1 : seconds[seconds.size() / 2];
}

// Median seconds of runs calls of fn; fn answers false when it failed (then -1).
inline double medianSeconds(int runs, const std::function<bool()> &fn)
{
    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        seconds.push_back(secondsOf(fn));
        if (seconds.back() < 0)
            return -1;
    }
    return median(seconds);
}

// Median seconds of each timed function (seconds, or -1 when it failed) over runs rounds in
// which they take turns, so that load coming and going on the machine falls on all of them.
inline std::vector<double> medianTurns(int runs, const std::vector<std::function<double()>> &timed)
{
    std::vector<std::vector<double>> seconds(timed.size());
    for (int i = 0; i < runs; ++i)
        for (size_t k = 0; k < timed.size(); ++k)
            seconds[k].push_back(timed[k]());
    std::vector<double> medians;
    for (const std::vector<double> &s : seconds)
        medians.push_back(median(s));
    return medians;
}

inline bool runCommand(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(program, args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The ffmpeg command line with args (quiet, overwriting, no input from the terminal); its
// errors are printed when it fails.
inline bool runFfmpeg(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{"-nostdin", "-v", "error", "-y"} + args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", p.readAllStandardError().constData());
        return false;
    }
    return true;
}

// A size in MiB from the environment variable, or the fallback when it is not a positive number.
inline qint64 envMegabytes(const char *name, qint64 fallback)
{
    bool ok = false;
    const qint64 v = qEnvironmentVariable(name).toLongLong(&ok);
    return ok && v > 0 ? v : fallback;
}

// CPU seconds of the clock (CLOCK_PROCESS_CPUTIME_ID, CLOCK_THREAD_CPUTIME_ID).
inline double cpuSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Runs the event loop for ms, sleeping while there is nothing to do.
inline void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Processes events until condition() holds (true) or timeoutMs passed (false).
inline bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// "--name value" from the command line, or the fallback.
inline int intOption(int argc, char **argv, const char *name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], name))
            return std::atoi(argv[i + 1]);
    return fallback;
}

// Peak resident set size of this process, in KiB.
inline long peakRssKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// A file of size pseudo-random bytes (incompressible), written in large blocks.
inline bool makeRandomFile(const QString &path, qint64 size, quint64 seed = 11)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    std::mt19937_64 rng(seed);
    QByteArray block(8 << 20, Qt::Uninitialized);
    for (qint64 written = 0; written < size;) {
        auto *w = reinterpret_cast<quint64 *>(block.data());
        for (qsizetype i = 0; i < block.size() / 8; ++i)
            w[i] = rng();
        const qint64 n = std::min<qint64>(block.size(), size - written);
        if (f.write(block.constData(), n) != n)
            return false;
        written += n;
    }
    return true;
}

// Seconds one run of a command line took, or -1 when it failed.
inline double commandSeconds(const QString &program, const QStringList &args)
{
    QElapsedTimer t;
    t.start();
    return runCommand(program, args) ? t.nsecsElapsed() / 1e9 : -1;
}

// The first 16 hex digits of the file's SHA-256.
inline QByteArray fileDigest(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex().left(16);
}

// Runs the event loop until done() holds.
inline void runUntil(const std::function<bool()> &done)
{
    QEventLoop loop;
    while (!done())
        loop.processEvents(QEventLoop::WaitForMoreEvents);
}

// Seconds curl took (-1 when it failed); its standard output in *out when given.
inline double runCurl(const QStringList &args, QByteArray *out = nullptr)
{
    QElapsedTimer t;
    t.start();
    QProcess curl;
    curl.start(QStringLiteral("curl"), args);
    curl.waitForFinished(-1);
    const double seconds = t.nsecsElapsed() / 1e9;
    if (out)
        *out = curl.readAllStandardOutput();
    if (curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0) {
        std::fprintf(stderr, "curl failed: %s\n", curl.readAllStandardError().constData());
        return -1;
    }
    return seconds;
}

// Peak RSS of this process as a line, for the transfer benchmarks' last line.
inline void printPeakRss()
{
    std::printf("  peak RSS of this process: %.1f MB (target < 64 MB)\n", peakRssKb() / 1024.0);
}

} // namespace benchref
