#pragma once

#include "platform/net/HttpServer.h"
#include "platform/services/fake/FakeHttp.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

namespace services::fake {

// The SugarSync XML REST API for tests and benchmarks, on net::HttpServer at 127.0.0.1:
// POST /app-authorization (201, refresh token in Location), POST /authorization (201, access
// token in Location), GET /user, GET {folder}/contents?start&max (paged with hasMore), POST of
// <folder> or <file> to a folder (201 with Location), PUT and GET {file}/data, DELETE of an
// item. Requests other than the two authorizations need a valid access token as the whole
// Authorization header. File data lives in real files.
//
// Faults: inject() replaces the answer of a route (a status, a 201 without Location, a body
// that is no XML, a cut body, a delay); revokeRefreshTokens() and expireAccessTokens() end
// sessions.
class FakeSugarSync : public QObject, private net::HttpHandler {
    Q_OBJECT
public:
    enum class Route {
        AppAuthorization,
        Authorization,
        User,
        Contents,
        CreateFolder,
        CreateFile,
        PutData,
        GetData,
        Delete,
        Other
    };

    struct Fault {
        int status = 0;            // answer this status (0: the real answer)
        bool dropLocation = false; // the real answer of a creation or authorization, without Location
        bool garbage = false;      // the real status with a body that is no XML
        int delayMs = 0;
        qint64 cutAfterBodyBytes = -1;
        bool withoutLength = false; // file data: no Content-Length, the body ends with the connection
        qint64 bytesPerSecond = 0;  // file data: slow body
        QByteArray location;        // with status: a Location header (a redirect)

        static Fault answer(int status, const QByteArray &location = {})
        {
            Fault f;
            f.status = status;
            f.location = location;
            return f;
        }
        static Fault withoutLocation()
        {
            Fault f;
            f.dropLocation = true;
            return f;
        }
        static Fault notXml()
        {
            Fault f;
            f.garbage = true;
            return f;
        }
        static Fault cutAfter(qint64 bodyBytes)
        {
            Fault f;
            f.cutAfterBodyBytes = bodyBytes;
            return f;
        }
    };

    struct Item {
        QString id; // ":sc:7:12"
        bool folder = false;
        QString parent;
        QString displayName;
        QString lastModified; // files
        QString mediaType;
        bool hasData = false; // a PUT of data arrived (or the file was put in place)
        qint64 size = 0;
    };

    explicit FakeSugarSync(QObject *parent = nullptr);
    ~FakeSugarSync() override;

    // Serves HTTPS with this configuration (before start()).
    void setTls(const QSslConfiguration &configuration);
    bool start(QString *error = nullptr);
    QUrl baseUrl() const;
    net::HttpServer &server() { return *m_server; }

    QString applicationId = QStringLiteral("/sc/7/1");
    QString accessKeyId = QStringLiteral("fake-access-key");
    QString privateAccessKey = QStringLiteral("fake-private-key");
    int pageSize = 1000; // the most entries of a page, whatever max asks

    void addAccount(const QString &username, const QString &password);
    QString magicBriefcase() const { return m_magicBriefcase; }
    QUrl folderRef(const QString &id) const;
    QUrl fileRef(const QString &id) const;

    QString addFolder(const QString &parentId, const QString &name);
    QString addFile(const QString &parentId, const QString &name, const QByteArray &bytes,
                    const QString &lastModified = QStringLiteral("2013-05-14T09:30:00.000-07:00"));
    // A file entry without data yet (as a creation makes it).
    QString addEmptyEntry(const QString &parentId, const QString &name);
    QList<Item> children(const QString &folderId) const;
    Item item(const QString &id) const { return m_items.value(id); }
    bool contains(const QString &id) const { return m_items.contains(id); }
    QByteArray data(const QString &id) const;
    QString dataPath(const QString &id) const;
    // Entries below a folder (any depth) of that display name.
    QList<Item> find(const QString &displayName) const;

    void inject(Route route, const Fault &fault, int times = 1);
    void clearFaults();
    void revokeRefreshTokens();
    // A valid access token, as the authorization answer gives one (for other clients, e.g. curl).
    QString issueAccessToken();
    void expireAccessTokens();

    struct Seen {
        Route route = Route::Other;
        QByteArray method;
        QByteArray target;
        QByteArray authorization;
        QByteArray contentType;
        QByteArray userAgent;
        qint64 bodyBytes = 0;
        int status = 0;
    };
    const QList<Seen> &requests() const { return m_seen; }
    int count(Route route) const;
    // Passwords of app-authorization requests, as the server read them from the XML.
    QStringList passwordsSeen;
    int refreshTokensIssued() const { return m_refreshIssued; }
    // Every refresh and access token issued.
    QStringList issuedSecrets() const { return m_issued; }

private:
    void headersReceived(net::HttpExchange &exchange) override;
    void requestReceived(net::HttpExchange &exchange) override;
    void answer(net::HttpExchange &ex, net::HttpResponse response);
    Route routeOf(const net::HttpRequest &r) const;
    bool takeFault(Route route, Fault *fault);
    QString newId();

    void appAuthorization(net::HttpExchange &ex, const Fault *fault);
    void authorization(net::HttpExchange &ex, const Fault *fault);
    void user(net::HttpExchange &ex);
    void contents(net::HttpExchange &ex, const QString &folderId);
    void create(net::HttpExchange &ex, const QString &folderId, const Fault *fault);
    void putData(net::HttpExchange &ex, const QString &fileId);
    void getData(net::HttpExchange &ex, const QString &fileId, const Fault *fault);
    void remove(net::HttpExchange &ex, const QString &id);

    QTemporaryDir m_dir;
    net::HttpServer *m_server;
    QHash<QString, QString> m_accounts; // user -> password
    QSet<QString> m_refreshTokens;
    QSet<QString> m_accessTokens;
    QHash<QString, Item> m_items;
    QStringList m_order; // ids in the order made
    QString m_magicBriefcase;
    FaultQueue<Route, Fault> m_faults;
    QList<Seen> m_seen;
    int m_next = 1;
    int m_refreshIssued = 0;
    QStringList m_issued;
};

} // namespace services::fake
