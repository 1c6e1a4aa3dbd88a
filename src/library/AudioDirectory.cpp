/*
 * Runs one library screen that lists the folders and files of m_currentPath. It builds the table
 * inside the interface file's container and acts as the table's data source and delegate. Each
 * tapped folder opens in a new instance of this screen. Helper objects each get a reference to the
 * screen, share the lists arrDictFolder and arrDictFiles, and call back reloadTable or
 * reloadFolder. The flags m_isDeletedSubFolder and m_isSubFolder choose the section layout, and
 * sectionKind maps each section number to what it shows. Notifications from other screens trigger
 * a reload, a paste or the adding of a zip file.
 */
#include "library/AudioDirectory.h"

#include "audio/AudioTrimmerViewController.h"
#include "audio/MusicPlayerView.h"
#include "audio/RecordingController.h"
#include "cloud/DriveListVC.h"
#include "icloud/iCloud.h"
#include "library/FolderListing.h"
#include "library/LibraryControls.h"
#include "library/LibraryDocuments.h"
#include "library/LibraryDurations.h"
#include "library/LibraryEditMode.h"
#include "library/LibraryFileJobs.h"
#include "library/LibraryFileOperations.h"
#include "library/LibraryICloudSync.h"
#include "library/LibraryPaste.h"
#include "library/LibraryRowActions.h"
#include "library/LibrarySortPanel.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/session/AudioSession.h"
#include "platform/ui/look/Screen.h"
#include "platform/ui/look/ClickThrough.h"
#include "platform/ui/look/Color.h"
#include "platform/ui/look/Image.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationBar.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/navigation/NavigationItem.h"
#include "platform/ui/presentation/AlertController.h"
#include "settings/SettingViewController.h"
#include "shared/AppState.h"
#include "shared/EntryRowCell.h"
#include "shared/FixedFolders.h"
#include "shared/ProgressPresenter.h"
#include "shared/SettingsKeys.h"

#include <QAbstractButton>
#include <QDebug>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QPushButton>

using namespace LibraryControls;

// Each helper gets a reference to this screen and, being owned through unique_ptr, lives exactly
// as long as it.
AudioDirectory::AudioDirectory(const QString &interfaceName, QObject *parent)
    : ui::ViewController(interfaceName, parent)
    , m_durations(std::make_unique<LibraryDurations>(*this))
    , m_editMode(std::make_unique<LibraryEditMode>(*this))
    , m_rowActions(std::make_unique<LibraryRowActions>(*this))
    , m_paste(std::make_unique<LibraryPaste>(*this))
    , m_fileJobs(std::make_unique<LibraryFileJobs>(*this))
    , m_documents(std::make_unique<LibraryDocuments>(*this))
    , m_sortPanel(std::make_unique<LibrarySortPanel>(*this))
    , m_iCloudSync(std::make_unique<LibraryICloudSync>(*this))
{
}

