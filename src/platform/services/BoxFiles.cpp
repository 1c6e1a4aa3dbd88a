/*
 * Runs the Box file operations of one signed-in user on top of CloudTransport: reads, folder
 * creation, deletion, uploads and downloads. Each public call registers an Op in m_ops under a new
 * Id and returns that Id at once. Its requests go through step or json, which drop answers once
 * the Op is cancelled, and each path that reports ends with end, which removes the Op and runs its
 * release hook. Waiting answers (202) are retried through later, bounded by maxAcceptedWaits. File
 * hashing runs on the global thread pool and reports back through toMain.
 */
#include "platform/services/BoxFiles.h"

#include "platform/net/OAuthLoopbackFlow.h"
#include "platform/services/FileDigest.h"
#include "platform/services/ServiceCalls.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QUrlQuery>
#include <QVariant>

#include <atomic>
#include <optional>
#include <utility>

namespace services {

namespace {

// Used when a waiting answer has no usable Retry-After.
constexpr qint64 kDefaultWaitMs = 1000;

// Ids may come as JSON numbers or as strings; both become text.
QString idText(const QJsonValue &v)
{
    return v.isString() ? v.toString() : v.toVariant().toString();
}

QByteArray encodedId(const QString &id)
{
    // Percent-encodes the id so that a slash or question mark in it cannot change the path, e.g.
    // a/b becomes a%2Fb.
    return QUrl::toPercentEncoding(id);
}

// Retry-After in seconds (what Box sends); the default when absent.
qint64 waitMs(const net::ApiResponse &r, const net::RetryPolicy &policy)
{
    bool ok = false;
    const qint64 seconds = r.header("Retry-After").trimmed().toLongLong(&ok);
    // A missing, non-numeric or negative value falls back to one second; e.g. Retry-After 5 gives
    // 5000 ms unless maxRetryAfterMs is lower.
    const qint64 ms = ok && seconds >= 0 ? seconds * 1000 : kDefaultWaitMs;
    return std::min<qint64>(ms, policy.maxRetryAfterMs);
}

// A file name for the form part's header: no quote, backslash or control character.
QByteArray headerFileName(const QString &name)
{
    QByteArray out;
    // Works on UTF-8 bytes, so non-ASCII letters survive as their multi-byte sequences, all of
    // whose bytes are at or above 0x80.
    for (const char c : name.toUtf8())
        if (uchar(c) >= 0x20 && c != '"' && c != '\\' && c != 0x7f)
            out += c;
    // A name left empty after filtering becomes file.
    return out.isEmpty() ? QByteArray("file") : out;
}

BoxError localError(BoxError::Kind kind, const QString &message)
{
    BoxError e;
    e.kind = kind;
    e.message = message;
    return e;
}

} // namespace

// Shared by every callback of one operation; current is the transport request in flight, so that
// cancel stops the right one.
struct BoxFiles::Op {
    Id id = 0;
    net::CloudTransport::Id current = 0;
    bool cancelled = false;
    QString abortUrl;              // an upload session to end when the upload goes wrong or is cancelled
    std::function<void()> release; // breaks the steps' reference cycle at the end

