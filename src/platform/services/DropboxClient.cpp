/*
 * Connects the app to Dropbox: a process-wide app key, redirect handler and shared instance sit in
 * function-local statics, and the constructor builds the OAuth session and the transport from the
 * service configuration. RPC routes send a JSON body to the API host, while content routes carry
 * their JSON argument in the Dropbox-API-Arg header and raw bytes in the body. Listings follow
 * cursors page by page under PageMarkers limits. Uploads go in one request or, above the
 * threshold, through an Upload session object. Downloads check the size Dropbox announces. Every
 * cancellable call gets an id from m_calls, which cancel() uses.
 */
#include "platform/services/DropboxClient.h"

#include "platform/services/ServiceConfiguration.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>

namespace services {

namespace {

// Set by setupWithAppKey; when not empty it takes precedence over the configured key in appKey().
QString &storedKey()
{
    static QString key;
    return key;
}
// Replaced by setRedirectHandler; while it is empty, handleRedirectURL answers false.
DropboxClient::RedirectHandler &storedHandler()
{
    static DropboxClient::RedirectHandler handler;
    return handler;
}
// A QPointer, so it turns null by itself once the instance is destroyed, for example by
// resetShared.
QPointer<DropboxClient> &sharedObject()
{
    static QPointer<DropboxClient> object;
    return object;
}

// Maps "/" to the empty path; any other path, including an empty one, passes through unchanged.
QString rootless(const QString &path)
{
    return path == QLatin1String("/") ? QString() : path;
}

// A missing or unparsable value gives an invalid QDateTime; a valid one is converted to UTC, so
// dates from different zones compare directly.
QDateTime isoDate(const QJsonValue &v)
{
    QDateTime d = QDateTime::fromString(v.toString(), Qt::ISODate);
    if (d.isValid())
        d = d.toUTC();
    return d;
}

// Each Upload follows at most five incorrect_offset answers; the sixth fails the upload with the
// error it carried.
constexpr int kMaxOffsetResyncs = 5;

} // namespace

void DropboxClient::setupWithAppKey(const QString &appKey)
{
    // Trimmed, so a key of only spaces counts as empty and appKey() falls back to the
    // configuration.
    storedKey() = appKey.trimmed();
}
QString DropboxClient::appKey()
{
    if (!storedKey().isEmpty())
        return storedKey();
    return ServiceConfiguration::current()->value(config::DropboxAppKey).trimmed();
}
bool DropboxClient::isConfigured()
{
    return !appKey().isEmpty();
}

bool DropboxClient::handleRedirectURL(const QUrl &url)
{
    const auto &handler = storedHandler();
    return handler ? handler(url) : false;
}

void DropboxClient::setRedirectHandler(RedirectHandler handler)
{
    storedHandler() = std::move(handler);
}

DropboxClient &DropboxClient::shared()
{
    return sharedClient(sharedObject());
}

void DropboxClient::resetShared()
{
    // Does nothing when no instance exists, because deleting a null pointer is a no-op.
    delete sharedObject().data();
}

DropboxClient::DropboxClient(QObject *parent)
    : QObject(parent)
{
    const auto cfg = ServiceConfiguration::current();
    // Each host and URL can be overridden in the configuration; the literals are only the
    // defaults.
    m_apiBase = cfg->url(config::DropboxApiBase, QStringLiteral("https://api.dropboxapi.com"));
    m_contentBase = cfg->url(config::DropboxContentBase, QStringLiteral("https://content.dropboxapi.com"));

    net::OAuthClientConfig oauth;
    oauth.authorizationUrl = cfg->url(config::DropboxAuthorizeUrl,
                                      QStringLiteral("https://www.dropbox.com/oauth2/authorize"));
    // Unless configured, the token URL is built from the API base, so overriding the API base
    // moves it too. The revocation URL is always built that way.
    oauth.tokenUrl = cfg->url(config::DropboxTokenUrl, m_apiBase.toString() + QStringLiteral("/oauth2/token"));
    oauth.revocationUrl = QUrl(m_apiBase.toString() + QStringLiteral("/2/auth/token/revoke"));
    oauth.revocation = net::OAuthClientConfig::Revocation::Bearer;
    oauth.clientId = appKey();
    oauth.clientSecret = cfg->value(config::DropboxAppSecret).trimmed();
    // Offline access asks Dropbox for a refresh token, so the session can last beyond the
    // short-lived access token.
    oauth.extraAuthorizationParameters = {{QStringLiteral("token_access_type"), QStringLiteral("offline")}};
    m_session = new OAuthSession(QStringLiteral("dropbox"), oauth, this);

    m_transport = new net::CloudTransport({m_apiBase, m_contentBase}, m_session->tokenSource(), this);
    // Starts with the default options' retry policy; setOptions replaces it later.
    m_transport->setRetryPolicy(m_options.retry);
}

DropboxClient::~DropboxClient() = default;

void DropboxClient::setOptions(const Options &options)
{
    m_options = options;
    m_transport->setRetryPolicy(options.retry);
}

void DropboxClient::loadAccount(OAuthSession::Done done)
{
    m_session->load(std::move(done));
}

void DropboxClient::authorize(OAuthSession::Done done, net::OAuthLoopbackFlow::RedirectRoute route)
{
    // The process-wide handler is replaced only when a route is given; otherwise any earlier
    // handler stays. Once this client is destroyed, the QPointer makes the handler answer false.
    if (route) {
        QPointer<DropboxClient> self(this);
        setRedirectHandler([self](const QUrl &url) { return self && self->m_session->flow().handleRedirectUrl(url); });
    }
    m_session->flow().setRedirectRoute(std::move(route));
    m_session->signIn(std::move(done));
}

void DropboxClient::unlinkAll(OAuthSession::Done done)
{
    m_session->signOutAll(std::move(done));
}

QByteArray DropboxClient::headerJson(const QJsonObject &o)
{
    const QString json = QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
    QByteArray out;
    // At least one byte per UTF-16 unit; escaped units only make the output longer.
    out.reserve(json.size());
    for (const QChar c : json) {
        const ushort u = c.unicode();
        if (u >= 0x20 && u < 0x7f)
            out += char(u);
        else
            out += "\\u" + QByteArray::number(u, 16).rightJustified(4, '0');
    }
    return out;
}

DropboxEntry DropboxClient::entryFromJson(const QJsonObject &o)
{
    DropboxEntry e;
    const QString tag = o.value(QStringLiteral(".tag")).toString();
    // Any tag other than folder or deleted, including a missing one, is read as a File.
    e.kind = tag == QLatin1String("folder")    ? DropboxEntry::Kind::Folder
             : tag == QLatin1String("deleted") ? DropboxEntry::Kind::Deleted
                                               : DropboxEntry::Kind::File;
    e.name = o.value(QStringLiteral("name")).toString();
    e.pathDisplay = o.value(QStringLiteral("path_display")).toString();
    e.pathLower = o.value(QStringLiteral("path_lower")).toString();
    e.id = o.value(QStringLiteral("id")).toString();
    e.rev = o.value(QStringLiteral("rev")).toString();
    e.serverModified = isoDate(o.value(QStringLiteral("server_modified")));
    e.clientModified = isoDate(o.value(QStringLiteral("client_modified")));
    // Without a size field the size is -1. Otherwise it is read as a double and truncated to an
    // integer.
    e.size = o.contains(QStringLiteral("size")) ? qint64(o.value(QStringLiteral("size")).toDouble()) : -1;
    return e;
}

DropboxError DropboxClient::errorFrom(const net::ApiResponse &response, const net::TransferError &error)
{
    using K = DropboxError::Kind;
    // Built once. Cancellation has no kind of its own here and is reported as Network.
    static const TransportKinds<K> kinds{.signInAgain = K::Auth,
                                         .insecure = K::Insecure,
                                         .unsafeName = K::UnsafeName,
                                         .exists = K::Exists,
                                         .localFile = K::Local,
                                         .diskFull = K::DiskFull,
                                         .network = K::Network,
                                         .unknownEnd = K::UnknownEnd,
                                         .cancelled = K::Network,
                                         .rateLimited = K::RateLimit};
    DropboxError e;
    // When the transport helper has classified the failure with this table, its answer stands;
    // otherwise the HTTP status recorded in e decides below.
    if (errorFromTransport(&e, response, error, kinds))
        return e;
    const QJsonObject body = QJsonDocument::fromJson(error.body).object();
    // A 409 is a route error. pathDetail is filled only when the error's tag names the key it sits
    // under. For example, {"error":{".tag":"path","path":{".tag":"not_found"}}} gives tag "path"
    // and pathDetail "not_found".
    if (e.status == 409) {
        e.kind = DropboxError::Kind::Route;
        e.summary = body.value(QStringLiteral("error_summary")).toString();
        const QJsonObject detail = body.value(QStringLiteral("error")).toObject();
        e.tag = detail.value(QStringLiteral(".tag")).toString();
        for (const QString &key : {QStringLiteral("path"), QStringLiteral("path_lookup")}) {
            const QJsonObject lookup = detail.value(key).toObject();
            if (e.tag == key && !lookup.isEmpty())
                e.pathDetail = lookup.value(QStringLiteral(".tag")).toString();
        }
        e.message = e.summary.isEmpty() ? QStringLiteral("route error") : e.summary;
    } else if (e.status == 400) {
        e.kind = DropboxError::Kind::BadInput;
        // Only the first 300 bytes of the body are kept, so a large error page cannot flood logs
        // or alerts.
        e.message = QString::fromUtf8(error.body.left(300)).trimmed();
    } else if (e.status == 401) {
        e.kind = DropboxError::Kind::Auth;
    } else if (e.status == 429) {
        e.kind = DropboxError::Kind::RateLimit;
    } else if (e.status >= 500) {
        e.kind = DropboxError::Kind::Server;
    } else {
        e.kind = DropboxError::Kind::Http;
    }
    nameByStatus(&e);
    return e;
}

// A JSON call with no deadline and no entry in m_calls, so it cannot be cancelled. A body that is
// not a JSON object reaches done as an empty object with no error.
void DropboxClient::rpc(const QString &route, const QJsonObject &arg, bool retrySafe,
                        std::function<void(const QJsonObject &, const DropboxError &)> done)
{
    net::ApiRequest request;
    request.url = QUrl(m_apiBase.toString() + route);
    request.headers = {{"Content-Type", "application/json"}};
    request.body = QJsonDocument(arg).toJson(QJsonDocument::Compact);
    request.retrySafe = retrySafe;
    m_transport->send(request, [done](const net::ApiResponse &r, const net::TransferError &e) {
        if (!e.ok()) {
            done({}, errorFrom(r, e));
            return;
        }
        done(QJsonDocument::fromJson(r.body).object(), {});
    });
}

DropboxClient::Id DropboxClient::listFolder(const QString &path, ListDone done)
{
    // The id exists before the first page is sent, so cancel(id) reaches whichever page is in
    // flight.
    const Id id = m_calls.next();
    QJsonObject arg{{QStringLiteral("path"), rootless(path)},
                    {QStringLiteral("recursive"), false},
                    {QStringLiteral("include_deleted"), false}};
    // One PageMarkers value covers the whole walk, so its limits and time budget apply across all
    // pages, not to each page.
    listPage(id, QStringLiteral("/2/files/list_folder"), arg, {}, PageMarkers(m_options.listing), std::move(done));
    return id;
}

// Entries and cursors travel by value from page to page, and each page calls itself again from
// inside its own answer.
void DropboxClient::listPage(Id id, const QString &route, const QJsonObject &arg, QList<DropboxEntry> entries,
                             PageMarkers cursors, ListDone done)
{
    net::ApiRequest request;
    request.url = QUrl(m_apiBase.toString() + route);
    request.headers = {{"Content-Type", "application/json"}};
    request.body = QJsonDocument(arg).toJson(QJsonDocument::Compact);
    request.retrySafe = true; // a listing only reads: safe to repeat after a failure
    // The deadline is whatever remains of the listing's overall budget, clamped to at least 1 ms
    // so it never reaches zero or goes negative.
    request.deadlineMs = std::max<qint64>(1, cursors.remainingMs());
    QPointer<DropboxClient> self(this);
    const net::CloudTransport::Id tid = m_transport->send(
        request, [self, id, entries, cursors, done](const net::ApiResponse &r, const net::TransferError &e) mutable {
            // If the client is gone, done is never called.
            if (!self)
                return;
            if (!e.ok()) {
                self->m_calls.finished(id);
                DropboxError error = errorFrom(r, e);
                // A failure on the first page is a plain error. After at least one page has been
                // followed, it is marked incomplete and delivered with what was gathered.
                error.incomplete = cursors.pagesFollowed() > 0;
                done(entries, error);
                return;
            }
            const QJsonObject page = QJsonDocument::fromJson(r.body).object();
            for (const QJsonValue &v : page.value(QStringLiteral("entries")).toArray()) {
                DropboxEntry entry = entryFromJson(v.toObject());
                if (entry.kind != DropboxEntry::Kind::Deleted)
                    entries.append(entry);
            }
            if (!page.value(QStringLiteral("has_more")).toBool()) {
                self->m_calls.finished(id);
                done(entries, {});
                return;
            }
            const QString cursor = page.value(QStringLiteral("cursor")).toString();
            // has_more with no cursor, a repeated cursor, or a walk past the limits stops the
            // listing. Status 200 records that the answer itself succeeded.
            if (cursor.isEmpty() || !cursors.advance(cursor, entries.size())) {
                self->m_calls.finished(id);
                DropboxError stuck;
                stuck.kind = DropboxError::Kind::Http;
                stuck.status = 200;
                stuck.message = cursor.isEmpty() ? QStringLiteral("the listing does not advance") : cursors.stopReason();
                stuck.incomplete = true;
                done(entries, stuck);
                return;
            }
            // Later pages send only the cursor to the continue route; the path and flags travel
            // inside the cursor.
            self->listPage(id, QStringLiteral("/2/files/list_folder/continue"), {{QStringLiteral("cursor"), cursor}},
                           std::move(entries), std::move(cursors), std::move(done));
        });
    // Re-registered for every page with the new transport id, so cancel(id) always stops the page
    // in flight.
    m_calls.track(id, m_transport, tid);
}

void DropboxClient::createFolder(const QString &path, bool autorename, EntryDone done)
{
    // Not retry-safe: with autorename, repeating the request after a lost answer could make a
    // second, renamed folder.
    rpc(QStringLiteral("/2/files/create_folder_v2"),
        {{QStringLiteral("path"), path}, {QStringLiteral("autorename"), autorename}}, false,
        [done](const QJsonObject &answer, const DropboxError &error) {
            DropboxEntry entry;
            if (error.ok()) {
                entry = entryFromJson(answer.value(QStringLiteral("metadata")).toObject());
                // Set explicitly because entryFromJson reads a record with no tag as a File.
                entry.kind = DropboxEntry::Kind::Folder;
            }
            done(entry, error);
        });
}

// The JSON argument goes in the header and the body carries raw bytes; callers set retrySafe and
// the body themselves.
net::ApiRequest DropboxClient::contentRequest(const QString &route, const QJsonObject &arg) const
{
    net::ApiRequest request;
    request.url = QUrl(m_contentBase.toString() + route);
    request.headers = {{"Dropbox-API-Arg", headerJson(arg)}, {"Content-Type", "application/octet-stream"}};
    return request;
}

namespace {
QJsonObject commitInfo(const QString &remotePath, const DropboxClient::UploadOptions &o)
{
    return {{QStringLiteral("path"), remotePath},
            {QStringLiteral("mode"),
             o.mode == DropboxClient::WriteMode::Overwrite ? QStringLiteral("overwrite") : QStringLiteral("add")},
            {QStringLiteral("autorename"), o.autorename},
            {QStringLiteral("mute"), o.mute},
            {QStringLiteral("strict_conflict"), o.strictConflict}};
}
} // namespace

// An upload session: start with the first chunk, append the others, finish with the commit.
// Chunks are safe to repeat; an "incorrect_offset" answer moves to the offset Dropbox has.
class DropboxClient::Upload : public QObject {
public:
    // Parented to the client, so it is destroyed with the client even if no answer ever arrives.
    Upload(DropboxClient *client, QString localPath, QString remotePath, UploadOptions options, qint64 size,
           EntryDone done, Progress progress)
        : QObject(client)
        , m_client(client)
        , m_localPath(std::move(localPath))
        , m_remotePath(std::move(remotePath))
        , m_options(options)
        , m_size(size)
        , m_done(std::move(done))
        , m_progress(std::move(progress))
    {
    }

