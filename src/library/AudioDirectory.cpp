#include "library/AudioDirectory.h"

#include "audio/AudioTrimmerViewController.h"
#include "audio/MusicPlayerView.h"
#include "audio/RecordingController.h"
#include "cloud/DriveListVC.h"
#include "icloud/iCloud.h"
#include "cloud/PdfDocuments.h"
#include "icloud/CloudDocument.h"
#include "library/CameraPickerController.h"
#include "library/ContainerCopy.h"
#include "library/PasswordOverlay.h"
#include "platform/media/camera/CameraDevice.h"
#include "platform/ubiquity/FileCoordinator.h"
#include "platform/ubiquity/UbiquityContainer.h"
#include "library/ICloudMirror.h"
#include "platform/ui/table/RefreshControl.h"
#include "library/FolderListing.h"
#include "library/FileOperation.h"
#include "library/LibraryFileOperations.h"
#include "library/PasteJob.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/SafeName.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/probe/DurationProbe.h"
#include "platform/media/session/AudioSession.h"
#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/mail/MailAttachmentRules.h"
#include "platform/ui/mail/MailComposer.h"
#include "platform/ui/look/Animations.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/look/ClickThrough.h"
#include "platform/ui/look/Color.h"
#include "platform/ui/look/Image.h"
#include "platform/ui/navigation/NavigationBar.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/navigation/NavigationItem.h"
#include "platform/ui/app/Screen.h"
#include "platform/ui/table/SwipeTableCell.h"
#include "platform/ui/table/TableView.h"
#include "settings/SettingViewController.h"
#include "shared/AppState.h"
#include "shared/EntryRowCell.h"
#include "shared/FixedFolders.h"
#include "shared/LibraryLook.h"
#include "shared/ProgressPresenter.h"
#include "shared/SettingsKeys.h"
#include "shared/Utility.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>
#include <QMimeType>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>

#include <algorithm>
#include <cerrno>

namespace {

QString loc(const char *id)
{
    return foundation::localized(id);
}

AppState &state()
{
    return AppState::current();
}

QString documents()
{
    return FixedFolders::documents();
}

QString joined(const QString &folder, const QString &name)
{
    return foundation::Paths::appendingComponent(folder, name);
}

bool isSelected(const QAbstractButton *button)
{
    return button && button->property("selected").toBool();
}

void setSelected(QAbstractButton *button, bool selected)
{
    if (button)
        button->setProperty("selected", selected);
}

int tagOf(const QWidget *widget)
{
    return widget->property("tag").toInt();
}

// A control of the edit panel that is enabled only while something is selected: not those with
// tag 1, and not the panel's background picture (drawn greyed when disabled).
bool followsSelection(const QWidget *child)
{
    return tagOf(child) != 1 && child->objectName() != QLatin1String("imageView_CloudBG");
}

ui::Image templateImage(const QString &name)
{
    return ui::Image::named(name).withRenderingMode(ui::Image::RenderingMode::AlwaysTemplate);
}

void setTemplateImage(QAbstractButton *button, const QString &name, const QColor &tint = Qt::white)
{
    if (!button)
        return;
    ui::setTintColor(button, tint);
    ui::setImage(button, templateImage(name));
}

// Moves a widget to x, animated when animations are on.
void slideTo(QWidget *widget, int x, QEasingCurve::Type curve, std::function<void()> done = {})
{
    const QPoint target(x, widget->y());
    if (!ui::Animations::enabled()) {
        widget->move(target);
        if (done)
            done();
        return;
    }
    auto *animation = new QPropertyAnimation(widget, "pos");
    animation->setDuration(200);
    animation->setEasingCurve(curve);
    animation->setEndValue(target);
    if (done)
        QObject::connect(animation, &QAbstractAnimation::finished, widget, std::move(done));
    ui::Animations::start(animation);
}

// A plain button showing the image "back", as large as the image.
QPushButton *backImageButton(const QString &objectName)
{
    auto *button = new QPushButton;
    button->setObjectName(objectName);
    button->setFlat(true);
    const ui::Image image = templateImage(QStringLiteral("back"));
    button->setFixedSize(image.size().toSize());
    ui::setTintColor(button, Qt::white);
    ui::setBackgroundImage(button, image);
    return button;
}

// Pushes next onto the stack, animated; without a stack nothing shows it, so it goes.
void pushOrDiscard(ui::NavigationController *nav, ui::ViewController *next)
{
    if (nav)
        nav->pushViewController(next, true);
    else
        delete next;
}

} // namespace

AudioDirectory::AudioDirectory(const QString &interfaceName, QObject *parent)
    : ui::ViewController(interfaceName, parent)
    , m_durations(new media::AsyncDurationProbe(this))
{
    connect(m_durations, &media::AsyncDurationProbe::durationReady, this,
            [this](const QString &path, double seconds, bool) { durationFound(path, seconds); });
}

AudioDirectory::~AudioDirectory()
{
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

ui::TableView *AudioDirectory::tableViewFilesndFolder()
{
    view();
    return m_table;
}

bool AudioDirectory::iCloudSyncOn() const
{
    return foundation::UserDefaults::standard().boolForKey(SettingsKeys::iCloudSync);
}

bool AudioDirectory::isRootFolder() const
{
    return QDir::cleanPath(m_currentPath) == documents();
}

bool AudioDirectory::isInsideTrash() const
{
    return FixedFolders::isInside(m_currentPath, FixedFolders::Trash);
}

// ---------------------------------------------------------------------------------------------
// Names other screens call

void AudioDirectory::getAlltheFilesAndFolderFromDirectory() { reloadFolder(); }
QStringList AudioDirectory::gethelistOfFileFromTheDirectory(const QString &folderPath) const
{
    return recentEntriesUnder(folderPath);
}
void AudioDirectory::Editing() { toggleEditMode(); }
void AudioDirectory::setTheFilemanagesButtons(const QStringList &selection) { enableOperationButtons(selection); }
void AudioDirectory::btnSelectAllClick(QAbstractButton *sender) { toggleSelectAll(sender); }
void AudioDirectory::addFolderToCurrentScreen() { newFolderOrEmptyTrash(); }
void AudioDirectory::gotoTheTrimingScreen() { openTrimScreen(); }

// ---------------------------------------------------------------------------------------------
// Loading and appearing

void AudioDirectory::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    if (m_currentPath.isEmpty())
        m_currentPath = foundation::Paths::documentsDirectory();

    auto &center = foundation::NotificationCenter::defaultCenter();
    center.addObserver(this, QStringLiteral("DataUpdated"), [this](const foundation::Notification &) { handleUpdatedData(); });
    center.addObserver(this, QStringLiteral("CHANGEVIEW"), [this](const foundation::Notification &) { changeView(); });
    center.addObserver(this, QStringLiteral("PASTEDATA"), [this](const foundation::Notification &n) {
        pasteDocpath(n.object.toString());
    });
    center.addObserver(this, QStringLiteral("ADDZIPFILE"), [this](const foundation::Notification &n) {
        addZipFile(n.object.toString());
    });

    if (isInsideTrash())
        outlet<QWidget>(QStringLiteral("recordingView"))->hide();

    // The table lives in its container from the interface file.
    auto *container = outlet<QWidget>(QStringLiteral("tableViewFilesndFolder"));
    m_table = new ui::TableView(container);
    m_table->setObjectName(QStringLiteral("libraryTable"));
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
    m_table->setDataSource(this);
    m_table->setDelegate(this);

    const std::pair<const char *, const char *> texts[] = {
        {"lbl_trim", "Trim"}, {"lbl_downloadfiles", "Download_Files"}, {"lbl_copy", "Copy"},
        {"lbl_move", "Move"}, {"lbl_upload", "Upload"}, {"lbl_email", "Email"}, {"delete", "Delete"}};
    for (const auto &[name, key] : texts)
        outlet<QLabel>(QString::fromLatin1(name))->setText(loc(key));
    const std::pair<const char *, const char *> buttonTexts[] = {
        {"btn_Canel", "Cancel"}, {"cancelbtn", "cancelbtn"}, {"savebtn", "savebtn"}};
    for (const auto &[name, key] : buttonTexts)
        outlet<QAbstractButton>(QString::fromLatin1(name))->setText(loc(key));

    // Actions of the interface file's buttons.
    auto wire = [this](const char *name, std::function<void(QAbstractButton *)> action) {
        auto *button = outlet<QAbstractButton>(QString::fromLatin1(name));
        connect(button, &QAbstractButton::clicked, this, [button, action] { action(button); });
    };
    wire("btnRecord", [this](QAbstractButton *) { goToAddRecordingScreen(); });
    // The toolbar lies over the record panel; only its own buttons take clicks.
    ui::passClicksThroughEmptyArea(outlet<QWidget>(QStringLiteral("toolbar")));
    wire("btnedit", [this](QAbstractButton *) { btnEditClicked(); });
    wire("btnClose", [this](QAbstractButton *) { btnEditClicked(); });
    wire("btnSelectAll", [this](QAbstractButton *b) { toggleSelectAll(b); });
    wire("btnNameSort", [this](QAbstractButton *b) { sortByName(b); });
    wire("btnDateSort", [this](QAbstractButton *b) { sortByDate(b); });
    wire("btnSizeSort", [this](QAbstractButton *b) { sortBySize(b); });
    wire("btnDownload", [this](QAbstractButton *) { downloadFromCloud(); });
    wire("btnUploadFileDB", [this](QAbstractButton *) { cloudUploadButtonClicked(); });
    wire("btnEmail", [this](QAbstractButton *) { EmalBtnClicked(); });
    wire("btn_Canel", [this](QAbstractButton *) { hideDownloadOption(); });
    wire("btnCopy", [this](QAbstractButton *) { copyThePath(); });
    wire("btnMove", [this](QAbstractButton *) { BtnMoveClicked(); });
    wire("btnDelete", [this](QAbstractButton *) { DelateTheDocument(); });
    ui::setImage(outlet<QAbstractButton>(QStringLiteral("btnRecord")), ui::Image::named(QStringLiteral("record_btn")));
    setTemplateImage(outlet<QAbstractButton>(QStringLiteral("btnSelectAll")), QStringLiteral("without_select"));

    // Right button: empty the trash, or a new folder.
    ui::BarButtonItem *right = nullptr;
    if (m_isDeletedFolder)
        right = new ui::BarButtonItem(loc("b_Empty"), ui::BarButtonItem::Style::Done, [this] { newFolderOrEmptyTrash(); });
    else
        right = new ui::BarButtonItem(templateImage(QStringLiteral("add_folder")), [this] { newFolderOrEmptyTrash(); });
    right->setObjectName(QStringLiteral("addFolderButton"));
    right->setTintColor(Qt::white);
    navigationItem()->setRightBarButtonItem(right);

    setDefaultSortingButton();
    applyTitleAndLeftButton();

    if (isRootFolder()) {
        auto &defaults = foundation::UserDefaults::standard();
        if (!defaults.boolForKey(SettingsKeys::Iclound) && iCloud::hasContainer()
            && Utility::connectedToNetwork() && state().containerCopyRequested) {
            startQuery();
            state().containerCopyRequested = false;
        }
    }

    QPointer<AudioDirectory> self(this);
    media::AudioSession::sharedInstance().requestRecordPermission([self](bool granted) {
        if (granted)
            return;
        foundation::Dispatch::mainAsync([self] {
            if (self)
                self->presentAlert(loc("MicrophoneAlert"), loc("MicrophoneMessage"), loc("Ok"));
        });
    });
}