    void finish()
    {
        // Moving the hook out first makes it run at most once, even if finish is reached both from
        // cancel and from end.
        std::function<void()> r = std::move(release);
        release = nullptr;
        if (r)
            r();
    }
};

BoxItem BoxItem::fromJson(const QJsonObject &o)
{
    BoxItem item;
    const QString type = o.value(QStringLiteral("type")).toString();
    item.kind = type == QLatin1String("file")       ? Kind::File
                : type == QLatin1String("folder")   ? Kind::Folder
                : type == QLatin1String("web_link") ? Kind::WebLink
                                                    : Kind::Other;
    item.id = idText(o.value(QStringLiteral("id")));
    item.name = o.value(QStringLiteral("name")).toString();
    item.modifiedAt = QDateTime::fromString(o.value(QStringLiteral("modified_at")).toString(), Qt::ISODate);
    // size is -1 when the field is absent; a JSON number is read as a double and converted.
    item.size = o.contains(QStringLiteral("size")) ? qint64(o.value(QStringLiteral("size")).toDouble()) : -1;
    item.sha1 = o.value(QStringLiteral("sha1")).toString();
    return item;
}

BoxItemDetails BoxItemDetails::fromJson(const QJsonObject &o)
{
    BoxItemDetails d;
    const BoxItem item = BoxItem::fromJson(o);
    d.kind = item.kind;
    d.id = item.id;
    d.name = item.name;
    d.modifiedAt = item.modifiedAt;
    d.size = item.size;
    d.description = o.value(QStringLiteral("description")).toString();
    d.createdAt = QDateTime::fromString(o.value(QStringLiteral("created_at")).toString(), Qt::ISODate);
    d.commentCount = o.value(QStringLiteral("comment_count")).toInt();
    const QJsonObject owner = o.value(QStringLiteral("owned_by")).toObject();
    d.ownerName = owner.value(QStringLiteral("name")).toString();
    d.ownerLogin = owner.value(QStringLiteral("login")).toString();
    d.url = QUrl(o.value(QStringLiteral("url")).toString());
    return d;
}

BoxError BoxError::from(const net::ApiResponse &response, const net::TransferError &error)
{
    // Maps the transport's own failure classes onto Box kinds; when errorFromTransport fills the
    // error from these, the Box body is not read.
    static const TransportKinds<Kind> kinds{.signInAgain = Kind::Auth,
                                            .insecure = Kind::Insecure,
                                            .unsafeName = Kind::UnsafeName,
                                            .exists = Kind::Local,
                                            .localFile = Kind::Local,
                                            .diskFull = Kind::DiskFull,
                                            .network = Kind::Network,
                                            .unknownEnd = Kind::UnknownEnd,
                                            .cancelled = Kind::Cancelled,
                                            .rateLimited = Kind::RateLimit};
    BoxError e;
    if (errorFromTransport(&e, response, error, kinds))
        return e;
    // Otherwise the Box error body supplies a code and a message, and the message replaces the
    // default only when present.
    const QJsonObject body = QJsonDocument::fromJson(error.body).object();
    e.code = body.value(QStringLiteral("code")).toString();
    const QString said = body.value(QStringLiteral("message")).toString();
    if (!said.isEmpty())
        e.message = said;
    // A known Box code decides before the status does, so item_name_in_use gives NameInUse
    // whatever the status is.
    if (e.code == QLatin1String("item_name_in_use"))
        e.kind = Kind::NameInUse;
    else if (e.code == QLatin1String("bad_digest") || e.code == QLatin1String("sha1_mismatch"))
        e.kind = Kind::BadDigest;
    else if (e.status == 404)
        e.kind = Kind::NotFound;
    else if (e.status == 401)
        e.kind = Kind::Auth;
    else if (e.status == 429)
        e.kind = Kind::RateLimit;
    else if (e.status >= 500)
        e.kind = Kind::Server;
    else
        e.kind = Kind::Http;
    nameByStatus(&e);
    return e;
}

BoxFiles::BoxFiles(std::shared_ptr<net::AccessTokenSource> tokens, const QUrl &apiBase, const QUrl &uploadBase,
                   QObject *parent)
    : QObject(parent)
    , m_apiBase(apiBase)
    , m_uploadBase(uploadBase)
    , m_transport(new net::CloudTransport({apiBase, uploadBase}, std::move(tokens), this))
{
    // The transport starts with the default options' retry policy; setOptions replaces both
    // together.
    m_transport->setRetryPolicy(m_options.retry);
}

BoxFiles::~BoxFiles() = default;

void BoxFiles::setOptions(const Options &options)
{
    m_options = options;
    m_transport->setRetryPolicy(options.retry);
}

QUrl BoxFiles::api(const QString &path, const QList<QPair<QString, QString>> &query) const
{
    // The path is appended to the base's text, so a base with a path prefix keeps that prefix.
    QUrl url(m_apiBase.toString() + path);
    if (!query.isEmpty()) {
        QUrlQuery q;
        for (const auto &[key, value] : query)
            q.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
        url.setQuery(q);
    }
    return url;
}

QUrl BoxFiles::uploadUrl(const QString &path) const
{
    return QUrl(m_uploadBase.toString() + path);
}

std::shared_ptr<BoxFiles::Op> BoxFiles::begin(Id *id)
{
    auto op = std::make_shared<Op>();
    // Ids come from m_nextId, which only grows, so they are not reused within this object.
    op->id = m_nextId++;
    m_ops.insert(op->id, op);
    *id = op->id;
    return op;
}

void BoxFiles::end(const std::shared_ptr<Op> &op)
{
    // The Op leaves m_ops before finish, so a later cancel with this id finds nothing.
    m_ops.remove(op->id);
    op->finish();
}

void BoxFiles::cancel(Id id)
{
    // Taking the Op out of m_ops makes a second cancel, or one after the operation ended, do
    // nothing.
    const std::shared_ptr<Op> op = m_ops.take(id);
    if (!op)
        return;
    // Once cancelled, pending step callbacks, timers and thread-pool answers ignore their results,
    // and the caller's done is not called.
    op->cancelled = true;
    op->finish();
    m_transport->cancel(op->current);
    // An upload session already opened on the server is ended with a DELETE whose answer is
    // ignored.
    if (!op->abortUrl.isEmpty()) {
        net::ApiRequest abort;
        abort.method = "DELETE";
        abort.url = QUrl(op->abortUrl);
        m_transport->send(abort, [](const net::ApiResponse &, const net::TransferError &) {});
    }
}

void BoxFiles::step(const std::shared_ptr<Op> &op, const net::ApiRequest &request, Raw done, Progress progress)
{
    // A cancelled operation sends nothing more.
    if (op->cancelled)
        return;
    op->current = m_transport->send(
        request,
        [op, done](const net::ApiResponse &r, const net::TransferError &e) {
            // Checked again on arrival, since cancel may come while the request is in flight.
            if (!op->cancelled)
                done(r, e);
        },
        std::move(progress));
}

void BoxFiles::json(const std::shared_ptr<Op> &op, const net::ApiRequest &request,
                    std::function<void(const QJsonObject &, const BoxError &)> done)
{
    step(op, request, [done](const net::ApiResponse &r, const net::TransferError &e) {
        if (!e.ok()) {
            done({}, BoxError::from(r, e));
            return;
        }
        // A success whose body is not a JSON object yields an empty object and no error.
        done(QJsonDocument::fromJson(r.body).object(), {});
    });
}

std::function<void(std::function<void()>)> BoxFiles::toMain()
{
    QPointer<BoxFiles> self(this);
    // Pool threads use the returned function to queue work onto the application object's thread;
    // the QPointer drops the work when this object was deleted in the meantime.
    return [self](std::function<void()> f) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, f = std::move(f)] {
                if (self)
                    f();
            },
            Qt::QueuedConnection);
    };
}

