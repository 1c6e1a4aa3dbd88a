/*
 * Browses one Box folder through the BoxBrowsing helper and shows its items in a table above a
 * toolbar of Upload, Add folder, Logout and Stop buttons. loadView builds the widgets; viewDidLoad
 * wires them and starts the listing through the refresh control, whose valueChanged signal runs
 * fetchItems, and the listing fills `items`, which every table callback reads. A tapped folder
 * pushes a new browser that inherits the local path, the upload list and the logout callback; a
 * tapped file in download mode is downloaded under a progress banner placed as the table header.
 * Swipe-deletes, uploads, new folders and photo-library imports go through m_browsing as well, and
 * most of its result callbacks hold a QPointer and return at once if this controller has been
 * destroyed.
 */
#include "cloud/box/BOXSampleFolderViewController.h"

#include "cloud/CloudFile.h"
#include "cloud/CloudFolder.h"
#include "cloud/CloudUploadSequence.h"
#include "cloud/CloudUtility.h"
#include "cloud/box/BOXSampleLibraryAssetViewController.h"
#include "cloud/box/BOXSampleProgressView.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/VisibleName.h"
#include "platform/ui/look/Color.h"
#include "platform/ui/look/Image.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/navigation/NavigationItem.h"
#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/table/RefreshControl.h"
#include "platform/ui/table/SwipeTableCell.h"
#include "platform/ui/table/TableView.h"
#include "shared/LibraryLook.h"
#include "shared/ProgressPresenter.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

using services::BoxItem;

namespace {

// Short form of foundation::localized for the many UI strings below.
QString loc(const char *id)
{
    return foundation::localized(id);
}

// Heights in pixels; kBannerHeight is the height given to the progress banner that downloadItem
// puts in the table header.
constexpr int kRowHeight = 50;
constexpr int kBannerHeight = 50;
constexpr int kToolbarHeight = 50;

// A flat toolbar button with a pointing-hand cursor, 42 pixels tall at least (8 less than the
// 50-pixel bar). An empty text falls back to the object name as accessible name, so the add-folder
// button starts as "btnAddFolder" until loadView overwrites it.
QPushButton *toolbarButton(const QString &objectName, const QString &text)
{
    auto *button = new QPushButton(text);
    button->setObjectName(objectName);
    button->setAccessibleName(text.isEmpty() ? objectName : text);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(kToolbarHeight - 8);
    return button;
}

// The cells' swipe: one Delete button on the right.
void addDeleteSwipe(ui::SwipeTableCell *cell, std::function<void(ui::SwipeTableCell *)> remove)
{
    // remove is copied into the lambda, so it is still valid when the swipe comes long after this
    // function has returned; the lambda hands back true after calling it.
    auto *button = new ui::SwipeButton(loc("Delete"), QColor(0xe0, 0x2f, 0x2f), [remove](ui::SwipeTableCell *c) {
        remove(c);
        return true;
    });
    button->setObjectName(QStringLiteral("btnDelete"));
    cell->setRightButtons({button});
}

} // namespace

// m_browsing is parented to this controller, so it is destroyed with it.
BOXSampleFolderViewController::BOXSampleFolderViewController(services::BoxFiles *client, const QString &folderID,
                                                             QObject *parent)
    : CloudBrowserVC(parent)
    , m_browsing(new BoxBrowsing(client, this))
    , m_folderID(folderID)
{
}

BOXSampleFolderViewController::~BOXSampleFolderViewController() = default;

// The banner is found again as the table's header view; null before loadView, and null when there
// is no header or the header is not a BOXSampleProgressView.
BOXSampleProgressView *BOXSampleFolderViewController::progressBanner() const
{
    return m_table ? qobject_cast<BOXSampleProgressView *>(m_table->tableHeaderView()) : nullptr;
}

