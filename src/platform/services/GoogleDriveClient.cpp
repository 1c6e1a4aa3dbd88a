/*
 * Talks to the Google Drive v3 files API over net::CloudTransport: paged listings, item creation,
 * resumable uploads and downloads into a local file. Requests get their access tokens through an
 * Authorizer that forwards to whatever source setAuthorizer installs, so the transport keeps one
 * token source for its whole life. Listings, uploads and downloads take an Id from m_calls, which
 * holds either the transport transfer or an Upload job so cancel(id) can stop it, and which is
 * told when each call ends. Transport failures and HTTP error answers both pass through errorFrom,
 * which turns them into one DriveError kind.
 */
#include "platform/services/GoogleDriveClient.h"

#include "platform/services/ServiceConfiguration.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>

namespace services {

namespace {

// Drive takes resumable chunks in multiples of 256 KiB, the last excepted; setOptions rounds
// chunkSize down to this unit.
constexpr qint64 kUploadUnit = 256 * 1024;
// The fields asked for on created and uploaded files; thumbnailLink is not among them, so
// DriveFile::fromJson leaves it empty for those answers.
const QString kFileFields = QStringLiteral("id,name,mimeType,modifiedTime,createdTime,size,trashed,webViewLink");

// A QPointer, so the static reads null once the shared client is deleted, as resetShared does.
QPointer<GoogleDriveClient> &sharedObject()
{
    static QPointer<GoogleDriveClient> object;
    return object;
}

// Tries the form with milliseconds first, then plain ISO; a missing or malformed value stays an
// invalid QDateTime, and a valid one is converted to UTC.
QDateTime rfc3339(const QJsonValue &v)
{
    QDateTime d = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
    if (!d.isValid())
        d = QDateTime::fromString(v.toString(), Qt::ISODate);
    return d.isValid() ? d.toUTC() : d;
}

// For errors raised here rather than by an HTTP answer, so status stays 0.
DriveError localError(DriveError::Kind kind, const QString &message)
{
    DriveError e;
    e.kind = kind;
    e.message = message;
    return e;
}

// "bytes=0-N" of a 308: the next offset (N + 1); 0 when Drive holds nothing; -1 when unreadable.
qint64 nextOffset(const QByteArray &range)
{
    // A 308 without a Range header means Drive holds no bytes yet, so sending starts again at
    // offset 0.
    if (range.isEmpty())
        return 0;
    const QByteArray v = range.trimmed();
    if (!v.startsWith("bytes=0-"))
        return -1;
    bool ok = false;
    // Skips the 8 characters of "bytes=0-": for "bytes=0-524287" last is 524287 and the next
    // offset is 524288.
    const qint64 last = v.mid(8).toLongLong(&ok);
    return ok && last >= 0 ? last + 1 : -1;
}

} // namespace

bool DriveFile::isFolder() const
{
    return mimeType == GoogleDriveClient::FolderMimeType;
}

DriveFile DriveFile::fromJson(const QJsonObject &o)
{
    DriveFile f;
    f.id = o.value(QStringLiteral("id")).toString();
    f.name = o.value(QStringLiteral("name")).toString();
    f.mimeType = o.value(QStringLiteral("mimeType")).toString();
    f.modifiedTime = rfc3339(o.value(QStringLiteral("modifiedTime")));
    f.createdTime = rfc3339(o.value(QStringLiteral("createdTime")));
    f.trashed = o.value(QStringLiteral("trashed")).toBool();
    f.webViewLink = o.value(QStringLiteral("webViewLink")).toString();
    f.thumbnailLink = o.value(QStringLiteral("thumbnailLink")).toString();
    // int64 values come as strings.
    const QJsonValue size = o.value(QStringLiteral("size"));
    bool ok = false;
    const qint64 n = size.isString() ? size.toString().toLongLong(&ok) : qint64(size.toDouble(-1));
    f.size = size.isString() ? (ok ? n : -1) : n;
    return f;
}

QString DriveError::localizedDescription() const
{
    // A message from Drive or from local code is preferred, except for network errors, which
    // always get the fixed wording below.
    if (!message.isEmpty() && kind != Kind::Network)
        return message;
    switch (kind) {
    case Kind::None:
        return QString();
    case Kind::Auth:
        return QStringLiteral("Sign in to Google Drive again.");
    case Kind::Network:
        return QStringLiteral("The network connection was lost.");
    case Kind::RateLimit:
        return QStringLiteral("Google Drive is busy; try again later.");
    default:
        // Every other kind, local ones included, shows its HTTP status, which is 0 for errors
        // raised here.
        return QStringLiteral("Google Drive answered with an error (%1).").arg(status);
    }
}

// The authoriser the sign-in sets; without one every request asks to sign in again.
class GoogleDriveClient::Authorizer : public net::AccessTokenSource {
public:
    // Installed by setAuthorizer; while it is empty, every token request fails with SignInAgain.
    std::shared_ptr<net::AccessTokenSource> inner;

