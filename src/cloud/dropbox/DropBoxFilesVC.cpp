/*
 * Shows a Dropbox browser built on CloudBrowserVC and leaves all service work to DropboxBrowsing.
 * There is one instance per folder level: choosing a folder pushes a new instance that carries the
 * mode, local folder and upload list. Listing fills arrFolder (section 0) and arrFiles (section
 * 1). A chosen file is confirmed, downloaded with a progress bar, then handed off. Upload sends
 * arrFilesToUpload into currentpath and pops the screen. Callbacks hold a QPointer, so a browser
 * closed during a request ignores late answers.
 */
#include "cloud/dropbox/DropBoxFilesVC.h"

#include "cloud/CloudFile.h"
#include "cloud/CloudFolder.h"
#include "cloud/CloudUploadSequence.h"
#include "cloud/CloudUtility.h"
#include "cloud/dropbox/DropboxBrowsing.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/VisibleName.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/look/Color.h"
#include "platform/ui/look/Image.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/navigation/NavigationItem.h"
#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/table/TableView.h"
#include "shared/LibraryLook.h"
#include "shared/ProgressPresenter.h"
#include "shared/SettingsKeys.h"

#include <QPushButton>
#include <QTimer>

using services::DropboxEntry;

namespace {

QString loc(const char *id)
{
    return foundation::localized(id);
}

// The wait in milliseconds, 2 seconds, before a finished download is handed off.
constexpr int kICloudHandOffDelayMs = 2000;
// The generic failure alert closes by itself after 3 seconds.
constexpr int kFailureAlertMs = 3000;

} // namespace

DropBoxFilesVC *DropBoxFilesVC::open(ui::ViewController *presenter, Mode mode, const QString &localFolder,
                                     const QStringList &namesToUpload)
{
    // Without a presenter, no browser is created.
    if (!presenter)
        return nullptr;
    QStringList paths;
    for (const QString &name : namesToUpload)
        paths << foundation::Paths::appendingComponent(localFolder, name);
    DropBoxFilesVC *browser = make(mode, localFolder, paths);
    // The browser is pushed onto the presenter's stack when it has one. Otherwise it is wrapped in
    // a new navigation controller shown full screen.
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
    // In upload mode, currentpath stays empty, which is the Dropbox root. In download mode,
    // arrFilesToUpload stays empty, so isUploadMode is false.
    if (mode == Upload)
        browser->arrFilesToUpload = uploadPaths;
    else
        browser->currentpath = localFolder;
    return browser;
}

DropBoxFilesVC::DropBoxFilesVC(QObject *parent)
    : CloudBrowserVC(QStringLiteral("DropBoxFilesVC"), parent)
    , m_browsing(new DropboxBrowsing(services::DropboxClient::shared(), this))
{
}

DropBoxFilesVC::~DropBoxFilesVC() = default;