void AudioDirectory::applyTitleAndLeftButton()
{
    const QString path = QDir::cleanPath(m_currentPath);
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
    view();
    m_table->reloadData();
    setTitle(isRootFolder() || FixedFolders::isFolder(m_currentPath, FixedFolders::Private)
                 ? loc("zwview_title")
                 : foundation::Paths::lastComponent(QDir::cleanPath(m_currentPath)));

    if (!ui::isPad()) {
        const int height = ui::screenSize().height();
        const int bottom = (height == 812 || height == 896) ? 20 : 0;
        if (auto *layout = view()->layout())
            layout->setContentsMargins(0, 0, 0, bottom);
    }

    outlet<QAbstractButton>(QStringLiteral("btnNameSort"))->setText(loc("Name"));
    outlet<QAbstractButton>(QStringLiteral("btnDateSort"))->setText(loc("Date"));
    outlet<QAbstractButton>(QStringLiteral("btnSizeSort"))->setText(loc("Size"));
    resizeViewsForSortContainerView();
    foundation::Dispatch::after(500, this, [this] { resizeViewsForSortContainerView(); });

    m_table->setDataSource(this);
    m_table->setDelegate(this);
    // Leaving edit mode here also brings the toolbar back and puts the edit panel away.
    setEditing(false, true);
    outlet<QWidget>(QStringLiteral("toolbar"))->show();
    if (outlet<QWidget>(QStringLiteral("fileOperationView"))->isVisible()
        || outlet<QWidget>(QStringLiteral("recordingView"))->x() != 0)
        hideEditView();
    arrTemp.clear();
    selectedrowArr.clear();
    state().chosenPaths.clear();

    const bool sync = iCloudSyncOn();
    const bool iCloudScreen = sync && m_isIcloudSubFolder;
    if (iCloudScreen) {
        if (!m_refreshControl) {
            m_refreshControl = new ui::RefreshControl;
            m_refreshControl->setAction([this] { refreshCloudList(); });
            m_table->setRefreshControl(m_refreshControl);
        }
        iCloud::sharedCloud()->setDelegate(this);
        iCloud::sharedCloud()->setVerboseLogging(true);
        iCloud::sharedCloud()->setupNimbrelWithUbiquityContainer();
    }
    if (state().settingsJustClosed) {
        state().settingsJustClosed = false;
        m_isSubFolder = iCloudScreen ? false : !sync;
        m_table->reloadData();
    } else {
        if (!iCloudScreen)
            m_isSubFolder = !sync;
        reloadFolder();
    }
    if (iCloudScreen)
        mirrorRefresh();

    const QColor barGrey = ui::colorFromHex(QStringLiteral("1e1e1e"));
    for (const char *name : {"imgbottum", "imageView_CloudBG"}) {
        auto *label = outlet<QLabel>(QString::fromLatin1(name));
        ui::setTintColor(label, barGrey);
        ui::setImage(label, templateImage(QStringLiteral("bottom_bar.png")));
    }
    const std::pair<const char *, const char *> images[] = {
        {"btnedit", "edit_icn.png"}, {"btnDownload", "cloud_icn.png"}, {"btnClose", "close_btn.png"},
        {"btnCopy", "copy.png"}, {"btnMove", "move.png"}, {"btnUploadFileDB", "uplodtocloud.png"},
        {"btnEmail", "email.png"}};
    for (const auto &[name, image] : images)
        setTemplateImage(outlet<QAbstractButton>(QString::fromLatin1(name)), QString::fromLatin1(image));
    ui::setTintColor(outlet<QWidget>(QStringLiteral("btnsearchData")), Qt::white);
    setTemplateImage(outlet<QAbstractButton>(QStringLiteral("btnDelete")), QStringLiteral("trash"));
    auto *header = outlet<QWidget>(QStringLiteral("headerView"));
    header->setStyleSheet(QStringLiteral("QWidget#headerView { background-color: #000000; }"));
    header->setAttribute(Qt::WA_StyledBackground, true);
    if (auto *nav = navigationController()) {
        ui::NavigationBarAppearance appearance = nav->navigationBar()->standardAppearance();
        appearance.backgroundColor = ui::colorFromHex(QStringLiteral("000000"));
        nav->navigationBar()->setStandardAppearance(appearance);
    }

    ProgressPresenter::current().hideQueued();
}

void AudioDirectory::resizeViewsForSortContainerView()
{
    if (!isViewLoaded())
        return;
    auto *container = outlet<QWidget>(QStringLiteral("sortContanierView"));
    auto *header = outlet<QWidget>(QStringLiteral("headerView"));
    const int width = view()->width();
    container->setGeometry(0, 0, width, view()->height());
    const int third = width / 3;
    const int height = header->height();
    const char *names[] = {"btnNameSort", "btnDateSort", "btnSizeSort"};
    for (int i = 0; i < 3; ++i)
        outlet<QWidget>(QString::fromLatin1(names[i]))
            ->setGeometry(i * third, 0, i < 2 ? third : width - 2 * third, height);
}

// ---------------------------------------------------------------------------------------------
// Listing and sorting

void AudioDirectory::loadListing()
{
    arrDictFolder.clear();
    arrDictFiles.clear();
    // Rows show at once; lengths not cached yet are found off the main thread and fill in.
    FolderListing::Listing listing = FolderListing::read(m_currentPath, FolderListing::Durations::CachedDurations);
    if (!listing.readable && !std::exchange(m_unreadableSaid, true) && isViewLoaded()) {
        presentAlert(loc("Library_UnreadableAlert_title"),
                     loc("Library_UnreadableAlert_message").arg(foundation::Paths::lastComponent(m_currentPath)), loc("Ok"));
    } else if (listing.readable) {
        m_unreadableSaid = false;
    }
    if (listing.undecodable > 0 && !std::exchange(m_undecodableSaid, true) && isViewLoaded())
        presentAlert(loc("Library_BadNamesAlert_title"), loc("Library_BadNamesAlert_message").arg(listing.undecodable),
                     loc("Ok"));
    arrDictFolder = std::move(listing.folders);
    arrDictFiles = std::move(listing.files);
    for (const QString &path : std::as_const(listing.unprobed)) {
        if (const auto known = m_durations->request(path))
            durationFound(path, known->seconds);
    }
    const bool suppress = m_suppressReload;
    m_suppressReload = true;
    setDefaultSortingButton();
    m_suppressReload = suppress;
}

int AudioDirectory::pendingDurations() const
{
    return m_durations->pendingCount();
}

void AudioDirectory::durationFound(const QString &path, double seconds)
{
    const QString name = foundation::Paths::lastComponent(path);
    if (path != joined(m_currentPath, name))
        return;   // a file of a folder shown before

    for (int row = 0; row < arrDictFiles.size(); ++row) {
        LibraryEntry &entry = arrDictFiles[row];
        if (entry.name() != name || !entry.isDurationPending())
            continue;
        entry.setDurationSeconds(seconds);
        // Only the row's length changes: the table (and a selection in edit mode) stays as it is.
        if (m_table) {
            if (ui::TableViewCell *cell = m_table->cellForRowAtIndexPath(ui::IndexPath(fileSection(), row)))
                if (auto *label = cell->findChild<QLabel *>(QStringLiteral("durationLabel")))
                    label->setText(entry.durationText());
        }
    }
}

void AudioDirectory::reloadTable()
{
    if (m_suppressReload || !m_table)
        return;
    m_table->reloadData();
    if (isEditing())
        restoreSelection();
}

void AudioDirectory::restoreSelection()
{
    // The ticks show what is selected: names still listed are ticked again, the others leave
    // the selection, and the buttons follow.
    QStringList kept;
    const struct {
        int section;
        const QList<LibraryEntry> &entries;
    } groups[] = {{folderSection(), arrDictFolder}, {fileSection(), arrDictFiles}};
    for (const QString &name : std::as_const(arrTemp)) {
        for (const auto &group : groups) {
            for (int row = 0; row < group.entries.size(); ++row) {
                if (group.entries.at(row).name() == name && !kept.contains(name)) {
                    m_table->selectRowAtIndexPath(ui::IndexPath(group.section, row), false);
                    kept << name;
                }
            }
        }
    }
    arrTemp = kept;
    for (qsizetype i = selectedrowArr.size() - 1; i >= 0; --i)
        if (!kept.contains(selectedrowArr.at(i)))
            selectedrowArr.removeAt(i);
    enableOperationButtons(arrTemp);
}

void AudioDirectory::reloadFolder()
{
    view();
    loadListing();
    reloadTable();
    ProgressPresenter::current().hideQueued();
}

