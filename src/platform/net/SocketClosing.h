#pragma once

class QAbstractSocket;

namespace net {

// Sockets are closed on the next turn of the event loop, never at once: the caller may be
// running inside one of the socket's own signals (readyRead, disconnected, errorOccurred), and
// Qt 6.4's TLS socket aborted there uses its freed session when control returns to it.

// Aborts the socket then; its owner keeps it (and may delete it later by its parent).
void abortLater(QAbstractSocket *socket);
// Takes the socket from its parent and every receiver, then aborts and deletes it.
void discardLater(QAbstractSocket *socket);

} // namespace net
