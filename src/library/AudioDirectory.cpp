#include "library/AudioDirectory.h"

#include "audio/AudioTrimmerViewController.h"
#include "audio/MusicPlayerView.h"
#include "audio/RecordingController.h"
#include "cloud/DriveListVC.h"
#include "icloud/iCloud.h"
#include "library/FolderListing.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/SafeName.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/session/AudioSession.h"
#include "platform/ui/presentation/AlertController.h"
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
#include "shared/FixedFolders.h"
#include "shared/LibraryLook.h"
#include "shared/ProgressPresenter.h"
#include "shared/SettingsKeys.h"
#include "shared/Utility.h"

#include <QAbstractButton>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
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

// Shrinks the label's font until its text fits the label's width.
void shrinkToFit(QLabel *label, int pixelSize, int minimumPixelSize)
{
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    while (pixelSize > minimumPixelSize && QFontMetrics(font).horizontalAdvance(label->text()) > label->width())
        font.setPixelSize(--pixelSize);
    label->setFont(font);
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

// Keeps a row's right-hand parts (duration, count badge) and the name's width in step with
// its content view, which narrows while the selection circles show.
class RowRightEdge : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize) {
            auto *content = static_cast<QWidget *>(watched);
            const int width = content->width();
            if (auto *duration = content->findChild<QLabel *>(QStringLiteral("durationLabel"), Qt::FindDirectChildrenOnly)) {
                duration->move(width - 50, duration->y());
                if (auto *detail = content->findChild<QLabel *>(QStringLiteral("detailLabel"), Qt::FindDirectChildrenOnly)) {
                    detail->resize(std::max(0, width - 110), detail->height());
                    shrinkToFit(detail, 14, 10);
                }
            }
            if (auto *badge = content->findChild<QWidget *>(QStringLiteral("countBadge"), Qt::FindDirectChildrenOnly))
                badge->move(width - badge->width() - 10, badge->y());
            if (auto *name = content->findChild<QLabel *>(QStringLiteral("nameLabel"), Qt::FindDirectChildrenOnly)) {
                name->resize(std::max(0, width - 130), name->height());
                shrinkToFit(name, 18, 12);
            }
        }
        return false;
    }
};

QLabel *makeLabel(QWidget *parent, const QString &objectName, const QRect &frame)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setGeometry(frame);
    return label;
}

} // namespace

AudioDirectory::AudioDirectory(const QString &interfaceName, QObject *parent)
    : ui::ViewController(interfaceName, parent)
{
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
// Loading and appearing

void AudioDirectory::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    if (m_currentPath.isEmpty())
        m_currentPath = foundation::Paths::documentsDirectory();

    auto &center = foundation::NotificationCenter::defaultCenter();
    center.addObserver(this, QStringLiteral("DataUpdated"), [this](const foundation::Notification &) { handleUpdatedData(); });
    center.addObserver(this, QStringLiteral("CHANGEVIEW"), [this](const foundation::Notification &) { changeView(); });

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
    m_table->setTableFooterView(new QWidget);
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
    wire("btnSelectAll", [this](QAbstractButton *b) { btnSelectAllClick(b); });
    wire("btnNameSort", [this](QAbstractButton *b) { sortByName(b); });
    wire("btnDateSort", [this](QAbstractButton *b) { sortByDate(b); });
    wire("btnSizeSort", [this](QAbstractButton *b) { sortBySize(b); });
    wire("btnDownload", [this](QAbstractButton *) { downloadFromCloud(); });
    wire("btnUploadFileDB", [this](QAbstractButton *) { cloudUploadButtonClicked(); });
    wire("btn_Canel", [this](QAbstractButton *) { hideDownloadOption(); });
    ui::setImage(outlet<QAbstractButton>(QStringLiteral("btnRecord")), ui::Image::named(QStringLiteral("record_btn")));
    setTemplateImage(outlet<QAbstractButton>(QStringLiteral("btnSelectAll")), QStringLiteral("without_select"));

    // Right button: empty the trash, or a new folder.
    ui::BarButtonItem *right = nullptr;
    if (m_isDeletedFolder)
        right = new ui::BarButtonItem(loc("b_Empty"), ui::BarButtonItem::Style::Done, [this] { addFolderToCurrentScreen(); });
    else
        right = new ui::BarButtonItem(templateImage(QStringLiteral("add_folder")), [this] { addFolderToCurrentScreen(); });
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
        getAlltheFilesAndFolderFromDirectory();
    }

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
    FolderListing::Listing listing = FolderListing::read(m_currentPath);
    arrDictFolder = std::move(listing.folders);
    arrDictFiles = std::move(listing.files);
    const bool suppress = m_suppressReload;
    m_suppressReload = true;
    setDefaultSortingButton();
    m_suppressReload = suppress;
}

