/*
 * Drives one screen of a OneDrive folder browser. It signs in or reuses an earlier account, lists
 * the folder through OneDriveBrowsing, and fills a table whose row order lives in m_itemsLookup
 * and whose item data lives in m_items, keyed by item id. Tapping a folder pushes a new screen
 * built by collectionViewWithItem, which passes on the client, the upload list and the local path;
 * tapping a file asks before downloading it into m_currentPath. Uploads walk the shared
 * m_arrUpload list one path at a time, with m_counter as the position and m_uploading blocking a
 * second run. The methods that touch widgets rely on viewDidLoad having filled the widget pointers
 * first.
 */
#include "cloud/onedrive/ODXItemCollectionViewController.h"

#include "cloud/CloudDownloads.h"
#include "cloud/CloudFile.h"
#include "cloud/CloudUtility.h"
#include "cloud/onedrive/ODXActionController.h"
#include "cloud/onedrive/ODXItemActions.h"
#include "cloud/onedrive/ODXProgressViewController.h"
#include "cloud/onedrive/OneDriveBrowsing.h"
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
#include "platform/ui/table/TableView.h"
#include "shared/AppState.h"
#include "shared/LibraryLook.h"
#include "shared/LibraryRoot.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <memory>

using services::OneDriveError;
using services::OneDriveItem;

namespace {

QString loc(const char *id)
{
    return foundation::localized(id);
}

// Title of the drive's top level, used when no folder item is set and again after sign-out.
const QString kRootTitle = QStringLiteral("OneDrive");

} // namespace

// The browsing helper is parented to this screen, so Qt deletes it along with the screen.
ODXItemCollectionViewController::ODXItemCollectionViewController(QObject *parent)
    : CloudBrowserVC(QStringLiteral("ODXItemCollectionViewController"), parent)
    , m_browsing(new OneDriveBrowsing(services::OneDriveClient::shared(), this))
{
}

ODXItemCollectionViewController::~ODXItemCollectionViewController() = default;

// ---- loading and sign-in ------------------------------------------------------------------------

