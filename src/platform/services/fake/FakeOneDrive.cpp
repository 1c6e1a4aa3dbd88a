/*
 * Simulates a Microsoft Graph OneDrive over two loopback HTTP servers. The API origin checks
 * bearer tokens and serves the drive, item, children, folder, upload, copy and link routes. The
 * content origin serves downloads and upload-session fragments and asks for no token. Items sit in
 * an in-memory map keyed by id, and file bytes sit in blob files in a temporary directory, put in
 * place by renaming spool files. Each request is logged at header time as a Seen entry whose index
 * is stashed on the exchange, so answer() can record the status later; a fault taken at header
 * time is stashed by index the same way and read back when the request completes. Copies finish
 * only when their monitor URL has been polled more than copyPolls times.
 */
#include "platform/services/fake/FakeOneDrive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <cstdio>

#include <unistd.h>

namespace services::fake {

namespace {

// Every fragment except the last must be a whole multiple of this 320 KiB unit: 655360 bytes (two
// units) passes, 500000 is refused with 400.
constexpr qint64 kFragmentUnit = 320 * 1024;
// The largest fragment accepted at all, 60 MiB; a bigger one is refused even when it is the last.
constexpr qint64 kMaxFragment = 60LL * 1024 * 1024;

// Compact JSON with an application/json type, used for every JSON answer on both origins.
net::HttpResponse jsonAnswer(int status, const QJsonObject &o)
{
    return net::HttpResponse::bytes(status, QJsonDocument(o).toJson(QJsonDocument::Compact), "application/json");
}

// Graph's error shape {"error":{"code":...,"message":...}}, shared by graphError and by refused
// fragments, which need the body without a response.
QByteArray graphErrorBody(const QString &code, const QString &message)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), code},
                                                                           {QStringLiteral("message"), message}}}})
        .toJson(QJsonDocument::Compact);
}

net::HttpResponse graphError(int status, const QString &code, const QString &message)
{
    return net::HttpResponse::bytes(status, graphErrorBody(code, message), "application/json");
}

// The body a status fault gets when it brings none of its own; any status other than 401, 404, 409
// and 429 (for example 500 or 503) gets generalException.
QByteArray defaultFaultBody(int status)
{
    switch (status) {
    case 401:
        return R"({"error":{"code":"InvalidAuthenticationToken","message":"Access token has expired or is not yet valid."}})";
    case 404:
        return R"({"error":{"code":"itemNotFound","message":"The resource could not be found."}})";
    case 409:
        return R"({"error":{"code":"nameAlreadyExists","message":"The specified item name already exists."}})";
    case 429:
        return R"({"error":{"code":"activityLimitReached","message":"The app or user has been throttled."}})";
    default:
        return R"({"error":{"code":"generalException","message":"An unspecified error has occurred."}})";
    }
}

// Times are always turned to UTC with milliseconds, so a local-zone input still comes out with a Z
// suffix.
QString isoTime(const QDateTime &t)
{
    return t.toUTC().toString(Qt::ISODateWithMs);
}

// Percent-decodes a path segment and reads it as UTF-8; used for item ids, child names and session
// ids taken from paths.
QString decode(QByteArrayView encoded)
{
    return QString::fromUtf8(net::percentDecode(encoded));
}

bool validGraphName(const QString &name)
{
    if (name.trimmed().isEmpty())
        return false;
    for (const QChar c : name)
        if (QStringLiteral("/\\:*?\"<>|").contains(c) || c.unicode() < 0x20)
            return false;
    return true;
}

// "bytes 0-327679/1000000" -> start, end, total.
bool parseContentRange(const QByteArray &value, qint64 *start, qint64 *end, qint64 *total)
{
    if (!value.startsWith("bytes "))
        return false;
    const QByteArray spec = value.mid(6).trimmed();
    const qsizetype dash = spec.indexOf('-'), slash = spec.indexOf('/');
    // The dash needs at least one character before it, and the slash must come after the dash.
    if (dash <= 0 || slash <= dash)
        return false;
    bool a = false, b = false, c = false;
    *start = spec.left(dash).toLongLong(&a);
    *end = spec.mid(dash + 1, slash - dash - 1).toLongLong(&b);
    *total = spec.mid(slash + 1).toLongLong(&c);
    // Each number must parse and start <= end < total: "bytes 0-327679/1000000" gives 0, 327679,
    // 1000000; "bytes 0-10/10" and "bytes 5-4/10" both fail.
    return a && b && c && *start >= 0 && *end >= *start && *total > *end;
}

} // namespace

// A separate handler object for the content server, since FakeOneDrive is itself the API server's
// handler; it only forwards both callbacks to the content methods.
class FakeOneDrive::ContentHandler : public net::HttpHandler {
public:
    explicit ContentHandler(FakeOneDrive *fake)
        : m_fake(fake)
    {
    }
    void headersReceived(net::HttpExchange &ex) override { m_fake->contentHeaders(ex); }
    void requestReceived(net::HttpExchange &ex) override { m_fake->contentRequest(ex); }

private:
    FakeOneDrive *m_fake;
};

FakeOneDrive::FakeOneDrive(QObject *parent)
    : QObject(parent)
    , m_api(new net::HttpServer(this))
    , m_content(new net::HttpServer(this))
    , m_contentHandler(std::make_unique<ContentHandler>(this))
    , m_auth(new FakeAuthorizationServer(this))
{
    for (net::HttpServer *server : {m_api, m_content}) {
        server->options().address = QHostAddress::LocalHost;
        server->options().maxMemoryBody = 4 << 20;
    }
    // The cast picks the HttpHandler base, so the API server calls headersReceived and
    // requestReceived.
    m_api->setHandler(static_cast<net::HttpHandler *>(this));
    m_content->setHandler(m_contentHandler.get());
    m_auth->clientId = QStringLiteral("00000000-fake-onedrive-client");
    m_auth->accountId = QStringLiteral("fake-onedrive-user");
    // Root has the id "root" and an empty parent, so parentPathOf stops at it, itemJson gives it
    // no parentReference, and childNames leaves it out.
    Node root;
    root.id = QStringLiteral("root");
    root.name = QStringLiteral("root");
    root.folder = true;
    root.modified = QDateTime::currentDateTimeUtc();
    m_nodes.insert(root.id, root);
}

// Both servers are closed while the nodes, sessions and handler they call into still exist.
FakeOneDrive::~FakeOneDrive()
{
    m_api->close();
    m_content->close();
}

// The content server is started only if the API server started; error holds whichever failure came
// first.
bool FakeOneDrive::start(QString *error)
{
    return m_api->listen(error) && m_content->listen(error);
}