    void cancel()
    {
        // The callbacks are cleared first, so an answer that lands during cancellation calls
        // nothing.
        m_done = nullptr;
        m_progress = nullptr;
        m_client->m_transport->cancel(m_current);
        deleteLater();
    }

    // Sends bytes [0, length) with close false. With an 8 MiB chunk and a 20 MiB file, the
    // sequence is start 0–8, append 8–16, append 16–20, then finish at offset 20 with an empty
    // body.
    void start()
    {
        const qint64 length = std::min(m_client->m_options.chunkSize, m_size);
        net::ApiRequest r = m_client->contentRequest(QStringLiteral("/2/files/upload_session/start"),
                                                     {{QStringLiteral("close"), false}});
        send(r, 0, length, [this, length](const QJsonObject &answer) {
            m_sessionId = answer.value(QStringLiteral("session_id")).toString();
            // Without a session id no append or commit can follow, so the upload fails here.
            if (m_sessionId.isEmpty()) {
                DropboxError e;
                e.kind = DropboxError::Kind::Http;
                e.message = QStringLiteral("no upload session");
                finish({}, e);
                return;
            }
            // The offset moves only after Dropbox has accepted the chunk.
            m_offset = length;
            next();
        });
    }

private:
    QJsonObject cursor() const
    {
        // Sent as a double because QJsonValue has no 64-bit integer; it stays exact up to 2^53
        // bytes.
        return {{QStringLiteral("session_id"), m_sessionId}, {QStringLiteral("offset"), double(m_offset)}};
    }