void AudioDirectory::reloadTable()
{
    if (!m_suppressReload && m_table)
        m_table->reloadData();
}

void AudioDirectory::getAlltheFilesAndFolderFromDirectory()
{
    view();
    loadListing();
    reloadTable();
    ProgressPresenter::current().hideQueued();
}

void AudioDirectory::setDefaultSortingButton()
{
    auto *name = outlet<QAbstractButton>(QStringLiteral("btnNameSort"));
    auto *date = outlet<QAbstractButton>(QStringLiteral("btnDateSort"));
    auto *size = outlet<QAbstractButton>(QStringLiteral("btnSizeSort"));
    for (QAbstractButton *button : {name, date, size})
        ui::setTintColor(button, Qt::white);
    const qint64 value = foundation::UserDefaults::standard().integerForKey(SettingsKeys::Sort);
    switch (value) {
    case 1:
    case 2:
        setSelected(name, value == 2);
        sortByName(nullptr);
        break;
    case 3:
    case 4:
        setSelected(date, value == 4);
        sortByDate(nullptr);
        break;
    case 5:
    case 6:
        setSelected(size, value == 6);
        sortBySize(nullptr);
        break;
    default:
        break;
    }
}

void AudioDirectory::sortBy(QAbstractButton *button, const QString &key, int descendingValue, QAbstractButton *sender)
{
    if (sender) {
        auto &defaults = foundation::UserDefaults::standard();
        defaults.setInteger(SettingsKeys::Sort, isSelected(button) ? descendingValue : descendingValue + 1);
        defaults.synchronize();
        setSelected(button, !isSelected(button));
    }
    excludeSortingFolders(key, isSelected(button));
    applySortImages(button);
}

void AudioDirectory::sortByName(QAbstractButton *sender)
{
    sortBy(outlet<QAbstractButton>(QStringLiteral("btnNameSort")), FolderListing::kFileName, 1, sender);
}

void AudioDirectory::sortByDate(QAbstractButton *sender)
{
    sortBy(outlet<QAbstractButton>(QStringLiteral("btnDateSort")), FolderListing::kModDate, 3, sender);
}

void AudioDirectory::sortBySize(QAbstractButton *sender)
{
    sortBy(outlet<QAbstractButton>(QStringLiteral("btnSizeSort")), FolderListing::kSize, 5, sender);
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

QList<QVariantMap> AudioDirectory::excludeiCloudAndPrivateFolderFromSorting()
{
    return FolderListing::takePinnedFolders(arrDictFolder, m_currentPath);
}

QStringList AudioDirectory::gethelistOfFileFromTheDirectory(const QString &folderPath) const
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
        return arrDictFolder.at(indexPath.row).value(FolderListing::kFileName).toString();
    if (kind == SectionKind::Files && indexPath.row >= 0 && indexPath.row < arrDictFiles.size())
        return arrDictFiles.at(indexPath.row).value(FolderListing::kFileName).toString();
    return QString();
}