// Both origins take the same configuration, so baseUrl and contentUrl share a scheme.
void FakeOneDrive::setTls(const QSslConfiguration &configuration)
{
    m_api->options().tls = configuration;
    m_content->options().tls = configuration;
}

QUrl FakeOneDrive::baseUrl() const
{
    return loopbackOrigin(*m_api);
}
QUrl FakeOneDrive::contentUrl() const
{
    return loopbackOrigin(*m_content);
}

// ---- the drive ----------------------------------------------------------------------------------

QString FakeOneDrive::newId()
{
    // Ids look like "FAKE!<n>"; the part after '!' also names the blob file, so FAKE!7 is stored
    // as blob-7.
    return QStringLiteral("FAKE!%1").arg(m_nextId++);
}

// The parent and name are stored as given; the new folder gets a fresh id and the current time.
QString FakeOneDrive::addFolder(const QString &parentId, const QString &name)
{
    Node n;
    n.id = newId();
    n.name = name;
    n.parentId = parentId;
    n.folder = true;
    n.modified = QDateTime::currentDateTimeUtc();
    m_nodes.insert(n.id, n);
    return n.id;
}

QString FakeOneDrive::addFile(const QString &parentId, const QString &name, const QByteArray &bytes,
                              const QDateTime &modified)
{
    // The spool counter is shared with uploads and sessions, so no two spool names collide.
    const QString spool = m_store.path() + QStringLiteral("/in-%1").arg(++m_spoolCounter);
    QFile f(spool);
    // On a failed write no id is used up and an empty id is returned.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return QString();
    f.close();
    Node n;
    n.id = newId();
    n.name = name;
    n.parentId = parentId;
    n.size = bytes.size();
    // An invalid modified time stands for "now".
    n.modified = modified.isValid() ? modified.toUTC() : QDateTime::currentDateTimeUtc();
    n.file = m_store.path() + QStringLiteral("/blob-%1").arg(n.id.section('!', 1));
    QFile::rename(spool, n.file);
    m_nodes.insert(n.id, n);
    return n.id;
}

// Used by tests and by finished copies; the size is read from the source before linking, and an
// empty id means both the link and the copy failed.
QString FakeOneDrive::addFileFrom(const QString &parentId, const QString &name, const QString &sourcePath)
{
    Node n;
    n.id = newId();
    n.name = name;
    n.parentId = parentId;
    n.size = QFileInfo(sourcePath).size();
    n.modified = QDateTime::currentDateTimeUtc();
    n.file = m_store.path() + QStringLiteral("/blob-%1").arg(n.id.section('!', 1));
    // A hard link where it can be: big benchmark files are not copied.
    if (::link(QFile::encodeName(sourcePath).constData(), QFile::encodeName(n.file).constData()) != 0
        && !QFile::copy(sourcePath, n.file))
        return QString();
    m_nodes.insert(n.id, n);
    return n.id;
}

// Bumping the version changes the item's eTag and cTag; an unknown id is ignored.
void FakeOneDrive::rename(const QString &id, const QString &name)
{
    if (auto it = m_nodes.find(id); it != m_nodes.end()) {
        it->name = name;
        ++it->version;
    }
}

// Depth first: children go before their parent, each blob file is deleted, and an unknown id
// leaves nothing to take.
void FakeOneDrive::remove(const QString &id)
{
    for (const QString &child : childNames(id))
        remove(childId(id, child));
    const Node n = m_nodes.take(id);
    if (!n.file.isEmpty())
        QFile::remove(n.file);
}

// A linear, case-insensitive scan, so "Report.TXT" finds "report.txt"; an empty string means no
// such child.
QString FakeOneDrive::childId(const QString &parentId, const QString &name) const
{
    for (const Node &n : m_nodes)
        if (n.parentId == parentId && n.name.compare(name, Qt::CaseInsensitive) == 0)
            return n.id;
    return QString();
}

// Root is left out because its empty parentId would match a query for parent ""; names are sorted
// case-insensitively.
QStringList FakeOneDrive::childNames(const QString &parentId) const
{
    QStringList names;
    for (const Node &n : m_nodes)
        if (n.parentId == parentId && n.id != QLatin1String("root"))
            names << n.name;
    names.sort(Qt::CaseInsensitive);
    return names;
}