    void next()
    {
        // Chunks run one at a time, each started from the previous one's answer.
        if (m_offset < m_size) {
            const qint64 length = std::min(m_client->m_options.chunkSize, m_size - m_offset);
            net::ApiRequest r = m_client->contentRequest(
                QStringLiteral("/2/files/upload_session/append_v2"),
                {{QStringLiteral("cursor"), cursor()}, {QStringLiteral("close"), false}});
            send(r, m_offset, length, [this, length](const QJsonObject &) {
                m_offset += length;
                next();
            });
            return;
        }
        net::ApiRequest r = m_client->contentRequest(
            QStringLiteral("/2/files/upload_session/finish"),
            {{QStringLiteral("cursor"), cursor()}, {QStringLiteral("commit"), commitInfo(m_remotePath, m_options)}});
        // The commit carries no bytes, so length 0 attaches no file, and it is not repeated on
        // failure.
        send(
            r, m_size, 0, [this](const QJsonObject &answer) { finish(entryFromJson(answer), {}); }, false);
    }

    void send(net::ApiRequest request, qint64 offset, qint64 length, std::function<void(const QJsonObject &)> then,
              bool retrySafe = true)
    {
        request.retrySafe = retrySafe;
        // Only a non-empty slice attaches the file, from offset for length bytes.
        if (length > 0) {
            request.bodyFile = m_localPath;
            request.bodyOffset = offset;
            request.bodyLength = length;
        }
        QPointer<Upload> self(this);
        // The current transfer is remembered so cancel() can stop it.
        m_current = m_client->m_transport->send(
            request,
            [self, then](const net::ApiResponse &r, const net::TransferError &e) {
                if (!self)
                    return;
                if (e.ok()) {
                    then(QJsonDocument::fromJson(r.body).object());
                    return;
                }
                const DropboxError error = errorFrom(r, e);
                // An incorrect_offset answer continues the session from Dropbox's offset instead
                // of failing the upload.
                if (self->resync(e.body))
                    return;
                self->finish({}, error);
            },
            [self, offset](qint64 sent, qint64) {
                // A repeated chunk does not move the bar back.
                if (!self || !self->m_progress || offset + sent <= self->m_reported)
                    return;
                self->m_reported = offset + sent;
                self->m_progress(self->m_reported, self->m_size);
            });
    }

