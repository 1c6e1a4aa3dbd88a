/*
 * Finds the configured container folder, answers questions about it, and watches for it to appear,
 * vanish or be replaced. The free functions each reread the environment through configuredFolder
 * and stat the folder, so they keep no state; an empty path or a null token stands for no
 * container. IdentityMonitor keeps one inotify descriptor, the current watch and the last identity
 * token. start records the token, and each inotify wake-up runs check, which rearms the watch
 * before it reads the token again and posts IdentityDidChangeNotification when the token differs.
 */
#include "platform/ubiquity/UbiquityContainer.h"

#include "platform/foundation/Environment.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/ubiquity/ConflictRecord.h"
#include "platform/ubiquity/FileCoordinator.h"
#include "platform/ubiquity/SyncNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ubiquity {

namespace {

// Empty when the configuration names no folder; otherwise cleaned, so "/a/b/" and "/a//b" both
// give "/a/b", and the prefix test in isInside compares like with like.
QString configuredFolder()
{
    const QString dir = foundation::Environment::current().containerDir;
    return dir.isEmpty() ? QString() : QDir::cleanPath(dir);
}

// Fills error only when the caller passed one, and answers false so a failing call can end with
// return fail(...).
bool fail(foundation::FileError *error, int code, const QString &message)
{
    if (error) {
        error->code = code;
        error->message = message;
    }
    return false;
}

// The path is made absolute and cleaned, then compared as text, so symbolic links are not
// resolved. The separator in the prefix keeps a sibling out: with folder "/d/c", both "/d/c" and
// "/d/c/x" are inside, but "/d/c2/x" is not.
bool isInside(const QString &path, const QString &folder)
{
    const QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    return p == folder || p.startsWith(folder + u'/');
}

} // namespace

QString defaultContainerIdentifier()
{
    return QStringLiteral("iCloud.") + foundation::Paths::bundleIdentifier();
}

