/*
 * Shows one SugarSync folder as a two-section table, folders first and files second, filled from a
 * SugarsyncBrowsing listing that starts in viewDidLoad and runs again after a folder is made.
 * Tapping a folder pushes another instance of this screen, which inherits the local download
 * folder and the pending upload paths. Outside upload mode, tapping a file asks first and then
 * downloads the remembered item. Uploads and new folders need the folder's ref. A listing reports
 * an ended session through its signInAgain flag, while download and folder failures detect it
 * through an empty stored user name; either way the user sees an alert that closes the browser.
 */
#include "cloud/sugarsync/SugarsyncFilesVC.h"

#include "cloud/CloudFile.h"
#include "cloud/CloudFolder.h"
#include "cloud/CloudUploadSequence.h"
#include "cloud/CloudUtility.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/VisibleName.h"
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

#include <QPushButton>

using services::SugarSyncItem;

namespace {

QString loc(const char *id)
{
    return foundation::localized(id);
}

// Milliseconds passed to handOffToICloud after a successful download.
constexpr int kICloudHandOffDelayMs = 2000;

} // namespace

// Opens a subfolder: the item's ref is the target of uploads and new folders, and its contents URL
// is what gets listed.
SugarsyncFilesVC::SugarsyncFilesVC(const SugarSyncItem &folder, QObject *parent)
    : CloudBrowserVC(QStringLiteral("SugarsyncFilesVC"), parent)
    , m_browsing(new SugarsyncBrowsing(services::SugarSyncClient::shared(), this))
    , m_folder(folder)
    , m_folderRef(folder.ref)
{
}

// Built without an item, so m_folderRef stays empty and upload and new-folder requests are ignored
// while it does.
SugarsyncFilesVC::SugarsyncFilesVC(const QString &interfaceName, QObject *parent)
    : CloudBrowserVC(interfaceName, parent)
    , m_browsing(new SugarsyncBrowsing(services::SugarSyncClient::shared(), this))
{
}

SugarsyncFilesVC::~SugarsyncFilesVC() = default;

void SugarsyncFilesVC::viewDidLoad()
{
    m_tblView = outlet<ui::TableView>(QStringLiteral("tblView"));
    m_btnUpload = outlet<QPushButton>(QStringLiteral("btnUpload"));
    m_btnAddFolder = outlet<QPushButton>(QStringLiteral("btnAddFolder"));
    m_btnLogout = outlet<QPushButton>(QStringLiteral("btnLogout"));
    m_btnStop = outlet<QPushButton>(QStringLiteral("btnStop"));
    outlet<QWidget>(QStringLiteral("toolBar"))->setAttribute(Qt::WA_StyledBackground, true);

    setUpTable(m_tblView);

    m_btnUpload->setText(loc("Upload"));
    m_btnLogout->setText(loc("Logout"));
    ui::setTintColor(m_btnAddFolder, ui::Colors::accent());
    ui::setImage(
        m_btnAddFolder,
        ui::Image::named(QStringLiteral("add_folder_cloud")).withRenderingMode(ui::Image::RenderingMode::AlwaysTemplate));
    m_btnUpload->setEnabled(isUploadMode());
    connect(m_btnUpload, &QPushButton::clicked, this, &SugarsyncFilesVC::uploadFileHere);
    connect(m_btnAddFolder, &QPushButton::clicked, this, &SugarsyncFilesVC::addFolderToCurrentPath);
    connect(m_btnLogout, &QPushButton::clicked, this, &SugarsyncFilesVC::logoutCurrentUser);
    // Both slots end in closeBrowser; root and subfolder differ only in which one is connected.
    connect(m_btnStop, &QPushButton::clicked, this,
            isRoot() ? &SugarsyncFilesVC::cancel : &SugarsyncFilesVC::dismissView);

    if (isRoot()) {
        setTitle(loc("SugarSync"));
    } else {
        setTitle(m_folder.displayName);
        // A subfolder gets a back arrow that pops only this level and a Cancel button that closes
        // the whole browser.
        showBackArrow([this] { popSelf(); });
        navigationItem()->setRightBarButtonItem(
            new ui::BarButtonItem(loc("Cancel"), ui::BarButtonItem::Style::Plain, [this] { cancel(); }));
    }
    getAllFiles();
}

void SugarsyncFilesVC::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    static const QString folderBackground = QStringLiteral(" QWidget#SugarsyncFilesVC { background-color: #ececec; }");
    // The rule is appended only when the sheet does not already end with it, so repeated
    // appearances do not pile up copies.
    if (!isRoot() && !view()->styleSheet().endsWith(folderBackground))
        view()->setStyleSheet(view()->styleSheet() + folderBackground);
}

