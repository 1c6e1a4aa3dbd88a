#pragma once

#include "icloud/iCloudDocument.h"
#include "platform/ubiquity/FileVersion.h"
#include "platform/ubiquity/MetadataQuery.h"

#include <QDateTime>
#include <QHash>

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

// An error of the iCloud component: the domain is the whole message, the entry's URL is the
// user info "FileURL" (for an entry that stays local, its local URL, which names the file).
struct iCloudError {
    QString domain;
    int code = 0;
    QUrl fileURL;

    QString localizedDescription() const { return domain; }
};
using iCloudResult = std::optional<iCloudError>; // nothing: success

// Reports of the iCloud component, on the main thread. Every operation is optional: the
// defaults do nothing.
class iCloudDelegate {
public:
    virtual ~iCloudDelegate() = default;

    virtual void iCloudAvailabilityDidChangeToState(bool, const QVariant &, const QUrl &) { }
    virtual void iCloudDidFinishInitializingWitUbiquityToken(const QVariant &, const QUrl &) { }
    // Nothing: not answered, every extension. An empty answer also means every extension.
    virtual std::optional<QString> iCloudQueryLimitedToFileExtension() { return std::nullopt; }
    virtual void iCloudFileUpdateDidBegin() { }
    virtual void iCloudFileUpdateDidEnd() { }
    virtual void iCloudFilesDidChange(const QList<ubiquity::MetadataItem> &, const QStringList &) { }
};

// The one access point to the iCloud container (ubiquity::containerPath): a current folder
// below its "Documents", a live query over the whole Documents tree, listing, and the
// document operations. Nothing happens before the first set-up or without an identity.
//
// Names handed to the operations are single file names inside the current folder; a name
// with "/", "." or "..", or control characters is refused like an empty one. A current folder
// whose place a document holds is unavailable: the document stays, the listing answers
// nothing and the operations fail.
class DocumentStateMonitor;

class iCloud : public QObject {
    Q_OBJECT
public:
    using SaveCompletion =
        std::function<void(std::shared_ptr<iCloudDocument> document, const QByteArray &data, const iCloudResult &error)>;
    using RetrieveCompletion = std::function<void(std::shared_ptr<iCloudDocument> document, const QByteArray &data,
                                                  bool isDirectory, const iCloudResult &error)>;
    using ErrorCompletion = std::function<void(const iCloudResult &error)>;

    // Error codes.
    enum : int {
        EmptyName = 1,
        WriteFailed = 100,
        CloseFailed = 110,
        RetrieveFailed = 200,
        NotFound = 404,
        NameTaken = 512,
        StaysLocal = 520,
    };
    using RepeatingHandler = std::function<void(const QString &fileName, const iCloudResult &error)>;
    using StateCompletion =
        std::function<void(std::optional<unsigned> documentState, const QString &stateText, const iCloudResult &error)>;
    using StateHandler = std::function<void(iCloudDocument *document)>;
    using ShareCompletion =
        std::function<void(const QUrl &sharingURL, const QDateTime &expirationDate, const iCloudResult &error)>;

    // The app's instance, made on first use.
    static iCloud *sharedCloud();
    // Instances of their own are for tests; the app uses sharedCloud().
    explicit iCloud(QObject *parent = nullptr);
    ~iCloud() override;

    // Set-up and state. The delegate is not owned; a QObject delegate that goes away is dropped.
    void setDelegate(iCloudDelegate *delegate);
    iCloudDelegate *delegate() const;
    void setVerboseLogging(bool on) { m_verboseLogging = on; }
    bool verboseLogging() const { return m_verboseLogging; }
    void setVerboseAvailabilityLogging(bool on) { m_verboseAvailabilityLogging = on; }
    bool verboseAvailabilityLogging() const { return m_verboseAvailabilityLogging; }

    // Current folder below the container's "Documents": names joined by "/" ("" is Documents).
    void setICloudPath(const QString &path);
    void setICloudFilePath(const QString &path) { setICloudPath(path); }
    QString ICloudFilePath() const;

    // True when the configuration names a container folder that exists.
    static bool hasContainer();

    void setupNimbrelWithUbiquityContainer(const QString &containerId = QString());
    // The current folder, made when missing; empty when a document holds its place (or its
    // path is not a folder path). Without a container: the local Documents folder.
    QUrl ubiquitousDocumentsDirectoryURL();
    QUrl ubiquitousContainerURL() const { return m_ubiquityContainer; }
    bool checkCloudUbiquityContainer() const { return !m_ubiquityContainer.isEmpty(); }
    bool quickCloudCheck() const;
    bool checkCloudAvailability();

    ubiquity::MetadataQuery *query() const { return m_query; }
    QString fileExtension() const { return m_fileExtension; }

    // Files and folders directly inside the current folder; nothing without an identity or
    // when the folder cannot be read.
    std::optional<QList<QUrl>> listCloudFiles();
    void updateFiles();

    // Query notification handlers.
    void startUpdate();
    void recievedUpdate();
    void endUpdate();