// Any identifier other than empty or the default one gives no folder. stat follows symbolic links,
// so a link to a folder counts as the container; a missing path or a regular file gives empty.
QString containerPath(const QString &identifier)
{
    if (!identifier.isEmpty() && identifier != defaultContainerIdentifier())
        return QString();
    const QString dir = configuredFolder();
    struct stat st;
    if (dir.isEmpty() || ::stat(QFile::encodeName(dir).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return QString();
    return dir;
}

QUrl containerURL(const QString &identifier)
{
    const QString path = containerPath(identifier);
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

QString documentsPath()
{
    const QString path = containerPath();
    return path.isEmpty() ? QString() : path + QStringLiteral("/Documents");
}

// Runs the same stat check as containerPath, then writes device and inode in hex: device 0x803 and
// inode 0x1a2b give "ubiquity-803-1a2b".
QVariant identityToken()
{
    const QString dir = configuredFolder();
    struct stat st;
    if (dir.isEmpty() || ::stat(QFile::encodeName(dir).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return QVariant();
    return QVariant(QStringLiteral("ubiquity-%1-%2").arg(quint64(st.st_dev), 0, 16).arg(quint64(st.st_ino), 0, 16));
}

bool isUbiquitousItem(const QString &path)
{
    const QString container = containerPath();
    return !container.isEmpty() && isInside(path, container);
}

// Starts no download itself; it only decides. It fails when the path is outside the container, or
// when the file is absent and one of the three placeholder names sits beside it. Any other case
// succeeds, a partial download included.
bool startDownloadingUbiquitousItem(const QString &path, foundation::FileError *error)
{
    if (!isUbiquitousItem(path))
        return fail(error, EINVAL, QStringLiteral("“%1” is not in the container").arg(QFileInfo(path).fileName()));
    const QFileInfo info(path);
    const QString name = info.fileName();
    const QString folder = info.absolutePath();
    const QStringList placeholders{QStringLiteral(".") + name + QStringLiteral(".icloud"),
                                   name + QStringLiteral(".nextcloud"), name + QStringLiteral(".owncloud")};
    for (const QString &placeholder : placeholders) {
        if (QFileInfo::exists(folder + u'/' + placeholder) && !info.exists())
            return fail(
                error, ENOTSUP,
                QStringLiteral("“%1” is kept online only by the sync client; make it available offline there").arg(name));
    }
    return true;
}

bool setUbiquitous(bool ubiquitous, const QString &item, const QString &destination, foundation::FileError *error)
{
    const QString container = containerPath();
    if (container.isEmpty())
        return fail(error, ENOENT, QStringLiteral("No container folder is available"));
    // When moving in, only the destination is checked. When moving out, the item must be inside
    // and the destination outside. So a move within the container passes only with ubiquitous
    // true.
    if (ubiquitous ? !isInside(destination, container) : (!isInside(item, container) || isInside(destination, container)))
        return fail(error, EINVAL,
                    ubiquitous ? QStringLiteral("“%1” is not in the container").arg(QFileInfo(destination).fileName())
                               : QStringLiteral("“%1” is not in the container").arg(QFileInfo(item).fileName()));
    // Stays false if the coordinator never runs the block, so a refused coordination and a failed
    // move both answer false.
    bool moved = false;
    FileCoordinator coordinator;
    const bool coordinated = coordinator.coordinateWriting(
        item, FileCoordinator::WritingOption::ForMoving, destination, FileCoordinator::WritingOption::ForReplacing,
        [&](const QString &from, const QString &to) {
            // Done only when moving in, and before the file appears at its new name.
            if (ubiquitous)
                ConflictRecord::noteOwnEntry(to);
            moved = foundation::FileManager::defaultManager().moveItem(from, to, error);
        },
        error);
    return coordinated && moved;
}

// ---------------------------------------------------------------------------------------

IdentityMonitor *IdentityMonitor::shared()
{
    // A QPointer, so a monitor deleted with its parent application is made anew on the next call
    // rather than used after it is gone.
    static QPointer<IdentityMonitor> monitor;
    if (!monitor)
        monitor = new IdentityMonitor(QCoreApplication::instance());
    return monitor;
}

IdentityMonitor::IdentityMonitor(QObject *parent)
    : QObject(parent)
{
}

// Closes the inotify descriptor; the QSocketNotifier is a child and goes with the QObject.
IdentityMonitor::~IdentityMonitor()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// The order matters: the watch is in place before the token is read, so a change between the two
// wakes check, which compares against this token.
void IdentityMonitor::start()
{
    m_path = configuredFolder();
    rearm();
    m_token = identityToken();
}

// Drops only the watch; the descriptor and its notifier stay for a later rearm, and isWatching
// then answers false.
void IdentityMonitor::stop()
{
    if (m_fd >= 0 && m_wd >= 0)
        ::inotify_rm_watch(m_fd, m_wd);
    m_wd = -1;
    m_watched.clear();
}

void IdentityMonitor::rearm()
{
    if (m_path.isEmpty()) {
        stop();
        return;
    }
    if (m_fd < 0) {
        // Created once and kept. It is non-blocking so the drain loop below ends when the queue is
        // empty, and close-on-exec keeps it out of child processes.
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd < 0)
            return;
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            alignas(struct inotify_event) char buffer[4096];
            // The events are not read for their content: a wake-up means only that something may
            // have changed, and check works out what.
            while (::read(m_fd, buffer, sizeof buffer) > 0) { }
            check();
        });
    }
    // The container itself while it is there; else the nearest folder above it.
    QString folder = m_path;
    // IN_ONLYDIR makes the watch fail if the path is not a folder. While the container exists,
    // only its own removal or move is heard.
    uint32_t mask = IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    if (!QFileInfo(folder).isDir()) {
        // While the container is missing, creations and moves into the nearest existing ancestor
        // are heard. With m_path "/home/u/sync/c" and only /home/u present, /home/u is watched;
        // creating sync wakes check, which then watches /home/u/sync, and so on until c itself
        // exists. The walk stops at the root.
        mask = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
        folder = QFileInfo(m_path).absolutePath();
        while (!QFileInfo(folder).isDir() && folder != QDir::rootPath())
            folder = QFileInfo(folder).absolutePath();
    }
    // An unchanged folder with a live watch needs no new watch.
    if (folder == m_watched && m_wd >= 0)
        return;
    stop();
    // On failure m_wd stays -1 and m_watched stays empty, since stop cleared it, so the next check
    // tries again.
    m_wd = ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), mask);
    if (m_wd >= 0)
        m_watched = folder;
}

void IdentityMonitor::check()
{
    // Watch first, then look: a change after the look is seen by the new watch.
    m_path = configuredFolder();
    m_watched.clear(); // the watched folder may be gone or replaced: arm afresh
    rearm();
    // Read only after the watch is in place; it is null when the folder is gone.
    const QVariant token = identityToken();
    // A folder that appeared, vanished or was replaced changes the token; a wake-up that changes
    // nothing posts nothing.
    if (token != m_token) {
        m_token = token;
        foundation::NotificationCenter::defaultCenter().post(IdentityDidChangeNotification);
    }
}

} // namespace ubiquity
