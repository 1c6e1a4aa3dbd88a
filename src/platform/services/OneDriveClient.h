#pragma once

#include "platform/net/CloudTransport.h"
#include "platform/services/ServiceCalls.h"
#include "platform/services/OAuthSession.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace services {

// A driveItem of Microsoft Graph, as far as the browser reads it.
struct OneDriveItem {
    QString id;
    QString name;
    qint64 size = -1;       // -1: none given
    bool isFolder = false;  // has the folder facet
    bool isFile = false;    // has the file facet
    QDateTime lastModified; // fileSystemInfo.lastModifiedDateTime (else the item's own), UTC
    QString eTag;           // for If-Match on later changes
    QString parentId;
    QString parentPath; // parentReference.path, "/drive/root:/Talks"
    QString cTag;       // for If-Match on content uploads

    bool isValid() const { return !id.isEmpty(); }
    static OneDriveItem fromJson(const QJsonObject &o);
};

struct OneDriveError {
    enum class Kind {
        None,
        SignInCancelled, // the sign-in window was closed or timed out
        Authentication,  // sign-in refused, tokens refused after a refresh, no keychain
        Service,         // Graph answered with an error (status, code, message)
        Network,         // no connection, cut body, a listing that does not advance
        Local,           // the local file could not be read or written
        DiskFull,        // the download's disk (or quota) is full
        UnknownEnd,      // a download whose end nothing marked: it may have been cut, so it was not taken
        UnsafeName,      // the name cannot be a local file name here
        Exists,          // the local file exists and replacing was not asked for
        Insecure,
        Cancelled,
    };
    Kind kind = Kind::None;
    int status = 0;
    QString code;            // Graph's error code ("itemNotFound", "nameAlreadyExists", ...)
    QString message;         // a description fit to show; never holds a token
    bool incomplete = false; // a listing that ended before its last page

    bool ok() const { return kind == Kind::None; }
    bool isCancelledSignIn() const { return kind == Kind::SignInCancelled; }
    bool isAuthenticationError() const { return kind == Kind::Authentication; }
    bool isServiceError() const { return kind == Kind::Service; }

    static OneDriveError from(const net::ApiResponse &response, const net::TransferError &error);
    static OneDriveError from(const SessionResult &result);
};

