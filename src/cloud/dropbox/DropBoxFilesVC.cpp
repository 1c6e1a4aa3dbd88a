#include "cloud/dropbox/DropBoxFilesVC.h"

#include "cloud/CloudDownloads.h"
#include "cloud/CloudFile.h"
#include "cloud/CloudFolder.h"
#include "cloud/CloudUploadSequence.h"
#include "cloud/CloudUtility.h"
#include "cloud/dropbox/DropboxBrowsing.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/look/Color.h"
#include "platform/ui/look/Image.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/navigation/NavigationItem.h"
#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/presentation/ProgressAlert.h"
#include "platform/ui/table/TableView.h"
#include "shared/LibraryLook.h"
#include "shared/ProgressPresenter.h"
#include "shared/SettingsKeys.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

using services::DropboxEntry;

namespace {

QString loc(const char *id)
{
    return foundation::localized(id);
}

constexpr int kRowHeight = 55;
constexpr int kICloudHandOffDelayMs = 2000;
constexpr int kFailureAlertMs = 3000;

QPushButton *backButton()
{
    auto *button = new QPushButton;
    button->setObjectName(QStringLiteral("btnBack"));
    button->setAccessibleName(QStringLiteral("Back"));
    button->setFlat(true);
    const ui::Image image = ui::Image::named(QStringLiteral("back")).withRenderingMode(ui::Image::RenderingMode::AlwaysTemplate);
    button->setFixedSize(image.isNull() ? QSize(30, 30) : image.size().toSize());
    ui::setTintColor(button, Qt::white);
    ui::setBackgroundImage(button, image);
    return button;
}

} // namespace

DropBoxFilesVC *DropBoxFilesVC::open(ui::ViewController *presenter, Mode mode, const QString &localFolder,
                                     const QStringList &namesToUpload)
{
    if (!presenter)
        return nullptr;
    QStringList paths;
    for (const QString &name : namesToUpload)
        paths << foundation::Paths::appendingComponent(localFolder, name);
    DropBoxFilesVC *browser = make(mode, localFolder, paths);
    if (ui::NavigationController *nav = presenter->navigationController()) {
        nav->pushViewController(browser, true);
    } else {
        auto *stack = new ui::NavigationController(browser);
        stack->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::FullScreen);
        presenter->presentViewController(stack, true);
    }
    return browser;
}

DropBoxFilesVC *DropBoxFilesVC::make(Mode mode, const QString &localFolder, const QStringList &uploadPaths)
{
    auto *browser = new DropBoxFilesVC;
    browser->DropboxViewControllerFileOperationType = mode;
    if (mode == Upload)
        browser->arrFilesToUpload = uploadPaths;
    else
        browser->currentpath = localFolder;
    return browser;
}

DropBoxFilesVC::DropBoxFilesVC(QObject *parent)
    : ui::ViewController(QStringLiteral("DropBoxFilesVC"), parent)
    , m_browsing(new DropboxBrowsing(services::DropboxClient::shared(), this))
{
}

DropBoxFilesVC::~DropBoxFilesVC() = default;

int DropBoxFilesVC::counter() const
{
    return m_sequence ? m_sequence->counter() : 0;
}

void DropBoxFilesVC::viewDidLoad()
{
    m_tblView = outlet<ui::TableView>(QStringLiteral("tblView"));
    m_toolBar = outlet<QWidget>(QStringLiteral("toolBar"));
    m_btnSelectDir = outlet<QPushButton>(QStringLiteral("btnSelectDir"));
    m_btnLogout = outlet<QPushButton>(QStringLiteral("btnLogout"));
    m_btnAddFolder = outlet<QPushButton>(QStringLiteral("btnAddFolder"));
    m_toolBar->setAttribute(Qt::WA_StyledBackground, true);

    m_tblView->setBackgroundColor(QColor(0x08, 0x08, 0x08));
    m_tblView->setSeparatorColor(LibraryLook::separatorColor());
    m_tblView->setTableFooterView(new QWidget);
    m_tblView->setDataSource(this);
    m_tblView->setDelegate(this);

    ui::setTintColor(m_btnAddFolder, ui::Colors::accent());
    ui::setImage(m_btnAddFolder, ui::Image::named(QStringLiteral("add_folder")).withRenderingMode(ui::Image::RenderingMode::AlwaysTemplate));
    connect(m_btnSelectDir, &QPushButton::clicked, this, &DropBoxFilesVC::btnSelectClicked);
    connect(m_btnLogout, &QPushButton::clicked, this, &DropBoxFilesVC::btnLogOutCLicked);
    connect(m_btnAddFolder, &QPushButton::clicked, this, &DropBoxFilesVC::addFolderToCurrentPath);

    QPushButton *back = backButton();
    connect(back, &QPushButton::clicked, this, &DropBoxFilesVC::dismissView);
    navigationItem()->setLeftBarButtonItem(new ui::BarButtonItem(back));
    navigationItem()->setHidesBackButton(true);

    setTitle(strCurrentDirectory.isEmpty() ? QStringLiteral("DropBox") : foundation::Paths::lastComponent(strCurrentDirectory));
    getTheDropBoxFiles();
    if (DropboxViewControllerFileOperationType == Download)
        m_btnSelectDir->setEnabled(false);
}

