/*
 * A Google Drive browser screen on CloudBrowserVC that drives its own GoogleDriveBrowsing. Each
 * appearance signs in silently; success enables the folder and refresh buttons and lists folderId
 * into a folder section and a file section. Selecting a folder pushes a new browser for it that
 * carries the download folder and upload paths. Selecting a file outside upload mode asks to
 * download it into downloadPath. Network work sits under a stack of cancellable HUDs in m_huds,
 * each show matched by a hide. m_appearance numbers appearances so that stale or cancelled sign-in
 * answers are dropped, and m_signingOut drops them once sign-out has begun.
 */
#include "cloud/gdrive/FileListingViewController.h"

#include "cloud/CloudFile.h"
#include "cloud/CloudFolder.h"
#include "cloud/CloudUploadSequence.h"
#include "cloud/CloudUtility.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/VisibleName.h"
#include "platform/services/GoogleSignIn.h"
#include "platform/ui/look/Color.h"
#include "platform/ui/look/Image.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/navigation/NavigationItem.h"
#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/presentation/ProgressHUD.h"
#include "platform/ui/table/TableView.h"
#include "shared/LibraryLook.h"
#include "shared/ProgressPresenter.h"

#include <QDebug>

#include <memory>
#include <QPushButton>

using services::DriveFile;

namespace {

// Short form of the localized-text lookup, used throughout for user-facing text.
QString loc(const char *id)
{
    return foundation::localized(id);
}

constexpr int kPortraitUpsideDown = 2;

} // namespace

// folderId stays empty, so the new browser lists the root. A non-empty uploadPaths puts it in
// upload mode, where Upload is enabled and tapping a file starts no download.
FileListingViewController *FileListingViewController::make(const QString &localFolder, const QStringList &uploadPaths)
{
    auto *browser = new FileListingViewController;
    browser->downloadPath = localFolder;
    browser->arrFilesToUpload = uploadPaths;
    return browser;
}

// Each browser gets its own GoogleDriveBrowsing on the shared Drive client and sign-in. It is
// parented to this browser, so it goes when the browser does.
FileListingViewController::FileListingViewController(QObject *parent)
    : CloudBrowserVC(QStringLiteral("FileListingViewController"), parent)
    , m_browsing(new GoogleDriveBrowsing(services::GoogleDriveClient::shared(),
                                         services::GoogleSignIn::sharedInstance(), this))
{
}

FileListingViewController::~FileListingViewController()
{
    // Takes down every HUD this browser still shows, so none outlives it.
    while (!m_huds.isEmpty())
        hideOwnHud();
}

void FileListingViewController::viewDidLoad()
{
    m_tblView = outlet<ui::TableView>(QStringLiteral("tblView"));
    m_toolBar = outlet<QWidget>(QStringLiteral("toolBar"));
    m_btnSelectDir = outlet<QPushButton>(QStringLiteral("btnSelectDir"));
    m_btnLogout = outlet<QPushButton>(QStringLiteral("btnLogout"));
    m_addButton = outlet<QPushButton>(QStringLiteral("addButton"));
    m_refreshButton = outlet<QPushButton>(QStringLiteral("refreshButton"));
    m_toolBar->setAttribute(Qt::WA_StyledBackground, true);

    // Dark like its rows: the view's light background stays behind the table.
    setUpTable(m_tblView);

    // Both toolbar buttons take the accent tint. An icon that is found is drawn as a template so
    // that it follows that tint.
    for (auto [button, image] : {std::pair{m_addButton, "add_folder"}, std::pair{m_refreshButton, "refresh"}}) {
        ui::setTintColor(button, ui::Colors::accent());
        const ui::Image icon = ui::Image::named(QString::fromLatin1(image));
        if (!icon.isNull())
            ui::setImage(button, icon.withRenderingMode(ui::Image::RenderingMode::AlwaysTemplate));
    }
    connect(m_btnSelectDir, &QPushButton::clicked, this, &FileListingViewController::uploadFile);
    // The toolbar logout button and the navigation bar's auth button both lead to sign-out.
    connect(m_btnLogout, &QPushButton::clicked, this, &FileListingViewController::authButtonClicked);
    connect(m_addButton, &QPushButton::clicked, this, &FileListingViewController::AddNewFolder);
    connect(m_refreshButton, &QPushButton::clicked, this, &FileListingViewController::loadDriveFiles);

    showBackArrow([this] { dismissView(); });
    m_authButton = new QPushButton;
    m_authButton->setObjectName(QStringLiteral("authButton"));
    m_authButton->setFlat(true);
    m_authButton->setFocusPolicy(Qt::NoFocus);
    m_authButton->setStyleSheet(QStringLiteral("QPushButton { color: white; border: none; background: transparent; }"));
    connect(m_authButton, &QPushButton::clicked, this, &FileListingViewController::authButtonClicked);
    navigationItem()->setRightBarButtonItem(new ui::BarButtonItem(m_authButton));

    // Upload is enabled only in upload mode. The folder and refresh buttons stay off, and a HUD
    // stays up, until silent sign-in answers.
    m_btnSelectDir->setEnabled(false);
    if (!arrFilesToUpload.isEmpty())
        m_btnSelectDir->setEnabled(true);
    toggleActionButtons(false);
    showOwnHud();
}

void FileListingViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    m_btnSelectDir->setText(loc("Upload"));
    m_btnLogout->setText(loc("LoGouT"));
    setTitle(titleNav.isEmpty() ? QStringLiteral("Google Drive") : titleNav);
    // The counter starts again at every appearance (an upload under way keeps its own).
    forgetIdleUploads();
    // The number captured here is compared in the callback. A later appearance, a HUD cancel or a
    // sign-out under way makes this answer be ignored.
    const int appearance = ++m_appearance;
    QPointer<FileListingViewController> self(this);
    m_browsing->signInSilently([self, appearance](const GoogleDriveBrowsing::SignIn &result) {
        if (!self || appearance != self->m_appearance || self->m_signingOut)
            return;
        if (result.ok)
            self->signedIn();
        else
            self->silentSignInFailed();
    });
}

void FileListingViewController::viewDidAppear(bool animated)
{
    CloudBrowserVC::viewDidAppear(animated);
    m_tblView->reloadData();
}

void FileListingViewController::signedIn()
{
    // loadDriveFiles takes down the HUD left by viewDidLoad once its answer arrives; hideOwnHud
    // does nothing when none is left.
    m_authButton->setText(loc("Sign_out"));
    toggleActionButtons(true);
    loadDriveFiles();
}

// No user came back: nothing is listed; the HUD goes, the stored authorisation is cleared and
// the user is told before the browser goes.
void FileListingViewController::silentSignInFailed()
{
    // All HUDs go, not just the last, because this browser pops once the user dismisses the alert.
    while (!m_huds.isEmpty())
        hideOwnHud();
    toggleActionButtons(false);
    // Set before signOut so that a sign-in answer arriving meanwhile is dropped.
    m_signingOut = true;
    QPointer<FileListingViewController> self(this);
    m_browsing->signOut([self] {
        if (!self)
            return;
        auto *alert = ui::AlertController::create(loc("Google_Drive"), loc("google_sign_in_failed"));
        alert->addAction(ui::AlertAction(loc("Ok"), ui::AlertAction::Style::Cancel, [self] {
            if (self)
                self->popSelf();
        }));
        self->presentViewController(alert, true);
    });
}

void FileListingViewController::toggleActionButtons(bool enable)
{
    m_addButton->setEnabled(enable);
    m_refreshButton->setEnabled(enable);
}

// ---- listing ------------------------------------------------------------------------------------

void FileListingViewController::loadDriveFiles()
{
    QPointer<FileListingViewController> self(this);
    m_browsing->list(folderId, [self](const GoogleDriveBrowsing::Listing &listing) {
        if (!self)
            return;
        // A failure that needs a new sign-in takes the sign-in-failed path. Otherwise the HUD goes
        // and only an incomplete listing is told to the user; other failures are only logged.
        if (!listing.ok) {
            qDebug() << "Google Drive listing failed:" << listing.message;
            if (listing.signInAgain) {
                self->silentSignInFailed();
                return;
            }
            self->hideOwnHud();
            if (listing.incomplete)
                showListingIncomplete();
            return;
        }
        // All three arrays are replaced before the reload, so row counts and cells read the same
        // listing.
        self->driveFiles = listing.all;
        self->arrFolder = listing.folders;
        self->arrFiles = listing.files;
        self->m_tblView->reloadData();
        self->hideOwnHud();
        self->noteListed();
    });
}

void FileListingViewController::listAfterHud()
{
    // Pairs a new HUD with the hide done in loadDriveFiles' answer, e.g. after a folder is
    // created.
    showOwnHud();
    loadDriveFiles();
}

