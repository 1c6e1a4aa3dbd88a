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

// The Box API 2.0 for tests and benchmarks, on net::HttpServer at 127.0.0.1. Items live in
// memory, file bytes in a temporary folder. baseUrl() is the API base, uploadBaseUrl() the
// upload base (baseUrl() + "/api"); downloads hop by 302 to a second server (another origin,
// which must never see a token). Routes: oauth2/authorize, token (single-use refresh tokens,
// the client secret checked) and revoke; 2.0/users/me; GET folders/{id} and folders/{id}/items
// (offset paging, at most 1000 a page); POST folders; DELETE folders/{id}?recursive=true,
// files/{id}, web_links/{id}; GET files/{id} and web_links/{id} with all fields; GET files/{id}/content;
// GET files/{id}/thumbnail.png?min_height&min_width (the PNG set by setThumbnail; 302 to a stock
// picture for a file without one; thumbnailWaits makes it answer 202 + Retry-After first); uploads as multipart form data
// ("attributes" before "file", the SHA-1 in Content-MD5 checked) and upload sessions (parts
// with "Digest: sha=" and Content-Range, commit with the whole file's digest, abort).
//
// Faults: inject() queues answers for a route (any status with Box's error body, Retry-After,
// delays, cut bodies); notReady makes files/{id}/content answer 202 + Retry-After first;
// commitWaits makes the commit answer 202 + Retry-After first.
class FakeBox : public QObject, private net::HttpHandler {
    Q_OBJECT
public:
    struct Fault {
        int status = 0;  // answer this instead (0: the real answer)
        QByteArray code; // Box's error code for the body (a default fits the status)
        int retryAfterSeconds = -1;
        int delayMs = 0;
        qint64 cutAfterBodyBytes = -1; // download: the connection drops after this many bytes
        bool withoutLength = false;    // download: no Content-Length, the body ends with the connection
        qint64 bytesPerSecond = 0;     // download: slow body
    };
    // Routes for faults and counts.
    enum class Route {
        Token,
        Me,
        Folder,
        Items,
        CreateFolder,
        Delete,
        Upload,
        Session,
        Part,
        Commit,
        Abort,
        Content,
        Download,
        Info,
        Thumbnail
    };

    explicit FakeBox(QObject *parent = nullptr);
    ~FakeBox() override;

    // Both servers serve HTTPS with this configuration (before start()).
    void setTls(const QSslConfiguration &configuration);
    bool start(QString *error = nullptr);
    QUrl baseUrl() const;
    QUrl uploadBaseUrl() const;
    FakeAuthorizationServer &auth() { return *m_auth; }

    struct Item {
        QString type; // "file", "folder", "web_link"
        QString id;
        QString name;
        QString parent;
        QDateTime modified;
        qint64 size = 0;
        QString sha1; // hex, files
    };
    // Details of an item (GET files/{id}, web_links/{id}); the owner is the user.
    void setDetails(const QString &id, const QString &description, int commentCount);
    // The PNG files/{id}/thumbnail.png answers; a file without one answers 302.
    void setThumbnail(const QString &fileId, const QByteArray &png) { m_thumbnails.insert(fileId, png); }
    // The root folder is "0". Answer the new item's id.
    QString addFolder(const QString &parentId, const QString &name);
    QString addFile(const QString &parentId, const QString &name, const QByteArray &bytes);
    QString addWebLink(const QString &parentId, const QString &name);
    // Children in listing order.
    QList<Item> children(const QString &folderId) const;
    bool contains(const QString &id) const { return m_items.contains(id); }
    Item item(const QString &id) const { return m_items.value(id); }
    QString childId(const QString &folderId, const QString &name) const;
    QByteArray bytes(const QString &fileId) const;
    QString bytesPath(const QString &fileId) const;

    QString userId = QStringLiteral("4242");
    QString userName = QStringLiteral("Ann Box");
    qint64 partSize = 8LL * 1024 * 1024; // of upload sessions
    int notReady = 0;                    // content answers 202 this many times first
    int commitWaits = 0;                 // commits answer 202 this many times first
    int thumbnailWaits = 0;              // thumbnails answer 202 this many times first
    int retryAfterSeconds = 0;           // of those 202 answers

    void inject(Route route, const Fault &fault, int times = 1);
    void clearFaults() { m_faults.clear(); }

    struct Seen {
        Route route;
        QByteArray method;
        QByteArray path;
        QByteArray query;
        QByteArray authorization;
        QByteArray contentMd5;
        QByteArray digest;
        int status = 0;
    };
    const QList<Seen> &requests() const { return m_seen; }
    int count(Route route) const;
    // Authorization headers the download host saw (must stay empty).
    QList<QByteArray> downloadAuthorizations() const { return m_downloadAuth; }
    int openSessions() const { return int(m_sessions.size()); }

private:
    void headersReceived(net::HttpExchange &exchange) override;
    void requestReceived(net::HttpExchange &exchange) override;
    void answer(net::HttpExchange &ex, net::HttpResponse response);
    void routeRequest(net::HttpExchange &ex, Route route, const QStringList &parts);
    bool takeFault(Route route, Fault *fault);
    static net::HttpResponse error(int status, const QByteArray &code, const QString &message);
    QJsonObject itemJson(const Item &item) const;
    QString newId();
    bool nameTaken(const QString &parent, const QString &name) const;
    QString storeFile(const QString &parent, const QString &name, const QString &bytesFile, const QByteArray &sha1 = {});
    void removeTree(const QString &id);

    void upload(net::HttpExchange &ex);
    void createSession(net::HttpExchange &ex);
    void part(net::HttpExchange &ex, const QString &sessionId);
    void commit(net::HttpExchange &ex, const QString &sessionId);
    void serveDownload(net::HttpExchange &ex);

    net::HttpServer *m_server;
    net::HttpServer *m_downloads;
    FakeAuthorizationServer *m_auth;
    QTemporaryDir m_store;
    QHash<QString, Item> m_items;
    QHash<QString, QPair<QString, int>> m_details; // description, comment count
    QHash<QString, QByteArray> m_thumbnails;
    QStringList m_order; // ids in creation order
    quint64 m_nextId = 1000;
    FaultQueue<Route, Fault> m_faults;
    QList<Seen> m_seen;
    QList<QByteArray> m_downloadAuth;
    struct Session {
        QString folder;
        QString name;
        qint64 size = 0;
        QString file;
        QList<QPair<qint64, qint64>> received; // offset, size
    };
    QHash<QString, Session> m_sessions;
    QHash<QString, QPair<QString, Fault>> m_links; // download token -> file id, fault
    int m_spool = 0;
};

inline size_t qHash(FakeBox::Route route, size_t seed = 0) noexcept
{
    return ::qHash(int(route), seed);
}

} // namespace services::fake
