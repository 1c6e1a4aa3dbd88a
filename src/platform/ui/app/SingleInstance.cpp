/*
 * Keeps one instance per user and data folder, and carries URLs from later starts to it over a
 * local socket. serverName() builds a socket path from a hash of the data folder inside a folder
 * only this user can enter; claim() takes an exclusive flock on a lock file beside that path and,
 * only while holding it, clears any leftover socket and listens. A later start finds the lock held
 * through isTaken() or claim(), then sendToRunning() writes the encode()d list; onNewConnection()
 * gathers each client's bytes and decode()s and emits them once, on the closing blank line or on
 * disconnect. The lock descriptor stays open for the instance's lifetime, since closing it
 * releases the lock.
 */
#include "platform/ui/app/SingleInstance.h"

#include "platform/foundation/Environment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ui {

namespace {
// Largest message taken from one client, 1 MiB; a client sending more is aborted and nothing of it
// is emitted.
constexpr qint64 kMaxMessage = 1 << 20;
// A client connection still open after 5 s is aborted by its timer.
constexpr int kSocketTimeoutMs = 5000;
} // namespace

namespace {

// A longer path makes serverName() return empty rather than a name the socket could not bind.
constexpr int kMaxSocketPath = 100; // sun_path holds 108 bytes

// A folder only we can enter: a real folder (not a link), ours, no access for others.
bool isPrivateFolder(const QByteArray &path)
{
    // lstat, not stat, so a symbolic link is judged as a link and fails S_ISDIR; 077 covers every
    // group and other permission bit, and all must be clear.
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
           && (st.st_mode & 077) == 0;
}

// Makes path a private folder when it is missing or ours with too wide access.
bool makePrivateFolder(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    if (isPrivateFolder(p))
        return true;
    // Parent folders get default permissions; only the last component has to be private.
    QDir().mkpath(QFileInfo(path).path());
    // EEXIST is accepted because something may already be there; the checks below decide whether
    // it can be used.
    if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    // Narrow the access of a folder of ours, never through a link.
    const int fd = ::open(p.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // The open fails when the path is a link (O_NOFOLLOW) or not a folder (O_DIRECTORY).
    if (fd < 0)
        return false;
    struct stat st;
    // Changing mode through the open descriptor acts on the very folder just checked, not on
    // whatever the path names by then; a folder of another user is left as it is.
    if (::fstat(fd, &st) == 0 && st.st_uid == ::getuid() && (st.st_mode & 077))
        ::fchmod(fd, 0700);
    ::close(fd);
    // Checked once more by path, so true only when the end state is private.
    return isPrivateFolder(p);
}

} // namespace

QString SingleInstance::privateRuntimeFolder()
{
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    // A relative or non-private XDG_RUNTIME_DIR falls through to the cache folder.
    if (!xdg.isEmpty() && xdg.startsWith('/') && isPrivateFolder(xdg))
        return QDir::cleanPath(QFile::decodeName(xdg));
    // No usable runtime folder: one of our own in the app's cache folder, never a shared place.
    QString cache = foundation::Environment::current().cacheDir;
    if (cache.isEmpty())
        cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    // A relative cache path is refused, since openLock() accepts only absolute names.
    if (cache.isEmpty() || !QFileInfo(cache).isAbsolute())
        return QString();
    const QString folder = cache + QStringLiteral("/runtime");
    return makePrivateFolder(folder) ? folder : QString();
}

QString SingleInstance::serverName(const QString &dataDir)
{
    QString dir = dataDir.isEmpty() ? foundation::Environment::current().appDataDir : dataDir;
    // Made absolute and cleaned before hashing, so "/data/x/" and "/data/./x" give the same name.
    dir = QDir::cleanPath(QDir(dir).absolutePath());
    // Only the first 16 hex digits of the SHA-1 are kept, keeping the socket path short.
    const QByteArray hash = QCryptographicHash::hash(dir.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    const QString runtime = privateRuntimeFolder();
    if (runtime.isEmpty())
        return QString();
    // For uid 1000 this gives "<runtime>/murmelo-1000-" followed by the 16 hex digits.
    const QString name = runtime + QStringLiteral("/murmelo-%1-%2").arg(uint(getuid())).arg(QString::fromLatin1(hash));
    // The limit is checked on the encoded bytes, since those are what the socket address holds.
    return QFile::encodeName(name).size() <= kMaxSocketPath ? name : QString();
}

SingleInstance::SingleInstance(const QString &serverName, QObject *parent)
    : QObject(parent)
    , m_name(serverName)
{
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    if (m_lockFd >= 0)
        ::close(m_lockFd); // releases the lock
}

namespace {

// The lock beside the socket; -1 when it cannot be opened.
int openLock(const QString &name)
{
    if (name.isEmpty() || !QFileInfo(name).isAbsolute())
        return -1;
    const QByteArray lock = QFile::encodeName(name + QStringLiteral(".lock"));
    // O_NOFOLLOW makes a link at the lock's name fail; O_CREAT lets the first start create the
    // file with mode 0600.
    return ::open(lock.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
}

} // namespace

bool SingleInstance::isTaken(const QString &serverName)
{
    const int fd = openLock(serverName);
    if (fd < 0)
        return false;
    // A non-blocking shared try fails with EWOULDBLOCK only while someone holds the exclusive
    // lock; any other error counts as not taken. A shared lock won here goes away with the close
    // below.
    const bool taken = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return taken;
}

SingleInstance::Claim SingleInstance::claim()
{
    // A repeated claim() while listening keeps the current server and lock.
    if (isListening())
        return Claim::Listening;
    // Who is first is decided by the lock alone: it is held for as long as the instance runs
    // and goes with the process, however that ends.
    if (m_lockFd < 0) {
        const int fd = openLock(m_name);
        if (fd < 0)
            return Claim::Unavailable;
        // Non-blocking, so a second instance learns at once that the lock is held instead of
        // waiting for it.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // errno is saved before close() can overwrite it.
            const int error = errno;
            ::close(fd);
            return error == EWOULDBLOCK ? Claim::Taken : Claim::Unavailable;
        }
        // Held for as long as this descriptor stays open.
        m_lockFd = fd;
    }
    delete m_server;
    m_server = new QLocalServer(this);
    // UserAccessOption limits the socket to this user.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Holding the lock, a socket at the name is one a crashed instance left.
    QLocalServer::removeServer(m_name);
    // On failure the lock is let go as well, so holding the lock keeps meaning that this instance
    // listens.
    if (!m_server->listen(m_name)) {
        delete m_server;
        m_server = nullptr;
        ::close(m_lockFd);
        m_lockFd = -1;
        return Claim::Unavailable;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    return Claim::Listening;
}

bool SingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

void SingleInstance::onNewConnection()
{
    // Drains every pending connection; each gets its own buffer, timeout and finish handler.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // Shared by the readyRead handler and finish, and freed by finish.
        auto *buffer = new QByteArray;
        auto *timer = new QTimer(socket);
        timer->setSingleShot(true);
        timer->start(kSocketTimeoutMs);
        connect(timer, &QTimer::timeout, socket, &QLocalSocket::abort);
        // finish may run after this object is gone; the QPointer then turns the emit into nothing.
        QPointer<SingleInstance> self = this;
        auto finish = [self, socket, buffer] {
            // The ui_done property makes finish run once per socket, whether readyRead or
            // disconnected calls it first.
            if (socket->property("ui_done").toBool())
                return;
            socket->setProperty("ui_done", true);
            const QList<QUrl> urls = decode(*buffer);
            delete buffer;
            socket->deleteLater();
            if (self && !urls.isEmpty())
                emit self->urlsReceived(urls);
        };
        connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer, finish] {
            if (socket->property("ui_done").toBool())
                return;
            buffer->append(socket->readAll());
            // The buffer is emptied before abort, so if finish still runs on disconnect it decodes
            // nothing and emits nothing.
            if (buffer->size() > kMaxMessage) {
                buffer->clear();
                socket->abort();
                return;
            }
            // A message ends with a blank line; a lone "\n" is what encode() gives for an empty
            // list. For "a:b\n\n" finish runs here without waiting for the client to close.
            if (buffer->endsWith("\n\n") || *buffer == "\n")
                finish();
        });
        // A client that closes without the blank line is still handled, with whatever it sent.
        connect(socket, &QLocalSocket::disconnected, socket, finish);
    }
}

QByteArray SingleInstance::encode(const QList<QUrl> &urls)
{
    QByteArray out;
    // Invalid or empty URLs are left out.
    for (const QUrl &url : urls)
        if (url.isValid() && !url.isEmpty())
            out += url.toEncoded() + '\n';
    // This last newline makes the closing blank line, so encode({}) is just "\n".
    out += '\n';
    return out;
}

QList<QUrl> SingleInstance::decode(const QByteArray &data)
{
    QList<QUrl> urls;
    for (const QByteArray &line : data.split('\n')) {
        // Trimming also accepts lines ending in "\r\n".
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        // StrictMode and the scheme check drop one malformed or schemeless line, such as "foo
        // bar", not the whole message.
        const QUrl url = QUrl::fromEncoded(trimmed, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty())
            urls << url;
    }
    return urls;
}

bool SingleInstance::sendToRunning(const QString &name, const QList<QUrl> &urls, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    // write only buffers; waitForBytesWritten pushes the bytes out before the disconnect.
    socket.write(encode(urls));
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    socket.disconnectFromServer();
    // Waits only while still connected; the result stays true once the bytes were written, whether
    // or not the disconnect completes in time.
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return true;
}

} // namespace ui
