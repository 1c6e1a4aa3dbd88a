#pragma once

#include "cloud/CloudBrowserVC.h"
#include "cloud/box/BoxBrowsing.h"
#include "platform/services/BoxFiles.h"

#include <functional>

class BOXSampleProgressView;

namespace ui {
class BarButtonItem;
class RefreshControl;
} // namespace ui

// One Box folder: folders, files and web links mixed in the service's order. A tapped folder
// opens in a new browser; a tapped file downloads into the local folder the service list was
// opened for; a swiped row deletes its item; the Upload button sends the chosen recordings
// one after another into this folder and closes the browser; new folders; log out.
class BOXSampleFolderViewController : public CloudBrowserVC {
    Q_OBJECT
public:
    BOXSampleFolderViewController(services::BoxFiles *client, const QString &folderID, QObject *parent = nullptr);
    ~BOXSampleFolderViewController() override;

    // Set by the creator before the view loads.
    QString strCurrentpath;               // local folder downloads go to
    QStringList arrFilesToUpload;         // local paths to upload, in order; empty: download mode
    bool isFirst = false;                 // the first screen in upload mode: a Cancel button
    std::function<void()> logOutDelegate; // signs the account out (the service list)

    services::BoxFiles *client() const { return m_browsing->client(); }
    QString folderID() const { return m_folderID; }
    const services::BoxItem &folder() const { return m_folder; }
    QList<services::BoxItem> items;
    bool isUploadMode() const { return !arrFilesToUpload.isEmpty(); }

    ui::TableView *tableView() const { return m_table; }
    ui::RefreshControl *refreshControl() const { return m_refresh; }
    QPushButton *uploadButton() const { return m_upload; }
    QPushButton *addFolderButton() const { return m_addFolder; }
    QPushButton *logoutButton() const { return m_logout; }
    QPushButton *stopButton() const { return m_stop; }
    BOXSampleProgressView *progressBanner() const;

    // Actions.
    void retrieveItems();
    void uploadAction();
    void addFolderToCurrentPath();
    void logoutCurrentUser();
    void dismissView();
    // The photo-library grid; what it hands back is uploaded into this folder side by side.
    void importAction();
    // Replaces the item at index, or appends it for -1.
    void updateDataSourceWithNewFile(const services::BoxItem &item, int index);

    // Table.
    int numberOfRowsInSection(ui::TableView *tableView, int section) override;
    ui::TableViewCell *cellForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    bool canEditRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    void commitEditingStyle(ui::TableView *tableView, ui::TableViewCellEditingStyle style,
                            const ui::IndexPath &indexPath) override;

    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

signals:
    void downloadFinished(const BoxBrowsing::Download &result);
    void deleteFinished(bool ok);
    // One file of an import ended (stored, or refused with the error).
    void importFinished(const services::BoxItem &item, const services::BoxError &error);

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    void fetchItems();
    void downloadItem(const services::BoxItem &item);
    void createFolderNamed(const QString &name);

    BoxBrowsing *m_browsing;
    QString m_folderID;
    services::BoxItem m_folder;
    ui::TableView *m_table = nullptr;
    ui::RefreshControl *m_refresh = nullptr;
    QPushButton *m_upload = nullptr;
    QPushButton *m_addFolder = nullptr;
    QPushButton *m_logout = nullptr;
    QPushButton *m_stop = nullptr;
};
