/*
 * Talks to the SugarSync service over a CloudTransport. signIn posts the credentials as XML to get
 * a refresh token from the Location header, proves that token by asking for an access token, and
 * writes it to the keychain under the username before the account is kept. The nested Tokens
 * object then hands the transport access tokens: it reads the refresh token from the keychain when
 * first needed and renews the access token shortly before it expires. Listing, creating,
 * uploading, downloading and deleting send requests to references the service returned, and
 * errorFrom turns their failures into SugarSyncError values. Callbacks hold a QPointer and answer
 * nothing once the client is gone.
 */
#include "platform/services/SugarSyncClient.h"

#include "platform/foundation/Localization.h"
#include "platform/keychain/Keychain.h"
#include "platform/services/ServiceConfiguration.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>
#include <QUrlQuery>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <memory>

namespace services {

// Debug lines (the error line) only when the category is turned on.
Q_LOGGING_CATEGORY(lcSugarSync, "murmelo.sugarsync", QtInfoMsg)

namespace {

// Keychain service name: each item's account is the SugarSync username, and its data is that
// account's refresh token.
const QString kKeychainService = QStringLiteral("org.murmelo.sugarsync");
// Status given to answers that lacked a required part, such as a Location header or the expected
// XML. errorFrom and errorMessageForCode give it a case of its own.
constexpr qint64 kMissing = 699;
// An access token with two minutes or less left is renewed rather than handed out, so a request
// does not start with a token about to expire.
constexpr qint64 kEarlyRefreshMs = 120000;
// Lifetime of one hour, assumed when the authorization answer carries no valid expiration.
constexpr qint64 kDefaultLifetimeMs = 3600000;

// Client set by setShared; shared() prefers it over the one it builds itself. The QPointer reads
// null once that client is destroyed.
QPointer<SugarSyncClient> &installed()
{
    static QPointer<SugarSyncClient> client;
    return client;
}
// Client that shared() builds lazily from ServiceConfiguration, parented to the application
// object; resetShared deletes it.
QPointer<SugarSyncClient> &made()
{
    static QPointer<SugarSyncClient> client;
    return client;
}

// Element texts of a flat XML answer: the children of the root element, by name.
struct XmlElement {
    QString name;
    QHash<QString, QString> attributes;
    QHash<QString, QString> children;
};

// Reads each child of the current element as text, ignoring grandchildren, until the parent ends.
// A repeated name keeps the last text. Returns false on malformed XML, keeping what was read so
// far.
bool readChildren(QXmlStreamReader &xml, QHash<QString, QString> *children)
{
    while (xml.readNextStartElement())
        children->insert(xml.name().toString(), xml.readElementText(QXmlStreamReader::SkipChildElements));
    return !xml.hasError();
}

// Empty or blank text gives an empty QUrl. Strict parsing makes a malformed reference invalid,
// which callers test with isValid.
QUrl urlText(const QString &text)
{
    const QString t = text.trimmed();
    return t.isEmpty() ? QUrl() : QUrl(t, QUrl::StrictMode);
}

} // namespace

// Access tokens for the transport: made from the account's refresh token (read from the
// keychain when first needed), one refresh at a time; a refused refresh token is deleted.
class SugarSyncClient::Tokens : public net::AccessTokenSource {
public:
    explicit Tokens(SugarSyncClient *client)
        : m_client(client)
    {
    }

    // Hands out the cached token while more than two minutes remain. Otherwise it queues done and
    // starts a refresh only if none is running, so concurrent requests share one authorization
    // call, whose result finish gives to every waiter.
    void accessToken(Completion done) override
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        if (!m_access.isEmpty() && now.msecsTo(m_expires) > kEarlyRefreshMs) {
            done({m_access, {}});
            return;
        }
        m_waiters.append(std::move(done));
        if (m_refreshing)
            return;
        m_refreshing = true;
        // Without a refresh token every waiter ends with the error withRefreshToken built:
        // SignInAgain, or LocalFile when the keychain could not be read.
        withRefreshToken([this](const QString &refresh, const net::TransferError &e) {
            if (refresh.isEmpty()) {
                finish({}, e);
                return;
            }
            authorize(refresh);
        });
    }

    // Clears the cached token only if it is still the rejected one, so a rejection of an older
    // token does not throw away one that was already renewed.
    void tokenRejected(const QString &rejected, Completion done) override
    {
        if (rejected == m_access)
            m_access.clear();
        accessToken(std::move(done));
    }