// ---- listing ------------------------------------------------------------------------------------

void SugarsyncFilesVC::getAllFiles()
{
    QPointer<SugarsyncFilesVC> self(this);
    // Cancelling the HUD stops the listing and reloads the table, which then shows the lists
    // emptied below.
    showListingHud([self] {
        if (!self)
            return;
        self->m_browsing->cancelListing();
        self->m_tblView->reloadData();
    });
    // Old rows are cleared before the request, so a cancelled listing never shows the previous
    // contents.
    arrFolder.clear();
    arrFiles.clear();
    m_browsing->listFolder(m_folder.contents, [self](const SugarsyncBrowsing::Listing &listing) {
        if (self)
            self->showListing(listing);
    });
}

void SugarsyncFilesVC::showListing(const SugarsyncBrowsing::Listing &listing)
{
    // The lists replace the table's data even on failure: incomplete and sign-in-again answers
    // arrive empty, and other errors keep what arrived.
    arrFolder = listing.folders;
    arrFiles = listing.files;
    ProgressPresenter::current().hideQueued();
    m_tblView->reloadData();
    // Only one alert is shown, in this order: ended session, incomplete listing, then any other
    // error with its description.
    if (listing.signInAgain)
        sessionEnded();
    else if (listing.incomplete)
        showListingIncomplete();
    else if (!listing.ok)
        CloudUtility::showAlrtWithTitle(loc("error_title"), listing.errorDescription);
    // Runs after every answer, whether it succeeded or not.
    noteListed();
}

void SugarsyncFilesVC::sessionEnded()
{
    auto *alert = ui::AlertController::create(loc("SugarSync"), loc("SugarSync_sign_in_again"));
    QPointer<SugarsyncFilesVC> self(this);
    alert->addAction(ui::AlertAction(loc("OK"), ui::AlertAction::Style::Default, [self] {
        if (self)
            self->closeBrowser();
    }));
    presentViewController(alert, true);
}

int SugarsyncFilesVC::numberOfSections(ui::TableView *)
{
    // Section 0 holds folders and section 1 holds files, an order every table method here relies
    // on.
    return 2;
}

int SugarsyncFilesVC::numberOfRowsInSection(ui::TableView *, int section)
{
    return int(section == 0 ? arrFolder.size() : arrFiles.size());
}

ui::TableViewCell *SugarsyncFilesVC::cellForRowAtIndexPath(ui::TableView *, const ui::IndexPath &ip)
{
    if (ip.section == 0)
        return folderCell(arrFolder.at(ip.row).displayName);
    const SugarSyncItem &file = arrFiles.at(ip.row);
    // The subtitle joins date and size with two spaces; an unreadable date leaves it beginning
    // with those spaces.
    return fileCell(file.displayName, iconFor(file.displayName, QStringLiteral("other")),
                    QStringLiteral("%1  %2").arg(SugarsyncBrowsing::dateText(file.lastModified),
                                                 SugarsyncBrowsing::sizeText(file.size)),
                    isUploadMode());
}

void SugarsyncFilesVC::didSelectRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &ip)
{
    tableView->deselectRowAtIndexPath(ip, true);
    if (ip.section == 0) {
        // The child gets the local download folder and the pending upload paths, so downloading
        // and uploading work the same one level down.
        auto *next = new SugarsyncFilesVC(arrFolder.value(ip.row));
        next->currentPath = currentPath;
        next->arrFilesToUpload = arrFilesToUpload;
        pushBrowser(next);
        return;
    }
    // In upload mode, files are only shown; tapping one does nothing.
    if (isUploadMode())
        return;
    // downloadFile reads the chosen item from this member after the user confirms.
    fileAttributel = arrFiles.value(ip.row);
    askToDownload(loc("SugarSync"),
                  QStringLiteral("Download %1?").arg(foundation::visibleName(fileAttributel.displayName)),
                  [this] { downloadFile(); });
}

// ---- download -----------------------------------------------------------------------------------

void SugarsyncFilesVC::downloadFile()
{
    QPointer<SugarsyncFilesVC> self(this);
    // The alert's cancel stops the download, which then answers nothing.
    showDownloadProgress(fileAttributel.displayName, [self] {
        if (self)
            self->m_browsing->cancelDownload();
    });
    m_browsing->download(
        fileAttributel, currentPath,
        [self](const SugarsyncBrowsing::Download &result) {
            if (self)
                self->downloadFinished(result);
        },
        &CloudBrowserVC::moveDownloadBar);
}

