#pragma once

#include "cloud/CloudBrowserVC.h"
#include "platform/services/OneDriveClient.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class ODXItemActions;
class ODXProgressViewController;
class OneDriveBrowsing;
class QPushButton;
class QWidget;

namespace ui {
class BarButtonItem;
class RefreshControl;
class TableView;
} // namespace ui

// One OneDrive folder: signs in and out, lists the folder page by page (rows in the order
// first seen, never removed by a later listing), downloads a tapped file into currentPath,
// uploads the chosen files one after another into the folder on screen (halting at a failed
// one), makes folders, and Close throws the whole stack away for a new library screen. The
// actions button opens the folder sheet, or the selection sheet while selecting
// (ODXItemActions, one per screen).
class ODXItemCollectionViewController : public CloudBrowserVC {
    Q_OBJECT
public:
    explicit ODXItemCollectionViewController(QObject *parent = nullptr);
    ~ODXItemCollectionViewController() override;

    // Set before the view loads.
    QString currentPath() const { return m_currentPath; }
    void setCurrentPath(const QString &path) { m_currentPath = path; }
    // Full local paths to upload, in order; shared with the sub-folder screens.
    std::shared_ptr<QStringList> arrUpload() const { return m_arrUpload; }
    void setArrUpload(std::shared_ptr<QStringList> paths) { m_arrUpload = std::move(paths); }
    void setArrUpload(const QStringList &paths) { m_arrUpload = std::make_shared<QStringList>(paths); }
    services::OneDriveClient *client() const { return m_client; }
    void setClient(services::OneDriveClient *client) { m_client = client; }
    const std::optional<services::OneDriveItem> &currentItem() const { return m_currentItem; }
    void setCurrentItem(const services::OneDriveItem &item) { m_currentItem = item; }

    const QHash<QString, services::OneDriveItem> &items() const { return m_items; }
    const QStringList &itemsLookup() const { return m_itemsLookup; }
    int counter() const { return m_counter; }
    // Listings ended so far.
    int listingsEnded() const { return m_listingsEnded; }

    ui::TableView *tableView() const { return m_tableView; }
    QWidget *toolbar() const { return m_toolbar; }
    QPushButton *upload() const { return m_upload; }
    QPushButton *logout() const { return m_logout; }
    QPushButton *newFolder() const { return m_newFolder; }
    QPushButton *closeButton() const { return m_close; }
    ui::BarButtonItem *signInButton() const { return m_signIn; }
    ui::BarButtonItem *actionsButton() const { return m_actions; }
    ui::RefreshControl *refreshControl() const { return m_refreshControl; }
    ODXProgressViewController *progressController() const { return m_progressController; }
    // Selection mode: file rows tapped while selecting are marked and collected.
    bool selection() const;
    QList<services::OneDriveItem> selectedItems() const;

    // Operations.
    void signInAction();
    void signOutAction();
    void refresh();
    void loadChildren();
    void onLoadedChildren(const QList<services::OneDriveItem> &items);
    services::OneDriveItem itemForIndex(int row) const;
    ODXItemCollectionViewController *collectionViewWithItem(const services::OneDriveItem &item);
    void Download(const services::OneDriveItem &item);
    void uploadFile();
    void showErrorAlert(const services::OneDriveError &error);
    // The folder sheet, or the selection sheet while selecting.
    void didSelectActionButton();
    void showFolderActionViewWithButtonSource(ui::BarButtonItem *source);
    void showSelectionActionViewWithButton(ui::BarButtonItem *source);

    // Interface-file actions.
    void UploadBtn() { uploadFile(); }
    void newFolderBtn();
    void newTextFile();
    void logoutBtn() { signOutAction(); }
    void CloseBtn();

    // Table.
    int numberOfRowsInSection(ui::TableView *tableView, int section) override;
    ui::TableViewCell *cellForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;

    // How long the screen waits after an upload answer and before the iCloud hand-off (ms).
    static constexpr int kUploadStepDelayMs = 30;
    static constexpr int kICloudHandOffDelayMs = 2000;

signals:
    // A listing ended (every page arrived, or it failed).
    void listingEnded();
    // A download ended (its alert, if any, is up).
    void downloadEnded(bool ok);

protected:
    void viewDidLoad() override;

private:
    void signedIn();
    void uploadContentRequest(const QString &path);
    void showUploadResponse(const QString &path, const services::OneDriveItem &item,
                            const services::OneDriveError &error);
    // Pops this browser (never dismisses: it lives on the service list's stack).
    void popFromStack();
    // What the sheets act on: the folder on screen and its rows in order.
    void prepareItemActions();
    // A folder or text file made here: kept, and the folder listed again (its row appears).
    void addCreatedItem(const services::OneDriveItem &item, const services::OneDriveError &error);
    void forgetItem(const QString &itemId);

    OneDriveBrowsing *m_browsing;
    QPointer<services::OneDriveClient> m_client;
    std::optional<services::OneDriveItem> m_currentItem;
    QString m_currentPath;
    std::shared_ptr<QStringList> m_arrUpload;
    QHash<QString, services::OneDriveItem> m_items;
    QStringList m_itemsLookup;
    int m_counter = 0;
    int m_listingsEnded = 0;
    bool m_uploading = false;

    ui::TableView *m_tableView = nullptr;
    QWidget *m_toolbar = nullptr;
    QPushButton *m_upload = nullptr;
    QPushButton *m_logout = nullptr;
    QPushButton *m_newFolder = nullptr;
    QPushButton *m_close = nullptr;
    ui::RefreshControl *m_refreshControl = nullptr;
    ODXProgressViewController *m_progressController = nullptr;
    ODXItemActions *m_itemActions = nullptr;
    ui::BarButtonItem *m_signIn = nullptr;
    ui::BarButtonItem *m_actions = nullptr;
};