    // Bumping the generation makes keychain reads and authorizations started before this call drop
    // their results, so they cannot bring back the tokens of a session that was left.
    void forget()
    {
        m_access.clear();
        m_refresh.clear();
        m_expires = {};
        ++m_generation;
        // Those waiting get SignInAgain.
        net::TransferError e;
        e.kind = net::TransferError::Kind::SignInAgain;
        e.message = QStringLiteral("signed out");
        finish({}, e);
    }

    // Replacing the refresh token drops the access token, so the next request authorizes with the
    // new one.
    void setRefreshToken(const QString &refresh)
    {
        m_refresh = refresh;
        m_access.clear();
    }

    // The access token answer to a refresh token: 201 with the token in Location.
    void authorize(const QString &refresh, std::function<void(const net::TransferError &, int status)> then = {})
    {
        if (!m_client)
            return;
        net::ApiRequest r = m_client->request("POST",
                                              QUrl(m_client->m_apiBase.toString() + QStringLiteral("/authorization")));
        r.authorize = false;
        r.body = m_client->tokenAuthRequestXml(refresh);
        r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/xml; charset=UTF-8")));
        // The generation and the QPointer are captured so the answer can tell whether a sign-out
        // happened, or the client was destroyed, while the request was in flight.
        const int generation = m_generation;
        QPointer<SugarSyncClient> client = m_client;
        m_client->m_transport->send(r, [this, client, refresh, generation, then](const net::ApiResponse &a,
                                                                                 const net::TransferError &e) {
            if (!client)
                return;
            net::TransferError error = e;
            const QByteArray location = a.header("Location");
            // A success without status 201 or without a Location header counts as an HTTP error
            // with the missing-answer status. For example, a 200 answer with no Location becomes
            // status 699.
            if (error.ok() && (a.status != 201 || location.isEmpty())) {
                error.kind = net::TransferError::Kind::Http;
                error.status = int(kMissing);
                error.message = QStringLiteral("no access token in the answer");
            }
            if (generation != m_generation) {
                // Signed out meanwhile.
                if (then)
                    then(error, a.status);
                return;
            }
            if (!error.ok()) {
                // Only the refresh path, which has no then callback, deletes the stored token on a
                // 4xx. signIn passes then, so a refused new token is reported to signIn and the
                // stored session stays untouched.
                if (!then && error.kind == net::TransferError::Kind::Http && error.status >= 400 && error.status < 500) {
                    // The service refuses the stored refresh token: the session is over.
                    m_client->dropStoredToken();
                    error.kind = net::TransferError::Kind::SignInAgain;
                }
                if (then)
                    then(error, a.status);
                else
                    finish({}, error);
                return;
            }
            // The refresh token becomes the current one only once an access token came back. This
            // is also how signIn's new token takes effect.
            m_refresh = refresh;
            m_access = QString::fromUtf8(location);
            m_expires = QDateTime::currentDateTimeUtc().addMSecs(kDefaultLifetimeMs);
            // If the root element is authorization, an expiration that parses as ISO with
            // milliseconds overrides the one-hour default. Otherwise the default stands.
            QXmlStreamReader xml(a.body);
            if (xml.readNextStartElement() && xml.name() == QLatin1String("authorization")) {
                QHash<QString, QString> fields;
                readChildren(xml, &fields);
                const QDateTime expires = QDateTime::fromString(fields.value(QStringLiteral("expiration")),
                                                                Qt::ISODateWithMs);
                if (expires.isValid())
                    m_expires = expires.toUTC();
            }
            if (then)
                then({}, a.status);
            else
                finish(m_access, {});
        });
    }

    QString m_refresh;

private:
    // Uses the refresh token in memory when there is one. Otherwise it reads the token from the
    // keychain for the current account; with no account it answers SignInAgain at once.
    void withRefreshToken(std::function<void(const QString &, const net::TransferError &)> then)
    {
        if (!m_refresh.isEmpty()) {
            then(m_refresh, {});
            return;
        }
        net::TransferError e;
        e.kind = net::TransferError::Kind::SignInAgain;
        if (!m_client || m_client->m_account.isEmpty()) {
            e.message = QStringLiteral("not signed in");
            then(QString(), e);
            return;
        }
        const QString account = m_client->m_account;
        const int generation = m_generation;
        keychain::Keychain::current()->read(
            kKeychainService, account, m_client, [this, then, e, account, generation](const keychain::Result &r) mutable {
                // Signed out or another account meanwhile: forget() answered.
                if (generation != m_generation || !m_client || m_client->m_account != account)
                    return;
                if (r.ok() && !r.data.isEmpty()) {
                    m_refresh = QString::fromUtf8(r.data);
                    then(m_refresh, {});
                    return;
                }
                // Status Ok arrives here only with empty data. It is grouped with NotFound as "no
                // stored session" and keeps the SignInAgain kind.
                if (r.status != keychain::Status::NotFound && r.status != keychain::Status::Ok) {
                    // Locked or unreachable: the session may still be there.
                    e.kind = net::TransferError::Kind::LocalFile;
                    e.message = QStringLiteral("the keychain cannot be read: %1").arg(keychain::describe(r.status));
                } else {
                    e.message = QStringLiteral("no stored session");
                }
                then(QString(), e);
            });
    }

