/*
 * Talks to a OneDrive drive through the Microsoft Graph REST API: an OAuthSession signs the user
 * in and supplies tokens, and a CloudTransport built on that session's token source carries every
 * request. Item addresses are built from ids or from parent-and-name paths, JSON calls go through
 * call(), and listings follow "@odata.nextLink" page by page under a PageMarkers budget. Files at
 * or below simpleUploadLimit, and every content update, go in one PUT; larger uploads run through
 * an Upload object that creates an upload session, sends fragments and resumes after failures.
 * Copies are polled at a monitor address, and downloads go straight to a local target. Long
 * operations get an Id from m_calls, which maps it to the transport request or Upload to cancel
 * and must be told when each call finishes.
 */
#include "platform/services/OneDriveClient.h"

#include "platform/services/AccountIdentity.h"
#include "platform/services/ServiceConfiguration.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>

namespace services {

namespace {

// A function-local static QPointer; it clears itself when the client it points to is deleted, so
// after resetShared it reads null.
QPointer<OneDriveClient> &sharedObject()
{
    static QPointer<OneDriveClient> object;
    return object;
}

// Used by scopes() whenever the configured scope is empty or only whitespace.
const QString kDefaultScope = QStringLiteral("Files.ReadWrite offline_access");

// Tries ISO dates with milliseconds first, then without; a valid result is converted to UTC, and
// an invalid one is returned as is so callers can test isValid().
QDateTime isoDate(const QJsonValue &v)
{
    QDateTime d = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
    if (!d.isValid())
        d = QDateTime::fromString(v.toString(), Qt::ISODate);
    return d.isValid() ? d.toUTC() : d;
}

// Percent-encodes everything but unreserved characters, so a "/" in a name or id becomes %2F and
// cannot add path segments.
QByteArray pct(const QString &s)
{
    return QUrl::toPercentEncoding(s);
}

// Builds an error that comes from a local check rather than from a transport answer; only kind and
// message are set.
OneDriveError localError(OneDriveError::Kind kind, const QString &message)
{
    OneDriveError e;
    e.kind = kind;
    e.message = message;
    return e;
}

// The value of "@microsoft.graph.conflictBehavior"; empty for Unset.
QString conflictValue(OneDriveClient::Conflict conflict)
{
    // Unset breaks out to the final empty return; createSession leaves the field out of its body
    // when the value is empty.
    switch (conflict) {
    case OneDriveClient::Conflict::Unset:
        break;
    case OneDriveClient::Conflict::Fail:
        return QStringLiteral("fail");
    case OneDriveClient::Conflict::Replace:
        return QStringLiteral("replace");
    case OneDriveClient::Conflict::Rename:
        return QStringLiteral("rename");
    }
    return QString();
}

// The first start of "nextExpectedRanges" (["26-", "40-50"]), or -1.
qint64 nextExpectedStart(const QJsonObject &answer)
{
    const QJsonArray ranges = answer.value(QStringLiteral("nextExpectedRanges")).toArray();
    if (ranges.isEmpty())
        return -1;
    bool ok = false;
    // section() keeps the text before the first '-', so "26-" gives 26 and "40-50" gives 40; a
    // non-numeric start gives -1.
    const qint64 start = ranges.first().toString().section(QLatin1Char('-'), 0, 0).toLongLong(&ok);
    return ok ? start : -1;
}

} // namespace

// ---- values -----------------------------------------------------------------------------------

OneDriveItem OneDriveItem::fromJson(const QJsonObject &o)
{
    OneDriveItem item;
    item.id = o.value(QStringLiteral("id")).toString();
    item.name = o.value(QStringLiteral("name")).toString();
    // A missing "size" gives -1, so an absent size differs from a real 0; JSON numbers are read as
    // doubles and truncated.
    item.size = o.contains(QStringLiteral("size")) ? qint64(o.value(QStringLiteral("size")).toDouble()) : -1;
    // Folder and file are told apart by which facet object the item carries, not by a type field.
    item.isFolder = o.value(QStringLiteral("folder")).isObject();
    item.isFile = o.value(QStringLiteral("file")).isObject();
    // The file system's modification time is preferred; the item's own lastModifiedDateTime is the
    // fallback.
    item.lastModified = isoDate(
        o.value(QStringLiteral("fileSystemInfo")).toObject().value(QStringLiteral("lastModifiedDateTime")));
    if (!item.lastModified.isValid())
        item.lastModified = isoDate(o.value(QStringLiteral("lastModifiedDateTime")));
    item.eTag = o.value(QStringLiteral("eTag")).toString();
    item.parentId = o.value(QStringLiteral("parentReference")).toObject().value(QStringLiteral("id")).toString();
    item.parentPath = o.value(QStringLiteral("parentReference")).toObject().value(QStringLiteral("path")).toString();
    item.cTag = o.value(QStringLiteral("cTag")).toString();
    return item;
}

OneDriveError OneDriveError::from(const net::ApiResponse &response, const net::TransferError &error)
{
    // Transport-level failures are mapped through this table; rateLimited gets no kind of its own
    // here.
    static const TransportKinds<Kind> kinds{.signInAgain = Kind::Authentication,
                                            .insecure = Kind::Insecure,
                                            .unsafeName = Kind::UnsafeName,
                                            .exists = Kind::Exists,
                                            .localFile = Kind::Local,
                                            .diskFull = Kind::DiskFull,
                                            .network = Kind::Network,
                                            .unknownEnd = Kind::UnknownEnd,
                                            .cancelled = Kind::Cancelled,
                                            .rateLimited = {}};
    OneDriveError e;
    if (errorFromTransport(&e, response, error, kinds))
        return e;
    // Anything errorFromTransport did not claim is a service error; the Graph body is read as
    // {"error":{"code","message"}} and the message is cut to 300 characters, an empty one leaving
    // e's message as it was.
    e.kind = Kind::Service;
    const QJsonObject detail = QJsonDocument::fromJson(error.body).object().value(QStringLiteral("error")).toObject();
    e.code = detail.value(QStringLiteral("code")).toString();
    const QString text = detail.value(QStringLiteral("message")).toString().left(300);
    if (!text.isEmpty())
        e.message = text;
    nameByStatus(&e);
    return e;
}

// Ok returns at once with only the message copied, so the "sign-in failed" fallback is never put
// on a success.
OneDriveError OneDriveError::from(const SessionResult &result)
{
    OneDriveError e;
    e.message = result.message;
    switch (result.kind) {
    case SessionResult::Kind::Ok:
        return e;
    case SessionResult::Kind::Cancelled:
        e.kind = Kind::SignInCancelled;
        break;
    case SessionResult::Kind::Network:
        e.kind = Kind::Network;
        break;
    // The three failures that need the user or the setup to change all become Authentication.
    case SessionResult::Kind::NotConfigured:
    case SessionResult::Kind::Refused:
    case SessionResult::Kind::KeychainUnavailable:
        e.kind = Kind::Authentication;
        break;
    }
    if (e.message.isEmpty())
        e.message = QStringLiteral("sign-in failed");
    return e;
}

// ---- configuration and account ------------------------------------------------------------------

QString OneDriveClient::clientId()
{
    // Trimmed so that a whitespace-only value counts as not configured in isConfigured().
    return ServiceConfiguration::current()->value(config::OneDriveClientId).trimmed();
}
bool OneDriveClient::isConfigured()
{
    return !clientId().isEmpty();
}

QStringList OneDriveClient::scopes()
{
    // simplified() collapses whitespace runs to one space, so "  Files.Read   offline_access "
    // splits into ["Files.Read", "offline_access"].
    QString scope = ServiceConfiguration::current()->value(config::OneDriveScope).simplified();
    if (scope.isEmpty())
        scope = kDefaultScope;
    return scope.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

OneDriveClient &OneDriveClient::shared()
{
    return sharedClient(sharedObject());
}

void OneDriveClient::resetShared()
{
    // Deleting a null pointer does nothing, so this is harmless when no shared client exists.
    delete sharedObject().data();
}

OneDriveClient::OneDriveClient(QObject *parent)
    : QObject(parent)
{
    // Every address comes from the configuration with the public Microsoft endpoints as defaults.
    const auto cfg = ServiceConfiguration::current();
    m_apiBase = cfg->url(config::OneDriveApiBase, QStringLiteral("https://graph.microsoft.com"));
    net::OAuthClientConfig oauth;
    oauth.authorizationUrl = cfg->url(config::OneDriveAuthorizeUrl,
                                      QStringLiteral("https://login.microsoftonline.com/common/oauth2/v2.0/authorize"));
    oauth.tokenUrl = cfg->url(config::OneDriveTokenUrl,
                              QStringLiteral("https://login.microsoftonline.com/common/oauth2/v2.0/token"));
    oauth.clientId = clientId();
    oauth.scopes = scopes();
    // The session is created before the transport because the transport is built from the
    // session's token source.
    m_session = new OAuthSession(QStringLiteral("onedrive"), oauth, this);
    const QUrl me(m_apiBase.toString() + QStringLiteral("/v1.0/me/drive"));
    QPointer<OneDriveClient> self(this);
    // The identify step captures a QPointer, so after the client is deleted it answers with an
    // empty id, which the session takes as a failure.
    m_session->setIdentify([self, me](const net::OAuthCredential &c, std::function<void(QString, QString)> done) {
        if (!self) {
            done(QString(), QString());
            return;
        }
        fetchAccountJson(self, me, c.accessToken, [done](const QJsonObject &drive) {
            const QJsonObject user =
                drive.value(QStringLiteral("owner")).toObject().value(QStringLiteral("user")).toObject();
            // The owner's user id is preferred; the drive id is the fallback when the answer has
            // no user; the name may be empty.
            QString id = user.value(QStringLiteral("id")).toString();
            if (id.isEmpty())
                id = drive.value(QStringLiteral("id")).toString();
            done(id, user.value(QStringLiteral("displayName")).toString());
        });
    });
    // The default token source serves the first stored account.
    m_transport = new net::CloudTransport({m_apiBase}, m_session->tokenSource(), this);
    m_transport->setRetryPolicy(m_options.retry);
}

OneDriveClient::~OneDriveClient() = default;

void OneDriveClient::setOptions(const Options &options)
{
    m_options = options;
    // fragmentSize is rounded down to a whole number of FragmentUnit, with one unit as the floor:
    // 3.5 units become 3, and half a unit becomes 1.
    m_options.fragmentSize = std::max<qint64>(FragmentUnit, options.fragmentSize / FragmentUnit * FragmentUnit);
    m_transport->setRetryPolicy(options.retry);
}

void OneDriveClient::setCaCertificates(const QList<QSslCertificate> &certificates)
{
    m_transport->setCaCertificates(certificates);
}

QString OneDriveClient::accountName() const
{
    const QStringList ids = m_session->accountIds();
    // Only the first account's name is shown; empty when nobody is signed in.
    return ids.isEmpty() ? QString() : m_session->accountName(ids.first());
}

void OneDriveClient::loadCurrentClient(Done done)
{
    m_session->load([done](const SessionResult &r) { done(OneDriveError::from(r)); });
}

void OneDriveClient::signIn(Done done, net::OAuthLoopbackFlow::RedirectRoute route)
{
    // Scopes are read again from the configuration on each sign-in, and the route is set before
    // signIn starts the flow.
    m_session->flow().setScopes(scopes());
    m_session->flow().setRedirectRoute(std::move(route));
    m_session->signIn([done](const SessionResult &r) { done(OneDriveError::from(r)); });
}

bool OneDriveClient::handleRedirectURL(const QUrl &url)
{
    return m_session->flow().handleRedirectUrl(url);
}

void OneDriveClient::signOut(Done done)
{
    // Signs out every stored account, not just the first.
    m_session->signOutAll([done](const SessionResult &r) { done(OneDriveError::from(r)); });
}

// ---- addresses and calls ------------------------------------------------------------------------

QUrl OneDriveClient::itemUrl(const QString &itemId, const QString &suffix) const
{
    QByteArray path = m_apiBase.toEncoded() + "/v1.0/me/drive/";
    // An empty id or "root" addresses the drive root; any other id is encoded, so itemUrl("A!1",
    // "/children") gives ".../v1.0/me/drive/items/A%211/children". The suffix is appended
    // unencoded and must already be valid.
    path += itemId.isEmpty() || itemId == QLatin1String("root") ? QByteArray("root") : "items/" + pct(itemId);
    return QUrl::fromEncoded(path + suffix.toUtf8());
}

QUrl OneDriveClient::childUrl(const QString &parentId, const QString &name, const QString &suffix) const
{
    // Path addressing: parent root, name "a b.txt" and suffix "/content" give
    // ".../me/drive/root:/a%20b.txt:/content".
    return QUrl::fromEncoded(itemUrl(parentId).toEncoded() + ":/" + pct(name) + ":" + suffix.toUtf8());
}

void OneDriveClient::call(const QByteArray &method, const QUrl &url, const QJsonObject &body, bool retrySafe,
                          const QList<QPair<QByteArray, QByteArray>> &headers,
                          std::function<void(const QJsonObject &, const OneDriveError &)> done)
{
    // Caller headers come first and Accept is appended; a JSON body is sent when one is given, and
    // always for POST and PATCH, so those send "{}" when empty.
    net::ApiRequest request;
    request.method = method;
    request.url = url;
    request.headers = headers;
    request.headers.append(qMakePair(QByteArray("Accept"), QByteArray("application/json")));
    if (!body.isEmpty() || method == "POST" || method == "PATCH") {
        request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    }
    request.retrySafe = retrySafe;
    m_transport->send(request, [done](const net::ApiResponse &r, const net::TransferError &e) {
        // A failure hands back an empty object; on success a body that is empty or not an object,
        // such as a DELETE's, also parses to an empty object.
        if (!e.ok()) {
            done({}, OneDriveError::from(r, e));
            return;
        }
        done(QJsonDocument::fromJson(r.body).object(), {});
    });
}

// ---- listing ------------------------------------------------------------------------------------

OneDriveClient::Id OneDriveClient::listChildren(const QString &itemId, PageDone onPage, Done done)
{
    // The id is returned before any page arrives; each page's request is tracked under this same
    // id.
    const Id id = m_calls.next();
    listPage(id, itemUrl(itemId, QStringLiteral("/children")), PageMarkers(m_options.listing), 0, std::move(onPage),
             std::move(done));
    return id;
}

void OneDriveClient::listPage(Id id, QUrl url, PageMarkers seen, qsizetype entries, PageDone onPage, Done done)
{
    net::ApiRequest request;
    request.method = "GET";
    request.url = url;
    request.headers = {{"Accept", "application/json"}};
    request.retrySafe = true;
    // The per-request deadline is what is left of the whole listing's budget, clamped to at least
    // 1 ms so it never reaches zero or goes negative.
    request.deadlineMs = std::max<qint64>(1, seen.remainingMs());
    QPointer<OneDriveClient> self(this);
    const net::CloudTransport::Id tid = m_transport->send(
        request,
        [self, id, url, seen, entries, onPage, done](const net::ApiResponse &r, const net::TransferError &e) mutable {
            // Once the client is deleted the listing ends with no callback at all.
            if (!self)
                return;
            if (!e.ok()) {
                self->m_calls.finished(id);
                OneDriveError error = OneDriveError::from(r, e);
                // Marks the listing as partial when earlier pages were already handed to onPage.
                error.incomplete = seen.pagesFollowed() > 0;
                done(error);
                return;
            }
            const QJsonObject page = QJsonDocument::fromJson(r.body).object();
            QList<OneDriveItem> items;
            for (const QJsonValue &v : page.value(QStringLiteral("value")).toArray()) {
                OneDriveItem item = OneDriveItem::fromJson(v.toObject());
                // Items whose isValid() is false are dropped and do not count toward entries.
                if (item.isValid())
                    items.append(item);
            }
            entries += items.size();
            onPage(items);
            // onPage may have deleted the client, so it is checked again before going on.
            if (!self)
                return;
            const QUrl next(page.value(QStringLiteral("@odata.nextLink")).toString(), QUrl::StrictMode);
            // A missing or malformed next link (StrictMode rejects it) ends the listing as a
            // success.
            if (!next.isValid() || next.isEmpty()) {
                self->m_calls.finished(id);
                done({});
                return;
            }
            // The first page's own address counts as seen: a link back to it repeats too.
            if (seen.pagesFollowed() == 0)
                seen.advance(url.toString(QUrl::FullyEncoded), 0);
            // advance() refuses a link already seen or a spent budget: if page A links to B and B
            // back to A, A was recorded above, so the second step stops with stopReason().
            if (!seen.advance(next.toString(QUrl::FullyEncoded), entries)) {
                self->m_calls.finished(id);
                OneDriveError stopped;
                stopped.kind = OneDriveError::Kind::Network;
                stopped.message = seen.stopReason();
                stopped.incomplete = true;
                done(stopped);
                return;
            }
            // Recursing with the same id re-tracks it to the new transport request, so cancel
            // always reaches the page in flight.
            self->listPage(id, next, std::move(seen), entries, std::move(onPage), std::move(done));
        });
    m_calls.track(id, m_transport, tid);
}

void OneDriveClient::createFolder(const QString &parentId, const QString &name, Conflict conflict, ItemDone done)
{
    // Not retry-safe: a repeated POST could create a second folder.
    QJsonObject body{{QStringLiteral("name"), name}, {QStringLiteral("folder"), QJsonObject()}};
    switch (conflict) {
    case Conflict::Unset:
        break;
    case Conflict::Fail:
        body.insert(QStringLiteral("@microsoft.graph.conflictBehavior"), QStringLiteral("fail"));
        break;
    case Conflict::Replace:
        body.insert(QStringLiteral("@microsoft.graph.conflictBehavior"), QStringLiteral("replace"));
        break;
    case Conflict::Rename:
        body.insert(QStringLiteral("@microsoft.graph.conflictBehavior"), QStringLiteral("rename"));
        break;
    }
    call("POST", itemUrl(parentId, QStringLiteral("/children")), body, false, {},
         [done](const QJsonObject &answer, const OneDriveError &error) {
             done(error.ok() ? OneDriveItem::fromJson(answer) : OneDriveItem(), error);
         });
}

// ---- upload -------------------------------------------------------------------------------------

// An upload session: createUploadSession, then fragments (multiples of 320 KiB) PUT to the
// session's pre-authorised address without the token. After a failed fragment the session is
// asked where it stands and the upload goes on from there.
class OneDriveClient::Upload : public QObject {
public:
    // Parented to the client so it dies with it; finish() and cancel() end its life with
    // deleteLater().
    Upload(OneDriveClient *client, Id id, QString localPath, QString parentId, QString name, qint64 size, ItemDone done,
           Progress progress)
        : QObject(client)
        , m_client(client)
        , m_id(id)
        , m_localPath(std::move(localPath))
        , m_parentId(std::move(parentId))
        , m_name(std::move(name))
        , m_size(size)
        , m_done(std::move(done))
        , m_progress(std::move(progress))
    {
    }

    // What lies under the name now, so that a file found after a lost last answer is known
    // to be the new one.
    void start()
    {
        QPointer<Upload> self(this);
        m_client->call("GET", m_client->childUrl(m_parentId, m_name), {}, true, {},
                       [self](const QJsonObject &answer, const OneDriveError &error) {
                           if (!self)
                               return;
                           // A 404 means nothing is under the name yet and m_previousETag stays
                           // empty; any other failure ends the upload before a session exists.
                           if (error.ok())
                               self->m_previousETag = OneDriveItem::fromJson(answer).eTag;
                           else if (error.status != 404) {
                               self->finish({}, error);
                               return;
                           }
                           self->createSession();
                       });
    }

    void createSession()
    {
        net::ApiRequest request;
        request.method = "POST";
        request.url = m_client->childUrl(m_parentId, m_name, QStringLiteral("/createUploadSession"));
        request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
        // The conflict value goes in the "item" object only when set; otherwise the body is
        // {"item":{}}.
        QJsonObject item;
        if (!m_conflict.isEmpty())
            item.insert(QStringLiteral("@microsoft.graph.conflictBehavior"), m_conflict);
        request.body = QJsonDocument(QJsonObject{{QStringLiteral("item"), item}}).toJson(QJsonDocument::Compact);
        request.retrySafe = true; // a spare session only expires
        QPointer<Upload> self(this);
        m_current = m_client->m_transport->send(request, [self](const net::ApiResponse &r, const net::TransferError &e) {
            if (!self)
                return;
            if (!e.ok()) {
                self->finish({}, OneDriveError::from(r, e));
                return;
            }
            const QJsonObject answer = QJsonDocument::fromJson(r.body).object();
            self->m_uploadUrl = QUrl(answer.value(QStringLiteral("uploadUrl")).toString(), QUrl::StrictMode);
            // Fragments go to this address alone, without the API base, so it must be absolute and
            // valid.
            if (!self->m_uploadUrl.isValid() || self->m_uploadUrl.isRelative()) {
                self->finish({}, localError(OneDriveError::Kind::Service, QStringLiteral("no upload session")));
                return;
            }
            self->m_offset = 0;
            self->sendFragment();
        });
    }

    void setConflict(const QString &conflict) { m_conflict = conflict; }

    // Callbacks are cleared first so nothing reports after a cancel; then the request in flight is
    // stopped, the service session deleted and the object released.
    void cancel()
    {
        m_done = nullptr;
        m_progress = nullptr;
        m_client->m_transport->cancel(m_current);
        dropSession();
        deleteLater();
    }

private:
    void sendFragment()
    {
        // The last fragment takes the remainder: a size of 10 with a fragment size of 4 gives
        // "bytes 0-3/10", "bytes 4-7/10", "bytes 8-9/10".
        const qint64 length = std::min(m_client->m_options.fragmentSize, m_size - m_offset);
        net::ApiRequest request;
        request.method = "PUT";
        request.url = m_uploadUrl;
        request.authorize = false;
        request.headers = {
            {"Content-Range",
             QStringLiteral("bytes %1-%2/%3").arg(m_offset).arg(m_offset + length - 1).arg(m_size).toLatin1()}};
        // Only the slice [offset, offset + length) of the local file is streamed.
        request.bodyFile = m_localPath;
        request.bodyOffset = m_offset;
        request.bodyLength = length;
        QPointer<Upload> self(this);
        // The offset is captured by value because m_offset changes before the answer of a resumed
        // or later fragment arrives.
        const qint64 offset = m_offset;
        m_current = m_client->m_transport->send(
            request,
            [self, offset, length](const net::ApiResponse &r, const net::TransferError &e) {
                if (self)
                    self->fragmentAnswered(offset, length, r, e);
            },
            [self, offset](qint64 sent, qint64) {
                // A fragment sent again does not move the bar back.
                if (!self || !self->m_progress || offset + sent <= self->m_reported)
                    return;
                self->m_reported = offset + sent;
                self->m_progress(self->m_reported, self->m_size);
            });
    }

    void fragmentAnswered(qint64 offset, qint64 length, const net::ApiResponse &r, const net::TransferError &e)
    {
        if (e.ok()) {
            const QJsonObject answer = QJsonDocument::fromJson(r.body).object();
            // 200 or 201 means this fragment completed the file and the answer is the item; any
            // other success must carry the next expected range.
            if (r.status == 200 || r.status == 201) {
                finish(OneDriveItem::fromJson(answer), {});
                return;
            }
            const qint64 next = nextExpectedStart(answer);
            // The session must move forward inside the file: at offset 4, "8-" continues at 8,
            // while "4-", no range (-1) or a start beyond the size stop the upload.
            if (next <= offset || next > m_size) {
                finish({},
                       localError(OneDriveError::Kind::Service, QStringLiteral("the upload session does not advance")));
                return;
            }
            Q_UNUSED(length);
            m_offset = next;
            sendFragment();
            return;
        }
        const OneDriveError error = OneDriveError::from(r, e);
        // A 404 means the session is gone, so only the file under the name can tell whether the
        // upload landed.
        if (error.status == 404) {
            // The session is gone: completed by a fragment whose answer was lost, or expired.
            lookUpFinishedFile(error);
            return;
        }
        // Only the connection or the service's state can be mended by asking where it stands.
        const bool resumable = error.kind == OneDriveError::Kind::Network
                               || (error.kind == OneDriveError::Kind::Service
                                   && (error.status >= 500 || error.status == 416 || error.status == 409
                                       || error.status == 429));
        // m_resumes counts over the whole upload, not per fragment, so maxResumes caps all
        // recoveries together.
        if (!resumable || ++m_resumes > m_client->m_options.maxResumes) {
            finish({}, error);
            return;
        }
        const net::RetryPolicy &policy = m_client->m_options.retry;
        // Exponential back-off: with base 500 and max 8000, resumes 1, 2, 3 wait 500, 1000, 2000
        // ms and the fifth onward wait 8000; the shift is capped at 20 so it cannot overflow.
        const int delay = int(
            std::min<qint64>(policy.maxDelayMs, qint64(policy.baseDelayMs) << std::min(m_resumes - 1, 20)));
        QPointer<Upload> self(this);
        QTimer::singleShot(delay, this, [self, error] {
            if (self)
                self->askWhereItStands(error);
        });
    }

    // Asks the session, without the token, which bytes it still expects; failures report the
    // fragment's error, not this request's.
    void askWhereItStands(const OneDriveError &lastError)
    {
        net::ApiRequest request;
        request.method = "GET";
        request.url = m_uploadUrl;
        request.authorize = false;
        request.retrySafe = true;
        QPointer<Upload> self(this);
        m_current = m_client->m_transport->send(
            request, [self, lastError](const net::ApiResponse &r, const net::TransferError &e) {
                if (!self)
                    return;
                if (!e.ok()) {
                    if (e.status == 404)
                        self->lookUpFinishedFile(lastError);
                    else
                        self->finish({}, lastError);
                    return;
                }
                const qint64 next = nextExpectedStart(QJsonDocument::fromJson(r.body).object());
                // A resume point may lie before where the upload was, which is why sendFragment
                // keeps the progress bar from moving back.
                if (next < 0 || next > self->m_size) {
                    // Every byte arrived but the answer was lost: the file itself tells.
                    self->lookUpFinishedFile(lastError);
                    return;
                }
                self->m_offset = next;
                self->sendFragment();
            });
    }

    // The file counts as uploaded only if it exists, has the expected size and an eTag other than
    // the one seen in start(), so an older file of the same size under the name is not taken for
    // it.
    void lookUpFinishedFile(const OneDriveError &lastError)
    {
        QPointer<Upload> self(this);
        m_client->call("GET", m_client->childUrl(m_parentId, m_name), {}, true, {},
                       [self, lastError](const QJsonObject &answer, const OneDriveError &error) {
                           if (!self)
                               return;
                           const OneDriveItem item = OneDriveItem::fromJson(answer);
                           if (error.ok() && item.isValid() && item.size == self->m_size
                               && item.eTag != self->m_previousETag)
                               self->finish(item, {});
                           else
                               self->finish({}, lastError);
                       });
    }

    // The DELETE is sent and its answer ignored; clearing the address makes a second call do
    // nothing.
    void dropSession()
    {
        if (!m_uploadUrl.isValid())
            return;
        net::ApiRequest request;
        request.method = "DELETE";
        request.url = m_uploadUrl;
        request.authorize = false;
        m_client->m_transport->send(request, [](const net::ApiResponse &, const net::TransferError &) {});
        m_uploadUrl.clear();
    }

    // The callbacks are moved out first so done runs at most once, even if it cancels; the session
    // is deleted only on failure, since a success has none left.
    void finish(const OneDriveItem &item, const OneDriveError &error)
    {
        ItemDone done = std::move(m_done);
        m_done = nullptr;
        m_progress = nullptr;
        if (!error.ok())
            dropSession();
        // Frees the id in m_calls before done runs; deleteLater keeps the object alive until the
        // event loop turns.
        m_client->m_calls.finished(m_id);
        deleteLater();
        if (done)
            done(item, error);
    }

    OneDriveClient *m_client;
    Id m_id;
    QString m_localPath;
    QString m_parentId;
    QString m_name;
    qint64 m_size;
    ItemDone m_done;
    Progress m_progress;
    QUrl m_uploadUrl;
    // Empty when nothing was under the name at start.
    QString m_previousETag;
    QString m_conflict;
    qint64 m_offset = 0;
    // Highest byte count reported so far; progress is only ever reported upward.
    qint64 m_reported = 0;
    int m_resumes = 0;
    // Transport id of the request in flight, which cancel() stops.
    net::CloudTransport::Id m_current = 0;
};

OneDriveClient::Id OneDriveClient::upload(const QString &localPath, const QString &parentId, const QString &name,
                                          ItemDone done, Progress progress)
{
    return upload(localPath, parentId, name, Conflict::Unset, std::move(done), std::move(progress));
}

OneDriveClient::Id OneDriveClient::upload(const QString &localPath, const QString &parentId, const QString &name,
                                          Conflict conflict, ItemDone done, Progress progress)
{
    // The id is reserved even when the file cannot be read; that failure is posted with a zero
    // timer so done never runs before upload() returns.
    const Id id = m_calls.next();
    const QFileInfo info(localPath);
    if (!info.isFile() || !info.isReadable()) {
        QTimer::singleShot(0, this, [done] {
            done({}, localError(OneDriveError::Kind::Local, QStringLiteral("the file cannot be read")));
        });
        return id;
    }
    const qint64 size = info.size();
    // Only sizes above simpleUploadLimit use a session; a file exactly at the limit goes in one
    // PUT.
    if (size > m_options.simpleUploadLimit) {
        auto *job = new Upload(this, id, localPath, parentId, name, size, std::move(done), std::move(progress));
        job->setConflict(conflictValue(conflict));
        QPointer<Upload> guard(job);
        // The cancel hook holds a QPointer because the job may already have finished and deleted
        // itself.
        m_calls.track(id, [guard] {
            if (guard)
                guard->cancel();
        });
        job->start();
        return id;
    }
    net::ApiRequest request;
    request.method = "PUT";
    request.url = childUrl(parentId, name, QStringLiteral("/content"));
    // On a single PUT the conflict rule travels as a query parameter instead of in a JSON body.
    if (conflict != Conflict::Unset) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("@microsoft.graph.conflictBehavior"), conflictValue(conflict));
        request.url.setQuery(query);
    }
    request.headers = {{"Content-Type", "application/octet-stream"}, {"Accept", "application/json"}};
    request.bodyFile = localPath;
    return putContent(id, std::move(request), std::move(done), std::move(progress));
}

