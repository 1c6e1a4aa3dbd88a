/*
 * Runs HTTP exchanges with a cloud service. Each send or download call creates an Exchange that
 * CloudTransport owns under a numeric id and that begins on a later event-loop turn. The Exchange
 * checks the URL, fetches an access token when the request asks for one and the URL is an API
 * origin, and streams the answer through an HttpStream. The body goes into memory under size caps
 * or, for a successful download, into a temporary file that is moved into place at the end. A 401
 * refreshes the token once; 429, 5xx and broken streams may retry with backoff; redirects are
 * followed up to five hops. complete answers once and hands the exchange to finished for deferred
 * deletion.
 */
#include "platform/net/CloudTransport.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/SafeName.h"
#include "platform/foundation/TemporaryNames.h"
#include "platform/net/HttpStream.h"
#include "platform/net/OAuthLoopbackFlow.h"
#include "platform/net/UrlPolicy.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>

#include <unistd.h>

namespace net {

namespace {

// An error answer's body is kept only up to this size; the rest is cut off rather than refused.
constexpr qint64 kMaxErrorBody = 64 * 1024;
constexpr qint64 kReadBuffer = 1 << 20;
constexpr int kMaxRedirects = 5;

using Kind = TransferError::Kind;

TransferError error(Kind kind, const QString &message, int status = 0, const QByteArray &body = {})
{
    TransferError e;
    e.kind = kind;
    e.message = message;
    e.status = status;
    e.body = body;
    return e;
}

// Retry-After: delta seconds or an HTTP date; -1 when absent or unreadable.
qint64 retryAfterMs(const QByteArray &value)
{
    const QByteArray v = value.trimmed();
    if (v.isEmpty())
        return -1;
    bool ok = false;
    // Delta seconds: for example "120" gives 120000 ms, and a negative count gives -1.
    const qint64 seconds = v.toLongLong(&ok);
    if (ok)
        return seconds < 0 ? -1 : seconds * 1000;
    // Otherwise the last four characters, the trailing zone name such as " GMT", are cut, and the
    // rest is read as a C-locale HTTP date.
    const QDateTime when = QLocale::c().toDateTime(QString::fromLatin1(v).chopped(4),
                                                   QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
    if (!when.isValid())
        return -1;
    QDateTime utc = when;
    // The parsed fields are relabelled as UTC, not converted, because the header's time is already
    // UTC; a date in the past gives 0.
    utc.setTimeSpec(Qt::UTC);
    return std::max<qint64>(0, QDateTime::currentDateTimeUtc().msecsTo(utc));
}

// Writes all of data to fd; false with *code set to the errno where it cannot (a write that
// takes nothing counts as a full disk).
bool writeAll(int fd, const char *data, qint64 size, int *code)
{
    while (size > 0) {
        // A short write advances and loops; a write interrupted by EINTR is tried again.
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *code = n < 0 ? errno : ENOSPC;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

// Case-insensitive, first match wins; an absent header returns an empty array, the same as an
// empty one.
QByteArray ApiResponse::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return QByteArray();
}

class CloudTransport::Exchange : public QObject {
public:
    Exchange(CloudTransport *transport, Id id, ApiRequest request, std::optional<DownloadTarget> target,
             Completion done, Progress progress)
        : m_transport(transport)
        , m_id(id)
        , m_request(std::move(request))
        , m_target(std::move(target))
        , m_done(std::move(done))
        , m_progress(std::move(progress))
    {
    }

    // Deleting an exchange never calls back and removes its temporary file.
    ~Exchange() override { abandon(); }

    void setPlacer(Placer place) { m_place = std::move(place); }

    // No answer from here on; the temporary file goes.
    void abandon()
    {
        // With the callbacks cleared, a later complete finds nothing to call.
        m_done = nullptr;
        m_progress = nullptr;
        dropStream();
        removeTemp();
    }

    void begin()
    {
        // The deadline covers the whole exchange, retries and redirects included. The timer is
        // parented to the exchange, and once it has answered, m_over makes the failure a no-op.
        if (m_request.deadlineMs > 0) {
            QTimer::singleShot(int(std::min<qint64>(m_request.deadlineMs, INT_MAX)), this,
                               [this] { abortWith(error(Kind::Network, QStringLiteral("no answer in time"))); });
        }
        if (m_target) {
            // The target name is checked before any traffic; a refused name fails with UnsafeName.
            const foundation::SafeNameResult safe = foundation::safeJoin(m_target->folder, m_target->name);
            if (!safe.ok) {
                fail(error(Kind::UnsafeName, safe.reason));
                return;
            }
            m_finalPath = safe.path;
            // Checked early only when there is no placer and replacing is off; the final move
            // checks again and reports Exists too.
            if (!m_target->replace && !m_place && QFileInfo::exists(m_finalPath)) {
                fail(error(Kind::Exists, QStringLiteral("a file of that name exists")));
                return;
            }
        }
        attempt();
    }

private:
    void attempt()
    {
        // Runs again for each retry, so the URL and the token are checked afresh each time.
        if (m_over)
            return;
        if (!isAllowedServiceUrl(m_request.url)) {
            fail(error(Kind::Insecure, QStringLiteral("refused address: neither https nor on this machine")));
            return;
        }
        // A token is fetched only for an authorize request that has a token source and goes to an
        // API origin; otherwise any old token is cleared.
        if (!m_request.authorize || !m_transport->m_tokens || !toApiOrigin(m_request.url)) {
            m_token.clear();
            sendRequest();
            return;
        }
        QPointer<Exchange> self(this);
        // The source may answer later; the QPointer covers an exchange deleted in the meantime,
        // and an empty token with no error means not signed in.
        m_transport->m_tokens->accessToken([self](const AccessTokenSource::Answer &a) {
            if (!self)
                return;
            if (a.token.isEmpty()) {
                self->fail(a.error.ok() ? error(Kind::SignInAgain, QStringLiteral("not signed in")) : a.error);
                return;
            }
            self->m_token = a.token;
            self->sendRequest();
        });
    }

    bool toApiOrigin(const QUrl &url) const
    {
        for (const QUrl &origin : m_transport->m_origins)
            if (sameOrigin(origin, url))
                return true;
        return false;
    }

    void sendRequest()
    {
        if (m_over)
            return;
        HttpStream::Request request;
        request.method = m_request.method;
        request.url = m_request.url;
        // Any caller-supplied Authorization header is dropped; the only one sent is built here
        // from the token, and only for an API origin.
        for (const auto &[name, value] : m_request.headers)
            if (name.compare("Authorization", Qt::CaseInsensitive) != 0)
                request.headers.append({name, value});
        if (!m_token.isEmpty() && toApiOrigin(m_request.url))
            request.headers.append({"Authorization", m_transport->m_authPrefix + m_token.toUtf8()});
        request.body = m_request.body;
        request.bodyFile = m_request.bodyFile;
        request.bodyOffset = m_request.bodyOffset;
        request.bodyLength = m_request.bodyLength;
        request.bodySuffix = m_request.bodySuffix;

        // Each attempt starts from a clean answer state; a temporary file kept from an earlier
        // attempt is truncated by openTemp.
        m_head = ApiResponse();
        m_body.clear();
        m_headSeen = false;
        m_toFile = false;
        m_written = 0;
        m_expected = -1;

        // A stream left from an earlier attempt is aborted and deleted later before the new one
        // starts.
        dropStream();
        m_stream = new HttpStream(m_transport->m_pool, this);
        m_stream->setCaCertificates(m_transport->m_extraCas);
        m_stream->setIdleTimeout(m_transport->m_retry.idleTimeoutMs);
        HttpStream::Callbacks callbacks;
        callbacks.head = [this](int status, const QList<QPair<QByteArray, QByteArray>> &headers) {
            headArrived(status, headers);
        };
        callbacks.body = [this](const char *data, qint64 size) { return takeBody(data, size); };
        callbacks.uploadProgress = [this](qint64 sent, qint64 total) {
            // Upload progress is reported only for plain requests; downloads report bytes written
            // instead.
            if (m_progress && !m_target && total > 0)
                m_progress(sent, total);
        };
        callbacks.finished = [this](HttpStream::Failure failure, const QString &message) {
            streamFinished(failure, message);
        };
        m_stream->start(request, callbacks);
    }

    void dropStream()
    {
        if (HttpStream *stream = m_stream.data()) {
            m_stream = nullptr;
            stream->abort();
            stream->deleteLater();
        }
    }

    void headArrived(int status, const QList<QPair<QByteArray, QByteArray>> &headers)
    {
        m_headSeen = true;
        m_head.status = status;
        m_head.headers = headers;
        // Only a 2xx answer to a download goes to a file; other answers keep their body in memory
        // for the error.
        if (!m_target || status < 200 || status > 299)
            return;
        // The target's reader gives the service's own size for the file: -2 marks a malformed
        // head, and -1 stands for none or no reader.
        const qint64 announced = m_target->announcedSize ? m_target->announcedSize(m_head) : -1;
        if (announced == -2) {
            abortWith(error(Kind::Http, QStringLiteral("the answer's head is malformed"), status));
            return;
        }
        bool ok = false;
        const QByteArray lengthHeader = m_head.header("Content-Length");
        const qint64 contentLength = lengthHeader.toLongLong(&ok);
        ok = ok && !lengthHeader.isEmpty();
        const qint64 listed = m_target->expectedSize;
        if (listed >= 0 && announced >= 0 && announced != listed) {
            // The file changed since it was listed: not the file the user chose.
            abortWith(error(Kind::SizeMismatch, QStringLiteral("the file's size differs from the listed size"), status));
            return;
        }
        // The listed size wins over the announced one. A Content-Length that disagrees is treated
        // as a broken answer: for example, listed 1000 with Content-Length 900 drops the stream
        // and retries if the request is retrySafe.
        const qint64 known = listed >= 0 ? listed : announced;
        if (known >= 0 && ok && contentLength != known) {
            dropStream();
            retryOrFail(
                m_request.retrySafe, -1,
                error(Kind::SizeMismatch, QStringLiteral("the body length differs from the announced size"), status));
            return;
        }
        // The known size, else Content-Length, else -1 for an end that is not known in advance.
        m_expected = known >= 0 ? known : ok ? contentLength : -1;
        if (!openTemp())
            return;
        m_toFile = true;
    }

    bool openTemp()
    {
        if (m_temp && m_temp->isOpen()) {
            // A try again: the body starts over.
            if (::ftruncate(m_temp->handle(), 0) != 0 || ::lseek(m_temp->handle(), 0, SEEK_SET) != 0) {
                abortWith(error(Kind::LocalFile, QStringLiteral("cannot write in the destination folder: %1")
                                                     .arg(QString::fromLocal8Bit(strerror(errno)))));
                return false;
            }
            return true;
        }
        // A temporary name of the one place that makes them: journalled, so a start after a
        // kill removes what is left of it, and no listing shows it meanwhile.
        foundation::TemporaryName name(QFileInfo(m_finalPath).path());
        if (!name.isValid()) {
            abortWith(error(Kind::LocalFile,
                            QStringLiteral("cannot write in the destination folder: %1").arg(name.error().message)));
            return false;
        }
        auto file = std::make_unique<QFile>(name.path());
        // NewOnly makes opening fail if something already has this name.
        if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            abortWith(error(Kind::LocalFile,
                            QStringLiteral("cannot write in the destination folder: %1").arg(file->errorString())));
            return false;
        }
        m_temp = std::move(file);
        m_tempName = std::move(name);
        return true;
    }

    void removeTemp()
    {
        if (m_temp) {
            m_temp->close();
            m_temp.reset();
        }
        // Both the handle and the name go; after placeDownload has released them, this does
        // nothing.
        if (m_tempName.isValid())
            m_tempName.remove();
    }

    bool takeBody(const char *data, qint64 size)
    {
        if (m_toFile) {
            // Written to the descriptor itself: the errno says whether the disk is full.
            int code = 0;
            if (!writeAll(m_temp->handle(), data, size, &code)) {
                abortWith(error(
                    code == ENOSPC || code == EDQUOT ? Kind::DiskFull : Kind::LocalFile,
                    QStringLiteral("writing the download failed: %1").arg(QString::fromLocal8Bit(strerror(code)))));
                return false;
            }
            m_written += size;
            // Bytes past the expected size fail at once: with 1000 expected, a chunk that brings
            // the count to 1024 aborts.
            if (m_expected >= 0 && m_written > m_expected) {
                abortWith(error(Kind::SizeMismatch, QStringLiteral("the body is longer than announced"), m_head.status));
                return false;
            }
            if (m_progress)
                m_progress(m_written, m_expected);
            // If the stream was dropped in the meantime, for instance by a progress callback that
            // cancelled, false tells HttpStream to stop delivering.
            return bool(m_stream);
        }
        // In memory, a success body over m_maxAnswer fails the exchange, while an error body is
        // cut at kMaxErrorBody and keeps streaming, so the error still carries the status and a
        // prefix of the body.
        const bool success = m_head.status >= 200 && m_head.status <= 299;
        const qint64 limit = success ? m_transport->m_maxAnswer : kMaxErrorBody;
        if (m_body.size() + size > limit) {
            if (success) {
                abortWith(error(Kind::Http, QStringLiteral("the answer is too large"), m_head.status));
                return false;
            }
            m_body.append(data, limit - m_body.size());
        } else {
            m_body.append(data, size);
        }
        return true;
    }

    void abortWith(const TransferError &e)
    {
        dropStream();
        fail(e);
    }

    void streamFinished(HttpStream::Failure failure, const QString &message)
    {
        // A stream already dropped has been dealt with; its finish is ignored.
        if (!m_stream)
            return;
        // Read before the stream is released, because the checks below need it after m_stream is
        // null.
        const bool endKnown = m_stream->bodyEndKnown();
        m_stream->deleteLater();
        m_stream = nullptr;
        const int status = m_head.status;
        switch (failure) {
        case HttpStream::Failure::None:
            break;
        case HttpStream::Failure::Tls:
            fail(error(Kind::Insecure, QStringLiteral("TLS: %1").arg(message)));
            return;
        case HttpStream::Failure::LocalFile:
            fail(error(Kind::LocalFile, message));
            return;
        // Any other stream failure is a network error, retried only for retrySafe requests.
        default:
            retryOrFail(m_request.retrySafe, -1, error(Kind::Network, message, status));
            return;
        }

        // answerStatuses lets a plain request take chosen statuses, including non-2xx, as answers
        // with their body.
        if (!m_target && m_request.answerStatuses.contains(status)) {
            ApiResponse r = m_head;
            r.body = std::move(m_body);
            succeed(std::move(r));
            return;
        }
        if (status >= 200 && status <= 299) {
            if (!m_target) {
                ApiResponse r = m_head;
                r.body = std::move(m_body);
                succeed(std::move(r));
                return;
            }
            // A body shorter than expected is treated like a dropped connection and may be
            // retried.
            if (m_expected >= 0 && m_written != m_expected) {
                retryOrFail(m_request.retrySafe, -1,
                            error(Kind::Network, QStringLiteral("the body ended before the announced size"), status));
                return;
            }
            if (m_expected < 0 && !endKnown) {
                // Not asked again: the service answers so each time.
                fail(error(Kind::UnknownEnd,
                           QStringLiteral("the answer gave no size and its connection ended without saying that "
                                          "the body was whole"),
                           status));
                return;
            }
            // Ensures a file exists to place even if none was opened, so an empty body still gives
            // an empty file.
            if (!m_temp && !openTemp())
                return;
            placeDownload();
            return;
        }
        // A 401 on a request that carried a token asks the source for a new token once; a second
        // 401 fails with SignInAgain.
        if (status == 401 && !m_token.isEmpty()) {
            if (m_refreshed) {
                fail(error(Kind::SignInAgain, QStringLiteral("the service refused the new token"), status, m_body));
                return;
            }
            m_refreshed = true;
            QPointer<Exchange> self(this);
            m_transport->m_tokens->tokenRejected(m_token, [self](const AccessTokenSource::Answer &a) {
                if (!self)
                    return;
                if (a.token.isEmpty()) {
                    self->fail(a.error.ok() ? error(Kind::SignInAgain, QStringLiteral("sign in again")) : a.error);
                    return;
                }
                self->m_token = a.token;
                self->sendRequest();
            });
            return;
        }
        if (status == 429) {
            const qint64 after = retryAfterMs(m_head.header("Retry-After"));
            // A wait longer than the policy allows fails at once. Otherwise the request is retried
            // even if it is not retrySafe, waiting the time asked; a missing header (-1) falls
            // back to backoff.
            if (after > m_transport->m_retry.maxRetryAfterMs) {
                fail(error(Kind::RateLimited, QStringLiteral("the service asks to wait %1 s").arg(after / 1000), status,
                           m_body));
                return;
            }
            retryOrFail(true, after, error(Kind::RateLimited, QStringLiteral("too many requests"), status, m_body));
            return;
        }
        if (status >= 500) {
            const qint64 after = retryAfterMs(m_head.header("Retry-After"));
            // 5xx is retried only for retrySafe requests, and only when any Retry-After is within
            // the limit.
            retryOrFail(m_request.retrySafe && after <= m_transport->m_retry.maxRetryAfterMs, after,
                        error(Kind::Http, QStringLiteral("HTTP %1").arg(status), status, m_body));
            return;
        }
        if (m_request.followRedirects
            && (status == 301 || status == 302 || status == 303 || status == 307 || status == 308)) {
            redirect(status);
            return;
        }
        fail(error(Kind::Http, QStringLiteral("HTTP %1").arg(status), status, m_body));
    }

    void redirect(int status)
    {
        const QByteArray location = m_head.header("Location");
        const QUrl next = m_request.url.resolved(QUrl::fromEncoded(location));
        if (location.isEmpty() || !next.isValid()) {
            fail(error(Kind::Http, QStringLiteral("redirect without a location"), status));
            return;
        }
        // Counted across the whole exchange, so at most five hops in all.
        if (++m_redirects > kMaxRedirects) {
            fail(error(Kind::Http, QStringLiteral("too many redirects"), status));
            return;
        }
        if (!isAllowedServiceUrl(next)) {
            fail(error(Kind::Insecure, QStringLiteral("redirect to a refused address"), status));
            return;
        }
        // A 303, or a 301 or 302 for a method other than GET or HEAD, becomes a GET without the
        // body; 307 and 308 keep both method and body.
        const bool keepMethod = status == 307 || status == 308 || m_request.method == "GET" || m_request.method == "HEAD";
        if (!keepMethod) {
            m_request.method = "GET";
            m_request.body.clear();
            m_request.bodyFile.clear();
            m_request.bodySuffix.clear();
        }
        // The header is rebuilt per hop: it reaches only the API origins.
        m_request.url = next;
        if (!toApiOrigin(next))
            m_token.clear();
        sendRequest();
    }

    void retryOrFail(bool retryable, qint64 afterMs, const TransferError &e)
    {
        const RetryPolicy &policy = m_transport->m_retry;
        // m_attempt counts failed tries: with maxAttempts 3, the request is sent at most three
        // times.
        if (!retryable || ++m_attempt >= policy.maxAttempts) {
            fail(e);
            return;
        }
        qint64 delay = afterMs;
        if (delay < 0) {
            // Exponential backoff from baseDelayMs, capped at maxDelayMs, plus up to a quarter
            // more as jitter: a base of 500 gives 500, 1000, 2000 ms before jitter. The shift is
            // capped at 20.
            delay = std::min<qint64>(policy.maxDelayMs, qint64(policy.baseDelayMs) << std::min(m_attempt - 1, 20));
            delay += QRandomGenerator::global()->bounded(int(delay / 4) + 1);
        }
        // The timer is parented to the exchange, so a deleted exchange never retries, and attempt
        // returns if the exchange has already answered.
        QTimer::singleShot(int(std::min<qint64>(delay, INT_MAX)), this, [this] { attempt(); });
    }

    void placeDownload()
    {
        // No sync before the rename: the name shows only a whole file to every reader, and a
        // download lost to a power cut is fetched again, as curl leaves it too.
        m_temp->close();
        // An error left on the file after closing fails the download before anything is moved.
        if (m_temp->error() != QFileDevice::NoError) {
            fail(error(Kind::LocalFile, QStringLiteral("writing the download failed: %1").arg(m_temp->errorString())));
            return;
        }
        const QString temp = m_temp->fileName();
        // A placer chooses and returns the final path, empty on failure. With replace, the file is
        // renamed over any existing one. Otherwise moveItem is used, and its EEXIST is reported as
        // Exists.
        if (m_place) {
            QString message;
            const QString placed = m_place(temp, &message);
            if (placed.isEmpty()) {
                fail(error(Kind::LocalFile, message.isEmpty() ? QStringLiteral("cannot put the file in place") : message));
                return;
            }
            m_finalPath = placed;
        } else if (m_target->replace) {
            if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(m_finalPath).constData()) != 0) {
                fail(error(
                    Kind::LocalFile,
                    QStringLiteral("cannot put the file in place: %1").arg(QString::fromLocal8Bit(strerror(errno)))));
                return;
            }
        } else {
            foundation::FileError fe;
            if (!foundation::FileManager::defaultManager().moveItem(temp, m_finalPath, &fe)) {
                fail(error(fe.code == EEXIST ? Kind::Exists : Kind::LocalFile, fe.message));
                return;
            }
        }
        m_temp.reset();
        m_tempName.release(); // renamed into place: the user's file now
        ApiResponse r = m_head;
        r.filePath = m_finalPath;
        succeed(std::move(r));
    }

