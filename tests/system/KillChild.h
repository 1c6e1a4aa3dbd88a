#pragma once

// A child test process that records until the parent kills it with SIGKILL.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace killchild {

// In the child: tells the parent that recording runs, then waits to be killed.
inline void announceRecordingAndWaitForKill()
{
    std::printf("RECORDING\n");
    std::fflush(stdout);
    QTest::qWait(60000);
    FAIL() << "not killed";
}

// In the parent: runs the disabled child test of this executable with the environment added.
inline std::unique_ptr<QProcess> start(const char *childTest, const QProcessEnvironment &extra)
{
    auto child = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(extra);
    child->setProcessEnvironment(env);
    child->setProcessChannelMode(QProcess::SeparateChannels);
    child->start(QCoreApplication::applicationFilePath(),
                 { QStringLiteral("--gtest_filter=%1").arg(QLatin1String(childTest)), "--gtest_also_run_disabled_tests" });
    return child;
}

struct Launch {
    QProcessEnvironment environment;
    double killAfterSeconds;
};

struct Outcome {
    bool started = false;          // said RECORDING
    bool killed = false;
    double killedAfter = 0;        // seconds from RECORDING to the kill
    QProcess::ExitStatus status = QProcess::NormalExit;
    QByteArray output;
};

// Starts every child at once and kills each (SIGKILL) when it has recorded for its time,
// measured from its RECORDING line. Answers when all are killed or the time is up.
inline std::vector<Outcome> killAll(const char *childTest, const std::vector<Launch> &launches, int timeoutMs = 60000)
{
    const size_t n = launches.size();
    std::vector<Outcome> outcomes(n);
    std::vector<std::unique_ptr<QProcess>> children;
    std::vector<std::unique_ptr<QElapsedTimer>> clocks;
    int killed = 0;
    for (size_t i = 0; i < n; ++i) {
        children.push_back(start(childTest, launches[i].environment));
        clocks.push_back(std::make_unique<QElapsedTimer>());
        QProcess *child = children.back().get();
        QObject::connect(child, &QProcess::readyReadStandardOutput, child, [&, i, child] {
            Outcome &o = outcomes[i];
            o.output += child->readAllStandardOutput();
            if (o.started || !o.output.contains("RECORDING"))
                return;
            o.started = true;
            clocks[i]->start();
            QTimer::singleShot(int(launches[i].killAfterSeconds * 1000), Qt::PreciseTimer, child, [&, i, child] {
                outcomes[i].killedAfter = clocks[i]->elapsed() / 1000.0;
                outcomes[i].killed = true;
                child->kill();
                ++killed;
            });
        });
    }
    (void)QTest::qWaitFor([&] { return killed == int(n); }, timeoutMs);
    for (size_t i = 0; i < n; ++i) {
        QProcess &child = *children[i];
        if (!outcomes[i].killed)
            child.kill();
        child.waitForFinished(5000);
        outcomes[i].status = child.exitStatus();
        outcomes[i].output += child.readAllStandardOutput() + child.readAllStandardError();
        QObject::disconnect(&child, nullptr, nullptr, nullptr);
    }
    return outcomes;
}

} // namespace killchild
