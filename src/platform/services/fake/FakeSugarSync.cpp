#include "platform/services/fake/FakeSugarSync.h"

#include <QDateTime>
#include <algorithm>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrlQuery>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace services::fake {

namespace {

net::HttpResponse xmlAnswer(int status, const QByteArray &xml)
{
    return net::HttpResponse::bytes(status, xml, "application/xml; charset=UTF-8");
}

// The body is only the reason phrase for the status, so error answers carry no XML for a client to
// parse.
net::HttpResponse plain(int status)
{
    return net::HttpResponse::bytes(status, net::reasonPhrase(status), "text/plain");
}

// A random 64-bit value written in base 36, used as the suffix of tokens and as spool file names;
// no check against earlier values is made.
QString randomText()
{
    return QString::number(QRandomGenerator::global()->generate64(), 36);
}

// The children of the root element, or empty with ok false when the XML is unreadable.
QHash<QString, QString> fields(const QByteArray &body, QString *root, bool *ok)
{
    QHash<QString, QString> out;
    QXmlStreamReader xml(body);
    *ok = xml.readNextStartElement();
    if (!*ok)
        return out;
    *root = xml.name().toString();
    // Only direct children of the root are collected, because SkipChildElements returns an
    // element's text and skips any nested elements; a repeated name keeps its last value, since
    // insert overwrites.
    while (xml.readNextStartElement())
        out.insert(xml.name().toString(), xml.readElementText(QXmlStreamReader::SkipChildElements));
    *ok = !xml.hasError();
    return out;
}

} // namespace

// Because m_next starts at 1 and this constructor makes the first newId call, the Magic Briefcase
// root always gets the id :sc:7:1.
FakeSugarSync::FakeSugarSync(QObject *parent)
    : QObject(parent)
    , m_server(new net::HttpServer(this))
{
    m_server->options().address = QHostAddress::LocalHost;
    // The cast selects the privately inherited HttpHandler base, so the server calls
    // headersReceived and requestReceived on this object.
    m_server->setHandler(static_cast<net::HttpHandler *>(this));
    m_magicBriefcase = newId();
    Item root;
    root.id = m_magicBriefcase;
    root.folder = true;
    root.displayName = QStringLiteral("Magic Briefcase");
    m_items.insert(root.id, root);
    m_order << root.id;
    // Both subfolders must exist before addFile writes data or headersReceived spools an upload
    // into them.
    QDir().mkpath(m_dir.path() + QStringLiteral("/data"));
    QDir().mkpath(m_dir.path() + QStringLiteral("/spool"));
}

FakeSugarSync::~FakeSugarSync()
{
    // The server is closed first because, as a QObject child, it is only deleted by the base
    // destructor, which runs after m_dir and the item maps are already gone.
    m_server->close();
}

bool FakeSugarSync::start(QString *error)
{
    return m_server->listen(error);
}

void FakeSugarSync::setTls(const QSslConfiguration &configuration)
{
    m_server->options().tls = configuration;
}

QUrl FakeSugarSync::baseUrl() const
{
    return loopbackOrigin(*m_server);
}

QUrl FakeSugarSync::folderRef(const QString &id) const
{
    // Refs are absolute URLs on this server, for example base + /folder/:sc:7:1; routeOf later
    // splits the decoded path on '/' and gets folder and :sc:7:1.
    return QUrl(baseUrl().toString() + QStringLiteral("/folder/") + id);
}

QUrl FakeSugarSync::fileRef(const QString &id) const
{
    return QUrl(baseUrl().toString() + QStringLiteral("/file/") + id);
}

QString FakeSugarSync::newId()
{
    // Ids count up per instance and are never reused, even after remove.
    return QStringLiteral(":sc:7:%1").arg(m_next++);
}

void FakeSugarSync::addAccount(const QString &username, const QString &password)
{
    // Inserting an existing username replaces its password.
    m_accounts.insert(username, password);
}

// The parent id is stored as given; children() matches it by plain string comparison.
QString FakeSugarSync::addFolder(const QString &parentId, const QString &name)
{
    Item folder;
    folder.id = newId();
    folder.folder = true;
    folder.parent = parentId;
    folder.displayName = name;
    m_items.insert(folder.id, folder);
    m_order << folder.id;
    return folder.id;
}

