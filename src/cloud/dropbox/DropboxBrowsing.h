#pragma once

#include "cloud/CloudBrowsing.h"
#include "platform/services/DropboxClient.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class CloudUploadSequence;

// The Dropbox browser's work, without widgets: listings split into folders and files with the
// alert to show on a failure, uploads of local files into a Dropbox folder, downloads into a
// local folder under a checked name, new folders. Answers on the main thread.
class DropboxBrowsing : public QObject {
    Q_OBJECT
public:
    explicit DropboxBrowsing(services::DropboxClient &client, QObject *parent = nullptr);
    // A listing under way stops with it.
    ~DropboxBrowsing() override;

    struct Listing {
        QList<services::DropboxEntry> folders; // in the order received
        QList<services::DropboxEntry> files;
        bool ok = true;
        bool incomplete = false; // it ended before its last page: nothing of it is kept
        QString alertTitle;      // on a failure; shown as written
        QString alertMessage;
    };
    // Every page of the folder ("" is the root). A listing that ended before its last page
    // shows nothing of it and says so (translated).
    void list(const QString &dropboxPath, std::function<void(const Listing &)> done);
    // Stops the listing under way; it answers nothing.
    void cancelListing();
    static Listing listingFrom(const QList<services::DropboxEntry> &entries, const services::DropboxError &error);

    // "/take.m4a" into the root ("" or unset), "/music/take.m4a" into "/music".
    static QString uploadDestination(const QString &remoteFolder, const QString &localPath);
    // Uploads the files one after another into remoteFolder, each replacing a file of its name.
    CloudUploadSequence *uploadSequence(const QStringList &paths, const QString &remoteFolder, QObject *parent);

    // name: the local name, the last component of the lower-case path.
    using Download = CloudBrowsing::Download;
    // Into localFolder under the last component of remoteLowerPath, replacing a file of that
    // name only once the whole file has arrived at listedSize (the listing's; -1: unknown); a
    // name that is no plain file name here is refused before anything is asked of the service.
    void download(const QString &remoteLowerPath, qint64 listedSize, const QString &localFolder,
                  std::function<void(const Download &)> done, std::function<void(float fraction)> progress);
    // Stops the download under way (nothing of it stays); it answers nothing.
    void cancelDownload();

    // The new folder's Dropbox path, or empty for a name that cannot be one folder's name.
    static QString newFolderPath(const QString &currentDirectory, const QString &name);
    // Why name cannot be a new folder's name (the text for the user), or empty when it can.
    static QString newFolderNameProblem(const QString &name);
    void createFolder(const QString &path, std::function<void(bool ok)> done);

    // Signs every account out (revoking its tokens) and forgets them.
    void unlinkAll(std::function<void()> done);

private:
    QPointer<services::DropboxClient> m_client;
    services::DropboxClient::Id m_listing = 0;
    services::DropboxClient::Id m_download = 0;
};