QAbstractButton *AudioDirectory::sortButton(const QString &key)
{
    if (key == FolderListing::kModDate)
        return outlet<QAbstractButton>(QStringLiteral("btnDateSort"));
    if (key == FolderListing::kSize)
        return outlet<QAbstractButton>(QStringLiteral("btnSizeSort"));
    return outlet<QAbstractButton>(QStringLiteral("btnNameSort"));
}

void AudioDirectory::setDefaultSortingButton()
{
    for (const QString &key : {FolderListing::kFileName, FolderListing::kModDate, FolderListing::kSize})
        ui::setTintColor(sortButton(key), Qt::white);
    const auto order = FolderListing::sortOrderForValue(
        foundation::UserDefaults::standard().integerForKey(SettingsKeys::Sort));
    if (!order.active)
        return;
    // A selected button sorts ascending.
    setSelected(sortButton(order.key), order.ascending);
    sortBy(order.key, nullptr);
}

void AudioDirectory::sortBy(const QString &key, QAbstractButton *sender)
{
    QAbstractButton *button = sortButton(key);
    if (sender) {
        // Each tap turns the direction round and stores it.
        const bool ascending = !isSelected(button);
        auto &defaults = foundation::UserDefaults::standard();
        defaults.setInteger(SettingsKeys::Sort, int(FolderListing::sortFor(key, ascending)));
        defaults.synchronize();
        setSelected(button, ascending);
    }
    excludeSortingFolders(key, isSelected(button));
    applySortImages(button);
}

void AudioDirectory::sortByName(QAbstractButton *sender)
{
    sortBy(FolderListing::kFileName, sender);
}

void AudioDirectory::sortByDate(QAbstractButton *sender)
{
    sortBy(FolderListing::kModDate, sender);
}

void AudioDirectory::sortBySize(QAbstractButton *sender)
{
    sortBy(FolderListing::kSize, sender);
}

void AudioDirectory::applySortImages(QAbstractButton *active)
{
    for (const char *name : {"btnNameSort", "btnDateSort", "btnSizeSort"}) {
        auto *button = outlet<QAbstractButton>(QString::fromLatin1(name));
        if (button == active) {
            setTemplateImage(button, isSelected(button) ? QStringLiteral("sorting_arrow_down.png")
                                                        : QStringLiteral("sorting_arrow_up.png"));
        } else {
            ui::setImage(button, ui::Image());
            button->setIcon(QIcon());
        }
    }
}

void AudioDirectory::excludeSortingFolders(const QString &key, bool ascending)
{
    FolderListing::sort(arrDictFolder, arrDictFiles, key, ascending, m_currentPath);
    reloadTable();
}

QList<LibraryEntry> AudioDirectory::excludeiCloudAndPrivateFolderFromSorting()
{
    return FolderListing::takePinnedFolders(arrDictFolder, m_currentPath);
}

QStringList AudioDirectory::recentEntriesUnder(const QString &folderPath) const
{
    return FolderListing::recentEntriesUnder(folderPath, state().recentFiles.paths());
}

// ---------------------------------------------------------------------------------------------
// Table layout and rows

AudioDirectory::SectionKind AudioDirectory::sectionKind(int section) const
{
    static const SectionKind withICloud[] = {SectionKind::ICloudRow, SectionKind::DeletedRow, SectionKind::Folders,
                                             SectionKind::Files};
    static const SectionKind topLevel[] = {SectionKind::DeletedRow, SectionKind::Folders, SectionKind::Files};
    static const SectionKind subFolder[] = {SectionKind::Folders, SectionKind::Files};
    if (m_isDeletedSubFolder)
        return section >= 0 && section < 2 ? subFolder[section] : SectionKind::None;
    if (m_isSubFolder)
        return section >= 0 && section < 3 ? topLevel[section] : SectionKind::None;
    return section >= 0 && section < 4 ? withICloud[section] : SectionKind::None;
}

int AudioDirectory::folderSection() const
{
    return m_isDeletedSubFolder ? 0 : (m_isSubFolder ? 1 : 2);
}

int AudioDirectory::fileSection() const
{
    return folderSection() + 1;
}

int AudioDirectory::numberOfSections(ui::TableView *)
{
    return m_isDeletedSubFolder ? 2 : (m_isSubFolder ? 3 : 4);
}

int AudioDirectory::numberOfRowsInSection(ui::TableView *tableView, int section)
{
    switch (sectionKind(section)) {
    case SectionKind::ICloudRow:
    case SectionKind::DeletedRow:
        return tableView && tableView->isEditing() ? 0 : 1;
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
    if (kind == SectionKind::Folders && indexPath.row >= 0 && indexPath.row < arrDictFolder.size())
        return arrDictFolder.at(indexPath.row).name();
    if (kind == SectionKind::Files && indexPath.row >= 0 && indexPath.row < arrDictFiles.size())
        return arrDictFiles.at(indexPath.row).name();
    return QString();
}

ui::TableViewCell *AudioDirectory::cellForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath)
{
    auto *cell = new EntryRowCell(tableView->contentWidth());
    cell->setDelegate(this);
    switch (const SectionKind kind = sectionKind(indexPath.section)) {
    case SectionKind::ICloudRow:
        cell->showFixedFolder(FixedFolders::ICloudMirror, false);
        break;
    case SectionKind::DeletedRow:
        cell->showFixedFolder(FixedFolders::Trash, m_isSubFolder && !m_isDeletedSubFolder);
        break;
    case SectionKind::Folders:
        cell->showFolder(arrDictFolder.at(indexPath.row), m_currentPath);
        cell->setRightButtons(rightButtonsForFolder());
        break;
    case SectionKind::Files:
        cell->showFile(arrDictFiles.at(indexPath.row));
        cell->setRightButtons(rightButtonsForFiles(cell));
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
    return sectionKind(indexPath.section) == SectionKind::Files ? 55 : 65;
}

void AudioDirectory::willDisplayCell(ui::TableView *, ui::TableViewCell *cell, const ui::IndexPath &)
{
    cell->setBackgroundColor(ui::colorFromHex(QStringLiteral("080808")));
}

void AudioDirectory::commitEditingStyle(ui::TableView *tableView, ui::TableViewCellEditingStyle style,
                                        const ui::IndexPath &indexPath)
{
    arrTemp.clear();
    if (style != ui::TableViewCellEditingStyle::Delete)
        return;
    const QString name = recordName(indexPath);
    if (name.isEmpty())
        return;
    arrTemp.append(name);
    removeFile();
    arrTemp.clear();
    selectedrowArr.clear();

    // The lists follow the folder first, so the table's row count matches after the delete.
    const int before = numberOfRowsInSection(tableView, indexPath.section);
    m_suppressReload = true;
    loadListing();
    m_suppressReload = false;
    if (numberOfRowsInSection(tableView, indexPath.section) == before - 1
        && recordName(indexPath) != name)
        tableView->deleteRowsAtIndexPaths({indexPath}, ui::TableViewRowAnimation::Fade);
    else
        tableView->reloadData();
    enableOperationButtons(arrTemp);
}

// ---------------------------------------------------------------------------------------------
// Swipe buttons and side actions

namespace {

ui::SwipeButton *swipeButton(const QString &objectName, const char *textId, const QString &image, bool isTemplate,
                             const QColor &background, ui::SwipeButton::Callback callback)
{
    auto *button = new ui::SwipeButton(QString(), background, std::move(callback));
    button->setObjectName(objectName);
    button->setToolTip(loc(textId));
    button->setAccessibleName(loc(textId));
    button->setIconSize(QSize(24, 24));
    ui::setTintColor(button, Qt::white);
    ui::setImage(button, isTemplate ? templateImage(image) : ui::Image::named(image));
    return button;
}

} // namespace

bool AudioDirectory::takeSwipedRow(ui::SwipeTableCell *cell)
{
    if (!cell || !m_table)
        return false;
    const auto ip = m_table->indexPathForCell(cell);
    if (!ip)
        return false;
    swipeIndexPath = *ip;
    addTheItemIntoTempArray();
    return true;
}

QList<ui::SwipeButton *> AudioDirectory::rightButtonsForFolder()
{
    QPointer<AudioDirectory> self(this);
    QList<ui::SwipeButton *> buttons;
    buttons << swipeButton(QStringLiteral("swipeDelete"), "swipe_delete", QStringLiteral("action7-trash"), false,
                           ui::colorFromHex(QStringLiteral("ea3542")), [self](ui::SwipeTableCell *cell) {
                               if (self && self->takeSwipedRow(cell)) {
                                   self->DelateTheDocument();
                                   self->reloadFolder();
                               }
                               return true;
                           });
    if (m_isDeletedFolder)
        return buttons;
    buttons << swipeButton(QStringLiteral("swipeRename"), "swipe_rename", QStringLiteral("action7-rename.png"), true,
                           Qt::transparent, [self](ui::SwipeTableCell *cell) {
                               if (self)
                                   self->btnsiderenameClicked(cell);
                               return true;
                           });
    return buttons;
}

QList<ui::SwipeButton *> AudioDirectory::rightButtonsForFiles(ui::SwipeTableCell *cell)
{
    if (cell)
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Default);
    QList<ui::SwipeButton *> buttons = rightButtonsForFolder();
    QPointer<AudioDirectory> self(this);
    if (m_isDeletedFolder) {
        buttons << swipeButton(QStringLiteral("swipeMove"), "swipe_move", QStringLiteral("icMove"), false,
                               Qt::transparent, [self](ui::SwipeTableCell *c) {
                                   if (self)
                                       self->btnsidemoveClicked(c);
                                   return true;
                               });
        return buttons;
    }
    buttons << swipeButton(QStringLiteral("swipeTrim"), "swipe_trim", QStringLiteral("action7-trim.png"), true,
                           Qt::transparent, [self](ui::SwipeTableCell *c) {
                               if (!self || !self->m_table || !self->m_table->indexPathForCell(c))
                                   return true;
                               self->m_table->setEditing(false, true);
                               self->trimMusic(c);
                               return true;
                           });
    buttons << swipeButton(QStringLiteral("swipeOpenIn"), "swipe_openIn", QStringLiteral("action7-share.png"), true,
                           Qt::transparent, [self](ui::SwipeTableCell *c) {
                               if (self)
                                   self->btnsideCopyClicked(c);
                               return true;
                           });
    return buttons;
}