    // Document operations.
    void saveAndCloseDocumentWithName(const QString &name, const QByteArray &content, bool isDirectory,
                                      SaveCompletion completion = nullptr);
    void retrieveCloudDocumentWithName(const QString &name, RetrieveCompletion completion);
    void deleteDocumentWithName(const QString &name, ErrorCompletion completion = nullptr);
    void renameOriginalDocument(const QString &oldName, const QString &newName, ErrorCompletion completion = nullptr);
    // Saves the regular file at localPath under name, as save does (over a document of that
    // name, never over a folder), by copying it off the main thread: memory stays flat whatever
    // its size. The file is written whole beside the document and renamed into place.
    void copyLocalFileToCloudWithName(const QString &name, const QString &localPath,
                                      ErrorCompletion completion = nullptr);

    // Moving local files in and out. The local documents folder is Documents, top level. Moves
    // never replace: a name taken on the other side fails with the platform's error and both
    // entries stay. Handlers and completions run on the main thread.
    //
    // Every entry of Documents goes into the current folder, one report per name in listing
    // order: hidden names and the folders the app keeps for itself (trash, iCloud mirror,
    // first-launch copy, inbox, imports) stay local with StaysLocal.
    void uploadLocalOfflineDocumentsWithRepeatingHandler(RepeatingHandler handler,
                                                         std::function<void()> completion = nullptr);
    void uploadLocalDocumentToCloudWithName(const QString &name, ErrorCompletion completion);
    void evictCloudDocumentWithName(const QString &name, ErrorCompletion completion);
    // Copies the entry under a new name in the current folder (a temporary copy renamed into
    // place, never over an existing entry).
    void duplicateOriginalDocument(const QString &oldName, const QString &newName, ErrorCompletion completion = nullptr);

    // File facts, on the calling thread.
    std::shared_ptr<iCloudDocument> retrieveCloudDocumentObjectWithName(const QString &name);
    std::optional<quint64> fileSize(const QString &name);
    QDateTime fileModifiedDate(const QString &name); // null: nothing there
    QDateTime fileCreatedDate(const QString &name);
    bool doesFileExistInCloud(const QString &name);
    void documentStateForFile(const QString &name, const StateCompletion &completion);

    // Reports state changes of a document to handler while target lives, until stopped: a
    // conflict copy coming or going, or the file changed by another writer (the document then
    // reads it again). The monitor keeps its document object.
    bool monitorDocumentStateForFile(const QString &name, QObject *target, StateHandler handler);
    bool stopMonitoringDocumentStateChangesForFile(const QString &name, QObject *target);
    int monitorCount() const { return int(m_monitors.size()); }

    // The current version first, then the conflict copies beside it, oldest first.
    std::optional<QList<ubiquity::FileVersion>> findUnresolvedConflictingVersionsOfFile(const QString &name);
    // Makes version current and removes the other versions, only once the replacement
    // succeeded. False, with every version kept, when it did not (or version is not one of
    // the file's versions).
    bool resolveConflictForFile(const QString &name, const ubiquity::FileVersion &version);

    // A public link through ubiquity::publishingService(); without a sharing service the
    // completion gets an error and no link.
    void shareDocumentWithName(const QString &name, ShareCompletion completion);

    // Appends every file below folder, at any depth, in listing order; a sub-folder's files
    // stand where the sub-folder does. Symbolic links are listed, never followed.
    void appendContentsOfDirectoryAtURL(const QUrl &folder, QList<QUrl> &contents);

    // Deprecated: each writes its warning six times.
    static void uploadLocalOfflineDocumentsWithDelegate(iCloudDelegate *delegate);
    static void updateFilesWithDelegate(iCloudDelegate *delegate);
    std::optional<QList<QUrl>> getListOfCloudFiles(); // nothing
    void saveChangesToDocumentWithName(const QString &name, const QByteArray &content, SaveCompletion completion);

private:
    void enumerateCloudDocuments();
    void identityDidChange();
    // Current folder/name of an existing entry for the file facts; empty when there is none.
    QString existingEntry(const QString &name, bool logMissing);
    void removeMonitorsOf(QObject *target);
    void log(const QString &line) const;
    void verbose(const QString &line) const;
    // Runs send with the delegate on the main thread, later.
    void queueReport(std::function<void(iCloudDelegate *)> send);
    void sendAvailability(bool available, const QVariant &token);
    friend class iCloudOperation;

    iCloudDelegate *m_delegate = nullptr;
    QPointer<QObject> m_delegateObject;
    bool m_delegateIsObject = false;
    bool m_verboseLogging = false;
    bool m_verboseAvailabilityLogging = false;
    mutable QMutex m_pathMutex;
    QString m_iCloudFilePath;
    QUrl m_ubiquityContainer;
    QString m_unavailableFolder; // the current folder a document holds, when it does
    ubiquity::MetadataQuery *m_query = nullptr;
    QString m_fileExtension = QStringLiteral("*");
    bool m_fileManagerTaken = false; // set at the first set-up
    QHash<QPair<QString, QObject *>, DocumentStateMonitor *> m_monitors;
};