    void accessToken(Completion done) override
    {
        if (!inner) {
            done({QString(), notSignedIn()});
            return;
        }
        // Forwarding keeps the transport's token source fixed while the real source is swapped on
        // sign-in or sign-out.
        inner->accessToken(std::move(done));
    }
    void tokenRejected(const QString &rejected, Completion done) override
    {
        if (!inner) {
            done({QString(), notSignedIn()});
            return;
        }
        inner->tokenRejected(rejected, std::move(done));
    }

private:
    // SignInAgain is the transport kind that errorFrom maps to DriveError::Kind::Auth.
    static net::TransferError notSignedIn()
    {
        net::TransferError e;
        e.kind = net::TransferError::Kind::SignInAgain;
        e.message = QStringLiteral("not signed in");
        return e;
    }
};

GoogleDriveClient &GoogleDriveClient::shared()
{
    return sharedClient(sharedObject());
}

void GoogleDriveClient::resetShared()
{
    // Deleting the client nulls the QPointer; when there is no client, the delete is of a null
    // pointer and does nothing.
    delete sharedObject().data();
}

GoogleDriveClient::GoogleDriveClient(QObject *parent)
    : QObject(parent)
    , m_authorizer(std::make_shared<Authorizer>())
{
    const auto cfg = ServiceConfiguration::current();
    m_apiBase = cfg->url(config::GoogleApiBase, QStringLiteral("https://www.googleapis.com"));
    // The upload base falls back to the API base, so configuring one address points both kinds of
    // request at it.
    m_uploadBase = cfg->url(config::GoogleUploadBase, m_apiBase.toString());
    m_transport = new net::CloudTransport({m_apiBase, m_uploadBase}, m_authorizer, this);
    m_transport->setRetryPolicy(m_options.retry);
}

GoogleDriveClient::~GoogleDriveClient() = default;

void GoogleDriveClient::setOptions(const Options &options)
{
    m_options = options;
    // Rounds down to a multiple of 256 KiB, never below one unit: 1,000,000 bytes gives 786,432 (3
    // units), and 100,000 gives 262,144.
    m_options.chunkSize = std::max(kUploadUnit, options.chunkSize - options.chunkSize % kUploadUnit);
    m_transport->setRetryPolicy(options.retry);
}

void GoogleDriveClient::setCaCertificates(const QList<QSslCertificate> &certificates)
{
    m_transport->setCaCertificates(certificates);
}

void GoogleDriveClient::setAuthorizer(std::shared_ptr<net::AccessTokenSource> authorizer)
{
    m_authorizer->inner = std::move(authorizer);
}

bool GoogleDriveClient::hasAuthorizer() const
{
    return bool(m_authorizer->inner);
}

QString GoogleDriveClient::escapeQueryValue(const QString &value)
{
    QString out;
    out.reserve(value.size() + 4);
    // Query values sit in single quotes, so a backslash or a quote gets a backslash in front:
    // O'Brien becomes O\'Brien.
    for (const QChar c : value) {
        if (c == '\\' || c == '\'')
            out += '\\';
        out += c;
    }
    return out;
}

QString GoogleDriveClient::childrenQuery(const QString &folderId, bool hideTrashed)
{
    const QString parents = QStringLiteral("'%1' in parents").arg(escapeQueryValue(folderId));
    return hideTrashed ? QStringLiteral("trashed = false and ") + parents : parents;
}

QString GoogleDriveClient::uploadMimeType(const QString &fileName)
{
    // Uses the suffix as it is: "report.pdf" gives "application/pdf", and a name without a suffix
    // gives "application/".
    return QStringLiteral("application/%1").arg(QFileInfo(fileName).suffix());
}

QUrl GoogleDriveClient::filesUrl(const QString &path) const
{
    QUrl url(m_apiBase);
    // Appends to the base's own path, so a base that carries a path prefix keeps it; path is added
    // unchanged after "/drive/v3/files".
    url.setPath(m_apiBase.path() + QStringLiteral("/drive/v3/files") + path);
    return url;
}

DriveError GoogleDriveClient::errorFrom(const net::ApiResponse &response, const net::TransferError &error)
{
    using K = DriveError::Kind;
    // The transport's own failure kinds map straight to DriveError kinds; a cancelled transfer is
    // reported as Network.
    static const TransportKinds<K> kinds{.signInAgain = K::Auth,
                                         .insecure = K::Insecure,
                                         .unsafeName = K::UnsafeName,
                                         .exists = K::Exists,
                                         .localFile = K::Local,
                                         .diskFull = K::DiskFull,
                                         .network = K::Network,
                                         .unknownEnd = K::UnknownEnd,
                                         .cancelled = K::Network,
                                         .rateLimited = {}};
    DriveError e;
    if (errorFromTransport(&e, response, error, kinds))
        return e;
    const QJsonObject detail = QJsonDocument::fromJson(error.body).object().value(QStringLiteral("error")).toObject();
    const QString message = detail.value(QStringLiteral("message")).toString();
    if (!message.isEmpty())
        e.message = message;
    // The reason matters for 403 answers: rateLimitExceeded or userRateLimitExceeded make a 403
    // RateLimit, because that check comes before the Forbidden one.
    e.reason =
        detail.value(QStringLiteral("errors")).toArray().first().toObject().value(QStringLiteral("reason")).toString();
    if (e.status == 401)
        e.kind = DriveError::Kind::Auth;
    else if (e.status == 429 || e.reason == QLatin1String("rateLimitExceeded")
             || e.reason == QLatin1String("userRateLimitExceeded"))
        e.kind = DriveError::Kind::RateLimit;
    else if (e.status == 404)
        e.kind = DriveError::Kind::NotFound;
    else if (e.status == 409)
        e.kind = DriveError::Kind::Conflict;
    else if (e.status == 403)
        e.kind = DriveError::Kind::Forbidden;
    else if (e.status == 400)
        e.kind = DriveError::Kind::BadRequest;
    else if (e.status >= 500)
        e.kind = DriveError::Kind::Server;
    else
        e.kind = DriveError::Kind::Http;
    nameByStatus(&e);
    return e;
}

GoogleDriveClient::Id GoogleDriveClient::listFiles(const QString &query, const QString &fields, ListDone done)
{
    const Id id = m_calls.next();
    QUrl url = filesUrl();
    QUrlQuery q;
    // The query and the field list are percent-encoded by hand, so quotes, spaces and commas reach
    // Drive intact.
    q.addQueryItem(QStringLiteral("q"), QString::fromLatin1(QUrl::toPercentEncoding(query)));
    q.addQueryItem(QStringLiteral("fields"), QString::fromLatin1(QUrl::toPercentEncoding(fields)));
    q.addQueryItem(QStringLiteral("pageSize"), QString::number(m_options.pageSize));
    url.setQuery(q);
    // The first page has no pageToken; PageMarkers starts from the Options::listing limits and
    // counts the pages and tokens that follow.
    listPage(id, url, {}, PageMarkers(m_options.listing), std::move(done));
    return id;
}

void GoogleDriveClient::listPage(Id id, QUrl url, QList<DriveFile> files, PageMarkers tokens, ListDone done)
{
    net::ApiRequest request;
    request.method = "GET";
    request.url = url;
    request.retrySafe = true;
    // Each page gets whatever remains of the whole listing's time budget, at least 1 ms, so a long
    // listing runs out instead of restarting its clock on every page.
    request.deadlineMs = std::max<qint64>(1, tokens.remainingMs());
    QPointer<GoogleDriveClient> self(this);
    const net::CloudTransport::Id tid = m_transport->send(
        request, [self, id, url, files, tokens, done](const net::ApiResponse &r, const net::TransferError &e) mutable {
            // The client may be deleted before the answer arrives; then nothing is reported.
            if (!self)
                return;
            if (!e.ok()) {
                self->m_calls.finished(id);
                DriveError error = errorFrom(r, e);
                // Marked incomplete only when earlier pages were taken; a failing first page is a
                // plain error with no files.
                error.incomplete = tokens.pagesFollowed() > 0;
                done(files, error);
                return;
            }
            const QJsonObject page = QJsonDocument::fromJson(r.body).object();
            for (const QJsonValue &v : page.value(QStringLiteral("files")).toArray())
                files.append(DriveFile::fromJson(v.toObject()));
            const QString token = page.value(QStringLiteral("nextPageToken")).toString();
            if (token.isEmpty()) {
                self->m_calls.finished(id);
                done(files, {});
                return;
            }
            // advance refuses a token that repeats or a listing past its limits; the files
            // gathered so far go back with a Protocol error marked incomplete.
            if (!tokens.advance(token, files.size())) {
                self->m_calls.finished(id);
                DriveError stopped = localError(DriveError::Kind::Protocol, tokens.stopReason());
                stopped.incomplete = true;
                done(files, stopped);
                return;
            }
            QUrlQuery q(url);
            // Replaces the previous page's token rather than adding a second one.
            q.removeAllQueryItems(QStringLiteral("pageToken"));
            q.addQueryItem(QStringLiteral("pageToken"), QString::fromLatin1(QUrl::toPercentEncoding(token)));
            QUrl next = url;
            next.setQuery(q);
            // The next page carries the gathered files and markers forward under the same id.
            self->listPage(id, next, std::move(files), std::move(tokens), std::move(done));
        });
    // Tracking the new transfer under the same id after every page lets cancel(id) stop whichever
    // page is in flight.
    m_calls.track(id, m_transport, tid);
}

void GoogleDriveClient::createFile(const QString &name, const QString &mimeType, const QString &parentId, FileDone done)
{
    net::ApiRequest request;
    request.url = filesUrl();
    request.url.setQuery(QStringLiteral("fields=") + QString::fromLatin1(QUrl::toPercentEncoding(kFileFields)));
    request.headers = {{"Content-Type", "application/json; charset=UTF-8"}};
    const QJsonObject body{
        {QStringLiteral("name"), name},
        {QStringLiteral("mimeType"), mimeType},
        {QStringLiteral("parents"), QJsonArray{parentId.isEmpty() ? QStringLiteral("root") : parentId}}};
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    // Not tracked in m_calls, so this call has no Id and cannot be cancelled.
    m_transport->send(request, [done](const net::ApiResponse &r, const net::TransferError &e) {
        if (!e.ok()) {
            done({}, errorFrom(r, e));
            return;
        }
        done(DriveFile::fromJson(QJsonDocument::fromJson(r.body).object()), {});
    });
}

// A resumable upload: open a session, send chunks of a multiple of 256 KiB with their
// Content-Range, follow Drive's 308 Range; after a cut or a server error ask "bytes */N" where
// Drive stands and continue from there.
class GoogleDriveClient::Upload : public QObject {
public:
    Upload(GoogleDriveClient *client, QString localPath, QJsonObject metadata, QString mimeType, qint64 size,
           FileDone done, Progress progress)
        : QObject(client)
        , m_client(client)
        , m_localPath(std::move(localPath))
        , m_metadata(std::move(metadata))
        , m_mimeType(std::move(mimeType))
        , m_size(size)
        , m_done(std::move(done))
        , m_progress(std::move(progress))
    {
    }