void AudioDirectory::addTheItemIntoTempArray()
{
    arrTemp.clear();
    const SectionKind kind = sectionKind(swipeIndexPath.section);
    if (kind == SectionKind::Folders || kind == SectionKind::Files) {
        const QString name = recordName(swipeIndexPath);
        if (!name.isEmpty())
            strZipfileName = name;
    }
    arrTemp.append(strZipfileName);
}

void AudioDirectory::btnsiderenameClicked(ui::SwipeTableCell *sender)
{
    if (takeSwipedRow(sender))
        RenameTheDocuMentType();
}

void AudioDirectory::btnsidemoveClicked(ui::SwipeTableCell *sender)
{
    if (takeSwipedRow(sender))
        BtnMoveClicked();
}

void AudioDirectory::btnsideCopyClicked(ui::SwipeTableCell *sender)
{
    if (takeSwipedRow(sender))
        shareLeaflet(nullptr);
}

void AudioDirectory::shareLeaflet(QWidget *sender)
{
    if (arrTemp.isEmpty())
        return;
    const QString path = joined(m_currentPath, arrTemp.constFirst());
    bool isDirectory = false;
    if (!foundation::FileManager::defaultManager().fileExists(path, &isDirectory) || isDirectory)
        return;
    // The menu of the desktop's applications for the file; the chosen one gets the file itself.
    delete docController;
    docController = ui::DocumentInteractionController::interactionControllerWithURL(QUrl::fromLocalFile(path), this);
    docController->setDelegate(this);
    // Without a sender the menu opens under the swiped row, where the user's pointer is.
    QWidget *anchor = sender;
    if (!anchor && m_table)
        anchor = m_table->cellForRowAtIndexPath(swipeIndexPath);
    const QRect rect = anchor ? QRect(anchor->mapTo(view(), QPoint(0, 0)), anchor->size()) : QRect();
    docController->presentOptionsMenuFromRect(rect, view(), true);
}

// ---------------------------------------------------------------------------------------------
// Rename and delete

void AudioDirectory::RenameTheDocuMentType()
{
    if (arrTemp.isEmpty())
        return;
    const QString oldName = arrTemp.constFirst();
    state().actionFolder = m_currentPath;
    state().folderType = FolderType::Rename;
    const bool folderRow = sectionKind(swipeIndexPath.section) == SectionKind::Folders;
    auto *alert = ui::AlertController::create(loc(folderRow ? "Rename_Folder" : "Rename_Audio"), loc("Add_Rename_subtitle"));
    const QString shown = foundation::Paths::pathExtension(oldName).isEmpty()
        ? oldName
        : foundation::Paths::deletingPathExtension(oldName);
    alert->addTextField([shown](QLineEdit *field) { field->setText(shown); });
    QPointer<ui::AlertController> guard(alert);
    QPointer<AudioDirectory> self(this);
    const QString folder = m_currentPath;
    alert->addAction(ui::AlertAction(loc("OK"), ui::AlertAction::Style::Default, [self, guard, oldName, folder] {
        // The answer counts only for the folder and entry it was asked about.
        if (!self || !guard || guard->textFields().isEmpty() || self->m_currentPath != folder)
            return;
        self->arrTemp = QStringList{oldName};
        self->renameTheFileWithPath(guard->textFields().constFirst()->text());
    }));
    alert->addAction(ui::AlertAction(loc("cancelbtn"), ui::AlertAction::Style::Cancel));
    presentViewController(alert, true);
}

void AudioDirectory::renameTheFileWithPath(const QString &typed)
{
    hideEditView();
    if (arrTemp.isEmpty())
        return;
    const QString oldName = arrTemp.constFirst();
    const FileOperationResult result = LibraryFileOperations::rename(m_currentPath, oldName, typed, state().recentFiles);
    if (result.hasMessage()) {
        showResult(result);
        return;
    }
    arrTemp.clear();
    if (result.path.isEmpty())
        return;   // the same name
    if (iCloudSyncOn() && m_isIcloudSubFolder)
        ICloudMirror::renameDocument(iCloud::sharedCloud(), oldName, foundation::Paths::lastComponent(result.path));
    reloadFolder();
}

void AudioDirectory::DelateTheDocument()
{
    hideEditView();
    if (arrTemp.isEmpty())
        return;
    const char *title = m_isDeletedFolder ? "One_Delete"
        : m_isSubFolder                   ? "Move_Delete"
        : m_isIcloudSubFolder             ? "One_Delete"
                                          : "Move_Delete";
    auto *alert = ui::AlertController::create(loc(title), QString());
    QPointer<AudioDirectory> self(this);
    const QStringList selection = arrTemp;
    alert->addAction(ui::AlertAction(loc("alert_btnNo"), ui::AlertAction::Style::Default, [self] {
        if (self && self->m_isSubFolder && self->isEditing())
            self->btnEditClicked();
    }));
    alert->addAction(ui::AlertAction(loc("alert_btnYes"), ui::AlertAction::Style::Default, [self, selection] {
        if (!self)
            return;
        self->arrTemp = selection;
        self->confirmDelete();
    }));
    presentViewController(alert, true);
}

void AudioDirectory::confirmDelete()
{
    removeFile();
    arrTemp.clear();
    selectedrowArr.clear();
    if (m_isSubFolder && isEditing())
        btnEditClicked();
    reloadFolder();
}

// ---------------------------------------------------------------------------------------------
// Copy and move

void AudioDirectory::copyThePath()
{
    startCopyOrMove(DocumentType::Copy);
}

void AudioDirectory::BtnMoveClicked()
{
    startCopyOrMove(DocumentType::Move);
}

void AudioDirectory::startCopyOrMove(DocumentType kind)
{
    // The trash's move is how entries come back, whatever folders the trash holds.
    if (arrDictFolder.isEmpty() && !(kind == DocumentType::Move && m_isDeletedFolder)) {
        if (kind == DocumentType::Copy)
            Utility::showAlrtWithTitle(QStringLiteral("Copy Error"), QStringLiteral("No folder to copy files"));
        else
            Utility::showAlrtWithTitle(QStringLiteral("Move Error"), QStringLiteral("No folder to move files"));
        return;
    }
    if (arrTemp.isEmpty())
        return;
    state().pasteKind = kind;
    getTheSourcePath();
    hideEditView();
}

void AudioDirectory::getTheSourcePath()
{
    setEditing(false, true);
    state().chosenPaths.clear();
    for (const QString &name : std::as_const(arrTemp))
        state().chosenPaths.append(joined(m_currentPath, name));

    auto *chooser = new FileOperation;
    auto *stack = new ui::NavigationController(chooser);
    stack->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::FullScreen);
    stack->navigationBar()->setBarTintColor(ui::colorFromHex(QStringLiteral("000000")));
    stack->navigationBar()->setTitleTextColor(Qt::white);
    m_chooser = stack;
    presentViewController(stack, true);
}

void AudioDirectory::pasteDocpath(const QString &destination)
{
    // Every library screen hears the post; the one that presented the chooser pastes.
    ui::ViewController *presenter = m_chooser ? m_chooser->presentingViewController() : nullptr;
    if (!presenter || presenter->presentedViewController() != m_chooser)
        return;
    hideEditView();
    if (destination.isEmpty() || PasteJob::running())
        return;
    const QStringList sources = state().chosenPaths;
    const LibraryFileOperations::PasteCheck check = LibraryFileOperations::checkPaste(sources, destination);
    const DocumentType kind = state().pasteKind;
    // What a move takes out of the recent list, read while the sources are still there.
    QHash<QString, QStringList> recentBelow;
    if (kind == DocumentType::Move)
        for (const QString &source : check.sources)
            recentBelow.insert(source, recentEntriesUnder(source));
    for (const QString &source : check.sources)
        ICloudMirror::sendPastedItem(source, joined(destination, foundation::Paths::lastComponent(source)));
    if (check.sources.isEmpty()) {
        finishPaste(check.refusal, {}, {}, recentBelow);
        return;
    }
    const FileOperationResult refusal = check.refusal;
    PasteJob::start(
        this,
        [sources = check.sources, destination, kind](QStringList *handled) {
            return LibraryFileOperations::paste(sources, destination, kind, handled);
        },
        [this, refusal, recentBelow](const FileOperationResult &result, const QStringList &handled) {
            finishPaste(refusal, result, handled, recentBelow);
        });
}

void AudioDirectory::finishPaste(const FileOperationResult &refusal, const FileOperationResult &result,
                                 const QStringList &handled, const QHash<QString, QStringList> &recentBelow)
{
    AppState &shared = state();
    for (const QString &source : handled) {
        shared.chosenPaths.removeOne(source);
        if (shared.pasteKind == DocumentType::Move)
            shared.recentFiles.remove(source, recentBelow.value(source));
    }
    if (shared.pasteKind == DocumentType::Move && !handled.isEmpty())
        shared.recentFiles.store();
    if (isViewLoaded())
        reloadFolder();
    const FileOperationResult &problem = result.hasMessage() ? result : refusal;
    if (problem.hasMessage() || !result.ok) {
        showAlert(problem.title, problem.message);
        return;
    }
    shared.lastPasteSucceeded = true;
    shared.chosenPaths.clear();
}

void AudioDirectory::removeFile()
{
    if (iCloudSyncOn() && m_isIcloudSubFolder)
        for (const QString &name : arrTemp)
            DeleteToFile(name);
    const FileOperationResult result = m_isDeletedFolder
        ? LibraryFileOperations::removeForGood(m_currentPath, arrTemp, state().recentFiles)
        : LibraryFileOperations::moveToTrash(m_currentPath, arrTemp);
    showResult(result);
}

