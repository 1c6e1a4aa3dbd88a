#pragma once

#include "platform/net/CloudTransport.h"
#include "platform/services/ServiceCalls.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace services {

// An item of a Box folder listing (a mini or full item record).
struct BoxItem {
    enum class Kind { File, Folder, WebLink, Other };
    Kind kind = Kind::Other;
    QString id;
    QString name;
    QDateTime modifiedAt;
    qint64 size = -1; // -1: none given
    QString sha1;     // files

    static BoxItem fromJson(const QJsonObject &o);
};

// The full record of a file or web link (files/{id}, web_links/{id} with their fields).
struct BoxItemDetails {
    BoxItem::Kind kind = BoxItem::Kind::Other;
    QString id;
    QString name;
    QString description;
    QDateTime createdAt;
    QDateTime modifiedAt;
    qint64 size = -1; // -1: none given
    int commentCount = 0;
    QString ownerName;
    QString ownerLogin;
    QUrl url; // web links

    static BoxItemDetails fromJson(const QJsonObject &o);
};

struct BoxError {
    enum class Kind {
        None,
        NameInUse, // 409 item_name_in_use
        BadDigest, // the service's check of the bytes failed
        NotFound,  // 404
        Auth,      // sign in again
        RateLimit,
        Server, // 5xx
        Http,   // another status, or an answer that makes no sense
        Network,
        Local,      // the local file could not be read or written
        DiskFull,   // the download's disk (or quota) is full
        UnknownEnd, // a download whose end nothing marked: it may have been cut, so it was not taken
        UnsafeName, // the name cannot be a local file name here
        Insecure,
        NotSignedIn,
        Cancelled,
        NoThumbnail, // 302 of a thumbnail: Box makes none for this file
    };
    Kind kind = Kind::None;
    int status = 0;
    QString code;            // the service's error code, e.g. "item_name_in_use"
    QString message;         // for logs and alerts; never holds a token
    bool incomplete = false; // a listing that ended before its last page

    bool ok() const { return kind == Kind::None; }
    static BoxError from(const net::ApiResponse &response, const net::TransferError &error);
};

// The Box API 2.0 for one signed-in user, on net::CloudTransport: folder records and every page
// of a folder's items, multipart uploads streamed from the file (SHA-1 in Content-MD5) and
// upload sessions for large files (each part with its SHA-1 digest, the whole file's at the
// commit), downloads through the hop to the download host (which never sees the token) into a
// file put in place only when whole, new folders, deletions and the user's record. Every
// answer comes later, on the main thread.
class BoxFiles : public QObject {
    Q_OBJECT
public:
    BoxFiles(std::shared_ptr<net::AccessTokenSource> tokens, const QUrl &apiBase, const QUrl &uploadBase,
             QObject *parent = nullptr);
    ~BoxFiles() override;

    struct Options {
        qint64 chunkedUploadThreshold = 50LL * 1024 * 1024; // from this size on: an upload session
        int pageLimit = 1000;                               // items per listing page (Box's largest)
        int maxAcceptedWaits = 10;                          // 202 answers honoured per call
        net::RetryPolicy retry;
        ListingLimits listing;
    };
    void setOptions(const Options &options);
    const Options &options() const { return m_options; }
    net::CloudTransport &transport() { return *m_transport; }
    // The Box user these calls act for (set by BoxClient::files).
    QString userId() const { return m_userId; }
    void setUserId(const QString &userId) { m_userId = userId; }

    using Id = quint64;
    using Progress = std::function<void(qint64 done, qint64 total)>;
    using ItemDone = std::function<void(const BoxItem &item, const BoxError &error)>;
    using ListDone = std::function<void(const QList<BoxItem> &items, const BoxError &error)>;
    using Done = std::function<void(const BoxError &error)>;
    using DownloadDone = std::function<void(const QString &localPath, const BoxError &error)>;
    using UserDone = std::function<void(const QString &id, const QString &name, const BoxError &error)>;
    // Puts a whole downloaded temporary file in place: the final path, or empty (*error set).
    using Placer = std::function<QString(const QString &tempPath, QString *error)>;

