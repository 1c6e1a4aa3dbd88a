#pragma once

// Tests that need mounts (a read-only folder, a small disk that fills up) run their body in a
// child process of their own executable inside a mount namespace of its own, so nothing they
// mount reaches the machine or outlives them: as root through `unshare --mount`, otherwise as
// a mapped root user where the system allows user namespaces.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

namespace testsupport::OwnMounts {

struct Outcome {
    bool ran = false; // false: no namespace could be had (whyNot says why)
    QString whyNot;
    int exitCode = -1; // the child's; 0 when its tests passed
    QByteArray output;
};

// In the parent: runs the disabled test childTest (e.g. "Suite.DISABLED_Inside") of this
// executable in its own mount namespace, with extra added to the environment.
Outcome run(const char *childTest, const QProcessEnvironment &extra = {});

// In the child: true when run() started this process.
bool inside();

// In the child: a tmpfs of the given size at path (made when missing).
bool mountTmpfs(const QString &path, qint64 bytes, QString *error);
// In the child: path becomes read-only (a read-only bind mount of itself).
bool makeReadOnly(const QString &path, QString *error);
// In the child: what is mounted at path goes (lazily), so the test's folders can be removed.
void unmount(const QString &path);

} // namespace testsupport::OwnMounts

// Runs childTest through OwnMounts::run and expects it to pass; skips (with the reason) where
// no mount namespace can be had, unless scripts/test started the services (then it fails).
#define MURMELO_RUN_WITH_OWN_MOUNTS(childTest, extra)                                                                  \
    do {                                                                                                               \
        const testsupport::OwnMounts::Outcome outcome_ = testsupport::OwnMounts::run(childTest, extra);                \
        if (!outcome_.ran) {                                                                                           \
            if (!qEnvironmentVariableIsEmpty("MURMELO_TEST_SERVICES"))                                                 \
                FAIL() << "no mount namespace, though the test run needs one: " << outcome_.whyNot.toStdString();      \
            else                                                                                                       \
                GTEST_SKIP() << "needs a mount namespace of its own: " << outcome_.whyNot.toStdString();               \
        }                                                                                                              \
        EXPECT_EQ(outcome_.exitCode, 0) << outcome_.output.toStdString();                                              \
    } while (0)