    // Dropbox holds a different offset (a repeated chunk that had arrived): continue from it.
    bool resync(const QByteArray &body)
    {
        // append_v2 and finish wrap incorrect_offset inside lookup_failed, so one level is
        // unwrapped first.
        QJsonObject error = QJsonDocument::fromJson(body).object().value(QStringLiteral("error")).toObject();
        if (error.value(QStringLiteral(".tag")).toString() == QLatin1String("lookup_failed"))
            error = error.value(QStringLiteral("lookup_failed")).toObject();
        if (error.value(QStringLiteral(".tag")).toString() != QLatin1String("incorrect_offset"))
            return false;
        const qint64 correct = qint64(error.value(QStringLiteral("correct_offset")).toDouble(-1));
        // An offset past the file or a spent resync budget fails the upload. Without a session id,
        // which is the case during start, there is nothing to continue. Example: a repeated chunk
        // at 8 MiB that had already arrived gets correct_offset 16 MiB, so the upload goes on from
        // 16 MiB.
        if (correct < 0 || correct > m_size || ++m_resyncs > kMaxOffsetResyncs || m_sessionId.isEmpty())
            return false;
        m_offset = correct;
        // If the correct offset equals the size, next() goes straight to the commit.
        next();
        return true;
    }

    void finish(const DropboxEntry &entry, const DropboxError &error)
    {
        // done is moved out and cleared before it is called, so it runs at most once even if
        // cancel comes in re-entrantly.
        EntryDone done = std::move(m_done);
        m_done = nullptr;
        m_progress = nullptr;
        m_client->m_calls.finished(m_id);
        deleteLater();
        if (done)
            done(entry, error);
    }

public:
    // Set by upload() after construction and before start(); finish() uses it to release the id in
    // m_calls.
    Id m_id = 0;

private:
    DropboxClient *m_client;
    QString m_localPath;
    QString m_remotePath;
    UploadOptions m_options;
    qint64 m_size;
    EntryDone m_done;
    Progress m_progress;
    QString m_sessionId;
    // Bytes Dropbox has confirmed; it is also the offset the next chunk starts from.
    qint64 m_offset = 0;
    int m_resyncs = 0;
    // The highest position reported to progress so far, used to keep the bar from moving back.
    qint64 m_reported = 0;
    net::CloudTransport::Id m_current = 0;
};

DropboxClient::Id DropboxClient::upload(const QString &localPath, const QString &remotePath,
                                        const UploadOptions &options, EntryDone done, Progress progress)
{
    const Id id = m_calls.next();
    const QFileInfo info(localPath);
    // For an unreadable file, the Local error is queued for the next event loop turn, so done
    // never runs before upload() returns its id.
    if (!info.isFile() || !info.isReadable()) {
        QTimer::singleShot(0, this, [done] {
            DropboxError e;
            e.kind = DropboxError::Kind::Local;
            e.message = QStringLiteral("the file cannot be read");
            done({}, e);
        });
        return id;
    }
    const qint64 size = info.size();
    // Only a file strictly larger than the threshold uses a session; a file exactly at the
    // threshold goes in one request.
    if (size > m_options.uploadSessionThreshold) {
        auto *job = new Upload(this, localPath, remotePath, options, size, std::move(done), std::move(progress));
        job->m_id = id;
        QPointer<Upload> guard(job);
        // The guard keeps cancel from touching an Upload that has already finished and been
        // deleted.
        m_calls.track(id, [guard] {
            if (guard)
                guard->cancel();
        });
        job->start();
        return id;
    }
    net::ApiRequest request = contentRequest(QStringLiteral("/2/files/upload"), commitInfo(remotePath, options));
    request.bodyFile = localPath;
    const net::CloudTransport::Id tid = m_transport->send(
        request,
        [this, id, done](const net::ApiResponse &r, const net::TransferError &e) {
            // The id is released before done runs, so a cancel issued from inside done finds
            // nothing left to stop.
            m_calls.finished(id);
            if (!e.ok()) {
                done({}, errorFrom(r, e));
                return;
            }
            done(entryFromJson(QJsonDocument::fromJson(r.body).object()), {});
        },
        std::move(progress));
    m_calls.track(id, m_transport, tid);
    return id;
}

DropboxClient::Id DropboxClient::download(const QString &remotePath, qint64 listedSize, const QString &localFolder,
                                          const QString &localName, bool replace, DownloadDone done, Progress progress)
{
    const Id id = m_calls.next();
    net::ApiRequest request = contentRequest(QStringLiteral("/2/files/download"), {{QStringLiteral("path"), remotePath}});
    request.retrySafe = true; // a read
    // Shared between the header check and the completion handler, so metadata read from
    // Dropbox-API-Result reaches done. It stays empty when the header is missing.
    auto entry = std::make_shared<DropboxEntry>();
    net::DownloadTarget target;
    target.folder = localFolder;
    target.name = localName;
    target.replace = replace;
    target.expectedSize = listedSize;
    // Returns the announced size, -1 when there is no header or no size field, and -2 when the
    // header is not a JSON object.
    target.announcedSize = [entry](const net::ApiResponse &head) -> qint64 {
        const QByteArray result = head.header("Dropbox-API-Result");
        if (result.isEmpty())
            return -1;
        const QJsonDocument doc = QJsonDocument::fromJson(result);
        if (!doc.isObject())
            return -2;
        *entry = entryFromJson(doc.object());
        return doc.object().contains(QStringLiteral("size")) ? entry->size : -1;
    };
    const net::CloudTransport::Id tid = m_transport->download(
        request, target,
        [this, id, entry, done](const net::ApiResponse &r, const net::TransferError &e) {
            m_calls.finished(id);
            // The local path is given only on success; on failure it is an empty string.
            done(e.ok() ? r.filePath : QString(), *entry, errorFrom(r, e));
        },
        std::move(progress));
    m_calls.track(id, m_transport, tid);
    return id;
}

void DropboxClient::cancel(Id id)
{
    // Reaches the transfer in flight or the Upload's cancel, whichever was tracked under this id.
    m_calls.cancel(id);
}

} // namespace services