void ODXItemCollectionViewController::viewDidLoad()
{
    // Widgets come from the interface file by object name, and the lines below use each pointer
    // directly, so every one of these names has to exist there.
    m_tableView = outlet<ui::TableView>(QStringLiteral("tableView"));
    m_toolbar = outlet<QWidget>(QStringLiteral("toolbar"));
    m_upload = outlet<QPushButton>(QStringLiteral("upload"));
    m_logout = outlet<QPushButton>(QStringLiteral("logout"));
    m_newFolder = outlet<QPushButton>(QStringLiteral("newFolder"));
    m_close = outlet<QPushButton>(QStringLiteral("close"));
    // Without this attribute a plain QWidget does not paint a style-sheet background.
    m_toolbar->setAttribute(Qt::WA_StyledBackground, true);
    m_upload->setText(loc("upload"));
    m_logout->setText(loc("logout"));
    m_close->setText(loc("Close"));
    // The icon is rendered as a template so that the accent tint colours it.
    ui::setTintColor(m_newFolder, ui::Colors::accent());
    ui::setImage(
        m_newFolder,
        ui::Image::named(QStringLiteral("add_folder")).withRenderingMode(ui::Image::RenderingMode::AlwaysTemplate));
    connect(m_upload, &QPushButton::clicked, this, &ODXItemCollectionViewController::UploadBtn);
    connect(m_newFolder, &QPushButton::clicked, this, &ODXItemCollectionViewController::newFolderBtn);
    connect(m_logout, &QPushButton::clicked, this, &ODXItemCollectionViewController::logoutBtn);
    connect(m_close, &QPushButton::clicked, this, &ODXItemCollectionViewController::CloseBtn);

    // All three buttons stay off until there is something to act on. loadChildren turns on
    // new-folder and logout once a client exists. Upload is turned on just below, but only inside
    // a sub-folder with files queued.
    m_newFolder->setEnabled(false);
    m_logout->setEnabled(false);
    m_upload->setEnabled(false);

    // Pulling the table down lists the folder again, and onLoadedChildren stops the spinner.
    setUpTable(m_tableView);
    m_refreshControl = new ui::RefreshControl;
    m_refreshControl->setTintColor(Qt::white);
    m_tableView->setRefreshControl(m_refreshControl);
    connect(m_refreshControl, &ui::RefreshControl::valueChanged, this, &ODXItemCollectionViewController::refresh);

    // The back arrow pops this screen only, not the whole stack.
    showBackArrow([this] { popFromStack(); });

    // There is one progress helper per screen, and it presents its alerts from this screen.
    m_progressController = new ODXProgressViewController(this, this);
    m_actions = new ui::BarButtonItem(
        ui::Image::named(QStringLiteral("action")).withRenderingMode(ui::Image::RenderingMode::AlwaysTemplate),
        [this] { didSelectActionButton(); }, this);
    m_actions->setObjectName(QStringLiteral("actions"));
    m_actions->setTintColor(Qt::white);
    // m_client may still be null here; signedIn hands the client over once it is known.
    m_itemActions = new ODXItemActions(m_client, this, this);
    // Selection changes and removals redraw from m_items and m_itemsLookup. The sheet's other
    // requests reuse this screen's own handlers, and deleting the folder on screen leaves this
    // screen.
    connect(m_itemActions, &ODXItemActions::selectionChanged, this, [this] { m_tableView->reloadData(); });
    connect(m_itemActions, &ODXItemActions::itemRemoved, this, &ODXItemCollectionViewController::forgetItem);
    connect(m_itemActions, &ODXItemActions::newFolderRequested, this, &ODXItemCollectionViewController::newFolderBtn);
    connect(m_itemActions, &ODXItemActions::uploadTextFileRequested, this, &ODXItemCollectionViewController::newTextFile);
    connect(m_itemActions, &ODXItemActions::signOutRequested, this, &ODXItemCollectionViewController::signOutAction);
    connect(m_itemActions, &ODXItemActions::folderDeleted, this, &ODXItemCollectionViewController::popFromStack);

    // Sub-folder screens already got their title from collectionViewWithItem, so only the top
    // level sets one here.
    if (!m_currentItem)
        setTitle(kRootTitle);
    // Uploads go into a folder, never the drive's root.
    if (m_currentItem && m_arrUpload && !m_arrUpload->isEmpty())
        m_upload->setEnabled(true);
    // Until sign-in the right bar holds Sign in. signedIn swaps it for the actions button, and
    // signOutAction puts it back.
    m_signIn = new ui::BarButtonItem(
        loc("Sign in"), ui::BarButtonItem::Style::Plain, [this] { signInAction(); }, this);
    m_signIn->setObjectName(QStringLiteral("signIn"));
    navigationItem()->setRightBarButtonItem(m_signIn);

    // A client handed over by the parent screen means the account is already known, so listing
    // starts at once.
    if (m_client) {
        signedIn();
        return;
    }
    // The account of an earlier sign-in, else the sign-in.
    QPointer<ODXItemCollectionViewController> self(this);
    m_browsing->loadCurrentClient([self](bool hasAccount) {
        // Every callback in this file checks a QPointer like this one first, because the answer
        // can arrive after the screen has been deleted; a null pointer ends the callback.
        if (!self)
            return;
        if (hasAccount) {
            self->m_client = self->m_browsing->client();
            self->signedIn();
        } else {
            self->signInAction();
        }
    });
}

// Both sign-in paths end here, whether from a stored account or a fresh sign-in. It hands the
// client to the sheets, shows the actions button, then lists the folder.
void ODXItemCollectionViewController::signedIn()
{
    m_itemActions->setClient(m_client);
    navigationItem()->setRightBarButtonItem(m_actions);
    loadChildren();
}