// A file's bytes PUT in one request, answered with the item; cancellable as id.
OneDriveClient::Id OneDriveClient::putContent(Id id, net::ApiRequest request, ItemDone done, Progress progress)
{
    QPointer<OneDriveClient> self(this);
    const net::CloudTransport::Id tid = m_transport->send(
        request,
        [self, id, done](const net::ApiResponse &r, const net::TransferError &e) {
            if (self)
                self->m_calls.finished(id);
            done(e.ok() ? OneDriveItem::fromJson(QJsonDocument::fromJson(r.body).object()) : OneDriveItem(),
                 OneDriveError::from(r, e));
        },
        std::move(progress));
    // Tracking the transport id under the call id lets cancel(id) stop the upload.
    m_calls.track(id, m_transport, tid);
    return id;
}

// ---- item operations ----------------------------------------------------------------------------

void OneDriveClient::createLink(const QString &itemId, const QString &type, LinkDone done)
{
    call("POST", itemUrl(itemId, QStringLiteral("/createLink")), {{QStringLiteral("type"), type}}, false, {},
         [done](const QJsonObject &answer, const OneDriveError &error) {
             // The shareable address is read from link.webUrl; a failure gives an empty string.
             done(error.ok() ? answer.value(QStringLiteral("link")).toObject().value(QStringLiteral("webUrl")).toString()
                             : QString(),
                  error);
         });
}