    Id folderInfo(const QString &folderId, ItemDone done);
    // Every item of the folder, page after page, in the service's order. An offset that does
    // not advance, a listing past Options::listing, or a page that fails after others ends it
    // with an error marked incomplete, and what was gathered.
    Id folderItems(const QString &folderId, ListDone done);
    // Into the folder under name, streamed from localPath; a name taken in the folder is
    // NameInUse. Files from the threshold on go in an upload session.
    Id uploadFile(const QString &localPath, const QString &folderId, const QString &name, ItemDone done,
                  Progress progress = {});
    // Into localFolder under name (checked by the safe-name helper); place, when given, puts
    // the whole file in place (a free name, say), else an existing file makes it fail.
    // listedSize: the size the listing gave (-1: unknown); a body of another size fails.
    Id downloadFile(const QString &fileId, qint64 listedSize, const QString &localFolder, const QString &name,
                    Placer place, DownloadDone done, Progress progress = {});
    Id createFolder(const QString &name, const QString &parentId, ItemDone done);
    // A folder goes with everything in it.
    Id deleteItem(BoxItem::Kind kind, const QString &id, Done done);
    Id currentUser(UserDone done);
    // The full record of a file or a web link (other kinds answer NotFound at once).
    using DetailsDone = std::function<void(const BoxItemDetails &details, const BoxError &error)>;
    Id itemDetails(BoxItem::Kind kind, const QString &itemId, DetailsDone done);
    // The PNG thumbnail of a file, at least size x size pixels (Box has 32 to 320). A 202 (Box
    // is making it) is waited out after its Retry-After, at most maxAcceptedWaits times; a 302
    // (Box makes none for this file) answers NoThumbnail, its stock picture not fetched.
    using ThumbnailDone = std::function<void(const QByteArray &png, const BoxError &error)>;
    Id thumbnail(const QString &fileId, int size, ThumbnailDone done);
    void cancel(Id id);

private:
    struct Op;
    using Raw = std::function<void(const net::ApiResponse &, const net::TransferError &)>;
    std::shared_ptr<Op> begin(Id *id);
    void end(const std::shared_ptr<Op> &op);
    void step(const std::shared_ptr<Op> &op, const net::ApiRequest &request, Raw done, Progress progress = {});
    void json(const std::shared_ptr<Op> &op, const net::ApiRequest &request,
              std::function<void(const QJsonObject &, const BoxError &)> done);
    void listPage(const std::shared_ptr<Op> &op, const QString &folderId, qint64 offset, QList<BoxItem> items,
                  PageMarkers offsets, ListDone done);
    void simpleUpload(const std::shared_ptr<Op> &op, const QString &localPath, const QString &folderId,
                      const QString &name, const QByteArray &sha1Hex, ItemDone done, Progress progress);
    void sessionUpload(const std::shared_ptr<Op> &op, const QString &localPath, qint64 size, const QString &folderId,
                       const QString &name, ItemDone done, Progress progress);
    void thumbnailTry(const std::shared_ptr<Op> &op, const QString &fileId, int size, int waits, ThumbnailDone done);
    void downloadTry(const std::shared_ptr<Op> &op, const QString &fileId, const net::DownloadTarget &target,
                     const Placer &place, int waits, DownloadDone done, Progress progress);
    // Hands a call to the main thread from any thread (dropped when this is gone by then).
    std::function<void(std::function<void()>)> toMain();
    // Runs work off the main thread, then answer(result) on it (dropped when this is gone).
    void offThread(std::function<QVariant()> work, std::function<void(const QVariant &)> answer);
    // Calls then after ms (the service's Retry-After), on the main thread, unless cancelled.
    void later(const std::shared_ptr<Op> &op, qint64 ms, std::function<void()> then);
    QUrl api(const QString &path, const QList<QPair<QString, QString>> &query = {}) const;
    QUrl uploadUrl(const QString &path) const;

    Options m_options;
    QString m_userId;
    QUrl m_apiBase;
    QUrl m_uploadBase;
    net::CloudTransport *m_transport;
    Id m_nextId = 1;
    QHash<Id, std::shared_ptr<Op>> m_ops;
};

} // namespace services