void FileListingViewController::showOwnHud(const QString &text)
{
    QPointer<FileListingViewController> self(this);
    // The HUD pointer is shared with the cancel handler, which is built before showCancellableHud
    // returns. When Cancel is pressed, the handler reads it to remove that same HUD from m_huds.
    auto shown = std::make_shared<QPointer<ui::ProgressHUD>>();
    *shown = ProgressPresenter::current().showCancellableHud(
        loc("network_work_cancel"),
        [self, shown] {
            if (!self)
                return;
            self->m_huds.removeAll(*shown);
            ++self->m_appearance; // a sign-in under way lists nothing afterwards
            // Both cancels are issued whichever work this HUD covered.
            self->m_browsing->cancelListing();
            self->m_browsing->cancelDownload();
        },
        text);
    m_huds.append(*shown);
}

void FileListingViewController::hideOwnHud()
{
    if (m_huds.isEmpty())
        return;
    // Takes the most recently shown HUD off the stack. An entry that is null (no host, or already
    // gone) is dropped without hiding anything.
    if (const QPointer<ui::ProgressHUD> hud = m_huds.takeLast())
        ProgressPresenter::current().hideHud(hud);
}

int FileListingViewController::numberOfSections(ui::TableView *)
{
    return 2;
}

int FileListingViewController::numberOfRowsInSection(ui::TableView *, int section)
{
    // Section 0 holds folders and section 1 holds files; any other section has no rows.
    if (section == 0)
        return int(arrFolder.size());
    return section == 1 ? int(arrFiles.size()) : 0;
}

ui::TableViewCell *FileListingViewController::cellForRowAtIndexPath(ui::TableView *, const ui::IndexPath &ip)
{
    if (ip.section == 0) {
        const DriveFile &folder = arrFolder.at(ip.row);
        return folderCell(folder.name, LibraryLook::formatDate(folder.modifiedTime.toLocalTime()));
    }
    const DriveFile &file = arrFiles.at(ip.row);
    // A name without an extension has the plain "other" icon.
    const QString other = QStringLiteral("other");
    // Example: "notes" has no extension and gets the "other" image, while "take.m4a" gets
    // iconFor's choice with "other" as its fallback.
    const ui::Image icon = foundation::Paths::pathExtension(file.name).isEmpty() ? ui::Image::named(other)
                                                                                 : iconFor(file.name, other);
    // A size below 0 shows as 0. Upload mode is passed on so that fileCell can mark the row.
    return fileCell(file.name, icon,
                    QStringLiteral("%1  %2").arg(LibraryLook::formatDate(file.modifiedTime.toLocalTime()),
                                                 CloudUtility::fileSize(float(std::max<qint64>(0, file.size)))),
                    isUploadMode());
}

void FileListingViewController::didSelectRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &ip)
{
    tableView->deselectRowAtIndexPath(ip, true);
    if (ip.section == 0) {
        // value gives a default DriveFile for a row out of range instead of failing.
        const DriveFile folder = arrFolder.value(ip.row);
        // The child inherits the download folder and upload paths, so upload mode carries down the
        // folder tree.
        auto *next = new FileListingViewController;
        next->folderId = folder.id;
        next->titleNav = folder.name;
        next->downloadPath = downloadPath;
        next->arrFilesToUpload = arrFilesToUpload;
        pushBrowser(next);
        return;
    }
    // A file opens a download only outside upload mode, and only for a row inside arrFiles.
    if (ip.section == 1 && !isUploadMode() && ip.row < arrFiles.size())
        showDownloadConfirmation(arrFiles.at(ip.row));
}

// ---- download -----------------------------------------------------------------------------------

void FileListingViewController::showDownloadConfirmation(const DriveFile &file)
{
    // The confirmation is kept in alertDownload. Confirming it downloads this file.
    alertDownload = askToDownload(loc("Google_Drive"),
                                  QStringLiteral("Download %1").arg(foundation::visibleName(file.name)),
                                  [this, file] { downloadFile(file); });
}

void FileListingViewController::downloadFile(const DriveFile &file)
{
    // The HUD comes down in downloadFinished, and its Cancel also cancels this download. No
    // progress callback is passed.
    showOwnHud(loc("Downloading"));
    QPointer<FileListingViewController> self(this);
    m_browsing->download(file, downloadPath,
                         [self](const GoogleDriveBrowsing::Download &result) {
                             if (self)
                                 self->downloadFinished(result);
                         },
                         {});
}