void ODXItemCollectionViewController::signInAction()
{
    QPointer<ODXItemCollectionViewController> self(this);
    m_browsing->signIn([self](const OneDriveError &error) {
        if (!self)
            return;
        // A failed or cancelled sign-in leaves the Sign in button in place for another try.
        if (!error.ok()) {
            self->showErrorAlert(error);
            return;
        }
        self->m_client = self->m_browsing->client();
        self->signedIn();
    });
}

void ODXItemCollectionViewController::signOutAction()
{
    QPointer<ODXItemCollectionViewController> self(this);
    // Once the client has signed out, the screen drops its rows, its selection and the folder it
    // showed. It returns to the top-level title with the Sign in button, then pops itself unless
    // it is the stack's root.
    m_browsing->signOut([self] {
        if (!self)
            return;
        self->m_items.clear();
        self->m_itemsLookup.clear();
        self->m_client = nullptr;
        self->m_currentItem.reset();
        self->m_itemActions->setClient(nullptr);
        self->m_itemActions->selection = false;
        self->m_itemActions->selectedItems.clear();
        self->m_tableView->reloadData();
        self->setTitle(kRootTitle);
        self->navigationItem()->setHidesBackButton(true);
        self->navigationItem()->setLeftBarButtonItem(nullptr);
        self->navigationItem()->setRightBarButtonItem(self->m_signIn);
        self->popFromStack();
    });
}

// ---- listing ------------------------------------------------------------------------------------

void ODXItemCollectionViewController::refresh()
{
    loadChildren();
}

void ODXItemCollectionViewController::loadChildren()
{
    // A listing only starts with a client in hand, so the buttons that need one come on here.
    m_newFolder->setEnabled(true);
    m_logout->setEnabled(true);
    QPointer<ODXItemCollectionViewController> self(this);
    // The pages are shown together once the listing is whole: part of a folder is not the folder.
    auto pages = std::make_shared<QList<OneDriveItem>>();
    // With no folder item, the listing starts at the drive's top, which is asked for by the id
    // "root".
    m_browsing->listChildren(
        m_currentItem ? m_currentItem->id : QStringLiteral("root"),
        [pages](const QList<OneDriveItem> &items) { *pages += items; },
        [self, pages](const OneDriveError &error) {
            if (!self)
                return;
            if (error.ok()) {
                // A successful listing with no items leaves the table and its rows untouched.
                if (!pages->isEmpty())
                    self->onLoadedChildren(*pages);
            } else if (error.isAuthenticationError() || error.isCancelledSignIn()) {
                self->showErrorAlert(error);
                self->onLoadedChildren({});
            } else if (error.incomplete) {
                self->onLoadedChildren({});
                showListingIncomplete();
            }
            // Other failures say nothing; the rows stay as they were.
            ++self->m_listingsEnded;
            // The count and the signal follow every outcome, including the silent failures, so
            // each listing that reaches this callback is announced exactly once.
            emit self->listingEnded();
        });
}

void ODXItemCollectionViewController::onLoadedChildren(const QList<OneDriveItem> &items)
{
    // Stops the pull-to-refresh spinner if this listing came from a pull.
    if (m_refreshControl->isRefreshing())
        m_refreshControl->endRefreshing();
    // Merges by id: a new id is appended to the row order, while a known id keeps its row and gets
    // the fresh item. For example, rows [A, B] and a listing [B, C] give rows [A, B, C] with B
    // updated; A stays even though the listing lacked it.
    for (const OneDriveItem &item : items) {
        if (!m_itemsLookup.contains(item.id))
            m_itemsLookup.append(item.id);
        m_items.insert(item.id, item);
    }
    m_tableView->reloadData();
}

OneDriveItem ODXItemCollectionViewController::itemForIndex(int row) const
{
    // A row outside the order list yields an empty id and so a default-constructed item, which
    // didSelectRowAtIndexPath screens out with isValid.
    return m_items.value(m_itemsLookup.value(row));
}