// The whole blob is read into memory; folders and unknown ids have no path and give an empty
// array.
QByteArray FakeOneDrive::bytesOf(const QString &id) const
{
    QFile f(filePathOf(id));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString FakeOneDrive::filePathOf(const QString &id) const
{
    return m_nodes.value(id).file;
}

// eTag and cTag are built from id and version, so every rename, move or replacement changes both.
// The top-level lastModifiedDateTime is the moment of the answer, while fileSystemInfo carries the
// node's stored time.
QJsonObject FakeOneDrive::itemJson(const Node &n) const
{
    QJsonObject o{
        {QStringLiteral("id"), n.id},
        {QStringLiteral("name"), n.name},
        {QStringLiteral("size"), double(n.size)},
        {QStringLiteral("eTag"), QStringLiteral("\"{%1},%2\"").arg(n.id).arg(n.version)},
        {QStringLiteral("cTag"), QStringLiteral("\"c:{%1},%2\"").arg(n.id).arg(n.version)},
        {QStringLiteral("lastModifiedDateTime"), isoTime(QDateTime::currentDateTimeUtc())},
        {QStringLiteral("fileSystemInfo"), QJsonObject{{QStringLiteral("createdDateTime"), isoTime(n.modified)},
                                                       {QStringLiteral("lastModifiedDateTime"), isoTime(n.modified)}}}};
    if (!n.parentId.isEmpty())
        o.insert(QStringLiteral("parentReference"),
                 QJsonObject{{QStringLiteral("driveId"), QStringLiteral("fake-drive")},
                             {QStringLiteral("id"), n.parentId},
                             {QStringLiteral("path"), parentPathOf(n)}});
    // childCount counts every node whose parent is this folder, trashed or not.
    if (n.folder) {
        int count = 0;
        for (const Node &c : m_nodes)
            count += c.parentId == n.id;
        o.insert(QStringLiteral("folder"), QJsonObject{{QStringLiteral("childCount"), count}});
    } else {
        o.insert(QStringLiteral("file"),
                 QJsonObject{{QStringLiteral("mimeType"), QStringLiteral("application/octet-stream")}});
    }
    return o;
}

// Walks the parents up to root: a file in A/B gives "/drive/root:/A/B", and a file directly in
// root gives "/drive/root:".
QString FakeOneDrive::parentPathOf(const Node &node) const
{
    QStringList names;
    for (QString id = node.parentId; !id.isEmpty() && id != QLatin1String("root");) {
        const Node parent = m_nodes.value(id);
        names.prepend(parent.name);
        id = parent.parentId;
    }
    return names.isEmpty() ? QStringLiteral("/drive/root:")
                           : QStringLiteral("/drive/root:/") + names.join(QLatin1Char('/'));
}

// Same format as the eTag in itemJson, so an If-Match value copied from an item answer compares
// equal.
QString FakeOneDrive::eTagOf(const QString &id) const
{
    return QStringLiteral("\"{%1},%2\"").arg(id).arg(m_nodes.value(id).version);
}

QString FakeOneDrive::cTagOf(const QString &id) const
{
    return QStringLiteral("\"c:{%1},%2\"").arg(id).arg(m_nodes.value(id).version);
}

net::HttpResponse FakeOneDrive::itemAnswer(int status, const Node &node) const
{
    return jsonAnswer(status, itemJson(node));
}

// Stores an uploaded spool under parent/name. A file already there (name matched
// case-insensitively) keeps its id, has its blob replaced and its version bumped, and *replaced is
// set. A folder of that name, or a failed rename, gives an empty id and leaves the spool for the
// caller to delete.
QString FakeOneDrive::storeFile(const QString &parentId, const QString &name, const QString &spool, bool *replaced)
{
    *replaced = false;
    const QString existing = childId(parentId, name);
    if (!existing.isEmpty()) {
        Node &n = m_nodes[existing];
        if (n.folder)
            return QString();
        // rename over an existing blob replaces it in one step, so a reader never sees a
        // half-written file.
        if (::rename(QFile::encodeName(spool).constData(), QFile::encodeName(n.file).constData()) != 0)
            return QString();
        n.size = QFileInfo(n.file).size();
        n.modified = QDateTime::currentDateTimeUtc();
        ++n.version;
        *replaced = true;
        return n.id;
    }
    Node n;
    n.id = newId();
    n.name = name;
    n.parentId = parentId;
    n.file = m_store.path() + QStringLiteral("/blob-%1").arg(n.id.section('!', 1));
    if (::rename(QFile::encodeName(spool).constData(), QFile::encodeName(n.file).constData()) != 0)
        return QString();
    n.size = QFileInfo(n.file).size();
    n.modified = QDateTime::currentDateTimeUtc();
    m_nodes.insert(n.id, n);
    return n.id;
}

// ---- faults and bookkeeping ---------------------------------------------------------------------

void FakeOneDrive::inject(Route route, const Fault &fault, int times)
{
    m_faults.inject(route, fault, times);
}

void FakeOneDrive::clearFaults()
{
    m_faults.clear();
}

bool FakeOneDrive::takeFault(Route route, Fault *fault)
{
    return m_faults.take(route, fault);
}

int FakeOneDrive::count(Route route) const
{
    return countRoute(m_seen, route);
}

// Counts content-origin requests that sent any Authorization header, since downloads and fragments
// are expected to go without the token.
int FakeOneDrive::authorizedContentRequests() const
{
    return int(std::count_if(m_seen.begin(), m_seen.end(),
                             [](const Seen &s) { return s.onContentOrigin && !s.authorization.isEmpty(); }));
}

void FakeOneDrive::answer(net::HttpExchange &ex, net::HttpResponse response)
{
    // The Seen index was stashed at header time; the status is written into that entry before the
    // response goes out.
    const int index = ex.property("seen").toInt();
    if (index >= 0 && index < m_seen.size())
        m_seen[index].status = response.status;
    ex.respond(std::move(response));
}

// A status fault answers in place of the route; the others shape the real answer.
bool FakeOneDrive::applyFault(net::HttpExchange &ex, Route route, Fault *fault)
{
    // Faults are taken from the queue in the header phase; here only the one stashed on this
    // exchange counts, looked up by its index in m_pendingFaults.
    const QVariant stashed = ex.property("fault");
    if (!stashed.isValid())
        return false;
    const int index = stashed.toInt();
    Q_UNUSED(route);
    *fault = m_pendingFaults.value(index);
    // A fault without a status still fills *fault, so the caller can apply keepThenDrop or shape
    // the body from it.
    if (fault->status == 0)
        return false;
    // An upload already spooled to disk would otherwise stay in the store.
    if (!ex.request().bodyFile.isEmpty())
        QFile::remove(ex.request().bodyFile);
    net::HttpResponse response = net::HttpResponse::bytes(
        fault->status, fault->body.isEmpty() ? defaultFaultBody(fault->status) : fault->body, "application/json");
    if (fault->retryAfterSeconds >= 0)
        response.headers.set("Retry-After", QByteArray::number(fault->retryAfterSeconds));
    response.delayMs = fault->delayMs;
    answer(ex, response);
    return true;
}

// ---- the API origin -----------------------------------------------------------------------------

FakeOneDrive::Parsed FakeOneDrive::parse(const net::HttpRequest &r) const
{
    // Splits a Graph path into the item, an optional ":/name:" child and the suffix after them;
    // p.ok stays false for shapes it does not know.
    Parsed p;
    const QByteArray path = r.path;
    if (path == "/v1.0/me/drive") {
        p.route = Route::Drive;
        p.ok = true;
        return p;
    }
    QByteArray rest;
    if (path.startsWith("/v1.0/me/drive/root")) {
        p.itemId = QStringLiteral("root");
        // 19 is the length of "/v1.0/me/drive/root"; rest is then, for example, "/children" or
        // ":/a.txt:/content".
        rest = path.mid(19);
    } else if (path.startsWith("/v1.0/me/drive/items/")) {
        // 21 is the length of "/v1.0/me/drive/items/"; the id runs up to the next '/' or ':' and
        // is percent-decoded.
        rest = path.mid(21);
        qsizetype end = 0;
        while (end < rest.size() && rest[end] != '/' && rest[end] != ':')
            ++end;
        p.itemId = decode(rest.left(end));
        rest = rest.mid(end);
    } else {
        return p;
    }
    // Path addressing: rest ":/My%20File.txt:/content" gives childName "My File.txt" and rest
    // "/content"; with no closing colon the request is not ok.
    if (rest.startsWith(":/")) {
        const qsizetype close = rest.indexOf(':', 2);
        if (close < 0)
            return p;
        p.hasChild = true;
        p.childName = decode(rest.mid(2, close - 2));
        rest = rest.mid(close + 1);
    }
    p.suffix = rest;
    p.ok = true;
    // The route depends on whether a child is named, on the suffix and on the method; POST on
    // /children creates a folder, and any other method on it lists.
    const QByteArray &m = r.method;
    if (!p.hasChild && rest == "/children")
        p.route = m == "POST" ? Route::CreateFolder : Route::Children;
    else if (!p.hasChild && rest == "/content" && m == "GET")
        p.route = Route::Content;
    else if (p.hasChild && rest == "/content" && m == "PUT")
        p.route = Route::SimpleUpload;
    else if (p.hasChild && rest == "/createUploadSession" && m == "POST")
        p.route = Route::CreateSession;
    else if (p.hasChild && rest.isEmpty() && m == "GET")
        p.route = Route::ItemByPath;
    else if (!p.hasChild && rest.isEmpty() && (m == "GET" || m == "PATCH" || m == "DELETE"))
        p.route = Route::Item;
    else if (!p.hasChild && rest == "/createLink" && m == "POST")
        p.route = Route::CreateLink;
    else if (!p.hasChild && rest == "/copy" && m == "POST")
        p.route = Route::Copy;
    else if (!p.hasChild && rest == "/content" && m == "PUT")
        p.route = Route::ContentPut;
    else
        p.ok = false;
    return p;
}

void FakeOneDrive::headersReceived(net::HttpExchange &ex)
{
    // Every request on the API origin is logged, OAuth ones included, before anything can refuse
    // it.
    const net::HttpRequest &r = ex.request();
    const Parsed p = parse(r);
    Seen seen;
    seen.method = r.method;
    seen.route = p.route;
    seen.target = r.target;
    seen.authorization = r.header("Authorization");
    m_seen.append(seen);
    ex.setProperty("seen", int(m_seen.size() - 1));
    // OAuth requests return here, before a fault is taken or a body mode is chosen.
    if (r.path.startsWith("/common/oauth2/"))
        return;

    Fault fault;
    // The fault is taken now because it can decide how the body is read; it is kept in a list and
    // referred to by index, since only the index is stored on the exchange.
    if (takeFault(p.route, &fault)) {
        m_pendingFaults.append(fault);
        ex.setProperty("fault", int(m_pendingFaults.size() - 1));
    }
    if (r.path.startsWith("/monitor/"))
        m_seen.last().route = Route::Monitor;
    // Only whole-file uploads are streamed to disk; every other body is kept in memory for JSON
    // parsing.
    if (p.route != Route::SimpleUpload && p.route != Route::ContentPut) {
        ex.readBodyToMemory();
        return;
    }
    const QString spool = m_store.path() + QStringLiteral("/put-%1").arg(++m_spoolCounter);
    // With no cut, the whole body goes to the spool file, which requestReceived sees as
    // r.bodyFile.
    if (fault.cutAfterRequestBytes < 0) {
        ex.readBodyToFile(spool);
        return;
    }
    // The connection drops part-way through the upload.
    auto taken = std::make_shared<qint64>(0);
    // Pieces are only counted, never written, so a cut upload leaves no spool behind.
    const qint64 limit = fault.cutAfterRequestBytes;
    QPointer<net::HttpExchange> guard(&ex);
    ex.readBodyPieces([taken, limit, guard](QByteArrayView piece) {
        const bool wasBelow = *taken < limit;
        *taken += piece.size();
        // The abort is scheduled only once, on the piece that crosses the limit: with a limit of
        // 1000 and pieces of 600, it happens on the second piece.
        if (wasBelow && *taken >= limit) {
            // A whole body that arrives before the timer fires still goes unanswered, because
            // requestReceived checks this flag first.
            guard->setProperty("cut", true); // a body that came whole meanwhile goes unanswered
            // Deferred so the exchange is not aborted inside its own read callback; the guard as
            // context drops the timer if the exchange is gone first.
            QTimer::singleShot(0, guard, [guard] {
                if (guard)
                    guard->abort();
            });
        }
    });
}

void FakeOneDrive::requestReceived(net::HttpExchange &ex)
{
    const net::HttpRequest &r = ex.request();
    // The checks run in this order: cut, OAuth, monitor, token, fault, parse, item exists, name
    // valid, then the route.
    if (ex.property("cut").toBool()) {
        ex.abort();
        return;
    }
    if (r.path.startsWith("/common/oauth2/")) {
        // The authorization server serves the v2.0 endpoints below this prefix; anything it does
        // not handle gets Graph's 404.
        if (!m_auth->handle(ex, "/common/oauth2/v2.0"))
            answer(ex, graphError(404, QStringLiteral("itemNotFound"), QStringLiteral("no such route")));
        return;
    }
    if (r.path.startsWith("/monitor/")) {
        monitor(ex); // an address of its own, asked without the token
        return;
    }
    const Parsed p = parse(r);
    // Every early answer must call this, or spooled upload bodies would pile up in the store.
    auto dropSpool = [&] {
        if (!r.bodyFile.isEmpty())
            QFile::remove(r.bodyFile);
    };
    // The token is checked before faults, so an expired token gets 401 even though a queued fault
    // was already used up at header time.
    if (m_auth->check(m_auth->bearerOf(r)) != FakeAuthorizationServer::TokenState::Valid) {
        dropSpool();
        answer(ex, graphError(401, QStringLiteral("InvalidAuthenticationToken"),
                              QStringLiteral("Access token has expired or is not yet valid.")));
        return;
    }
    Fault fault;
    if (applyFault(ex, p.route, &fault))
        return;
    if (!p.ok) {
        dropSpool();
        answer(ex, graphError(400, QStringLiteral("invalidRequest"), QStringLiteral("Invalid request")));
        return;
    }
    // Routes other than Drive need the addressed item (the parent, for child routes) to exist;
    // root always does.
    if (p.route != Route::Drive && !m_nodes.contains(p.itemId)) {
        dropSpool();
        answer(ex, graphError(404, QStringLiteral("itemNotFound"), QStringLiteral("The resource could not be found.")));
        return;
    }
    if (p.hasChild && !validGraphName(p.childName)) {
        dropSpool();
        answer(ex, graphError(400, QStringLiteral("invalidRequest"), QStringLiteral("Invalid name")));
        return;
    }

    switch (p.route) {
    case Route::Drive:
        // The drive's owner id is the authorization server's accountId, so tests can tie the token
        // to the drive.
        answer(ex, jsonAnswer(
                       200, {{QStringLiteral("id"), QStringLiteral("fake-drive")},
                             {QStringLiteral("driveType"), QStringLiteral("personal")},
                             {QStringLiteral("owner"),
                              QJsonObject{{QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), m_auth->accountId},
                                                                               {QStringLiteral("displayName"),
                                                                                QStringLiteral("Fake User")}}}}}}));
        return;
    case Route::Children:
        children(ex, p, false);
        return;
    case Route::CreateFolder:
        createFolder(ex, p);
        return;
    case Route::SimpleUpload: {
        // Replaces by default; "fail" and "rename" as Graph does them.
        QString name = p.childName;
        const QString conflict = QUrlQuery(QString::fromUtf8(r.query))
                                     .queryItemValue(QStringLiteral("@microsoft.graph.conflictBehavior"),
                                                     QUrl::FullyDecoded);
        if (!childId(p.itemId, name).isEmpty()) {
            if (conflict == QLatin1String("fail")) {
                dropSpool();
                answer(ex, graphError(409, QStringLiteral("nameAlreadyExists"),
                                      QStringLiteral("The specified item name already exists.")));
                return;
            }
            // "report.txt" taken becomes "report 1.txt", then "report 2.txt"; completeBaseName
            // keeps inner dots, so "a.tar.gz" becomes "a.tar 1.gz".
            if (conflict == QLatin1String("rename")) {
                const QFileInfo info(name);
                const QString base = info.completeBaseName();
                const QString ext = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
                for (int i = 1; !childId(p.itemId, name).isEmpty(); ++i)
                    name = QStringLiteral("%1 %2%3").arg(base).arg(i).arg(ext);
            }
        }
        bool replaced = false;
        const QString id = storeFile(p.itemId, name, r.bodyFile, &replaced);
        // An empty id means a folder holds that name; the spool is still there and is removed.
        if (id.isEmpty()) {
            dropSpool();
            answer(ex, graphError(409, QStringLiteral("nameAlreadyExists"),
                                  QStringLiteral("A folder of that name exists.")));
            return;
        }
        // keepThenDrop stores the file and then drops the connection, so the client sees a failure
        // for an upload that did land.
        if (fault.keepThenDrop) {
            ex.abort();
            return;
        }
        // 200 when an existing file was replaced, 201 when a new one was made.
        answer(ex, itemAnswer(replaced ? 200 : 201, m_nodes.value(id)));
        return;
    }
    case Route::CreateSession: {
        // The counter part makes each session id unique; the random base-36 part follows it.
        const QString sid =
            QStringLiteral("s%1%2").arg(++m_spoolCounter).arg(QRandomGenerator::global()->generate64(), 0, 36);
        Session s;
        s.parentId = p.itemId;
        s.name = p.childName;
        s.spool = m_store.path() + QStringLiteral("/session-") + sid;
        // The spool is created empty now so each fragment can open it read-write and seek to its
        // start.
        QFile(s.spool).open(QIODevice::WriteOnly);
        m_sessions.insert(sid, s);
        // The upload URL points at the content origin under /up/<sid>, and the first expected
        // range is "0-".
        answer(ex, jsonAnswer(
                       200, {{QStringLiteral("uploadUrl"), contentUrl().toString() + QStringLiteral("/up/") + sid},
                             {QStringLiteral("expirationDateTime"), isoTime(QDateTime::currentDateTimeUtc().addDays(1))},
                             {QStringLiteral("nextExpectedRanges"), QJsonArray{QStringLiteral("0-")}}}));
        return;
    }
    case Route::Content: {
        const Node n = m_nodes.value(p.itemId);
        if (n.folder) {
            answer(ex, graphError(404, QStringLiteral("itemNotFound"), QStringLiteral("A folder has no content.")));
            return;
        }
        // Content is never served here: a 302 points at the content origin, where the download
        // route reads only the id from the path.
        net::HttpResponse response = net::HttpResponse::bytes(302, QByteArray());
        const QByteArray sig = QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        response.headers.set("Location",
                             contentUrl().toEncoded() + "/dl/" + QUrl::toPercentEncoding(n.id) + "?sig=" + sig);
        answer(ex, response);
        return;
    }
    case Route::ItemByPath: {
        const QString id = childId(p.itemId, p.childName);
        if (id.isEmpty())
            answer(ex,
                   graphError(404, QStringLiteral("itemNotFound"), QStringLiteral("The resource could not be found.")));
        else
            answer(ex, itemAnswer(200, m_nodes.value(id)));
        return;
    }
    case Route::Item:
    case Route::CreateLink:
    case Route::Copy:
    case Route::ContentPut:
        itemOperation(ex, p);
        return;
    default:
        answer(ex, graphError(400, QStringLiteral("invalidRequest"), QStringLiteral("Invalid request")));
        return;
    }
}