void OneDriveClient::deleteItem(const QString &itemId, const QString &eTag, Done done)
{
    QList<QPair<QByteArray, QByteArray>> headers;
    // With an eTag the delete only succeeds if the item is unchanged; an empty eTag deletes
    // unconditionally.
    if (!eTag.isEmpty())
        headers.append({"If-Match", eTag.toUtf8()});
    call("DELETE", itemUrl(itemId), {}, false, headers,
         [done](const QJsonObject &, const OneDriveError &error) { done(error); });
}

void OneDriveClient::updateItem(const QString &itemId, const QJsonObject &patch, ItemDone done)
{
    // Because PATCH always gets a body, an empty patch still sends "{}".
    call("PATCH", itemUrl(itemId), patch, false, {}, [done](const QJsonObject &answer, const OneDriveError &error) {
        done(error.ok() ? OneDriveItem::fromJson(answer) : OneDriveItem(), error);
    });
}

void OneDriveClient::copyItem(const QString &itemId, const QString &name, const QString &parentPath, Conflict conflict,
                              CopyDone done, int pollMs)
{
    // The target folder is named by path, and the copy keeps running on the service after this
    // request is answered.
    QJsonObject body{{QStringLiteral("name"), name},
                     {QStringLiteral("parentReference"), QJsonObject{{QStringLiteral("path"), parentPath}}}};
    QUrl url = itemUrl(itemId, QStringLiteral("/copy"));
    if (conflict != Conflict::Unset) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("@microsoft.graph.conflictBehavior"),
                           conflict == Conflict::Fail      ? QStringLiteral("fail")
                           : conflict == Conflict::Replace ? QStringLiteral("replace")
                                                           : QStringLiteral("rename"));
        url.setQuery(query);
    }
    net::ApiRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    QPointer<OneDriveClient> self(this);
    m_transport->send(request, [self, pollMs, done](const net::ApiResponse &r, const net::TransferError &e) {
        if (!self)
            return;
        if (!e.ok()) {
            done({}, QString(), OneDriveError::from(r, e));
            return;
        }
        // The service answers 202 with a Location header for the monitor; anything else, or a
        // relative address, is treated as a failure.
        const QUrl monitor = QUrl(QString::fromUtf8(r.header("Location")));
        if (r.status != 202 || !monitor.isValid() || monitor.isRelative()) {
            done({}, QString(),
                 localError(OneDriveError::Kind::Service, QStringLiteral("the copy gave no monitor address")));
            return;
        }
        // done is called more than once: "notStarted" now, each polled status, then the item or an
        // error; only a final call carries a valid item or a failure.
        done({}, QStringLiteral("notStarted"), {});
        self->pollCopy(monitor, pollMs, 0, done);
    });
}

