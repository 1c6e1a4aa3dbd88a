#include "platform/services/fake/FakeHttp.h"

namespace services::fake {

QUrl loopbackOrigin(const net::HttpServer &server)
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2").arg(server.options().tls ? "https" : "http").arg(server.port()));
}

} // namespace services::fake
