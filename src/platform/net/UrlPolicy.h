#pragma once

#include <QUrl>

namespace net {

// Where the cloud code may talk: https anywhere, plain http only to this machine.
bool isLoopbackHost(const QString &host);
bool isAllowedServiceUrl(const QUrl &url);

// Scheme, host and port: what an Authorization header is bound to.
bool sameOrigin(const QUrl &a, const QUrl &b);

} // namespace net
