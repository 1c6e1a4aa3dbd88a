/*
 * Serves part of the Dropbox API v2 on a loopback HttpServer and keeps files as a real folder tree
 * under m_root, with paths matched without regard to case. headersReceived runs first for each
 * request. It records a Seen entry and picks where the body goes: a spool file for upload and
 * session start, straight into the session's file for append and finish, memory for the rest.
 * requestReceived then hands /oauth2/ to the authorization server, checks the bearer token,
 * applies any queued fault, reads the JSON argument and dispatches to one handler per route. Every
 * answer passes through answer(), which fills in the status on the request's Seen entry.
 */
#include "platform/services/fake/FakeDropbox.h"

#include "platform/services/DropboxClient.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <algorithm>

namespace services::fake {

namespace {

net::HttpResponse jsonAnswer(int status, const QJsonObject &o)
{
    return net::HttpResponse::bytes(status, QJsonDocument(o).toJson(QJsonDocument::Compact), "application/json");
}

// Dropbox reports route-specific errors as 409 with an error_summary string and a structured error
// object.
net::HttpResponse routeError(const QString &summary, const QJsonObject &error)
{
    return jsonAnswer(409, {{QStringLiteral("error_summary"), summary}, {QStringLiteral("error"), error}});
}

// For example, "not_found" gives the summary "path/not_found/.." and the error
// {".tag":"path","path":{".tag":"not_found"}}.
net::HttpResponse pathError(const QString &what)
{
    return routeError(QStringLiteral("path/%1/..").arg(what),
                      {{QStringLiteral(".tag"), QStringLiteral("path")},
                       {QStringLiteral("path"), QJsonObject{{QStringLiteral(".tag"), what}}}});
}

QString randomName()
{
    // A random 64-bit number written in base 36; it is used for session ids.
    return QString::number(QRandomGenerator::global()->generate64(), 36);
}

// A valid path starts with '/' and has no empty, "." or ".." component, so "/", "/a/", "/a//b" and
// "/a/../b" are all rejected.
bool validPath(const QString &path)
{
    if (!path.startsWith('/'))
        return false;
    for (const QString &c : path.mid(1).split('/'))
        if (c.isEmpty() || c == QLatin1String(".") || c == QLatin1String(".."))
            return false;
    return true;
}

// These routes carry whole bodies that are spooled to a file and later moved into place or made a
// session file.
bool isUploadRoute(const QByteArray &route)
{
    return route == "/2/files/upload" || route == "/2/files/upload_session/start";
}

bool isSessionBodyRoute(const QByteArray &route)
{
    return route == "/2/files/upload_session/append_v2" || route == "/2/files/upload_session/finish";
}

bool isContentRoute(const QByteArray &route)
{
    // Content routes take their argument from the Dropbox-API-Arg header instead of the body.
    return isUploadRoute(route) || isSessionBodyRoute(route) || route == "/2/files/download";
}

} // namespace

FakeDropbox::FakeDropbox(QObject *parent)
    : QObject(parent)
    , m_server(new net::HttpServer(this))
    , m_auth(new FakeAuthorizationServer(this))
{
    // Listens on loopback only; maxMemoryBody is 8 << 20 = 8388608 bytes.
    m_server->options().address = QHostAddress::LocalHost;
    m_server->options().maxMemoryBody = 8 << 20;
    // The cast selects the HttpHandler base as the server's handler.
    m_server->setHandler(static_cast<net::HttpHandler *>(this));
    m_auth->clientId = QStringLiteral("fake-dropbox-app-key");
}

FakeDropbox::~FakeDropbox()
{
    m_server->close();
}

bool FakeDropbox::start(QString *error)
{
    return m_server->listen(error);
}

void FakeDropbox::setTls(const QSslConfiguration &configuration)
{
    m_server->options().tls = configuration;
}

QUrl FakeDropbox::baseUrl() const
{
    return loopbackOrigin(*m_server);
}

// API and content calls both go to the one server, and the authorize URL falls under the /oauth2/
// prefix that requestReceived forwards to m_auth.
void FakeDropbox::configure(MapServiceConfiguration &config) const
{
    const QString base = baseUrl().toString();
    config.set(config::DropboxAppKey, m_auth->clientId);
    config.set(config::DropboxApiBase, base);
    config.set(config::DropboxContentBase, base);
    config.set(config::DropboxAuthorizeUrl, base + QStringLiteral("/oauth2/authorize"));
}

void FakeDropbox::inject(const QByteArray &route, const Fault &fault, int times)
{
    m_faults.inject(route, fault, times);
}

void FakeDropbox::clearFaults()
{
    m_faults.clear();
}

bool FakeDropbox::takeFault(const QByteArray &route, Fault *fault)
{
    return m_faults.take(route, fault);
}

int FakeDropbox::count(const QByteArray &route) const
{
    return countRoute(m_seen, route);
}

// Walks the path one component at a time, matching each against the entries on disk without regard
// to case and keeping the spelling found on disk. For example, "/Docs/A.txt" with "docs/a.txt" on
// disk gives root + "/docs/a.txt". Any invalid path or missing component gives an empty string; ""
// and "/" give the root.
QString FakeDropbox::resolve(const QString &dropboxPath) const
{
    QString local = m_root.path();
    if (dropboxPath.isEmpty() || dropboxPath == QLatin1String("/"))
        return local;
    if (!validPath(dropboxPath))
        return QString();
    for (const QString &component : dropboxPath.mid(1).split('/')) {
        const QStringList names = QDir(local).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden
                                                        | QDir::System);
        QString found;
        for (const QString &n : names)
            if (n.compare(component, Qt::CaseInsensitive) == 0) {
                found = n;
                break;
            }
        if (found.isEmpty())
            return QString();
        local += '/' + found;
    }
    return local;
}