void OneDriveClient::pollCopy(const QUrl &monitor, int pollMs, int polls, CopyDone done)
{
    // Caps the polls; the first runs at once and each later one waits pollMs, so with 1000 ms the
    // copy is given up after about 600 s.
    constexpr int kMaxPolls = 600;
    QPointer<OneDriveClient> self(this);
    QTimer::singleShot(polls == 0 ? 0 : pollMs, this, [self, monitor, pollMs, polls, done] {
        if (!self)
            return;
        // The monitor is an address of its own: asked without the token.
        net::ApiRequest request;
        request.method = "GET";
        request.url = monitor;
        request.authorize = false;
        request.retrySafe = true;
        self->m_transport->send(
            request, [self, monitor, pollMs, polls, done](const net::ApiResponse &r, const net::TransferError &e) {
                if (!self)
                    return;
                if (!e.ok()) {
                    done({}, QString(), OneDriveError::from(r, e));
                    return;
                }
                const QJsonObject state = QJsonDocument::fromJson(r.body).object();
                const QString status = state.value(QStringLiteral("status")).toString();
                // On completion the new item is fetched by its resourceId with a retry-safe GET.
                if (status == QLatin1String("completed")) {
                    const QString resourceId = state.value(QStringLiteral("resourceId")).toString();
                    self->call("GET", self->itemUrl(resourceId), {}, true, {},
                               [done, status](const QJsonObject &item, const OneDriveError &error) {
                                   done(error.ok() ? OneDriveItem::fromJson(item) : OneDriveItem(), status, error);
                               });
                    return;
                }
                // The 600th poll (polls 599) gives up even when the copy is still running; the
                // service's error message is used when it has one.
                if (status == QLatin1String("failed") || polls + 1 >= kMaxPolls) {
                    const QString message =
                        state.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString();
                    done({}, status,
                         localError(OneDriveError::Kind::Service,
                                    message.isEmpty() ? QStringLiteral("the copy did not complete") : message));
                    return;
                }
                // An unfinished status is reported, then the next poll is scheduled.
                done({}, status, {});
                self->pollCopy(monitor, pollMs, polls + 1, done);
            });
    });
}