    Id m_id = 0;

    // The callbacks are cleared first, so an answer already on its way reports nothing; then the
    // request in flight is stopped and the job is deleted later.
    void cancel()
    {
        m_done = nullptr;
        m_progress = nullptr;
        m_client->m_transport->cancel(m_current);
        deleteLater();
    }

    void start()
    {
        net::ApiRequest request;
        request.url = QUrl(m_client->m_uploadBase.toString() + QStringLiteral("/upload/drive/v3/files"));
        request.url.setQuery(QStringLiteral("uploadType=resumable&fields=")
                             + QString::fromLatin1(QUrl::toPercentEncoding(kFileFields)));
        request.headers = {{"Content-Type", "application/json; charset=UTF-8"},
                           {"X-Upload-Content-Type", m_mimeType.toUtf8()},
                           {"X-Upload-Content-Length", QByteArray::number(m_size)}};
        request.body = QJsonDocument(m_metadata).toJson(QJsonDocument::Compact);
        // A session without content makes no file: safe to ask again.
        request.retrySafe = true;
        QPointer<Upload> self(this);
        const QUrl asked = request.url;
        m_current = m_client->m_transport->send(
            request, [self, asked](const net::ApiResponse &r, const net::TransferError &e) {
                if (!self)
                    return;
                if (!e.ok()) {
                    self->finish({}, errorFrom(r, e));
                    return;
                }
                // Location may be relative, so it is resolved against the URL that was asked; a
                // missing header gives no session.
                self->m_session = asked.resolved(QUrl::fromEncoded(r.header("Location")));
                if (r.header("Location").isEmpty() || !self->m_session.isValid()) {
                    self->finish({}, localError(DriveError::Kind::Protocol, QStringLiteral("no upload session")));
                    return;
                }
                // Starts at 0, also after a restart caused by a lost session.
                self->m_offset = 0;
                self->sendChunk();
            });
    }

private:
    void sendChunk()
    {
        const qint64 length = std::min(m_client->m_options.chunkSize, m_size - m_offset);
        net::ApiRequest request;
        request.method = "PUT";
        request.url = m_session;
        // 308 is Drive's answer for an incomplete upload; listing it makes it reach answered() as
        // an answer rather than as a failure.
        request.answerStatuses = {308};
        if (length > 0) {
            request.bodyFile = m_localPath;
            request.bodyOffset = m_offset;
            request.bodyLength = length;
            request.headers = {
                {"Content-Range",
                 QStringLiteral("bytes %1-%2/%3").arg(m_offset).arg(m_offset + length - 1).arg(m_size).toLatin1()}};
        } else {
            request.headers = {{"Content-Range", QStringLiteral("bytes */%1").arg(m_size).toLatin1()}};
        }
        // The status query below decides what a cut chunk left, not a blind repeat.
        request.retrySafe = false;
        // Progress counts bytes of this chunk's body, so the chunk's start is captured to turn it
        // into a file offset.
        const qint64 offset = m_offset;
        QPointer<Upload> self(this);
        m_current = m_client->m_transport->send(
            request,
            [self](const net::ApiResponse &r, const net::TransferError &e) {
                if (self)
                    self->answered(r, e);
            },
            [self, offset](qint64 sent, qint64) {
                if (self)
                    self->report(offset + sent);
            });
    }

