#pragma once

#include "platform/net/HttpServer.h"
#include "platform/ubiquity/Publishing.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QObject>

#include <memory>

namespace services::fake {

// A sharing service for tests: publish() gives "http://127.0.0.1:<port>/s/<token>", and a GET
// of that address answers the file's bytes until the link expires (then 410). publish()
// may run on any thread; the server runs on the thread that called start().
class FakePublishing : public QObject, public ubiquity::PublishingService {
    Q_OBJECT
public:
    explicit FakePublishing(QObject *parent = nullptr);
    ~FakePublishing() override;

    bool start(QString *error = nullptr);
    QUrl baseUrl() const;
    int lifetimeSeconds = 3600;
    bool refuse = false; // publish() fails, as a service that says no

    std::optional<ubiquity::PublishedLink> publish(const QString &path, foundation::FileError *error) override;
    int published() const;

private:
    void answer(net::HttpExchange &exchange);

    struct Link {
        QString path;
        QDateTime expires;
    };
    net::HttpServer *m_server;
    quint16 m_port = 0;
    mutable QMutex m_mutex;
    QHash<QByteArray, Link> m_links;
};

} // namespace services::fake