void FakeOneDrive::itemOperation(net::HttpExchange &ex, const Parsed &p)
{
    const net::HttpRequest &r = ex.request();
    // operator[] finds the item, which requestReceived has already checked exists.
    Node &node = m_nodes[p.itemId];
    const QByteArray ifMatch = r.header("If-Match");
    // If-Match passes when absent or "*", and otherwise must equal the tag exactly, quotes
    // included, such as "{FAKE!3},2". A mismatch removes any spool and answers 412.
    auto stale = [&](const QString &tag) {
        if (ifMatch.isEmpty() || ifMatch == "*" || QString::fromUtf8(ifMatch) == tag)
            return false;
        if (!r.bodyFile.isEmpty())
            QFile::remove(r.bodyFile);
        answer(ex, graphError(412, QStringLiteral("preconditionFailed"), QStringLiteral("The item has changed.")));
        return true;
    };
    // ContentPut bodies sit in a file, not in memory, so for that route this gives an empty
    // object.
    const QJsonObject body = QJsonDocument::fromJson(r.body).object();
    switch (p.route) {
    case Route::Item:
        if (r.method == "GET") {
            answer(ex, itemAnswer(200, node));
        } else if (r.method == "DELETE") {
            if (stale(eTagOf(node.id)))
                return;
            // Removal is recursive, so deleting a folder drops its whole subtree.
            remove(node.id);
            answer(ex, net::HttpResponse::bytes(204, QByteArray()));
        } else {
            if (stale(eTagOf(node.id)))
                return;
            // PATCH renames and/or moves. A path such as "/drive/root:/A/B" is cut after the colon
            // to "A/B" and resolved name by name from root, while "/drive/root:" alone means root.
            const QString name = body.value(QStringLiteral("name")).toString();
            const QString path =
                body.value(QStringLiteral("parentReference")).toObject().value(QStringLiteral("path")).toString();
            QString parent = node.parentId;
            if (!path.isEmpty()) {
                parent = QStringLiteral("root");
                const QString below = path.section(QLatin1Char(':'), 1).mid(1);
                for (const QString &part : below.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
                    parent = childId(parent, part);
                    if (parent.isEmpty()) {
                        answer(ex, graphError(404, QStringLiteral("itemNotFound"), QStringLiteral("No such parent.")));
                        return;
                    }
                }
            }
            // An empty or missing name keeps the current name, so a body with only parentReference
            // is a pure move.
            const QString newName = name.isEmpty() ? node.name : name;
            const QString clash = childId(parent, newName);
            // A clash with the item itself is allowed, so a rename that only changes case goes
            // through.
            if (!clash.isEmpty() && clash != node.id) {
                answer(ex, graphError(409, QStringLiteral("nameAlreadyExists"), QStringLiteral("The name is taken.")));
                return;
            }
            node.name = newName;
            node.parentId = parent;
            ++node.version;
            answer(ex, itemAnswer(200, node));
        }
        return;
    case Route::CreateLink: {
        // "view" gives the role read and "edit" gives write; any other type gets 400.
        const QString type = body.value(QStringLiteral("type")).toString();
        if (type != QLatin1String("view") && type != QLatin1String("edit")) {
            answer(ex, graphError(400, QStringLiteral("invalidRequest"), QStringLiteral("Invalid link type.")));
            return;
        }
        answer(ex, jsonAnswer(201, {{QStringLiteral("id"), QStringLiteral("link-") + node.id},
                                    {QStringLiteral("roles"),
                                     QJsonArray{type == QLatin1String("view") ? QStringLiteral("read")
                                                                              : QStringLiteral("write")}},
                                    {QStringLiteral("link"),
                                     QJsonObject{{QStringLiteral("type"), type},
                                                 {QStringLiteral("webUrl"),
                                                  QStringLiteral("https://1drv.example/%1/%2").arg(type, node.id)}}}}));
        return;
    }
    case Route::Copy: {
        const QString path =
            body.value(QStringLiteral("parentReference")).toObject().value(QStringLiteral("path")).toString();
        // An empty destination path means root.
        QString parent = QStringLiteral("root");
        for (const QString &part : path.section(QLatin1Char(':'), 1).mid(1).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            parent = childId(parent, part);
            if (parent.isEmpty()) {
                answer(ex, graphError(404, QStringLiteral("itemNotFound"), QStringLiteral("No such parent.")));
                return;
            }
        }
        // Nothing is copied yet: the job is filed under a monitor number with zero polls and no
        // result, and the client gets 202 with a Location to poll.
        const int number = m_nextMonitor++;
        // The copy's name defaults to the source's name when the body gives none.
        m_copies.insert(number, {node.id, parent, body.value(QStringLiteral("name")).toString(node.name), 0, QString()});
        net::HttpResponse accepted = net::HttpResponse::bytes(202, QByteArray());
        accepted.headers.set("Location", baseUrl().toString().toUtf8() + "/monitor/" + QByteArray::number(number));
        answer(ex, accepted);
        return;
    }
    case Route::ContentPut: {
        // The folder case removes the spool itself, as stale() would on mismatch.
        if (node.folder) {
            QFile::remove(r.bodyFile);
            answer(ex, graphError(400, QStringLiteral("invalidRequest"), QStringLiteral("A folder has no content.")));
            return;
        }
        // Content replacement is guarded by the cTag, not the eTag.
        if (stale(cTagOf(node.id)))
            return;
        bool replaced = false;
        // The item is found again by its own parent and name, so storeFile replaces its blob in
        // place.
        const QString id = storeFile(node.parentId, node.name, r.bodyFile, &replaced);
        answer(ex, itemAnswer(200, m_nodes.value(id)));
        return;
    }
    default:
        answer(ex, graphError(400, QStringLiteral("invalidRequest"), QStringLiteral("Invalid request")));
        return;
    }
}