    // Clears the flag and takes the whole waiter list before calling any waiter. A waiter that
    // asks for a token again therefore starts a fresh refresh instead of joining the list being
    // walked.
    void finish(const QString &token, const net::TransferError &e)
    {
        m_refreshing = false;
        const QList<Completion> waiters = std::exchange(m_waiters, {});
        for (const Completion &w : waiters)
            w({token, e});
    }

    QPointer<SugarSyncClient> m_client;
    QString m_access;
    QDateTime m_expires;
    bool m_refreshing = false;
    int m_generation = 0;
    // Completions waiting on the refresh in progress; finish empties the list.
    QList<Completion> m_waiters;
};

// Credentials are trimmed. The API base comes from configuration with its trailing slashes
// removed, so paths such as /authorization and /user can be appended to it.
SugarSyncClient::SugarSyncClient(const QString &applicationId, const QString &accessKeyId,
                                 const QString &privateAccessKey, const QString &userAgent, QObject *parent)
    : QObject(parent)
    , m_applicationId(applicationId.trimmed())
    , m_accessKeyId(accessKeyId.trimmed())
    , m_privateAccessKey(privateAccessKey.trimmed())
    , m_userAgent(userAgent)
    , m_apiBase(
          ServiceConfiguration::current()->url(config::SugarSyncApiBase, QStringLiteral("https://api.sugarsync.com")))
    , m_tokens(std::make_shared<Tokens>(this))
{
    m_transport = new net::CloudTransport({m_apiBase}, m_tokens, this);
    // The access token is the whole header value.
    m_transport->setAuthorizationPrefix(QByteArray());
    m_transport->setRetryPolicy(m_options.retry);
}

SugarSyncClient::~SugarSyncClient()
{
    // Transfers end before the token source they call.
    delete m_transport;
    m_transport = nullptr;
}

// Returns the installed client when one is set. Otherwise it builds a client once from the
// configured SugarSync keys and reuses it until resetShared.
SugarSyncClient &SugarSyncClient::shared()
{
    if (SugarSyncClient *client = installed().data())
        return *client;
    if (!made()) {
        const auto cfg = ServiceConfiguration::current();
        made() = new SugarSyncClient(cfg->value(config::SugarSyncApplicationId), cfg->value(config::SugarSyncAccessKeyId),
                                     cfg->value(config::SugarSyncPrivateAccessKey),
                                     QStringLiteral("Jakarta Commons-HttpClient/3.1"), QCoreApplication::instance());
    }
    return *made();
}

void SugarSyncClient::setShared(SugarSyncClient *client)
{
    installed() = client;
}

// Clears the installed pointer without deleting that client, and deletes only the client shared()
// made. The made() QPointer then reads null, so the next shared() call builds a new client.
void SugarSyncClient::resetShared()
{
    installed() = nullptr;
    delete made().data();
}

// The retry policy goes to the transport at once. The page size and listing limits are read when
// each listing and each page request starts.
void SugarSyncClient::setOptions(const Options &options)
{
    m_options = options;
    m_transport->setRetryPolicy(options.retry);
}

void SugarSyncClient::setCaCertificates(const QList<QSslCertificate> &certificates)
{
    m_transport->setCaCertificates(certificates);
}

// ---- errors -------------------------------------------------------------------------------------

QString SugarSyncClient::errorMessageForCode(qint64 code)
{
    // Maps a status to a localized explanation. A code without its own entry, e.g. 409, gets an
    // English message that includes the number.
    switch (code) {
    case 400:
        return foundation::localized("request_malformed_error400");
    case 401:
        return foundation::localized("Authorization_required_error401");
    case 403:
        return foundation::localized("Access_denied_error403");
    case 404:
        return foundation::localized("resource_notfound_error404");
    case 406:
        return foundation::localized("parameters_incorrect_error406");
    case 500:
        return foundation::localized("server_encountered_error500");
    case 699:
        return foundation::localized("expected_butnot_returned_server_error699");
    default:
        return QStringLiteral("Unable to complete the operation (error %1)").arg(code);
    }
}