void FileListingViewController::downloadFinished(const GoogleDriveBrowsing::Download &result)
{
    hideOwnHud();
    // Done reports success and hands the file to handOffToICloud. Refused alerts with the visible
    // name. Failed shows a generic alert only when showDownloadFailure did not already handle what
    // the service said.
    switch (result.outcome) {
    case GoogleDriveBrowsing::Download::Outcome::Done:
        CloudUtility::showAlrtWithTitle(
            loc("Google_Drive"), QStringLiteral("%1 downloaded successfully").arg(foundation::visibleName(result.name)));
        handOffToICloud(result.localPath, result.name, 0);
        return;
    case GoogleDriveBrowsing::Download::Outcome::Refused:
        CloudUtility::showAlrtWithTitle(loc("Google_Drive"),
                                        loc("google_download_refused").arg(foundation::visibleName(result.name)));
        return;
    case GoogleDriveBrowsing::Download::Outcome::Failed:
        qDebug() << "Google Drive download failed:" << result.message;
        if (showDownloadFailure(result.said))
            return;
        CloudUtility::showAlrtWithTitle(loc("Google_Drive"),
                                        loc("google_download_failed").arg(foundation::visibleName(result.name)));
        return;
    }
}

// ---- upload -------------------------------------------------------------------------------------

void FileListingViewController::uploadFile()
{
    // runUploads gets a factory that creates the sequence. Per-file failures are only logged, and
    // the names that failed reach uploadsFinished.
    runUploads(
        [this] {
            CloudUploadSequence *sequence = m_browsing->uploadSequence(arrFilesToUpload, folderId, this);
            connect(sequence, &CloudUploadSequence::fileFinished, this,
                    [](int, const QString &name, bool ok, const QString &message) {
                        if (!ok)
                            qDebug() << "Google Drive upload failed:" << name << message;
                    });
            connect(sequence, &CloudUploadSequence::finished, this, &FileListingViewController::uploadsFinished);
            return sequence;
        },
        loc("Uploading_Progress"));
}

// "Upload SucessFully" only when every file went up; otherwise the files that did not are named.
// Either way OK goes back.
void FileListingViewController::uploadsFinished(const QStringList &failedNames)
{
    // The progress alert comes down before the result alert appears.
    ProgressPresenter::current().removeProgressAlert();
    ui::AlertController *alert =
        failedNames.isEmpty() ? ui::AlertController::create(QStringLiteral("Upload SucessFully"), QString())
                              : ui::AlertController::create(
                                  loc("google_upload_failed_title"),
                                  loc("google_upload_failed_message").arg(CloudUploadSequence::joinNames(failedNames)));
    QPointer<FileListingViewController> self(this);
    alert->addAction(ui::AlertAction(loc("Ok"), ui::AlertAction::Style::Default, [self] {
        if (self)
            self->popSelf();
    }));
    presentViewController(alert, true);
}

// ---- new folder ---------------------------------------------------------------------------------

void FileListingViewController::AddNewFolder()
{
    // Refreshes the listing while the name is being asked for.
    loadDriveFiles();
    askForFolderName({loc("Add_Folder"), QString(), true, loc("OK"), loc("Cancel")},
                     [this](const QString &name) { createNamedFolder(name); });
}

void FileListingViewController::createNamedFolder(const QString &name)
{
    // An empty name is told to the user here, and createFolder is not called.
    if (name.isEmpty()) {
        CloudUtility::showAlrtWithTitle(loc("add_Folder"), loc("Enter_Folder_Name"));
        return;
    }
    QPointer<FileListingViewController> self(this);
    // On success a HUD goes up and the folder is listed again so the new folder shows; on failure
    // the service's message is shown.
    m_browsing->createFolder(name, folderId, [self](const GoogleDriveBrowsing::NewFolder &result) {
        if (!self)
            return;
        if (result.ok)
            self->listAfterHud();
        else
            CloudUtility::showAlrtWithTitle(loc("Error"), result.message);
    });
}

// ---- account and navigation ---------------------------------------------------------------------

void FileListingViewController::authButtonClicked()
{
    // Set first so that a sign-in answer still on its way cannot enable the buttons or list again.
    m_signingOut = true;
    toggleActionButtons(false);
    driveFiles.clear();
    QPointer<FileListingViewController> self(this);
    m_browsing->signOut([self] {
        if (!self)
            return;
        auto *alert = ui::AlertController::create(loc("logout_alert_title"), loc("account_unlinked"));
        alert->addAction(ui::AlertAction(loc("Ok"), ui::AlertAction::Style::Default, [self] {
            if (self)
                self->popSelf();
        }));
        self->presentViewController(alert, true);
    });
}

void FileListingViewController::dismissView()
{
    popSelf();
}

bool FileListingViewController::shouldAutorotateToInterfaceOrientation(int orientation) const
{
    return orientation != kPortraitUpsideDown;
}