ODXItemCollectionViewController *ODXItemCollectionViewController::collectionViewWithItem(const OneDriveItem &item)
{
    // The new screen gets the same client, so its viewDidLoad skips sign-in. It also gets the same
    // upload list object, so every level shares one list. Its own m_counter starts at 0.
    auto *next = new ODXItemCollectionViewController;
    next->setTitle(item.name);
    next->setCurrentItem(item);
    next->setArrUpload(m_arrUpload);
    next->setClient(m_client);
    next->setCurrentPath(m_currentPath);
    return next;
}

// ---- rows and taps ------------------------------------------------------------------------------

int ODXItemCollectionViewController::numberOfRowsInSection(ui::TableView *, int)
{
    return int(m_itemsLookup.size());
}

ui::TableViewCell *ODXItemCollectionViewController::cellForRowAtIndexPath(ui::TableView *, const ui::IndexPath &indexPath)
{
    const OneDriveItem item = itemForIndex(indexPath.row);
    // A fresh cell is made for every row; none is reused.
    auto *cell = new CloudFile;
    cell->title()->setText(foundation::visibleName(item.name));
    // The subtitle shows the local-time modification date, two spaces, then the formatted size.
    cell->subtitle()->setText(QStringLiteral("%1  %2").arg(LibraryLook::formatDate(item.lastModified.toLocalTime()),
                                                           CloudUtility::OneDrivefileSize(double(item.size))));
    const ui::Image icon = item.isFolder ? ui::Image::named(QStringLiteral("Folder_cloud"))
                                         : CloudUtility::getTheImage(foundation::Paths::pathExtension(item.name));
    ui::setContentMode(cell->icon(), ui::ContentMode::ScaleAspectFit);
    ui::setImage(cell->icon(), icon);
    // Checkmarks go only on file rows that ODXItemActions holds as selected while selection mode
    // is on; folder rows are never marked.
    if (selection() && !item.isFolder && m_itemActions->isSelected(item.id)) {
        cell->setAccessoryType(ui::TableViewCellAccessoryType::Checkmark);
        cell->setSelected(true);
    }
    return cell;
}

void ODXItemCollectionViewController::didSelectRowAtIndexPath(ui::TableView *, const ui::IndexPath &indexPath)
{
    const OneDriveItem item = itemForIndex(indexPath.row);
    // Rows without a valid item, such as an out-of-range row, are ignored.
    if (!item.isValid())
        return;
    if (item.isFolder) {
        pushBrowser(collectionViewWithItem(item));
        return;
    }
    // While selecting, a file tap toggles its mark and still goes on to offer the download.
    if (selection())
        m_itemActions->toggleSelected(item);
    askToDownload(loc("Download"), QStringLiteral("%1?").arg(foundation::visibleName(item.name)),
                  [this, item] { Download(item); });
}

// ---- download -----------------------------------------------------------------------------------

void ODXItemCollectionViewController::Download(const OneDriveItem &item)
{
    // The progress object is parented to this screen but is deleted as soon as the download ends
    // or is cancelled. The QPointer lets each callback tell whether it is already gone.
    auto *progress = new TransferProgress(this);
    QPointer<TransferProgress> watched(progress);
    QPointer<ODXItemCollectionViewController> self(this);
    m_progressController->showProgressWithTitle(QStringLiteral("%1").arg(foundation::visibleName(item.name)), progress,
                                                loc("Downloading"), [self, watched] {
                                                    if (watched)
                                                        watched->deleteLater();
                                                    if (self)
                                                        self->m_browsing->cancelDownload();
                                                });
    // The file is saved into m_currentPath; byte progress reaches the alert's bar as a fraction.
    m_browsing->download(
        item, m_currentPath,
        [self, watched, item](const OneDriveBrowsing::Download &result) {
            if (watched)
                watched->deleteLater();
            if (!self)
                return;
            self->m_progressController->hideProgress();
            if (!result.ok) {
                // A local file of that name stays as it was, and nothing goes to iCloud.
                if (self->m_itemActions->isSelected(item.id))
                    self->m_itemActions->toggleSelected(item);
                self->showErrorAlert(result.error);
                emit self->downloadEnded(false);
                return;
            }
            // The check is on the app's action folder, not on the downloaded path. Only when that
            // folder lies inside the FirstLaunchCopy fixed folder is the file also passed to
            // iCloud, kICloudHandOffDelayMs (2000 ms) later.
            if (OneDriveBrowsing::handsOffToICloud(AppState::current().actionFolder))
                CloudDownloads::saveToICloudLater(result.localPath, result.name, kICloudHandOffDelayMs);
            emit self->downloadEnded(true);
        },
        [watched](double fraction) {
            if (watched)
                watched->setFractionCompleted(fraction);
        });
}

