/*
 * Runs a loopback HTTP imitation of a cloud file-storage API. It keeps a tree of folders, files
 * and web links in memory and stores file contents as files under a store directory. Requests on
 * the main server pass through headersReceived, which logs each one in m_seen and spools upload
 * bodies to disk. They then reach requestReceived, which routes the path, checks the bearer token,
 * applies any injected fault and dispatches to routeRequest or the upload handlers. A content
 * request is answered with a redirect to a random link on a second server, where serveDownload
 * streams the bytes. Chunked uploads keep Session state from createSession through part to commit.
 */
#include "platform/services/fake/FakeBox.h"

#include "platform/services/FileDigest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace services::fake {

namespace {

// Chunk size for the streamed copy and hash loops: 1 MiB, so large bodies are processed piece by
// piece rather than read whole.
constexpr qint64 kBlock = 1 << 20;

// Serialises compactly and labels the body as JSON; every JSON reply in this file is built through
// here.
net::HttpResponse jsonAnswer(int status, const QJsonObject &o)
{
    return net::HttpResponse::bytes(status, QJsonDocument(o).toJson(QJsonDocument::Compact), "application/json");
}

// A random 64-bit value written in base 36, so at most 13 characters; used for request ids,
// download links and, upper-cased, session ids.
QString randomToken()
{
    return QString::number(QRandomGenerator::global()->generate64(), 36);
}

// Copies a range of one file to a new file; the SHA-1 of the range, or empty on failure.
QByteArray copyRange(const QString &from, qint64 offset, qint64 length, const QString &to)
{
    // A failed open or seek on either side returns an empty digest at once, which callers read as
    // failure.
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly) || !in.seek(offset) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QByteArray();
    Sha1 h;
    QByteArray block(kBlock, Qt::Uninitialized);
    // A short or failed read before the requested length is used up aborts with an empty result,
    // so a truncated source never yields a digest.
    while (length > 0) {
        const qint64 n = in.read(block.data(), std::min(length, kBlock));
        if (n <= 0 || out.write(block.constData(), n) != n)
            return QByteArray();
        h.addData(block.constData(), n);
        length -= n;
    }
    return h.result();
}

qint64 indexOf(QFile &file, const QByteArray &needle, qint64 from, qint64 to)
{
    // Small searches only (the part heads); the file part's end is found from the back.
    if (!file.seek(from))
        return -1;
    // Only the first 64 KiB after `from` is searched, so a needle lying further on is reported as
    // -1; the result is an absolute file offset, not an offset into the window.
    const QByteArray window = file.read(std::min<qint64>(to - from, 64 * 1024));
    const qsizetype at = window.indexOf(needle);
    return at < 0 ? -1 : from + at;
}

} // namespace

// Two servers: the API server dispatches through the HttpHandler overrides below, and the download
// server sends everything to serveDownload, so redirect targets live on a different origin.
FakeBox::FakeBox(QObject *parent)
    : QObject(parent)
    , m_server(new net::HttpServer(this))
    , m_downloads(new net::HttpServer(this))
    , m_auth(new FakeAuthorizationServer(this))
{
    m_server->options().address = QHostAddress::LocalHost;
    m_server->options().maxMemoryBody = 1 << 20;
    m_server->setHandler(static_cast<net::HttpHandler *>(this));
    m_downloads->options().address = QHostAddress::LocalHost;
    m_downloads->setHandler([this](net::HttpExchange &ex) { serveDownload(ex); });
    // Fixed client credentials the authorization server accepts; refresh tokens are single-use, so
    // a refresh token that has already been spent is not honoured again.
    m_auth->clientId = QStringLiteral("fakeboxclientid0123456789abcdefgh");
    m_auth->clientSecret = QStringLiteral("FakeBoxClientSecret0123456789abc");
    m_auth->singleUseRefreshTokens = true;
    // The root folder has id "0" and an empty parent. It is put into m_items but not into m_order,
    // so children() never lists it and the Delete route refuses it.
    m_items.insert(QStringLiteral("0"), Item{QStringLiteral("folder"), QStringLiteral("0"), QStringLiteral("All Files"),
                                             QString(), QDateTime::currentDateTimeUtc(), 0, QString()});
}

FakeBox::~FakeBox()
{
    // Both listeners are closed explicitly before the member servers, which are children of this
    // object, are destroyed.
    m_server->close();
    m_downloads->close();
}

bool FakeBox::start(QString *error)
{
    // Short-circuits: if the API server fails to listen, the download server is not started and
    // `error` holds the first failure.
    return m_server->listen(error) && m_downloads->listen(error);
}

void FakeBox::setTls(const QSslConfiguration &configuration)
{
    // The same TLS configuration goes to both servers, so download redirects use the same scheme
    // as the API origin.
    m_server->options().tls = configuration;
    m_downloads->options().tls = configuration;
}

QUrl FakeBox::baseUrl() const
{
    return loopbackOrigin(*m_server);
}

QUrl FakeBox::uploadBaseUrl() const
{
    // Uploads go to the same origin under /api; routeOf strips that prefix again and marks the
    // request as an upload route.
    return QUrl(baseUrl().toString() + QStringLiteral("/api"));
}

void FakeBox::inject(Route route, const Fault &fault, int times)
{
    m_faults.inject(route, fault, times);
}

bool FakeBox::takeFault(Route route, Fault *fault)
{
    return m_faults.take(route, fault);
}

