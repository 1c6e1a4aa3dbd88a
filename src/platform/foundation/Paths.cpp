/*
 * Provides the app's standard folders, a per-process temporary folder, cleanup of folders left
 * behind by earlier processes, and text helpers for slash-separated paths. Each process makes its
 * temporary folder as tmp/run-<pid>-XXXXXX below the cache folder and holds an exclusive flock on
 * a ".lock" file inside it for as long as it lives. removeStaleTemporaryFolders treats a run-
 * folder whose lock it can take as abandoned and removes it without following links. The path
 * helpers work on text alone and never touch the disk.
 */
#include "platform/foundation/Paths.h"

#include "platform/foundation/Environment.h"
#include "platform/foundation/FileManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <ctime>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace foundation::Paths {

namespace {

// Drops trailing slashes, keeping a lone "/".
QString trimmed(const QString &path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    return p;
}

} // namespace

QString documentsDirectory()
{
    return Environment::current().documentsDir;
}

namespace {

QString cacheFolder()
{
    const QString cache = Environment::current().cacheDir;
    // An empty configured cache folder falls back to Qt's writable cache location.
    return cache.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation) : cache;
}

constexpr char kLockName[] = ".lock";

// This process's temporary folder below one cache folder, with the lock that marks it live.
class ProcessFolder {
public:
    ~ProcessFolder() { drop(); }

    QString pathBelow(const QString &base)
    {
        std::lock_guard lock(m_mutex);
        // Reuses the folder while the base is unchanged and the folder still exists; otherwise the
        // old folder is removed and a new one is made.
        if (m_base == base && !m_path.isEmpty() && QFileInfo(m_path).isDir())
            return m_path;
        drop();
        const QString tmp = base + QStringLiteral("/tmp");
        if (!QDir().mkpath(tmp))
            return QString();
        // mkdtemp replaces the six X's in place with a unique suffix, so templ then holds the
        // created folder's path.
        QByteArray templ = QFile::encodeName(tmp + QStringLiteral("/run-%1-XXXXXX").arg(::getpid()));
        if (!::mkdtemp(templ.data()))
            return QString();
        const QByteArray lockPath = templ + '/' + kLockName;
        // O_EXCL and O_NOFOLLOW require the lock to be a new regular file. If it cannot be opened,
        // the folder is still used, but it holds no lock.
        m_lockFd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_lockFd >= 0)
            ::flock(m_lockFd, LOCK_EX);
        m_base = base;
        m_path = QFile::decodeName(templ);
        return m_path;
    }

private:
    void drop()
    {
        if (!m_path.isEmpty())
            FileManager::defaultManager().removeItem(m_path);
        if (m_lockFd >= 0)
            ::close(m_lockFd);
        m_lockFd = -1;
        m_path.clear();
        m_base.clear();
    }

    std::mutex m_mutex;
    QString m_base;
    QString m_path;
    int m_lockFd = -1;
};

ProcessFolder &processFolder()
{
    FileManager::defaultManager(); // made first, so it outlives the folder's removal at exit
    static ProcessFolder folder;
    return folder;
}

} // namespace

QString temporaryDirectory()
{
    QString dir = Environment::current().tempDir;
    // A configured temporary folder takes precedence; the result is empty when the process folder
    // cannot be made.
    if (dir.isEmpty())
        dir = processFolder().pathBelow(cacheFolder());
    if (!dir.isEmpty())
        QDir().mkpath(dir);
    return dir;
}