SugarSyncError SugarSyncClient::errorFrom(const net::ApiResponse &response, const net::TransferError &error,
                                          const QString &kind, const char *verb) const
{
    using K = SugarSyncError::Kind;
    // Transport error kinds and their SugarSyncError counterparts. A cancelled transfer is shown
    // as a network error, and rateLimited is left empty.
    static const TransportKinds<K> kinds{.signInAgain = K::SignInAgain,
                                         .insecure = K::Insecure,
                                         .unsafeName = K::UnsafeName,
                                         .exists = K::Exists,
                                         .localFile = K::Local,
                                         .diskFull = K::DiskFull,
                                         .network = K::Network,
                                         .unknownEnd = K::UnknownEnd,
                                         .cancelled = K::Network,
                                         .rateLimited = {}};
    SugarSyncError e;
    if (error.ok())
        return e;
    // Transport-level failures keep the transport's message. SignInAgain and unmapped kinds fall
    // through to the status branch, so a refused sign-in still gets a code and a reason.
    const bool transportKnows = kindFromTransport(error, kinds, &e.kind);
    if (transportKnows && e.kind != K::SignInAgain) {
        e.description = error.message;
    } else {
        // An answer's status, or a refused sign-in (with the refusal's status where there was one).
        const int status = statusOf(response, error);
        if (!transportKnows)
            e.kind = status == kMissing ? K::Missing : K::Http;
        if (status == 0) {
            // Signed out or never signed in: no answer to describe.
            e.code = 401;
            e.description = error.message;
            e.reason = errorMessageForCode(401);
        } else {
            e.code = status;
            // With a verb, a missing-answer error reads like "get user failed". Any other case
            // reads like "the user operation failed".
            e.description = status == kMissing && verb ? QStringLiteral("%1 %2 failed").arg(QLatin1String(verb), kind)
                                                       : QStringLiteral("the %1 operation failed").arg(kind);
            e.reason = errorMessageForCode(status);
        }
    }
    qCDebug(lcSugarSync, "Error code %lld, %s, (%s)", static_cast<long long>(e.code), qUtf8Printable(e.description),
            qUtf8Printable(e.reason));
    return e;
}

namespace {
// An answer that lacked what it had to hold (Location, XML): code 699.
net::TransferError missing(const QString &message)
{
    net::TransferError e;
    e.kind = net::TransferError::Kind::Http;
    e.status = int(kMissing);
    e.message = message;
    return e;
}
} // namespace

bool SugarSyncClient::isFileReference(const QUrl &ref) const
{
    QString path = ref.path();
    // Below the configured root, when the service lives under a path.
    const QString basePath = m_apiBase.path();
    if (!basePath.isEmpty() && path.startsWith(basePath + QLatin1Char('/')))
        path = path.mid(basePath.size());
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return !parts.isEmpty() && parts.first() == QLatin1String("file");
}

// ---- XML ----------------------------------------------------------------------------------------

namespace {
// Writes one root element with a text child per field, in the given order. QXmlStreamWriter
// escapes the values.
QByteArray document(const QString &root, const QList<QPair<QString, QString>> &fields)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    w.writeStartElement(root);
    for (const auto &[name, value] : fields)
        w.writeTextElement(name, value);
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}
} // namespace

// Body of the sign-in request: the user's credentials together with the application's registration
// values.
QByteArray SugarSyncClient::appAuthorizationXml(const QString &username, const QString &password) const
{
    return document(QStringLiteral("appAuthorization"), {{QStringLiteral("username"), username},
                                                         {QStringLiteral("password"), password},
                                                         {QStringLiteral("application"), m_applicationId},
                                                         {QStringLiteral("accessKeyId"), m_accessKeyId},
                                                         {QStringLiteral("privateAccessKey"), m_privateAccessKey}});
}

// Body that trades a refresh token for an access token. It carries the access key pair, but not
// the application id.
QByteArray SugarSyncClient::tokenAuthRequestXml(const QString &refreshToken) const
{
    return document(QStringLiteral("tokenAuthRequest"), {{QStringLiteral("accessKeyId"), m_accessKeyId},
                                                         {QStringLiteral("privateAccessKey"), m_privateAccessKey},
                                                         {QStringLiteral("refreshToken"), refreshToken}});
}