void AudioDirectory::showResult(const FileOperationResult &result)
{
    if (result.hasMessage())
        presentAlert(result.title, result.message, loc("Ok"));
}

// ---------------------------------------------------------------------------------------------
// Edit mode and selection

void AudioDirectory::setEditing(bool editing, bool animated)
{
    if (m_table) {
        m_table->setAllowsMultipleSelectionDuringEditing(editing);
        m_table->setEditing(editing, animated);
        m_table->reloadData();
    }
    ui::ViewController::setEditing(editing, animated);
}

void AudioDirectory::btnEditClicked()
{
    toggleEditMode();
}

void AudioDirectory::toggleEditMode()
{
    auto *selectAll = outlet<QAbstractButton>(QStringLiteral("btnSelectAll"));
    setTemplateImage(selectAll, QStringLiteral("edit_tab_btn_select_all"));
    arrTemp.clear();
    selectedrowArr.clear();
    setSelected(selectAll, false);

    if (!isEditing()) {
        showEditView();
        arrTemp.clear();
        m_table->setAllowsMultipleSelectionDuringEditing(true);
        setEditing(true, true);
        outlet<QWidget>(QStringLiteral("toolbar"))->hide();
        const auto children = outlet<QWidget>(QStringLiteral("fileOperationView"))->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        for (QWidget *child : children)
            child->setEnabled(!followsSelection(child));
    } else {
        setEditing(false, true);
        outlet<QWidget>(QStringLiteral("toolbar"))->show();
        hideEditView();
    }
}

void AudioDirectory::showEditView()
{
    auto *panel = outlet<QWidget>(QStringLiteral("fileOperationView"));
    auto *recording = outlet<QWidget>(QStringLiteral("recordingView"));
    QWidget *root = view();
    const int width = root->width();
    int y = recording->mapTo(root, QPoint(0, 0)).y();
    if (ui::screenSize().height() > 812)
        y += 5;
    panel->setParent(root);
    panel->setGeometry(-width, y, width, panel->height());
    panel->show();
    panel->raise();
    slideTo(panel, 0, QEasingCurve::InQuad);
    slideTo(recording, width, QEasingCurve::InQuad);
}

void AudioDirectory::hideEditView()
{
    if (!isViewLoaded())
        return;
    auto *panel = outlet<QWidget>(QStringLiteral("fileOperationView"));
    auto *recording = outlet<QWidget>(QStringLiteral("recordingView"));
    auto *selectAll = outlet<QAbstractButton>(QStringLiteral("btnSelectAll"));
    const int width = view()->width();
    slideTo(recording, 0, QEasingCurve::OutQuad);
    slideTo(panel, -width, QEasingCurve::OutQuad, [panel, selectAll] {
        panel->hide();
        setTemplateImage(selectAll, QStringLiteral("without_select"));
    });
}

void AudioDirectory::setPanelButtonsEnabled(const QStringList &objectNames, bool enabled)
{
    for (const QString &name : objectNames)
        outlet<QWidget>(name)->setEnabled(enabled);
}

void AudioDirectory::enableOperationButtons(const QStringList &selection)
{
    const auto children = outlet<QWidget>(QStringLiteral("fileOperationView"))->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *child : children)
        child->setEnabled(!followsSelection(child) || !selection.isEmpty());
    auto &fm = foundation::FileManager::defaultManager();
    const QStringList fileOnly = {QStringLiteral("btnUploadFileDB"), QStringLiteral("btnEmail"),
                                  QStringLiteral("lbl_email"), QStringLiteral("lbl_upload")};
    for (const QString &name : selection) {
        if (const auto attributes = fm.attributesOfItem(joined(m_currentPath, name)))
            setPanelButtonsEnabled(fileOnly, !attributes->isDirectory);
    }
}

void AudioDirectory::didDeselectRowAtIndexPath(ui::TableView *, const ui::IndexPath &indexPath)
{
    const QString name = recordName(indexPath);
    arrTemp.removeAll(name);
    selectedrowArr.removeAll(name);
    enableOperationButtons(arrTemp);
}

void AudioDirectory::toggleSelectAll(QAbstractButton *sender)
{
    auto *button = sender ? sender : outlet<QAbstractButton>(QStringLiteral("btnSelectAll"));
    const QStringList operations = {QStringLiteral("btnCopy"), QStringLiteral("btnMove"), QStringLiteral("btnDelete"),
                                    QStringLiteral("btnUploadFileDB"), QStringLiteral("btnEmail")};
    const int rows = int(arrDictFolder.size() + arrDictFiles.size());
    if (!isSelected(button)) {
        setSelected(button, true);
        ui::setImage(button, ui::Image::named(QStringLiteral("selectAll")));   // its own colours: the tick shows
        const struct {
            int section;
            const QList<LibraryEntry> &entries;
        } groups[] = {{folderSection(), arrDictFolder}, {fileSection(), arrDictFiles}};
        for (const auto &group : groups) {
            for (int row = 0; row < group.entries.size(); ++row) {
                m_table->selectRowAtIndexPath(ui::IndexPath(group.section, row), false);
                const QString name = group.entries.at(row).name();
                if (!arrTemp.contains(name))
                    arrTemp.append(name);
            }
        }
        if (rows > 0)
            setPanelButtonsEnabled(operations, true);
    } else {
        setSelected(button, false);
        setTemplateImage(button, QStringLiteral("without_select"));
        for (const ui::IndexPath &ip : m_table->indexPathsForSelectedRows())
            m_table->deselectRowAtIndexPath(ip, false);
        if (rows > 0)
            setPanelButtonsEnabled(operations, false);
        arrTemp.clear();
    }
}

// ---------------------------------------------------------------------------------------------
// Right bar button: new folder, or empty the trash

void AudioDirectory::newFolderOrEmptyTrash()
{
    if (m_isDeletedFolder) {
        auto *alert = ui::AlertController::create(loc("All_Delete"), QString());
        // The alert outlives this screen; its answer counts only while the screen exists.
        QPointer<AudioDirectory> self(this);
        alert->addAction(ui::AlertAction(loc("alert_btnYes"), ui::AlertAction::Style::Default, [self] {
            if (self)
                self->emptyTrash();
        }));
        alert->addAction(ui::AlertAction(loc("cancelbtn"), ui::AlertAction::Style::Cancel));
        presentViewController(alert, true);
        return;
    }
    addNewFolderIn();
}

void AudioDirectory::emptyTrash()
{
    showResult(LibraryFileOperations::emptyFolder(m_currentPath));
    reloadFolder();
}

void AudioDirectory::addNewFolderIn()
{
    state().actionFolder = m_currentPath;
    state().folderType = FolderType::NewFolder;
    auto *alert = ui::AlertController::create(loc("Add_Folder"), QString());
    alert->addTextField([](QLineEdit *field) { field->setPlaceholderText(loc("Write folder name")); });
    QPointer<ui::AlertController> guard(alert);
    QPointer<AudioDirectory> self(this);
    alert->addAction(ui::AlertAction(loc("OK"), ui::AlertAction::Style::Default, [self, guard] {
        if (!self)
            return;
        QString text;
        if (guard && !guard->textFields().isEmpty()) {
            QLineEdit *field = guard->textFields().constFirst();
            text = field->text();
            qsizetype start = 0, end = text.size();
            auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
            while (start < end && blank(text.at(start)))
                ++start;
            while (end > start && blank(text.at(end - 1)))
                --end;
            text = text.mid(start, end - start);
            field->setText(text);
        }
        self->createFolder(text);
    }));
    alert->addAction(ui::AlertAction(QStringLiteral("Cancel"), ui::AlertAction::Style::Cancel, [self] {
        if (self)
            self->arrTemp.clear();
    }));
    presentViewController(alert, true);
}

void AudioDirectory::createFolder(const QString &name)
{
    const FileOperationResult result = LibraryFileOperations::createFolder(m_currentPath, name);
    if (result.hasMessage()) {
        showResult(result);
        return;
    }
    if (iCloudSyncOn() && m_isIcloudSubFolder)
        ICloudMirror::createFolder(iCloud::sharedCloud(), name);
    state().actionFolder.clear();
    reloadFolder();
}

void AudioDirectory::presentAlert(const QString &title, const QString &message, const QString &button)
{
    auto *alert = ui::AlertController::create(title, message);
    alert->addAction(ui::AlertAction(button, ui::AlertAction::Style::Default));
    presentViewController(alert, true);
}

void AudioDirectory::showAlert(const QString &title, const QString &message)
{
    state().lastPasteSucceeded = false;
    presentAlert(title, message, loc("Ok"));
}

// ---------------------------------------------------------------------------------------------
// Taps and navigation