void BOXSampleFolderViewController::loadView()
{
    auto *root = new QWidget;
    // The object name is what the style sheet below selects on.
    root->setObjectName(QStringLiteral("BOXSampleFolderViewController"));
    auto *column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_table = new ui::TableView;
    m_table->setObjectName(QStringLiteral("tableView"));
    // Stretch 1 gives the table all the height the fixed-height toolbar leaves.
    column->addWidget(m_table, 1);

    auto *toolbar = new QWidget;
    toolbar->setObjectName(QStringLiteral("toolBar"));
    toolbar->setFixedHeight(kToolbarHeight);
    toolbar->setAttribute(Qt::WA_StyledBackground, true);
    auto *bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(12, 0, 12, 0);
    m_upload = toolbarButton(QStringLiteral("btnUpload"), loc("Upload"));
    m_upload->setStyleSheet(QStringLiteral("font-weight: bold;")); // the done style
    // The add-folder button shows only a template image tinted with the accent colour, no text.
    m_addFolder = toolbarButton(QStringLiteral("btnAddFolder"), QString());
    m_addFolder->setAccessibleName(QStringLiteral("add_folder_cloud"));
    ui::setImage(
        m_addFolder,
        ui::Image::named(QStringLiteral("add_folder_cloud")).withRenderingMode(ui::Image::RenderingMode::AlwaysTemplate));
    ui::setTintColor(m_addFolder, ui::Colors::accent());
    m_logout = toolbarButton(QStringLiteral("btnLogout"), loc("Logout"));
    // The Stop text is a cross symbol, so a readable accessible name is set after.
    m_stop = toolbarButton(QStringLiteral("btnStop"), QStringLiteral("\u2715"));
    m_stop->setAccessibleName(QStringLiteral("Stop"));
    const QList<QPushButton *> buttons{m_upload, m_addFolder, m_logout, m_stop};
    // A stretch goes only between buttons: four buttons and three equal stretches, so the first
    // and last sit against the 12-pixel margins and the others spread evenly.
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        if (i > 0)
            bar->addStretch(1);
        bar->addWidget(buttons.at(i));
    }
    for (QPushButton *b : buttons)
        ui::setTintColor(b, ui::Colors::accent());
    column->addWidget(toolbar);
    // The look of the other cloud browsers: dark rows, a black bar with accent texts.
    root->setStyleSheet(ui::Colors::withNamedColors(
        QStringLiteral("QWidget#BOXSampleFolderViewController { background-color: #080808; } "
                       "QWidget#toolBar { background-color: #000000; border-top: 1px solid #2e2e2e; } "
                       "QWidget#toolBar QPushButton { color: @accent; border: none; background: transparent; "
                       "font-family: \"Open Sans\"; "
                       "font-size: 16px; padding: 0 12px; } "
                       "QWidget#toolBar QPushButton:disabled { color: #5a5a5a; } "
                       "QWidget#toolBar QPushButton#btnStop { font-size: 20px; }")));
    setView(root);
}

void BOXSampleFolderViewController::viewDidLoad()
{
    // setUpTable and setRowHeight come from CloudBrowserVC.
    setUpTable(m_table);
    setRowHeight(kRowHeight);
    // The refresh control's valueChanged runs fetchItems, which is how both a pull and
    // retrieveItems start a listing.
    m_refresh = new ui::RefreshControl;
    m_table->setRefreshControl(m_refresh);
    connect(m_refresh, &ui::RefreshControl::valueChanged, this, &BOXSampleFolderViewController::fetchItems);

    // isFirst is read only here, so the creator must set it before the view loads; a non-first
    // browser gets a back arrow only when it is inside a navigation stack and not its root.
    if (isFirst) {
        auto *cancel = new ui::BarButtonItem(loc("Cancel"), ui::BarButtonItem::Style::Plain, [this] { dismissView(); });
        cancel->setObjectName(QStringLiteral("btnCancel"));
        navigationItem()->setLeftBarButtonItem(cancel);
    } else if (ui::NavigationController *nav = navigationController(); nav && nav->rootViewController() != this) {
        // A sub-folder: back to the folder it was opened from.
        showBackArrow([this] { popSelf(); });
    }
    // Upload is enabled only in upload mode; arrFilesToUpload is also read once here, so changes
    // after loading do not re-enable the button.
    m_upload->setEnabled(!arrFilesToUpload.isEmpty());
    connect(m_upload, &QPushButton::clicked, this, &BOXSampleFolderViewController::uploadAction);
    connect(m_addFolder, &QPushButton::clicked, this, &BOXSampleFolderViewController::addFolderToCurrentPath);
    connect(m_logout, &QPushButton::clicked, this, &BOXSampleFolderViewController::logoutCurrentUser);
    connect(m_stop, &QPushButton::clicked, this, &BOXSampleFolderViewController::dismissView);

    QPointer<BOXSampleFolderViewController> self(this);
    // The folder's info only sets m_folder and the title; on failure both keep their defaults and
    // the listing still goes ahead.
    m_browsing->folderInfo(m_folderID, [self](bool ok, const BoxItem &folder) {
        if (!self || !ok)
            return;
        self->m_folder = folder;
        self->setTitle(folder.name);
    });
    retrieveItems();
}

void BOXSampleFolderViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    // The count starts again whenever the screen comes into view.
    forgetIdleUploads();
}

void BOXSampleFolderViewController::viewWillDisappear(bool animated)
{
    ui::ViewController::viewWillDisappear(animated);
    // Leaving the screen cancels a running listing and stops the spinner, which the cancelled
    // listing would otherwise leave running.
    m_browsing->cancelListing();
    if (m_refresh)
        m_refresh->endRefreshing();
}

// ---- listing ------------------------------------------------------------------------------------

void BOXSampleFolderViewController::retrieveItems()
{
    // Starting the refresh control asks for the listing (valueChanged).
    if (!m_refresh->isRefreshing())
        m_refresh->beginRefreshing();
    else
        fetchItems();
}

// On success the whole `items` list is replaced and the table reloaded; on failure the old rows
// stay, with a message only when the result is flagged incomplete. Either way the refresh control
// ends and noteListed runs.
void BOXSampleFolderViewController::fetchItems()
{
    QPointer<BOXSampleFolderViewController> self(this);
    m_browsing->list(m_folderID, [self](bool ok, const QList<BoxItem> &listed, bool incomplete) {
        if (!self)
            return;
        if (ok) {
            self->items = listed;
            self->m_table->reloadData();
        } else if (incomplete) {
            showListingIncomplete();
        }
        self->m_refresh->endRefreshing();
        self->noteListed();
    });
}

// One section only, so the section number is ignored.
int BOXSampleFolderViewController::numberOfRowsInSection(ui::TableView *, int)
{
    return int(items.size());
}

// Every row can be edited, folders included.
bool BOXSampleFolderViewController::canEditRowAtIndexPath(ui::TableView *, const ui::IndexPath &)
{
    return true;
}

ui::TableViewCell *BOXSampleFolderViewController::cellForRowAtIndexPath(ui::TableView *, const ui::IndexPath &ip)
{
    // ip.row is not checked here; the table asks only for rows below numberOfRowsInSection.
    const BoxItem &item = items.at(ip.row);
    const QString date = item.modifiedAt.isValid() ? LibraryLook::formatDate(item.modifiedAt.toLocalTime()) : QString();
    QPointer<BOXSampleFolderViewController> self(this);
    // The row is looked up from the cell when the swipe happens, not taken from ip; a cell no
    // longer in the table deletes nothing.
    auto remove = [self](ui::SwipeTableCell *cell) {
        if (!self)
            return;
        if (const auto at = self->m_table->indexPathForCell(cell))
            self->commitEditingStyle(self->m_table, ui::TableViewCellEditingStyle::Delete, *at);
    };
    ui::SwipeTableCell *cell = nullptr;
    // Folders show only the date (empty when modifiedAt is invalid); every other kind, web links
    // included, gets a file cell with the date and size separated by two spaces.
    if (item.kind == BoxItem::Kind::Folder)
        cell = folderCell(item.name, date.isNull() ? QStringLiteral("") : date);
    else
        cell = fileCell(item.name, iconFor(item.name, QStringLiteral("other")),
                        QStringLiteral("%1  %2").arg(date, BoxBrowsing::sizeText(item.size)), isUploadMode());
    addDeleteSwipe(cell, remove);
    return cell;
}

void BOXSampleFolderViewController::didSelectRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &ip)
{
    // The row is deselected before anything else, so it never stays highlighted.
    tableView->deselectRowAtIndexPath(ip, true);
    if (ip.row < 0 || ip.row >= items.size())
        return;
    // A copy, because the download lambda below captures the item by value.
    const BoxItem item = items.at(ip.row);
    if (item.kind == BoxItem::Kind::Folder) {
        // The child gets the same logout callback, local path and upload list, so upload mode
        // carries into sub-folders; isFirst stays false there, so it shows a back arrow, not
        // Cancel.
        auto *next = new BOXSampleFolderViewController(client(), item.id);
        next->logOutDelegate = logOutDelegate;
        next->strCurrentpath = strCurrentpath;
        next->arrFilesToUpload = arrFilesToUpload;
        pushBrowser(next);
        return;
    }
    // In upload mode only folders react to a tap.
    if (isUploadMode())
        return;
    askToDownload(
        loc("Box.Net"), QStringLiteral("Download %1").arg(foundation::visibleName(item.name)),
        [this, item] { downloadItem(item); }, true);
}