void DropBoxFilesVC::viewDidLoad()
{
    m_tblView = outlet<ui::TableView>(QStringLiteral("tblView"));
    m_toolBar = outlet<QWidget>(QStringLiteral("toolBar"));
    m_btnSelectDir = outlet<QPushButton>(QStringLiteral("btnSelectDir"));
    m_btnLogout = outlet<QPushButton>(QStringLiteral("btnLogout"));
    m_btnAddFolder = outlet<QPushButton>(QStringLiteral("btnAddFolder"));
    // Without this attribute, a plain QWidget does not paint a style-sheet background.
    m_toolBar->setAttribute(Qt::WA_StyledBackground, true);

    setUpTable(m_tblView);

    ui::setTintColor(m_btnAddFolder, ui::Colors::accent());
    ui::setImage(
        m_btnAddFolder,
        ui::Image::named(QStringLiteral("add_folder")).withRenderingMode(ui::Image::RenderingMode::AlwaysTemplate));
    connect(m_btnSelectDir, &QPushButton::clicked, this, &DropBoxFilesVC::btnSelectClicked);
    connect(m_btnLogout, &QPushButton::clicked, this, &DropBoxFilesVC::btnLogOutCLicked);
    connect(m_btnAddFolder, &QPushButton::clicked, this, &DropBoxFilesVC::addFolderToCurrentPath);

    showBackArrow([this] { dismissView(); });

    // The root shows "DropBox"; any other level shows its folder's last path component.
    setTitle(strCurrentDirectory.isEmpty() ? QStringLiteral("DropBox")
                                           : foundation::Paths::lastComponent(strCurrentDirectory));
    getTheDropBoxFiles();
    // Only the mode field disables upload. Everything else about upload mode follows from a
    // non-empty arrFilesToUpload.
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
    QPointer<DropBoxFilesVC> self(this);
    // Cancelling from the HUD stops the listing and reloads the table, which is already empty
    // because the lists were cleared below.
    showListingHud([self] {
        if (!self)
            return;
        self->m_browsing->cancelListing();
        self->m_tblView->reloadData();
    });
    // The lists are cleared before the request, so a cancelled or failed listing leaves nothing
    // stale on screen.
    arrFiles.clear();
    arrFolder.clear();
    m_browsing->list(strCurrentDirectory, [self](const DropboxBrowsing::Listing &listing) {
        if (!self)
            return;
        // Whatever entries the listing carries are shown even when it failed, alongside the alert.
        self->arrFolder = listing.folders;
        self->arrFiles = listing.files;
        if (!listing.ok) {
            auto *alert = ui::AlertController::create(listing.alertTitle, listing.alertMessage);
            alert->addAction(ui::AlertAction(QStringLiteral("OK"), ui::AlertAction::Style::Cancel));
            self->presentViewController(alert, true);
        }
        // The HUD is hidden and the table redrawn whatever the outcome.
        ProgressPresenter::current().hideQueued();
        self->m_tblView->reloadData();
        self->noteListed();
    });
}

int DropBoxFilesVC::numberOfSections(ui::TableView *)
{
    // Folders always come in section 0 and files in section 1.
    return 2;
}

int DropBoxFilesVC::numberOfRowsInSection(ui::TableView *, int section)
{
    return int(section == 0 ? arrFolder.size() : arrFiles.size());
}

ui::TableViewCell *DropBoxFilesVC::cellForRowAtIndexPath(ui::TableView *, const ui::IndexPath &ip)
{
    if (ip.section == 0)
        return folderCell(foundation::Paths::lastComponent(arrFolder.at(ip.row).pathDisplay));
    const DropboxEntry &file = arrFiles.at(ip.row);
    const QString name = foundation::Paths::lastComponent(file.pathDisplay);
    // The detail line is the local modified date and the size, separated by two spaces. The last
    // argument tells the cell whether upload mode is on.
    return fileCell(name, iconFor(name, QStringLiteral("other.png")),
                    QStringLiteral("%1  %2").arg(LibraryLook::formatDate(file.serverModified.toLocalTime()),
                                                 CloudUtility::fileSize(float(file.size))),
                    isUploadMode());
}

void DropBoxFilesVC::didSelectRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &ip)
{
    tableView->deselectRowAtIndexPath(ip, true);
    if (ip.section == 0) {
        // value() gives a default entry rather than failing when the row is out of range.
        const DropboxEntry folder = arrFolder.value(ip.row);
        auto *next = new DropBoxFilesVC;
        next->strCurrentDirectory = folder.pathLower;
        // In upload mode the Dropbox destination follows the user into the folder. In download
        // mode the local target folder is carried over unchanged.
        next->currentpath = isUploadMode() ? folder.pathLower : currentpath;
        next->DropboxViewControllerFileOperationType = DropboxViewControllerFileOperationType;
        next->arrFilesToUpload = arrFilesToUpload;
        pushBrowser(next);
        return;
    }
    // In upload mode, files are only listed and cannot be downloaded.
    if (isUploadMode())
        return;
    // The path and size are kept for DownloadFiles, which runs only if the user confirms.
    downloadPath = arrFiles.value(ip.row).pathLower;
    m_downloadSize = arrFiles.value(ip.row).size;
    alertDownload = askToDownload(
        loc("Dropbox"),
        QStringLiteral("Download %1?").arg(foundation::visibleName(foundation::Paths::lastComponent(downloadPath))),
        [this] { DownloadFiles(); });
}