QByteArray SugarSyncClient::folderXml(const QString &name)
{
    return document(QStringLiteral("folder"), {{QStringLiteral("displayName"), name}});
}

QByteArray SugarSyncClient::fileXml(const QString &name, const QString &mediaType)
{
    return document(QStringLiteral("file"),
                    {{QStringLiteral("displayName"), name}, {QStringLiteral("mediaType"), mediaType}});
}

// Reads the flat user element. It succeeds only when magicBriefcase is a valid, non-empty URL; the
// other references may be empty.
bool SugarSyncClient::parseUser(const QByteArray &xml, SugarSyncUser *user)
{
    QXmlStreamReader reader(xml);
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("user"))
        return false;
    QHash<QString, QString> f;
    if (!readChildren(reader, &f))
        return false;
    user->username = f.value(QStringLiteral("username"));
    user->nickname = f.value(QStringLiteral("nickname"));
    user->magicBriefcase = urlText(f.value(QStringLiteral("magicBriefcase")));
    user->workspaces = urlText(f.value(QStringLiteral("workspaces")));
    user->syncfolders = urlText(f.value(QStringLiteral("syncfolders")));
    return user->magicBriefcase.isValid() && !user->magicBriefcase.isEmpty();
}

// Fills one page. hasMore, start and end come from attributes of the root: a missing start reads
// as 0, and a missing or unreadable end becomes -1. Collection and file children become items, and
// any other child is skipped.
bool SugarSyncClient::parseContents(const QByteArray &xml, Page *page)
{
    QXmlStreamReader reader(xml);
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("collectionContents"))
        return false;
    const QXmlStreamAttributes a = reader.attributes();
    page->hasMore = a.value(QStringLiteral("hasMore")) == QLatin1String("true");
    page->start = a.value(QStringLiteral("start")).toLongLong();
    bool endOk = false;
    page->end = a.value(QStringLiteral("end")).toLongLong(&endOk);
    if (!endOk)
        page->end = -1;
    while (reader.readNextStartElement()) {
        const bool folder = reader.name() == QLatin1String("collection");
        const bool file = reader.name() == QLatin1String("file");
        if (!folder && !file) {
            reader.skipCurrentElement();
            continue;
        }
        QHash<QString, QString> f;
        if (!readChildren(reader, &f))
            return false;
        SugarSyncItem item;
        item.isFolderElement = folder;
        item.ref = urlText(f.value(QStringLiteral("ref")));
        item.displayName = f.value(QStringLiteral("displayName"));
        item.contents = urlText(f.value(QStringLiteral("contents")));
        item.lastModified = f.value(QStringLiteral("lastModified")).trimmed();
        bool sized = false;
        // A size that is absent or not a number becomes -1.
        item.size = f.value(QStringLiteral("size")).trimmed().toLongLong(&sized);
        if (!sized)
            item.size = -1;
        item.mediaType = f.value(QStringLiteral("mediaType"));
        item.fileData = urlText(f.value(QStringLiteral("fileData")));
        // Entries without a usable ref are left out of the page without failing the parse.
        if (item.ref.isValid() && !item.ref.isEmpty())
            page->items.append(item);
    }
    return !reader.hasError();
}

// ---- requests -----------------------------------------------------------------------------------

net::ApiRequest SugarSyncClient::request(const QByteArray &method, const QUrl &url) const
{
    // No request built here follows redirects. The User-Agent header is added only when the user
    // agent is non-empty.
    net::ApiRequest r;
    r.method = method;
    r.url = url;
    r.followRedirects = false;
    if (!m_userAgent.isEmpty())
        r.headers.append(qMakePair(QByteArray("User-Agent"), QByteArray(m_userAgent.toUtf8())));
    return r;
}

void SugarSyncClient::cancel(Id id)
{
    m_calls.cancel(id);
}

