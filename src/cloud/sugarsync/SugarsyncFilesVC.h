#pragma once

#include "cloud/CloudBrowserVC.h"
#include "cloud/sugarsync/SugarsyncBrowsing.h"
#include "platform/services/SugarSyncClient.h"

#include <QUrl>

// A folder of the signed-in SugarSync account, one screen per level on the browser's own
// navigation stack: downloads a tapped file into currentPath, or uploads arrFilesToUpload
// into the folder shown. SugarsyncListVC is the Magic Briefcase at the root.
class SugarsyncFilesVC : public CloudBrowserVC {
    Q_OBJECT
public:
    // A screen of the folder, not shown yet.
    explicit SugarsyncFilesVC(const services::SugarSyncItem &folder, QObject *parent = nullptr);
    ~SugarsyncFilesVC() override;

    QString currentPath;                    // download: the local folder
    QStringList arrFilesToUpload;           // upload: full local paths
    services::SugarSyncItem fileAttributel; // the file row last tapped
    QList<services::SugarSyncItem> arrFolder;
    QList<services::SugarSyncItem> arrFiles;
    services::SugarSyncItem folder() const { return m_folder; }
    // The folder that new folders and uploads go into.
    QUrl folderRef() const { return m_folderRef; }

    bool isUploadMode() const { return !arrFilesToUpload.isEmpty(); }

    ui::TableView *tblView() const { return m_tblView; }
    QPushButton *btnUpload() const { return m_btnUpload; }
    QPushButton *btnAddFolder() const { return m_btnAddFolder; }
    QPushButton *btnLogout() const { return m_btnLogout; }
    QPushButton *btnStop() const { return m_btnStop; }

    // Actions.
    virtual void getAllFiles();
    void uploadFileHere();
    void addFolderToCurrentPath();
    void logoutCurrentUser();
    void downloadFile();
    void cancel();
    void dismissView();

    // Table.
    int numberOfSections(ui::TableView *tableView) override;
    int numberOfRowsInSection(ui::TableView *tableView, int section) override;
    ui::TableViewCell *cellForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;

    void viewWillAppear(bool animated) override;

protected:
    // The root screen.
    SugarsyncFilesVC(const QString &interfaceName, QObject *parent);
    void viewDidLoad() override;
    void showListing(const SugarsyncBrowsing::Listing &listing);
    // What differs on the root screen.
    virtual bool isRoot() const { return false; }
    // Closes the whole browser.
    void closeBrowser();

    SugarsyncBrowsing *m_browsing = nullptr;
    services::SugarSyncItem m_folder;
    QUrl m_folderRef;

private:
    void createNamedFolder(const QString &name);
    void uploadsFinished(const QStringList &failedNames);
    void downloadFinished(const SugarsyncBrowsing::Download &result);
    void sessionEnded();

    ui::TableView *m_tblView = nullptr;
    QPushButton *m_btnUpload = nullptr;
    QPushButton *m_btnAddFolder = nullptr;
    QPushButton *m_btnLogout = nullptr;
    QPushButton *m_btnStop = nullptr;
};
