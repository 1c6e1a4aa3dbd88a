#pragma once

#include "platform/net/HttpServer.h"
#include "platform/services/ServiceConfiguration.h"
#include "platform/services/fake/FakeHttp.h"
#include "platform/services/fake/FakeAuthorizationServer.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace services::fake {

// The Dropbox HTTP API v2 for tests and benchmarks, on net::HttpServer at 127.0.0.1. Files
// live in a real folder (root()); paths are matched without letter case, as Dropbox does.
// Speaks the documented wire formats: RPC routes take and give JSON; content-upload routes
// take "Dropbox-API-Arg" and the bytes; content-download answers the bytes with
// "Dropbox-API-Result". Routes: oauth2/authorize, oauth2/token, 2/auth/token/revoke,
// 2/files/list_folder(+/continue, paged), create_folder_v2, upload, upload_session/start,
// append_v2 and finish, download. Both base addresses (api and content) are baseUrl().
//
// Faults: inject() queues answers for a route (401, 409, 429 with Retry-After, 500, slow or
// cut bodies); an expired or unknown token gets 401.
class FakeDropbox : public QObject, private net::HttpHandler {
    Q_OBJECT
public:
    struct Fault {
        int status = 0;                // answer this instead of the real one (0: the real one)
        QByteArray body;               // for status (a default fitting the status when empty)
        int retryAfterSeconds = -1;    // Retry-After of a 429 or 503
        int delayMs = 0;               // before the first byte of the answer (the real one without a status)
        qint64 bytesPerSecond = 0;     // slow body
        qint64 cutAfterBodyBytes = -1; // cut body: the connection drops after this many bytes
        qint64 announceSize = -1;      // download: Dropbox-API-Result names this size instead
        bool withoutSize = false;      // download: Dropbox-API-Result names no size
        bool withoutLength = false;    // download: no Content-Length, the body ends with the connection
    };

    explicit FakeDropbox(QObject *parent = nullptr);
    ~FakeDropbox() override;

    // Serve HTTPS with this configuration (before start()).
    void setTls(const QSslConfiguration &configuration);
    bool start(QString *error = nullptr);
    QUrl baseUrl() const;
    QString root() const { return m_root.path(); }
    FakeAuthorizationServer &auth() { return *m_auth; }
    net::HttpServer &server() { return *m_server; }
    // Points the Dropbox keys of config (app key, both bases, the authorize page) at this fake.
    void configure(MapServiceConfiguration &config) const;

    // A file or folder below root (Dropbox path "/a/b").
    QString localPath(const QString &dropboxPath) const;
    void putFile(const QString &dropboxPath, const QByteArray &bytes);

    int pageSize = 2000;
    bool repeatCursor = false;                    // list_folder/continue answers the same cursor forever
    qint64 maxSimpleUpload = 150LL * 1024 * 1024; // larger bodies of /2/files/upload: 409 payload_too_large
    QList<QJsonObject> extraRootEntries;          // raw entries added to the root's listing

    // times < 0: every request of the route until clearFaults().
    void inject(const QByteArray &route, const Fault &fault, int times = 1);
    void clearFaults();

    struct Seen {
        QByteArray method;
        QByteArray route;         // "/2/files/upload"
        QByteArray authorization; // as sent
        QByteArray arg;           // Dropbox-API-Arg or the JSON body of an RPC
        qint64 bodyBytes = 0;
        int status = 0; // what was answered
    };
    const QList<Seen> &requests() const { return m_seen; }
    int count(const QByteArray &route) const;

private:
    void headersReceived(net::HttpExchange &exchange) override;
    void requestReceived(net::HttpExchange &exchange) override;
    void answer(net::HttpExchange &ex, net::HttpResponse response);
    bool takeFault(const QByteArray &route, Fault *fault);

    void listFolder(net::HttpExchange &ex, const QJsonObject &arg, bool continuing);
    void createFolder(net::HttpExchange &ex, const QJsonObject &arg);
    void upload(net::HttpExchange &ex, const QJsonObject &arg);
    void sessionStart(net::HttpExchange &ex);
    void sessionAppend(net::HttpExchange &ex, const QJsonObject &arg, bool finish);
    void download(net::HttpExchange &ex, const QJsonObject &arg, const Fault &fault);

    // Resolves a Dropbox path to an existing local path (case-insensitive); empty when missing.
    QString resolve(const QString &dropboxPath) const;
    QString displayPath(const QString &local) const;
    QJsonObject metadata(const QString &local) const;
    QString commit(const QString &spool, const QJsonObject &commitInfo, QByteArray *conflict);

    QTemporaryDir m_root;
    QTemporaryDir m_spool;
    net::HttpServer *m_server;
    FakeAuthorizationServer *m_auth;
    FaultQueue<QByteArray, Fault> m_faults;
    QList<Seen> m_seen;
    struct Session {
        QString file;
        qint64 size = 0;
    };
    struct Incoming { // an append or finish whose body goes into its session
        QString sessionId;
        qint64 correctOffset = -1; // >= 0: the offset was wrong, the body is dropped
        bool writeFailed = false;
    };
    QHash<net::HttpExchange *, Incoming> m_incoming;
    QHash<QString, Session> m_sessions;
    int m_spoolCounter = 0;
};

} // namespace services::fake