void AudioDirectory::didSelectRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath)
{
    const SectionKind kind = sectionKind(indexPath.section);
    if (isEditing()) {
        if (kind != SectionKind::Folders && kind != SectionKind::Files) {
            qDebug() << "Selected Icloud";
            return;
        }
        const QString name = recordName(indexPath);
        if (selectedrowArr.contains(name))
            selectedrowArr.removeAll(name);
        else
            selectedrowArr.append(name);
        arrTemp.append(name);
        enableOperationButtons(arrTemp);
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

void AudioDirectory::openFolder(const QString &name, FolderTap tap)
{
    if (name.isEmpty())
        return;
    const QString target = joined(m_currentPath, name);
    if (FixedFolders::isFolder(target, FixedFolders::Recents))
        return;
    // A real folder only: a link is never walked into.
    const auto attributes = foundation::FileManager::defaultManager().attributesOfItem(target);
    if (!attributes || !attributes->isDirectory)
        return;

    bool iCloudScreen = false;
    if (tap == FolderTap::ICloudRow) {
        state().iCloudSubPath.clear();
        iCloud::sharedCloud()->setICloudPath(QString());
        iCloudScreen = true;
    } else if (tap == FolderTap::FolderRow && m_isIcloudSubFolder) {
        QString path = state().iCloudSubPath;
        path = path.isEmpty() ? name : path + QLatin1Char('/') + name;
        state().iCloudSubPath = path;
        iCloud::sharedCloud()->setICloudPath(path);
        iCloudScreen = true;
    }

    auto *next = new AudioDirectory(ui::isPad() ? QStringLiteral("AudioDirectory_ipad") : QStringLiteral("AudioDirectory"));
    next->setCurrentPath(target);
    next->setIsSubFolder(true);
    next->setIsDeletedSubFolder(true);
    next->setIsIcloudSubFolder(iCloudScreen);
    next->setIsDeletedFolder(tap == FolderTap::DeletedRow);

    QPushButton *back = backImageButton(QStringLiteral("backButton"));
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
    const QString path = joined(m_currentPath, name);
    if (const auto attributes = foundation::FileManager::defaultManager().attributesOfItem(path);
        attributes && attributes->isSymLink) {
        presentAlert(loc("Murmelo"), loc("Library_LinkAlert_message").arg(name), loc("Ok"));
        return;
    }
    strUnZip = path;
    const QString extension = foundation::Paths::pathExtension(name).toLower();
    if (extension == QLatin1String("zip")) {
        auto *alert = ui::AlertController::create(loc("zwview_UnzipAlert_title"), loc("zwview_UnzipAlert_message"));
        QPointer<AudioDirectory> self(this);
        alert->addAction(ui::AlertAction(loc("alert_btnYes"), ui::AlertAction::Style::Default, [self] {
            if (self)
                self->UnZipBtnClicked();
        }));
        alert->addAction(ui::AlertAction(loc("alert_btnNo"), ui::AlertAction::Style::Default));
        presentViewController(alert, true);
        return;
    }
    state().recentFiles.add(path);
    static const QStringList audio = {QStringLiteral("m4a"), QStringLiteral("wav"), QStringLiteral("mp3"),
                                      QStringLiteral("mp4"), QStringLiteral("caf"), QStringLiteral("aac")};
    if (!audio.contains(extension)) {
        presentAlert(loc("Murmelo"), loc("RecorderMessage"), loc("Ok"));
        return;
    }
    const bool pad = ui::isPad();
    auto *player = new MusicPlayerView(pad ? QStringLiteral("MusicPlayerView_ipad") : QStringLiteral("MusicPlayerView"));
    player->setStrSong(name);
    player->setStrSongPath(path);
    if (!pad) {
        pushOrDiscard(navigationController(), player);
        return;
    }
    auto *stack = new ui::NavigationController(player);
    const QColor accent = ui::Colors::accent();
    stack->navigationBar()->setBarTintColor(Qt::black);
    stack->navigationBar()->setTintColor(accent);
    stack->navigationBar()->setTitleTextColor(accent);
    stack->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::FormSheet);
    presentViewController(stack, true);
}

void AudioDirectory::UnZipBtnClicked()
{
    // The list shows the new folder after.
    runArchiveWork(loc("Expanding_Zip"), [source = strUnZip] { return LibraryFileOperations::unzip(source); });
}

void AudioDirectory::EmalBtnClicked()
{
    const QString pending = isTempZipFile ? m_tempZipName : QString();
    const LibraryFileOperations::MailFiles files = LibraryFileOperations::mailFiles(m_currentPath, arrTemp, pending);
    if (files.refusal.hasMessage()) {
        deleteTempfile();
        showResult(files.refusal);
        return;
    }
    if (!ui::MailComposer::canSendMail()) {
        deleteTempfile();
        return;
    }
    auto *composer = new ui::MailComposer(this);
    for (const QString &path : files.paths) {
        const QString name = foundation::Paths::lastComponent(path);
        composer->addAttachmentFile(path, ui::MailAttachmentRules::applicationMimeType(name), name);
    }
    composer->setSubject(QStringLiteral("My Recordings - From Murmelo"));
    composer->setMessageBody(QString(), false);
    QPointer<AudioDirectory> self(this);
    composer->setFinishHandler([self](ui::MailComposer *c, ui::MailComposeResult result, const QString &) {
        c->deleteLater();
        if (self)
            self->mailComposeController(result);
    });
    arrTemp.clear();
    composer->present();
    if (isEditing())
        Editing();
}

void AudioDirectory::mailComposeController(ui::MailComposeResult result)
{
    // The attachments were copied for the mail program before it was handed the mail.
    changeView();
    deleteTempfile();
    if (result == ui::MailComposeResult::Sent)
        presentAlert(QStringLiteral("Message"), QStringLiteral("Your Mail has been sent successfully"),
                     QStringLiteral("OK"));
}

void AudioDirectory::btnsideEmailClicked(ui::SwipeTableCell *sender)
{
    if (!takeSwipedRow(sender))
        return;
    const SectionKind kind = sectionKind(swipeIndexPath.section);
    if (kind == SectionKind::Files) {
        EmalBtnClicked();
    } else if (kind == SectionKind::Folders) {
        deleteTempfile();   // an earlier one still pending
        isTempZipFile = true;
        createTempZipFile();
    }
}

void AudioDirectory::btnsideZipClicked(ui::SwipeTableCell *sender)
{
    if (takeSwipedRow(sender))
        ZipbtnClicked();
}

void AudioDirectory::createTempZipFile()
{
    addTheItemIntoTempArray();
    QPointer<AudioDirectory> self(this);
    ZipbtnClicked([self] {
        if (self)
            self->EmalBtnClicked();
    });
}

void AudioDirectory::ZipbtnClicked(std::function<void()> then)
{
    if (!isTempZipFile || !m_tempZipName.isEmpty())
        return;
    ++state().importsUnderWay;
    ProgressPresenter::current().showHud(loc("Create_Zip"));
    QPointer<AudioDirectory> self(this);
    foundation::Dispatch::globalAsync<FileOperationResult>(
        QCoreApplication::instance(),
        [folder = m_currentPath, name = strZipfileName] {
            return LibraryFileOperations::makeArchive(folder, name);
        },
        [self, then = std::move(then)](FileOperationResult result) {
            --state().importsUnderWay;
            ProgressPresenter::current().hideQueued();
            if (!self) {
                // Nobody is left to mail it: the archive goes again.
                if (result.ok)
                    QFile::remove(result.path);
                return;
            }
            if (!result.ok) {
                self->isTempZipFile = false;
                self->showResult(result);
                return;
            }
            self->m_tempZipName = foundation::Paths::lastComponent(result.path);
            if (self->isViewLoaded())
                self->reloadFolder();
            if (then)
                then();
        });
}

void AudioDirectory::addZipFile(const QString &name)
{
    // Every library screen hears the post; the name is an entry of the folder shown on top.
    ui::NavigationController *nav = navigationController();
    if (nav && nav->topViewController() != this)
        return;
    runArchiveWork(
        loc("Create_Zip"), [folder = m_currentPath, name] { return LibraryFileOperations::makeArchive(folder, name); },
        [](const FileOperationResult &result) {
            if (result.ok)
                ICloudMirror::sendPastedItem(result.path, result.path);
        });
}

void AudioDirectory::deleteTempfile()
{
    if (!m_tempZipName.isEmpty()) {
        LibraryFileOperations::removeTemporaryArchive(m_currentPath, m_tempZipName);
        if (isViewLoaded())
            reloadFolder();
    }
    m_tempZipName.clear();
    isTempZipFile = false;
}

void AudioDirectory::runArchiveWork(const QString &hudText, std::function<FileOperationResult()> work,
                                    std::function<void(const FileOperationResult &)> afterWork)
{
    ++state().importsUnderWay;
    ProgressPresenter::current().showHud(hudText);
    QPointer<AudioDirectory> self(this);
    foundation::Dispatch::globalAsync<FileOperationResult>(
        QCoreApplication::instance(), std::move(work),
        [self, afterWork = std::move(afterWork)](FileOperationResult result) {
            if (afterWork)
                afterWork(result);
            --state().importsUnderWay;
            ProgressPresenter::current().hideQueued();
            if (!self) {
                // The screen went meanwhile: the outcome is still said.
                if (result.hasMessage())
                    Utility::showAlrtWithTitle(result.title, result.message);
                return;
            }
            if (self->isViewLoaded())
                self->reloadFolder();
            self->showResult(result);
        });
}

void AudioDirectory::backButtonpressed()
{
    QString path = state().iCloudSubPath;
    if (!path.isEmpty()) {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        path = slash < 0 ? QString() : path.left(slash);
    }
    state().iCloudSubPath = path;
    iCloud::sharedCloud()->setICloudPath(path);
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
    swipeIndexPath = ui::IndexPath();
    if (sender && m_table) {
        if (const auto ip = m_table->indexPathForCell(sender))
            swipeIndexPath = *ip;
    }
    openTrimScreen();
}

void AudioDirectory::openTrimScreen()
{
    const QString name = sectionKind(swipeIndexPath.section) == SectionKind::Files ? recordName(swipeIndexPath) : QString();
    static const QStringList trimmable = {QStringLiteral("wav"), QStringLiteral("caf"), QStringLiteral("m4a"),
                                          QStringLiteral("mp4")};
    if (name.isEmpty() || !trimmable.contains(foundation::Paths::pathExtension(name))) {
        presentAlert(loc("Trim"), loc("Mp3&aac_file_can't_trim"), QStringLiteral("OK"));
        return;
    }
    AudioTrimmerViewController::presentAudioTrimmerController(
        this, QUrl::fromLocalFile(joined(m_currentPath, name)), sendTrimData, name, m_currentPath,
        [](bool written, const QUrl &copy) { qDebug() << "Trim screen closed" << written << copy; });
}

void AudioDirectory::openDriveList(const QStringList &upload)
{
    auto *list = new DriveListVC;
    list->setCurrentPath(m_currentPath);
    if (!upload.isEmpty())
        list->setArrUpload(upload);
    state().driveDownloadsToICloud = m_isIcloudSubFolder;
    pushOrDiscard(navigationController(), list);
}

void AudioDirectory::downloadFromCloud()
{
    openDriveList({});
}

void AudioDirectory::cloudUploadButtonClicked()
{
    hideEditView();
    openDriveList(arrTemp);
}

void AudioDirectory::hideDownloadOption()
{
    outlet<QWidget>(QStringLiteral("downloadView"))->hide();
    outlet<QWidget>(QStringLiteral("toolbar"))->show();
}

void AudioDirectory::scrollViewWillBeginDragging(ui::TableView *tableView)
{
    for (ui::TableViewCell *cell : tableView->visibleCells()) {
        if (auto *swipe = qobject_cast<ui::SwipeTableCell *>(cell); swipe && swipe->isSwipeShown())
            swipe->hideSwipe(true);
    }
}

void AudioDirectory::scrollViewDidScroll(ui::TableView *tableView)
{
    if (!isViewLoaded())
        return;
    auto *download = outlet<QWidget>(QStringLiteral("downloadView"));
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
    state().actionFolder = m_currentPath;
    recorder->setStrCurrentPathFull(m_currentPath);
    recorder->setRecorderDelegate(this);
    recorder->setSubFolder(m_isIcloudSubFolder);
    if (!ui::isPad()) {
        pushOrDiscard(navigationController(), recorder);
        return;
    }
    auto *stack = new ui::NavigationController(recorder);
    stack->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::FormSheet);
    presentViewController(stack, true);
}

