#pragma once

#include "platform/services/OneDriveClient.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

// The OneDrive browser's work, without widgets: the account, listings page by page, a
// download into a local folder under a checked name (never replacing a local file), the
// upload of one file into a folder, new folders, and the texts of the error alert. Answers on
// the main thread.
class OneDriveBrowsing : public QObject {
    Q_OBJECT
public:
    explicit OneDriveBrowsing(services::OneDriveClient &client, QObject *parent = nullptr);
    // A listing under way stops with it.
    ~OneDriveBrowsing() override;

    services::OneDriveClient *client() const { return m_client; }

    // The account of an earlier sign-in, read from the keychain: signedIn tells whether there is one.
    void loadCurrentClient(std::function<void(bool signedIn)> done);
    void signIn(std::function<void(const services::OneDriveError &)> done);
    void signOut(std::function<void()> done);

    // Every page of the folder ("root" or empty for the drive's root).
    void listChildren(const QString &itemId, std::function<void(const QList<services::OneDriveItem> &)> onPage,
                      std::function<void(const services::OneDriveError &)> done);

    struct Download {
        bool ok = false;
        QString name;
        QString localPath;             // when ok
        services::OneDriveError error; // when not
    };
    // Into localFolder under the item's name; a name that is no plain file name here, or one
    // that exists there already, is refused before anything is fetched.
    void download(const services::OneDriveItem &item, const QString &localFolder,
                  std::function<void(const Download &)> done, std::function<void(double fraction)> progress);
    // After a download: the file goes to the iCloud container when the folder the library last
    // acted in is the first-launch copy folder "icloud" under Documents or lies below it.
    static bool handsOffToICloud(const QString &fullPath);

    // The file at localPath into the folder, under its own name.
    void upload(const QString &localPath, const QString &parentId,
                std::function<void(const services::OneDriveItem &, const services::OneDriveError &)> done,
                std::function<void(double fraction)> progress);

    // A folder of that name (the service picks a free name when it is taken).
    void createFolder(const QString &parentId, const QString &name,
                      std::function<void(const services::OneDriveItem &, const services::OneDriveError &)> done);

    // An empty plain-text file in the folder, named from what the user typed (the extension
    // made "txt"; "NewFile" when nothing was typed); the service picks a free name when it is
    // taken, so no file is replaced. A name that is no plain file name is refused unsent.
    void createTextFile(const QString &parentId, const QString &typedName,
                        std::function<void(const services::OneDriveItem &, const services::OneDriveError &)> done);
    // "<name>.txt" for a name whose extension is not "txt".
    static QString textFileName(const QString &name);

    // The title of the error alert for an error.
    static QString errorAlertTitle(const services::OneDriveError &error);
    static services::OneDriveError refused(const QString &message);

    // Stop the transfer under way (nothing of it stays); it answers nothing.
    void cancelDownload();
    void cancelUpload();
    // Stops the listing under way; it answers nothing.
    void cancelListing();

private:
    QPointer<services::OneDriveClient> m_client;
    services::OneDriveClient::Id m_listing = 0;
    services::OneDriveClient::Id m_download = 0;
    services::OneDriveClient::Id m_upload = 0;
};
