/*
 * A fake Google Drive v3 API on a loopback HTTP server, keeping nodes in an in-memory list whose
 * file contents sit in files under m_store. headersReceived runs first for every request: it logs
 * a Seen record, buffers ordinary bodies in memory, and streams resumable-upload chunks straight
 * into their session's spool file. requestReceived then checks the bearer token, consumes any
 * queued fault for the route and dispatches to about, list, create, get/media, uploadStart or
 * chunk, each of which replies through answer(), which fills in the Seen record. An Incoming entry
 * per exchange carries a chunk's state from headersReceived to requestReceived, or to the closed
 * signal when the request is cut short.
 */
#include "platform/services/fake/FakeGoogleDrive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>

#include <optional>

namespace services::fake {

namespace {

// Granularity of kept upload bytes: sessionClosedEarly rounds received down to a multiple, e.g.
// 600000 becomes 600000 - 600000 % 262144 = 524288.
constexpr qint64 kUploadUnit = 256 * 1024;

net::HttpResponse jsonAnswer(int status, const QJsonObject &o)
{
    return net::HttpResponse::bytes(status, QJsonDocument(o).toJson(QJsonDocument::Compact),
                                    "application/json; charset=UTF-8");
}

// Builds Drive's error envelope, {"error":{"code","message","errors":[{domain,reason,message}]}},
// using code both as the HTTP status and inside the JSON.
net::HttpResponse googleError(int code, const QString &reason, const QString &message)
{
    const QJsonObject detail{{QStringLiteral("domain"), QStringLiteral("global")},
                             {QStringLiteral("reason"), reason},
                             {QStringLiteral("message"), message}};
    return jsonAnswer(code, {{QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), code},
                                                                   {QStringLiteral("message"), message},
                                                                   {QStringLiteral("errors"), QJsonArray{detail}}}}});
}

// Body used for injected faults without their own body and for every 401; statuses not listed,
// such as 500 or 503, get backendError.
QByteArray defaultErrorBody(int status)
{
    auto body = [&](const char *reason, const char *message) {
        // Takes the bytes back out of the first body segment of the response that googleError
        // builds.
        return googleError(status, QString::fromLatin1(reason), QString::fromLatin1(message)).body.segments().first().bytes;
    };
    switch (status) {
    case 401:
        return body("authError", "Request had invalid authentication credentials.");
    case 403:
        return body("insufficientPermissions", "Insufficient Permission");
    case 404:
        return body("notFound", "File not found.");
    case 409:
        return body("conflict", "The resource was changed meanwhile.");
    case 429:
        return body("rateLimitExceeded", "Rate Limit Exceeded");
    default:
        return body("backendError", "Backend Error");
    }
}

