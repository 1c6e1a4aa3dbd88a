#pragma once

#include "platform/net/HttpServer.h"
#include "platform/services/fake/FakeHttp.h"
#include "platform/services/fake/FakeAuthorizationServer.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace services::fake {

// Microsoft Graph's OneDrive routes for tests and benchmarks, on two net::HttpServers at
// 127.0.0.1: the API (baseUrl(): /v1.0/me/drive..., and the sign-in below
// /common/oauth2/v2.0) and a second origin (contentUrl()) that serves what Graph hands out
// pre-authorised: the download a /content request is redirected to (302) and the upload
// session addresses. Items live in memory with their bytes in files, by id; names are kept as
// given, so tests can store names no local file may have.
//
// Routes: GET /me/drive; GET .../root|items/{id}/children (pages of pageSize with
// @odata.nextLink); POST .../children (folder, @microsoft.graph.conflictBehavior);
// PUT .../{parent}:/{name}:/content (?@microsoft.graph.conflictBehavior fail or rename; replaces
// without it); POST .../{parent}:/{name}:/createUploadSession, then PUT
// fragments with Content-Range (multiples of 320 KiB but the last; a fragment is kept whole or
// not at all), GET the session's state, DELETE it; GET .../items/{id}/content (302);
// GET .../{parent}:/{name}: (the item).
//
// Faults: inject() queues answers per route (any status, Retry-After, slow, delayed or cut
// bodies, an upload cut after some bytes, a fragment kept but its answer lost); an expired
// or unknown token gets 401; repeatNextLink and foreignNextLink break the paging.
class FakeOneDrive : public QObject, private net::HttpHandler {
    Q_OBJECT
public:
    enum class Route {
        Drive,
        Children,
        CreateFolder,
        SimpleUpload,
        CreateSession,
        Fragment,
        SessionState,
        Content,
        DownloadHost,
        ItemByPath,
        Other,
        Item,
        CreateLink,
        Copy,
        Monitor,
        ContentPut,
    };
    struct Fault {
        int status = 0;  // answer this instead (0: the real answer)
        QByteArray body; // for status; a Graph error body when empty
        int retryAfterSeconds = -1;
        int delayMs = 0;
        qint64 bytesPerSecond = 0;        // slow answer body
        qint64 cutAfterBodyBytes = -1;    // the answer's body drops after this many bytes
        bool withoutLength = false;       // download: no Content-Length, the body ends with the connection
        qint64 cutAfterRequestBytes = -1; // the request's body drops after this many bytes
        bool keepThenDrop = false;        // a fragment or upload is kept, the answer never comes
    };

    explicit FakeOneDrive(QObject *parent = nullptr);
    ~FakeOneDrive() override;

    // Both origins serve HTTPS with this configuration (before start()).
    void setTls(const QSslConfiguration &configuration);
    bool start(QString *error = nullptr);
    QUrl baseUrl() const;
    QUrl contentUrl() const; // the second origin
    FakeAuthorizationServer &auth() { return *m_auth; }
    net::HttpServer &server() { return *m_api; }
    net::HttpServer &contentServer() { return *m_content; }

    // The drive. Ids look like Graph's ("FAKE!12"); the root's is "root".
    QString addFolder(const QString &parentId, const QString &name);
    QString addFile(const QString &parentId, const QString &name, const QByteArray &bytes,
                    const QDateTime &modified = QDateTime());
    QString addFileFrom(const QString &parentId, const QString &name, const QString &sourcePath);
    void rename(const QString &id, const QString &name);
    void remove(const QString &id);
    QString childId(const QString &parentId, const QString &name) const;
    QStringList childNames(const QString &parentId) const;
    QByteArray bytesOf(const QString &id) const;
    QString filePathOf(const QString &id) const; // where the bytes are kept

    // The eTag and cTag the fake gives an item now.
    QString eTagOf(const QString &id) const;
    QString cTagOf(const QString &id) const;
    int copyPolls = 1; // monitor answers "inProgress" this many times first

    int pageSize = 200;
    bool repeatNextLink = false;  // every page links to itself
    bool foreignNextLink = false; // the root's second page lies on contentUrl()

    void inject(Route route, const Fault &fault, int times = 1); // times < 0: until clearFaults()
    void clearFaults();

    struct Seen {
        QByteArray method;
        Route route = Route::Other;
        QByteArray target;        // as sent
        QByteArray authorization; // as sent
        QByteArray contentRange;
        bool onContentOrigin = false;
        int status = 0; // what was answered (0: dropped)
    };
    const QList<Seen> &requests() const { return m_seen; }
    int count(Route route) const;
    // Requests to the second origin that carried an Authorization header.
    int authorizedContentRequests() const;
    int openSessions() const { return int(m_sessions.size()); }

private:
    struct Node {
        QString id;
        QString name;
        QString parentId;
        bool folder = false;
        qint64 size = 0;
        QDateTime modified;
        QString file; // the bytes, for files
        int version = 1;
    };
    struct Session {
        QString parentId;
        QString name;
        QString spool;
        qint64 received = 0;
        qint64 total = -1;
    };
    struct Incoming { // a fragment on its way into its session
        QString sessionId;
        qint64 start = 0;
        qint64 length = 0;
        qint64 written = 0;
        bool refused = false;
        int refuseStatus = 0;
        QByteArray refuseCode;
        bool failed = false;
    };

    class ContentHandler;
    void headersReceived(net::HttpExchange &exchange) override;
    void requestReceived(net::HttpExchange &exchange) override;
    void contentHeaders(net::HttpExchange &ex);
    void contentRequest(net::HttpExchange &ex);
    void answer(net::HttpExchange &ex, net::HttpResponse response);
    bool takeFault(Route route, Fault *fault);
    bool applyFault(net::HttpExchange &ex, Route route, Fault *fault);

    struct Parsed {
        Route route = Route::Other;
        QString itemId;
        QString childName;
        bool hasChild = false;
        QByteArray suffix;
        bool ok = false;
    };
    Parsed parse(const net::HttpRequest &r) const;

    QJsonObject itemJson(const Node &node) const;
    net::HttpResponse itemAnswer(int status, const Node &node) const;
    QString storeFile(const QString &parentId, const QString &name, const QString &spool, bool *replaced);
    QString newId();
    void children(net::HttpExchange &ex, const Parsed &p, bool onContentOrigin);
    void createFolder(net::HttpExchange &ex, const Parsed &p);
    void fragmentHeaders(net::HttpExchange &ex, const QString &sessionId, const Fault &fault, bool faulted);

    QTemporaryDir m_store;
    net::HttpServer *m_api;
    net::HttpServer *m_content;
    std::unique_ptr<ContentHandler> m_contentHandler;
    FakeAuthorizationServer *m_auth;
    QHash<QString, Node> m_nodes;
    QHash<QString, Session> m_sessions;
    QHash<net::HttpExchange *, Incoming> m_incoming;
    FaultQueue<Route, Fault> m_faults;
    QList<Fault> m_pendingFaults; // taken by requests, by their "fault" property
    QList<Seen> m_seen;
    int m_nextId = 1;
    int m_spoolCounter = 0;
    struct Copying {
        QString sourceId;
        QString parentId;
        QString name;
        int polls = 0;
        QString resultId;
    };
    QHash<int, Copying> m_copies; // by monitor number
    int m_nextMonitor = 1;
    QString parentPathOf(const Node &node) const;
    void itemOperation(net::HttpExchange &ex, const Parsed &p);
    void monitor(net::HttpExchange &ex);
};

} // namespace services::fake