void FakeOneDrive::monitor(net::HttpExchange &ex)
{
    // 9 is the length of "/monitor/"; the rest is the job number, and a non-number becomes 0.
    const int number = ex.request().path.mid(9).toInt();
    auto it = m_copies.find(number);
    if (it == m_copies.end()) {
        answer(ex, graphError(404, QStringLiteral("itemNotFound"), QStringLiteral("No such operation.")));
        return;
    }
    // The first copyPolls polls get 202 inProgress. With copyPolls 2, polls one and two get 202
    // and the third does the copy.
    if (it->polls++ < copyPolls) {
        answer(ex, jsonAnswer(202, {{QStringLiteral("status"), QStringLiteral("inProgress")},
                                    {QStringLiteral("percentageComplete"), 50.0}}));
        return;
    }
    if (it->resultId.isEmpty()) {
        const Node source = m_nodes.value(it->sourceId);
        // A name taken at the destination reports "failed" inside a 200; no result is kept, so a
        // later poll checks again.
        if (!childId(it->parentId, it->name).isEmpty()) {
            answer(ex,
                   jsonAnswer(200, {{QStringLiteral("status"), QStringLiteral("failed")},
                                    {QStringLiteral("error"),
                                     QJsonObject{{QStringLiteral("code"), QStringLiteral("nameAlreadyExists")},
                                                 {QStringLiteral("message"), QStringLiteral("The name is taken.")}}}}));
            return;
        }
        // A folder is copied as a new empty folder; a file is copied with addFileFrom, by hard
        // link where it can be. Later polls repeat the same resourceId.
        it->resultId = source.folder ? addFolder(it->parentId, it->name)
                                     : addFileFrom(it->parentId, it->name, source.file);
    }
    answer(ex, jsonAnswer(200, {{QStringLiteral("status"), QStringLiteral("completed")},
                                {QStringLiteral("resourceId"), it->resultId}}));
}

