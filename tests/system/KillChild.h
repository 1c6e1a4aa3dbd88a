#pragma once

// A child test process that records until the parent kills it with SIGKILL.

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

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

} // namespace killchild