AudioDirectory::~AudioDirectory()
{
    // Removes the notification blocks that capture this, so none runs on a destroyed screen.
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

ui::TableView *AudioDirectory::tableViewFilesndFolder()
{
    // view() loads the interface on first use, and viewDidLoad is where m_table is created;
    // without this call the pointer can still be null.
    view();
    return m_table;
}

bool AudioDirectory::iCloudSyncOn() const
{
    // Read from user defaults on each call, so a change made in settings counts at the next call.
    return foundation::UserDefaults::standard().boolForKey(SettingsKeys::iCloudSync);
}

bool AudioDirectory::sendsToContainer() const
{
    // True only on a screen opened inside the iCloud mirror while sync is on.
    return iCloudSyncOn() && m_isIcloudSubFolder;
}

bool AudioDirectory::isRootFolder() const
{
    // cleanPath removes a trailing slash and dot segments, so the documents folder written with a
    // trailing slash still counts as the root.
    return QDir::cleanPath(m_currentPath) == FixedFolders::documents();
}

bool AudioDirectory::isInsideTrash() const
{
    return FixedFolders::isInside(m_currentPath, FixedFolders::Trash);
}

// ---------------------------------------------------------------------------------------------
// Names other screens call

void AudioDirectory::getAlltheFilesAndFolderFromDirectory()
{
    reloadFolder();
}
QStringList AudioDirectory::gethelistOfFileFromTheDirectory(const QString &folderPath) const
{
    return recentEntriesUnder(folderPath);
}
void AudioDirectory::gotoTheTrimingScreen()
{
    openTrimScreen();
}

// ---------------------------------------------------------------------------------------------
// Loading and appearing

void AudioDirectory::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    // A screen pushed by openFolder already has its path set; only a screen that has none defaults
    // to Documents.
    if (m_currentPath.isEmpty())
        m_currentPath = foundation::Paths::documentsDirectory();

    auto &center = foundation::NotificationCenter::defaultCenter();
    // Each block captures this; the destructor's removeObserver keeps the blocks from outliving
    // the screen.
    center.addObserver(this, QStringLiteral("DataUpdated"),
                       [this](const foundation::Notification &) { handleUpdatedData(); });
    center.addObserver(this, QStringLiteral("CHANGEVIEW"), [this](const foundation::Notification &) { changeView(); });
    center.addObserver(this, QStringLiteral("PASTEDATA"),
                       [this](const foundation::Notification &n) { m_paste->pasteDocpath(n.object.toString()); });
    center.addObserver(this, QStringLiteral("ADDZIPFILE"),
                       [this](const foundation::Notification &n) { m_fileJobs->addZipFile(n.object.toString()); });

    // The record panel is hidden on any screen inside the trash.
    if (isInsideTrash())
        outlet<QWidget>(QStringLiteral("recordingView"))->hide();

    // The table lives in its container from the interface file.
    auto *container = outlet<QWidget>(QStringLiteral("tableViewFilesndFolder"));
    m_table = new ui::TableView(container);
    m_table->setObjectName(QStringLiteral("libraryTable"));
    // Without a layout, the table is a child of the container but is not laid out by it.
    if (container->layout())
        container->layout()->addWidget(m_table);
    m_table->setBackgroundColor(ui::colorFromHex(QStringLiteral("080808")));
    m_table->setSeparatorStyle(ui::TableViewSeparatorStyle::None);
    m_table->setTintColor(ui::Colors::accent());
    m_table->setEditing(false, false);
    // An empty footer of no height, so the list ends at its last row.
    auto *footer = new QWidget;
    footer->setGeometry(0, 0, 0, 0);
    m_table->setTableFooterView(footer);
    m_table->setTableHeaderView(outlet<QWidget>(QStringLiteral("headerView")));
    // The data source and delegate are set again in viewWillAppear.
    m_table->setDataSource(this);
    m_table->setDelegate(this);

    outlet<QLabel>(QStringLiteral("lbl_trim"))->setText(loc("Trim"));
    outlet<QLabel>(QStringLiteral("lbl_downloadfiles"))->setText(loc("Download_Files"));
    m_editMode->panelDidLoad();
    // Pairs of outlet name and localization key; each listed button gets the text of its key.
    const std::pair<const char *, const char *> buttonTexts[] = {
        {"btn_Canel", "Cancel"}, {"cancelbtn", "cancelbtn"}, {"savebtn", "savebtn"}};
    for (const auto &[name, key] : buttonTexts)
        outlet<QAbstractButton>(QString::fromLatin1(name))->setText(loc(key));

    // Actions of the interface file's buttons.
    auto wire = [this](const char *name, std::function<void(QAbstractButton *)> action) {
        auto *button = outlet<QAbstractButton>(QString::fromLatin1(name));
        // The button itself is passed to the action, so an action such as select-all can change
        // that button.
        connect(button, &QAbstractButton::clicked, this, [button, action] { action(button); });
    };
    wire("btnRecord", [this](QAbstractButton *) { goToAddRecordingScreen(); });
    // The toolbar lies over the record panel; only its own buttons take clicks.
    ui::passClicksThroughEmptyArea(outlet<QWidget>(QStringLiteral("toolbar")));
    wire("btnedit", [this](QAbstractButton *) { m_editMode->btnEditClicked(); });
    wire("btnClose", [this](QAbstractButton *) { m_editMode->btnEditClicked(); });
    wire("btnSelectAll", [this](QAbstractButton *b) { m_editMode->btnSelectAllClick(b); });
    wire("btnDownload", [this](QAbstractButton *) { downloadFromCloud(); });
    wire("btnUploadFileDB", [this](QAbstractButton *) { cloudUploadButtonClicked(); });
    wire("btnEmail", [this](QAbstractButton *) { m_fileJobs->EmalBtnClicked(); });
    wire("btn_Canel", [this](QAbstractButton *) { hideDownloadOption(); });
    wire("btnCopy", [this](QAbstractButton *) { m_paste->copyThePath(); });
    wire("btnMove", [this](QAbstractButton *) { m_paste->BtnMoveClicked(); });
    wire("btnDelete", [this](QAbstractButton *) { m_rowActions->DelateTheDocument(); });
    ui::setImage(outlet<QAbstractButton>(QStringLiteral("btnRecord")), ui::Image::named(QStringLiteral("record_btn")));

    // Right button: empty the trash, or a new folder.
    ui::BarButtonItem *right = nullptr;
    // In the trash the button reads b_Empty. Both variants call addFolderToCurrentScreen, which
    // chooses between emptying the trash and adding a folder by m_isDeletedFolder.
    if (m_isDeletedFolder)
        right = new ui::BarButtonItem(loc("b_Empty"), ui::BarButtonItem::Style::Done,
                                      [this] { addFolderToCurrentScreen(); });
    else
        right = new ui::BarButtonItem(templateImage(QStringLiteral("add_folder")),
                                      [this] { addFolderToCurrentScreen(); });
    right->setObjectName(QStringLiteral("addFolderButton"));
    right->setTintColor(Qt::white);
    navigationItem()->setRightBarButtonItem(right);

    m_sortPanel->wire();
    m_sortPanel->setDefaultSortingButton();
    applyTitleAndLeftButton();

    // Only the root screen starts the requested copy, not the folder screens pushed from it.
    if (isRootFolder())
        m_iCloudSync->startRequestedCopy();

    // A refused microphone is said once per run; the recording screen says it again when
    // recording is asked for.
    QPointer<AudioDirectory> self(this);
    // The QPointer lets the queued block notice that the screen is gone before it presents the
    // alert.
    media::AudioSession::sharedInstance().requestRecordPermission([self](bool granted) {
        if (granted)
            return;
        foundation::Dispatch::mainAsync([self] {
            // The flag lives in shared app state, so across every screen the alert appears at most
            // once per run.
            if (!self || AppState::current().microphoneRefusalSaid)
                return;
            AppState::current().microphoneRefusalSaid = true;
            self->presentAlert(loc("MicrophoneAlert"), loc("MicrophoneMessage"), loc("Ok"));
        });
    });
}

