#pragma once

#include "cloud/DocumentPickerTransfer.h"
#include "platform/ui/navigation/ViewController.h"
#include "platform/ui/table/TableViewTypes.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QFrame;
class QPushButton;
class WifiTransfer;

namespace net {
class FileTransferServer;
}
namespace ui {
class DocumentPicker;
class Switch;
class TableView;
} // namespace ui

// The list of remote destinations: five cloud services and iCloud Drive in the table, the
// WiFi transfer in the panel below it. Made by the library for each visit: downloads go to
// currentPath, an upload sends the names of arrUpload (relative to currentPath).
class DriveListVC : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
    Q_OBJECT
public:
    enum Row { RowBox, RowDropbox, RowGoogleDrive, RowOneDrive, RowSugarSync, RowICloudDrive, RowCount };

    explicit DriveListVC(QObject *parent = nullptr);
    ~DriveListVC() override;

    QString currentPath() const { return m_currentPath; }
    void setCurrentPath(const QString &path) { m_currentPath = path; }
    // Opened from an iCloud folder screen: with "iCloudSync" on, downloads and imports also go
    // to the container.
    bool isIcloudSubFolderForDrive() const { return m_downloadsToICloud; }
    void setIsIcloudSubFolderForDrive(bool on) { m_downloadsToICloud = on; }
    QStringList arrUpload() const { return m_arrUpload; }
    void setArrUpload(const QStringList &names) { m_arrUpload = names; }
    // Fixed when the screen first appears: at least one name to upload.
    bool isUpload() const { return m_isUpload; }
    // currentPath joined with each name of arrUpload, in order.
    QStringList uploadPaths() const;

    const QStringList driveName;
    const QStringList driveImage;

    ui::TableView *driveTable() const { return m_driveTable; }
    QFrame *cloudView() const { return m_cloudView; }
    QPushButton *wifiButton() const { return m_wifiButton; }
    ui::Switch *wifiSwitch() const { return m_wifiSwitch; }

    // A signed-in Box user (ordinary OAuth 2 session).
    struct BoxUser {
        QString id;
        QString name;
    };
    // The Box users signed in, gathered when the view loads; the first one is used.
    QList<BoxUser> usersBox;
    bool boxUsersLoaded() const { return m_boxLoaded; }

    // Service entries, by row.
    void goToBoxNetFileOperation();
    void goToDropboxFileOperation();
    void goToGoogleDriveFileOperation();
    void goToOneDriveFileOperation();
    void goToSugarsyncFileOperation();
    // iCloud Drive: any folder the desktop's file chooser reaches. Download mode imports one
    // picked file into Documents (or hands it to the iCloud container); upload mode exports
    // the selected recordings.
    void IcloudDrive();
    void DownloadToCloud();
    void uploadToIcloudDocuments();
    // The import picker's answer: copies the file in, off the main thread.
    void documentPicker(ui::DocumentPicker *picker, const QStringList &paths);
    void saveImagesInIPhone(const QString &pickedPath, const QString &name);
    void downoadFileFromDropBox();
    void uploadFileToDropBox();
    // Box sign-in through the browser; the user chooses "Box.net" again afterwards.
    void loginToBoxNet();
    // Box sign-out of the first user (what the Box browser asks of the list).
    void logoutUser();
    // Google sign-in, or the Google Drive browser when signed in.
    void initGoogleDrive();
    // Pops the list.
    void dismissVC();
    // Dismisses what the list's navigation stack presents.
    using ui::ViewController::dismissViewController;
    void dismissViewController(QObject *sender);

    // WiFi transfer.
    void showWifiSharingOptions();
    void toggleService(ui::Switch *sender);
    void loadFileList();
    QStringList fileList() const;
    net::FileTransferServer *httpServer() const;
    WifiTransfer *wifiTransfer() const { return m_wifi; }

    // Table.
    int numberOfRowsInSection(ui::TableView *tableView, int section) override;
    ui::TableViewCell *cellForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    int heightForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    void willDisplayCell(ui::TableView *tableView, ui::TableViewCell *cell, const ui::IndexPath &indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;

    void viewWillAppear(bool animated) override;

protected:
    void viewDidLoad() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The network test every entry begins with; shows the network alert when it fails.
    bool networkAvailable();
    // A service whose registration values are missing from the configuration file.
    void notConfigured(const QString &service, const QString &keys);
    void loadBoxUsers(std::function<void()> then = {});
    void openBoxBrowser();
    void openDropbox(int operation);
    void openGoogleDriveBrowser();
    void presentAlert(const QString &title, const QString &message, const QString &button);
    void exportTo(const QStringList &sources, const QString &picked);
    void runExport(const QList<DocumentPickerTransfer::ExportItem> &items);

    QString m_currentPath;
    QStringList m_arrUpload;
    bool m_isUpload = false;
    bool m_downloadsToICloud = false;
    bool m_appearedOnce = false;
    bool m_boxLoaded = false;
    bool m_boxLoading = false;
    std::function<void()> m_afterBoxLoad;
    ui::TableView *m_driveTable = nullptr;
    QPointer<QFrame> m_cloudView; // gone before the area while the screen is torn down
    QPushButton *m_wifiButton = nullptr;
    ui::Switch *m_wifiSwitch = nullptr;
    WifiTransfer *m_wifi = nullptr;
};
