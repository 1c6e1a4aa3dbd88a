#include "platform/ui/app/SingleInstance.h"

#include "platform/foundation/Environment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <unistd.h>

namespace ui {

namespace {
constexpr qint64 kMaxMessage = 1 << 20;
constexpr int kSocketTimeoutMs = 5000;
} // namespace

QString SingleInstance::serverName(const QString &dataDir)
{
    QString dir = dataDir.isEmpty() ? foundation::Environment::current().appDataDir : dataDir;
    dir = QDir::cleanPath(QDir(dir).absolutePath());
    const QByteArray hash = QCryptographicHash::hash(dir.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    const QString name = QStringLiteral("murmelo-%1-%2").arg(uint(getuid())).arg(QString::fromLatin1(hash));
    // In the user's private runtime folder: a bare name would live in the shared /tmp, where
    // another user could take it first.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? name : runtime + u'/' + name;
}

SingleInstance::SingleInstance(const QString &serverName, QObject *parent) : QObject(parent), m_name(serverName) {}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

bool SingleInstance::listen()
{
    if (isListening())
        return true;
    // Someone answering on the name is a running instance.
    {
        QLocalSocket probe;
        probe.connectToServer(m_name);
        if (probe.waitForConnected(300)) {
            probe.disconnectFromServer();
            return false;
        }
    }
    delete m_server;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_name)) {
        // A socket file left by a crashed instance.
        QLocalServer::removeServer(m_name);
        if (!m_server->listen(m_name))
            return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    return true;
}

bool SingleInstance::isListening() const { return m_server && m_server->isListening(); }

void SingleInstance::onNewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        auto *buffer = new QByteArray;
        auto *timer = new QTimer(socket);
        timer->setSingleShot(true);
        timer->start(kSocketTimeoutMs);
        connect(timer, &QTimer::timeout, socket, &QLocalSocket::abort);
        QPointer<SingleInstance> self = this;
        auto finish = [self, socket, buffer] {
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
            if (buffer->size() > kMaxMessage) {
                buffer->clear();
                socket->abort();
                return;
            }
            if (buffer->endsWith("\n\n") || *buffer == "\n")
                finish();
        });
        connect(socket, &QLocalSocket::disconnected, socket, finish);
    }
}

QByteArray SingleInstance::encode(const QList<QUrl> &urls)
{
    QByteArray out;
    for (const QUrl &url : urls)
        if (url.isValid() && !url.isEmpty())
            out += url.toEncoded() + '\n';
    out += '\n';
    return out;
}

QList<QUrl> SingleInstance::decode(const QByteArray &data)
{
    QList<QUrl> urls;
    for (const QByteArray &line : data.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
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
    socket.write(encode(urls));
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return true;
}

} // namespace ui
