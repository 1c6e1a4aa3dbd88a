#pragma once

#include "cloud/CloudBrowserVC.h"
#include "cloud/gdrive/GoogleDriveBrowsing.h"
#include "platform/services/GoogleDriveClient.h"

#include <QList>
#include <QPointer>

namespace ui {
class ProgressHUD;
}

// Browses the signed-in user's Google Drive folders: downloads a file into the local folder the
// user came from, or uploads the chosen recordings as new Drive files into the folder the user
// walks to. One browser per folder level; every appearance signs in silently and lists again.
class FileListingViewController : public CloudBrowserVC {
    Q_OBJECT
    Q_PROPERTY(QString folderId MEMBER folderId)
    Q_PROPERTY(QString titleNav MEMBER titleNav)
    Q_PROPERTY(QString downloadPath MEMBER downloadPath)
    Q_PROPERTY(QStringList arrFilesToUpload MEMBER arrFilesToUpload)
public:
    // A browser of the Drive root, not shown yet: downloads go into localFolder; uploadPaths
    // (full local paths, in order) make it an upload browser.
    static FileListingViewController *make(const QString &localFolder, const QStringList &uploadPaths);

    explicit FileListingViewController(QObject *parent = nullptr);
    ~FileListingViewController() override;

    QString folderId;             // empty: the root
    QString titleNav;             // the folder's name; empty: the root
    QString downloadPath;         // local folder of downloads
    QStringList arrFilesToUpload; // full local paths
    QList<services::DriveFile> arrFolder;
    QList<services::DriveFile> arrFiles;
    QList<services::DriveFile> driveFiles;
    QPointer<ui::AlertController> alertDownload;

    bool isUploadMode() const { return !arrFilesToUpload.isEmpty(); }

    ui::TableView *tblView() const { return m_tblView; }
    QPushButton *btnSelectDir() const { return m_btnSelectDir; }
    QPushButton *btnLogout() const { return m_btnLogout; }
    QPushButton *addButton() const { return m_addButton; }
    QPushButton *refreshButton() const { return m_refreshButton; }
    QPushButton *authButton() const { return m_authButton; }

    // Actions.
    void loadDriveFiles();
    void uploadFile();
    void AddNewFolder();
    void authButtonClicked();
    void toggleActionButtons(bool enable);
    void dismissView();
    bool shouldAutorotateToInterfaceOrientation(int orientation) const;

    // Table.
    int numberOfSections(ui::TableView *tableView) override;
    int numberOfRowsInSection(ui::TableView *tableView, int section) override;
    ui::TableViewCell *cellForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    int heightForHeaderInSection(ui::TableView *, int) override { return 0; }
    void didSelectRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

protected:
    void viewDidLoad() override;

private:
    void signedIn();
    void silentSignInFailed();
    void listAfterHud();
    void showDownloadConfirmation(const services::DriveFile &file);
    void downloadFile(const services::DriveFile &file);
    void downloadFinished(const GoogleDriveBrowsing::Download &result);
    void createNamedFolder(const QString &name);
    void uploadsFinished(const QStringList &failedNames);
    // A HUD over this browser's network work, whose Cancel stops the listing and the
    // download under way; hideOwnHud takes the last one shown down.
    void showOwnHud(const QString &text = QString());
    void hideOwnHud();

    GoogleDriveBrowsing *m_browsing = nullptr;
    ui::TableView *m_tblView = nullptr;
    QWidget *m_toolBar = nullptr;
    QPushButton *m_btnSelectDir = nullptr;
    QPushButton *m_btnLogout = nullptr;
    QPushButton *m_addButton = nullptr;
    QPushButton *m_refreshButton = nullptr;
    QPushButton *m_authButton = nullptr;
    QList<QPointer<ui::ProgressHUD>> m_huds; // shown, oldest first (null where there was no host)
    int m_appearance = 0;                    // counts appearances; a late sign-in answer of an old one is dropped
    bool m_signingOut = false;
};