    void queryStatus()
    {
        net::ApiRequest request;
        request.method = "PUT";
        request.url = m_session;
        request.answerStatuses = {308};
        request.headers = {{"Content-Range", QStringLiteral("bytes */%1").arg(m_size).toLatin1()}};
        // Asking where Drive stands changes nothing, so the transport may repeat it.
        request.retrySafe = true;
        QPointer<Upload> self(this);
        m_current = m_client->m_transport->send(request, [self](const net::ApiResponse &r, const net::TransferError &e) {
            if (self)
                self->answered(r, e);
        });
    }

    void answered(const net::ApiResponse &r, const net::TransferError &e)
    {
        if (e.ok() && r.status == 308) {
            const qint64 next = nextOffset(r.header("Range"));
            // An offset past the file's size cannot come from a valid session.
            if (next < 0 || next > m_size) {
                finish({},
                       localError(DriveError::Kind::Protocol, QStringLiteral("Drive reported an impossible offset")));
                return;
            }
            // An answer that does not move past the current offset counts as a stall; more than
            // maxResumes stalls over the whole upload end it.
            if (next <= m_offset && ++m_stalls > m_client->m_options.maxResumes) {
                finish({}, localError(DriveError::Kind::Protocol, QStringLiteral("the upload does not advance")));
                return;
            }
            m_offset = next;
            sendChunk();
            return;
        }
        // Any other success carries the finished file resource.
        if (e.ok()) {
            report(m_size);
            finish(DriveFile::fromJson(QJsonDocument::fromJson(r.body).object()), {});
            return;
        }
        const DriveError error = errorFrom(r, e);
        // Only one restart: a second 404 falls through to the other checks and ends the upload.
        if (error.kind == DriveError::Kind::NotFound && !m_restarted) {
            // The session is gone: Drive wants the upload again from the start.
            m_restarted = true;
            start();
            return;
        }
        const bool resumable = error.kind == DriveError::Kind::Network || error.kind == DriveError::Kind::Server
                               || error.kind == DriveError::Kind::RateLimit;
        if (resumable && ++m_resumes <= m_client->m_options.maxResumes) {
            QPointer<Upload> self(this);
            // The wait grows with each resume up to maxDelayMs: with a base of 1000 ms and a cap
            // of 2500 ms, the waits are 1000, 2000, 2500, 2500 ms.
            const int delay = std::min(m_client->m_options.retry.maxDelayMs,
                                       m_client->m_options.retry.baseDelayMs * m_resumes);
            QTimer::singleShot(delay, this, [self] {
                if (self)
                    self->queryStatus();
            });
            return;
        }
        finish({}, error);
    }