void DropBoxFilesVC::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    m_btnSelectDir->setText(loc("upload"));
    m_btnLogout->setText(loc("logout"));
}

// ---- listing ------------------------------------------------------------------------------------

void DropBoxFilesVC::getTheDropBoxFiles()
{
    ProgressPresenter::current().showHud();
    arrFiles.clear();
    arrFolder.clear();
    QPointer<DropBoxFilesVC> self(this);
    m_browsing->list(strCurrentDirectory, [self](const DropboxBrowsing::Listing &listing) {
        if (!self)
            return;
        self->arrFolder = listing.folders;
        self->arrFiles = listing.files;
        if (!listing.ok) {
            auto *alert = ui::AlertController::create(listing.alertTitle, listing.alertMessage);
            alert->addAction(ui::AlertAction(QStringLiteral("OK"), ui::AlertAction::Style::Cancel));
            self->presentViewController(alert, true);
        }
        ProgressPresenter::current().hideQueued();
        self->m_tblView->reloadData();
        ++self->m_listingsShown;
        emit self->listed();
    });
}

int DropBoxFilesVC::numberOfSections(ui::TableView *)
{
    return 2;
}

int DropBoxFilesVC::numberOfRowsInSection(ui::TableView *, int section)
{
    return int(section == 0 ? arrFolder.size() : arrFiles.size());
}

int DropBoxFilesVC::heightForRowAtIndexPath(ui::TableView *, const ui::IndexPath &)
{
    return kRowHeight;
}

ui::TableViewCell *DropBoxFilesVC::cellForRowAtIndexPath(ui::TableView *, const ui::IndexPath &ip)
{
    if (ip.section == 0) {
        auto *cell = new CloudFolder;
        cell->title()->setText(foundation::Paths::lastComponent(arrFolder.at(ip.row).pathDisplay));
        cell->subtitle()->hide();
        return cell;
    }
    const DropboxEntry &file = arrFiles.at(ip.row);
    auto *cell = new CloudFile;
    const QString name = foundation::Paths::lastComponent(file.pathDisplay);
    cell->title()->setText(name);
    ui::Image icon = CloudUtility::getTheImage(foundation::Paths::pathExtension(name).toLower());
    if (icon.isNull())
        icon = ui::Image::named(QStringLiteral("other.png"));
    ui::setImage(cell->icon(), icon.withRenderingMode(ui::Image::RenderingMode::AlwaysTemplate));
    cell->subtitle()->setText(QStringLiteral("%1  %2").arg(LibraryLook::formatDate(file.serverModified.toLocalTime()),
                                                           CloudUtility::fileSize(float(file.size))));
    cell->setInert(isUploadMode());
    return cell;
}

void DropBoxFilesVC::didSelectRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &ip)
{
    tableView->deselectRowAtIndexPath(ip, true);
    if (ip.section == 0) {
        const DropboxEntry folder = arrFolder.value(ip.row);
        auto *next = new DropBoxFilesVC;
        next->strCurrentDirectory = folder.pathLower;
        next->currentpath = isUploadMode() ? folder.pathLower : currentpath;
        next->DropboxViewControllerFileOperationType = DropboxViewControllerFileOperationType;
        next->arrFilesToUpload = arrFilesToUpload;
        if (ui::NavigationController *nav = navigationController())
            nav->pushViewController(next, true);
        else
            delete next;
        return;
    }
    if (isUploadMode())
        return;
    downloadPath = arrFiles.value(ip.row).pathLower;
    auto *alert = ui::AlertController::create(loc("Dropbox"),
                                              QStringLiteral("Download %1?").arg(foundation::Paths::lastComponent(downloadPath)));
    alert->addAction(ui::AlertAction(loc("No")));
    alert->addAction(ui::AlertAction(loc("Yes"), ui::AlertAction::Style::Default, [this] { DownloadFiles(); }));
    alertDownload = alert;
    presentViewController(alert, true);
}

// ---- upload -------------------------------------------------------------------------------------

void DropBoxFilesVC::btnSelectClicked()
{
    uploadFile();
}

void DropBoxFilesVC::uploadFile()
{
    if (!m_sequence) {
        m_sequence = m_browsing->uploadSequence(arrFilesToUpload, currentpath, this);
        ProgressPresenter *progress = &ProgressPresenter::current();
        connect(m_sequence, &CloudUploadSequence::fileStarted, this, [progress](int, const QString &name) {
            progress->setUpProgressAlert(loc("upload_progress"), name);
            progress->showProgressAlert();
        });
        connect(m_sequence, &CloudUploadSequence::progressChanged, this, [progress](float f) { progress->setProgress(f); });
        connect(m_sequence, &CloudUploadSequence::fileFinished, this, [progress] { progress->removeProgressAlert(); });
        connect(m_sequence, &CloudUploadSequence::finished, this, &DropBoxFilesVC::uploadsFinished);
    }
    if (!m_sequence->isRunning() && m_sequence->counter() < m_sequence->paths().size())
        m_sequence->start();
}

