/*
 * Runs one disabled gtest of this executable again, as a child under the unshare command in a
 * private mount namespace, and gives that child helpers that mount a sized tmpfs, make a folder
 * read-only and detach a mount. run first probes with "unshare true", then starts the child with
 * the marker variable set so that inside() can tell it apart. The child's exit code and merged
 * output come back in an Outcome.
 */
#include "support/OwnMounts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

namespace testsupport::OwnMounts {

namespace {

// run sets this to 1 in the child's environment, and inside answers whether it is non-empty.
constexpr char kInside[] = "MURMELO_OWN_MOUNTS";

// Private propagation keeps the child's mounts out of the parent's namespace. A non-root caller
// also gets --map-root-user first, which gives --map-root-user --mount --propagation private, so
// the child is root in a new user namespace.
QStringList unshareArguments()
{
    QStringList args{QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private")};
    if (::geteuid() != 0)
        args.prepend(QStringLiteral("--map-root-user"));
    return args;
}

// Writes "what: message", built from errno, into error when error is given, and always answers
// false so callers can return it directly.
bool fail(QString *error, const QString &what)
{
    if (error)
        *error = QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

} // namespace

Outcome run(const char *childTest, const QProcessEnvironment &extra)
{
    Outcome outcome;
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty()) {
        outcome.whyNot = QStringLiteral("no unshare command");
        return outcome;
    }
    // Can this user have a mount namespace at all?
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(unshare, unshareArguments() + QStringList{QStringLiteral("true")});
    // Any of a nonzero exit, a crash or no finish within 30 seconds means no namespace. The merged
    // output, usually unshare's own complaint, becomes the reason.
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        outcome.whyNot = QString::fromLocal8Bit(probe.readAll()).trimmed();
        if (outcome.whyNot.isEmpty())
            outcome.whyNot = QStringLiteral("unshare failed");
        return outcome;
    }

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(extra);
    env.insert(QString::fromLatin1(kInside), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(unshare, unshareArguments()
                             + QStringList{QCoreApplication::applicationFilePath(),
                                           QStringLiteral("--gtest_filter=%1").arg(QLatin1String(childTest)),
                                           QStringLiteral("--gtest_also_run_disabled_tests")});
    outcome.ran = true;
    // Waits with no time limit, and a crash or a failed wait is reported as -1.
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit)
        outcome.exitCode = -1;
    else
        outcome.exitCode = child.exitCode();
    outcome.output = child.readAll();
    // gtest prints this line only when exactly one test passed. A filter that matches nothing, or
    // a child that exits 0 early, therefore still fails, and a nonzero code is kept as it was.
    if (!outcome.output.contains("[  PASSED  ] 1 test"))
        outcome.exitCode = outcome.exitCode == 0 ? 1 : outcome.exitCode; // the child did not run
    return outcome;
}

bool inside()
{
    return !qEnvironmentVariableIsEmpty(kInside);
}

bool mountTmpfs(const QString &path, qint64 bytes, QString *error)
{
    QDir().mkpath(path);
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    if (::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, options.constData()) != 0)
        return fail(error, QStringLiteral("mount tmpfs on %1").arg(path));
    return true;
}

bool makeReadOnly(const QString &path, QString *error)
{
    const QByteArray p = QFile::encodeName(path);
    if (::mount(p.constData(), p.constData(), nullptr, MS_BIND, nullptr) != 0)
        return fail(error, QStringLiteral("bind %1").arg(path));
    if (::mount(nullptr, p.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        return fail(error, QStringLiteral("remount %1 read-only").arg(path));
    return true;
}

void unmount(const QString &path)
{
    ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
}

} // namespace testsupport::OwnMounts