    void fail(const TransferError &e)
    {
        removeTemp();
        // A failure keeps the status and headers seen; the other response fields stay empty.
        complete(ApiResponse{m_head.status, m_head.headers, {}, {}}, e);
    }

    void succeed(ApiResponse r) { complete(std::move(r), TransferError()); }

    void complete(ApiResponse r, TransferError e)
    {
        // The answer happens once. The completion is moved out and finished runs first, so the
        // exchange is already out of the table when the caller runs; the callback is skipped if
        // the transport has gone.
        if (m_over)
            return;
        m_over = true;
        dropStream();
        Completion done = std::move(m_done);
        m_done = nullptr;
        m_progress = nullptr;
        QPointer<CloudTransport> transport(m_transport);
        m_transport->finished(m_id); // deletes this later
        if (done && transport)
            done(r, e);
    }

    CloudTransport *m_transport;
    Id m_id;
    ApiRequest m_request;
    std::optional<DownloadTarget> m_target;
    Completion m_done;
    Progress m_progress;
    QString m_finalPath;
    Placer m_place;
    // Guarded, so a stream deleted elsewhere reads as null.
    QPointer<HttpStream> m_stream;
    std::unique_ptr<QFile> m_temp;
    foundation::TemporaryName m_tempName; // m_temp's name
    QString m_token;
    ApiResponse m_head;
    QByteArray m_body;
    bool m_headSeen = false;
    // True once a 2xx download head opened the temporary file: the body goes there.
    bool m_toFile = false;
    // A token refresh after a 401 happens at most once per exchange.
    bool m_refreshed = false;
    bool m_over = false; // answered: a retry or deadline still queued does nothing
    qint64 m_written = 0;
    // -1 while the end size is not known.
    qint64 m_expected = -1;
    int m_attempt = 0;
    int m_redirects = 0;
};

CloudTransport::CloudTransport(QList<QUrl> apiOrigins, std::shared_ptr<AccessTokenSource> tokens, QObject *parent)
    : QObject(parent)
    , m_origins(std::move(apiOrigins))
    , m_tokens(std::move(tokens))
    , m_pool(new HttpConnectionPool(this))
{
}

CloudTransport::~CloudTransport()
{
    cancelAll();
}

void CloudTransport::setCaCertificates(const QList<QSslCertificate> &certificates)
{
    m_extraCas = certificates;
}

CloudTransport::Id CloudTransport::start(std::unique_ptr<Exchange> exchange)
{
    // The calling method has already taken the id with m_nextId++, so it is m_nextId - 1 here.
    const Id id = m_nextId - 1;
    Exchange *raw = exchange.get();
    m_exchanges.emplace(id, std::move(exchange));
    // Answers never come inside the call.
    QPointer<Exchange> guard(raw);
    // The timer's context is the exchange, so a cancel before it fires means begin never runs.
    QTimer::singleShot(0, raw, [guard] {
        if (guard)
            guard->begin();
    });
    return id;
}

CloudTransport::Id CloudTransport::send(ApiRequest request, Completion done, Progress progress)
{
    const Id id = m_nextId++;
    return start(
        std::make_unique<Exchange>(this, id, std::move(request), std::nullopt, std::move(done), std::move(progress)));
}

CloudTransport::Id CloudTransport::download(ApiRequest request, DownloadTarget target, Completion done, Progress progress)
{
    const Id id = m_nextId++;
    return start(std::make_unique<Exchange>(this, id, std::move(request), std::move(target), std::move(done),
                                            std::move(progress)));
}

CloudTransport::Id CloudTransport::downloadPlacing(ApiRequest request, DownloadTarget target, Placer place,
                                                   Completion done, Progress progress)
{
    const Id id = m_nextId++;
    auto exchange = std::make_unique<Exchange>(this, id, std::move(request), std::move(target), std::move(done),
                                               std::move(progress));
    exchange->setPlacer(std::move(place));
    return start(std::move(exchange));
}

void CloudTransport::finished(Id id)
{
    auto it = m_exchanges.find(id);
    if (it == m_exchanges.end())
        return;
    // Released and deleted later: this is reached from the exchange's own complete, which is still
    // on the stack.
    it->second.release()->deleteLater();
    m_exchanges.erase(it);
}

void CloudTransport::cancel(Id id)
{
    auto it = m_exchanges.find(id);
    if (it == m_exchanges.end())
        return;
    // Out of the table before abandon, which clears the callbacks so a cancelled exchange never
    // answers; deletion waits for the event loop because the exchange may still be running.
    std::unique_ptr<Exchange> exchange = std::move(it->second);
    m_exchanges.erase(it);
    exchange->abandon();
    exchange.release()->deleteLater();
}

void CloudTransport::cancelAll()
{
    // The map is moved out and each exchange deleted at once; each destructor abandons its
    // exchange without answering.
    auto all = std::move(m_exchanges);
    m_exchanges.clear();
    for (auto &[id, exchange] : all)
        delete exchange.release();
}

} // namespace net