int removeStaleTemporaryFolders()
{
    const QString base = cacheFolder();
    if (base.isEmpty())
        return 0;
    const QString tmp = base + QStringLiteral("/tmp");
    FileManager &fm = FileManager::defaultManager();
    int removed = 0;
    for (const QString &name : fm.contentsOfDirectory(tmp)) {
        if (!name.startsWith(QStringLiteral("run-")))
            continue;
        const QString folder = tmp + u'/' + name;
        const QByteArray path = QFile::encodeName(folder);
        struct stat st;
        // lstat keeps a link from being followed; entries that cannot be examined or that belong
        // to another user are left alone.
        if (::lstat(path.constData(), &st) != 0 || st.st_uid != ::getuid())
            continue;
        bool stale = false;
        if (!S_ISDIR(st.st_mode)) {
            stale = true; // not ours to walk into: only the entry itself goes
        } else {
            const int fd = ::open((path + '/' + kLockName).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                stale = ::flock(fd, LOCK_EX | LOCK_NB) == 0; // its process holds it while it lives
                ::close(fd);
            } else {
                // Made and left before its lock was: old enough, it is no process's now.
                stale = errno == ENOENT && ::time(nullptr) - st.st_mtime > 60;
            }
        }
        // removeItemInside walks from tmp without following links, so a run- entry swapped for a
        // link is removed itself, not its target. Only successful removals are counted.
        if (stale && fm.removeItemInside(tmp, folder))
            ++removed;
    }
    return removed;
}

QString appendingComponent(const QString &path, const QString &component)
{
    QString comp = component;
    // Leading slashes are dropped so the component is always joined below path and never taken as
    // absolute. Example: "/a/" with "/b/" gives comp "b/", base "/a", and then "/a/b".
    while (comp.startsWith(u'/'))
        comp.remove(0, 1);
    if (path.isEmpty())
        return trimmed(comp);
    QString base = trimmed(path);
    if (comp.isEmpty())
        return base;
    // Joining onto the root adds no second slash: "/" with "b" gives "/b".
    if (base == QLatin1String("/"))
        return trimmed(base + comp);
    return trimmed(base + u'/' + comp);
}

QString lastComponent(const QString &path)
{
    const QString p = trimmed(path);
    if (p == QLatin1String("/"))
        return p;
    const int slash = p.lastIndexOf(u'/');
    return slash < 0 ? p : p.mid(slash + 1);
}

QString deletingLastComponent(const QString &path)
{
    const QString p = trimmed(path);
    if (p == QLatin1String("/"))
        return p;
    const int slash = p.lastIndexOf(u'/');
    // A bare name has no parent: "a" gives an empty string, while "/a" gives "/".
    if (slash < 0)
        return QString();
    if (slash == 0)
        return QStringLiteral("/");
    return p.left(slash);
}

QString pathExtension(const QString &path)
{
    const QString name = lastComponent(path);
    const int dot = name.lastIndexOf(u'.');
    // A leading dot (a hidden name such as ".profile") or a trailing dot gives no extension;
    // "a.tar.gz" gives "gz".
    if (dot <= 0 || dot == name.size() - 1)
        return QString();
    return name.mid(dot + 1);
}

QString deletingPathExtension(const QString &path)
{
    const QString ext = pathExtension(path);
    const QString p = trimmed(path);
    if (ext.isEmpty())
        return p;
    // Cuts the extension and its dot from the trimmed path. Example: "/x/a.txt/" trims to
    // "/x/a.txt", and left(8 - 3 - 1) gives "/x/a".
    return p.left(p.size() - ext.size() - 1);
}

QString bundleIdentifier()
{
    const QString domain = QCoreApplication::organizationDomain();
    const QString app = QCoreApplication::applicationName();
    // Without both an organisation domain and an application name, a fixed identifier is returned.
    if (domain.isEmpty() || app.isEmpty())
        return QStringLiteral("org.murmelo.Murmelo");
    // The domain parts are reversed and the app name is appended, so domain "example.org" with
    // name "App" gives "org.example.App".
    QStringList parts = domain.split(u'.', Qt::SkipEmptyParts);
    std::reverse(parts.begin(), parts.end());
    parts.append(app);
    return parts.join(u'.');
}

QString bundleShortVersion()
{
    const QString v = QCoreApplication::applicationVersion();
    // Falls back to the version compiled in when the application sets none.
    return v.isEmpty() ? QStringLiteral(MURMELO_VERSION) : v;
}

} // namespace foundation::Paths
