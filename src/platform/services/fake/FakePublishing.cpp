/*
 * Serves files published for tests: publish() mints a random hex token, records path and expiry
 * under the mutex, and returns a link on the loopback server; answer() maps GET /s/<token> to 404
 * when unknown or unreadable, 410 once expired, else the file's bytes.
 */
#include "platform/services/fake/FakePublishing.h"

#include <QFile>
#include <QMutexLocker>
#include <QRandomGenerator>

#include <cerrno>
#include <iterator>

namespace services::fake {

FakePublishing::FakePublishing(QObject *parent)
    : QObject(parent)
    , m_server(new net::HttpServer(this))
{
    m_server->options().address = QHostAddress::LocalHost;
    m_server->setHandler([this](net::HttpExchange &exchange) { answer(exchange); });
}

FakePublishing::~FakePublishing() = default;

bool FakePublishing::start(QString *error)
{
    if (!m_server->listen(error))
        return false;
    // Cached after listen() so baseUrl() can build links; before start() it is 0.
    m_port = m_server->port();
    return true;
}

QUrl FakePublishing::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

std::optional<ubiquity::PublishedLink> FakePublishing::publish(const QString &path, foundation::FileError *error)
{
    if (refuse) {
        if (error)
            *error = {EACCES, QStringLiteral("The sharing service refused to share “%1”").arg(path)};
        return std::nullopt;
    }
    quint32 words[4];
    // Sixteen random bytes from the system generator become a 32-character hex token.
    QRandomGenerator::system()->generate(std::begin(words), std::end(words));
    const QByteArray token = QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex();
    const QDateTime expires = QDateTime::currentDateTimeUtc().addSecs(lifetimeSeconds);
    // Only the table needs the lock, since publish() may run on another thread than the server.
    QMutexLocker lock(&m_mutex);
    m_links.insert(token, {path, expires});
    QUrl url = baseUrl();
    url.setPath(QStringLiteral("/s/") + QString::fromLatin1(token));
    return ubiquity::PublishedLink{url, expires};
}

int FakePublishing::published() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_links.size());
}

void FakePublishing::answer(net::HttpExchange &exchange)
{
    const QByteArray path = exchange.request().path;
    if (exchange.request().method != "GET" || !path.startsWith("/s/")) {
        exchange.respond(net::HttpResponse::bytes(404, "not found"));
        return;
    }
    Link link;
    {
        QMutexLocker lock(&m_mutex);
        // mid(3) drops "/s/", so any extra path segments make the lookup miss.
        const auto it = m_links.constFind(path.mid(3));
        if (it == m_links.constEnd()) {
            // The link is copied out and the lock released so responding never happens while
            // holding the mutex.
            lock.unlock();
            exchange.respond(net::HttpResponse::bytes(404, "not found"));
            return;
        }
        link = *it;
    }
    // Links are never removed, so expired ones still count in published().
    if (QDateTime::currentDateTimeUtc() >= link.expires) {
        exchange.respond(net::HttpResponse::bytes(410, "expired"));
        return;
    }
    QFile file(link.path);
    if (!file.open(QIODevice::ReadOnly)) {
        exchange.respond(net::HttpResponse::bytes(404, "gone"));
        return;
    }
    exchange.respond(net::HttpResponse::bytes(200, file.readAll(), "application/octet-stream"));
}

} // namespace services::fake