void AudioDirectory::applyTitleAndLeftButton()
{
    const QString path = QDir::cleanPath(m_currentPath);
    // There are three cases. The root gets the app title and a settings button. The Private folder
    // gets the app title and a home button that returns to the root. Any other folder is titled
    // with its last path component and keeps the left button its opener set.
    if (isRootFolder()) {
        setTitle(loc("zwview_title"));
        auto *button = new QPushButton;
        button->setObjectName(QStringLiteral("settingButton"));
        button->setFlat(true);
        button->setFixedSize(32, 32);
        button->setIconSize(QSize(28, 28));
        setTemplateImage(button, QStringLiteral("setting"));
        connect(button, &QPushButton::clicked, this, &AudioDirectory::btnSettingClicked);
        navigationItem()->setLeftBarButtonItem(new ui::BarButtonItem(button));
    } else if (FixedFolders::isFolder(path, FixedFolders::Private)) {
        setTitle(loc("zwview_title"));
        QPushButton *button = backImageButton(QStringLiteral("homeButton"));
        connect(button, &QPushButton::clicked, this, &AudioDirectory::homeButtonpressed);
        navigationItem()->setLeftBarButtonItem(new ui::BarButtonItem(button));
    } else {
        setTitle(foundation::Paths::lastComponent(path));
    }
}

void AudioDirectory::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    // Makes sure the view, and with it m_table, exist before reloadData is called.
    view();
    m_table->reloadData();
    setTitle(isRootFolder() || FixedFolders::isFolder(m_currentPath, FixedFolders::Private)
                 ? loc("zwview_title")
                 : foundation::Paths::lastComponent(QDir::cleanPath(m_currentPath)));

    if (!ui::isPad()) {
        const int height = ui::screenSize().height();
        // Phones with a screen height of 812 or 896 get a 20-point bottom margin; every other
        // phone gets 0.
        const int bottom = (height == 812 || height == 896) ? 20 : 0;
        if (auto *layout = view()->layout())
            layout->setContentsMargins(0, 0, 0, bottom);
    }

    m_sortPanel->panelWillAppear();

    m_table->setDataSource(this);
    m_table->setDelegate(this);
    // Leaving edit mode here also brings the toolbar back and puts the edit panel away.
    setEditing(false, true);
    outlet<QWidget>(QStringLiteral("toolbar"))->show();
    // The edit panel is put away again if the file panel was left showing or the record panel was
    // left moved.
    if (outlet<QWidget>(QStringLiteral("fileOperationView"))->isVisible()
        || outlet<QWidget>(QStringLiteral("recordingView"))->x() != 0)
        m_editMode->hideEditView();
    m_editMode->clearSelection();
    // A pending copy selection is dropped each time the screen appears.
    m_paste->arrCopyPathWithName.clear();

    const bool sync = iCloudSyncOn();
    const bool iCloudScreen = sync && m_isIcloudSubFolder;
    if (iCloudScreen)
        m_iCloudSync->screenWillAppear();
    // std::exchange reads and clears the flag, so returning from settings reloads only the table,
    // once. With sync off, m_isSubFolder becomes true, so the iCloud row section is left out. With
    // sync on it becomes false, except that an iCloud screen not returning from settings keeps its
    // current value.
    if (std::exchange(m_settingsJustClosed, false)) {
        m_isSubFolder = iCloudScreen ? false : !sync;
        m_table->reloadData();
    } else {
        if (!iCloudScreen)
            m_isSubFolder = !sync;
        reloadFolder();
    }
    // The mirror refresh runs after the listing has been read or the table reloaded.
    if (iCloudScreen)
        m_iCloudSync->mirrorRefresh();

    LibraryControls::setBottomBarImage(outlet<QLabel>(QStringLiteral("imgbottum")));
    setTemplateImage(outlet<QAbstractButton>(QStringLiteral("btnedit")), QStringLiteral("edit_icn.png"));
    setTemplateImage(outlet<QAbstractButton>(QStringLiteral("btnDownload")), QStringLiteral("cloud_icn.png"));
    m_editMode->panelWillAppear();
    ui::setTintColor(outlet<QWidget>(QStringLiteral("btnsearchData")), Qt::white);
    auto *header = outlet<QWidget>(QStringLiteral("headerView"));
    header->setStyleSheet(QStringLiteral("QWidget#headerView { background-color: #000000; }"));
    header->setAttribute(Qt::WA_StyledBackground, true);
    if (auto *nav = navigationController()) {
        ui::NavigationBarAppearance appearance = nav->navigationBar()->standardAppearance();
        appearance.backgroundColor = ui::colorFromHex(QStringLiteral("000000"));
        nav->navigationBar()->setStandardAppearance(appearance);
    }

    // Any progress indicator still queued while the screen was away is hidden.
    ProgressPresenter::current().hideQueued();
}