// ---- download -----------------------------------------------------------------------------------

void BOXSampleFolderViewController::downloadItem(const BoxItem &item)
{
    // The banner takes the table's width at the moment the download starts.
    m_table->setTableHeaderView(new BOXSampleProgressView(QRect(0, 0, m_table->width(), kBannerHeight)));
    QPointer<BOXSampleFolderViewController> self(this);
    // Cancelling from the progress alert stops the download and removes the banner.
    showDownloadProgress(item.name, [self] {
        if (!self)
            return;
        self->m_browsing->cancelDownload();
        self->m_table->setTableHeaderView(nullptr);
    });
    m_browsing->download(
        item, strCurrentpath,
        [self](const BoxBrowsing::Download &result) {
            // The progress alert is removed before the self check, so it goes away even when this
            // browser has been destroyed.
            ProgressPresenter::current().removeProgressAlert();
            if (!self)
                return;
            // Done hands the file on with its path and last path component and removes the banner;
            // Refused removes the banner and names the file; Failed leaves the banner in place.
            // downloadFinished is emitted in all three cases.
            switch (result.outcome) {
            case BoxBrowsing::Download::Outcome::Done:
                self->handOffToICloud(result.localPath, foundation::Paths::lastComponent(result.localPath), 0);
                self->m_table->setTableHeaderView(nullptr);
                break;
            case BoxBrowsing::Download::Outcome::Refused:
                self->m_table->setTableHeaderView(nullptr);
                showDownloadRefused(result.name);
                break;
            case BoxBrowsing::Download::Outcome::Failed:
                // The banner stays; only a cause the user must know is said.
                showDownloadFailure(result.said);
                break;
            }
            emit self->downloadFinished(result);
        },
        [](float fraction) { ProgressPresenter::current().setProgress(fraction); });
}

// ---- delete -------------------------------------------------------------------------------------

void BOXSampleFolderViewController::commitEditingStyle(ui::TableView *, ui::TableViewCellEditingStyle style,
                                                       const ui::IndexPath &ip)
{
    // Other editing styles and rows outside `items` are ignored; the swipe path also comes here.
    if (style != ui::TableViewCellEditingStyle::Delete || ip.row < 0 || ip.row >= items.size())
        return;
    // A copy, because the confirmation and delete callbacks run later, after `items` may have
    // changed.
    const BoxItem item = items.at(ip.row);
    auto *alert = ui::AlertController::create(
        QString(), QStringLiteral("This will delete \n%1\nAre you sure you wish to continue ?")
                       .arg(foundation::visibleName(item.name)));
    alert->addAction(ui::AlertAction(loc("Cancel")));
    QPointer<BOXSampleFolderViewController> self(this);
    alert->addAction(ui::AlertAction(loc("Delete"), ui::AlertAction::Style::Default, [self, item] {
        if (!self)
            return;
        self->m_browsing->deleteItem(item, [self, item](bool ok) {
            if (!self)
                return;
            if (ok) {
                // Entries are removed by id and kind, not by row, because the list may have been
                // reloaded while the request ran; every entry matching both goes.
                QList<BoxItem> remaining = self->items;
                remaining.removeIf([&](const BoxItem &i) { return i.id == item.id && i.kind == item.kind; });
                self->items = remaining;
                self->m_table->reloadData();
            } else {
                auto *failed = ui::AlertController::create(QString(), loc("Could not delete this item."));
                failed->addAction(ui::AlertAction(loc("OK")));
                self->presentViewController(failed, true);
            }
            // deleteFinished follows the table update or the failure alert, for both outcomes.
            emit self->deleteFinished(ok);
        });
    }));
    presentViewController(alert, true);
}

// ---- upload -------------------------------------------------------------------------------------

void BOXSampleFolderViewController::uploadAction()
{
    // runUploads gets a function that builds the upload sequence plus the progress label. Each
    // stored file is appended to `items` with index -1 and the table reloads, so rows appear one
    // by one before the browser closes.
    runUploads(
        [this] {
            QPointer<BOXSampleFolderViewController> self(this);
            CloudUploadSequence *sequence = m_browsing->uploadSequence(
                arrFilesToUpload, m_folderID,
                [self](const BoxItem &stored) {
                    if (!self)
                        return;
                    self->updateDataSourceWithNewFile(stored, -1);
                    self->m_table->reloadData();
                },
                this);
            // A failed file is passed over without a word; the browser closes after the last.
            connect(sequence, &CloudUploadSequence::finished, this, [this] { dismissView(); });
            return sequence;
        },
        loc("Uploading_Progress"));
}