// Three steps run in order: post the credentials for a refresh token, authorize that token to
// prove it works, then write it to the keychain. m_account becomes username only after the write
// succeeds. done is called once on each path, except after a cancel.
SugarSyncClient::Id SugarSyncClient::signIn(const QString &username, const QString &password, Done done)
{
    const Id id = m_calls.next();
    net::ApiRequest r = request("POST", QUrl(m_apiBase.toString() + QStringLiteral("/app-authorization")));
    r.authorize = false;
    r.body = appAuthorizationXml(username, password);
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/xml; charset=UTF-8")));
    // Cancelled, a step still under way answers nothing and keeps nothing.
    auto cancelled = std::make_shared<bool>(false);
    QPointer<SugarSyncClient> self(this);
    const net::CloudTransport::Id tid = m_transport->send(r, [self, id, cancelled, username, done](
                                                                 const net::ApiResponse &a, const net::TransferError &e) {
        if (!self || *cancelled)
            return;
        const QByteArray location = a.header("Location");
        // A success without a Location header is reported as a missing-answer error with status
        // 699.
        if (!e.ok() || location.isEmpty()) {
            self->m_calls.finished(id);
            done(self->errorFrom(a, e.ok() ? missing(QStringLiteral("no refresh token in the answer")) : e,
                                 QStringLiteral("refresh token"), nullptr));
            return;
        }
        const QString refresh = QString::fromUtf8(location);
        // The access token proves the refresh token before anything is kept.
        self->m_tokens->authorize(refresh, [self, id, cancelled, username, refresh, done](const net::TransferError &te,
                                                                                          int status) {
            if (!self)
                return;
            // After a cancel, a refresh token that did work is forgotten as well, because
            // authorize has already made it the current one.
            if (*cancelled) {
                if (te.ok())
                    self->m_tokens->forget(); // the tokens of a sign-in that was called off
                return;
            }
            if (!te.ok()) {
                self->m_calls.finished(id);
                // A refused new token is shown as Http rather than SignInAgain. A failure without
                // a status of its own takes the answer's status.
                net::TransferError shown = te;
                if (shown.kind == net::TransferError::Kind::SignInAgain)
                    shown.kind = net::TransferError::Kind::Http;
                if (shown.status == 0)
                    shown.status = status;
                done(self->errorFrom({}, shown, QStringLiteral("refresh token"), nullptr));
                return;
            }
            // The keychain item is written under the username, so each SugarSync account keeps its
            // own stored session.
            keychain::Keychain::current()->write(
                kKeychainService, username, refresh.toUtf8(), self,
                [self, id, cancelled, username, done](const keychain::Result &r) {
                    if (!self)
                        return;
                    self->m_calls.finished(id);
                    if (*cancelled) {
                        // Called off while the keychain wrote: a new account's session goes
                        // again; the current account's new one is as good as its old one.
                        if (username != self->m_account) {
                            self->m_tokens->forget();
                            if (r.ok())
                                keychain::Keychain::current()->remove(kKeychainService, username, nullptr,
                                                                      [](const keychain::Result &) {});
                        }
                        return;
                    }
                    // A failed write forgets the tokens that authorize just installed, and
                    // m_account stays as it was.
                    if (!r.ok()) {
                        self->m_tokens->forget();
                        SugarSyncError e;
                        e.kind = SugarSyncError::Kind::Keychain;
                        e.description =
                            QStringLiteral("the keychain cannot keep the session: %1").arg(keychain::describe(r.status));
                        done(e);
                        return;
                    }
                    self->m_account = username;
                    done({});
                });
        });
    });
    QPointer<net::CloudTransport> transport(m_transport);
    // Cancelling sets the flag that every later step checks when it answers, and it cancels the
    // first transfer. The authorize and keychain steps are not cancelled themselves.
    m_calls.track(id, [cancelled, transport, tid] {
        *cancelled = true;
        if (transport)
            transport->cancel(tid);
    });
    return id;
}

// Removes the current account's keychain item without waiting for the result. It also empties the
// refresh token, so the next token request goes back to the keychain.
void SugarSyncClient::dropStoredToken()
{
    if (!m_account.isEmpty())
        keychain::Keychain::current()->remove(kKeychainService, m_account, nullptr, [](const keychain::Result &) {});
    m_tokens->setRefreshToken(QString());
}

// Switching to another username forgets the tokens, so the next request reads that account's
// refresh token from the keychain. The same name keeps the current session.
void SugarSyncClient::useAccount(const QString &username)
{
    if (username == m_account)
        return;
    m_tokens->forget();
    m_account = username;
}

// Forgets the tokens and the account at once, before the keychain removal finishes. With no
// account, done still runs later from the event loop rather than inside this call.
void SugarSyncClient::signOut(Done done)
{
    const QString account = m_account;
    m_tokens->forget();
    m_account.clear();
    if (account.isEmpty()) {
        QTimer::singleShot(0, this, [done] { done({}); });
        return;
    }
    keychain::Keychain::current()->remove(kKeychainService, account, this, [done](const keychain::Result &r) {
        SugarSyncError e;
        if (!r.ok()) {
            e.kind = SugarSyncError::Kind::Keychain;
            e.description = QStringLiteral("the keychain item could not be deleted: %1").arg(keychain::describe(r.status));
        }
        done(e);
    });
}