void BoxFiles::offThread(std::function<QVariant()> work, std::function<void(const QVariant &)> answer)
{
    QThreadPool::globalInstance()->start([work, answer, post = toMain()] {
        const QVariant result = work();
        post([answer, result] { answer(result); });
    });
}

void BoxFiles::later(const std::shared_ptr<Op> &op, qint64 ms, std::function<void()> then)
{
    // The timer belongs to this object and goes with it; a cancel during the wait drops the
    // continuation.
    QTimer::singleShot(int(ms), this, [op, then] {
        if (!op->cancelled)
            then();
    });
}

// ---- reads ------------------------------------------------------------------------------------------

BoxFiles::Id BoxFiles::folderInfo(const QString &folderId, ItemDone done)
{
    Id id;
    auto op = begin(&id);
    net::ApiRequest r;
    r.method = "GET";
    r.url = api(QStringLiteral("/2.0/folders/") + QString::fromLatin1(encodedId(folderId)),
                {{QStringLiteral("fields"), QStringLiteral("id,type,name,modified_at")}});
    // Reads are marked retry-safe, so the transport may repeat them.
    r.retrySafe = true;
    json(op, r, [this, op, done](const QJsonObject &o, const BoxError &e) {
        end(op);
        done(e.ok() ? BoxItem::fromJson(o) : BoxItem(), e);
    });
    return id;
}

BoxFiles::Id BoxFiles::folderItems(const QString &folderId, ListDone done)
{
    Id id;
    auto op = begin(&id);
    // The listing starts at offset 0 with no items; PageMarkers carries the page and time limits
    // of m_options.listing.
    listPage(op, folderId, 0, {}, PageMarkers(m_options.listing), std::move(done));
    return id;
}

void BoxFiles::listPage(const std::shared_ptr<Op> &op, const QString &folderId, qint64 offset, QList<BoxItem> items,
                        PageMarkers offsets, ListDone done)
{
    net::ApiRequest r;
    r.method = "GET";
    r.url = api(QStringLiteral("/2.0/folders/%1/items").arg(QString::fromLatin1(encodedId(folderId))),
                {{QStringLiteral("fields"), QStringLiteral("type,id,name,modified_at,size,sha1")},
                 {QStringLiteral("limit"), QString::number(m_options.pageLimit)},
                 {QStringLiteral("offset"), QString::number(offset)}});
    r.retrySafe = true;
    // Each page's deadline is what remains of the listing's overall time, at least 1 ms even when
    // the budget is spent.
    r.deadlineMs = std::max<qint64>(1, offsets.remainingMs());
    json(op, r, [this, op, folderId, offset, items, offsets, done](const QJsonObject &page, const BoxError &e) mutable {
        if (!e.ok()) {
            end(op);
            BoxError error = e;
            // Items from earlier pages are still handed back, and incomplete tells whether some
            // pages had already arrived.
            error.incomplete = offsets.pagesFollowed() > 0;
            done(items, error);
            return;
        }
        const QJsonArray entries = page.value(QStringLiteral("entries")).toArray();
        for (const QJsonValue &v : entries)
            items.append(BoxItem::fromJson(v.toObject()));
        const qint64 total = qint64(page.value(QStringLiteral("total_count")).toDouble(-1));
        const qint64 next = offset + entries.size();
        // Stops on an empty page, on a missing total_count (read as -1), or when the next offset
        // reaches the total; e.g. total 250 with limit 100 ends after offsets 0, 100 and 200, next
        // being 250.
        if (entries.isEmpty() || total < 0 || next >= total) {
            end(op);
            done(items, {});
            return;
        }
        // The next offset is recorded as a page marker; when advance refuses because a listing
        // limit is reached, what was gathered comes back marked incomplete.
        if (!offsets.advance(QString::number(next), items.size())) {
            end(op);
            BoxError stopped = localError(BoxError::Kind::Http, offsets.stopReason());
            stopped.incomplete = true;
            done(items, stopped);
            return;
        }
        // Each page recurses with the same op, so a cancel stops the chain between pages.
        listPage(op, folderId, next, std::move(items), std::move(offsets), std::move(done));
    });
}

