#pragma once

#include "platform/net/HttpServer.h"
#include "platform/services/fake/FakeHttp.h"
#include "platform/services/fake/FakeAuthorizationServer.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

namespace services::fake {

// Google Drive v3 for tests and benchmarks, on net::HttpServer at 127.0.0.1 (HTTPS when
// given a TLS configuration before start()). File contents live in real files; metadata in
// memory. Speaks the documented wire formats:
//   GET  /drive/v3/files?q=&fields=&pageToken=&pageSize=   files.list ("'<id>' in parents",
//        "trashed = false|true", "name = '<s>'", "mimeType = '<s>'" joined by "and"; string
//        literals with \' and \\ escapes; nextPageToken only when fields asks for it)
//   POST /drive/v3/files                                   files.create without content
//   GET  /drive/v3/files/<id>[?alt=media]                  files.get, metadata or content
//   GET  /drive/v3/about?fields=user                       who the token belongs to
//   POST /upload/drive/v3/files?uploadType=resumable       opens an upload session (Location)
//   PUT  <session>  Content-Range: bytes a-b/N | bytes */N  chunks (308 + Range until whole),
//        status query; bytes that arrived are kept in 256 KiB units, as Google does
//   /oauth2/authorize, /oauth2/token, /oauth2/revoke       the authorisation server
// Faults by route ("list", "create", "get", "media", "upload", "chunk", "about"): an answered
// status (401/404/409/429/500 with Google's error JSON), a cut or short answer body, an upload
// chunk cut after some bytes arrived; repeatPageToken makes every page point at itself.
class FakeGoogleDrive : public QObject, private net::HttpHandler {
    Q_OBJECT
public:
    static inline const QString FolderMimeType = QStringLiteral("application/vnd.google-apps.folder");

    struct Fault {
        int status = 0;      // answer this instead (0: the real answer)
        QByteArray body;     // for status; Google's error JSON when empty
        QByteArray location; // Location header of a 3xx status
        int retryAfterSeconds = -1;
        int delayMs = 0;
        qint64 bytesPerSecond = 0;       // slow answer body
        qint64 cutAfterBodyBytes = -1;   // answer: the connection drops after this many body bytes
        bool withoutLength = false;      // media: no Content-Length, the body ends with the connection
        qint64 cutUploadAfterBytes = -1; // chunk: the connection drops once this many bytes arrived
    };

    struct Node {
        QString id;
        QString name;
        QString mimeType;
        QStringList parents;
        bool trashed = false;
        QDateTime created;
        QDateTime modified;
        QString originalFilename;
        QString contentPath; // files only
        qint64 size = 0;
        bool isFolder() const { return mimeType == FolderMimeType; }
    };

    explicit FakeGoogleDrive(QObject *parent = nullptr);
    ~FakeGoogleDrive() override;

    void setTls(const QSslConfiguration &configuration);
    bool start(QString *error = nullptr);
    QUrl baseUrl() const;
    FakeAuthorizationServer &auth() { return *m_auth; }
    net::HttpServer &server() { return *m_server; }

    // The root's real id ("root" is its alias in requests).
    QString rootId() const { return QStringLiteral("0AFakeRootFolder"); }
    QString addFolder(const QString &name, const QString &parentId = QStringLiteral("root"));
    QString addFile(const QString &name, const QByteArray &bytes, const QString &parentId = QStringLiteral("root"),
                    const QString &mimeType = QStringLiteral("application/octet-stream"), bool trashed = false);
    // Children of a folder in the order they were made (trashed ones included).
    QList<Node> children(const QString &parentId) const;
    const Node *node(const QString &id) const;
    QByteArray content(const QString &id) const;

    int pageSize = 100; // most entries per page (a request's pageSize may lower it)
    bool repeatPageToken = false;
    qint64 maxRequestBody = 8 << 20; // of a metadata request

    void inject(const QByteArray &route, const Fault &fault, int times = 1);
    void clearFaults();

    struct Seen {
        QByteArray method;
        QByteArray route;  // "list", "chunk", ...
        QByteArray target; // path and query as sent
        QByteArray authorization;
        QByteArray contentRange;
        QByteArray body; // metadata requests only
        qint64 bodyBytes = 0;
        int status = 0;
    };
    const QList<Seen> &requests() const { return m_seen; }
    int count(const QByteArray &route) const;
    int openUploadSessions() const;

private:
    struct Session {
        Node metadata;
        qint64 total = -1;
        qint64 received = 0;
        QString spool;
        QString committedId;
    };
    struct Incoming {
        QString sessionId;
        qint64 skip = 0; // bytes already held of a repeated range
        qint64 cutAfter = -1;
        qint64 arrived = 0;
        bool bad = false;
    };

    void headersReceived(net::HttpExchange &exchange) override;
    void requestReceived(net::HttpExchange &exchange) override;
    void answer(net::HttpExchange &ex, net::HttpResponse response);
    bool takeFault(const QByteArray &route, Fault *fault);
    const Fault *nextFault(const QByteArray &route) const;
    QByteArray routeOf(const net::HttpRequest &r) const;

    void list(net::HttpExchange &ex);
    void create(net::HttpExchange &ex);
    void get(net::HttpExchange &ex, const QString &id, bool media, const Fault &fault);
    void uploadStart(net::HttpExchange &ex);
    void chunk(net::HttpExchange &ex, const Incoming &incoming);
    void sessionClosedEarly(const QString &sessionId);
    QJsonObject resource(const Node &n) const;
    QString resolveId(const QString &id) const;
    QString newId();

    QTemporaryDir m_store;
    net::HttpServer *m_server;
    FakeAuthorizationServer *m_auth;
    QList<Node> m_nodes;
    FaultQueue<QByteArray, Fault> m_faults;
    QList<Seen> m_seen;
    QHash<QString, Session> m_sessions;
    QHash<net::HttpExchange *, Incoming> m_incoming;
    int m_counter = 0;
};

} // namespace services::fake