// ---------------------------------------------------------------------------------------------
// Listing and sorting

void AudioDirectory::loadListing()
{
    arrDictFolder.clear();
    arrDictFiles.clear();
    // Rows show at once; lengths not cached yet are found off the main thread and fill in.
    FolderListing::Listing listing = FolderListing::read(m_currentPath, FolderListing::Durations::CachedDurations);
    // The unreadable alert shows once, then stays silent while the folder remains unreadable; the
    // next readable listing clears the flag so a later failure is told again.
    if (!listing.readable && !std::exchange(m_unreadableSaid, true) && isViewLoaded()) {
        presentAlert(loc("Library_UnreadableAlert_title"),
                     loc("Library_UnreadableAlert_message").arg(foundation::Paths::lastComponent(m_currentPath)),
                     loc("Ok"));
    } else if (listing.readable) {
        m_unreadableSaid = false;
    }
    // The count of names that could not be decoded comes from the listing; this flag is not
    // cleared here, so the alert does not repeat on later listings.
    if (listing.undecodable > 0 && !std::exchange(m_undecodableSaid, true) && isViewLoaded())
        presentAlert(loc("Library_BadNamesAlert_title"), loc("Library_BadNamesAlert_message").arg(listing.undecodable),
                     loc("Ok"));
    arrDictFolder = std::move(listing.folders);
    arrDictFiles = std::move(listing.files);
    // No row for a trash that is not there (a library that cannot be written has none).
    bool trashIsFolder = false;
    // m_trashShown decides whether numberOfRowsInSection gives the trash row one row or none.
    m_trashShown = foundation::FileManager::defaultManager().fileExists(FixedFolders::pathOf(FixedFolders::Trash),
                                                                        &trashIsFolder)
                   && trashIsFolder;
    // Setting the default sort button can lead to reloadTable, which does nothing while
    // m_suppressReload is set. The caller's own value is put back afterwards, so a suppression
    // already in place survives.
    const bool suppress = m_suppressReload;
    m_suppressReload = true;
    m_sortPanel->setDefaultSortingButton();
    m_suppressReload = suppress;
    // The durations helper is told after the lists are final, so it works on the new entries.
    m_durations->listed();
}

int AudioDirectory::pendingDurations() const
{
    return m_durations->pending();
}

void AudioDirectory::reloadTable()
{
    // Does nothing while suppressed or before viewDidLoad has built the table.
    if (m_suppressReload || !m_table)
        return;
    m_table->reloadData();
    // Reloading loses the table's selection, so in edit mode the selected rows are marked again.
    if (isEditing())
        m_editMode->restoreSelection();
}

void AudioDirectory::reloadFolder()
{
    view();
    loadListing();
    reloadTable();
    ProgressPresenter::current().hideQueued();
}

void AudioDirectory::excludeSortingFolders(const QString &key, bool ascending)
{
    // Sorts both lists in place by key and direction, then redraws unless reloads are suppressed.
    FolderListing::sort(arrDictFolder, arrDictFiles, key, ascending, m_currentPath);
    reloadTable();
}

QList<LibraryEntry> AudioDirectory::excludeiCloudAndPrivateFolderFromSorting()
{
    return FolderListing::takePinnedFolders(arrDictFolder, m_currentPath);
}

QStringList AudioDirectory::recentEntriesUnder(const QString &folderPath) const
{
    return FolderListing::recentEntriesUnder(folderPath, AppState::current().recentFiles.paths());
}

// ---------------------------------------------------------------------------------------------
// Table layout and rows