BoxFiles::Id BoxFiles::currentUser(UserDone done)
{
    Id id;
    auto op = begin(&id);
    net::ApiRequest r;
    r.method = "GET";
    r.url = api(QStringLiteral("/2.0/users/me"));
    r.retrySafe = true;
    json(op, r, [this, op, done](const QJsonObject &o, const BoxError &e) {
        end(op);
        // On failure o is empty, so the id and name are empty alongside the error.
        done(idText(o.value(QStringLiteral("id"))), o.value(QStringLiteral("name")).toString(), e);
    });
    return id;
}

BoxFiles::Id BoxFiles::itemDetails(BoxItem::Kind kind, const QString &itemId, DetailsDone done)
{
    Id id;
    auto op = begin(&id);
    // Only files and web links have details; other kinds get NotFound on the next loop turn, so
    // done does not run inside this call.
    if (kind != BoxItem::Kind::File && kind != BoxItem::Kind::WebLink) {
        QTimer::singleShot(0, this, [this, op, done] {
            end(op);
            BoxError e;
            e.kind = BoxError::Kind::NotFound;
            e.message = QStringLiteral("no details for this kind of item");
            done({}, e);
        });
        return id;
    }
    const bool file = kind == BoxItem::Kind::File;
    net::ApiRequest r;
    r.method = "GET";
    r.url = api((file ? QStringLiteral("/2.0/files/") : QStringLiteral("/2.0/web_links/"))
                    + QString::fromLatin1(encodedId(itemId)),
                {{QStringLiteral("fields"),
                  file ? QStringLiteral(
                      "type,id,name,description,size,created_at,modified_at,comment_count,owned_by,parent,sha1")
                       : QStringLiteral("type,id,name,description,url,created_at,modified_at,owned_by,parent")}});
    r.retrySafe = true;
    json(op, r, [this, op, done](const QJsonObject &o, const BoxError &e) {
        end(op);
        done(e.ok() ? BoxItemDetails::fromJson(o) : BoxItemDetails(), e);
    });
    return id;
}

BoxFiles::Id BoxFiles::thumbnail(const QString &fileId, int size, ThumbnailDone done)
{
    Id id;
    auto op = begin(&id);
    thumbnailTry(op, fileId, size, 0, std::move(done));
    return id;
}

void BoxFiles::thumbnailTry(const std::shared_ptr<Op> &op, const QString &fileId, int size, int waits, ThumbnailDone done)
{
    net::ApiRequest r;
    r.method = "GET";
    r.url = api(
        QStringLiteral("/2.0/files/%1/thumbnail.png").arg(QString::fromLatin1(encodedId(fileId))),
        {{QStringLiteral("min_height"), QString::number(size)}, {QStringLiteral("min_width"), QString::number(size)}});
    r.retrySafe = true;
    // Redirects are not followed, and 202 and 302 come back as answers rather than errors, so
    // waiting and no-thumbnail can be told apart below.
    r.followRedirects = false;
    r.answerStatuses = {202, 302};
    step(op, r, [this, op, fileId, size, waits, done](const net::ApiResponse &resp, const net::TransferError &e) {
        if (e.ok() && resp.status == 202) {
            // e.g. with maxAcceptedWaits 3, three 202s are waited out and the fourth ends with an
            // error.
            if (waits + 1 > m_options.maxAcceptedWaits) {
                end(op);
                done({}, localError(BoxError::Kind::Http, QStringLiteral("the thumbnail was not ready in time")));
                return;
            }
            // The wait follows Retry-After, capped by the retry policy.
            later(op, waitMs(resp, m_options.retry),
                  [this, op, fileId, size, waits, done] { thumbnailTry(op, fileId, size, waits + 1, done); });
            return;
        }
        end(op);
        if (!e.ok()) {
            done({}, BoxError::from(resp, e));
            return;
        }
        if (resp.status == 302) {
            BoxError none = localError(BoxError::Kind::NoThumbnail,
                                       QStringLiteral("Box makes no thumbnail for this file"));
            none.status = 302;
            done({}, none);
            return;
        }
        // Any other success without a picture body is an Http error carrying the status.
        if (resp.status != 200 || resp.body.isEmpty()) {
            BoxError odd = localError(BoxError::Kind::Http, QStringLiteral("the thumbnail answer holds no picture"));
            odd.status = resp.status;
            done({}, odd);
            return;
        }
        done(resp.body, {});
    });
}