int FakeBox::count(Route route) const
{
    // Counts the entries of m_seen for one route, including download hits that serveDownload logs.
    return countRoute(m_seen, route);
}

net::HttpResponse FakeBox::error(int status, const QByteArray &code, const QString &message)
{
    // Error body shape shared by every failing route: type, numeric status, string code, message
    // and a fresh random request_id.
    return jsonAnswer(status, {{QStringLiteral("type"), QStringLiteral("error")},
                               {QStringLiteral("status"), status},
                               {QStringLiteral("code"), QString::fromLatin1(code)},
                               {QStringLiteral("message"), message},
                               {QStringLiteral("request_id"), randomToken()}});
}

QString FakeBox::newId()
{
    // Pre-increment, so ids start one above the counter's initial value, and the root keeps "0".
    return QString::number(++m_nextId);
}

QString FakeBox::addFolder(const QString &parentId, const QString &name)
{
    const QString id = newId();
    m_items.insert(id, Item{QStringLiteral("folder"), id, name, parentId, QDateTime::currentDateTimeUtc(), 0, QString()});
    m_order.append(id);
    return id;
}

QString FakeBox::addFile(const QString &parentId, const QString &name, const QByteArray &bytes)
{
    // Writes the bytes to a fresh spool file and hands it to storeFile, which moves it into place;
    // an unwritable spool yields an empty id.
    const QString spool = m_store.filePath(QStringLiteral("in-%1").arg(++m_spool));
    QFile f(spool);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    f.write(bytes);
    f.close();
    return storeFile(parentId, name, spool);
}

QString FakeBox::addWebLink(const QString &parentId, const QString &name)
{
    const QString id = newId();
    m_items.insert(id,
                   Item{QStringLiteral("web_link"), id, name, parentId, QDateTime::currentDateTimeUtc(), 0, QString()});
    m_order.append(id);
    return id;
}

// Moves an already written spool file into the store under a new id. Callers that hashed the
// content while copying pass its SHA-1 to avoid a second read; an empty sha1 makes this hash the
// whole stored file.
QString FakeBox::storeFile(const QString &parent, const QString &name, const QString &bytesFile, const QByteArray &sha1)
{
    const QString id = newId();
    const QString path = bytesPath(id);
    // The target is removed first because QFile::rename refuses to overwrite an existing file; a
    // failed rename returns an empty id and leaves no item.
    QFile::remove(path);
    if (!QFile::rename(bytesFile, path))
        return QString();
    const qint64 size = QFileInfo(path).size();
    const QByteArray digest = sha1.isEmpty() ? fileSha1(path, 0, size) : sha1;
    m_items.insert(id, Item{QStringLiteral("file"), id, name, parent, QDateTime::currentDateTimeUtc(), size,
                            QString::fromLatin1(digest.toHex())});
    m_order.append(id);
    return id;
}

// Every item id maps to "file-<id>" in the store, even for folders and web links, which simply
// have no such file.
QString FakeBox::bytesPath(const QString &fileId) const
{
    return m_store.filePath(QStringLiteral("file-") + fileId);
}

