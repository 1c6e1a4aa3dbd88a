#pragma once

#include "cloud/CloudBrowserVC.h"
#include "cloud/dropbox/DropboxBrowsing.h"
#include "platform/services/DropboxClient.h"

// Browses the linked Dropbox account's folders: downloads a file into the local folder the
// user came from, or uploads the chosen recordings into the folder the user walks to. One
// browser per folder level, on the service list's navigation stack.
class DropBoxFilesVC : public CloudBrowserVC {
    Q_OBJECT
    Q_PROPERTY(int DropboxViewControllerFileOperationType MEMBER DropboxViewControllerFileOperationType)
    Q_PROPERTY(QString currentpath MEMBER currentpath)
    Q_PROPERTY(QStringList arrFilesToUpload MEMBER arrFilesToUpload)
public:
    enum Mode { Download = 0, Upload = 1 };

    // A browser of the Dropbox root for mode, not shown yet: download mode fetches into
    // localFolder, upload mode sends uploadPaths (full local paths, in order).
    static DropBoxFilesVC *make(Mode mode, const QString &localFolder, const QStringList &uploadPaths);

    // The service list's entry: a browser of the Dropbox root for mode, pushed onto
    // presenter's navigation stack (or shown full screen in a stack of its own when it has
    // none). Download mode fetches into localFolder; upload mode sends namesToUpload (names
    // inside localFolder). Null without a presenter.
    static DropBoxFilesVC *open(ui::ViewController *presenter, Mode mode, const QString &localFolder,
                                const QStringList &namesToUpload = {});

    explicit DropBoxFilesVC(QObject *parent = nullptr);
    ~DropBoxFilesVC() override;

    int DropboxViewControllerFileOperationType = Download;
    QString strCurrentDirectory;  // "" the root, else the folder's lower-case path
    QString currentpath;          // download: local folder; upload: Dropbox folder (as above)
    QStringList arrFilesToUpload; // full local paths
    QList<services::DropboxEntry> arrFolder;
    QList<services::DropboxEntry> arrFiles;
    QString downloadPath; // lower-case Dropbox path of the file to download
    QPointer<ui::AlertController> alertDownload;

    bool isUploadMode() const { return !arrFilesToUpload.isEmpty(); }

    ui::TableView *tblView() const { return m_tblView; }
    QPushButton *btnSelectDir() const { return m_btnSelectDir; }
    QPushButton *btnLogout() const { return m_btnLogout; }

    // Actions.
    void getTheDropBoxFiles();
    void btnSelectClicked();
    void uploadFile();
    void DownloadFiles();
    void addFolderToCurrentPath();
    void btnLogOutCLicked();
    void dismissView();
    bool shouldAutorotateToInterfaceOrientation() const;

    // Table.
    int numberOfSections(ui::TableView *tableView) override;
    int numberOfRowsInSection(ui::TableView *tableView, int section) override;
    ui::TableViewCell *cellForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    int heightForHeaderInSection(ui::TableView *, int) override { return 0; }
    void didSelectRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;

    void viewWillAppear(bool animated) override;

protected:
    void viewDidLoad() override;

private:
    void createNamedFolder(const QString &name);
    void uploadsFinished(const QStringList &failedNames);
    void downloadFinished(const DropboxBrowsing::Download &result);

    DropboxBrowsing *m_browsing = nullptr;
    qint64 m_downloadSize = -1; // the listed size of the file at downloadPath
    ui::TableView *m_tblView = nullptr;
    QWidget *m_toolBar = nullptr;
    QPushButton *m_btnSelectDir = nullptr;
    QPushButton *m_btnLogout = nullptr;
    QPushButton *m_btnAddFolder = nullptr;
};