// ---- changes ------------------------------------------------------------------------------------------

BoxFiles::Id BoxFiles::createFolder(const QString &name, const QString &parentId, ItemDone done)
{
    Id id;
    auto op = begin(&id);
    net::ApiRequest r;
    r.url = api(QStringLiteral("/2.0/folders"));
    // Unlike the reads, this request is not marked retry-safe.
    r.headers = {{"Content-Type", "application/json"}};
    r.body = QJsonDocument(QJsonObject{{QStringLiteral("name"), name},
                                       {QStringLiteral("parent"), QJsonObject{{QStringLiteral("id"), parentId}}}})
                 .toJson(QJsonDocument::Compact);
    json(op, r, [this, op, done](const QJsonObject &o, const BoxError &e) {
        end(op);
        done(e.ok() ? BoxItem::fromJson(o) : BoxItem(), e);
    });
    return id;
}

BoxFiles::Id BoxFiles::deleteItem(BoxItem::Kind kind, const QString &itemId, Done done)
{
    Id id;
    auto op = begin(&id);
    net::ApiRequest r;
    r.method = "DELETE";
    const QString encoded = QString::fromLatin1(encodedId(itemId));
    switch (kind) {
    case BoxItem::Kind::Folder:
        // Folders are deleted together with their contents.
        r.url = api(QStringLiteral("/2.0/folders/") + encoded, {{QStringLiteral("recursive"), QStringLiteral("true")}});
        break;
    case BoxItem::Kind::File:
        r.url = api(QStringLiteral("/2.0/files/") + encoded);
        break;
    case BoxItem::Kind::WebLink:
        r.url = api(QStringLiteral("/2.0/web_links/") + encoded);
        break;
    case BoxItem::Kind::Other:
        // Other kinds fail on the next loop turn, without any request.
        QTimer::singleShot(0, this, [this, op, done] {
            end(op);
            done(localError(BoxError::Kind::Http, QStringLiteral("not an item that can be deleted")));
        });
        return id;
    }
    step(op, r, [this, op, done](const net::ApiResponse &resp, const net::TransferError &e) {
        end(op);
        done(BoxError::from(resp, e));
    });
    return id;
}

// ---- uploads ----------------------------------------------------------------------------------------

BoxFiles::Id BoxFiles::uploadFile(const QString &localPath, const QString &folderId, const QString &name, ItemDone done,
                                  Progress progress)
{
    Id id;
    auto op = begin(&id);
    const QFileInfo info(localPath);
    // Checked up front, so an unreadable path fails on the next loop turn, before any hashing or
    // network traffic.
    if (!info.isFile() || !info.isReadable()) {
        QTimer::singleShot(0, this, [this, op, done] {
            end(op);
            done({}, localError(BoxError::Kind::Local, QStringLiteral("the file cannot be read")));
        });
        return id;
    }
    const qint64 size = info.size();
    // Files at or above chunkedUploadThreshold go through an upload session in parts; smaller ones
    // go in a single multipart request.
    if (size >= m_options.chunkedUploadThreshold) {
        sessionUpload(op, localPath, size, folderId, name, std::move(done), std::move(progress));
        return id;
    }
    // The digest is read off the main thread: the file is never held in memory.
    offThread([localPath] { return QVariant(services::fileSha1(localPath).toHex()); },
              [this, op, localPath, folderId, name, done, progress](const QVariant &sha1) {
                  // The hashing may finish after a cancel, and then nothing is sent.
                  if (op->cancelled)
                      return;
                  // An empty digest means the file could not be read.
                  if (sha1.toByteArray().isEmpty()) {
                      end(op);
                      done({}, localError(BoxError::Kind::Local, QStringLiteral("the file cannot be read")));
                      return;
                  }
                  simpleUpload(op, localPath, folderId, name, sha1.toByteArray(), done, progress);
              });
    return id;
}