void AudioDirectory::btnSettingClicked()
{
    hideEditView();
    auto *settings = new SettingViewController;
    settings->setDelegate(this);
    pushOrDiscard(navigationController(), settings);
}

void AudioDirectory::changeView()
{
    if (!isViewLoaded())
        return;
    outlet<QWidget>(QStringLiteral("encryptView"))->hide();
    popView();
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

void AudioDirectory::startQuery()
{
    if (!m_containerCopy) {
        m_containerCopy = new ContainerCopy(this);
        m_containerCopy->setReread([this] {
            if (isViewLoaded())
                reloadFolder();
        });
    }
    m_containerCopy->startQuery();
}

void AudioDirectory::updateQueryResult()
{
    if (m_containerCopy)
        m_containerCopy->updateQueryResult();
}

// ---------------------------------------------------------------------------------------------
// iCloud mirror

void AudioDirectory::mirrorRefresh()
{
    // One refresh of this folder at a time; one asked for meanwhile runs after it.
    if (m_mirrorBusy) {
        m_mirrorAgain = true;
        return;
    }
    m_mirrorBusy = true;
    QPointer<AudioDirectory> self(this);
    ICloudMirror::refresh(
        iCloud::sharedCloud(), m_currentPath,
        [self] {
            if (self && self->isViewLoaded())
                self->reloadFolder();
        },
        [self](bool) {
            if (!self)
                return;
            self->m_mirrorBusy = false;
            if (std::exchange(self->m_mirrorAgain, false))
                self->mirrorRefresh();
        });
}

void AudioDirectory::refreshCloudList()
{
    iCloud::sharedCloud()->updateFiles();
}

void AudioDirectory::getCloudFile(const QList<QUrl> &items)
{
    QPointer<AudioDirectory> self(this);
    ICloudMirror::getCloudFile(iCloud::sharedCloud(), items, m_currentPath, [self] {
        if (self && self->isViewLoaded())
            self->reloadFolder();
    });
}

void AudioDirectory::DeleteToFile(const QString &name)
{
    ICloudMirror::DeleteToFile(iCloud::sharedCloud(), name);
}

void AudioDirectory::iCloudDidFinishInitializingWitUbiquityToken(const QVariant &, const QUrl &)
{
    if (m_refreshControl)
        m_refreshControl->endRefreshing();
}

void AudioDirectory::iCloudAvailabilityDidChangeToState(bool available, const QVariant &, const QUrl &)
{
    if (!available)
        presentAlert(loc("iCloud not available"), loc("Please sign in iCloud "), loc("OK"));
    if (m_refreshControl)
        m_refreshControl->endRefreshing();
}

void AudioDirectory::iCloudFilesDidChange(const QList<ubiquity::MetadataItem> &, const QStringList &names)
{
    qDebug().noquote() << QStringLiteral("Files: %1").arg(names.join(QStringLiteral(", ")));
    if (m_refreshControl)
        m_refreshControl->endRefreshing();
    if (m_table)
        m_table->reloadData();
    // Changes made by other devices reach the shown folder, when it is the component's folder.
    const QString sub = iCloud::sharedCloud()->ICloudFilePath();
    const QString folder = FixedFolders::pathOf(FixedFolders::ICloudMirror) + (sub.isEmpty() ? QString() : u'/' + sub);
    if (iCloudSyncOn() && m_isIcloudSubFolder && QDir::cleanPath(folder) == QDir::cleanPath(m_currentPath))
        mirrorRefresh();
}

// ---------------------------------------------------------------------------------------------
// PDF documents, password overlay, preview, camera and container URLs

QString AudioDirectory::documentPath()
{
    return PdfDocuments::documentPath();
}

QStringList AudioDirectory::fileItems()
{
    return PdfDocuments::fileItems();
}

bool AudioDirectory::deletePath(const QString &path)
{
    const PdfDocuments::Result result = PdfDocuments::remove(path);
    if (!result.ok)
        alertError(result.title, result.message);
    return result.ok;
}

QByteArray AudioDirectory::dataToSave()
{
    const auto bytes = ubiquity::readRegularFile(joined(documents(), QStringLiteral("Reader.pdf")));
    return bytes ? *bytes : QByteArray();
}

bool AudioDirectory::saveAs(const QString &name, const QString &path)
{
    QString target = path;
    if (target.isEmpty()) {
        const PdfDocuments::Result joinedName = PdfDocuments::targetFor(documentPath(), PdfDocuments::cleanName(name));
        if (!joinedName.ok) {
            alertError(joinedName.title, joinedName.message);
            return false;
        }
        target = joinedName.path;
    }
    if (!PdfDocuments::entryExists(target))
        return saveAsPath(target);
    QPointer<AudioDirectory> self(this);
    confirm(QStringLiteral("Replacing Existing File"),
            QStringLiteral("Are you sure to replace \"%1\"?").arg(QFileInfo(target).completeBaseName()), [self, target] {
                if (self)
                    self->saveAsPath(target, true);
            });
    return false;
}

bool AudioDirectory::saveAsPath(const QString &path, bool replacing)
{
    const QByteArray data = dataToSave();
    const PdfDocuments::Result result = replacing ? PdfDocuments::replace(path, data) : PdfDocuments::create(path, data);
    if (!result.ok)
        alertError(result.title, result.message);
    return result.ok;
}

void AudioDirectory::saveAsUrl(const QString &name, const QUrl &url, std::function<void(bool)> done)
{
    QUrl target = url;
    if (target.isEmpty()) {
        const QString folder = ubiquity::documentsPath();
        const PdfDocuments::Result joinedName = folder.isEmpty()
                                                    ? PdfDocuments::Result{false, loc("Save_Failed"), QStringLiteral("No cloud folder is set up."), QString()}
                                                    : PdfDocuments::targetFor(folder, PdfDocuments::cleanName(name));
        if (!joinedName.ok) {
            alertError(joinedName.title, joinedName.message);
            if (done)
                done(false);
            return;
        }
        target = QUrl::fromLocalFile(joinedName.path);
    }
    const QByteArray data = dataToSave();
    if (data.isEmpty()) {
        alertError(loc("Save_Failed"), QStringLiteral("There is nothing to save."));
        if (done)
            done(false);
        return;
    }
    if (PdfDocuments::entryExists(target.toLocalFile())) {
        QPointer<AudioDirectory> self(this);
        confirm(QStringLiteral("Replacing Cloud File"),
                QStringLiteral("Are you sure to replace \"%1\"?").arg(PdfDocuments::displayName(target)), [self, target, done] {
                    if (self)
                        self->saveAsURL(target, done);
                });
        return;
    }
    QPointer<AudioDirectory> self(this);
    CloudDocument::createURL(target, data, [self, target, done](bool created) {
        if (!created && self)
            self->alertError(loc("Save_Failed"), QStringLiteral("\"%1\" could not be created.").arg(target.fileName()));
        if (done)
            done(created);
    });
}

void AudioDirectory::saveAsURL(const QUrl &url, std::function<void(bool)> done)
{
    const QByteArray data = dataToSave();
    if (data.isEmpty() || !pdf::PdfDocument::isPdfFile(url.toLocalFile())) {
        alertError(loc("Save_Failed"), data.isEmpty() ? QStringLiteral("There is nothing to save.")
                                                      : QStringLiteral("\"%1\" is not a document.").arg(url.fileName()));
        if (done)
            done(false);
        return;
    }
    CloudDocument::openURL(url, [data, done](std::shared_ptr<CloudDocument> document) {
        document->changeData(data);
        if (done)
            done(true);
    });
}

void AudioDirectory::openURL(const QUrl &url)
{
    CloudDocument::openURL(url, [](std::shared_ptr<CloudDocument>) { });
}

void AudioDirectory::loadDocument()
{
    if (!m_documentQuery) {
        m_documentQuery = new ubiquity::MetadataQuery(this);
        m_documentQuery->setSearchScope(ubiquity::MetadataQuery::Scope::UbiquitousDocuments);
        connect(m_documentQuery, &ubiquity::MetadataQuery::didFinishGathering, this,
                &AudioDirectory::queryDidFinishGathering);
    }
    m_documentQuery->startQuery();
}

void AudioDirectory::queryDidFinishGathering()
{
    ProgressPresenter::current().showHud(loc("Loading"));
    for (const ubiquity::MetadataItem &item : m_documentQuery->results())
        openURL(item.url);
    if (isViewLoaded())
        reloadFolder();
    ProgressPresenter::current().hideQueued();
}

int AudioDirectory::loadData() const
{
    return m_documentQuery ? m_documentQuery->resultCount() : 0;
}

bool AudioDirectory::loadiCloudDocument(const QString &name, const QByteArray &data)
{
    const QString folder = FixedFolders::pathOf(FixedFolders::FirstLaunchCopy);
    const foundation::SafeNameResult target = foundation::safeJoin(folder, name);
    const auto &fm = foundation::FileManager::defaultManager();
    foundation::FileError error;
    if (!target.ok || name.startsWith(u'.')) {
        error.message = target.ok ? QStringLiteral("A name cannot begin with a dot.") : target.reason;
    } else if (fm.ensureRealDirectory(folder, &error) && fm.replaceItemAtomically(target.path, data, &error)) {
        QFile::setPermissions(target.path, QFile::ReadOwner | QFile::WriteOwner);
        return true;
    }
    alertError(loc("Save_Failed"), error.message);
    return false;
}

void AudioDirectory::deleteURL(const QUrl &url, std::function<void(bool)> done)
{
    QPointer<AudioDirectory> self(this);
    CloudDocument::deleteURL(url, [self, done](bool removed, const QString &message) {
        if (!removed && self)
            self->alertError(loc("Delete_Failed"), message);
        if (done)
            done(removed);
    });
}

void AudioDirectory::alertError(const QString &title, const QString &message)
{
    presentAlert(title, message, loc("Ok"));
}

void AudioDirectory::confirm(const QString &title, const QString &message, std::function<void()> onReplace)
{
    auto *question = ui::AlertController::create(title, message);
    question->addAction(ui::AlertAction(loc("Cancel"), ui::AlertAction::Style::Cancel));
    question->addAction(ui::AlertAction(loc("Replace"), ui::AlertAction::Style::Destructive, std::move(onReplace)));
    presentViewController(question, true);
}

void AudioDirectory::showAlertPassoword(const QString &document)
{
    if (!m_passwordOverlay)
        m_passwordOverlay = new PasswordOverlay(view());
    m_passwordOverlay->setDocument(document);
    m_passwordOverlay->showOver(view());
}

void AudioDirectory::popView()
{
    if (m_passwordOverlay)
        m_passwordOverlay->popView();
}

bool AudioDirectory::textFieldShouldReturn()
{
    checkPassoword();
    if (m_passwordOverlay)
        m_passwordOverlay->passwordTxtField()->clearFocus();
    return true;
}

void AudioDirectory::checkPassoword()
{
    if (m_passwordOverlay)
        m_passwordOverlay->checkPassoword();
}

QUrl AudioDirectory::previewItemAtIndex(int) const
{
    if (arrDictFiles.isEmpty())
        return QUrl();
    return QUrl::fromLocalFile(joined(m_currentPath, arrDictFiles.first().name()));
}

QIcon AudioDirectory::iconForFile(const QUrl &url)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(url.toLocalFile());
    return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
}