AudioDirectory::SectionKind AudioDirectory::sectionKind(int section) const
{
    // There are three layouts. A screen with m_isDeletedSubFolder has two sections: folders,
    // files. A subfolder screen has three: trash row, folders, files. The top screen has four:
    // iCloud row, trash row, folders, files. For example, section 2 holds folders on the top
    // screen but files on a subfolder screen.
    static const SectionKind withICloud[] = {SectionKind::ICloudRow, SectionKind::DeletedRow, SectionKind::Folders,
                                             SectionKind::Files};
    static const SectionKind topLevel[] = {SectionKind::DeletedRow, SectionKind::Folders, SectionKind::Files};
    static const SectionKind subFolder[] = {SectionKind::Folders, SectionKind::Files};
    // m_isDeletedSubFolder is checked before m_isSubFolder. openFolder sets it on every screen it
    // pushes, so pushed screens use the two-section layout.
    if (m_isDeletedSubFolder)
        return section >= 0 && section < 2 ? subFolder[section] : SectionKind::None;
    if (m_isSubFolder)
        return section >= 0 && section < 3 ? topLevel[section] : SectionKind::None;
    return section >= 0 && section < 4 ? withICloud[section] : SectionKind::None;
}

int AudioDirectory::folderSection() const
{
    // Must agree with sectionKind: folders sit at 0, 1 or 2 in the three layouts, and files follow
    // one section later.
    return m_isDeletedSubFolder ? 0 : (m_isSubFolder ? 1 : 2);
}

int AudioDirectory::fileSection() const
{
    return folderSection() + 1;
}

int AudioDirectory::numberOfSections(ui::TableView *)
{
    // These counts match the lengths of the three arrays in sectionKind; a larger section number
    // maps to None and has no rows.
    return m_isDeletedSubFolder ? 2 : (m_isSubFolder ? 3 : 4);
}

int AudioDirectory::numberOfRowsInSection(ui::TableView *tableView, int section)
{
    switch (sectionKind(section)) {
    case SectionKind::ICloudRow:
        // Fixed rows vanish in edit mode, so only folders and files can be selected.
        return tableView && tableView->isEditing() ? 0 : 1;
    case SectionKind::DeletedRow:
        // The trash row also needs m_trashShown from the last listing.
        return (tableView && tableView->isEditing()) || !m_trashShown ? 0 : 1;
    case SectionKind::Folders:
        return int(arrDictFolder.size());
    case SectionKind::Files:
        return int(arrDictFiles.size());
    case SectionKind::None:
        break;
    }
    return 0;
}

QString AudioDirectory::recordName(const ui::IndexPath &indexPath) const
{
    const SectionKind kind = sectionKind(indexPath.section);
    // Rows are bounds-checked, so an index path for a fixed row, or one past the end, gives an
    // empty name.
    if (kind == SectionKind::Folders && indexPath.row >= 0 && indexPath.row < arrDictFolder.size())
        return arrDictFolder.at(indexPath.row).name();
    if (kind == SectionKind::Files && indexPath.row >= 0 && indexPath.row < arrDictFiles.size())
        return arrDictFiles.at(indexPath.row).name();
    return QString();
}

ui::TableViewCell *AudioDirectory::cellForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath)
{
    // Each call builds a new cell as wide as the table's content; cells are not reused.
    auto *cell = new EntryRowCell(tableView->contentWidth());
    cell->setDelegate(this);
    switch (const SectionKind kind = sectionKind(indexPath.section)) {
    case SectionKind::ICloudRow:
        cell->showFixedFolder(FixedFolders::ICloudMirror, false);
        break;
    case SectionKind::DeletedRow:
        // The second argument is true only on a subfolder screen that is not a deleted-subfolder
        // screen.
        cell->showFixedFolder(FixedFolders::Trash, m_isSubFolder && !m_isDeletedSubFolder);
        break;
    case SectionKind::Folders:
        // at() is used here without a bounds check, so the row must be one the current counts
        // allow.
        cell->showFolder(arrDictFolder.at(indexPath.row), m_currentPath);
        cell->setRightButtons(m_rowActions->rightButtonsForFolder());
        cell->setMenuActions(m_rowActions->menuActions());
        break;
    case SectionKind::Files:
        cell->showFile(arrDictFiles.at(indexPath.row));
        cell->setRightButtons(m_rowActions->rightButtonsForFiles(cell));
        cell->setMenuActions(m_rowActions->menuActions());
        break;
    case SectionKind::None:
        (void)kind;
        break;
    }
    return cell;
}

bool AudioDirectory::canEditRowAtIndexPath(ui::TableView *, const ui::IndexPath &indexPath)
{
    const SectionKind kind = sectionKind(indexPath.section);
    return kind == SectionKind::Folders || kind == SectionKind::Files;
}