void DropBoxFilesVC::uploadsFinished(const QStringList &failedNames)
{
    if (!failedNames.isEmpty()) {
        CloudUtility::showAlrtWithTitle(loc("upload_failed_title"),
                                        loc("upload_failed_message").arg(CloudUploadSequence::joinNames(failedNames)));
    }
    popSelf();
}

// ---- download -----------------------------------------------------------------------------------

void DropBoxFilesVC::DownloadFiles()
{
    const QString name = foundation::Paths::lastComponent(downloadPath);
    ProgressPresenter &progress = ProgressPresenter::current();
    progress.setUpProgressAlert(loc("Download_Progress"), name);
    progress.showProgressAlert();
    QPointer<DropBoxFilesVC> self(this);
    m_browsing->download(
        downloadPath, currentpath,
        [self](const DropboxBrowsing::Download &result) {
            if (self)
                self->downloadFinished(result);
        },
        [](float fraction) {
            // Only the bar moves; the text keeps no percentage.
            if (ui::ProgressAlert *alert = ProgressPresenter::current().progressAlert())
                alert->setProgress(fraction);
        });
}

void DropBoxFilesVC::downloadFinished(const DropboxBrowsing::Download &result)
{
    ProgressPresenter::current().removeProgressAlert();
    switch (result.outcome) {
    case DropboxBrowsing::Download::Outcome::Done:
        CloudDownloads::handOffToICloud(result.localPath, result.name, kICloudHandOffDelayMs);
        return;
    case DropboxBrowsing::Download::Outcome::Refused:
        CloudUtility::showAlrtWithTitle(loc("download_refused_title"), loc("download_refused_message").arg(result.name));
        return;
    case DropboxBrowsing::Download::Outcome::Failed: {
        auto *alert = ui::AlertController::create(QString(), QStringLiteral("Something went wrong please try agin after sometime..."));
        alert->show(true);
        QPointer<ui::AlertController> guard(alert);
        QTimer::singleShot(kFailureAlertMs, alert, [guard] {
            if (guard)
                guard->dismiss(true);
        });
        return;
    }
    }
}

// ---- new folder ---------------------------------------------------------------------------------

void DropBoxFilesVC::addFolderToCurrentPath()
{
    auto *alert = ui::AlertController::create(loc("add_Folder"), QString());
    alert->addTextField([](QLineEdit *field) {
        field->setPlaceholderText(QString());
        field->setClearButtonEnabled(true);
    });
    QPointer<ui::AlertController> guard(alert);
    QPointer<DropBoxFilesVC> self(this);
    // The field's text is read before the alert goes away.
    auto name = std::make_shared<QString>();
    if (QLineEdit *field = alert->textFields().value(0))
        connect(field, &QLineEdit::textChanged, alert, [name](const QString &text) { *name = text; });
    alert->addAction(ui::AlertAction(loc("OK"), ui::AlertAction::Style::Default, [self, name] {
        if (self)
            self->createNamedFolder(*name);
    }));
    alert->addAction(ui::AlertAction(loc("Cancel"), ui::AlertAction::Style::Cancel));
    presentViewController(alert, true);
}

void DropBoxFilesVC::createNamedFolder(const QString &name)
{
    const QString path = DropboxBrowsing::newFolderPath(strCurrentDirectory, name);
    if (path.isEmpty()) {
        CloudUtility::showAlrtWithTitle(loc("add_Folder"), loc("Enter_Folder_Name"));
        return;
    }
    // Listed again once Dropbox answered, so the new folder is there.
    QPointer<DropBoxFilesVC> self(this);
    m_browsing->createFolder(path, [self](bool) {
        if (self)
            self->getTheDropBoxFiles();
    });
}

// ---- account and navigation ---------------------------------------------------------------------

void DropBoxFilesVC::btnLogOutCLicked()
{
    QPointer<DropBoxFilesVC> self(this);
    m_browsing->unlinkAll([self] {
        if (!self)
            return;
        auto *alert = ui::AlertController::create(loc("Account_Unlinked"), loc("Your_dropbox_account_unlinked"));
        alert->addAction(ui::AlertAction(loc("OK"), ui::AlertAction::Style::Default, [self] {
            if (self)
                self->popSelf();
        }));
        self->presentViewController(alert, true);
    });
}

void DropBoxFilesVC::dismissView()
{
    popSelf();
}

void DropBoxFilesVC::popSelf()
{
    ui::NavigationController *nav = navigationController();
    if (nav && nav->topViewController() == this && nav->viewControllers().size() > 1)
        nav->popViewController(true);
    else if (nav && nav->rootViewController() == this && nav->presentingViewController())
        nav->dismissViewController(true);
}

bool DropBoxFilesVC::shouldAutorotateToInterfaceOrientation() const
{
    return !foundation::UserDefaults::standard().boolForKey(SettingsKeys::ORIENTATION);
}