// On a transport error done gets an empty user and the mapped error. A body that parses without a
// valid magicBriefcase counts as a missing answer.
void SugarSyncClient::getUser(UserDone done)
{
    net::ApiRequest r = request("GET", QUrl(m_apiBase.toString() + QStringLiteral("/user")));
    r.retrySafe = true;
    QPointer<SugarSyncClient> self(this);
    m_transport->send(r, [self, done](const net::ApiResponse &a, const net::TransferError &e) {
        if (!self)
            return;
        SugarSyncUser user;
        if (e.ok() && !parseUser(a.body, &user)) {
            done({}, self->errorFrom(a, missing(QStringLiteral("no user in the answer")), QStringLiteral("user"), "get"));
            return;
        }
        done(user, self->errorFrom(a, e, QStringLiteral("user"), "get"));
    });
}

// Gathers all pages of a folder into one list. The same Id is tracked for each page request, so
// cancel stops whichever page is in flight.
SugarSyncClient::Id SugarSyncClient::listFolder(const QUrl &contentsUrl, ListDone done)
{
    const Id id = m_calls.next();
    listPage(id, contentsUrl, 0, {}, PageMarkers(m_options.listing), std::move(done));
    return id;
}

// Each page sets start and max in place of any already in contentsUrl; e.g. the first page asks
// start=0&max=pageSize. The deadline is whatever remains of the listing limits, at least 1 ms.
void SugarSyncClient::listPage(Id id, QUrl contentsUrl, qint64 start, QList<SugarSyncItem> items, PageMarkers starts,
                               ListDone done)
{
    QUrl url = contentsUrl;
    QUrlQuery query(url);
    query.removeAllQueryItems(QStringLiteral("start"));
    query.removeAllQueryItems(QStringLiteral("max"));
    query.addQueryItem(QStringLiteral("start"), QString::number(start));
    query.addQueryItem(QStringLiteral("max"), QString::number(m_options.pageSize));
    url.setQuery(query);
    net::ApiRequest r = request("GET", url);
    r.retrySafe = true;
    r.deadlineMs = std::max<qint64>(1, starts.remainingMs());
    QPointer<SugarSyncClient> self(this);
    const QString kind = QStringLiteral("folder contents");
    const net::CloudTransport::Id tid = m_transport->send(
        r, [self, id, contentsUrl, start, items, starts, done, kind](const net::ApiResponse &a,
                                                                     const net::TransferError &e) mutable {
            if (!self)
                return;
            auto fail = [&](const net::TransferError &why, bool incomplete) {
                self->m_calls.finished(id);
                SugarSyncError error = self->errorFrom(a, why, kind, "get");
                error.incomplete = incomplete;
                done(items, error);
            };
            if (!e.ok()) {
                // A failure after at least one followed page is marked incomplete, and done still
                // gets the items gathered so far.
                fail(e, starts.pagesFollowed() > 0);
                return;
            }
            Page page;
            if (!parseContents(a.body, &page)) {
                fail(missing(QStringLiteral("no contents in the answer")), starts.pagesFollowed() > 0);
                return;
            }
            items.append(page.items);
            if (!page.hasMore) {
                self->m_calls.finished(id);
                done(items, {});
                return;
            }
            // The next start is end + 1 when the answer gives a usable range, and otherwise start
            // plus the items received. For example, start 0 and end 99 give 100; with no end (-1)
            // and 40 items the result is 40.
            const qint64 next = page.end >= page.start ? page.end + 1 : start + page.items.size();
            // A page that would not move forward, such as hasMore with no items and no end, stops
            // the listing instead of asking for the same page again.
            if (next <= start) {
                fail(missing(QStringLiteral("the listing does not advance")), true);
                return;
            }
            // PageMarkers decides whether its page and item limits allow another page. Its stop
            // reason becomes the error message.
            if (!starts.advance(QString::number(next), items.size())) {
                fail(missing(starts.stopReason()), true);
                return;
            }
            // The gathered items, the markers and done move into the next page's request.
            self->listPage(id, contentsUrl, next, std::move(items), std::move(starts), std::move(done));
        });
    m_calls.track(id, m_transport, tid);
}