// The OneDrive client: the signed-in account (OAuthSession "onedrive", PKCE with the
// Microsoft identity platform, scope from the configuration) and the Microsoft Graph calls of
// the browser on net::CloudTransport: children pages by @odata.nextLink, folders, simple
// uploads and resumable upload sessions, downloads through the 302 of /content. Base
// addresses and the client id come from ServiceConfiguration. Answers on the main thread.
class OneDriveClient : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 FragmentUnit = 320 * 1024; // upload session ranges are multiples of it

    static QString clientId();
    static bool isConfigured();
    // The configured scope, "Files.ReadWrite offline_access" by default.
    static QStringList scopes();

    // The client of the run, made on first use from the current configuration.
    static OneDriveClient &shared();
    static void resetShared();

    explicit OneDriveClient(QObject *parent = nullptr);
    ~OneDriveClient() override;

    struct Options {
        qint64 simpleUploadLimit = 4LL * 1024 * 1024; // larger files go in an upload session
        qint64 fragmentSize = 32 * FragmentUnit;      // 10 MiB; rounded down to FragmentUnit
        int maxResumes = 6;                           // status queries after failed fragments
        net::RetryPolicy retry;
        ListingLimits listing;
    };
    void setOptions(const Options &options);
    const Options &options() const { return m_options; }
    // Extra certificate authorities (tests with their own CA).
    void setCaCertificates(const QList<QSslCertificate> &certificates);

    QUrl apiBase() const { return m_apiBase; }
    OAuthSession &session() { return *m_session; }

    using Done = std::function<void(const OneDriveError &)>;
    // Reads the stored account (the client of an earlier sign-in survives restarts).
    void loadCurrentClient(Done done);
    bool hasAccount() const { return m_session->isSignedIn(); }
    QString accountName() const;
    // Browser sign-in; with a route the redirect goes through the app's URL handling, which
    // hands it to handleRedirectURL().
    void signIn(Done done, net::OAuthLoopbackFlow::RedirectRoute route = {});
    bool handleRedirectURL(const QUrl &url);
    // Forgets every account (Microsoft has no revocation endpoint for these tokens).
    void signOut(Done done);

    using Progress = std::function<void(qint64 done, qint64 total)>;
    using PageDone = std::function<void(const QList<OneDriveItem> &items)>;
    using ItemDone = std::function<void(const OneDriveItem &item, const OneDriveError &error)>;
    using DownloadDone = std::function<void(const QString &localPath, const OneDriveError &error)>;
    using Id = quint64;

    // The children of a folder ("root" or empty for the drive's root), page after page:
    // onPage for each, then done once. A nextLink that repeats, a walk past Options::listing
    // (a Network error) or a page that fails after others ends it with an error marked
    // incomplete; a nextLink to another origin is asked without the token. Cancelling it
    // answers nothing more.
    Id listChildren(const QString &itemId, PageDone onPage, Done done);

    enum class Conflict { Unset, Fail, Replace, Rename };
    void createFolder(const QString &parentId, const QString &name, Conflict conflict, ItemDone done);

    // Streams localPath into the folder under name: a simple PUT up to simpleUploadLimit,
    // otherwise an upload session of fragments that resumes where the service says after a
    // dropped fragment. No conflict behaviour is sent (Graph replaces).
    Id upload(const QString &localPath, const QString &parentId, const QString &name, ItemDone done,
              Progress progress = {});
    // The same with a conflict behaviour for a name that is taken (Rename: Graph picks a free one).
    Id upload(const QString &localPath, const QString &parentId, const QString &name, Conflict conflict, ItemDone done,
              Progress progress = {});
    // Into localFolder under localName (checked by the safe-name helper) through a hidden
    // temporary file renamed into place when complete and of listedSize, the size the listing
    // gave (-1: unknown).
    Id download(const QString &itemId, qint64 listedSize, const QString &localFolder, const QString &localName,
                bool replace, DownloadDone done, Progress progress = {});
    void cancel(Id id);

    // Item operations. A changed item (its eTag or cTag no longer matches) answers 412.
    using LinkDone = std::function<void(const QString &webUrl, const OneDriveError &error)>;
    // A sharing link of type "view" or "edit"; the answer is the link's web address.
    void createLink(const QString &itemId, const QString &type, LinkDone done);
    // Deletes the item while its eTag still matches (If-Match).
    void deleteItem(const QString &itemId, const QString &eTag, Done done);
    // PATCHes a partial item: {"name": ...} to rename, {"parentReference": {"path": ...}} to move.
    void updateItem(const QString &itemId, const QJsonObject &patch, ItemDone done);
    // Copies the item under name into the folder at parentPath ("/drive/root:/Talks"). Graph
    // answers 202 with a monitor address, polled (without the token) every pollMs until the copy
    // is done; progress calls (no item, no error) come before the final answer.
    using CopyDone = std::function<void(const OneDriveItem &item, const QString &status, const OneDriveError &error)>;
    void copyItem(const QString &itemId, const QString &name, const QString &parentPath, Conflict conflict,
                  CopyDone done, int pollMs = 1000);
    // Streams localPath as the item's new content while its cTag still matches (If-Match).
    Id updateContent(const QString &itemId, const QString &cTag, const QString &localPath, ItemDone done,
                     Progress progress = {});

    // "/v1.0/me/drive/root" or "/v1.0/me/drive/items/<id>" below apiBase.
    QUrl itemUrl(const QString &itemId, const QString &suffix = QString()) const;
    // The item below a folder by name: ".../items/<parent>:/<name>:<suffix>".
    QUrl childUrl(const QString &parentId, const QString &name, const QString &suffix = QString()) const;

    // One Graph call with a JSON body (or none) answering JSON; for the item operations.
    void call(const QByteArray &method, const QUrl &url, const QJsonObject &body, bool retrySafe,
              const QList<QPair<QByteArray, QByteArray>> &headers,
              std::function<void(const QJsonObject &answer, const OneDriveError &error)> done);

private:
    class Upload;
    void listPage(Id id, QUrl url, PageMarkers seen, qsizetype entries, PageDone onPage, Done done);
    void pollCopy(const QUrl &monitor, int pollMs, int polls, CopyDone done);
    Id putContent(Id id, net::ApiRequest request, ItemDone done, Progress progress);

    Options m_options;
    QUrl m_apiBase;
    OAuthSession *m_session;
    net::CloudTransport *m_transport;
    PendingCalls m_calls;
};

} // namespace services