void BoxFiles::simpleUpload(const std::shared_ptr<Op> &op, const QString &localPath, const QString &folderId,
                            const QString &name, const QByteArray &sha1Hex, ItemDone done, Progress progress)
{
    // A random boundary makes it unlikely that the file's bytes contain it.
    const QByteArray boundary = "murmelo-" + net::OAuthLoopbackFlow::randomToken(18);
    const QByteArray attributes =
        QJsonDocument(QJsonObject{{QStringLiteral("name"), name},
                                  {QStringLiteral("parent"), QJsonObject{{QStringLiteral("id"), folderId}}}})
            .toJson(QJsonDocument::Compact);
    net::ApiRequest r;
    r.url = uploadUrl(QStringLiteral("/2.0/files/content"));
    r.headers = {{"Content-Type", "multipart/form-data; boundary=" + boundary}, {"Content-MD5", sha1Hex}};
    // The attributes come before the file, so Box knows where it goes before the bytes arrive.
    r.body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"attributes\"\r\n\r\n" + attributes + "\r\n--"
             + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + headerFileName(name)
             + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    // The file is streamed from disk between body and bodySuffix, so the request is the form
    // prefix, the file bytes and the closing boundary.
    r.bodyFile = localPath;
    r.bodySuffix = "\r\n--" + boundary + "--\r\n";
    const qint64 prefix = r.body.size();
    // e.g. a 300-byte prefix and a 40-byte suffix around a 1000-byte file give a total of 1340,
    // and 800 bytes sent report 500 of 1000.
    const qint64 framing = prefix + r.bodySuffix.size();
    step(
        op, r,
        [this, op, done](const net::ApiResponse &resp, const net::TransferError &e) {
            end(op);
            if (!e.ok()) {
                done({}, BoxError::from(resp, e));
                return;
            }
            const QJsonArray entries =
                QJsonDocument::fromJson(resp.body).object().value(QStringLiteral("entries")).toArray();
            // A success whose answer holds no entries is still a failure for the caller.
            if (entries.isEmpty()) {
                done({}, localError(BoxError::Kind::Http, QStringLiteral("the upload's answer names no file")));
                return;
            }
            done(BoxItem::fromJson(entries.first().toObject()), {});
        },
        [progress, prefix, framing](qint64 sent, qint64 total) {
            // The file's bytes only, without the form around them.
            if (progress)
                progress(std::clamp<qint64>(sent - prefix, 0, total - framing), total - framing);
        });
}

