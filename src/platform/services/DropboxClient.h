#pragma once

#include "platform/net/CloudTransport.h"
#include "platform/services/ServiceCalls.h"
#include "platform/services/OAuthSession.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

namespace services {

// A file or folder of a Dropbox listing (files/Metadata).
struct DropboxEntry {
    enum class Kind { File, Folder, Deleted };
    Kind kind = Kind::File;
    QString name;
    QString pathDisplay;
    QString pathLower;
    QString id;
    QString rev;
    QDateTime serverModified; // files only
    QDateTime clientModified;
    qint64 size = -1; // files only; -1: none given
};

struct DropboxError {
    enum class Kind {
        None,
        Route,     // 409: the call's own error (summary, tag and pathDetail say which)
        BadInput,  // 400
        Auth,      // 401 after one refresh: sign in again
        RateLimit, // 429 after the retries
        Server,    // 5xx
        Http,      // another status
        Network,
        Local,      // the local file could not be read or written
        DiskFull,   // the download's disk (or quota) is full
        UnknownEnd, // a download whose end nothing marked: it may have been cut, so it was not taken
        UnsafeName, // the local name is not a safe file name here
        Exists,     // the local file exists and replacing was not asked for
        Insecure,
        NotSignedIn,
    };
    Kind kind = Kind::None;
    int status = 0;
    QString summary;         // error_summary of a route error, e.g. "path/not_found/..."
    QString tag;             // the route error's tag, e.g. "path"
    QString pathDetail;      // for a path (lookup) error, e.g. "not_found"
    QString message;         // a description for logs and detail lines; never holds a token
    bool incomplete = false; // a listing that ended before its last page

    bool ok() const { return kind == Kind::None; }
    bool isPathError() const { return kind == Kind::Route && !pathDetail.isEmpty(); }
};

// The Dropbox client: the linked account (OAuthSession "dropbox", PKCE, offline refresh
// tokens) and the HTTP API v2 calls the browser needs, on net::CloudTransport. Base addresses,
// the app key and the optional secret come from ServiceConfiguration, so tests point it at a
// local fake. Every answer comes later, on the main thread.
class DropboxClient : public QObject {
    Q_OBJECT
public:
    using RedirectHandler = std::function<bool(const QUrl &)>;

    // As the application configures it at launch: the app key (an empty key leaves the
    // client to the configuration's), and the handler of sign-in redirects.
    static void setupWithAppKey(const QString &appKey);
    static QString appKey();
    static bool isConfigured();
    static bool handleRedirectURL(const QUrl &url);
    static void setRedirectHandler(RedirectHandler handler);

    // The client of the run, made on first use from the current configuration.
    static DropboxClient &shared();
    // Drops the client of the run (tests: after installing another configuration).
    static void resetShared();

    explicit DropboxClient(QObject *parent = nullptr);
    ~DropboxClient() override;

    struct Options {
        qint64 uploadSessionThreshold = 150LL * 1024 * 1024; // larger files go in an upload session
        qint64 chunkSize = 16LL * 1024 * 1024;               // of an upload session (a multiple of 4 MiB)
        net::RetryPolicy retry;
        ListingLimits listing;
    };
    void setOptions(const Options &options);
    const Options &options() const { return m_options; }

    QUrl apiBase() const { return m_apiBase; }
    QUrl contentBase() const { return m_contentBase; }
    OAuthSession &session() { return *m_session; }

    // Account.
    void loadAccount(OAuthSession::Done done);
    bool isAuthorized() const { return m_session->isSignedIn(); }
    // Browser sign-in. With a route, the redirect goes through the app's URL handling, which
    // hands it to handleRedirectURL().
    void authorize(OAuthSession::Done done, net::OAuthLoopbackFlow::RedirectRoute route = {});
    void unlinkAll(OAuthSession::Done done);

    using Progress = std::function<void(qint64 done, qint64 total)>;
    using ListDone = std::function<void(const QList<DropboxEntry> &entries, const DropboxError &error)>;
    using EntryDone = std::function<void(const DropboxEntry &entry, const DropboxError &error)>;
    using DownloadDone =
        std::function<void(const QString &localPath, const DropboxEntry &entry, const DropboxError &error)>;
    using Id = quint64;

    // Every entry of a folder ("" is the root), through list_folder/continue until has_more
    // is false. A cursor that repeats, a listing past Options::listing, or a page that fails
    // after others ends it with an error marked incomplete, and what was gathered.
    // Cancelling it (cancel(id)) answers nothing more.
    Id listFolder(const QString &path, ListDone done);
    void createFolder(const QString &path, bool autorename, EntryDone done);

    enum class WriteMode { Add, Overwrite };
    struct UploadOptions {
        WriteMode mode = WriteMode::Overwrite;
        bool autorename = true;
        bool mute = false;
        bool strictConflict = false;
    };
    // Streams the file; files over the threshold go in an upload session of chunks.
    Id upload(const QString &localPath, const QString &remotePath, const UploadOptions &options, EntryDone done,
              Progress progress = {});
    // Downloads into localFolder under localName (checked by the safe-name helper), through a
    // hidden temporary file renamed into place when complete and of the announced size and
    // listedSize, the size the listing gave (-1: unknown).
    Id download(const QString &remotePath, qint64 listedSize, const QString &localFolder, const QString &localName,
                bool replace, DownloadDone done, Progress progress = {});
    void cancel(Id id);

    static DropboxEntry entryFromJson(const QJsonObject &o);
    static DropboxError errorFrom(const net::ApiResponse &response, const net::TransferError &error);
    // JSON safe for an HTTP header: every character beyond ASCII as \uXXXX.
    static QByteArray headerJson(const QJsonObject &o);

private:
    class Upload;
    void rpc(const QString &route, const QJsonObject &arg, bool retrySafe,
             std::function<void(const QJsonObject &, const DropboxError &)> done);
    void listPage(Id id, const QString &route, const QJsonObject &arg, QList<DropboxEntry> entries, PageMarkers cursors,
                  ListDone done);
    net::ApiRequest contentRequest(const QString &route, const QJsonObject &arg) const;

    Options m_options;
    QUrl m_apiBase;
    QUrl m_contentBase;
    OAuthSession *m_session;
    net::CloudTransport *m_transport;
    PendingCalls m_calls;
};

} // namespace services
