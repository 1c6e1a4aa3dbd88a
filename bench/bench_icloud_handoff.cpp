// The hand-off of a long take to the iCloud container (the recording screen's and the cloud
// browsers' hand-off: iCloud::copyLocalFileToCloudWithName), 1 GiB by default
// (MURMELO_BENCH_HANDOFF_MB), against `cp` of the same file. Prints the peak resident set
// before and after the hand-off, and the longest gap between the ticks of a 1 ms timer on the
// main thread while it runs: the longest main-thread stall, beside the same timer idle (the
// machine's own noise).
// Usage: bench_icloud_handoff [--runs N]   (files are made in the current folder)
#include "icloud/iCloud.h"
#include "platform/foundation/Environment.h"

#include "bench_reference.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <utility>
#include <unistd.h>

namespace {

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 megabytes = benchref::envMegabytes("MURMELO_BENCH_HANDOFF_MB", 1024);
    const int runs = benchref::intOption(argc, argv, "--runs", 3);
    QTemporaryDir root(QDir::currentPath() + QStringLiteral("/bench-handoff-XXXXXX"));
    const QString container = root.path() + QStringLiteral("/Container");
    const QString documents = container + QStringLiteral("/Documents");
    QDir().mkpath(documents);
    QDir().mkpath(root.path() + QStringLiteral("/cp"));
    const QString take = root.path() + QStringLiteral("/07_Mar_2026_09-10-00.m4a");
    if (!benchref::makeRandomFile(take, megabytes << 20)) {
        std::printf("could not write the take\n");
        return 1;
    }
    foundation::Environment env = foundation::Environment::current();
    env.containerDir = container;
    foundation::Environment::install(env);

    iCloud cloud;
    cloud.setupNimbrelWithUbiquityContainer();
    benchref::runUntil([&] { return cloud.checkCloudUbiquityContainer(); });
    const long rssBefore = benchref::peakRssKb();

    // The main thread while the hand-off runs.
    QElapsedTimer clock;
    qint64 last = 0, longest = 0, runLongest = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = qMax(longest, now - last);
        runLongest = qMax(runLongest, now - last);
        last = now;
    });
    // The same timer with nothing else to do: what the machine's load alone costs.
    clock.start();
    last = 0;
    tick.start();
    benchref::runUntil([&] { return clock.elapsed() >= 2000; });
    tick.stop();
    const qint64 idleLongest = std::exchange(longest, 0);
    runLongest = 0;

    std::vector<double> oursRuns, cpRuns;
    QStringList stalls; // each hand-off's longest, so that one stall stands out from the rest
    bool ok = true;
    for (int i = 0; i < runs && ok; ++i) {
        QFile::remove(documents + QStringLiteral("/07_Mar_2026_09-10-00.m4a"));
        QFile::remove(root.path() + QStringLiteral("/cp/take.m4a"));
        ::sync();
        std::optional<iCloudResult> answer;
        clock.start();
        last = 0;
        tick.start();
        cloud.copyLocalFileToCloudWithName(QStringLiteral("07_Mar_2026_09-10-00.m4a"), take,
                                           [&](const iCloudResult &result) { answer = result; });
        benchref::runUntil([&] { return answer.has_value(); });
        oursRuns.push_back(clock.nsecsElapsed() / 1e9);
        tick.stop();
        stalls << QString::number(std::exchange(runLongest, 0) / 1e6, 'f', 1);
        ok = !*answer;
        ::sync();
        cpRuns.push_back(
            benchref::commandSeconds(QStringLiteral("cp"), {take, root.path() + QStringLiteral("/cp/take.m4a")}));
    }
    const long rssAfter = benchref::peakRssKb();
    if (!ok
        || benchref::fileDigest(take) != benchref::fileDigest(documents + QStringLiteral("/07_Mar_2026_09-10-00.m4a"))) {
        std::printf("the hand-off failed or the document is not whole\n");
        return 1;
    }
    const double ours = benchref::median(oursRuns), cp = benchref::median(cpRuns);
    std::printf("hand-off of a %lld MiB take: %.3f s (cp %.3f s, ratio %.2f, the hand-off also syncs)\n",
                static_cast<long long>(megabytes), ours, cp, ours / cp);
    std::printf("peak RSS: %.1f MiB before the hand-off, %.1f MiB after (target: flat, not the take's size)\n",
                rssBefore / 1024.0, rssAfter / 1024.0);
    std::printf("longest main-thread stall during the hand-off: %.1f ms (target < 50 ms; the same timer idle for 2 s: "
                "%.1f ms)\n",
                longest / 1e6, idleLongest / 1e6);
    std::printf("  each hand-off's longest stall: %s ms\n", qPrintable(stalls.join(QStringLiteral(", "))));
    return 0;
}