void BoxFiles::sessionUpload(const std::shared_ptr<Op> &op, const QString &localPath, qint64 size,
                             const QString &folderId, const QString &name, ItemDone done, Progress progress)
{
    // State of one session upload, shared by the commit and part steps and by the hashing thread's
    // posts.
    struct State {
        QString sessionId;
        qint64 partSize = 0;
        QList<QByteArray> partDigests;         // in order, as the reading thread hands them over
        std::optional<QByteArray> wholeDigest; // once the reading ended; empty when it failed
        bool waiting = false;                  // the next step waits for the reading
        // Shared with the hashing thread as an atomic, so the reading can stop once the upload has
        // ended.
        std::shared_ptr<std::atomic_bool> over = std::make_shared<std::atomic_bool>(false);
        QJsonArray parts;
        int next = 0;
        int waits = 0;
        qint64 reported = 0; // a part sent again does not move the bar back
    };
    auto state = std::make_shared<State>();
    // commit and sendPart are held through shared pointers so that each can capture itself for the
    // next step; op->release clears them to break that cycle.
    auto commit = std::make_shared<std::function<void()>>();
    auto sendPart = std::make_shared<std::function<void()>>();
    // The upload may end inside one of these steps: the cycle is broken on the next turn of the loop.
    op->release = [state, commit, sendPart] {
        *state->over = true;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [commit, sendPart] {
                *commit = nullptr;
                *sendPart = nullptr;
            },
            Qt::QueuedConnection);
    };
    // Each failure ends the server session first, if one was opened, then ends the op and reports.
    auto fail = [this, op, done](const BoxError &e) {
        if (!op->abortUrl.isEmpty()) {
            net::ApiRequest abort;
            abort.method = "DELETE";
            abort.url = QUrl(op->abortUrl);
            m_transport->send(abort, [](const net::ApiResponse &, const net::TransferError &) {});
        }
        end(op);
        done({}, e);
    };
    *commit = [this, op, state, fail, done, commit]() {
        // Without the whole digest, commit waits; when that digest arrives, resume calls sendPart,
        // which comes back here because every part has been sent.
        if (!state->wholeDigest) {
            state->waiting = true;
            return;
        }
        if (state->wholeDigest->isEmpty()) {
            fail(localError(BoxError::Kind::Local, QStringLiteral("the file cannot be read")));
            return;
        }
        net::ApiRequest r;
        r.url = uploadUrl(QStringLiteral("/2.0/files/upload_sessions/%1/commit").arg(state->sessionId));
        r.headers = {{"Content-Type", "application/json"}, {"Digest", "sha=" + state->wholeDigest->toBase64()}};
        r.body = QJsonDocument(QJsonObject{{QStringLiteral("parts"), state->parts},
                                           {QStringLiteral("attributes"), QJsonObject()}})
                     .toJson(QJsonDocument::Compact);
        r.retrySafe = true; // committing the same parts again is the same commit
        step(op, r, [this, op, state, fail, done, commit](const net::ApiResponse &resp, const net::TransferError &e) {
            if (!e.ok()) {
                fail(BoxError::from(resp, e));
                return;
            }
            if (resp.status == 202) { // the parts are still being put together
                // waits counts 202s across commit retries; e.g. with maxAcceptedWaits 3, the
                // fourth 202 fails the upload.
                if (++state->waits > m_options.maxAcceptedWaits) {
                    fail(localError(BoxError::Kind::Http, QStringLiteral("the upload was not completed in time")));
                    return;
                }
                later(op, waitMs(resp, m_options.retry), [commit] { (*commit)(); });
                return;
            }
            const QJsonArray entries =
                QJsonDocument::fromJson(resp.body).object().value(QStringLiteral("entries")).toArray();
            if (entries.isEmpty()) {
                fail(localError(BoxError::Kind::Http, QStringLiteral("the commit's answer names no file")));
                return;
            }
            op->abortUrl.clear();
            end(op);
            done(BoxItem::fromJson(entries.first().toObject()), {});
        });
    };
    *sendPart = [this, op, state, fail, commit, sendPart, localPath, size, progress]() {
        // Parts go strictly in order; e.g. with part size 8388608, next 2 gives offset 16777216.
        const qint64 offset = qint64(state->next) * state->partSize;
        if (offset >= size) {
            (*commit)();
            return;
        }
        // A part's digest comes from the hashing thread; until the reading has reached part next
        // the step waits, unless the reading has already ended, which means it stopped short.
        if (state->next >= state->partDigests.size()) { // the reading has not come this far
            if (state->wholeDigest)
                fail(localError(BoxError::Kind::Local, QStringLiteral("the file cannot be read")));
            else
                state->waiting = true;
            return;
        }
        // The last part may be shorter; e.g. 20971520 bytes in 8 MiB parts ends with offset
        // 16777216, length 4194304 and range bytes 16777216-20971519/20971520.
        const qint64 length = std::min(state->partSize, size - offset);
        net::ApiRequest r;
        r.method = "PUT";
        r.url = uploadUrl(QStringLiteral("/2.0/files/upload_sessions/%1").arg(state->sessionId));
        r.headers = {{"Content-Type", "application/octet-stream"},
                     {"Content-Range",
                      QStringLiteral("bytes %1-%2/%3").arg(offset).arg(offset + length - 1).arg(size).toLatin1()},
                     {"Digest", "sha=" + state->partDigests.value(state->next).toBase64()}};
        r.bodyFile = localPath;
        r.bodyOffset = offset;
        r.bodyLength = length;
        r.retrySafe = true; // a part sent again replaces itself
        step(
            op, r,
            [state, fail, sendPart](const net::ApiResponse &resp, const net::TransferError &e) {
                if (!e.ok()) {
                    fail(BoxError::from(resp, e));
                    return;
                }
                const QJsonObject part =
                    QJsonDocument::fromJson(resp.body).object().value(QStringLiteral("part")).toObject();
                if (part.isEmpty()) {
                    fail(localError(BoxError::Kind::Http, QStringLiteral("the part's answer is malformed")));
                    return;
                }
                // Box's record of each part is kept in order for the commit body.
                state->parts.append(part);
                ++state->next;
                (*sendPart)();
            },
            [progress, state, offset, size](qint64 sent, qint64) {
                // Progress is the highest file offset reported so far, so a part sent again from
                // its start does not lower it.
                if (!progress || offset + sent <= state->reported)
                    return;
                state->reported = offset + sent;
                progress(state->reported, size);
            });
    };

    net::ApiRequest r;
    r.url = uploadUrl(QStringLiteral("/2.0/files/upload_sessions"));
    r.headers = {{"Content-Type", "application/json"}};
    r.body = QJsonDocument(QJsonObject{{QStringLiteral("folder_id"), folderId},
                                       {QStringLiteral("file_size"), double(size)},
                                       {QStringLiteral("file_name"), name}})
                 .toJson(QJsonDocument::Compact);
    json(op, r, [this, op, state, fail, sendPart, localPath, size](const QJsonObject &session, const BoxError &e) {
        if (!e.ok()) {
            fail(e);
            return;
        }
        state->sessionId = session.value(QStringLiteral("id")).toString();
        // Box chooses the part size; a missing or zero value is rejected below.
        state->partSize = qint64(session.value(QStringLiteral("part_size")).toDouble());
        // The session id goes into URL paths unencoded, so it is accepted only if percent-encoding
        // leaves it unchanged.
        const bool safeId = !state->sessionId.isEmpty()
                            && QUrl::toPercentEncoding(state->sessionId) == state->sessionId.toLatin1();
        if (!safeId || state->partSize <= 0) {
            fail(localError(BoxError::Kind::Http, QStringLiteral("the upload session is malformed")));
            return;
        }
        // From here on, a failure or a cancel deletes the server session.
        op->abortUrl = uploadUrl(QStringLiteral("/2.0/files/upload_sessions/%1").arg(state->sessionId)).toString();
        // One read of the file on another thread: each part goes as soon as its digest is known,
        // while the reading runs on ahead; the commit waits for the whole file's digest. Each
        // digest resumes the step that waits for it.
        auto resume = [state, sendPart] {
            // exchange clears waiting before sendPart runs, so each digest wakes a waiting step
            // once; when no step waits, the digest is only stored.
            if (std::exchange(state->waiting, false))
                (*sendPart)();
        };
        QThreadPool::globalInstance()->start(
            [post = toMain(), resume, state, over = state->over, localPath, size, partSize = state->partSize] {
                // fileSha1WithParts reports each part's digest and polls over to know when to
                // stop; the lambdas capture by reference, which holds because the call returns
                // before this block ends.
                const QByteArray whole = fileSha1WithParts(
                    localPath, size, partSize,
                    [&](const QByteArray &digest) {
                        // Each digest is queued to the main thread and ignored once the upload has
                        // ended.
                        post([state, resume, digest] {
                            if (*state->over)
                                return;
                            state->partDigests.append(digest);
                            resume();
                        });
                    },
                    [&] { return over->load(); });
                post([state, resume, whole] {
                    if (*state->over)
                        return;
                    // whole is empty when the reading failed, which commit and sendPart both treat
                    // as an unreadable file.
                    state->wholeDigest = whole;
                    resume();
                });
            });
        (*sendPart)();
    });
}