QByteArray FakeBox::bytes(const QString &fileId) const
{
    QFile f(bytesPath(fileId));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Walks m_order rather than the QHash so listings keep creation order; ids in m_order whose item
// is gone are skipped.
QList<FakeBox::Item> FakeBox::children(const QString &folderId) const
{
    QList<Item> list;
    for (const QString &id : m_order) {
        const auto it = m_items.constFind(id);
        if (it != m_items.constEnd() && it->parent == folderId)
            list.append(*it);
    }
    return list;
}

// Exact, case-sensitive match, returning the first child in creation order with that name, or
// empty if none.
QString FakeBox::childId(const QString &folderId, const QString &name) const
{
    for (const Item &i : children(folderId))
        if (i.name == name)
            return i.id;
    return QString();
}

// Case-insensitive, unlike childId, so "Report" blocks a new "report" in the same folder; used by
// every create and upload path to produce 409.
bool FakeBox::nameTaken(const QString &parent, const QString &name) const
{
    for (const Item &i : children(parent))
        if (i.name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Depth-first: children are removed before their parent, so no item is left pointing at a removed
// folder. QFile::remove on a folder's absent bytes file just returns false.
void FakeBox::removeTree(const QString &id)
{
    for (const Item &child : children(id))
        removeTree(child.id);
    QFile::remove(bytesPath(id));
    m_items.remove(id);
    m_order.removeAll(id);
}

QJsonObject FakeBox::itemJson(const Item &item) const
{
    // etag is always "0"; modified_at is ISO-8601 in UTC as stored.
    QJsonObject o{{QStringLiteral("type"), item.type},
                  {QStringLiteral("id"), item.id},
                  {QStringLiteral("name"), item.name},
                  {QStringLiteral("modified_at"), item.modified.toString(Qt::ISODate)},
                  {QStringLiteral("etag"), QStringLiteral("0")}};
    if (item.type == QLatin1String("file")) {
        // The size is written as a JSON number (a double); folders report 0 and web links carry no
        // size or sha1 at all.
        o.insert(QStringLiteral("size"), double(item.size));
        o.insert(QStringLiteral("sha1"), item.sha1);
    } else if (item.type == QLatin1String("folder")) {
        o.insert(QStringLiteral("size"), 0);
    }
    return o;
}

void FakeBox::setDetails(const QString &id, const QString &description, int commentCount)
{
    // Details for unknown ids are dropped; the Info route falls back to an empty description and a
    // comment count of 0 for items that have none.
    if (m_items.contains(id))
        m_details.insert(id, {description, commentCount});
}

// ---- routing ------------------------------------------------------------------------------------------

namespace {
// Result of matching a request line. When known is false the route value means nothing and the
// request gets a 404.
struct Routed {
    FakeBox::Route route = FakeBox::Route::Me;
    bool known = false;
    QStringList parts; // path components after /2.0 (or /api/2.0)
};

// Example: PUT /api/2.0/files/upload_sessions/AB12 drops "/api", then "/2.0/", giving parts
// {"files","upload_sessions","AB12"}, which matches the Part shape.
Routed routeOf(const QByteArray &method, const QByteArray &path)
{
    using R = FakeBox::Route;
    Routed r;
    QByteArray p = path;
    const bool upload = p.startsWith("/api/2.0/");
    if (upload)
        p = p.mid(4);
    // Token paths are recognised with or without the /api prefix and before the version check, so
    // they bypass the shape table.
    if (p.startsWith("/oauth2/")) {
        r.route = R::Token;
        r.known = true;
        return r;
    }
    if (!p.startsWith("/2.0/"))
        return r;
    // Each component is percent-decoded separately, after splitting, so an encoded slash stays
    // inside a single component.
    for (const QByteArray &c : p.mid(5).split('/'))
        r.parts << QString::fromUtf8(net::percentDecode(c));
    const QStringList &s = r.parts;
    // A shape matches only when the component count is equal and every non-null entry matches
    // exactly; nullptr accepts any value. A trailing slash adds an empty component, so
    // /2.0/users/me/ matches nothing.
    auto is = [&](std::initializer_list<const char *> shape) {
        if (s.size() != qsizetype(shape.size()))
            return false;
        int i = 0;
        for (const char *c : shape) {
            if (c && s.at(i) != QLatin1String(c))
                return false;
            ++i;
        }
        return true;
    };
    r.known = true;
    // Upload routes exist only under /api and the rest only without it, so the same path with the
    // wrong prefix is unknown.
    if (upload && method == "POST" && is({"files", "content"}))
        r.route = R::Upload;
    else if (upload && method == "POST" && is({"files", "upload_sessions"}))
        r.route = R::Session;
    else if (upload && method == "PUT" && is({"files", "upload_sessions", nullptr}))
        r.route = R::Part;
    else if (upload && method == "POST" && is({"files", "upload_sessions", nullptr, "commit"}))
        r.route = R::Commit;
    else if (upload && method == "DELETE" && is({"files", "upload_sessions", nullptr}))
        r.route = R::Abort;
    else if (!upload && method == "GET" && is({"users", "me"}))
        r.route = R::Me;
    else if (!upload && method == "GET" && is({"folders", nullptr}))
        r.route = R::Folder;
    else if (!upload && method == "GET" && is({"folders", nullptr, "items"}))
        r.route = R::Items;
    else if (!upload && method == "POST" && is({"folders"}))
        r.route = R::CreateFolder;
    else if (!upload && method == "DELETE"
             && (is({"folders", nullptr}) || is({"files", nullptr}) || is({"web_links", nullptr})))
        r.route = R::Delete;
    else if (!upload && method == "GET" && is({"files", nullptr, "content"}))
        r.route = R::Content;
    else if (!upload && method == "GET" && is({"files", nullptr, "thumbnail.png"}))
        r.route = R::Thumbnail;
    else if (!upload && method == "GET" && (is({"files", nullptr}) || is({"web_links", nullptr})))
        r.route = R::Info;
    else
        r.known = false;
    return r;
}
} // namespace

// Runs before the body is read. The request is logged now and its index kept on the exchange so
// answer can add the status later.
void FakeBox::headersReceived(net::HttpExchange &ex)
{
    const net::HttpRequest &r = ex.request();
    const Routed routed = routeOf(r.method, r.path);
    Seen seen;
    seen.route = routed.route;
    seen.method = r.method;
    seen.path = r.path;
    seen.query = r.query;
    seen.authorization = r.header("Authorization");
    seen.contentMd5 = r.header("Content-MD5");
    seen.digest = r.header("Digest");
    m_seen.append(seen);
    ex.setProperty("seen", int(m_seen.size() - 1));
    // Direct uploads and parts are spooled to a file in the store; all other bodies are read into
    // memory.
    if (routed.known && (routed.route == Route::Upload || routed.route == Route::Part)) {
        ex.readBodyToFile(m_store.filePath(QStringLiteral("in-%1").arg(++m_spool)));
        return;
    }
    ex.readBodyToMemory();
}

void FakeBox::answer(net::HttpExchange &ex, net::HttpResponse response)
{
    // A stale or missing index leaves m_seen untouched rather than writing out of range.
    const int index = ex.property("seen").toInt();
    if (index >= 0 && index < m_seen.size())
        m_seen[index].status = response.status;
    // The spooled request body is deleted before responding; handlers that keep the content have
    // already copied or hashed it by then.
    if (!ex.request().bodyFile.isEmpty())
        QFile::remove(ex.request().bodyFile);
    ex.respond(std::move(response));
}

void FakeBox::requestReceived(net::HttpExchange &ex)
{
    const net::HttpRequest &r = ex.request();
    const Routed routed = routeOf(r.method, r.path);
    // Token requests go to the authorization server with the prefix it should strip; if it
    // declines, a plain-text 404 is sent.
    if (routed.known && routed.route == Route::Token) {
        const QByteArray prefix = r.path.startsWith("/api/") ? "/api/oauth2" : "/oauth2";
        if (!m_auth->handle(ex, prefix))
            answer(ex, net::HttpResponse::bytes(404, "not found", "text/plain"));
        return;
    }
    // Unknown routes get 404 before any token check, so they never produce a 401.
    if (!routed.known) {
        answer(ex, error(404, "not_found", QStringLiteral("Not Found")));
        return;
    }
    const QString token = m_auth->bearerOf(r);
    // Any token state other than Valid gets an empty 401 with a bearer challenge, before any fault
    // is consumed.
    if (m_auth->check(token) != FakeAuthorizationServer::TokenState::Valid) {
        net::HttpResponse denied = net::HttpResponse::bytes(401, QByteArray());
        denied.headers.set("WWW-Authenticate", "Bearer realm=\"Service\", error=\"invalid_token\"");
        answer(ex, denied);
        return;
    }
    Fault fault;
    // A fault is consumed even when its status is 0; such a fault only carries transfer settings,
    // which travel on through the "cut" property.
    if (takeFault(routed.route, &fault) && fault.status != 0) {
        QByteArray code = fault.code;
        if (code.isEmpty())
            code = fault.status == 409   ? "item_name_in_use"
                   : fault.status == 404 ? "not_found"
                   : fault.status >= 500 ? "internal_server_error"
                                         : "bad_request";
        net::HttpResponse response = error(fault.status, code, QStringLiteral("injected"));
        // A negative retryAfterSeconds omits the header; the injected delay is passed to the
        // response as delayMs.
        if (fault.retryAfterSeconds >= 0)
            response.headers.set("Retry-After", QByteArray::number(fault.retryAfterSeconds));
        response.delayMs = fault.delayMs;
        answer(ex, response);
        return;
    }
    ex.setProperty("cut", fault.cutAfterBodyBytes);
    routeRequest(ex, routed.route, routed.parts);
}

void FakeBox::routeRequest(net::HttpExchange &ex, Route route, const QStringList &parts)
{
    const net::HttpRequest &r = ex.request();
    // Query parameters as a flat map; missing keys read as empty strings, which toInt turns into
    // 0.
    const QHash<QString, QString> query = formFields(r.query);
    switch (route) {
    case Route::Me:
        answer(ex, jsonAnswer(200, {{QStringLiteral("type"), QStringLiteral("user")},
                                    {QStringLiteral("id"), userId},
                                    {QStringLiteral("name"), userName},
                                    {QStringLiteral("login"), QStringLiteral("ann@example.com")}}));
        return;
    case Route::Folder: {
        // parts.value(1) is the id after "folders"; a file or web-link id is rejected the same way
        // as a missing id.
        const auto it = m_items.constFind(parts.value(1));
        if (it == m_items.constEnd() || it->type != QLatin1String("folder")) {
            answer(ex, error(404, "not_found", QStringLiteral("Not Found")));
            return;
        }
        answer(ex, jsonAnswer(200, itemJson(*it)));
        return;
    }
    case Route::Items: {
        const auto it = m_items.constFind(parts.value(1));
        if (it == m_items.constEnd() || it->type != QLatin1String("folder")) {
            answer(ex, error(404, "not_found", QStringLiteral("Not Found")));
            return;
        }
        // limit defaults to 100 and is clamped to 1..1000; a negative offset becomes 0. With 230
        // children, offset 150 and limit 100, entries 150..229 are returned (80 items) and
        // total_count is 230.
        const int limit = std::clamp(query.value(QStringLiteral("limit"), QStringLiteral("100")).toInt(), 1, 1000);
        const int offset = std::max(0, query.value(QStringLiteral("offset")).toInt());
        const QList<Item> all = children(it->id);
        QJsonArray entries;
        for (qsizetype i = offset; i < all.size() && i < offset + limit; ++i)
            entries.append(itemJson(all.at(i)));
        answer(ex, jsonAnswer(200, {{QStringLiteral("total_count"), int(all.size())},
                                    {QStringLiteral("entries"), entries},
                                    {QStringLiteral("offset"), offset},
                                    {QStringLiteral("limit"), limit}}));
        return;
    }
    case Route::CreateFolder: {
        const QJsonObject o = QJsonDocument::fromJson(r.body).object();
        const QString name = o.value(QStringLiteral("name")).toString();
        const QString parent = o.value(QStringLiteral("parent")).toObject().value(QStringLiteral("id")).toString();
        // The parent must be an existing item of any type, and the name must be non-empty and free
        // of '/'.
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || !m_items.contains(parent)) {
            answer(ex, error(400, "bad_request", QStringLiteral("Bad Request")));
            return;
        }
        if (nameTaken(parent, name)) {
            answer(ex, error(409, "item_name_in_use", QStringLiteral("Item with the same name already exists")));
            return;
        }
        // 201 with the new folder's JSON, read back from m_items after addFolder inserted it.
        answer(ex, jsonAnswer(201, itemJson(m_items.value(addFolder(parent, name)))));
        return;
    }
    case Route::Delete: {
        const QString kind = parts.value(0);
        const auto it = m_items.constFind(parts.value(1));
        // The URL's collection decides the expected type, so deleting a file id through /folders/
        // gives 404.
        const QString type = kind == QLatin1String("folders") ? QStringLiteral("folder")
                             : kind == QLatin1String("files") ? QStringLiteral("file")
                                                              : QStringLiteral("web_link");
        if (it == m_items.constEnd() || it->type != type || it->id == QLatin1String("0")) {
            answer(ex, error(404, "not_found", QStringLiteral("Not Found")));
            return;
        }
        // A non-empty folder is only removed when recursive is exactly "true"; otherwise 400
        // folder_not_empty.
        if (type == QLatin1String("folder") && !children(it->id).isEmpty()
            && query.value(QStringLiteral("recursive")) != QLatin1String("true")) {
            answer(ex, error(400, "folder_not_empty", QStringLiteral("Cannot delete - folder not empty")));
            return;
        }
        removeTree(it->id);
        answer(ex, net::HttpResponse::bytes(204, QByteArray()));
        return;
    }
    case Route::Info: {
        const auto it = m_items.constFind(parts.value(1));
        const QString type = parts.value(0) == QLatin1String("files") ? QStringLiteral("file")
                                                                      : QStringLiteral("web_link");
        if (it == m_items.constEnd() || it->type != type) {
            answer(ex, error(404, "not_found", QStringLiteral("Not Found")));
            return;
        }
        QJsonObject o = itemJson(*it);
        // Items without details get a default pair, so description is empty and comment_count is
        // 0.
        const QPair<QString, int> details = m_details.value(it->id);
        o.insert(QStringLiteral("description"), details.first);
        o.insert(QStringLiteral("created_at"), it->modified.toString(Qt::ISODate));
        o.insert(QStringLiteral("owned_by"), QJsonObject{{QStringLiteral("type"), QStringLiteral("user")},
                                                         {QStringLiteral("id"), userId},
                                                         {QStringLiteral("name"), userName},
                                                         {QStringLiteral("login"), QStringLiteral("ann@example.com")}});
        // Files report a comment count; web links instead report a URL built from their name.
        if (type == QLatin1String("file"))
            o.insert(QStringLiteral("comment_count"), details.second);
        else
            o.insert(QStringLiteral("url"), QStringLiteral("https://example.com/") + it->name);
        answer(ex, jsonAnswer(200, o));
        return;
    }
    case Route::Content: {
        const auto it = m_items.constFind(parts.value(1));
        if (it == m_items.constEnd() || it->type != QLatin1String("file")) {
            answer(ex, error(404, "not_found", QStringLiteral("Not Found")));
            return;
        }
        // notReady counts down once per content request, answering 202 with Retry-After each time
        // before any link is handed out.
        if (notReady > 0) {
            --notReady;
            net::HttpResponse wait = net::HttpResponse::bytes(202, QByteArray());
            wait.headers.set("Retry-After", QByteArray::number(retryAfterSeconds));
            answer(ex, wait);
            return;
        }
        // The download keeps the cut length from the Content fault unless a Download fault is
        // queued, which then replaces it entirely.
        Fault fault;
        fault.cutAfterBodyBytes = ex.property("cut").toLongLong();
        Fault download;
        if (takeFault(Route::Download, &download))
            fault = download;
        const QString link = randomToken();
        // The link is stored with the item id and fault; serveDownload does not remove it, so the
        // same link can be fetched again.
        m_links.insert(link, {it->id, fault});
        net::HttpResponse hop = net::HttpResponse::bytes(302, QByteArray());
        hop.headers.set("Location", (loopbackOrigin(*m_downloads).toString() + QStringLiteral("/d/") + link).toLatin1());
        answer(ex, hop);
        return;
    }
    case Route::Thumbnail: {
        const auto it = m_items.constFind(parts.value(1));
        if (it == m_items.constEnd() || it->type != QLatin1String("file")) {
            answer(ex, error(404, "not_found", QStringLiteral("Not Found")));
            return;
        }
        // Box's sizes lie between 32 and 320 pixels.
        const QHash<QString, QString> query = formFields(ex.request().query);
        for (const char *key : {"min_height", "min_width"}) {
            bool ok = false;
            const int size = query.value(QLatin1String(key)).toInt(&ok);
            if (!ok || size < 32 || size > 320) {
                answer(ex, error(400, "bad_request", QStringLiteral("Invalid thumbnail size")));
                return;
            }
        }
        const QByteArray placeholder = baseUrl().toString().toUtf8() + "/stock/file.png";
        // thumbnailWaits yields 202 with the placeholder URL as Location; once spent, files
        // without a stored image redirect to the placeholder, and those with one get the PNG.
        if (thumbnailWaits > 0) {
            --thumbnailWaits;
            net::HttpResponse wait = net::HttpResponse::bytes(202, QByteArray());
            wait.headers.set("Retry-After", QByteArray::number(retryAfterSeconds));
            wait.headers.set("Location", placeholder);
            answer(ex, wait);
            return;
        }
        if (!m_thumbnails.contains(it->id)) {
            net::HttpResponse none = net::HttpResponse::bytes(302, QByteArray());
            none.headers.set("Location", placeholder);
            answer(ex, none);
            return;
        }
        net::HttpResponse png = net::HttpResponse::bytes(200, m_thumbnails.value(it->id));
        png.headers.set("Content-Type", "image/png");
        answer(ex, png);
        return;
    }
    case Route::Upload:
        upload(ex);
        return;
    case Route::Session:
        createSession(ex);
        return;
    case Route::Part:
        part(ex, parts.value(2));
        return;
    case Route::Commit:
        commit(ex, parts.value(2));
        return;
    case Route::Abort:
        // Aborting deletes the session's file and forgets the session; an unknown id gives 404.
        if (m_sessions.contains(parts.value(2))) {
            QFile::remove(m_sessions.take(parts.value(2)).file);
            answer(ex, net::HttpResponse::bytes(204, QByteArray()));
        } else {
            answer(ex, error(404, "not_found", QStringLiteral("Not Found")));
        }
        return;
    // Token is handled in requestReceived and Download only on the other server, so reaching here
    // falls through to 404.
    case Route::Token:
    case Route::Download:
        break;
    }
    answer(ex, error(404, "not_found", QStringLiteral("Not Found")));
}

// ---- transfers ------------------------------------------------------------------------------------------

void FakeBox::upload(net::HttpExchange &ex)
{
    const net::HttpRequest &r = ex.request();
    const QByteArray type = r.header("Content-Type");
    const qsizetype b = type.indexOf("boundary=");
    // Takes everything after "boundary=" and strips one pair of surrounding quotes, so
    // boundary="xyz" becomes xyz.
    QByteArray boundary = b < 0 ? QByteArray() : type.mid(b + 9).trimmed();
    if (boundary.startsWith('"') && boundary.endsWith('"') && boundary.size() >= 2)
        boundary = boundary.mid(1, boundary.size() - 2);
    QFile body(r.bodyFile);
    if (!type.startsWith("multipart/form-data") || boundary.isEmpty() || !body.open(QIODevice::ReadOnly)) {
        answer(ex, error(400, "bad_request", QStringLiteral("multipart/form-data expected")));
        return;
    }
    const qint64 size = body.size();
    // Expected layout: --boundary CRLF, attributes head, blank line, JSON, CRLF --boundary CRLF,
    // file head, blank line, content, then CRLF --boundary-- CRLF as the last bytes.
    const QByteArray separator = "--" + boundary;
    // The first part: the attributes (Box needs them before the file).
    const qint64 firstHeadEnd = indexOf(body, "\r\n\r\n", 0, size);
    body.seek(0);
    const QByteArray firstHead = firstHeadEnd < 0 ? QByteArray() : body.read(firstHeadEnd);
    // The first head must open with the separator line and name the attributes part, so a form
    // with the file first is rejected.
    if (!firstHead.startsWith(separator + "\r\n") || !firstHead.contains("name=\"attributes\"")) {
        answer(ex, error(400, "bad_request", QStringLiteral("The attributes must come before the file")));
        return;
    }
    const qint64 attrStart = firstHeadEnd + 4;
    const qint64 attrEnd = indexOf(body, "\r\n" + separator + "\r\n", attrStart, size);
    if (attrEnd < 0) {
        answer(ex, error(400, "bad_request", QStringLiteral("Malformed form")));
        return;
    }
    body.seek(attrStart);
    const QJsonObject attributes = QJsonDocument::fromJson(body.read(attrEnd - attrStart)).object();
    // Skips the CRLF, the separator and its CRLF that follow the attributes JSON, landing on the
    // file part's head.
    const qint64 fileHeadStart = attrEnd + 2 + separator.size() + 2;
    const qint64 fileHeadEnd = indexOf(body, "\r\n\r\n", fileHeadStart, size);
    body.seek(fileHeadStart);
    const QByteArray fileHead = fileHeadEnd < 0 ? QByteArray() : body.read(fileHeadEnd - fileHeadStart);
    const QByteArray closing = "\r\n" + separator + "--\r\n";
    // The closing delimiter is checked at the very end of the body, so the content may hold any
    // bytes, including the boundary, without being searched.
    body.seek(std::max<qint64>(0, size - closing.size()));
    if (!fileHead.contains("name=\"file\"") || body.read(closing.size()) != closing) {
        answer(ex, error(400, "bad_request", QStringLiteral("Malformed form")));
        return;
    }
    const qint64 contentStart = fileHeadEnd + 4;
    // Example: with boundary xyz the closing is 11 bytes, so a 500-byte body whose content starts
    // at 200 has 289 content bytes.
    const qint64 contentLength = size - closing.size() - contentStart;
    const QString name = attributes.value(QStringLiteral("name")).toString();
    const QString parent = attributes.value(QStringLiteral("parent")).toObject().value(QStringLiteral("id")).toString();
    // A negative length means the heads overlap the closing delimiter; the parent must already
    // exist.
    if (name.isEmpty() || contentLength < 0 || !m_items.contains(parent)) {
        answer(ex, error(400, "bad_request", QStringLiteral("Bad Request")));
        return;
    }
    if (nameTaken(parent, name)) {
        answer(ex, error(409, "item_name_in_use", QStringLiteral("Item with the same name already exists")));
        return;
    }
    // One read of the content: copied out of the form and its digest taken.
    const QString spool = m_store.filePath(QStringLiteral("in-%1").arg(++m_spool));
    // A fresh spool file receives the content, which storeFile then renames into place with the
    // digest computed here.
    const QByteArray sha1 = copyRange(r.bodyFile, contentStart, contentLength, spool);
    if (sha1.isEmpty()) {
        QFile::remove(spool);
        answer(ex, error(500, "internal_server_error", QStringLiteral("store failed")));
        return;
    }
    // The header is optional; when present it is trimmed, lower-cased and compared with the hex
    // digest, and a mismatch gives 400 bad_digest.
    const QByteArray md5 = r.header("Content-MD5").trimmed().toLower();
    if (!md5.isEmpty() && md5 != sha1.toHex()) {
        QFile::remove(spool);
        answer(ex, error(400, "bad_digest", QStringLiteral("The specified content-md5 did not match what we received")));
        return;
    }
    const QString id = storeFile(parent, name, spool, sha1);
    answer(ex, jsonAnswer(201, {{QStringLiteral("total_count"), 1},
                                {QStringLiteral("entries"), QJsonArray{itemJson(m_items.value(id))}}}));
}

void FakeBox::createSession(net::HttpExchange &ex)
{
    const QJsonObject o = QJsonDocument::fromJson(ex.request().body).object();
    const QString folder = o.value(QStringLiteral("folder_id")).toString();
    const QString name = o.value(QStringLiteral("file_name")).toString();
    // A missing or non-numeric file_size reads as -1 and is rejected.
    const qint64 size = qint64(o.value(QStringLiteral("file_size")).toDouble(-1));
    if (name.isEmpty() || size < 0 || !m_items.contains(folder)) {
        answer(ex, error(400, "bad_request", QStringLiteral("Bad Request")));
        return;
    }
    if (nameTaken(folder, name)) {
        answer(ex, error(409, "item_name_in_use", QStringLiteral("Item with the same name already exists")));
        return;
    }
    const QString id = randomToken().toUpper();
    Session s;
    s.folder = folder;
    s.name = name;
    s.size = size;
    s.file = m_store.filePath(QStringLiteral("session-") + id);
    QFile f(s.file);
    // The session file is created at full size up front so parts can be written at their offsets
    // in any order.
    if (!f.open(QIODevice::WriteOnly) || !f.resize(size)) {
        answer(ex, error(500, "internal_server_error", QStringLiteral("no room")));
        return;
    }
    m_sessions.insert(id, s);
    const QString base = uploadBaseUrl().toString() + QStringLiteral("/2.0/files/upload_sessions/") + id;
    answer(ex, jsonAnswer(201, {{QStringLiteral("type"), QStringLiteral("upload_session")},
                                {QStringLiteral("id"), id},
                                {QStringLiteral("part_size"), double(partSize)},
                                {QStringLiteral("total_parts"), int((size + partSize - 1) / partSize)},
                                {QStringLiteral("num_parts_processed"), 0},
                                {QStringLiteral("session_endpoints"),
                                 QJsonObject{{QStringLiteral("upload_part"), base},
                                             {QStringLiteral("commit"), base + QStringLiteral("/commit")},
                                             {QStringLiteral("abort"), base}}}}));
}

void FakeBox::part(net::HttpExchange &ex, const QString &sessionId)
{
    const net::HttpRequest &r = ex.request();
    auto it = m_sessions.find(sessionId);
    if (it == m_sessions.end()) {
        answer(ex, error(404, "not_found", QStringLiteral("Not Found")));
        return;
    }
    // Content-Range: bytes a-b/total
    const QByteArray range = r.header("Content-Range").trimmed();
    const qsizetype dash = range.indexOf('-');
    const qsizetype slash = range.indexOf('/');
    bool ok1 = false, ok2 = false, ok3 = false;
    // Parses "bytes a-b/total"; the dash must come after at least one digit. For "bytes
    // 0-8388607/20000000" first is 0, last is 8388607 and total is 20000000.
    const qint64 first = range.startsWith("bytes ") && dash > 6 ? range.mid(6, dash - 6).toLongLong(&ok1) : -1;
    const qint64 last = dash > 0 && slash > dash ? range.mid(dash + 1, slash - dash - 1).toLongLong(&ok2) : -1;
    const qint64 total = slash > 0 ? range.mid(slash + 1).toLongLong(&ok3) : -1;
    const qint64 length = QFileInfo(r.bodyFile).size();
    const bool lastPart = last + 1 == it->size;
    // Parts must start on a part boundary, match the body length and the session size, and be
    // exactly one part size long unless they end at the last byte of the file.
    if (!ok1 || !ok2 || !ok3 || total != it->size || first % partSize != 0 || last - first + 1 != length
        || (!lastPart && length != partSize) || last >= it->size) {
        answer(ex, error(416, "requested_range_not_satisfiable", QStringLiteral("Bad Content-Range")));
        return;
    }
    const QByteArray digest = r.header("Digest").trimmed();
    const QByteArray sha = fileSha1(r.bodyFile, 0, length);
    // Digest must be "sha=" followed by base64 of the part's raw SHA-1; anything else gives 400
    // bad_digest.
    if (!digest.startsWith("sha=") || QByteArray::fromBase64(digest.mid(4)) != sha) {
        answer(ex, error(400, "bad_digest", QStringLiteral("The specified Digest did not match what we received")));
        return;
    }
    QFile out(it->file);
    QFile in(r.bodyFile);
    if (!out.open(QIODevice::ReadWrite) || !out.seek(first) || !in.open(QIODevice::ReadOnly)) {
        answer(ex, error(500, "internal_server_error", QStringLiteral("store failed")));
        return;
    }
    QByteArray block(kBlock, Qt::Uninitialized);
    for (qint64 n; (n = in.read(block.data(), kBlock)) > 0;)
        out.write(block.constData(), n);
    // A re-sent part replaces the earlier record for the same offset rather than adding a
    // duplicate.
    it->received.removeIf([&](const QPair<qint64, qint64> &p) { return p.first == first; });
    it->received.append({first, length});
    // The part id is the first eight hex digits of the part's SHA-1, upper-cased.
    const QString partId = QString::fromLatin1(sha.toHex().left(8)).toUpper();
    answer(ex, jsonAnswer(200, {{QStringLiteral("part"),
                                 QJsonObject{{QStringLiteral("part_id"), partId},
                                             {QStringLiteral("offset"), double(first)},
                                             {QStringLiteral("size"), double(length)},
                                             {QStringLiteral("sha1"), QString::fromLatin1(sha.toHex())}}}}));
}

void FakeBox::commit(net::HttpExchange &ex, const QString &sessionId)
{
    const auto it = m_sessions.constFind(sessionId);
    if (it == m_sessions.constEnd()) {
        answer(ex, error(404, "not_found", QStringLiteral("Not Found")));
        return;
    }
    const QJsonArray parts = QJsonDocument::fromJson(ex.request().body).object().value(QStringLiteral("parts")).toArray();
    qint64 covered = 0;
    // The listed parts must run back to back from offset 0, for example offsets 0, 8 MiB and 16
    // MiB, each starting where the last one ended.
    for (const QJsonValue &v : parts) {
        const QJsonObject p = v.toObject();
        if (qint64(p.value(QStringLiteral("offset")).toDouble(-1)) != covered) {
            answer(ex, error(400, "bad_request", QStringLiteral("Parts are missing or out of order")));
            return;
        }
        covered += qint64(p.value(QStringLiteral("size")).toDouble());
    }
    if (covered != it->size) {
        answer(ex, error(400, "bad_request", QStringLiteral("Parts do not cover the file")));
        return;
    }
    const QByteArray digest = ex.request().header("Digest").trimmed();
    // The whole session file is hashed and must match the request's sha= Digest header before
    // anything is stored.
    const QByteArray whole = fileSha1(it->file, 0, it->size);
    if (!digest.startsWith("sha=") || QByteArray::fromBase64(digest.mid(4)) != whole) {
        answer(ex, error(400, "bad_digest", QStringLiteral("The specified Digest did not match what we received")));
        return;
    }
    // commitWaits answers 202 after all checks pass, so the client may retry the same commit and
    // reach the same checks again.
    if (commitWaits > 0) {
        --commitWaits;
        net::HttpResponse wait = net::HttpResponse::bytes(202, QByteArray());
        wait.headers.set("Retry-After", QByteArray::number(retryAfterSeconds));
        answer(ex, wait);
        return;
    }
    // The name is checked again at commit time because another item with the same name may have
    // appeared since the session was opened.
    if (nameTaken(it->folder, it->name)) {
        answer(ex, error(409, "item_name_in_use", QStringLiteral("Item with the same name already exists")));
        return;
    }
    // The session is taken out only on success; storeFile then renames its file into the store
    // using the digest already computed.
    const Session s = m_sessions.take(sessionId);
    const QString id = storeFile(s.folder, s.name, s.file, whole);
    answer(ex, jsonAnswer(201, {{QStringLiteral("total_count"), 1},
                                {QStringLiteral("entries"), QJsonArray{itemJson(m_items.value(id))}}}));
}

void FakeBox::serveDownload(net::HttpExchange &ex)
{
    const net::HttpRequest &r = ex.request();
    // Each download request's Authorization header is kept in m_downloadAuth, so callers can see
    // whether credentials were sent to the download origin.
    m_downloadAuth.append(r.header("Authorization"));
    Seen seen;
    seen.route = Route::Download;
    seen.method = r.method;
    seen.path = r.path;
    seen.authorization = r.header("Authorization");
    // Drops the "/d/" prefix to get the link token; the prefix itself is checked just below.
    const QString link = QString::fromLatin1(r.path.mid(3));
    const auto found = m_links.constFind(link);
    if (!r.path.startsWith("/d/") || found == m_links.constEnd() || !m_items.contains(found->first)) {
        seen.status = 404;
        m_seen.append(seen);
        ex.respond(net::HttpResponse::bytes(404, "not found", "text/plain"));
        return;
    }
    const Fault fault = found->second;
    // A fault with a non-zero status fails the download with a plain-text body of that status.
    if (fault.status != 0) {
        seen.status = fault.status;
        m_seen.append(seen);
        ex.respond(net::HttpResponse::bytes(fault.status, "failed", "text/plain"));
        return;
    }
    auto file = net::OpenFile::open(bytesPath(found->first));
    if (!file) {
        ex.respond(net::HttpResponse::bytes(500, "gone", "text/plain"));
        return;
    }
    net::HttpResponse response;
    response.status = 200;
    response.headers.set("Content-Type", "application/octet-stream");
    // The file is streamed from disk; the fault's cut length, missing length header and rate limit
    // shape the transfer.
    response.body.appendFile(file);
    response.cutAfterBodyBytes = fault.cutAfterBodyBytes;
    response.withoutLength = fault.withoutLength;
    response.bytesPerSecond = fault.bytesPerSecond;
    seen.status = 200;
    m_seen.append(seen);
    ex.respond(response);
}

} // namespace services::fake