// Works on a copy and assigns it back. Any index outside the list, -1 included, appends: with 3
// items, index 1 replaces the second, while 3 or -1 adds a fourth.
void BOXSampleFolderViewController::updateDataSourceWithNewFile(const BoxItem &item, int index)
{
    QList<BoxItem> updated = items;
    if (index >= 0 && index < updated.size())
        updated[index] = item;
    else
        updated.append(item);
    items = updated;
}

// ---- new folder ---------------------------------------------------------------------------------

void BOXSampleFolderViewController::addFolderToCurrentPath()
{
    // The name typed into the prompt goes to createFolderNamed.
    FolderPrompt prompt{loc("Add folder"), QStringLiteral("Enter Folder Name"), false, loc("Ok"), loc("cancel"), true};
    prompt.okStyle = ui::AlertAction::Style::Cancel;
    prompt.cancelStyle = ui::AlertAction::Style::Default;
    askForFolderName(prompt, [this](const QString &name) { createFolderNamed(name); });
}

void BOXSampleFolderViewController::createFolderNamed(const QString &name)
{
    // An empty name only shows an alert; no request is sent.
    if (name.isEmpty()) {
        CloudUtility::showAlrtWithTitle(loc("add_Folder"), loc("Enter_Folder_Name"));
        return;
    }
    QPointer<BOXSampleFolderViewController> self(this);
    m_browsing->createFolder(name, m_folderID, [self](bool ok, const QString &message) {
        if (!self)
            return;
        // After success the whole folder is listed again rather than the new folder being
        // inserted; a failure shows the message from the service.
        if (ok)
            self->retrieveItems();
        else
            CloudUtility::showAlrtWithTitle(loc("Error"), message);
    });
}

// ---- account and navigation ---------------------------------------------------------------------

void BOXSampleFolderViewController::logoutCurrentUser()
{
    // The logout callback is optional; the browser closes either way.
    if (logOutDelegate)
        logOutDelegate();
    dismissView();
}

void BOXSampleFolderViewController::dismissView()
{
    // A presented navigation stack is dismissed whole; otherwise this browser pops only if it is
    // on top and not the only one, and else nothing happens.
    ui::NavigationController *nav = navigationController();
    if (nav && nav->presentingViewController())
        nav->dismissViewController(true);
    else if (nav && nav->topViewController() == this && nav->viewControllers().size() > 1)
        nav->popViewController(true);
}

// ---- photo-library import -------------------------------------------------------------------------

void BOXSampleFolderViewController::importAction()
{
    // The grid scrolls vertically.
    auto *grid = BOXSampleLibraryAssetViewController::initWithCollectionViewLayout(
        BOXSampleLibraryAssetViewController::ScrollDirection::Vertical);
    // Results after this browser has gone are dropped.
    QPointer<BOXSampleFolderViewController> self(this);
    // The grid hands back the file URLs of the chosen assets, and all of them go to importFiles
    // for this folder.
    grid->assetSelectionCompletionBlock = [self](const QList<QUrl> &files) {
        if (!self)
            return;
        self->m_browsing->importFiles(
            files, self->m_folderID, [self](const QUrl &, const BoxItem &item, const services::BoxError &error) {
                if (!self)
                    return;
                // A stored file is appended and shown; a name already in use gets an alert; other
                // errors get no alert. importFinished is emitted for every file either way.
                if (error.ok()) {
                    self->updateDataSourceWithNewFile(item, -1);
                    self->m_table->reloadData();
                } else if (error.kind == services::BoxError::Kind::NameInUse) {
                    auto *alert = ui::AlertController::create(loc("Name_conflict"),
                                                              loc("File_with_name_already_Exists"));
                    alert->addAction(ui::AlertAction(loc("Cancel"), ui::AlertAction::Style::Cancel));
                    self->presentViewController(alert, true);
                }
                emit self->importFinished(item, error);
            });
    };
    // With no navigation stack the grid is never shown, so it is deleted here.
    if (ui::NavigationController *nav = navigationController())
        nav->pushViewController(grid, true);
    else
        delete grid;
}