// ---- downloads --------------------------------------------------------------------------------------

BoxFiles::Id BoxFiles::downloadFile(const QString &fileId, qint64 listedSize, const QString &localFolder,
                                    const QString &name, Placer place, DownloadDone done, Progress progress)
{
    Id id;
    auto op = begin(&id);
    net::DownloadTarget target;
    target.folder = localFolder;
    target.name = name;
    target.replace = false;
    target.expectedSize = listedSize;
    // 202: the file is not ready yet; nothing of this answer may become the file.
    target.announcedSize = [](const net::ApiResponse &head) -> qint64 { return head.status == 202 ? -2 : -1; };
    downloadTry(op, fileId, target, std::move(place), 0, std::move(done), std::move(progress));
    return id;
}

void BoxFiles::downloadTry(const std::shared_ptr<Op> &op, const QString &fileId, const net::DownloadTarget &target,
                           const Placer &place, int waits, DownloadDone done, Progress progress)
{
    net::ApiRequest r;
    r.method = "GET";
    r.url = api(QStringLiteral("/2.0/files/%1/content").arg(QString::fromLatin1(encodedId(fileId))));
    r.retrySafe = true;
    if (op->cancelled)
        return;
    auto finished = [this, op, fileId, target, place, waits, done, progress](const net::ApiResponse &resp,
                                                                             const net::TransferError &e) {
        if (op->cancelled)
            return;
        // Here a 202 arrives as a failed transfer with that status, and it is retried after the
        // wait, up to maxAcceptedWaits times.
        if (!e.ok() && resp.status == 202) {
            if (waits + 1 > m_options.maxAcceptedWaits) {
                end(op);
                done(QString(), localError(BoxError::Kind::Http, QStringLiteral("the file was not ready in time")));
                return;
            }
            later(op, waitMs(resp, m_options.retry), [this, op, fileId, target, place, waits, done, progress] {
                downloadTry(op, fileId, target, place, waits + 1, done, progress);
            });
            return;
        }
        end(op);
        // On success the transport's file path is passed on, together with what BoxError::from
        // makes of the result.
        done(e.ok() ? resp.filePath : QString(), BoxError::from(resp, e));
    };
    // With a Placer the transport uses downloadPlacing, otherwise a plain download; either way
    // op->current lets cancel stop it.
    op->current = place ? m_transport->downloadPlacing(r, target, place, finished, progress)
                        : m_transport->download(r, target, finished, progress);
}

} // namespace services
