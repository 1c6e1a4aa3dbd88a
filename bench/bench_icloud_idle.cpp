// Idle wake-ups of the container watcher: the metadata query and the identity monitor watch a
// tree of 100 folders while nothing changes, against `inotifywait -m -r` on the same tree.
// Wake-ups are the context switches of the main thread (ours) and of the process (reference),
// read from /proc over the same 5 s.
// Usage: bench_icloud_idle [container]   (default /tmp/murmelo-bench-icloud, as bench_icloud_walk)

#include "platform/foundation/Environment.h"
#include "platform/ubiquity/MetadataQuery.h"
#include "platform/ubiquity/UbiquityContainer.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <cstdio>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

qint64 switches(const QString &statusFile)
{
    QFile f(statusFile);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    qint64 total = 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("voluntary_ctxt_switches") || line.startsWith("nonvoluntary_ctxt_switches"))
            total += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    return total;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString container = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/murmelo-bench-icloud");
    const QString documents = container + "/Documents";
    for (int f = 0; f < 100; ++f)
        QDir().mkpath(documents + QStringLiteral("/folder %1").arg(f));
    foundation::Environment env = foundation::Environment::current();
    env.containerDir = container;
    foundation::Environment::install(env);

    ubiquity::MetadataQuery query;
    bool gathered = false;
    QObject::connect(&query, &ubiquity::MetadataQuery::didFinishGathering, [&] { gathered = true; });
    query.startQuery();
    ubiquity::IdentityMonitor::shared()->start();
    while (!gathered)
        QCoreApplication::processEvents();
    for (int i = 0; i < 5; ++i) // let the coalescing timer and Qt's start-up work settle
        QCoreApplication::processEvents();

    QProcess reference;
    reference.start("inotifywait", {"-m", "-r", "-q", documents});
    const bool haveReference = reference.waitForStarted(3000);
    QThread::msleep(500);

    const QString mainStatus = QStringLiteral("/proc/self/task/%1/status").arg(::syscall(SYS_gettid));
    const QString refStatus = QStringLiteral("/proc/%1/status").arg(reference.processId());
    constexpr int seconds = 5;
    const qint64 oursBefore = switches(mainStatus);
    const qint64 refBefore = haveReference ? switches(refStatus) : -1;

    // The main thread waits in its event loop; another thread ends the wait, so no timer of
    // ours runs meanwhile. Its one wake-up (the quit) is taken off.
    QEventLoop loop;
    QThread *stopper = QThread::create([&] {
        QThread::sleep(seconds);
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    stopper->start();
    loop.exec();
    const qint64 ours = switches(mainStatus) - oursBefore - 1;
    const qint64 ref = haveReference ? switches(refStatus) - refBefore : -1;
    stopper->wait();
    delete stopper;
    reference.kill();
    reference.waitForFinished();

    std::printf("folders watched:      %d\n", query.watchCount());
    std::printf("wake-ups per second:  murmelo %.2f (target 0)\n", std::max<qint64>(ours, 0) / double(seconds));
    if (haveReference)
        std::printf("                      inotifywait -m -r %.2f\n", ref / double(seconds));
    else
        std::printf("                      inotifywait not found (install inotify-tools)\n");
    return 0;
}