int AudioDirectory::heightForRowAtIndexPath(ui::TableView *, const ui::IndexPath &indexPath)
{
    // File rows are 55 high; folder rows and the fixed rows are 65.
    return sectionKind(indexPath.section) == SectionKind::Files ? 55 : 65;
}

void AudioDirectory::willDisplayCell(ui::TableView *, ui::TableViewCell *cell, const ui::IndexPath &)
{
    cell->setBackgroundColor(ui::colorFromHex(QStringLiteral("080808")));
}

void AudioDirectory::commitEditingStyle(ui::TableView *tableView, ui::TableViewCellEditingStyle style,
                                        const ui::IndexPath &indexPath)
{
    // Edit mode's selection list is reused to carry the one swiped name to removeFile.
    QStringList &selection = m_editMode->arrTemp;
    selection.clear();
    // Only the delete style goes further; any other style leaves the selection list empty.
    if (style != ui::TableViewCellEditingStyle::Delete)
        return;
    const QString name = recordName(indexPath);
    if (name.isEmpty())
        return;
    selection.append(name);
    m_rowActions->removeFile();
    m_editMode->clearSelection();

    // The lists follow the folder first, so the table's row count matches after the delete.
    const int before = numberOfRowsInSection(tableView, indexPath.section);
    // Suppressed because the table is updated below, either by an animated delete or by a full
    // reload.
    m_suppressReload = true;
    loadListing();
    m_suppressReload = false;
    // The row fades out only when the section lost exactly one row and a different entry now sits
    // at that path. For example, 5 files before and 4 after, with a new name at the row.
    // Otherwise, such as a failed delete or other changes in the folder, the whole table reloads.
    if (numberOfRowsInSection(tableView, indexPath.section) == before - 1 && recordName(indexPath) != name)
        tableView->deleteRowsAtIndexPaths({indexPath}, ui::TableViewRowAnimation::Fade);
    else
        tableView->reloadData();
    m_editMode->setTheFilemanagesButtons(selection);
}

void AudioDirectory::showResult(const FileOperationResult &result)
{
    // A result with no message shows nothing.
    if (result.hasMessage())
        presentAlert(result.title, result.message, loc("Ok"));
}

// ---------------------------------------------------------------------------------------------
// Edit mode and selection

void AudioDirectory::setEditing(bool editing, bool animated)
{
    if (m_table) {
        // Multiple selection is on only while editing.
        m_table->setAllowsMultipleSelectionDuringEditing(editing);
        m_table->setEditing(editing, animated);
        // A full reload lets the iCloud and trash rows disappear or come back with edit mode.
        m_table->reloadData();
    }
    ui::ViewController::setEditing(editing, animated);
}

// ---------------------------------------------------------------------------------------------
// Right bar button: new folder, or empty the trash

void AudioDirectory::addFolderToCurrentScreen()
{
    if (m_isDeletedFolder)
        m_rowActions->confirmEmptyTrash();
    else
        m_editMode->addNewFolderIn();
}

void AudioDirectory::presentAlert(const QString &title, const QString &message, const QString &button)
{
    auto *alert = ui::AlertController::create(title, message);
    alert->addAction(ui::AlertAction(button, ui::AlertAction::Style::Default));
    presentViewController(alert, true);
}

// ---------------------------------------------------------------------------------------------
// Taps and navigation

void AudioDirectory::didSelectRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath)
{
    const SectionKind kind = sectionKind(indexPath.section);
    if (isEditing()) {
        // In edit mode the iCloud and trash rows cannot be selected.
        if (kind != SectionKind::Folders && kind != SectionKind::Files) {
            qDebug() << "Selected Icloud";
            return;
        }
        // In edit mode a tap selects a row and never opens it.
        m_editMode->rowSelected(recordName(indexPath));
        return;
    }
    tableView->deselectRowAtIndexPath(indexPath, true);
    switch (kind) {
    case SectionKind::ICloudRow:
        openFolder(FixedFolders::ICloudMirror, FolderTap::ICloudRow);
        break;
    case SectionKind::DeletedRow:
        openFolder(FixedFolders::Trash, FolderTap::DeletedRow);
        break;
    case SectionKind::Folders:
        openFolder(recordName(indexPath), FolderTap::FolderRow);
        break;
    case SectionKind::Files:
        openFile(recordName(indexPath));
        break;
    case SectionKind::None:
        break;
    }
}

void AudioDirectory::didDeselectRowAtIndexPath(ui::TableView *, const ui::IndexPath &indexPath)
{
    m_editMode->rowDeselected(recordName(indexPath));
}

