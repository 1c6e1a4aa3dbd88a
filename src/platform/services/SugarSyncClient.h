#pragma once

#include "platform/net/CloudTransport.h"
#include "platform/services/ServiceCalls.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace services {

// A failed SugarSync call. Errors of an answer carry the status as code, "the <kind>
// operation failed" (or "get/create/update <kind> failed" for an answer without what it had
// to hold, code 699) as description and errorMessageForCode(code) as reason; a transport
// failure without an answer keeps the transport's message as description and has no reason.
struct SugarSyncError {
    enum class Kind {
        None,
        Http,        // the service answered a status of 300 or more
        Missing,     // 699: the answer lacked its Location or its XML
        SignInAgain, // no stored session, or the service refused the refresh token
        Network,
        Local,      // the local file could not be read or written
        DiskFull,   // the download's disk (or quota) is full
        UnknownEnd, // a download whose end nothing marked: it may have been cut, so it was not taken
        UnsafeName, // the local name is not a safe file name here
        Exists,     // the local file exists and replacing was not asked for
        Insecure,
        Keychain, // the keychain could not be read or written
    };
    Kind kind = Kind::None;
    qint64 code = 0;
    QString description;
    QString reason;
    bool incomplete = false; // a listing that ended before its last page

    bool ok() const { return kind == Kind::None; }
};

struct SugarSyncUser {
    QString username;
    QString nickname;
    QUrl magicBriefcase; // the folder the browsers show as the root
    QUrl workspaces;
    QUrl syncfolders;
};

// An entry of a folder's contents, as the service gave it.
struct SugarSyncItem {
    bool isFolderElement = false; // a <collection> element
    QUrl ref;
    QString displayName;
    QUrl contents;        // folders
    QString lastModified; // files: as sent, e.g. "2013-05-14T09:30:00.000-07:00"
    qint64 size = -1;     // files; -1: none given
    QString mediaType;
    QUrl fileData; // files
};

// The SugarSync client made at launch with the application's credentials: the XML REST API
// (app-authorization and authorization, user, folder contents, new folders and files, file
// data) on net::CloudTransport. The refresh token of the signed-in account lives only in the
// keychain (service "org.murmelo.sugarsync", account the user name); the access token only
// in memory. A refresh token the service refuses is deleted: the next call answers
// SignInAgain. No redirect is followed; bodies are never logged. Answers come later, on the
// main thread.
class SugarSyncClient : public QObject {
    Q_OBJECT
public:
    SugarSyncClient(const QString &applicationId, const QString &accessKeyId, const QString &privateAccessKey,
                    const QString &userAgent, QObject *parent = nullptr);
    ~SugarSyncClient() override;

    // The client the screens use: the one installed (the delegate's), else one made on first
    // use from the configuration ("sugarsync/..." keys).
    static SugarSyncClient &shared();
    static void setShared(SugarSyncClient *client);
    static void resetShared();

    QString applicationId() const { return m_applicationId; }
    QString accessKeyId() const { return m_accessKeyId; }
    QString privateAccessKey() const { return m_privateAccessKey; }
    QString userAgent() const { return m_userAgent; }
    bool isConfigured() const
    {
        return !m_applicationId.isEmpty() && !m_accessKeyId.isEmpty() && !m_privateAccessKey.isEmpty();
    }
    QUrl apiBase() const { return m_apiBase; }

    struct Options {
        int pageSize = 500; // max of a contents request
        net::RetryPolicy retry;
        ListingLimits listing;
    };
    void setOptions(const Options &options);
    const Options &options() const { return m_options; }
    void setCaCertificates(const QList<QSslCertificate> &certificates);

    using Done = std::function<void(const SugarSyncError &)>;
    using UserDone = std::function<void(const SugarSyncUser &, const SugarSyncError &)>;
    using ListDone = std::function<void(const QList<SugarSyncItem> &, const SugarSyncError &)>;
    using LocationDone = std::function<void(const QUrl &location, const SugarSyncError &)>;
    using DownloadDone = std::function<void(const QString &localPath, const SugarSyncError &)>;
    using Progress = std::function<void(qint64 done, qint64 total)>;
    using Id = quint64;

    // Account. signIn asks for a refresh token, keeps it in the keychain and makes the
    // account current; useAccount makes a stored account current (its token is read when
    // first needed); signOut forgets the tokens and deletes the keychain item. A cancelled
    // sign-in answers nothing and keeps no session.
    Id signIn(const QString &username, const QString &password, Done done);
    void useAccount(const QString &username);
    QString account() const { return m_account; }
    void signOut(Done done);

    void getUser(UserDone done);
    // Every entry, following hasMore. A start that does not advance, a listing past
    // Options::listing or a page that fails after others ends it with an error marked
    // incomplete, and what was gathered. Cancelling it answers nothing more.
    Id listFolder(const QUrl &contentsUrl, ListDone done);
    void createFolder(const QUrl &parentRef, const QString &name, LocationDone done);
    void createFile(const QUrl &parentRef, const QString &name, const QString &mediaType, LocationDone done);
    Id uploadData(const QUrl &fileRef, const QString &localPath, Done done, Progress progress = {});
    // Into folder under name (checked by the safe-name helper), through a hidden temporary
    // file renamed into place when whole: of listedSize, the size the listing gave (-1: unknown).
    Id downloadData(const QUrl &dataUrl, qint64 listedSize, const QString &folder, const QString &name, bool replace,
                    DownloadDone done, Progress progress = {});
    void deleteItem(const QUrl &ref, Done done);
    void cancel(Id id);

    // The reason text of a failed request's status.
    static QString errorMessageForCode(qint64 code);
    // A reference whose first path component below the service's root is "file".
    bool isFileReference(const QUrl &ref) const;

    // Request bodies.
    QByteArray appAuthorizationXml(const QString &username, const QString &password) const;
    QByteArray tokenAuthRequestXml(const QString &refreshToken) const;
    static QByteArray folderXml(const QString &name);
    static QByteArray fileXml(const QString &name, const QString &mediaType);
    // Answers; false when the XML is not the expected element.
    static bool parseUser(const QByteArray &xml, SugarSyncUser *user);
    struct Page {
        QList<SugarSyncItem> items;
        bool hasMore = false;
        qint64 start = 0;
        qint64 end = -1;
    };
    static bool parseContents(const QByteArray &xml, Page *page);

private:
    class Tokens;
    friend class Tokens;
    net::ApiRequest request(const QByteArray &method, const QUrl &url) const;
    SugarSyncError errorFrom(const net::ApiResponse &response, const net::TransferError &error, const QString &kind,
                             const char *verb) const;
    void create(const QUrl &parentRef, const QByteArray &xml, const QString &kind, LocationDone done);
    void listPage(Id id, QUrl contentsUrl, qint64 start, QList<SugarSyncItem> items, PageMarkers starts, ListDone done);
    void dropStoredToken();

    QString m_applicationId;
    QString m_accessKeyId;
    QString m_privateAccessKey;
    QString m_userAgent;
    QUrl m_apiBase;
    QString m_account;
    Options m_options;
    std::shared_ptr<Tokens> m_tokens;
    net::CloudTransport *m_transport;
    PendingCalls m_calls;
};

} // namespace services