// Posts the XML to the parent reference. The new item's reference comes back in Location; a
// success without a valid one is a missing-answer error. On failure, done gets an empty URL.
void SugarSyncClient::create(const QUrl &parentRef, const QByteArray &xml, const QString &kind, LocationDone done)
{
    net::ApiRequest r = request("POST", parentRef);
    r.body = xml;
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/xml; charset=UTF-8")));
    QPointer<SugarSyncClient> self(this);
    m_transport->send(r, [self, kind, done](const net::ApiResponse &a, const net::TransferError &e) {
        if (!self)
            return;
        const QUrl location = urlText(QString::fromUtf8(a.header("Location")));
        if (e.ok() && (location.isEmpty() || !location.isValid())) {
            done({}, self->errorFrom(a, missing(QStringLiteral("no location in the answer")), kind, nullptr));
            return;
        }
        done(e.ok() ? location : QUrl(), self->errorFrom(a, e, kind, "create"));
    });
}

void SugarSyncClient::createFolder(const QUrl &parentRef, const QString &name, LocationDone done)
{
    create(parentRef, folderXml(name), QStringLiteral("folder"), std::move(done));
}

void SugarSyncClient::createFile(const QUrl &parentRef, const QString &name, const QString &mediaType, LocationDone done)
{
    create(parentRef, fileXml(name, mediaType), QStringLiteral("file"), std::move(done));
}

// An unreadable local file fails with a Local error from the event loop. The Id it returns has no
// transfer behind it.
SugarSyncClient::Id SugarSyncClient::uploadData(const QUrl &fileRef, const QString &localPath, Done done,
                                                Progress progress)
{
    const QFileInfo info(localPath);
    if (!info.isFile() || !info.isReadable()) {
        QTimer::singleShot(0, this, [done] {
            SugarSyncError e;
            e.kind = SugarSyncError::Kind::Local;
            e.description = QStringLiteral("the file cannot be read");
            done(e);
        });
        return m_calls.next();
    }
    QUrl url = fileRef;
    // The data goes to the file reference's /data path, e.g. .../file/123 becomes
    // .../file/123/data.
    url.setPath(url.path() + QStringLiteral("/data"));
    net::ApiRequest r = request("PUT", url);
    r.bodyFile = localPath;
    r.retrySafe = true; // the whole data again: the same result
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/octet-stream")));
    QPointer<SugarSyncClient> self(this);
    const Id id = m_calls.next();
    const net::CloudTransport::Id tid = m_transport->send(
        r,
        [self, id, done](const net::ApiResponse &a, const net::TransferError &e) {
            if (!self)
                return;
            self->m_calls.finished(id);
            done(self->errorFrom(a, e, QStringLiteral("fileData"), "update"));
        },
        std::move(progress));
    m_calls.track(id, m_transport, tid);
    return id;
}

// The listed size is passed as the expected size. done gets the path the transport wrote to, or an
// empty string on failure.
SugarSyncClient::Id SugarSyncClient::downloadData(const QUrl &dataUrl, qint64 listedSize, const QString &folder,
                                                  const QString &name, bool replace, DownloadDone done, Progress progress)
{
    net::ApiRequest r = request("GET", dataUrl);
    r.retrySafe = true;
    net::DownloadTarget target;
    target.folder = folder;
    target.name = name;
    target.replace = replace;
    target.expectedSize = listedSize;
    QPointer<SugarSyncClient> self(this);
    const Id id = m_calls.next();
    const net::CloudTransport::Id tid = m_transport->download(
        r, target,
        [self, id, done](const net::ApiResponse &a, const net::TransferError &e) {
            if (!self)
                return;
            self->m_calls.finished(id);
            done(e.ok() ? a.filePath : QString(), self->errorFrom(a, e, QStringLiteral("fileData"), "get"));
        },
        std::move(progress));
    m_calls.track(id, m_transport, tid);
    return id;
}

void SugarSyncClient::deleteItem(const QUrl &ref, Done done)
{
    net::ApiRequest r = request("DELETE", ref);
    r.retrySafe = true;
    // The kind only shapes the error text: "file" for references whose first segment is file, and
    // "folder" otherwise.
    const QString kind = isFileReference(ref) ? QStringLiteral("file") : QStringLiteral("folder");
    QPointer<SugarSyncClient> self(this);
    m_transport->send(r, [self, kind, done](const net::ApiResponse &a, const net::TransferError &e) {
        if (self)
            done(self->errorFrom(a, e, kind, nullptr));
    });
}

} // namespace services
