// Copies a folder of 1,000 recordings (1 GiB by default, MURMELO_BENCH_PASTE_MB) with the
// library's paste and with `cp -r`, medians of several runs, and prints the ratio. Then runs the
// paste as the library screen does (PasteJob, off the main thread) while a 1 ms timer ticks on
// the main thread, and prints the longest gap between ticks: the longest main-thread stall.
#include "library/LibraryFileOperations.h"
#include "library/PasteJob.h"
#include "platform/foundation/FileManager.h"

#include "bench_reference.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

// 1,000 files of noise-like audio bytes, sizes spread around the mean.
void makeRecordings(const QString &folder, qint64 totalBytes, int count)
{
    QDir().mkpath(folder);
    quint64 s = 0x9E3779B97F4A7C15ull;
    QByteArray block(1 << 20, Qt::Uninitialized);
    auto *q = reinterpret_cast<quint64 *>(block.data());
    for (int i = 0; i < block.size() / 8; ++i) {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        q[i] = s;
    }
    const qint64 mean = totalBytes / count;
    for (int i = 0; i < count; ++i) {
        const qint64 bytes = mean / 2 + (mean * (i % 11)) / 10;
        QFile f(QStringLiteral("%1/%2_Dec_2026_10-%3.m4a").arg(folder).arg(i % 28 + 1).arg(i, 4, 10, QLatin1Char('0')));
        f.open(QIODevice::WriteOnly);
        for (qint64 done = 0; done < bytes; done += block.size())
            f.write(block.constData(), qMin<qint64>(block.size(), bytes - done));
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 megabytes = benchref::envMegabytes("MURMELO_BENCH_PASTE_MB", 1024);
    const int runs = benchref::intOption(argc, argv, "--runs", 3);
    QTemporaryDir root(QDir::currentPath() + QStringLiteral("/bench-paste-XXXXXX"));
    const QString source = root.path() + QStringLiteral("/Recordings");
    makeRecordings(source, megabytes << 20, 1000);
    const QString ours = root.path() + QStringLiteral("/ours");
    const QString theirs = root.path() + QStringLiteral("/theirs");
    QDir().mkpath(ours);
    QDir().mkpath(theirs);

    // Runs alternate, each after the previous run's writes reached the disk, so neither side
    // pays for the other's write-back.
    std::vector<double> oursRuns, cpRuns;
    for (int i = 0; i < runs; ++i) {
        QDir(ours + QStringLiteral("/Recordings")).removeRecursively();
        QDir(theirs + QStringLiteral("/Recordings")).removeRecursively();
        ::sync();
        oursRuns.push_back(benchref::medianSeconds(
            1, [&] { return LibraryFileOperations::paste({source}, ours, DocumentType::Copy).ok; }));
        ::sync();
        cpRuns.push_back(benchref::medianSeconds(1, [&] {
            return benchref::runCommand(QStringLiteral("cp"), {QStringLiteral("-r"), source, theirs + u'/'});
        }));
    }
    std::sort(oursRuns.begin(), oursRuns.end());
    std::sort(cpRuns.begin(), cpRuns.end());
    const double oursSeconds = oursRuns[oursRuns.size() / 2];
    const double cpSeconds = cpRuns[cpRuns.size() / 2];
    const auto &fm = foundation::FileManager::defaultManager();
    if (fm.totalFileBytes(ours + QStringLiteral("/Recordings")) != fm.totalFileBytes(source)
        || fm.totalFileBytes(theirs + QStringLiteral("/Recordings")) != fm.totalFileBytes(source)) {
        std::printf("a copy is not whole\n");
        return 1;
    }
    std::printf("copy of %lld MiB in 1000 files: paste %.3f s, cp -r %.3f s, ratio %.2f (target <= 1.2)\n",
                static_cast<long long>(megabytes), oursSeconds, cpSeconds, oursSeconds / cpSeconds);

    // The main thread while the paste runs as the screen runs it.
    QDir(ours + QStringLiteral("/Recordings")).removeRecursively();
    ::sync();
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = qMax(longest, now - last);
        last = now;
    });
    QEventLoop loop;
    clock.start();
    tick.start();
    PasteJob *job = PasteJob::start(
        &app,
        [&](QStringList *handled) { return LibraryFileOperations::paste({source}, ours, DocumentType::Copy, handled); },
        {});
    QObject::connect(job, &PasteJob::finished, &loop, &QEventLoop::quit);
    loop.exec();
    std::printf("longest main-thread stall during the paste: %.1f ms (target < 50 ms)\n", longest / 1e6);
    return 0;
}
