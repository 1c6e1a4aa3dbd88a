#include "FiveServices.h"

#include "platform/foundation/TemporaryNames.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QProcess>

#include <csignal>
#include <cstdio>

using namespace cloudtest;

namespace {

QMap<QString, QByteArray> contentsOf(const QString &folder)
{
    QMap<QString, QByteArray> all;
    for (const QString &name : namesIn(folder))
        all.insert(name, readAll(folder + "/" + name));
    return all;
}

// The size of the biggest hidden file in the folder (a download's temporary file); -1: none.
qint64 hiddenBytes(const QString &folder)
{
    qint64 bytes = -1;
    for (const QString &name : namesIn(folder)) {
        if (name.startsWith(QLatin1Char('.')))
            bytes = std::max(bytes, QFileInfo(folder + "/" + name).size());
    }
    return bytes;
}

// In the child: downloads the service's take slowly into a folder holding an older take, tells
// the parent where, and how much of the body has arrived, until it is killed.
TEST(DownloadKillChild, DISABLED_DownloadUntilKilled)
{
    const int index = qEnvironmentVariableIntValue("MURMELO_KILL_SERVICE");
    std::unique_ptr<Service> service = everyService().at(index).make();
    service->put("take.m4a", randomBytes(400000, 13));
    const QString folder = service->home().makeFolder("Takes");
    writeFile(folder + "/notes.txt", "mine");
    if (service->replaces())
        writeFile(folder + "/take.m4a", "the older take");
    std::printf("FOLDER %s\nCACHE %s\nROOT %s\nREPLACES %d\n", qPrintable(folder),
                qPrintable(service->home().env().cacheDir), qPrintable(service->home().root()), int(service->replaces()));
    std::fflush(stdout);
    service->slowDownloads(40000);
    ASSERT_TRUE(service->startDownload("take.m4a", folder, [](bool) {}));
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 60000) {
        std::printf("BODY %lld\n", static_cast<long long>(hiddenBytes(folder)));
        std::fflush(stdout);
        waitUntil([] { return false; }, 10);
    }
    FAIL() << "not killed";
}

// A download killed while it runs (as its body begins, half-way) leaves nothing after the next
// start: no temporary name, the older take and the folder's other files whole, for every service.
// The children run side by side: each one's download is slow on purpose.
TEST(DownloadKillTest, AKilledDownloadLeavesNothingAfterTheNextStart)
{
    testsupport::TestEnvironment home;
    const QString ownCache = home.env().cacheDir;
    struct Run {
        QString service;
        qint64 killAt = 0;
        std::unique_ptr<QProcess> child;
        QMap<QByteArray, QString> said;
        bool killed = false;
    };
    std::vector<Run> runs;
    const QList<ServiceRow> services = everyService();
    for (int i = 0; i < services.size(); ++i) {
        for (const qint64 killAt : {qint64(0), qint64(200000)}) {
            Run run;
            run.service = services.at(i).name;
            run.killAt = killAt;
            run.child = std::make_unique<QProcess>();
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("MURMELO_KILL_SERVICE", QString::number(i));
            run.child->setProcessEnvironment(env);
            run.child->start(
                QCoreApplication::applicationFilePath(),
                {"--gtest_filter=DownloadKillChild.DISABLED_DownloadUntilKilled", "--gtest_also_run_disabled_tests"});
            runs.push_back(std::move(run));
        }
    }
    const auto over = [](Run &run) {
        while (run.child->canReadLine()) {
            const QByteArray line = run.child->readLine().trimmed();
            const qsizetype space = line.indexOf(' ');
            run.said.insert(line.left(space), QString::fromUtf8(line.mid(space + 1)));
            if (line.startsWith("BODY ") && line.mid(5).toLongLong() >= run.killAt && line.mid(5).toLongLong() >= 0
                && !run.killed) {
                ::kill(pid_t(run.child->processId()), SIGKILL);
                run.killed = true;
            }
        }
        return run.killed || run.child->state() == QProcess::NotRunning;
    };
    waitUntil(
        [&] {
            bool all = true;
            for (Run &run : runs)
                all = over(run) && all;
            return all;
        },
        60000);

    for (Run &run : runs) {
        SCOPED_TRACE(run.service.toStdString());
        SCOPED_TRACE(run.killAt);
        if (!run.killed)
            ::kill(pid_t(run.child->processId()), SIGKILL);
        run.child->waitForFinished(10000);
        EXPECT_TRUE(run.killed) << run.child->readAllStandardError().toStdString();
        const QString folder = run.said.value("FOLDER");
        if (!run.killed || folder.isEmpty()) {
            ADD_FAILURE() << "the child told no folder";
            continue;
        }
        EXPECT_GE(hiddenBytes(folder), run.killAt) << "killed while the download ran";

        // The next start, in the child's home.
        home.env().cacheDir = run.said.value("CACHE");
        const auto repair = foundation::TemporaryNames::repairAtStart({});
        home.env().cacheDir = ownCache;
        EXPECT_TRUE(repair.left.isEmpty());
        QMap<QString, QByteArray> expected{{"notes.txt", "mine"}};
        if (run.said.value("REPLACES") == "1")
            expected.insert("take.m4a", "the older take");
        EXPECT_EQ(contentsOf(folder), expected);
        QDir(run.said.value("ROOT")).removeRecursively();
    }
}

} // namespace
