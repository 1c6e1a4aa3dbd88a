/*
 * Defers each abort through a queued call on the socket itself; discardLater first drops every
 * connection and the parent, so that only its own queued deleteLater frees the socket.
 */
#include "platform/net/SocketClosing.h"

#include <QAbstractSocket>
#include <QMetaObject>

namespace net {

void abortLater(QAbstractSocket *socket)
{
    QMetaObject::invokeMethod(
        socket, [socket] { socket->abort(); }, Qt::QueuedConnection);
}

void discardLater(QAbstractSocket *socket)
{
    socket->disconnect();
    socket->setParent(nullptr);
    QMetaObject::invokeMethod(
        socket,
        [socket] {
            socket->abort();
            socket->deleteLater();
        },
        Qt::QueuedConnection);
}

} // namespace net
