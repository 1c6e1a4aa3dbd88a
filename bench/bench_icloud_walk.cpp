// The container's live scan and the update walk over 10,000 documents in 100 folders, against
// `find <Documents> -type f` over the same tree.
// Usage: bench_icloud_walk [container]   (default /tmp/murmelo-bench-icloud; made once, then reused)

#include "icloud/iCloud.h"
#include "platform/foundation/Environment.h"
#include "platform/ubiquity/MetadataQuery.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace {

// Builds 100 folders of 100 four-byte files, 10,000 documents in all. If the last file already
// exists, the tree from an earlier run is reused.
bool makeTree(const QString &documents)
{
    if (QFileInfo::exists(documents + "/folder 99/take 99.m4a"))
        return true;
    for (int f = 0; f < 100; ++f) {
        const QString folder = documents + QStringLiteral("/folder %1").arg(f);
        if (!QDir().mkpath(folder))
            return false;
        for (int d = 0; d < 100; ++d) {
            QFile file(folder + QStringLiteral("/take %1.m4a").arg(d));
            if (!file.open(QIODevice::WriteOnly))
                return false;
            file.write("take");
        }
    }
    return true;
}

// Runs work runs times and records milliseconds. After sorting it returns the middle value; with
// an even count that is the upper of the two middles, for example index 2 of 4. The callers pass 5
// and 9.
double median(int runs, const std::function<void()> &work)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// A delegate that keeps the size of the last list of files reported and whether an update has
// ended.
class Counting : public QObject, public iCloudDelegate {
public:
    qsizetype reported = 0;
    bool ended = false;
    void iCloudFilesDidChange(const QList<ubiquity::MetadataItem> &files, const QStringList &) override
    {
        reported = files.size();
    }
    void iCloudFileUpdateDidEnd() override { ended = true; }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString container = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/murmelo-bench-icloud");
    const QString documents = container + "/Documents";
    if (!makeTree(documents)) {
        std::fprintf(stderr, "could not make %s\n", qPrintable(documents));
        return 1;
    }
    foundation::Environment env = foundation::Environment::current();
    env.containerDir = container;
    foundation::Environment::install(env);

    QByteArray found;
    const double find = median(5, [&] {
        QProcess p;
        p.start("find", {documents, "-type", "f"});
        p.waitForFinished(-1);
        found = p.readAllStandardOutput();
    });

    ubiquity::MetadataQuery query;
    // Each run connects its own handler and disconnects it afterwards. Without the disconnect, a
    // later gathering would write to a done flag that no longer exists.
    const double gather = median(5, [&] {
        bool done = false;
        auto c = QObject::connect(&query, &ubiquity::MetadataQuery::didFinishGathering, [&] { done = true; });
        query.startQuery();
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        QObject::disconnect(c);
    });

    Counting delegate;
    iCloud cloud;
    cloud.setDelegate(&delegate);
    cloud.setupNimbrelWithUbiquityContainer();
    (void)QTest::qWaitFor([&] { return delegate.ended; }, 60000);
    const double walk = median(9, [&] { cloud.updateFiles(); });
    QCoreApplication::processEvents();

    // find prints one path per line, so its newline count is the number of documents it found,
    // printed beside the query's count.
    std::printf("documents:            %lld (find: %lld)\n", (long long)query.resultCount(),
                (long long)found.count('\n'));
    std::printf("find -type f:         %8.2f ms\n", find);
    std::printf("live scan (gather):   %8.2f ms  ratio %.1fx (target <= 10x)\n", gather, gather / find);
    std::printf("update walk:          %8.2f ms  ratio %.1fx (target <= 10x), %lld reported\n", walk, walk / find,
                (long long)delegate.reported);
    return 0;
}
