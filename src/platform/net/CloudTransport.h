#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace net {

class HttpConnectionPool;

// Why a transfer did not succeed.
struct TransferError {
    enum class Kind {
        None,
        Network,      // no connection, reset, cut body, time-out
        Http,         // the service answered with an error status (see status and body)
        SignInAgain,  // 401 after one refresh, or the refresh itself was refused
        RateLimited,  // 429 after the retries, or a Retry-After longer than we wait
        Insecure,     // an address that is neither https nor on this machine, or a bad certificate
        UnsafeName,   // a name from the service that cannot be a local file name here
        Exists,       // the local file exists and the caller asked not to replace it
        SizeMismatch, // the body is not of the announced size
        UnknownEnd,   // the body ended with its connection, no size known: a cut cannot be told from the whole
        LocalFile,    // reading the upload or writing the download failed
        DiskFull,     // writing the download failed for want of space (disk or quota full)
        Cancelled,
    };
    Kind kind = Kind::None;
    int status = 0;  // HTTP status, when there was one
    QString message; // for logs and detail lines; never holds a token
    QByteArray body; // the service's error answer (bounded)

    bool ok() const { return kind == Kind::None; }
};

// Access tokens for the transport, from a signed-in session.
class AccessTokenSource {
public:
    struct Answer {
        QString token;       // empty on failure
        TransferError error; // SignInAgain or Network on failure
    };
    using Completion = std::function<void(const Answer &)>;

    virtual ~AccessTokenSource() = default;
    // A token to use now (refreshed first when it is about to expire).
    virtual void accessToken(Completion done) = 0;
    // The service answered 401 to `rejected`: a fresh token, or SignInAgain.
    virtual void tokenRejected(const QString &rejected, Completion done) = 0;
};

struct RetryPolicy {
    int maxAttempts = 4;   // first try included
    int baseDelayMs = 500; // doubled after each failed try, with jitter
    int maxDelayMs = 30000;
    int maxRetryAfterMs = 120000; // a longer Retry-After fails as RateLimited
    int idleTimeoutMs = 60000;    // no byte moved this long: the try fails (Network)
};

struct ApiRequest {
    QByteArray method = "POST";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;  // small bodies (JSON); with bodyFile, the bytes before it
    QString bodyFile; // or the body streamed from a file range
    qint64 bodyOffset = 0;
    qint64 bodyLength = -1;      // -1: to the end of the file
    QByteArray bodySuffix;       // with bodyFile, the bytes after it (multipart)
    bool retrySafe = false;      // reads and resumable chunks: retried after 5xx and cut connections
    bool authorize = true;       // send the access token (to the API origins only)
    bool followRedirects = true; // false: a 3xx answer is an error like any status >= 400
    QList<int> answerStatuses;   // answered as they are, neither followed nor failed (Drive's 308)
    qint64 deadlineMs = -1;      // > 0: the whole exchange, retries included, fails (Network) after this long
};

struct ApiResponse {
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;  // for send(); empty for download()
    QString filePath; // for download(): where the file now is

    QByteArray header(const QByteArray &name) const;
};

// Where a download goes: the name (from the service) is checked by the safe-name helper
// before any local path is built.
struct DownloadTarget {
    QString folder;
    QString name;
    bool replace = false; // false: an existing file makes the download fail (Exists)
    // The size the service announced, from the answer's head; -1 when unknown (then
    // Content-Length decides). Return -2 to refuse the head as malformed.
    std::function<qint64(const ApiResponse &head)> announcedSize;
    // The size the service's listing gave the file; -1 when unknown. The whole body must be
    // this long, whatever the answer's head says or however the connection ends.
    qint64 expectedSize = -1;
};

// The transfer layer shared by the cloud clients, on net::HttpStream (kept-alive HTTP/1.1
// connections, bodies streamed between socket and file without passing through another thread):
// - the Authorization header goes only to the API origins; redirects are followed by hand and
//   lose it on another origin; https everywhere (verified), plain http only to loopback;
// - 429 is retried for every request (nothing was done), 5xx and cut connections only for
//   retrySafe ones, after Retry-After or a bounded backoff; 401 refreshes the token once;
// - uploads stream from their file, downloads stream into a hidden temporary file in the
//   destination folder, renamed into place only when complete: of the listed size, the
//   announced size and the Content-Length, as far as each is known; a body that ends with its
//   connection is taken only at a known size or, over TLS, after the server's close_notify
//   (else UnknownEnd: a plain close, or one without close_notify, may be a cut);
// - progress and answers come on the main thread; cancel() or destroying the transport drops them.
class CloudTransport : public QObject {
    Q_OBJECT
public:
    using Progress = std::function<void(qint64 done, qint64 total)>;
    using Completion = std::function<void(const ApiResponse &, const TransferError &)>;

    CloudTransport(QList<QUrl> apiOrigins, std::shared_ptr<AccessTokenSource> tokens, QObject *parent = nullptr);
    ~CloudTransport() override;

    void setRetryPolicy(const RetryPolicy &policy) { m_retry = policy; }
    const RetryPolicy &retryPolicy() const { return m_retry; }
    // Extra certificate authorities (tests with their own CA); verification stays on.
    void setCaCertificates(const QList<QSslCertificate> &certificates);
    // Bodies of send() answers beyond this are an error (answers are JSON).
    void setMaxAnswerBytes(qint64 bytes) { m_maxAnswer = bytes; }
    // What precedes the token in the Authorization header ("Bearer " by default; empty for
    // services that take the token as the whole value).
    void setAuthorizationPrefix(const QByteArray &prefix) { m_authPrefix = prefix; }

    using Id = quint64;
    Id send(ApiRequest request, Completion done, Progress progress = {});
    Id download(ApiRequest request, DownloadTarget target, Completion done, Progress progress = {});
    // As download(), but place puts the whole temporary file in place itself (under a free
    // name, say) instead of the rename: it answers the final path, or an empty one with *error
    // set. An existing file of the target's name does not stop it.
    using Placer = std::function<QString(const QString &tempPath, QString *error)>;
    Id downloadPlacing(ApiRequest request, DownloadTarget target, Placer place, Completion done, Progress progress = {});
    void cancel(Id id);
    void cancelAll();

private:
    class Exchange;
    friend class Exchange;
    Id start(std::unique_ptr<Exchange> exchange);
    void finished(Id id);

    QList<QUrl> m_origins;
    std::shared_ptr<AccessTokenSource> m_tokens;
    HttpConnectionPool *m_pool;
    RetryPolicy m_retry;
    QList<QSslCertificate> m_extraCas;
    qint64 m_maxAnswer = 16 << 20;
    QByteArray m_authPrefix = "Bearer ";
    Id m_nextId = 1;
    std::map<Id, std::unique_ptr<Exchange>> m_exchanges;
};

} // namespace net