QString FakeDropbox::localPath(const QString &dropboxPath) const
{
    const QString found = resolve(dropboxPath);
    // When nothing matches, this falls back to the literal spelling under the root, which is where
    // a new item with that path would go.
    return found.isEmpty() ? m_root.path() + dropboxPath : found;
}

void FakeDropbox::putFile(const QString &dropboxPath, const QByteArray &bytes)
{
    // Unlike resolve(), this uses the path's spelling as given, so a different case makes a
    // separate entry on file systems that keep case.
    const QString path = m_root.path() + dropboxPath;
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

QString FakeDropbox::displayPath(const QString &local) const
{
    // Assumes local lies under m_root and strips that prefix, leaving the Dropbox-style path.
    return local.mid(m_root.path().size());
}

QJsonObject FakeDropbox::metadata(const QString &local) const
{
    const QFileInfo info(local);
    const QString display = displayPath(local);
    // The id is "id:" plus the first 16 hex digits of the MD5 of the lowercased display path. Any
    // spelling of a path therefore gives the same id, and a renamed item gets a new one.
    QJsonObject o{
        {QStringLiteral("name"), info.fileName()},
        {QStringLiteral("path_display"), display},
        {QStringLiteral("path_lower"), display.toLower()},
        {QStringLiteral("id"),
         QStringLiteral("id:")
             + QString::fromLatin1(
                 QCryptographicHash::hash(display.toLower().toUtf8(), QCryptographicHash::Md5).toHex().left(16))}};
    if (info.isDir()) {
        o.insert(QStringLiteral(".tag"), QStringLiteral("folder"));
        return o;
    }
    // Both modification times come from the file's mtime in UTC, to the second; rev is fixed.
    const QString modified = info.lastModified().toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
    o.insert(QStringLiteral(".tag"), QStringLiteral("file"));
    o.insert(QStringLiteral("client_modified"), modified);
    o.insert(QStringLiteral("server_modified"), modified);
    o.insert(QStringLiteral("rev"), QStringLiteral("0123456789abcdef"));
    // The size is stored as a double because JSON numbers are doubles.
    o.insert(QStringLiteral("size"), double(info.size()));
    return o;
}

void FakeDropbox::headersReceived(net::HttpExchange &ex)
{
    const net::HttpRequest &r = ex.request();
    Seen seen;
    seen.method = r.method;
    seen.route = r.path;
    seen.authorization = r.header("Authorization");
    seen.arg = r.header("Dropbox-API-Arg");
    m_seen.append(seen);
    // The index of the Seen entry rides on the exchange so that answer() can fill in its status
    // later.
    ex.setProperty("seen", int(m_seen.size() - 1));

    if (isUploadRoute(r.path)) {
        // Each spool file gets a new counter value, so concurrent uploads never share a file.
        ex.readBodyToFile(m_spool.path() + "/body-" + QString::number(++m_spoolCounter));
        return;
    }
    if (isSessionBodyRoute(r.path)) {
        // The body goes straight into its session when the offset is the one Dropbox has.
        const QJsonObject cursor = QJsonDocument::fromJson(seen.arg).object().value("cursor").toObject();
        Incoming in;
        in.sessionId = cursor.value("session_id").toString();
        const auto session = m_sessions.constFind(in.sessionId);
        const qint64 offset = qint64(cursor.value("offset").toDouble(-1));
        // An unknown session or an offset that differs from the session's current size is answered
        // later with incorrect_offset. correct_offset is the session's size, or 0 when the session
        // is unknown, and the body is thrown away unread.
        if (session == m_sessions.constEnd() || offset != session->size) {
            in.correctOffset = session == m_sessions.constEnd() ? 0 : session->size;
            m_incoming.insert(&ex, in);
            ex.discardBody();
            return;
        }
        auto file = std::make_shared<QFile>(session->file);
        if (!file->open(QIODevice::Append))
            in.writeFailed = true;
        m_incoming.insert(&ex, in);
        net::HttpExchange *key = &ex;
        const QString id = in.sessionId;
        // Pieces are appended to the session file and the session size grows as each piece
        // arrives, so a later request must use the new size as its offset.
        ex.readBodyPieces([this, file, key, id](QByteArrayView piece) {
            if (file->write(piece.data(), piece.size()) != piece.size())
                m_incoming[key].writeFailed = true;
            // Stored as it arrives: an answer lost after this leaves the offset moved on.
            if (auto it = m_sessions.find(id); it != m_sessions.end())
                it->size += piece.size();
        });
        // m_incoming is keyed by the exchange's address, so the entry is dropped when the exchange
        // is destroyed, even if no request ever completes.
        connect(&ex, &QObject::destroyed, this, [this, key] { m_incoming.remove(key); });
        return;
    }
    ex.readBodyToMemory();
}

void FakeDropbox::answer(net::HttpExchange &ex, net::HttpResponse response)
{
    // A delay-only fault sets the "delay" property; the larger of that and the response's own
    // delay applies.
    response.delayMs = std::max(response.delayMs, ex.property("delay").toInt());
    const int index = ex.property("seen").toInt();
    if (index >= 0 && index < m_seen.size()) {
        m_seen[index].status = response.status;
        // The recorded body size is the in-memory body plus any spool file still present under its
        // spool path.
        m_seen[index].bodyBytes = ex.request().body.size()
                                  + (ex.request().bodyFile.isEmpty() ? 0 : QFileInfo(ex.request().bodyFile).size());
    }
    ex.respond(std::move(response));
}

void FakeDropbox::requestReceived(net::HttpExchange &ex)
{
    const net::HttpRequest &r = ex.request();
    const QByteArray route = r.path;
    // Taking the entry first removes it from m_incoming whichever branch answers.
    const Incoming incoming = m_incoming.take(&ex);
    // Error paths remove the spooled upload body so that it does not stay in the spool folder.
    auto dropSpool = [&] {
        if (!r.bodyFile.isEmpty())
            QFile::remove(r.bodyFile);
    };

    if (route.startsWith("/oauth2/")) {
        if (!m_auth->handle(ex, "/oauth2"))
            answer(ex, net::HttpResponse::bytes(404, "not found", "text/plain"));
        return;
    }
    if (!route.startsWith("/2/")) {
        dropSpool();
        answer(ex, net::HttpResponse::bytes(404, "not found", "text/plain"));
        return;
    }
    const QString token = m_auth->bearerOf(r);
    // The 401 body's tag tells an expired token from any other invalid one, which lets clients
    // choose between refreshing and signing in again.
    const FakeAuthorizationServer::TokenState state = m_auth->check(token);
    if (state != FakeAuthorizationServer::TokenState::Valid) {
        dropSpool();
        const QString tag = state == FakeAuthorizationServer::TokenState::Expired
                                ? QStringLiteral("expired_access_token")
                                : QStringLiteral("invalid_access_token");
        answer(ex, jsonAnswer(401, {{QStringLiteral("error_summary"), tag + "/"},
                                    {QStringLiteral("error"), QJsonObject{{QStringLiteral(".tag"), tag}}}}));
        return;
    }

    Fault fault;
    // A fault with a status replaces the real answer. With an empty body, a default is picked by
    // status: 401 expired token, 409 path not_found, 429 too_many_requests, and plain text for any
    // other status.
    const bool faulted = takeFault(route, &fault);
    if (faulted && fault.status != 0) {
        dropSpool();
        QByteArray body = fault.body;
        QByteArray type = "application/json";
        if (body.isEmpty()) {
            switch (fault.status) {
            case 401:
                body = R"({"error_summary":"expired_access_token/","error":{".tag":"expired_access_token"}})";
                break;
            case 409:
                body = R"({"error_summary":"path/not_found/..","error":{".tag":"path","path":{".tag":"not_found"}}})";
                break;
            case 429:
                body = R"({"error_summary":"too_many_requests/..","error":{"reason":{".tag":"too_many_requests"}}})";
                break;
            default:
                body = "Internal Server Error";
                type = "text/plain";
                break;
            }
        }
        net::HttpResponse response = net::HttpResponse::bytes(fault.status, body, type);
        // Retry-After is sent only when the fault's value is 0 or more.
        if (fault.retryAfterSeconds >= 0)
            response.headers.set("Retry-After", QByteArray::number(fault.retryAfterSeconds));
        response.delayMs = fault.delayMs;
        answer(ex, response);
        return;
    }

    // Revocation is handled before the delay property is set, so a delay-only fault does not slow
    // it.
    if (route == "/2/auth/token/revoke") {
        m_auth->revokeAccessToken(token);
        answer(ex, net::HttpResponse::bytes(200, "null", "application/json"));
        return;
    }

    // A fault with status 0 keeps the real answer but delays it. download() also receives the
    // fault for its stream settings.
    if (faulted && fault.delayMs > 0)
        ex.setProperty("delay", fault.delayMs); // the real answer, late
    const QByteArray argText = isContentRoute(route) ? r.header("Dropbox-API-Arg") : r.body;
    // Dropbox rejects a download request that carries a body, so this does the same with 400.
    if (isContentRoute(route) && !r.body.isEmpty() && route == "/2/files/download") {
        answer(ex, net::HttpResponse::bytes(400, "Error in call to API function \"files/download\": unexpected body",
                                            "text/plain"));
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(argText, &parseError);
    // Anything other than a JSON object, including an empty argument, is answered with 400 before
    // dispatch.
    if (!doc.isObject()) {
        dropSpool();
        answer(ex, net::HttpResponse::bytes(400, "Error in call to API function: could not decode input as JSON",
                                            "text/plain"));
        return;
    }
    const QJsonObject arg = doc.object();

    if (route == "/2/files/list_folder" || route == "/2/files/list_folder/continue") {
        listFolder(ex, arg, route.endsWith("continue"));
    } else if (route == "/2/files/create_folder_v2") {
        createFolder(ex, arg);
    } else if (route == "/2/files/upload") {
        upload(ex, arg);
    } else if (route == "/2/files/upload_session/start") {
        sessionStart(ex);
    } else if (route == "/2/files/upload_session/append_v2" || route == "/2/files/upload_session/finish") {
        // For example, a session holding 100 bytes and a request at offset 50 give correct_offset
        // 100. finish nests the error under lookup_failed, while append_v2 answers it directly.
        if (incoming.correctOffset >= 0) {
            const QJsonObject offsetError{{QStringLiteral(".tag"), QStringLiteral("incorrect_offset")},
                                          {QStringLiteral("correct_offset"), double(incoming.correctOffset)}};
            if (route.endsWith("finish"))
                answer(ex, routeError(QStringLiteral("lookup_failed/incorrect_offset/.."),
                                      {{QStringLiteral(".tag"), QStringLiteral("lookup_failed")},
                                       {QStringLiteral("lookup_failed"), offsetError}}));
            else
                answer(ex, routeError(QStringLiteral("incorrect_offset/.."), offsetError));
            return;
        }
        // A failed write into the session file is answered with 500.
        if (incoming.writeFailed) {
            answer(ex, net::HttpResponse::bytes(500, "storage failed", "text/plain"));
            return;
        }
        sessionAppend(ex, arg, route.endsWith("finish"));
    } else if (route == "/2/files/download") {
        download(ex, arg, faulted ? fault : Fault());
        return;
    } else {
        dropSpool();
        answer(ex, net::HttpResponse::bytes(400, "Unknown API function", "text/plain"));
        return;
    }
}

// The cursor is the base64 of compact JSON {"p": folder's display path, "o": next offset}. For
// example, with pageSize 2 and 5 entries the pages cover 0–1, 2–3 and 4. The cursors carry o=2, 4
// and 5, and has_more turns false on the last page. A cursor whose folder no longer resolves or
// whose offset is missing gets "reset".
void FakeDropbox::listFolder(net::HttpExchange &ex, const QJsonObject &arg, bool continuing)
{
    QString folder;
    qint64 offset = 0;
    if (continuing) {
        const QString cursor = arg.value("cursor").toString();
        // With repeatCursor set, every page restarts at the root's first entry and has_more stays
        // true, so a client that trusts has_more never finishes.
        if (repeatCursor && cursor == QLatin1String("stuck")) {
            folder = m_root.path();
        } else {
            const QJsonObject c = QJsonDocument::fromJson(QByteArray::fromBase64(cursor.toLatin1())).object();
            folder = resolve(c.value("p").toString());
            offset = qint64(c.value("o").toDouble(-1));
            if (folder.isEmpty() || offset < 0) {
                answer(ex, routeError(QStringLiteral("reset/.."), {{QStringLiteral(".tag"), QStringLiteral("reset")}}));
                return;
            }
        }
    } else {
        const QString path = arg.value("path").toString();
        // As in Dropbox, the root is "" and not "/"; resolve("") yields the root.
        if (path == QLatin1String("/")) {
            answer(ex,
                   net::HttpResponse::bytes(400,
                                            "Error in call to API function \"files/list_folder\": request body: path: "
                                            "the root folder is \"\", not \"/\"",
                                            "text/plain"));
            return;
        }
        folder = resolve(path);
        if (folder.isEmpty()) {
            answer(ex, pathError(QStringLiteral("not_found")));
            return;
        }
        if (!QFileInfo(folder).isDir()) {
            answer(ex, pathError(QStringLiteral("not_folder")));
            return;
        }
    }
    QJsonArray all;
    // Entries are sorted by name without regard to case; extraRootEntries follow them only when
    // the root is listed.
    for (const QString &name : QDir(folder).entryList(
             QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase))
        all.append(metadata(folder + '/' + name));
    if (folder == m_root.path())
        for (const QJsonObject &extra : extraRootEntries)
            all.append(extra);
    QJsonArray page;
    // A pageSize below 1 counts as 1, and an offset past the end yields an empty page.
    const qint64 end = std::min<qint64>(all.size(), offset + std::max(1, pageSize));
    for (qint64 i = offset; i < end; ++i)
        page.append(all.at(i));
    const bool more = repeatCursor || end < all.size();
    const QString cursor = repeatCursor
                               ? QStringLiteral("stuck")
                               : QString::fromLatin1(QJsonDocument(QJsonObject{{QStringLiteral("p"), displayPath(folder)},
                                                                               {QStringLiteral("o"), double(end)}})
                                                         .toJson(QJsonDocument::Compact)
                                                         .toBase64());
    answer(ex, jsonAnswer(200, {{QStringLiteral("entries"), page},
                                {QStringLiteral("cursor"), cursor},
                                {QStringLiteral("has_more"), more}}));
}

void FakeDropbox::createFolder(net::HttpExchange &ex, const QJsonObject &arg)
{
    const QString path = arg.value("path").toString();
    if (!validPath(path)) {
        answer(ex, pathError(QStringLiteral("malformed_path")));
        return;
    }
    // Any existing file or folder at the path, in any case, is a conflict.
    if (!resolve(path).isEmpty()) {
        answer(ex, routeError(
                       QStringLiteral("path/conflict/folder/.."),
                       {{QStringLiteral(".tag"), QStringLiteral("path")},
                        {QStringLiteral("path"), QJsonObject{{QStringLiteral(".tag"), QStringLiteral("conflict")}}}}));
        return;
    }
    // An existing parent keeps its spelling on disk; a missing one is created as spelled, along
    // with any missing ancestors. For example, "/A/b" with "a" present creates root/a/b.
    const QString parent = resolve(path.section('/', 0, -2));
    const QString local = (parent.isEmpty() ? m_root.path() + path.section('/', 0, -2) : parent) + '/'
                          + path.section('/', -1);
    QDir().mkpath(local);
    answer(ex, jsonAnswer(200, {{QStringLiteral("metadata"), metadata(local)}}));
}

// Moves the spooled file to its place in the tree and returns the resulting local path. On failure
// it returns an empty string and puts the error tag in *conflict. A missing parent folder is
// created first.
QString FakeDropbox::commit(const QString &spool, const QJsonObject &info, QByteArray *conflict)
{
    const QString path = info.value("path").toString();
    if (!validPath(path)) {
        *conflict = "malformed_path";
        return QString();
    }
    const QString parentPath = path.section('/', 0, -2);
    QString parent = resolve(parentPath);
    if (parent.isEmpty()) {
        parent = m_root.path() + parentPath;
        QDir().mkpath(parent);
    }
    QString name = path.section('/', -1);
    QString target = resolve(path);
    // The mode is accepted both as the string "overwrite" and as an object whose .tag is
    // "overwrite".
    const bool overwrite = info.value("mode").toString() == QLatin1String("overwrite")
                           || info.value("mode").toObject().value(".tag").toString() == QLatin1String("overwrite");
    if (!target.isEmpty()) {
        // A folder in the way is always a conflict. A file in the way is reused by overwrite, or
        // renamed around when autorename is set.
        if (QFileInfo(target).isDir() || !overwrite) {
            if (!info.value("autorename").toBool() || QFileInfo(target).isDir()) {
                *conflict = "conflict";
                return QString();
            }
            const QString base = QFileInfo(name).completeBaseName();
            const QString suffix = QFileInfo(name).suffix();
            // Tries "name (1).ext", then "name (2).ext", and so on until one is free. "a.tar.gz"
            // becomes "a.tar (1).gz", because only the last suffix is split off.
            for (int i = 1;; ++i) {
                name = QStringLiteral("%1 (%2)%3").arg(base).arg(i).arg(suffix.isEmpty() ? QString() : '.' + suffix);
                if (resolve(parentPath + '/' + name).isEmpty())
                    break;
            }
            target = QString();
        }
    }
    if (target.isEmpty())
        target = parent + '/' + name;
    // POSIX rename replaces an existing file at the target, which gives overwrite its effect. Any
    // failure is reported as insufficient_space.
    if (::rename(QFile::encodeName(spool).constData(), QFile::encodeName(target).constData()) != 0) {
        *conflict = "insufficient_space";
        return QString();
    }
    return target;
}

void FakeDropbox::upload(net::HttpExchange &ex, const QJsonObject &arg)
{
    const QString spool = ex.request().bodyFile;
    // A body larger than maxSimpleUpload is refused with payload_too_large, and the spool file is
    // removed.
    if (QFileInfo(spool).size() > maxSimpleUpload) {
        QFile::remove(spool);
        answer(ex, routeError(QStringLiteral("payload_too_large/.."),
                              {{QStringLiteral(".tag"), QStringLiteral("payload_too_large")}}));
        return;
    }
    QByteArray conflict;
    const QString target = commit(spool, arg, &conflict);
    if (target.isEmpty()) {
        QFile::remove(spool);
        // The error's tag sits under "reason" here, while a failed session finish puts it under
        // "path".
        answer(ex, routeError(QStringLiteral("path/%1/..").arg(QString::fromLatin1(conflict)),
                              {{QStringLiteral(".tag"), QStringLiteral("path")},
                               {QStringLiteral("reason"),
                                QJsonObject{{QStringLiteral(".tag"), QString::fromLatin1(conflict)}}}}));
        return;
    }
    answer(ex, jsonAnswer(200, metadata(target)));
}

void FakeDropbox::sessionStart(net::HttpExchange &ex)
{
    const QString id = QStringLiteral("session-") + randomName();
    Session s;
    // The body of the start request becomes the session's file, and its size sets the first
    // expected offset.
    s.file = ex.request().bodyFile;
    s.size = QFileInfo(s.file).size();
    m_sessions.insert(id, s);
    answer(ex, jsonAnswer(200, {{QStringLiteral("session_id"), id}}));
}

void FakeDropbox::sessionAppend(net::HttpExchange &ex, const QJsonObject &arg, bool finish)
{
    const QString id = arg.value("cursor").toObject().value("session_id").toString();
    // The body was already appended in headersReceived, so append_v2 only answers null.
    if (!finish) {
        answer(ex, net::HttpResponse::bytes(200, "null", "application/json"));
        return;
    }
    // finish removes the session whether or not the commit succeeds. An unknown session never gets
    // here, because headersReceived answers it with incorrect_offset.
    const Session session = m_sessions.take(id);
    QByteArray conflict;
    const QString target = commit(session.file, arg.value("commit").toObject(), &conflict);
    if (target.isEmpty()) {
        QFile::remove(session.file);
        answer(ex, routeError(QStringLiteral("path/%1/..").arg(QString::fromLatin1(conflict)),
                              {{QStringLiteral(".tag"), QStringLiteral("path")},
                               {QStringLiteral("path"),
                                QJsonObject{{QStringLiteral(".tag"), QString::fromLatin1(conflict)}}}}));
        return;
    }
    answer(ex, jsonAnswer(200, metadata(target)));
}

void FakeDropbox::download(net::HttpExchange &ex, const QJsonObject &arg, const Fault &fault)
{
    // The path is matched without regard to case; a folder is answered with not_file.
    const QString local = resolve(arg.value("path").toString());
    if (local.isEmpty()) {
        answer(ex, pathError(QStringLiteral("not_found")));
        return;
    }
    if (QFileInfo(local).isDir()) {
        answer(ex, pathError(QStringLiteral("not_file")));
        return;
    }
    QString error;
    auto file = net::OpenFile::open(local, &error);
    if (!file) {
        answer(ex, net::HttpResponse::bytes(500, error.toUtf8(), "text/plain"));
        return;
    }
    QJsonObject meta = metadata(local);
    // A fault can announce a size other than the file's, or leave the size out, in the
    // Dropbox-API-Result header.
    if (fault.announceSize >= 0)
        meta.insert(QStringLiteral("size"), double(fault.announceSize));
    if (fault.withoutSize)
        meta.remove(QStringLiteral("size"));
    net::HttpResponse response;
    response.status = 200;
    response.headers.set("Content-Type", "application/octet-stream");
    response.headers.set("Dropbox-API-Result", services::DropboxClient::headerJson(meta));
    // The file is streamed as the body at the fault's rate, cut point and length mode.
    response.body.appendFile(file);
    response.delayMs = fault.delayMs;
    response.bytesPerSecond = fault.bytesPerSecond;
    response.cutAfterBodyBytes = fault.cutAfterBodyBytes;
    response.withoutLength = fault.withoutLength;
    answer(ex, std::move(response));
}

} // namespace services::fake