QString rfc3339(const QDateTime &t)
{
    return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

// A files.list search expression: conditions joined by "and".
struct Filter {
    // Empty means no parent condition; a later "in parents" condition overwrites an earlier one.
    QString parent;
    std::optional<bool> trashed;
    std::optional<QString> name;
    std::optional<QString> mimeType;
    // Set by "!=", so a node is kept only when its mimeType differs from the literal.
    bool mimeTypeNegated = false;
};

// Recursive-descent reader of a q expression, with m_pos as the cursor: condition ("and"
// condition)*, where a condition is 'lit' in parents, trashed = true|false, name = 'lit' or
// mimeType (= or !=) 'lit'. Anything else, such as "or" or parentheses, fails the whole parse, and
// list() answers 400.
class QueryParser {
public:
    explicit QueryParser(const QString &q)
        : m_q(q)
    {
    }

    // All of q must be consumed, trailing space aside; e.g. "'root' in parents and trashed =
    // false" gives parent "root" and trashed false.
    std::optional<Filter> parse()
    {
        Filter f;
        do {
            if (!condition(f))
                return std::nullopt;
        } while (word(QStringLiteral("and")));
        skipSpace();
        if (m_pos != m_q.size())
            return std::nullopt;
        return f;
    }

private:
    // A leading quote can only begin a parent condition, so literals are tried first. The filter
    // may be partly filled when this fails, but parse() then discards it.
    bool condition(Filter &f)
    {
        QString literal;
        if (string(&literal)) {
            if (!word(QStringLiteral("in")) || !word(QStringLiteral("parents")))
                return false;
            f.parent = literal;
            return true;
        }
        if (word(QStringLiteral("trashed"))) {
            if (!symbol(QStringLiteral("=")))
                return false;
            if (word(QStringLiteral("true")))
                f.trashed = true;
            else if (word(QStringLiteral("false")))
                f.trashed = false;
            else
                return false;
            return true;
        }
        if (word(QStringLiteral("name")))
            return symbol(QStringLiteral("=")) && string(&literal) && (f.name = literal, true);
        if (word(QStringLiteral("mimeType"))) {
            if (symbol(QStringLiteral("!=")))
                f.mimeTypeNegated = true;
            else if (!symbol(QStringLiteral("=")))
                return false;
            return string(&literal) && (f.mimeType = literal, true);
        }
        return false;
    }

    void skipSpace()
    {
        while (m_pos < m_q.size() && m_q[m_pos].isSpace())
            ++m_pos;
    }

    // Case-sensitive and whole-word: the following character must not be a letter or digit, so
    // "and" does not match inside "android". mid() clamps at the end, so a shorter remainder never
    // matches.
    bool word(const QString &w)
    {
        skipSpace();
        if (!m_q.mid(m_pos, w.size()).compare(w, Qt::CaseSensitive)
            && (m_pos + w.size() == m_q.size() || !m_q[m_pos + w.size()].isLetterOrNumber())) {
            m_pos += w.size();
            return true;
        }
        return false;
    }

    // No word-boundary check: in "trashed == true" one "=" is consumed and then "=true" fails the
    // true/false test.
    bool symbol(const QString &s)
    {
        skipSpace();
        if (m_q.mid(m_pos, s.size()) == s) {
            m_pos += s.size();
            return true;
        }
        return false;
    }

    // '...' with \' and \\ escapes; any other escape or an unclosed literal is an error.
    bool string(QString *out)
    {
        // The cursor moves only on success, so a failed literal leaves m_pos at the quote; e.g.
        // 'it\'s' yields it's.
        skipSpace();
        if (m_pos >= m_q.size() || m_q[m_pos] != '\'')
            return false;
        qsizetype i = m_pos + 1;
        QString value;
        while (i < m_q.size()) {
            const QChar c = m_q[i];
            if (c == '\\') {
                if (i + 1 >= m_q.size() || (m_q[i + 1] != '\'' && m_q[i + 1] != '\\'))
                    return false;
                value += m_q[i + 1];
                i += 2;
                continue;
            }
            if (c == '\'') {
                m_pos = i + 1;
                *out = value;
                return true;
            }
            value += c;
            ++i;
        }
        return false;
    }

    QString m_q;
    qsizetype m_pos = 0;
};

// Example: "bytes 0-262143/1000000" gives first 0, last 262143, total 1000000; the last byte must
// lie below a known total.
bool parseContentRange(const QByteArray &header, qint64 *first, qint64 *last, qint64 *total)
{
    // "bytes a-b/N", "bytes */N" (first = -1), "bytes a-b/*" (total = -1)
    if (!header.startsWith("bytes "))
        return false;
    const QByteArray spec = header.mid(6).trimmed();
    const qsizetype slash = spec.indexOf('/');
    if (slash < 0)
        return false;
    const QByteArray range = spec.left(slash);
    const QByteArray size = spec.mid(slash + 1);
    bool ok = true;
    *total = size == "*" ? -1 : size.toLongLong(&ok);
    if (!ok || (*total < -1))
        return false;
    if (range == "*") {
        *first = *last = -1;
        return *total >= 0;
    }
    const qsizetype dash = range.indexOf('-');
    // Rejects a missing dash and a missing first number, such as "bytes -5/10".
    if (dash <= 0)
        return false;
    bool ok1 = false, ok2 = false;
    *first = range.left(dash).toLongLong(&ok1);
    *last = range.mid(dash + 1).toLongLong(&ok2);
    return ok1 && ok2 && *first >= 0 && *last >= *first && (*total < 0 || *last < *total);
}

} // namespace

