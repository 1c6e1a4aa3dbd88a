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

// A file or folder of Drive (a v3 file resource, the fields the browser asks for).
struct DriveFile {
    QString id;
    QString name;
    QString mimeType;
    QDateTime modifiedTime;
    QDateTime createdTime;
    qint64 size = -1; // -1: none given (folders, Google documents)
    bool trashed = false;
    QString webViewLink;
    QString thumbnailLink;

    bool isFolder() const;
    static DriveFile fromJson(const QJsonObject &o);
};

struct DriveError {
    enum class Kind {
        None,
        Auth,       // 401 after one refresh, or signed out: sign in again
        NotFound,   // 404
        Conflict,   // 409
        Forbidden,  // 403 (not downloadable, no permission)
        BadRequest, // 400
        RateLimit,  // 429 (or 403 rateLimitExceeded) after the retries
        Server,     // 5xx
        Http,       // another status
        Network,
        Protocol,   // an answer that breaks the protocol (a listing that repeats its page)
        Local,      // the local file could not be read or written
        DiskFull,   // the download's disk (or quota) is full
        UnknownEnd, // a download whose end nothing marked: it may have been cut, so it was not taken
        UnsafeName,
        Exists,
        Insecure,
    };
    Kind kind = Kind::None;
    int status = 0;
    QString reason;          // Google's errors[0].reason ("notFound")
    QString message;         // the service's message or ours; never holds a token
    bool incomplete = false; // a listing that ended before its last page

    bool ok() const { return kind == Kind::None; }
    // The text to show a user.
    QString localizedDescription() const;
};

// The Google Drive v3 client the browsers share (the "drive service"): file lists with a
// search expression, gathered over every page; folder creation; resumable uploads streamed
// from the file in chunks of a multiple of 256 KiB, resumed from the offset Drive reports
// after a cut; media downloads through a hidden temporary file. Requests go through
// net::CloudTransport with the authoriser set by signing in (none: every request fails as
// Auth). Base addresses come from ServiceConfiguration. Answers on the main thread.
class GoogleDriveClient : public QObject {
    Q_OBJECT
public:
    static inline const QString FolderMimeType = QStringLiteral("application/vnd.google-apps.folder");
    static inline const QString ListFields = QStringLiteral(
        "kind,nextPageToken,files(mimeType,id,kind,name,webViewLink,thumbnailLink,trashed,modifiedTime,properties,size,"
        "createdTime)");

    // The client of the run, made on first use from the current configuration.
    static GoogleDriveClient &shared();
    static void resetShared();

    explicit GoogleDriveClient(QObject *parent = nullptr);
    ~GoogleDriveClient() override;

    struct Options {
        qint64 chunkSize = 64LL << 20; // a multiple of 256 KiB
        int pageSize = 1000;
        int maxResumes = 10; // status queries after cut chunks, per upload
        net::RetryPolicy retry;
        ListingLimits listing;
    };
    void setOptions(const Options &options);
    const Options &options() const { return m_options; }
    void setCaCertificates(const QList<QSslCertificate> &certificates);

    // Signing in sets it, signing out clears it.
    void setAuthorizer(std::shared_ptr<net::AccessTokenSource> authorizer);
    bool hasAuthorizer() const;

    QUrl apiBase() const { return m_apiBase; }
    QUrl uploadBase() const { return m_uploadBase; }

    // A value inside a '...' literal of a search expression: \ and ' escaped.
    static QString escapeQueryValue(const QString &value);
    // "'<id>' in parents", with "trashed = false and " before it when hideTrashed.
    static QString childrenQuery(const QString &folderId, bool hideTrashed);
    // "application/<extension>", as mail attachments are typed.
    static QString uploadMimeType(const QString &fileName);

    using Progress = std::function<void(qint64 done, qint64 total)>;
    using ListDone = std::function<void(const QList<DriveFile> &files, const DriveError &error)>;
    using FileDone = std::function<void(const DriveFile &file, const DriveError &error)>;
    using DownloadDone = std::function<void(const QString &localPath, const DriveError &error)>;
    using Id = quint64;

    // Every page of files.list; a page token seen before or a listing past Options::listing
    // ends it with a Protocol error, a page that fails after others with its own error, both
    // marked incomplete, and what was gathered. Cancelling it answers nothing more.
    Id listFiles(const QString &query, const QString &fields, ListDone done);
    // A folder, or with mimeType another entry without content.
    void createFile(const QString &name, const QString &mimeType, const QString &parentId, FileDone done);
    // Uploads the file as a new Drive file (a name taken already stays beside it).
    Id upload(const QString &localPath, const QString &name, const QString &mimeType, const QString &parentId,
              FileDone done, Progress progress = {});
    // files.get?alt=media into localFolder under localName (checked by the safe-name helper);
    // a body of another size than listedSize (the listing's; -1: unknown) fails.
    Id download(const QString &fileId, qint64 listedSize, const QString &localFolder, const QString &localName,
                bool replace, DownloadDone done, Progress progress = {});
    void cancel(Id id);

    static DriveError errorFrom(const net::ApiResponse &response, const net::TransferError &error);

private:
    class Authorizer;
    class Upload;
    void listPage(Id id, QUrl url, QList<DriveFile> files, PageMarkers tokens, ListDone done);
    QUrl filesUrl(const QString &path = QString()) const;

    Options m_options;
    QUrl m_apiBase;
    QUrl m_uploadBase;
    std::shared_ptr<Authorizer> m_authorizer;
    net::CloudTransport *m_transport;
    PendingCalls m_calls;
};

} // namespace services