ui::TableViewCell *AudioDirectory::cellForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath)
{
    auto *cell = new ui::SwipeTableCell(ui::TableViewCellStyle::Subtitle, QStringLiteral("Cell"));
    cell->setSwipeBackgroundColor(ui::colorFromHex(QStringLiteral("272727")));
    cell->setAccessoryNone();
    cell->setMultipleSelectionBackgroundColor(ui::Colors::clear());
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    cell->setDelegate(this);

    const int width = tableView->contentWidth();
    const SectionKind kind = sectionKind(indexPath.section);
    const bool fileRow = kind == SectionKind::Files;
    const int rowHeight = fileRow ? 55 : 65;
    QWidget *content = cell->contentView();

    auto *separator = new QWidget(content);
    separator->setObjectName(QStringLiteral("separatorLine"));
    separator->setGeometry(-40, rowHeight - 1, width + 40, 1);
    separator->setAutoFillBackground(true);
    QPalette palette = separator->palette();
    palette.setColor(QPalette::Window, ui::colorFromHex(QStringLiteral("2e2e2e")));
    separator->setPalette(palette);

    const int nameY = kind == SectionKind::Files ? 9 : (kind == SectionKind::Folders ? 12 : 20);
    QLabel *name = makeLabel(content, QStringLiteral("nameLabel"), QRect(50, nameY, width - 130, 25));
    LibraryLook::styleNameLabel(name);
    QFont font(QStringLiteral("Open Sans"));
    font.setPixelSize(18);
    name->setFont(font);

    const int iconY = fileRow ? 12 : 15;
    QLabel *icon = makeLabel(content, QStringLiteral("iconView"), QRect(10, iconY, 30, 30));
    icon->setScaledContents(true);
    ui::setTintColor(icon, Qt::white);

    QLabel *detail = nullptr;
    auto addDetail = [&](int y) {
        detail = makeLabel(content, QStringLiteral("detailLabel"), QRect(50, y, fileRow ? width - 110 : 150, 30));
        LibraryLook::styleDetailLabel(detail);
    };

    switch (kind) {
    case SectionKind::ICloudRow:
    case SectionKind::DeletedRow: {
        name->setText(kind == SectionKind::ICloudRow ? FixedFolders::ICloudMirror : FixedFolders::Trash);
        const bool ownColours = kind == SectionKind::DeletedRow && m_isSubFolder && !m_isDeletedSubFolder;
        ui::setImage(icon, ownColours ? ui::Image::named(QStringLiteral("folder_icn"))
                                      : templateImage(QStringLiteral("folder_icn.png")));
        break;
    }
    case SectionKind::Folders: {
        const QVariantMap &record = arrDictFolder.at(indexPath.row);
        const QString fileName = record.value(FolderListing::kFileName).toString();
        name->setText(fileName);
        ui::setImage(icon, LibraryLook::folderImage(m_currentPath, fileName));
        addDetail(30);
        detail->setText(LibraryLook::formatDate(record.value(FolderListing::kModDate).toDateTime()));
        QWidget *badge = Utility::getFileCountView(record.value(FolderListing::kCount).toString());
        if (badge) {
            badge->setParent(content);
            badge->setObjectName(QStringLiteral("countBadge"));
            badge->move(width - badge->width() - 10, 10);
            badge->show();
        }
        break;
    }
    case SectionKind::Files: {
        const QVariantMap &record = arrDictFiles.at(indexPath.row);
        const QString fileName = record.value(FolderListing::kFileName).toString();
        name->setText(fileName);
        ui::setImage(icon, LibraryLook::fileImage(fileName));
        addDetail(22);
        const QString date = LibraryLook::formatDate(record.value(FolderListing::kModDate).toDateTime());
        detail->setText(QStringLiteral("%1 | %2").arg(date, record.value(FolderListing::kFileSize).toString()));
        QLabel *duration = makeLabel(content, QStringLiteral("durationLabel"), QRect(width - 50, 0, 55, 55));
        QFont durationFont(QStringLiteral("Helvetica Neue"));
        durationFont.setPixelSize(14);
        duration->setFont(durationFont);
        duration->setStyleSheet(QStringLiteral("color: #898a8c; background: transparent;"));
        duration->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        duration->setText(record.value(FolderListing::kDuration).toString());
        break;
    }
    case SectionKind::None:
        break;
    }
    shrinkToFit(name, 18, 12);
    if (detail)
        shrinkToFit(detail, 14, 10);
    content->installEventFilter(new RowRightEdge(content));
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
    setTheFilemanagesButtons(arrTemp);
}