FakeGoogleDrive::FakeGoogleDrive(QObject *parent)
    : QObject(parent)
    , m_server(new net::HttpServer(this))
    , m_auth(new FakeAuthorizationServer(this))
{
    // Bound to loopback only; maxMemoryBody caps the bodies read into memory.
    m_server->options().address = QHostAddress::LocalHost;
    m_server->options().maxMemoryBody = maxRequestBody;
    m_server->setHandler(static_cast<net::HttpHandler *>(this));
    m_auth->clientId = QStringLiteral("fake-google-client.apps.googleusercontent.com");
    m_auth->accountId = QStringLiteral("fake-permission-id");
    // The root node is the first entry of m_nodes and has no parents, so it never shows up as
    // anyone's child.
    Node root;
    root.id = rootId();
    root.name = QStringLiteral("My Drive");
    root.mimeType = FolderMimeType;
    root.created = root.modified = QDateTime::currentDateTimeUtc();
    m_nodes.append(root);
}

FakeGoogleDrive::~FakeGoogleDrive()
{
    // Closes the server before the members it serves are destroyed.
    m_server->close();
}

void FakeGoogleDrive::setTls(const QSslConfiguration &configuration)
{
    m_server->options().tls = configuration;
}

bool FakeGoogleDrive::start(QString *error)
{
    return m_server->listen(error);
}

QUrl FakeGoogleDrive::baseUrl() const
{
    return loopbackOrigin(*m_server);
}

QString FakeGoogleDrive::newId()
{
    // m_counter also numbers upload sessions, so node ids are not consecutive; the object's
    // address modulo 9973 is mixed in so that instances with equal counters can still give
    // different ids.
    return QStringLiteral("1FakeId%1x%2").arg(++m_counter).arg(quintptr(this) % 9973);
}

QString FakeGoogleDrive::resolveId(const QString &id) const
{
    // "root" is the alias clients send; every other id passes through unchanged.
    return id == QLatin1String("root") ? rootId() : id;
}

const FakeGoogleDrive::Node *FakeGoogleDrive::node(const QString &id) const
{
    // Linear scan. The pointer points into m_nodes, and an append may reallocate the list, so it
    // must not be held across m_nodes.append.
    const QString real = resolveId(id);
    for (const Node &n : m_nodes)
        if (n.id == real)
            return &n;
    return nullptr;
}

QString FakeGoogleDrive::addFolder(const QString &name, const QString &parentId)
{
    Node n;
    n.id = newId();
    n.name = name;
    n.mimeType = FolderMimeType;
    n.parents = {resolveId(parentId)};
    n.created = n.modified = QDateTime::currentDateTimeUtc();
    m_nodes.append(n);
    return n.id;
}

QString FakeGoogleDrive::addFile(const QString &name, const QByteArray &bytes, const QString &parentId,
                                 const QString &mimeType, bool trashed)
{
    Node n;
    n.id = newId();
    n.name = name;
    n.mimeType = mimeType;
    n.parents = {resolveId(parentId)};
    n.trashed = trashed;
    n.created = n.modified = QDateTime::currentDateTimeUtc();
    // Contents live in a file named after the id inside m_store.
    n.contentPath = m_store.path() + "/content-" + n.id;
    QFile f(n.contentPath);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    n.size = bytes.size();
    m_nodes.append(n);
    return n.id;
}

QList<FakeGoogleDrive::Node> FakeGoogleDrive::children(const QString &parentId) const
{
    // Direct children only, with trashed ones included.
    const QString real = resolveId(parentId);
    QList<Node> out;
    for (const Node &n : m_nodes)
        if (n.parents.contains(real))
            out.append(n);
    return out;
}