// ---- upload -------------------------------------------------------------------------------------

void ODXItemCollectionViewController::uploadFile()
{
    if (m_uploading)
        return; // one sequence at a time
    // Walks m_arrUpload from m_counter: each success bumps the counter and calls back in here.
    // With three paths, counters 0, 1 and 2 send the files, and 3 pops the screen. With no list
    // the count is 0, so the screen pops at once.
    const int count = m_arrUpload ? int(m_arrUpload->size()) : 0;
    if (m_counter >= count) {
        popFromStack();
        return;
    }
    // At the drive's top nothing is sent, matching the Upload button staying off there.
    if (!m_currentItem)
        return;
    uploadContentRequest(m_arrUpload->at(m_counter));
}

void ODXItemCollectionViewController::uploadContentRequest(const QString &path)
{
    // Set before anything else so that another Upload tap during this file is ignored. Cancel,
    // failure and the success path each clear it.
    m_uploading = true;
    auto *progress = new TransferProgress(this);
    QPointer<TransferProgress> watched(progress);
    QPointer<ODXItemCollectionViewController> self(this);
    // Cancel halts the sequence at this file, as a failure does; Upload starts again from it.
    m_progressController->showProgressWithTitle(
        QStringLiteral("%1").arg(foundation::visibleName(foundation::Paths::lastComponent(path))), progress,
        loc("Uploading!"), [self, watched] {
            if (watched)
                watched->deleteLater();
            if (!self)
                return;
            self->m_browsing->cancelUpload();
            self->m_uploading = false;
        });
    // The file keeps its local name and goes into the folder on screen.
    m_browsing->upload(
        path, m_currentItem->id,
        [self, path, watched](const OneDriveItem &item, const OneDriveError &error) {
            if (watched)
                watched->deleteLater();
            if (!self)
                return;
            // Waits kUploadStepDelayMs (30 ms) before closing the alert and showing the outcome.
            QTimer::singleShot(kUploadStepDelayMs, self, [self, path, item, error] {
                if (!self)
                    return;
                self->m_progressController->hideProgress();
                self->showUploadResponse(path, item, error);
            });
        },
        [watched](double fraction) {
            if (watched)
                watched->setFractionCompleted(fraction);
        });
}

void ODXItemCollectionViewController::showUploadResponse(const QString &path, const OneDriveItem &,
                                                         const OneDriveError &error)
{
    // On success a second 30 ms wait comes before the counter moves and the next file starts.
    // About 60 ms therefore pass between one file's answer and the next request.
    if (error.ok()) {
        QPointer<ODXItemCollectionViewController> self(this);
        QTimer::singleShot(kUploadStepDelayMs, this, [self] {
            if (!self)
                return;
            ++self->m_counter;
            self->m_uploading = false;
            self->uploadFile();
        });
        return;
    }
    // The sequence halts at the failed file; Upload starts again from it.
    m_uploading = false;
    // Try Again resends only this path, and only while no other upload runs and a folder is still
    // on screen. OK leaves m_counter on this file, so the next Upload resumes here.
    auto *alert = ui::AlertController::create(loc("Failed To Upload item"), QString());
    QPointer<ODXItemCollectionViewController> self(this);
    alert->addAction(ui::AlertAction(loc("Try Again"), ui::AlertAction::Style::Default, [self, path] {
        if (self && !self->m_uploading && self->m_currentItem)
            self->uploadContentRequest(path);
    }));
    alert->addAction(ui::AlertAction(loc("OK")));
    presentViewController(alert, true);
}