QString FakeSugarSync::addEmptyEntry(const QString &parentId, const QString &name)
{
    Item file;
    file.id = newId();
    file.parent = parentId;
    file.displayName = name;
    // The time is first moved to the UTC-07:00 offset, so the literal -07:00 written in the format
    // string matches the digits before it.
    file.lastModified = QDateTime::currentDateTime().toOffsetFromUtc(-7 * 3600).toString(
        QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz-07:00"));
    m_items.insert(file.id, file);
    m_order << file.id;
    return file.id;
}

QString FakeSugarSync::addFile(const QString &parentId, const QString &name, const QByteArray &bytes,
                               const QString &lastModified)
{
    // Reuses addEmptyEntry for the id and the listing, then overwrites that entry's timestamp with
    // the given one.
    const QString id = addEmptyEntry(parentId, name);
    QFile f(dataPath(id));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
    Item &file = m_items[id];
    file.lastModified = lastModified;
    file.hasData = true;
    // The size is taken from the bytes given, not read back from the file.
    file.size = bytes.size();
    return id;
}

// Colons become underscores, so an id such as :sc:7:12 maps to the file name _sc_7_12 under data/.
QString FakeSugarSync::dataPath(const QString &id) const
{
    QString safe = id;
    safe.replace(QLatin1Char(':'), QLatin1Char('_'));
    return m_dir.path() + QStringLiteral("/data/") + safe;
}

QByteArray FakeSugarSync::data(const QString &id) const
{
    QFile f(dataPath(id));
    // A missing or unreadable file yields an empty array, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Walks m_order rather than the hash, so results keep creation order and paging in contents() is
// stable. The root is excluded by id because its parent is empty and would otherwise match a query
// for an empty folder id.
QList<FakeSugarSync::Item> FakeSugarSync::children(const QString &folderId) const
{
    QList<Item> out;
    for (const QString &id : m_order)
        if (m_items.contains(id) && m_items.value(id).parent == folderId && id != m_magicBriefcase)
            out << m_items.value(id);
    return out;
}

// Searches every item in creation order, whatever its parent, and can return several entries with
// the same name.
QList<FakeSugarSync::Item> FakeSugarSync::find(const QString &displayName) const
{
    QList<Item> out;
    for (const QString &id : m_order)
        if (m_items.contains(id) && m_items.value(id).displayName == displayName)
            out << m_items.value(id);
    return out;
}

void FakeSugarSync::inject(Route route, const Fault &fault, int times)
{
    m_faults.inject(route, fault, times);
}

void FakeSugarSync::clearFaults()
{
    m_faults.clear();
}

void FakeSugarSync::revokeRefreshTokens()
{
    // Access tokens are cleared too, so every current session fails at once, not only future
    // refreshes.
    m_refreshTokens.clear();
    m_accessTokens.clear();
}

void FakeSugarSync::expireAccessTokens()
{
    m_accessTokens.clear();
}

QString FakeSugarSync::issueAccessToken()
{
    // The token is an absolute URL on this server plus a random suffix, and the whole string must
    // be sent as the Authorization header.
    const QString token = baseUrl().toString() + QStringLiteral("/authorization/") + randomText();
    m_accessTokens.insert(token);
    // m_issued keeps every token ever issued, including revoked ones.
    m_issued << token;
    return token;
}

bool FakeSugarSync::takeFault(Route route, Fault *fault)
{
    return m_faults.take(route, fault);
}

int FakeSugarSync::count(Route route) const
{
    return countRoute(m_seen, route);
}

FakeSugarSync::Route FakeSugarSync::routeOf(const net::HttpRequest &r) const
{
    // Paths are percent-decoded first, so an encoded colon in an id still matches.
    const QString path = QString::fromUtf8(net::percentDecode(r.path));
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (r.method == "POST" && path == QLatin1String("/app-authorization"))
        return Route::AppAuthorization;
    if (r.method == "POST" && path == QLatin1String("/authorization"))
        return Route::Authorization;
    if (r.method == "GET" && path == QLatin1String("/user"))
        return Route::User;
    if (parts.size() == 3 && parts[0] == QLatin1String("folder") && parts[2] == QLatin1String("contents")
        && r.method == "GET")
        return Route::Contents;
    if (parts.size() == 2 && parts[0] == QLatin1String("folder") && r.method == "POST")
        return r.body.contains("<file") ? Route::CreateFile : Route::CreateFolder;
    // A file/<id>/data path with any method other than PUT or GET falls to Other and is answered
    // with 404.
    if (parts.size() == 3 && parts[0] == QLatin1String("file") && parts[2] == QLatin1String("data"))
        return r.method == "PUT" ? Route::PutData : r.method == "GET" ? Route::GetData : Route::Other;
    // Any first segment is accepted, so both DELETE /file/:sc:7:3 and DELETE /folder/:sc:7:2 reach
    // remove().
    if (parts.size() == 2 && r.method == "DELETE")
        return Route::Delete;
    return Route::Other;
}

// Decides where the body goes before it arrives. PUT data is streamed to a fresh spool file so
// uploads are not held in memory; every other body is buffered in memory, capped at 1 << 20 bytes.
void FakeSugarSync::headersReceived(net::HttpExchange &ex)
{
    const net::HttpRequest &r = ex.request();
    const QString path = QString::fromUtf8(net::percentDecode(r.path));
    if (r.method == "PUT" && path.startsWith(QLatin1String("/file/")) && path.endsWith(QLatin1String("/data"))) {
        ex.readBodyToFile(m_dir.path() + QStringLiteral("/spool/") + randomText());
        return;
    }
    ex.readBodyToMemory(1 << 20);
}

// Every handler answers before requestReceived returns, so the last entry of m_seen is the current
// request and gets its status.
void FakeSugarSync::answer(net::HttpExchange &ex, net::HttpResponse response)
{
    if (!m_seen.isEmpty())
        m_seen.last().status = response.status;
    ex.respond(std::move(response));
}

void FakeSugarSync::requestReceived(net::HttpExchange &ex)
{
    const net::HttpRequest &r = ex.request();
    Seen seen;
    seen.route = routeOf(r);
    seen.method = r.method;
    seen.target = r.target;
    seen.authorization = r.header("Authorization");
    seen.contentType = r.header("Content-Type");
    seen.userAgent = r.header("User-Agent");
    // A spooled PUT has its size read from the spool file on disk, while other requests count the
    // buffered body.
    seen.bodyBytes = r.body.size() + (r.bodyFile.isEmpty() ? 0 : QFileInfo(r.bodyFile).size());
    m_seen.append(seen);
    // Every branch that does not hand the spool to putData must call this, or the upload stays
    // behind in the spool folder.
    auto dropSpool = [&] {
        if (!r.bodyFile.isEmpty())
            QFile::remove(r.bodyFile);
    };

    const Route route = seen.route;
    // Only the two authorization routes skip the token check, and the header must equal a live
    // token exactly, with no prefix. This check runs before takeFault, so an unauthorized request
    // never draws an injected fault.
    if (route != Route::AppAuthorization && route != Route::Authorization
        && !m_accessTokens.contains(QString::fromUtf8(seen.authorization))) {
        dropSpool();
        answer(ex, plain(401));
        return;
    }
    Fault fault;
    const bool faulted = takeFault(route, &fault);
    // A fault with a status replaces the whole answer, so no handler check runs; the delay and an
    // optional Location header are carried over.
    if (faulted && fault.status != 0) {
        dropSpool();
        net::HttpResponse response = plain(fault.status);
        response.delayMs = fault.delayMs;
        if (!fault.location.isEmpty())
            response.headers.set("Location", fault.location);
        answer(ex, response);
        return;
    }
    const Fault *f = faulted ? &fault : nullptr;
    // garbage keeps the status the route gives on success (201 for creations, 200 otherwise) but
    // sends HTML, so a client that checks only the status still gets a body that is not XML.
    if (f && f->garbage) {
        dropSpool();
        answer(ex, net::HttpResponse::bytes(route == Route::CreateFile || route == Route::CreateFolder ? 201 : 200,
                                            "<html><body>maintenance</body></html>", "text/html"));
        return;
    }
    const QString path = QString::fromUtf8(net::percentDecode(r.path));
    // Each route that uses parts[1] below was matched in routeOf with at least two segments, and
    // parts[1] is the id, for example :sc:7:1 from /folder/:sc:7:1/contents.
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    switch (route) {
    case Route::AppAuthorization:
        appAuthorization(ex, f);
        return;
    case Route::Authorization:
        authorization(ex, f);
        return;
    case Route::User:
        user(ex);
        return;
    case Route::Contents:
        contents(ex, parts[1]);
        return;
    case Route::CreateFolder:
    case Route::CreateFile:
        create(ex, parts[1], f);
        return;
    // From here putData owns the spool file and moves or deletes it itself.
    case Route::PutData:
        putData(ex, parts[1]);
        return;
    case Route::GetData:
        getData(ex, parts[1], f);
        return;
    case Route::Delete:
        remove(ex, parts[1]);
        return;
    case Route::Other:
        break;
    }
    // Other routes end here: the spool is dropped and the answer is 404.
    dropSpool();
    answer(ex, plain(404));
}

void FakeSugarSync::appAuthorization(net::HttpExchange &ex, const Fault *fault)
{
    QString root;
    bool ok = false;
    const QHash<QString, QString> f = fields(ex.request().body, &root, &ok);
    if (!ok || root != QLatin1String("appAuthorization")) {
        answer(ex, plain(400));
        return;
    }
    // The password of every well-formed request is logged before the key checks, so tests see it
    // even for rejected requests.
    passwordsSeen << f.value(QStringLiteral("password"));
    // A wrong application or key gives 403, and only after that does a wrong user or password give
    // 401.
    if (f.value(QStringLiteral("application")) != applicationId || f.value(QStringLiteral("accessKeyId")) != accessKeyId
        || f.value(QStringLiteral("privateAccessKey")) != privateAccessKey) {
        answer(ex, plain(403));
        return;
    }
    const QString user = f.value(QStringLiteral("username"));
    if (!m_accounts.contains(user) || m_accounts.value(user) != f.value(QStringLiteral("password"))) {
        answer(ex, plain(401));
        return;
    }
    // Refresh tokens live under /app-authorization/ and in their own set, so authorization() does
    // not accept an access token as one.
    const QString token = baseUrl().toString() + QStringLiteral("/app-authorization/") + randomText();
    m_refreshTokens.insert(token);
    m_issued << token;
    ++m_refreshIssued;
    net::HttpResponse response = xmlAnswer(201, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><appAuthorization/>");
    // dropLocation keeps the 201 and the body but withholds the token; the token is still stored,
    // counted and listed in m_issued.
    if (!(fault && fault->dropLocation))
        response.headers.set("Location", token.toUtf8());
    if (fault)
        response.delayMs = fault->delayMs;
    answer(ex, response);
}

void FakeSugarSync::authorization(net::HttpExchange &ex, const Fault *fault)
{
    QString root;
    bool ok = false;
    const QHash<QString, QString> f = fields(ex.request().body, &root, &ok);
    if (!ok || root != QLatin1String("tokenAuthRequest")) {
        answer(ex, plain(400));
        return;
    }
    if (f.value(QStringLiteral("accessKeyId")) != accessKeyId
        || f.value(QStringLiteral("privateAccessKey")) != privateAccessKey) {
        answer(ex, plain(403));
        return;
    }
    // Only refresh tokens issued by appAuthorization and not revoked are accepted.
    if (!m_refreshTokens.contains(f.value(QStringLiteral("refreshToken")))) {
        answer(ex, plain(401));
        return;
    }
    const QString token = issueAccessToken();
    QByteArray body;
    QXmlStreamWriter w(&body);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("authorization"));
    // The expiration is one hour ahead but nothing here enforces it; access tokens end only
    // through expireAccessTokens or revokeRefreshTokens.
    w.writeTextElement(QStringLiteral("expiration"),
                       QDateTime::currentDateTimeUtc().addSecs(3600).toString(Qt::ISODateWithMs));
    w.writeTextElement(QStringLiteral("user"), baseUrl().toString() + QStringLiteral("/user/7"));
    w.writeEndElement();
    w.writeEndDocument();
    net::HttpResponse response = xmlAnswer(201, body);
    if (!(fault && fault->dropLocation))
        response.headers.set("Location", token.toUtf8());
    if (fault)
        response.delayMs = fault->delayMs;
    answer(ex, response);
}

void FakeSugarSync::user(net::HttpExchange &ex)
{
    QByteArray body;
    QXmlStreamWriter w(&body);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("user"));
    // With several accounts, the username is whichever key QHash yields first, which need not be
    // the first one added.
    w.writeTextElement(QStringLiteral("username"), m_accounts.isEmpty() ? QString() : m_accounts.keys().first());
    w.writeTextElement(QStringLiteral("nickname"), QStringLiteral("fake"));
    w.writeStartElement(QStringLiteral("quota"));
    w.writeTextElement(QStringLiteral("limit"), QStringLiteral("5368709120"));
    w.writeTextElement(QStringLiteral("usage"), QStringLiteral("0"));
    w.writeEndElement();
    w.writeTextElement(QStringLiteral("workspaces"),
                       baseUrl().toString() + QStringLiteral("/user/7/workspaces/contents"));
    w.writeTextElement(QStringLiteral("syncfolders"), baseUrl().toString() + QStringLiteral("/user/7/folders/contents"));
    // Points at the real root, so a client can start listing the tree from this ref.
    w.writeTextElement(QStringLiteral("magicBriefcase"), folderRef(m_magicBriefcase).toString());
    w.writeEndElement();
    w.writeEndDocument();
    answer(ex, xmlAnswer(200, body));
}

void FakeSugarSync::contents(net::HttpExchange &ex, const QString &folderId)
{
    const Item folder = m_items.value(folderId);
    // An unknown id yields a default Item whose folder flag is false, so it gets the same 404 as a
    // file id.
    if (!folder.folder) {
        answer(ex, plain(404));
        return;
    }
    const QUrlQuery query(QString::fromUtf8(ex.request().query));
    // A missing or non-numeric start or max parses as 0; a max outside 1..pageSize becomes
    // pageSize.
    const qint64 start = query.queryItemValue(QStringLiteral("start")).toLongLong();
    qint64 max = query.queryItemValue(QStringLiteral("max")).toLongLong();
    if (max <= 0 || max > pageSize)
        max = pageSize;
    const QList<Item> all = children(folderId);
    // end is the inclusive index of the last entry sent. With 5 children, start 2 and max 2 give
    // end 3 and hasMore true; start 4 gives end 4 and hasMore false; an empty folder gives end -1
    // and no entries.
    const qint64 end = std::min<qint64>(all.size(), start + max) - 1;
    QByteArray body;
    QXmlStreamWriter w(&body);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("collectionContents"));
    w.writeAttribute(QStringLiteral("start"), QString::number(start));
    w.writeAttribute(QStringLiteral("hasMore"), end + 1 < all.size() ? QStringLiteral("true") : QStringLiteral("false"));
    w.writeAttribute(QStringLiteral("end"), QString::number(end));
    for (qint64 i = start; i <= end; ++i) {
        const Item &item = all.at(i);
        // Folders are written as collection elements with a contents link. Files get their size, a
        // data link and presentOnServer taken from hasData.
        if (item.folder) {
            w.writeStartElement(QStringLiteral("collection"));
            w.writeAttribute(QStringLiteral("type"), QStringLiteral("folder"));
            w.writeTextElement(QStringLiteral("displayName"), item.displayName);
            w.writeTextElement(QStringLiteral("ref"), folderRef(item.id).toString());
            w.writeTextElement(QStringLiteral("contents"), folderRef(item.id).toString() + QStringLiteral("/contents"));
        } else {
            w.writeStartElement(QStringLiteral("file"));
            w.writeTextElement(QStringLiteral("displayName"), item.displayName);
            w.writeTextElement(QStringLiteral("ref"), fileRef(item.id).toString());
            w.writeTextElement(QStringLiteral("size"), QString::number(item.size));
            w.writeTextElement(QStringLiteral("lastModified"), item.lastModified);
            w.writeTextElement(QStringLiteral("mediaType"), item.mediaType);
            w.writeTextElement(QStringLiteral("presentOnServer"),
                               item.hasData ? QStringLiteral("true") : QStringLiteral("false"));
            w.writeTextElement(QStringLiteral("fileData"), fileRef(item.id).toString() + QStringLiteral("/data"));
        }
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    answer(ex, xmlAnswer(200, body));
}

void FakeSugarSync::create(net::HttpExchange &ex, const QString &folderId, const Fault *fault)
{
    // The target must be an existing folder; an unknown id reads as a default Item whose folder
    // flag is false.
    if (!m_items.value(folderId).folder) {
        answer(ex, plain(404));
        return;
    }
    QString root;
    bool ok = false;
    const QHash<QString, QString> f = fields(ex.request().body, &root, &ok);
    const QString name = f.value(QStringLiteral("displayName"));
    // routeOf chose the route from the raw bytes, but the root element decides here what is made;
    // a missing or empty displayName gives 400.
    if (!ok || (root != QLatin1String("folder") && root != QLatin1String("file")) || name.isEmpty()) {
        answer(ex, plain(400));
        return;
    }
    QUrl location;
    if (root == QLatin1String("folder")) {
        location = folderRef(addFolder(folderId, name));
    } else {
        const QString id = addEmptyEntry(folderId, name);
        // Only files keep the requested mediaType, and the entry has no data until a PUT arrives.
        m_items[id].mediaType = f.value(QStringLiteral("mediaType"));
        location = fileRef(id);
    }
    net::HttpResponse response = plain(201);
    if (!(fault && fault->dropLocation))
        response.headers.set("Location", location.toEncoded());
    answer(ex, response);
}

void FakeSugarSync::putData(net::HttpExchange &ex, const QString &fileId)
{
    const QString spool = ex.request().bodyFile;
    if (!m_items.contains(fileId) || m_items.value(fileId).folder) {
        QFile::remove(spool);
        answer(ex, plain(404));
        return;
    }
    // The old data is removed first because QFile::rename does not overwrite an existing target.
    QFile::remove(dataPath(fileId));
    // The upload is moved rather than copied; the spool and data folders both live under m_dir.
    if (!spool.isEmpty() && !QFile::rename(spool, dataPath(fileId))) {
        QFile::remove(spool);
        answer(ex, plain(500));
        return;
    }
    // With no spool file, an empty data file is created so the item reads back as zero bytes.
    if (spool.isEmpty()) {
        QFile empty(dataPath(fileId));
        (void)empty.open(QIODevice::WriteOnly);
    }
    Item &item = m_items[fileId];
    item.hasData = true;
    // The size is read from the data file after the move, not taken from the request.
    item.size = QFileInfo(dataPath(fileId)).size();
    answer(ex, plain(204));
}

void FakeSugarSync::getData(net::HttpExchange &ex, const QString &fileId, const Fault *fault)
{
    const Item item = m_items.value(fileId);
    // An unknown id gives a default Item with an empty id; a created entry that never received a
    // PUT also gets 404.
    if (item.id.isEmpty() || item.folder || !item.hasData) {
        answer(ex, plain(404));
        return;
    }
    QString error;
    std::shared_ptr<net::OpenFile> file = net::OpenFile::open(dataPath(fileId), &error);
    if (!file) {
        answer(ex, plain(500));
        return;
    }
    net::HttpResponse response;
    response.status = 200;
    response.headers.set("Content-Type", item.mediaType.isEmpty() ? "application/octet-stream" : item.mediaType.toUtf8());
    response.body.appendFile(file);
    // Only this route applies the transport fault fields: the cut, the missing length and the
    // throttling act on the streamed file body.
    if (fault) {
        response.delayMs = fault->delayMs;
        response.cutAfterBodyBytes = fault->cutAfterBodyBytes;
        response.withoutLength = fault->withoutLength;
        response.bytesPerSecond = fault->bytesPerSecond;
    }
    answer(ex, response);
}

void FakeSugarSync::remove(net::HttpExchange &ex, const QString &id)
{
    // The root can never be removed.
    if (!m_items.contains(id) || id == m_magicBriefcase) {
        answer(ex, plain(404));
        return;
    }
    // Breadth-first: doomed grows while it is walked, so each folder's children are appended and
    // visited in turn. Deleting folder A, which holds subfolder B, which holds file C, gives the
    // list A, B, C.
    QStringList doomed{id};
    for (int i = 0; i < doomed.size(); ++i)
        for (const Item &child : children(doomed.at(i)))
            doomed << child.id;
    // Folders have no data file, so QFile::remove simply finds nothing for them.
    for (const QString &d : doomed) {
        QFile::remove(dataPath(d));
        m_items.remove(d);
        m_order.removeAll(d);
    }
    answer(ex, plain(204));
}

} // namespace services::fake
