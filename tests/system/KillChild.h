#pragma once

// A child test process that records until the parent kills it with SIGKILL.

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace killchild {

// In the child: the wall-clock time just before recording was asked to start.
inline qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// In the child: tells the parent that recording runs (and since when at the most), then how much
// sound has been captured, every 10 ms, until it is killed.
inline void announceRecordingAndWaitForKill(qint64 startedAtMs, const std::function<double()> &soundSeconds)
{
    std::printf("RECORDING %lld\n", static_cast<long long>(startedAtMs));
    std::fflush(stdout);
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 60000) {
        std::printf("SOUND %.3f\n", soundSeconds());
        std::fflush(stdout);
        QTest::qWait(10);
    }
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
    child->start(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=%1").arg(QLatin1String(childTest)), "--gtest_also_run_disabled_tests"});
    return child;
}

struct Launch {
    QProcessEnvironment environment;
    double killAfterSeconds;
};

struct Outcome {
    bool started = false; // said RECORDING
    bool killed = false;
    double recordedAtMost = 0; // seconds from the child asking to record to the kill
    double soundAtKill = 0;    // seconds of sound the child had captured at its last report
    QProcess::ExitStatus status = QProcess::NormalExit;
    QByteArray output;
};

// Starts every child at once and kills each (SIGKILL) once it has captured its amount of sound, so
// a loaded machine that delivers sound late does not change what the take should hold. Answers when
// all are killed or the time is up.
inline std::vector<Outcome> killAll(const char *childTest, const std::vector<Launch> &launches, int timeoutMs = 60000)
{
    const size_t n = launches.size();
    std::vector<Outcome> outcomes(n);
    std::vector<std::unique_ptr<QProcess>> children;
    std::vector<qint64> startedAt(n, 0);
    int killed = 0;
    for (size_t i = 0; i < n; ++i) {
        children.push_back(start(childTest, launches[i].environment));
        QProcess *child = children.back().get();
        QObject::connect(child, &QProcess::readyReadStandardOutput, child, [&, i, child] {
            Outcome &o = outcomes[i];
            o.output += child->readAllStandardOutput();
            if (o.killed)
                return;
            if (!o.started) {
                const qsizetype at = o.output.indexOf("RECORDING ");
                const qsizetype end = at < 0 ? -1 : o.output.indexOf('\n', at);
                if (end < 0)
                    return;
                o.started = true;
                startedAt[i] = o.output.mid(at + 10, end - at - 10).toLongLong();
            }
            const qsizetype last = o.output.lastIndexOf("SOUND ");
            const qsizetype end = last < 0 ? -1 : o.output.indexOf('\n', last);
            if (end < 0)
                return;
            o.soundAtKill = o.output.mid(last + 6, end - last - 6).toDouble();
            if (o.soundAtKill < launches[i].killAfterSeconds)
                return;
            o.recordedAtMost = (QDateTime::currentMSecsSinceEpoch() - startedAt[i]) / 1000.0;
            o.killed = true;
            child->kill();
            ++killed;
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