void AudioDirectory::btnCaptureClicked()
{
    startCameraControllerFromViewController(this);
}

bool AudioDirectory::startCameraControllerFromViewController(ui::ViewController *controller)
{
    auto provider = media::CameraProvider::current();
    std::unique_ptr<media::CameraDevice> camera = provider->cameraAvailable() ? provider->createCamera() : nullptr;
    if (!camera) {
        presentAlert(QString(), loc("scan_cameraAlert_message"), loc("OK"));
        return false;
    }
    auto *picker = new CameraPickerController(std::move(camera));
    QPointer<AudioDirectory> self(this);
    picker->setSavedCallback([self](const QString &path, const QString &error) {
        if (self)
            self->videoDidFinishSaving(path, error);
    });
    controller->presentViewController(new ui::NavigationController(picker), true);
    return true;
}

void AudioDirectory::videoDidFinishSaving(const QString &path, const QString &error)
{
    if (path.isEmpty())
        presentAlert(loc("Error"), loc("VideoFail") + (error.isEmpty() ? QString() : u'\n' + error), loc("Ok"));
    else
        presentAlert(loc("VideoSaved"), loc("SavedAlbum"), loc("Ok"));
}

QUrl AudioDirectory::ubiquityDataURLForContainer(const QString &identifier)
{
    return ubiquity::containerURL(identifier);
}

QUrl AudioDirectory::ubiquityDocumentsURLForContainer(const QString &identifier)
{
    const QString container = ubiquity::containerPath(identifier);
    return container.isEmpty() ? QUrl() : QUrl::fromLocalFile(container + QStringLiteral("/Documents"));
}

bool AudioDirectory::setupUbiquityDocumentsFolderForContainer()
{
    const QUrl documentsUrl = ubiquityDocumentsURLForContainer(ubiquity::defaultContainerIdentifier());
    return !documentsUrl.isEmpty()
           && foundation::FileManager::defaultManager().ensureRealDirectory(documentsUrl.toLocalFile());
}

QUrl AudioDirectory::ubiquityDataFileURL(const QString &name, const QString &identifier)
{
    const QString container = ubiquity::containerPath(identifier);
    if (container.isEmpty())
        return QUrl();
    const foundation::SafeNameResult file = foundation::safeJoin(container, name);
    return file.ok ? QUrl::fromLocalFile(file.path) : QUrl();
}

QUrl AudioDirectory::ubiquityDocumentsFileURL(const QString &name, const QString &identifier)
{
    const QUrl folder = ubiquityDocumentsURLForContainer(identifier);
    if (folder.isEmpty())
        return QUrl();
    const foundation::SafeNameResult file = foundation::safeJoin(folder.toLocalFile(), name);
    if (!file.ok || !foundation::FileManager::defaultManager().ensureRealDirectory(folder.toLocalFile()))
        return QUrl();
    return QUrl::fromLocalFile(file.path);
}

// ---------------------------------------------------------------------------------------------
// Older select-all and progress helpers

void AudioDirectory::btnSelectAll(QAbstractButton *sender)
{
    auto *table = tableViewFilesndFolder();
    if (!isEditing())
        setEditing(true, true);
    const auto setIfPresent = [this](const QStringList &names, bool enabled) {
        for (const QString &name : names) {
            if (auto *widget = view()->findChild<QWidget *>(name))
                widget->setEnabled(enabled);
        }
    };
    const int rows = int(arrDictFolder.size() + arrDictFiles.size());
    if (arrTemp.size() == rows) {
        for (const ui::IndexPath &ip : table->indexPathsForSelectedRows())
            table->deselectRowAtIndexPath(ip, false);
        if (auto *panel = view()->findChild<QWidget *>(QStringLiteral("fileOperationView"))) {
            for (QWidget *child : panel->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                child->setEnabled(!followsSelection(child));
        }
        arrTemp.clear();
        if (sender)
            setTemplateImage(sender, QStringLiteral("edit_tab_btn_select_all"));
        return;
    }
    arrTemp.clear();
    const QStringList skipped = {joined(documents(), FixedFolders::FirstLaunchCopy), joined(documents(), FixedFolders::Private),
                                 joined(documents(), FixedFolders::Recents)};
    const struct {
        int section;
        const QList<LibraryEntry> &entries;
    } groups[] = {{folderSection(), arrDictFolder}, {fileSection(), arrDictFiles}};
    for (const auto &group : groups) {
        if (group.section < 0)
            continue;
        for (int row = 0; row < group.entries.size(); ++row) {
            const QString name = group.entries.at(row).name();
            if (skipped.contains(joined(m_currentPath, name)))
                continue;
            table->selectRowAtIndexPath(ui::IndexPath(group.section, row), false);
            if (!arrTemp.contains(name))
                arrTemp.append(name);
        }
    }
    const QStringList sharing = {QStringLiteral("btnZip"), QStringLiteral("btnUploadFileDB"), QStringLiteral("btnEmail")};
    if (!m_selecetedAll) {
        setIfPresent(sharing, true);
        m_selecetedAll = true;
    } else {
        setIfPresent(sharing + QStringList{QStringLiteral("btnRename"), QStringLiteral("btnDelete"), QStringLiteral("btnOpen")},
                     false);
        m_selecetedAll = false;
        if (isRootFolder()) {
            // The first rows of the folder section, as many as there are.
            const int fixed = foundation::UserDefaults::standard().hasKey(SettingsKeys::Iclound) ? 2 : 3;
            const int section = folderSection();
            for (int row = 0; section >= 0 && row < std::min<int>(fixed, int(arrDictFolder.size())); ++row) {
                table->deselectRowAtIndexPath(ui::IndexPath(section, row), false);
                arrTemp.removeAll(arrDictFolder.at(row).name());
            }
        }
    }
    if (sender)
        setTemplateImage(sender, QStringLiteral("edit_tab_btn_deselect_all"));
}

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
    reloadFolder();
}

void AudioDirectory::reloadTableViewDataSource()
{
    if (m_table)
        m_table->setEditing(false, true);
}

void AudioDirectory::doneLoadingTableViewData()
{
    arrTemp.clear();
    if (isEditing()) {
        setEditing(false, true);
        if (isViewLoaded())
            outlet<QWidget>(QStringLiteral("toolbar"))->show();
    }
}

void AudioDirectory::refreshCloudListAfterSetup()
{
    iCloud::sharedCloud()->setDelegate(this);
    iCloud::sharedCloud()->updateFiles();
}

bool AudioDirectory::gestureRecognizerShouldReceive(QWidget *view)
{
    return !qobject_cast<QAbstractButton *>(view) && !qobject_cast<QAbstractSlider *>(view)
           && !qobject_cast<QLineEdit *>(view);
}

// ---------------------------------------------------------------------------------------------
// Files from other applications

void AudioDirectory::openOtherAppFile(const QUrl &url)
{
    if (!url.isLocalFile())
        return;
    // The file comes in off the main thread, under the HUD; the list follows when it is in.
    ++state().importsUnderWay;
    ProgressPresenter::current().showHud();
    QPointer<AudioDirectory> self(this);
    foundation::Dispatch::globalAsync<FileOperationResult>(
        QCoreApplication::instance(), [source = url.toLocalFile()] { return LibraryFileOperations::importFile(source); },
        [self](FileOperationResult result) {
            --state().importsUnderWay;
            if (!self) {
                ProgressPresenter::current().hideQueued();
                if (result.hasMessage())
                    Utility::showAlrtWithTitle(result.title, result.message);
                return;
            }
            self->showResult(result);
            if (self->isViewLoaded())
                self->reloadFolder();
            else
                ProgressPresenter::current().hideQueued();
        });
}