void AudioDirectory::openFolder(const QString &name, FolderTap tap)
{
    // An empty name, such as one from an out-of-range row, opens nothing.
    if (name.isEmpty())
        return;
    const QString target = foundation::Paths::appendingComponent(m_currentPath, name);
    // The Recents folder never opens as a listing screen.
    if (FixedFolders::isFolder(target, FixedFolders::Recents))
        return;
    // A real folder only: a link is never walked into.
    const auto attributes = foundation::FileManager::defaultManager().attributesOfItem(target);
    if (!attributes || !attributes->isDirectory)
        return;

    // A new screen is an iCloud screen when it is opened from the iCloud row, or from a folder row
    // of an iCloud screen. The sync helper is given the folder's name, or an empty name for the
    // mirror's top.
    const bool iCloudScreen = tap == FolderTap::ICloudRow || (tap == FolderTap::FolderRow && m_isIcloudSubFolder);
    if (iCloudScreen)
        LibraryICloudSync::enterFolder(tap == FolderTap::ICloudRow ? QString() : name);

    auto *next = new AudioDirectory(ui::isPad() ? QStringLiteral("AudioDirectory_ipad")
                                                : QStringLiteral("AudioDirectory"));
    next->setCurrentPath(target);
    // Every pushed screen gets both flags set, which gives it the two-section layout.
    next->setIsSubFolder(true);
    next->setIsDeletedSubFolder(true);
    next->setIsIcloudSubFolder(iCloudScreen);
    // Only the trash screen gets the empty-trash button.
    next->setIsDeletedFolder(tap == FolderTap::DeletedRow);

    QPushButton *back = backImageButton(QStringLiteral("backButton"));
    // The back button belongs to the new screen but calls this opener through a QPointer, so a
    // click after the opener is gone does nothing.
    QPointer<AudioDirectory> opener(this);
    connect(back, &QPushButton::clicked, this, [opener] {
        if (opener)
            opener->backButtonpressed();
    });
    next->navigationItem()->setLeftBarButtonItem(new ui::BarButtonItem(back));

    pushOrDiscard(navigationController(), next);
}

void AudioDirectory::openFile(const QString &name)
{
    if (name.isEmpty())
        return;
    const QString path = foundation::Paths::appendingComponent(m_currentPath, name);
    // A link is refused as in openFolder, with an alert that names it.
    if (const auto attributes = foundation::FileManager::defaultManager().attributesOfItem(path);
        attributes && attributes->isSymLink) {
        presentAlert(loc("Murmelo"), loc("Library_LinkAlert_message").arg(name), loc("Ok"));
        return;
    }
    const QString extension = foundation::Paths::pathExtension(name).toLower();
    // Zip files are offered for unzipping and are not added to recents.
    if (extension == QLatin1String("zip")) {
        m_fileJobs->offerUnzip(path);
        return;
    }
    // Every other file is added to recents before the type check, so a file that cannot be played
    // is recorded too.
    AppState::current().recentFiles.add(path);
    static const QStringList audio = {QStringLiteral("m4a"), QStringLiteral("wav"), QStringLiteral("mp3"),
                                      QStringLiteral("mp4"), QStringLiteral("caf"), QStringLiteral("aac")};
    // The extension was lowercased above, so a name ending in .WAV plays as wav.
    if (!audio.contains(extension)) {
        presentAlert(loc("Murmelo"), loc("RecorderMessage"), loc("Ok"));
        return;
    }
    auto *player = new MusicPlayerView(ui::isPad() ? QStringLiteral("MusicPlayerView_ipad")
                                                   : QStringLiteral("MusicPlayerView"));
    player->setStrSong(name);
    player->setStrSongPath(path);
    pushOrPresentSheet(player, [](ui::NavigationBar *bar) {
        const QColor accent = ui::Colors::accent();
        bar->setBarTintColor(Qt::black);
        bar->setTintColor(accent);
        bar->setTitleTextColor(accent);
    });
}

void AudioDirectory::pushOrPresentSheet(ui::ViewController *next, const std::function<void(ui::NavigationBar *)> &style)
{
    // When isPad is false the screen is pushed and style is not applied. Otherwise the screen is
    // shown in a form sheet inside its own navigation stack, styled by style if one is given.
    if (!ui::isPad()) {
        pushOrDiscard(navigationController(), next);
        return;
    }
    auto *stack = new ui::NavigationController(next);
    if (style)
        style(stack->navigationBar());
    stack->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::FormSheet);
    presentViewController(stack, true);
}

void AudioDirectory::backButtonpressed()
{
    // The sync helper is told on every back press, whether or not this is an iCloud screen.
    LibraryICloudSync::leaveFolder();
    if (auto *nav = navigationController())
        nav->popViewController(true);
}

void AudioDirectory::homeButtonpressed()
{
    if (auto *nav = navigationController())
        nav->popToRootViewController(true);
}

void AudioDirectory::trimMusic(ui::SwipeTableCell *sender)
{
    ui::IndexPath &swiped = m_rowActions->swipeIndexPath;
    // The swiped path is reset first, so a cell the table does not know leaves an empty path, and
    // openTrimScreen then shows the cannot-trim alert.
    swiped = ui::IndexPath();
    if (sender && m_table) {
        if (const auto ip = m_table->indexPathForCell(sender))
            swiped = *ip;
    }
    openTrimScreen();
}

