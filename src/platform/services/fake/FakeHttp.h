#pragma once

#include "platform/net/HttpServer.h"

#include <QUrl>

namespace services::fake {

// "https://127.0.0.1:<port>" of a fake's server (http when it serves no TLS).
QUrl loopbackOrigin(const net::HttpServer &server);

} // namespace services::fake