QByteArray FakeGoogleDrive::content(const QString &id) const
{
    const Node *n = node(id);
    // Empty for unknown ids, folders and unreadable files alike.
    if (!n || n->contentPath.isEmpty())
        return QByteArray();
    QFile f(n->contentPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void FakeGoogleDrive::inject(const QByteArray &route, const Fault &fault, int times)
{
    m_faults.inject(route, fault, times);
}

void FakeGoogleDrive::clearFaults()
{
    m_faults.clear();
}

const FakeGoogleDrive::Fault *FakeGoogleDrive::nextFault(const QByteArray &route) const
{
    // Looks at the next fault without consuming it; headersReceived uses this to decide whether to
    // take a cut fault early.
    return m_faults.peek(route);
}

bool FakeGoogleDrive::takeFault(const QByteArray &route, Fault *fault)
{
    return m_faults.take(route, fault);
}

int FakeGoogleDrive::count(const QByteArray &route) const
{
    return countRoute(m_seen, route);
}

int FakeGoogleDrive::openUploadSessions() const
{
    int n = 0;
    // A session counts as open until a chunk commits it; the bool adds as 0 or 1.
    for (const Session &s : m_sessions)
        n += s.committedId.isEmpty();
    return n;
}

// Route keys are used for fault queues, counts and dispatch; e.g. GET
// /drive/v3/files/abc?alt=media is "media", and any non-POST on the upload path, usually PUT, is
// "chunk".
QByteArray FakeGoogleDrive::routeOf(const net::HttpRequest &r) const
{
    if (r.path.startsWith("/oauth2/"))
        return "oauth";
    if (r.path == "/drive/v3/about")
        return "about";
    if (r.path == "/drive/v3/files")
        return r.method == "POST" ? "create" : "list";
    if (r.path.startsWith("/drive/v3/files/"))
        return QUrlQuery(QString::fromUtf8(r.query)).queryItemValue(QStringLiteral("alt")) == QLatin1String("media")
                   ? "media"
                   : "get";
    if (r.path == "/upload/drive/v3/files")
        return r.method == "POST" ? "upload" : "chunk";
    return "unknown";
}

QJsonObject FakeGoogleDrive::resource(const Node &n) const
{
    QJsonObject o{{QStringLiteral("kind"), QStringLiteral("drive#file")},
                  {QStringLiteral("id"), n.id},
                  {QStringLiteral("name"), n.name},
                  {QStringLiteral("mimeType"), n.mimeType},
                  {QStringLiteral("parents"), QJsonArray::fromStringList(n.parents)},
                  {QStringLiteral("trashed"), n.trashed},
                  {QStringLiteral("createdTime"), rfc3339(n.created)},
                  {QStringLiteral("modifiedTime"), rfc3339(n.modified)},
                  {QStringLiteral("webViewLink"), QStringLiteral("https://drive.google.com/file/d/%1/view").arg(n.id)}};
    if (!n.isFolder()) {
        // Folders carry no size; files give it as a decimal string.
        o.insert(QStringLiteral("size"), QString::number(n.size)); // int64 as a string
        if (!n.originalFilename.isEmpty())
            o.insert(QStringLiteral("originalFilename"), n.originalFilename);
    }
    return o;
}

void FakeGoogleDrive::headersReceived(net::HttpExchange &ex)
{
    const net::HttpRequest &r = ex.request();
    // Logged before the body is read, so requests that are later aborted still appear in
    // requests(); the index stored as a property lets answer() find the record.
    Seen seen;
    seen.method = r.method;
    seen.route = routeOf(r);
    seen.target = r.target;
    seen.authorization = r.header("Authorization");
    seen.contentRange = r.header("Content-Range");
    m_seen.append(seen);
    ex.setProperty("seen", int(m_seen.size() - 1));

    if (seen.route != "chunk") {
        // Everything except chunks is read into memory and parsed later in requestReceived.
        ex.readBodyToMemory(maxRequestBody);
        return;
    }
    // A chunk's bytes go straight into its session's spool file.
    Incoming in;
    in.sessionId = QUrlQuery(QString::fromUtf8(r.query)).queryItemValue(QStringLiteral("upload_id"));
    qint64 first = 0, last = 0, total = 0;
    auto session = m_sessions.find(in.sessionId);
    // Rejected: an unknown session, a malformed Content-Range, a start beyond the stored bytes
    // (e.g. first 786432 with 524288 received), a Content-Length other than last - first + 1, a
    // total that contradicts the known one, or an already committed session. The body is discarded
    // and chunk() gives the answer.
    if (session == m_sessions.end() || !parseContentRange(seen.contentRange, &first, &last, &total)
        || first > session->received || (first >= 0 && r.contentLength.value_or(-1) != last - first + 1)
        || (session->total >= 0 && total >= 0 && total != session->total) || !session->committedId.isEmpty()) {
        in.bad = true;
        m_incoming.insert(&ex, in);
        ex.discardBody();
        return;
    }
    if (total >= 0)
        session->total = total;
    if (first < 0) { // a status query
        m_incoming.insert(&ex, in);
        ex.discardBody();
        return;
    }
    // Bytes of an overlapping resend that are already stored; e.g. received 524288 and first
    // 262144 mean the first 262144 body bytes are skipped.
    in.skip = session->received - first;
    // A cut is taken here; an answered fault waits for the whole body (requestReceived).
    if (const Fault *cut = nextFault("chunk"); cut && cut->cutUploadAfterBytes >= 0) {
        Fault taken;
        takeFault("chunk", &taken);
        in.cutAfter = taken.cutUploadAfterBytes;
    }
    m_incoming.insert(&ex, in);
    // Shared so the piece callback keeps the file open across calls; ReadWrite does not truncate,
    // and the seek puts new bytes right after the stored ones.
    auto file = std::make_shared<QFile>(session->spool);
    if (!file->open(QIODevice::ReadWrite)) {
        m_incoming[&ex].bad = true;
        ex.discardBody();
        return;
    }
    file->seek(session->received);
    net::HttpExchange *key = &ex;
    QPointer<net::HttpExchange> guard(&ex);
    // The raw pointer is only a map key; the guard protects the deferred abort. arrived counts
    // every body byte, skipped ones included, while received grows only by the bytes written. E.g.
    // cutAfter 100000, arrived 90000 and a 16384-byte piece give take 10000, after which the abort
    // is scheduled.
    ex.readBodyPieces([this, file, key, guard](QByteArrayView piece) {
        auto it = m_incoming.find(key);
        if (it == m_incoming.end() || (it->cutAfter >= 0 && it->arrived >= it->cutAfter))
            return;
        qint64 take = piece.size();
        if (it->cutAfter >= 0)
            take = std::min(take, it->cutAfter - it->arrived);
        qint64 offset = 0;
        if (it->skip > 0) {
            offset = std::min(it->skip, take);
            it->skip -= offset;
        }
        it->arrived += take;
        if (take > offset) {
            file->write(piece.data() + offset, take - offset);
            if (auto s = m_sessions.find(it->sessionId); s != m_sessions.end())
                s->received += take - offset;
        }
        if (it->cutAfter >= 0 && it->arrived >= it->cutAfter) {
            // The abort is deferred to the event loop rather than run inside the body callback.
            QTimer::singleShot(0, this, [guard] {
                if (guard)
                    guard->abort();
            });
        }
    });
    const QString id = in.sessionId;
    // If the entry still exists at close, requestReceived never took it, so the chunk ended early
    // and the session is rounded down.
    connect(&ex, &net::HttpExchange::closed, this, [this, key, id] {
        if (m_incoming.remove(key))
            sessionClosedEarly(id);
    });
    // Only forgets the entry, without rounding the session.
    connect(&ex, &QObject::destroyed, this, [this, key] { m_incoming.remove(key); });
}

// What arrived of a cut chunk is kept in whole 256 KiB units.
void FakeGoogleDrive::sessionClosedEarly(const QString &sessionId)
{
    // Committed sessions stay as they are; the spool is truncated to the rounded count so that the
    // next write at received matches the file.
    auto s = m_sessions.find(sessionId);
    if (s == m_sessions.end() || !s->committedId.isEmpty())
        return;
    s->received -= s->received % kUploadUnit;
    QFile f(s->spool);
    f.resize(s->received);
}

void FakeGoogleDrive::answer(net::HttpExchange &ex, net::HttpResponse response)
{
    // Stores only the first 4096 body bytes but the full size, plus the status actually sent.
    const int index = ex.property("seen").toInt();
    if (index >= 0 && index < m_seen.size()) {
        m_seen[index].status = response.status;
        m_seen[index].body = ex.request().body.left(4096);
        m_seen[index].bodyBytes = ex.request().body.size();
    }
    ex.respond(std::move(response));
}

void FakeGoogleDrive::requestReceived(net::HttpExchange &ex)
{
    const net::HttpRequest &r = ex.request();
    const QByteArray route = routeOf(r);
    // Taking the entry now keeps the closed handler from rounding the session a second time.
    const Incoming incoming = m_incoming.take(&ex);
    // The whole chunk arrived before the deferred abort ran: the session is still cut back to
    // whole units and the connection dropped without an answer.
    if (route == "chunk" && incoming.cutAfter >= 0) {
        // The whole chunk came before the cut took effect: cut now, keeping what the cut kept.
        sessionClosedEarly(incoming.sessionId);
        ex.abort();
        return;
    }

    if (route == "oauth") {
        if (!m_auth->handle(ex, "/oauth2"))
            answer(ex, googleError(404, QStringLiteral("notFound"), QStringLiteral("Not Found")));
        return;
    }
    if (route == "unknown") {
        answer(ex, googleError(404, QStringLiteral("notFound"), QStringLiteral("Not Found")));
        return;
    }
    // Authentication comes before faults, so an injected fault never answers a request with a bad
    // token.
    if (m_auth->check(m_auth->bearerOf(r)) != FakeAuthorizationServer::TokenState::Valid) {
        answer(ex, net::HttpResponse::bytes(401, defaultErrorBody(401), "application/json; charset=UTF-8"));
        return;
    }
    Fault fault;
    const bool faulted = takeFault(route, &fault);
    // A fault with status 0 is still consumed; only get() uses its transfer settings, so on other
    // routes it has no effect.
    if (faulted && fault.status != 0) {
        net::HttpResponse response = net::HttpResponse::bytes(
            fault.status, fault.body.isEmpty() ? defaultErrorBody(fault.status) : fault.body,
            "application/json; charset=UTF-8");
        if (fault.retryAfterSeconds >= 0)
            response.headers.set("Retry-After", QByteArray::number(fault.retryAfterSeconds));
        if (!fault.location.isEmpty())
            response.headers.set("Location", fault.location);
        response.delayMs = fault.delayMs;
        answer(ex, response);
        return;
    }

    if (route == "about") {
        answer(ex,
               jsonAnswer(200,
                          {{QStringLiteral("user"),
                            QJsonObject{{QStringLiteral("kind"), QStringLiteral("drive#user")},
                                        {QStringLiteral("displayName"), QStringLiteral("Fake User")},
                                        {QStringLiteral("permissionId"), m_auth->accountId},
                                        {QStringLiteral("emailAddress"), QStringLiteral("fake.user@example.com")}}}}));
    } else if (route == "list") {
        list(ex);
    } else if (route == "create") {
        create(ex);
    } else if (route == "get" || route == "media") {
        // The id is the percent-decoded rest of the path.
        const QString id = QString::fromUtf8(net::percentDecode(r.path.mid(int(qstrlen("/drive/v3/files/")))));
        get(ex, id, route == "media", fault);
    } else if (route == "upload") {
        uploadStart(ex);
    } else {
        chunk(ex, incoming);
    }
}

void FakeGoogleDrive::list(net::HttpExchange &ex)
{
    const QUrlQuery query(QString::fromUtf8(ex.request().query));
    const QString q = query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded);
    const QString fields = query.queryItemValue(QStringLiteral("fields"), QUrl::FullyDecoded);
    const QString token = query.queryItemValue(QStringLiteral("pageToken"), QUrl::FullyDecoded);
    const int asked = query.queryItemValue(QStringLiteral("pageSize")).toInt();
    // An empty q means no conditions; a query without a trashed condition lists trashed nodes too.
    const std::optional<Filter> filter = q.isEmpty() ? std::optional<Filter>(Filter{}) : QueryParser(q).parse();
    if (!filter) {
        answer(ex, googleError(400, QStringLiteral("invalid"), QStringLiteral("Invalid Value")));
        return;
    }
    if (!filter->parent.isEmpty() && !node(filter->parent)) {
        answer(ex,
               googleError(404, QStringLiteral("notFound"), QStringLiteral("File not found: %1.").arg(filter->parent)));
        return;
    }
    QList<const Node *> matches;
    for (const Node &n : m_nodes) {
        if (n.id == rootId())
            continue;
        if (!filter->parent.isEmpty() && !n.parents.contains(resolveId(filter->parent)))
            continue;
        if (filter->trashed && n.trashed != *filter->trashed)
            continue;
        if (filter->name && n.name != *filter->name)
            continue;
        // Skipped when the result of the comparison equals the negation flag: with "="
        // non-matching nodes go, with "!=" matching ones go.
        if (filter->mimeType && (n.mimeType == *filter->mimeType) == filter->mimeTypeNegated)
            continue;
        matches.append(&n);
    }
    qsizetype offset = 0;
    if (!token.isEmpty()) {
        bool ok = false;
        // Tokens are "p<offset>"; any other token leaves ok false and gets 400, except "loop"
        // while repeatPageToken is set, which reads as offset 0.
        offset = token.startsWith('p') ? token.mid(1).toLongLong(&ok) : 0;
        if (!ok && !(repeatPageToken && token == QLatin1String("loop"))) {
            answer(ex, googleError(400, QStringLiteral("invalid"), QStringLiteral("Invalid Value")));
            return;
        }
    }
    // The requested size is capped at pageSize. E.g. 5 matches with size 2: offset 0 gives items
    // 0-1 and "p2", and "p4" gives item 4 with no further token.
    const int size = asked > 0 ? std::min(asked, pageSize) : pageSize;
    QJsonArray files;
    for (qsizetype i = offset; i < matches.size() && i < offset + size; ++i)
        files.append(resource(*matches[i]));
    QJsonObject page{{QStringLiteral("kind"), QStringLiteral("drive#fileList")}, {QStringLiteral("files"), files}};
    QString next;
    if (repeatPageToken)
        next = QStringLiteral("loop");
    else if (offset + size < matches.size())
        next = QStringLiteral("p%1").arg(offset + size);
    // Like Drive: only the fields asked for (nextPageToken among them).
    if (!next.isEmpty() && (fields.isEmpty() || fields.contains(QLatin1String("nextPageToken"))))
        page.insert(QStringLiteral("nextPageToken"), next);
    answer(ex, jsonAnswer(200, page));
}

void FakeGoogleDrive::create(net::HttpExchange &ex)
{
    const QJsonDocument doc = QJsonDocument::fromJson(ex.request().body);
    const QJsonObject o = doc.object();
    const QString name = o.value(QStringLiteral("name")).toString();
    const QJsonArray parents = o.value(QStringLiteral("parents")).toArray();
    const QString parent = parents.isEmpty() ? QStringLiteral("root") : parents.first().toString();
    // The name is checked before the parent, so a missing name wins over a missing parent.
    if (!doc.isObject() || name.isEmpty()) {
        answer(ex, googleError(400, QStringLiteral("required"), QStringLiteral("Required parameter: name")));
        return;
    }
    const Node *p = node(parent);
    if (!p || !p->isFolder()) {
        answer(ex, googleError(404, QStringLiteral("notFound"), QStringLiteral("File not found: %1.").arg(parent)));
        return;
    }
    Node n;
    n.id = newId();
    n.name = name;
    // The mimeType defaults to octet-stream; p->id is copied before the append below can move p.
    n.mimeType = o.value(QStringLiteral("mimeType")).toString(QStringLiteral("application/octet-stream"));
    n.parents = {p->id};
    n.created = n.modified = QDateTime::currentDateTimeUtc();
    // Only non-folders get an empty content file, which makes them downloadable as zero bytes.
    if (!n.isFolder()) {
        n.contentPath = m_store.path() + "/content-" + n.id;
        QFile(n.contentPath).open(QIODevice::WriteOnly);
    }
    m_nodes.append(n);
    answer(ex, jsonAnswer(200, resource(n)));
}

void FakeGoogleDrive::get(net::HttpExchange &ex, const QString &id, bool media, const Fault &fault)
{
    const Node *n = node(id);
    if (!n) {
        answer(ex, googleError(404, QStringLiteral("notFound"), QStringLiteral("File not found: %1.").arg(id)));
        return;
    }
    if (!media) {
        answer(ex, jsonAnswer(200, resource(*n)));
        return;
    }
    // Folders and nodes without content answer 403, like Drive's non-binary documents.
    if (n->isFolder() || n->contentPath.isEmpty()) {
        answer(ex, googleError(403, QStringLiteral("fileNotDownloadable"),
                               QStringLiteral("Only files with binary content can be downloaded.")));
        return;
    }
    QString error;
    auto file = net::OpenFile::open(n->contentPath, &error);
    if (!file) {
        answer(ex, googleError(500, QStringLiteral("backendError"), error));
        return;
    }
    net::HttpResponse response;
    response.status = 200;
    response.headers.set("Content-Type", n->mimeType.toUtf8());
    response.body.appendFile(file);
    // The transfer settings come from a status-0 fault taken in requestReceived; with no fault
    // they are the Fault defaults.
    response.delayMs = fault.delayMs;
    response.bytesPerSecond = fault.bytesPerSecond;
    response.cutAfterBodyBytes = fault.cutAfterBodyBytes;
    response.withoutLength = fault.withoutLength;
    answer(ex, std::move(response));
}

void FakeGoogleDrive::uploadStart(net::HttpExchange &ex)
{
    const net::HttpRequest &r = ex.request();
    // Only resumable uploads are served; the metadata JSON is the body.
    if (QUrlQuery(QString::fromUtf8(r.query)).queryItemValue(QStringLiteral("uploadType")) != QLatin1String("resumable")) {
        answer(ex, googleError(400, QStringLiteral("invalid"), QStringLiteral("Invalid upload type")));
        return;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(r.body);
    const QJsonObject o = doc.object();
    Session s;
    s.metadata.name = o.value(QStringLiteral("name")).toString();
    // The body's mimeType takes precedence over X-Upload-Content-Type.
    s.metadata.mimeType =
        o.value(QStringLiteral("mimeType")).toString(QString::fromUtf8(r.header("X-Upload-Content-Type")));
    s.metadata.originalFilename = o.value(QStringLiteral("originalFilename")).toString();
    const QJsonArray parents = o.value(QStringLiteral("parents")).toArray();
    const Node *parent = node(parents.isEmpty() ? QStringLiteral("root") : parents.first().toString());
    if (!doc.isObject() || s.metadata.name.isEmpty() || !parent || !parent->isFolder()) {
        // A missing parent answers 404; bad metadata, or a parent that is not a folder, answers
        // 400.
        answer(ex, googleError(parent ? 400 : 404, parent ? QStringLiteral("invalid") : QStringLiteral("notFound"),
                               QStringLiteral("Invalid metadata or parent")));
        return;
    }
    s.metadata.parents = {parent->id};
    bool ok = false;
    const qint64 length = r.header("X-Upload-Content-Length").toLongLong(&ok);
    // Without X-Upload-Content-Length the total stays -1 until a chunk's Content-Range names it.
    s.total = ok ? length : -1;
    const QString id = QStringLiteral("upload-%1").arg(++m_counter);
    s.spool = m_store.path() + "/spool-" + id;
    QFile(s.spool).open(QIODevice::WriteOnly);
    m_sessions.insert(id, s);
    net::HttpResponse response = net::HttpResponse::bytes(200, QByteArray());
    // Clients send their chunks to this Location, which carries the upload_id that headersReceived
    // looks up.
    response.headers.set(
        "Location", (baseUrl().toString() + "/upload/drive/v3/files?uploadType=resumable&upload_id=" + id).toUtf8());
    answer(ex, response);
}

// Order matters: unknown session 404, committed session 200 with the file (so a retried final
// chunk gets the same file), bad range 400, then commit or 308.
void FakeGoogleDrive::chunk(net::HttpExchange &ex, const Incoming &incoming)
{
    auto s = m_sessions.find(incoming.sessionId);
    if (s == m_sessions.end()) {
        answer(ex, googleError(404, QStringLiteral("notFound"), QStringLiteral("Upload session not found")));
        return;
    }
    if (!s->committedId.isEmpty()) {
        const Node *n = node(s->committedId);
        answer(ex, n ? jsonAnswer(200, resource(*n)) : googleError(404, QStringLiteral("notFound"), QString()));
        return;
    }
    if (incoming.bad) {
        answer(ex, googleError(400, QStringLiteral("badContent"), QStringLiteral("Invalid Content-Range")));
        return;
    }
    // Any chunk request commits once received equals a known total, a status query included.
    if (s->total >= 0 && s->received == s->total) {
        Node n = s->metadata;
        n.id = newId();
        n.created = n.modified = QDateTime::currentDateTimeUtc();
        n.contentPath = m_store.path() + "/content-" + n.id;
        n.size = s->total;
        // The spool becomes the content file; the session stays in m_sessions marked by
        // committedId.
        if (!QFile::rename(s->spool, n.contentPath)) {
            answer(ex, googleError(500, QStringLiteral("backendError"), QStringLiteral("cannot store")));
            return;
        }
        m_nodes.append(n);
        s->committedId = n.id;
        answer(ex, jsonAnswer(200, resource(n)));
        return;
    }
    net::HttpResponse response = net::HttpResponse::bytes(308, QByteArray());
    response.reason = "Resume Incomplete";
    // E.g. received 524288 gives Range bytes=0-524287; with nothing stored the header is left out.
    if (s->received > 0)
        response.headers.set("Range", "bytes=0-" + QByteArray::number(s->received - 1));
    answer(ex, response);
}

} // namespace services::fake