void AudioDirectory::openTrimScreen()
{
    const ui::IndexPath swiped = m_rowActions->swipeIndexPath;
    // Only a file row can be trimmed; any other section gives an empty name and the alert.
    const QString name = sectionKind(swiped.section) == SectionKind::Files ? recordName(swiped) : QString();
    static const QStringList trimmable = {QStringLiteral("wav"), QStringLiteral("caf"), QStringLiteral("m4a"),
                                          QStringLiteral("mp4")};
    // The extension is compared as written, without lowercasing, so a name ending in .WAV is
    // refused here even though openFile plays it.
    if (name.isEmpty() || !trimmable.contains(foundation::Paths::pathExtension(name))) {
        presentAlert(loc("Trim"), loc("Mp3&aac_file_can't_trim"), QStringLiteral("OK"));
        return;
    }
    const QUrl source = QUrl::fromLocalFile(foundation::Paths::appendingComponent(m_currentPath, name));
    AudioTrimmerViewController::presentAudioTrimmerController(
        this, source, sendTrimData, name, m_currentPath,
        [](bool written, const QUrl &copy) { qDebug() << "Trim screen closed" << written << copy; });
}

void AudioDirectory::openDriveList(const QStringList &upload)
{
    auto *list = new DriveListVC;
    list->setCurrentPath(m_currentPath);
    // An empty list opens the drive list for download; a non-empty one passes the names to upload.
    if (!upload.isEmpty())
        list->setArrUpload(upload);
    list->setIsIcloudSubFolderForDrive(m_isIcloudSubFolder);
    pushOrDiscard(navigationController(), list);
}

void AudioDirectory::downloadFromCloud()
{
    openDriveList({});
}

void AudioDirectory::cloudUploadButtonClicked()
{
    m_editMode->hideEditView();
    // The selected names in arrTemp are read after hideEditView runs.
    openDriveList(m_editMode->arrTemp);
}

void AudioDirectory::hideDownloadOption()
{
    outlet<QWidget>(QStringLiteral("downloadView"))->hide();
    outlet<QWidget>(QStringLiteral("toolbar"))->show();
}

void AudioDirectory::scrollViewWillBeginDragging(ui::TableView *tableView)
{
    LibraryRowActions::hideSwipeButtons(tableView);
}

void AudioDirectory::scrollViewDidScroll(ui::TableView *tableView)
{
    if (!isViewLoaded())
        return;
    auto *download = outlet<QWidget>(QStringLiteral("downloadView"));
    // Scrolling closes the download panel and brings the toolbar back.
    if (download->isVisible())
        hideDownloadOption();
    // The sort panel hides while the list is scrolled away from its top, and comes back there.
    outlet<QWidget>(QStringLiteral("sortContanierView"))->setVisible(tableView->contentOffset() <= 0);
}

// ---------------------------------------------------------------------------------------------
// Other screens

void AudioDirectory::goToAddRecordingScreen()
{
    auto *recorder = new RecordingController;
    // The target folder is also stored in shared app state for the recording flow.
    AppState::current().actionFolder = m_currentPath;
    recorder->setStrCurrentPathFull(m_currentPath);
    recorder->setRecorderDelegate(this);
    // The recorder is told whether this is an iCloud screen.
    recorder->setSubFolder(m_isIcloudSubFolder);
    pushOrPresentSheet(recorder);
}

void AudioDirectory::btnSettingClicked()
{
    m_editMode->hideEditView();
    auto *settings = new SettingViewController;
    settings->setDelegate(this);
    // The flag makes the next viewWillAppear reload only the table instead of reading the folder
    // again.
    connect(settings, &SettingViewController::closed, this, [this] { m_settingsJustClosed = true; });
    pushOrDiscard(navigationController(), settings);
}

void AudioDirectory::changeView()
{
    // Reached from the CHANGEVIEW notification; before the view loads there are no outlets to
    // change.
    if (!isViewLoaded())
        return;
    outlet<QWidget>(QStringLiteral("encryptView"))->hide();
    m_documents->popView();
    outlet<QWidget>(QStringLiteral("toolbar"))->show();
}

void AudioDirectory::handleUpdatedData()
{
    reloadFolder();
}

void AudioDirectory::refreshTableData()
{
    reloadFolder();
}

// ---------------------------------------------------------------------------------------------
// Progress helpers

void AudioDirectory::showIndicator(const QString &text)
{
    ProgressPresenter::current().showAccentHud(text);
}

void AudioDirectory::showIndicatorInPicker(QWidget *)
{
    ProgressPresenter::current().showAccentHud(loc("Loading"));
}

void AudioDirectory::hideProgressView()
{
    // Hiding progress reloads the folder, and reloadFolder hides the queued progress itself.
    reloadFolder();
}