OneDriveClient::Id OneDriveClient::updateContent(const QString &itemId, const QString &cTag, const QString &localPath,
                                                 ItemDone done, Progress progress)
{
    // Same early-failure path as upload(): the id is returned and the error posted on the next
    // event loop turn.
    const Id id = m_calls.next();
    const QFileInfo info(localPath);
    if (!info.isFile() || !info.isReadable()) {
        QTimer::singleShot(0, this, [done] {
            done({}, localError(OneDriveError::Kind::Local, QStringLiteral("the file cannot be read")));
        });
        return id;
    }
    net::ApiRequest request;
    request.method = "PUT";
    request.url = itemUrl(itemId, QStringLiteral("/content"));
    request.headers = {{"Content-Type", "application/octet-stream"}, {"Accept", "application/json"}};
    // With a cTag the content is replaced only if the file's content is unchanged since that cTag
    // was read.
    if (!cTag.isEmpty())
        request.headers.append({"If-Match", cTag.toUtf8()});
    request.bodyFile = localPath;
    // The whole file goes in one PUT, whatever its size.
    return putContent(id, std::move(request), std::move(done), std::move(progress));
}

// ---- download -----------------------------------------------------------------------------------

OneDriveClient::Id OneDriveClient::download(const QString &itemId, qint64 listedSize, const QString &localFolder,
                                            const QString &localName, bool replace, DownloadDone done, Progress progress)
{
    const Id id = m_calls.next();
    net::ApiRequest request;
    request.method = "GET";
    request.url = itemUrl(itemId, QStringLiteral("/content"));
    request.retrySafe = true; // a read
    net::DownloadTarget target;
    target.folder = localFolder;
    target.name = localName;
    target.replace = replace;
    // The listed size is handed to the transport as the size the download should have.
    target.expectedSize = listedSize;
    QPointer<OneDriveClient> self(this);
    const net::CloudTransport::Id tid = m_transport->download(
        request, target,
        [self, id, done](const net::ApiResponse &r, const net::TransferError &e) {
            if (self)
                self->m_calls.finished(id);
            // On success done gets the path of the file written, which may differ from localName.
            done(e.ok() ? r.filePath : QString(), OneDriveError::from(r, e));
        },
        std::move(progress));
    m_calls.track(id, m_transport, tid);
    return id;
}

void OneDriveClient::cancel(Id id)
{
    // The id maps either to a transport request or to an Upload's cancel hook.
    m_calls.cancel(id);
}

} // namespace services