    // A repeated range does not move the bar back.
    void report(qint64 done)
    {
        if (!m_progress || done <= m_reported)
            return;
        m_reported = std::min(done, m_size);
        m_progress(m_reported, m_size);
    }

    void finish(const DriveFile &file, const DriveError &error)
    {
        // done is moved out, the call marked finished and the job scheduled for deletion before
        // done runs, so a callback that cancels the id or starts another upload finds this job
        // already over.
        FileDone done = std::move(m_done);
        m_done = nullptr;
        m_progress = nullptr;
        m_client->m_calls.finished(m_id);
        deleteLater();
        if (done)
            done(file, error);
    }

    GoogleDriveClient *m_client;
    QString m_localPath;
    QJsonObject m_metadata;
    QString m_mimeType;
    qint64 m_size;
    FileDone m_done;
    Progress m_progress;
    QUrl m_session;
    qint64 m_offset = 0;
    qint64 m_reported = 0;
    int m_resumes = 0;
    int m_stalls = 0;
    bool m_restarted = false;
    // The request in flight, whichever step it is, so cancel() stops that one.
    net::CloudTransport::Id m_current = 0;
};

GoogleDriveClient::Id GoogleDriveClient::upload(const QString &localPath, const QString &name, const QString &mimeType,
                                                const QString &parentId, FileDone done, Progress progress)
{
    const Id id = m_calls.next();
    const QFileInfo info(localPath);
    // Checked before any network use; the failure is reported on a later event loop turn, so done
    // never runs inside upload() itself.
    if (!info.isFile() || !info.isReadable()) {
        QTimer::singleShot(0, this, [done] {
            done({}, localError(DriveError::Kind::Local, QStringLiteral("the file cannot be read")));
        });
        return id;
    }
    const QJsonObject metadata{
        {QStringLiteral("name"), name},
        {QStringLiteral("originalFilename"), name},
        {QStringLiteral("mimeType"), mimeType},
        {QStringLiteral("parents"), QJsonArray{parentId.isEmpty() ? QStringLiteral("root") : parentId}}};
    // The client is the job's parent, so a job still running is deleted along with the client.
    auto *job = new Upload(this, localPath, metadata, mimeType, info.size(), std::move(done), std::move(progress));
    job->m_id = id;
    QPointer<Upload> guard(job);
    // Tracked as a cancel function rather than one transport id, because the job sends several
    // requests in turn.
    m_calls.track(id, [guard] {
        if (guard)
            guard->cancel();
    });
    job->start();
    return id;
}

GoogleDriveClient::Id GoogleDriveClient::download(const QString &fileId, qint64 listedSize, const QString &localFolder,
                                                  const QString &localName, bool replace, DownloadDone done,
                                                  Progress progress)
{
    const Id id = m_calls.next();
    net::ApiRequest request;
    request.method = "GET";
    // The id is the service's text: one path segment, whatever it holds.
    request.url = QUrl(m_apiBase.toString() + QStringLiteral("/drive/v3/files/")
                           + QString::fromLatin1(QUrl::toPercentEncoding(fileId)) + QStringLiteral("?alt=media"),
                       QUrl::StrictMode);
    request.retrySafe = true;
    net::DownloadTarget target;
    target.folder = localFolder;
    target.name = localName;
    target.replace = replace;
    // The size from the listing, checked by the download target; -1 means unknown.
    target.expectedSize = listedSize;
    const net::CloudTransport::Id tid = m_transport->download(
        request, target,
        [this, id, done](const net::ApiResponse &r, const net::TransferError &e) {
            m_calls.finished(id);
            // On failure the path is empty; the error comes from errorFrom in both cases.
            done(e.ok() ? r.filePath : QString(), errorFrom(r, e));
        },
        std::move(progress));
    m_calls.track(id, m_transport, tid);
    return id;
}

void GoogleDriveClient::cancel(Id id)
{
    m_calls.cancel(id);
}

} // namespace services