// ---- new folder, errors, closing ----------------------------------------------------------------

void ODXItemCollectionViewController::newFolderBtn()
{
    QPointer<ODXItemCollectionViewController> self(this);
    // ODXActionController creates the folder through m_browsing under the folder on screen, or
    // under the drive's top, and reports the result to addCreatedItem.
    ODXActionController::createNewFolderWithParentId(m_currentItem ? m_currentItem->id : QStringLiteral("root"),
                                                     m_browsing, this,
                                                     [self](const OneDriveItem &item, const OneDriveError &error) {
                                                         if (self)
                                                             self->addCreatedItem(item, error);
                                                     });
}

void ODXItemCollectionViewController::newTextFile()
{
    QPointer<ODXItemCollectionViewController> self(this);
    ODXActionController::createLocalPlainTextFileWithParent(m_currentItem ? m_currentItem->id : QStringLiteral("root"),
                                                            m_browsing, this,
                                                            [self](const OneDriveItem &item, const OneDriveError &error) {
                                                                if (self)
                                                                    self->addCreatedItem(item, error);
                                                            });
}

void ODXItemCollectionViewController::addCreatedItem(const OneDriveItem &item, const OneDriveError &error)
{
    if (!error.ok()) {
        showErrorAlert(error);
        return;
    }
    // The item is stored now, but its row only appears once the new listing appends its id to
    // m_itemsLookup.
    m_items.insert(item.id, item);
    loadChildren();
}

void ODXItemCollectionViewController::forgetItem(const QString &itemId)
{
    // Removes both the data and the row position, so every later row index shifts up by one.
    m_items.remove(itemId);
    m_itemsLookup.removeAll(itemId);
    m_tableView->reloadData();
}

// ---- action sheets ------------------------------------------------------------------------------

bool ODXItemCollectionViewController::selection() const
{
    return m_itemActions && m_itemActions->selection;
}

QList<OneDriveItem> ODXItemCollectionViewController::selectedItems() const
{
    return m_itemActions ? m_itemActions->selectedItems : QList<OneDriveItem>();
}

void ODXItemCollectionViewController::prepareItemActions()
{
    // Refreshed each time a sheet opens, so the sheets see the current client, the folder and the
    // rows in screen order. At the drive's top the folder is a default item.
    m_itemActions->setClient(m_client);
    m_itemActions->currentItem = m_currentItem.value_or(OneDriveItem());
    m_itemActions->items.clear();
    for (const QString &id : std::as_const(m_itemsLookup))
        m_itemActions->items.append(m_items.value(id));
}

void ODXItemCollectionViewController::didSelectActionButton()
{
    if (selection())
        showSelectionActionViewWithButton(m_actions);
    else
        showFolderActionViewWithButtonSource(m_actions);
}

void ODXItemCollectionViewController::showFolderActionViewWithButtonSource(ui::BarButtonItem *)
{
    // Without a client there is nothing to act on, so the button does nothing.
    if (!m_client)
        return;
    prepareItemActions();
    m_itemActions->showFolderActionView();
}

void ODXItemCollectionViewController::showSelectionActionViewWithButton(ui::BarButtonItem *)
{
    if (!m_client)
        return;
    prepareItemActions();
    m_itemActions->showSelectionActionView();
}

void ODXItemCollectionViewController::showErrorAlert(const OneDriveError &error)
{
    ODXActionController::showErrorAlert(this, error);
}

void ODXItemCollectionViewController::CloseBtn()
{
    // The window gets a new library root; this stack goes with the old one.
    LibraryRoot::replaceWindowRoot();
}

void ODXItemCollectionViewController::popFromStack()
{
    ui::NavigationController *nav = navigationController();
    // Pops only when this screen is on top and is not the stack's only screen, so a root screen or
    // a covered one stays put.
    if (nav && nav->topViewController() == this && nav->viewControllers().size() > 1)
        nav->popViewController(true);
}