void SugarsyncFilesVC::downloadFinished(const SugarsyncBrowsing::Download &result)
{
    ProgressPresenter::current().removeProgressAlert();
    switch (result.outcome) {
    case SugarsyncBrowsing::Download::Outcome::Done:
        handOffToICloud(result.localPath, result.name, kICloudHandOffDelayMs);
        return;
    case SugarsyncBrowsing::Download::Outcome::Refused:
        showDownloadRefused(result.name);
        return;
    case SugarsyncBrowsing::Download::Outcome::Failed:
        // An empty stored name means forgetAccount ran, as after a SignInAgain answer, so the
        // ended-session alert replaces the error.
        if (SugarsyncBrowsing::storedUserName().isEmpty()) {
            sessionEnded();
            return;
        }
        // showDownloadFailure gets the first say and returns true when it showed something;
        // otherwise the generic alert names the file and gives the message.
        if (showDownloadFailure(result.said))
            return;
        CloudUtility::showAlrtWithTitle(loc("error_title"),
                                        loc("SugarSync_download_failed").arg(result.name, result.message));
        return;
    }
}

// ---- upload -------------------------------------------------------------------------------------

void SugarsyncFilesVC::uploadFileHere()
{
    // Nothing happens without a target ref or outside upload mode.
    if (m_folderRef.isEmpty() || !isUploadMode())
        return;
    runUploads(
        [this] {
            // The sequence is made only when runUploads asks for it; it is parented to this
            // screen, and its finish goes to uploadsFinished.
            CloudUploadSequence *sequence = m_browsing->uploadSequence(arrFilesToUpload, m_folderRef, this);
            connect(sequence, &CloudUploadSequence::finished, this, &SugarsyncFilesVC::uploadsFinished);
            return sequence;
        },
        loc("Upload_Progress"));
}

void SugarsyncFilesVC::uploadsFinished(const QStringList &failedNames)
{
    if (!failedNames.isEmpty())
        showUploadFailures(failedNames);
    // The browser closes after every run, with or without failures.
    closeBrowser();
}

// ---- new folder ---------------------------------------------------------------------------------

void SugarsyncFilesVC::addFolderToCurrentPath()
{
    FolderPrompt prompt{loc(isRoot() ? "Add folder" : "add_folder_title"),
                        QStringLiteral("Enter Folder Name"),
                        false,
                        loc("Ok"),
                        loc(isRoot() ? "Cancel" : "cancel"),
                        true};
    // The OK button takes the Cancel style and the Cancel button takes the Default style.
    prompt.okStyle = ui::AlertAction::Style::Cancel;
    prompt.cancelStyle = ui::AlertAction::Style::Default;
    askForFolderName(prompt, [this](const QString &name) { createNamedFolder(name); });
}

void SugarsyncFilesVC::createNamedFolder(const QString &name)
{
    // An empty name is answered with an alert, and no request is sent.
    if (name.isEmpty()) {
        CloudUtility::showAlrtWithTitle(loc(isRoot() ? "Add folder" : "add_folder_title"), loc("folder_name_msg"));
        return;
    }
    if (m_folderRef.isEmpty())
        return;
    QPointer<SugarsyncFilesVC> self(this);
    m_browsing->createFolder(m_folderRef, name, [self](bool ok, const QString &error) {
        if (!self)
            return;
        // Success lists the folder again to show the new one; a failure with the stored name gone
        // means createFolder met SignInAgain.
        if (ok)
            self->getAllFiles();
        else if (SugarsyncBrowsing::storedUserName().isEmpty())
            self->sessionEnded();
        else
            CloudUtility::showAlrtWithTitle(loc("error_title"), error);
    });
}

// ---- account and closing ------------------------------------------------------------------------

void SugarsyncFilesVC::logoutCurrentUser()
{
    const char *message = isRoot() ? "SugarSync_account_been_unlinke" : "SugarSync_account_unlinke";
    QPointer<SugarsyncFilesVC> self(this);
    // The alert appears only after logout answers, and its OK closes the browser.
    m_browsing->logout([self, message] {
        if (!self)
            return;
        auto *alert = ui::AlertController::create(loc("logout_alert_title"), loc(message));
        alert->addAction(ui::AlertAction(loc("OK"), ui::AlertAction::Style::Default, [self] {
            if (self)
                self->closeBrowser();
        }));
        self->presentViewController(alert, true);
    });
}

void SugarsyncFilesVC::cancel()
{
    closeBrowser();
}

void SugarsyncFilesVC::dismissView()
{
    closeBrowser();
}

void SugarsyncFilesVC::closeBrowser()
{
    ui::NavigationController *nav = navigationController();
    // Only a navigation stack presented by another screen is dismissed; otherwise closing does
    // nothing.
    if (nav && nav->presentingViewController())
        nav->dismissViewController(true);
}
