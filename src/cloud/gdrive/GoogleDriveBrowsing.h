#pragma once

#include "cloud/CloudBrowsing.h"
#include "platform/services/GoogleDriveClient.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class CloudUploadSequence;

namespace services {
class GoogleSignIn;
}

// The Google Drive browser's work, without widgets: the silent sign-in that gives the shared
// client its authoriser, listings split into folders and files, uploads of local files as new
// Drive files, downloads into a local folder under a checked name, new folders, sign-out.
// Answers on the main thread.
class GoogleDriveBrowsing : public QObject {
    Q_OBJECT
public:
    GoogleDriveBrowsing(services::GoogleDriveClient &client, services::GoogleSignIn &signIn, QObject *parent = nullptr);
    // A listing under way stops with it.
    ~GoogleDriveBrowsing() override;

    // The stored authorisation, loaded; with a user the client gets its authoriser. Without
    // one (or when the keychain cannot be read) ok is false and message says why.
    struct SignIn {
        bool ok = false;
        QString userID;
        QString message;
    };
    void signInSilently(std::function<void(const SignIn &)> done);
    // Forgets the stored authorisation and the client's authoriser (revoking the tokens).
    void signOut(std::function<void()> done);

    struct Listing {
        QList<services::DriveFile> all; // in the order received
        QList<services::DriveFile> folders;
        QList<services::DriveFile> files;
        bool ok = true;
        bool signInAgain = false; // the authorisation is gone or refused
        bool incomplete = false;  // it ended before its last page: nothing of it is kept
        QString message;          // for logs
    };
    // Every page of the folder's children; the root ("" ) hides the trash, sub-folders do not.
    void list(const QString &folderId, std::function<void(const Listing &)> done);
    // Stops the listing under way; it answers nothing.
    void cancelListing();
    static Listing listingFrom(const QList<services::DriveFile> &all, const services::DriveError &error);

    // Uploads the files one after another into folderId ("" the root), each a new Drive file
    // of type "application/<extension>".
    CloudUploadSequence *uploadSequence(const QStringList &paths, const QString &folderId, QObject *parent);

    using Download = CloudBrowsing::Download;
    // Into localFolder under the file's name, replacing a local file of that name only once
    // the whole file has arrived; a name that is no plain visible file name is refused before
    // anything is asked of the service.
    void download(const services::DriveFile &file, const QString &localFolder,
                  std::function<void(const Download &)> done, std::function<void(float fraction)> progress);
    // Stops the download under way (nothing of it stays); it answers nothing.
    void cancelDownload();

    struct NewFolder {
        bool ok = false;
        services::DriveFile folder;
        QString message; // the service's description of a failure
    };
    void createFolder(const QString &name, const QString &parentId, std::function<void(const NewFolder &)> done);

private:
    QPointer<services::GoogleDriveClient> m_client;
    QPointer<services::GoogleSignIn> m_signIn;
    services::GoogleDriveClient::Id m_listing = 0;
    services::GoogleDriveClient::Id m_download = 0;
};