void AudioDirectory::removeFile()
{
    auto &fm = foundation::FileManager::defaultManager();
    const QString trash = FixedFolders::pathOf(FixedFolders::Trash);
    QStringList notMoved;
    for (const QString &name : std::as_const(arrTemp)) {
        const QString path = joined(m_currentPath, name);
        if (!fm.fileExists(path))
            continue;
        if (m_isDeletedFolder) {
            state().recentFiles.remove(path, gethelistOfFileFromTheDirectory(path));
            fm.removeItem(path);
        } else {
            fm.createDirectory(trash, true);
            // Moves never replace: an entry of the same name in the trash keeps both where they are.
            foundation::FileError error;
            if (!fm.moveItem(path, joined(trash, name), &error))
                notMoved << (error.code == EEXIST ? loc("Delete_NotMoved_nameInTrash").arg(name) : error.message);
        }
    }
    if (m_isDeletedFolder)
        state().recentFiles.store();
    if (!notMoved.isEmpty())
        presentAlert(loc("Delete_NotMovedAlert_title"), notMoved.join(QLatin1Char('\n')), loc("Ok"));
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
    Editing();
}

void AudioDirectory::Editing()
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
            child->setEnabled(tagOf(child) == 1);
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

void AudioDirectory::setTheFilemanagesButtons(const QStringList &selection)
{
    const auto children = outlet<QWidget>(QStringLiteral("fileOperationView"))->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *child : children)
        child->setEnabled(tagOf(child) == 1 || !selection.isEmpty());
    auto &fm = foundation::FileManager::defaultManager();
    const QStringList fileOnly = {QStringLiteral("btnUploadFileDB"), QStringLiteral("btnEmail"),
                                  QStringLiteral("lbl_email"), QStringLiteral("lbl_upload")};
    for (const QString &name : selection) {
        bool isDirectory = false;
        if (fm.fileExists(joined(m_currentPath, name), &isDirectory))
            setPanelButtonsEnabled(fileOnly, !isDirectory);
    }
}

void AudioDirectory::didDeselectRowAtIndexPath(ui::TableView *, const ui::IndexPath &indexPath)
{
    const QString name = recordName(indexPath);
    arrTemp.removeAll(name);
    selectedrowArr.removeAll(name);
    setTheFilemanagesButtons(arrTemp);
}