// ---- upload -------------------------------------------------------------------------------------

void DropBoxFilesVC::btnSelectClicked()
{
    uploadFile();
}

void DropBoxFilesVC::uploadFile()
{
    runUploads(
        [this] {
            // The sequence is a child of this browser, and its finished signal leads to
            // uploadsFinished.
            CloudUploadSequence *sequence = m_browsing->uploadSequence(arrFilesToUpload, currentpath, this);
            connect(sequence, &CloudUploadSequence::finished, this, &DropBoxFilesVC::uploadsFinished);
            return sequence;
        },
        loc("upload_progress"));
}

void DropBoxFilesVC::uploadsFinished(const QStringList &failedNames)
{
    if (!failedNames.isEmpty())
        showUploadFailures(failedNames);
    // The browser pops once every upload has ended, whether or not some failed.
    popSelf();
}

// ---- download -----------------------------------------------------------------------------------

void DropBoxFilesVC::DownloadFiles()
{
    QPointer<DropBoxFilesVC> self(this);
    // The progress bar's cancel stops the transfer, if the browser still exists.
    showDownloadProgress(foundation::Paths::lastComponent(downloadPath), [self] {
        if (self)
            self->m_browsing->cancelDownload();
    });
    m_browsing->download(
        downloadPath, m_downloadSize, currentpath,
        [self](const DropboxBrowsing::Download &result) {
            if (self)
                self->downloadFinished(result);
        },
        &CloudBrowserVC::moveDownloadBar);
}

void DropBoxFilesVC::downloadFinished(const DropboxBrowsing::Download &result)
{
    // The progress alert is removed before any outcome is shown.
    ProgressPresenter::current().removeProgressAlert();
    switch (result.outcome) {
    case DropboxBrowsing::Download::Outcome::Done:
        handOffToICloud(result.localPath, result.name, kICloudHandOffDelayMs);
        return;
    case DropboxBrowsing::Download::Outcome::Refused:
        showDownloadRefused(result.name);
        return;
    case DropboxBrowsing::Download::Outcome::Failed: {
        // When showDownloadFailure has handled the service's message, nothing more is shown;
        // otherwise the generic alert appears.
        if (showDownloadFailure(result.said))
            return;
        auto *alert = ui::AlertController::create(
            QString(), QStringLiteral("Something went wrong please try agin after sometime..."));
        alert->show(true);
        QPointer<ui::AlertController> guard(alert);
        // The timer is parented to the alert and also checks the guard, so it does nothing once
        // the alert is gone.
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
    askForFolderName({loc("add_Folder"), QString(), true, loc("OK"), loc("Cancel")},
                     [this](const QString &name) { createNamedFolder(name); });
}

void DropBoxFilesVC::createNamedFolder(const QString &name)
{
    // The name is checked locally first; on a problem an alert is shown and nothing is sent.
    const QString problem = DropboxBrowsing::newFolderNameProblem(name);
    if (!problem.isEmpty()) {
        CloudUtility::showAlrtWithTitle(loc("add_Folder"), problem);
        return;
    }
    const QString path = DropboxBrowsing::newFolderPath(strCurrentDirectory, name);
    // Listed again once Dropbox answered, so the new folder is there.
    QPointer<DropBoxFilesVC> self(this);
    // The folder is listed again whether or not creating it succeeded, because the result flag is
    // ignored.
    m_browsing->createFolder(path, [self](bool) {
        if (self)
            self->getTheDropBoxFiles();
    });
}

// ---- account and navigation ---------------------------------------------------------------------

void DropBoxFilesVC::btnLogOutCLicked()
{
    QPointer<DropBoxFilesVC> self(this);
    // When unlinking ends, an alert is shown whose OK button pops this browser.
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

bool DropBoxFilesVC::shouldAutorotateToInterfaceOrientation() const
{
    // Autorotation is allowed only while the ORIENTATION setting is off.
    return !foundation::UserDefaults::standard().boolForKey(SettingsKeys::ORIENTATION);
}