void FakeOneDrive::children(net::HttpExchange &ex, const Parsed &p, bool onContentOrigin)
{
    QList<Node> all;
    for (const Node &n : m_nodes)
        if (n.parentId == p.itemId)
            all.append(n);
    // Ties in name are broken by id, so the order is stable between requests and offsets do not
    // skip or repeat items.
    std::sort(all.begin(), all.end(), [](const Node &a, const Node &b) {
        const int c = a.name.compare(b.name, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.id < b.id;
    });
    // $skiptoken is a plain offset into the sorted list; when it is missing or not a number it
    // becomes 0.
    const qint64 offset = formFields(ex.request().query).value(QStringLiteral("$skiptoken")).toLongLong();
    const qint64 size = std::max(1, pageSize);
    const qint64 end = std::min<qint64>(all.size(), offset + size);
    QJsonArray page;
    for (qint64 i = offset; i < end; ++i)
        page.append(itemJson(all.at(i)));
    QJsonObject body{{QStringLiteral("value"), page}};
    // With 250 children and pageSize 100, the tokens are 0, 100 and 200, and the third page has no
    // nextLink. repeatNextLink makes every page, the last included, link to offset min(100, 250) =
    // 100, so a client that follows links never ends.
    if (end < all.size() || repeatNextLink) {
        const qint64 next = repeatNextLink ? std::min<qint64>(size, all.size()) : end;
        // foreignNextLink sends API-origin pages to the content origin, where this path falls
        // through to the 401 at the end of contentRequest.
        const QUrl origin = foreignNextLink && !onContentOrigin ? contentUrl() : baseUrl();
        // Only the path is kept; any other query items of the request are not carried into the
        // link.
        body.insert(QStringLiteral("@odata.nextLink"), origin.toString() + QString::fromLatin1(ex.request().path)
                                                           + QStringLiteral("?$skiptoken=%1").arg(next));
    }
    answer(ex, jsonAnswer(200, body));
}

void FakeOneDrive::createFolder(net::HttpExchange &ex, const Parsed &p)
{
    const QJsonObject body = QJsonDocument::fromJson(ex.request().body).object();
    QString name = body.value(QStringLiteral("name")).toString();
    // The body must hold a "folder" object and a valid name, or the answer is 400.
    if (!body.value(QStringLiteral("folder")).isObject() || !validGraphName(name)) {
        answer(ex, graphError(400, QStringLiteral("invalidRequest"), QStringLiteral("Invalid folder")));
        return;
    }
    const QString conflict =
        body.value(QStringLiteral("@microsoft.graph.conflictBehavior")).toString(QStringLiteral("fail"));
    const QString existing = childId(p.itemId, name);
    if (!existing.isEmpty()) {
        // "replace" removes whatever has that name, file or folder and its subtree, before
        // creating the folder.
        if (conflict == QLatin1String("replace")) {
            remove(existing);
        } else if (conflict == QLatin1String("rename")) {
            // Folder renames append " 1", " 2", ... to the whole name, with no extension split as
            // uploads have.
            const QString base = name;
            for (int i = 1; !childId(p.itemId, name).isEmpty(); ++i)
                name = QStringLiteral("%1 %2").arg(base).arg(i);
        } else {
            answer(ex, graphError(409, QStringLiteral("nameAlreadyExists"),
                                  QStringLiteral("The specified item name already exists.")));
            return;
        }
    }
    const QString id = addFolder(p.itemId, name);
    answer(ex, itemAnswer(201, m_nodes.value(id)));
}

// ---- the second origin: downloads and upload sessions -------------------------------------------

void FakeOneDrive::contentHeaders(net::HttpExchange &ex)
{
    // Content-origin requests are logged with their Content-Range and marked onContentOrigin,
    // which authorizedContentRequests relies on.
    const net::HttpRequest &r = ex.request();
    Seen seen;
    seen.method = r.method;
    seen.target = r.target;
    seen.authorization = r.header("Authorization");
    seen.contentRange = r.header("Content-Range");
    seen.onContentOrigin = true;
    // PUT to /up/ is a fragment and GET to /up/ a state query; any other method, such as DELETE,
    // is logged as Other.
    if (r.path.startsWith("/dl/"))
        seen.route = Route::DownloadHost;
    else if (r.path.startsWith("/up/"))
        seen.route = r.method == "PUT" ? Route::Fragment : r.method == "GET" ? Route::SessionState : Route::Other;
    m_seen.append(seen);
    ex.setProperty("seen", int(m_seen.size() - 1));

    Fault fault;
    // faulted is passed on as well, since a Fault left at its defaults cannot show whether one was
    // taken.
    const bool faulted = takeFault(seen.route, &fault);
    if (faulted) {
        m_pendingFaults.append(fault);
        ex.setProperty("fault", int(m_pendingFaults.size() - 1));
    }
    if (seen.route == Route::Fragment) {
        // 4 is the length of "/up/"; the rest is the percent-encoded session id.
        fragmentHeaders(ex, decode(r.path.mid(4)), fault, faulted);
        return;
    }
    ex.readBodyToMemory();
}

void FakeOneDrive::fragmentHeaders(net::HttpExchange &ex, const QString &sessionId, const Fault &fault, bool faulted)
{
    // Checks run in order: status fault, unknown session (404), bad range, total or Content-Length
    // (400), wrong start (416), then size rules (400). A refused fragment's body is discarded and
    // the refusal is answered in contentRequest.
    Incoming in;
    in.sessionId = sessionId;
    const auto session = m_sessions.constFind(sessionId);
    qint64 start = 0, end = 0, total = 0;
    const bool parsed = parseContentRange(ex.request().header("Content-Range"), &start, &end, &total);
    in.start = start;
    // The range is inclusive: "bytes 0-327679/N" is 327680 bytes, one unit.
    in.length = end - start + 1;
    auto refuse = [&](int status, const char *code) {
        in.refused = true;
        in.refuseStatus = status;
        in.refuseCode = code;
        m_incoming.insert(&ex, in);
        ex.discardBody();
    };
    if (faulted && fault.status != 0)
        return refuse(fault.status, "fault");
    if (session == m_sessions.constEnd())
        return refuse(404, "itemNotFound");
    // The total must equal the one the first accepted fragment fixed, and Content-Length must
    // equal the range length; a missing length counts as -1 and is refused.
    if (!parsed || (session->total >= 0 && total != session->total)
        || ex.request().contentLength.value_or(-1) != in.length)
        return refuse(400, "invalidRange");
    // Fragments must follow on exactly, with no gap or overlap, so resending the last accepted
    // range gets 416.
    if (start != session->received)
        return refuse(416, "invalidRange");
    // For a total of 1000000 the fragments can be 0-327679, 327680-655359, 655360-983039, and a
    // last one of 983040-999999 (16960 bytes), which may be any size up to kMaxFragment.
    const bool last = end + 1 == total;
    if (in.length > kMaxFragment || (!last && in.length % kFragmentUnit != 0))
        return refuse(400, "invalidRange");

    // The spool is opened for each fragment and shared with the read callback to keep it open. A
    // failed open or seek still reads the body but ends in a 500.
    auto file = std::make_shared<QFile>(session->spool);
    if (!file->open(QIODevice::ReadWrite) || !file->seek(start))
        in.failed = true;
    // Set only after every check passed, so the first accepted fragment fixes the total.
    m_sessions[sessionId].total = total;
    m_incoming.insert(&ex, in);
    net::HttpExchange *key = &ex;
    const qint64 cutAt = fault.cutAfterRequestBytes;
    QPointer<net::HttpExchange> guard(&ex);
    ex.readBodyPieces([this, file, key, cutAt, guard](QByteArrayView piece) {
        // The entry is looked up on every piece, since a cut or a destroyed exchange may already
        // have removed it.
        auto it = m_incoming.find(key);
        if (it == m_incoming.end())
            return;
        // A piece that would reach cutAt is not written: with cutAt 100000 and 65536-byte pieces,
        // the first is written and the second schedules one abort. written is then pinned at
        // cutAt.
        if (cutAt >= 0 && it->written + piece.size() >= cutAt) {
            if (it->written < cutAt) {
                guard->setProperty("cut", true);
                QTimer::singleShot(0, guard, [guard] {
                    if (guard)
                        guard->abort();
                });
            }
            it->written = cutAt;
            return;
        }
        if (file->write(piece.data(), piece.size()) != piece.size())
            it->failed = true;
        it->written += piece.size();
    });
    // Removes the entry when the exchange goes away, so no pointer to a dead exchange stays as a
    // key.
    connect(&ex, &QObject::destroyed, this, [this, key] { m_incoming.remove(key); });
}

void FakeOneDrive::contentRequest(net::HttpExchange &ex)
{
    const net::HttpRequest &r = ex.request();
    const int seenIndex = ex.property("seen").toInt();
    const Route route = m_seen.value(seenIndex).route;
    Fault fault;
    // A cut request is never answered, and its fragment does not move the session on.
    if (ex.property("cut").toBool()) {
        m_incoming.remove(&ex);
        ex.abort();
        return;
    }
    if (route == Route::Fragment) {
        // The entry is taken here, so the later removal on destruction finds nothing to do.
        const Incoming in = m_incoming.take(&ex);
        const QVariant stashed = ex.property("fault");
        if (stashed.isValid())
            fault = m_pendingFaults.value(stashed.toInt());
        if (in.refused) {
            // When a fault caused the refusal, its body is used, or the default body for the
            // status; other refusals get Graph's error carrying the refusal code.
            QByteArray body = fault.status ? (fault.body.isEmpty() ? defaultFaultBody(in.refuseStatus) : fault.body)
                                           : graphErrorBody(QString::fromLatin1(in.refuseCode),
                                                            QStringLiteral("The fragment was refused."));
            net::HttpResponse response = net::HttpResponse::bytes(in.refuseStatus, body, "application/json");
            if (fault.retryAfterSeconds >= 0)
                response.headers.set("Retry-After", QByteArray::number(fault.retryAfterSeconds));
            answer(ex, response);
            return;
        }
        auto session = m_sessions.find(in.sessionId);
        // A short body, a failed write or a vanished session gives 500 and leaves received
        // unchanged, so the client can send the same range again.
        if (session == m_sessions.end() || in.failed || in.written != in.length) {
            answer(ex, graphError(500, QStringLiteral("generalException"), QStringLiteral("storage failed")));
            return;
        }
        session->received += in.length;
        if (session->received < session->total) {
            // keepThenDrop keeps the bytes but drops the answer; a resend of that range then gets
            // 416, and the client has to ask the session state to find "<received>-".
            if (fault.keepThenDrop) {
                ex.abort();
                return;
            }
            // For example, after the first 327680 bytes the next expected range is "327680-".
            answer(ex, jsonAnswer(202, {{QStringLiteral("expirationDateTime"),
                                         isoTime(QDateTime::currentDateTimeUtc().addDays(1))},
                                        {QStringLiteral("nextExpectedRanges"),
                                         QJsonArray{QStringLiteral("%1-").arg(session->received)}}}));
            return;
        }
        // The last fragment closes the session: it is removed, its spool is truncated to exactly
        // total bytes, and the file is stored under the session's parent and name, replacing a
        // file of that name.
        const Session done = m_sessions.take(in.sessionId);
        QFile(done.spool).resize(done.total);
        bool replaced = false;
        const QString id = storeFile(done.parentId, done.name, done.spool, &replaced);
        if (id.isEmpty()) {
            QFile::remove(done.spool);
            answer(ex, graphError(409, QStringLiteral("nameAlreadyExists"),
                                  QStringLiteral("A folder of that name exists.")));
            return;
        }
        if (fault.keepThenDrop) {
            ex.abort();
            return;
        }
        answer(ex, itemAnswer(replaced ? 200 : 201, m_nodes.value(id)));
        return;
    }
    // Fragments dealt with their faults above; the other content routes use the general fault
    // path.
    if (applyFault(ex, route, &fault))
        return;

    // Clients resume from the received count reported here.
    if (route == Route::SessionState) {
        const auto session = m_sessions.constFind(decode(r.path.mid(4)));
        if (session == m_sessions.constEnd()) {
            answer(ex, graphError(404, QStringLiteral("itemNotFound"),
                                  QStringLiteral("The upload session does not exist.")));
            return;
        }
        answer(ex, jsonAnswer(
                       200, {{QStringLiteral("expirationDateTime"), isoTime(QDateTime::currentDateTimeUtc().addDays(1))},
                             {QStringLiteral("nextExpectedRanges"),
                              QJsonArray{QStringLiteral("%1-").arg(session->received)}}}));
        return;
    }
    // Cancelling removes the session and its spool; an unknown session also gets 204, since the
    // default Session taken has no spool.
    if (r.path.startsWith("/up/") && r.method == "DELETE") {
        const Session s = m_sessions.take(decode(r.path.mid(4)));
        if (!s.spool.isEmpty())
            QFile::remove(s.spool);
        answer(ex, net::HttpResponse::bytes(204, QByteArray()));
        return;
    }
    // No token is needed. Unknown ids and folders have no blob and get a plain-text 404, and a
    // fault without a status shapes the delivery through delay, rate, cut and missing length.
    if (route == Route::DownloadHost) {
        const QString id = decode(r.path.mid(4));
        const Node n = m_nodes.value(id);
        QString error;
        auto file = n.file.isEmpty() ? nullptr : net::OpenFile::open(n.file, &error);
        if (!file) {
            answer(ex, net::HttpResponse::bytes(404, "not found", "text/plain"));
            return;
        }
        net::HttpResponse response;
        response.status = 200;
        response.headers.set("Content-Type", "application/octet-stream");
        response.body.appendFile(file);
        response.delayMs = fault.delayMs;
        response.bytesPerSecond = fault.bytesPerSecond;
        response.cutAfterBodyBytes = fault.cutAfterBodyBytes;
        response.withoutLength = fault.withoutLength;
        answer(ex, std::move(response));
        return;
    }
    // What an API route looks like on an origin that takes no token.
    answer(ex, graphError(401, QStringLiteral("unauthenticated"),
                          QStringLiteral("Must be authenticated to use this route.")));
}

} // namespace services::fake