void AudioDirectory::btnSelectAllClick(QAbstractButton *sender)
{
    auto *button = sender ? sender : outlet<QAbstractButton>(QStringLiteral("btnSelectAll"));
    const QStringList operations = {QStringLiteral("btnCopy"), QStringLiteral("btnMove"), QStringLiteral("btnDelete"),
                                    QStringLiteral("btnUploadFileDB"), QStringLiteral("btnEmail")};
    const int rows = int(arrDictFolder.size() + arrDictFiles.size());
    if (!isSelected(button)) {
        setSelected(button, true);
        setTemplateImage(button, QStringLiteral("selectAll"));
        const struct {
            int section;
            const QList<QVariantMap> &records;
        } groups[] = {{folderSection(), arrDictFolder}, {fileSection(), arrDictFiles}};
        for (const auto &group : groups) {
            for (int row = 0; row < group.records.size(); ++row) {
                m_table->selectRowAtIndexPath(ui::IndexPath(group.section, row), false);
                const QString name = group.records.at(row).value(FolderListing::kFileName).toString();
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

void AudioDirectory::addFolderToCurrentScreen()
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
    auto &fm = foundation::FileManager::defaultManager();
    for (const QString &name : fm.contentsOfDirectory(m_currentPath))
        fm.removeItem(joined(m_currentPath, name));
    getAlltheFilesAndFolderFromDirectory();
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
    if (name.isEmpty()) {
        presentAlert(loc("Add_BlankNameAlert_title"), loc("Add_BlankNameAlert_message"), loc("Ok"));
        return;
    }
    // Every component must be a name the listing shows, so nothing made disappears from view.
    const QStringList components = name.split(QLatin1Char('/'));
    bool valid = true;
    for (const QString &component : components) {
        if (component.isEmpty() || component == QLatin1String(".") || component == QLatin1String("..")
            || FolderListing::isHiddenName(component))
            valid = false;
    }
    const foundation::SafeNameResult safe = foundation::safeJoin(m_currentPath, name, foundation::SubPath::Allow);
    if (!valid || !safe.ok) {
        presentAlert(loc("Add_InvalidNameAlert_title"), loc("Add_InvalidNameAlert_message"), loc("Ok"));
        return;
    }
    auto &fm = foundation::FileManager::defaultManager();
    if (name == FixedFolders::Private || fm.fileExists(safe.path)) {
        presentAlert(loc("Add_FileExistAlert_title"), loc("Add_FileExistAlert_message"), loc("Ok"));
        return;
    }
    fm.createDirectory(safe.path, true);
    if (iCloudSyncOn() && m_isIcloudSubFolder)
        iCloud::sharedCloud()->saveAndCloseDocumentWithName(name, QByteArray(), true);
    state().actionFolder.clear();
    getAlltheFilesAndFolderFromDirectory();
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
        setTheFilemanagesButtons(arrTemp);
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
    bool isDirectory = false;
    if (!foundation::FileManager::defaultManager().fileExists(target, &isDirectory) || !isDirectory)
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
    gotoTheTrimingScreen();
}

void AudioDirectory::gotoTheTrimingScreen()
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
        [] { qDebug() << "Trim screen presented"; });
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

void AudioDirectory::scrollViewDidScroll(ui::TableView *)
{
    if (!isViewLoaded())
        return;
    auto *download = outlet<QWidget>(QStringLiteral("downloadView"));
    if (download->isVisible())
        hideDownloadOption();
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
    outlet<QWidget>(QStringLiteral("toolbar"))->show();
}

void AudioDirectory::handleUpdatedData()
{
    getAlltheFilesAndFolderFromDirectory();
}

void AudioDirectory::refreshTableData()
{
    getAlltheFilesAndFolderFromDirectory();
}

void AudioDirectory::startQuery()
{
}

// ---------------------------------------------------------------------------------------------
// Files from other applications

namespace {
bool sameContents(const QString &a, const QString &b)
{
    QFile fa(a), fb(b);
    if (fa.size() != fb.size() || !fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    while (!fa.atEnd()) {
        if (fa.read(1 << 16) != fb.read(1 << 16))
            return false;
    }
    return true;
}
} // namespace

void AudioDirectory::openOtherAppFile(const QUrl &url)
{
    if (!url.isLocalFile())
        return;
    auto &fm = foundation::FileManager::defaultManager();
    const QString source = QDir::cleanPath(url.toLocalFile());
    const QString fileName = foundation::Paths::lastComponent(source);
    const QString imported = FixedFolders::pathOf(FixedFolders::ImportedDocs);
    fm.createDirectory(imported, true);
    const foundation::SafeNameResult target = foundation::safeJoin(imported, fileName);
    bool isDirectory = false;
    if (!fm.fileExists(source, &isDirectory) || isDirectory)
        return;
    if (!target.ok) {
        presentAlert(loc("import_failed_title"), target.reason, loc("Ok"));
        return;
    }

    // The same file opened again stays one copy; a different file of that name gets a free name.
    bool kept = sameContents(source, target.path);
    if (!kept) {
        const QString base = foundation::Paths::deletingPathExtension(fileName);
        const QString ext = foundation::Paths::pathExtension(fileName);
        QString path = target.path;
        // One arg() call: a "%1" inside the name stays text.
        for (int n = 1; fm.fileExists(path); ++n)
            path = joined(imported, ext.isEmpty() ? QStringLiteral("%1 %2").arg(base, QString::number(n))
                                                  : QStringLiteral("%1 %2.%3").arg(base, QString::number(n), ext));
        foundation::FileError error;
        kept = fm.copyItem(source, path, &error);
        if (!kept)
            presentAlert(loc("import_failed_title"), error.message, loc("Ok"));
    }

    // Only the delivered file, once it is safely copied, and then an empty inbox go;
    // nothing outside the inbox is removed.
    const QString inbox = FixedFolders::pathOf(FixedFolders::Inbox);
    if (kept && foundation::Paths::deletingLastComponent(source) == inbox) {
        fm.removeItem(source);
        if (fm.contentsOfDirectory(inbox).isEmpty())
            fm.removeItem(inbox);
    }
    if (isViewLoaded())
        getAlltheFilesAndFolderFromDirectory();
}
