/*
 * Runs the list of cloud services and the panel below it. Each row checks the network and the
 * service's configuration, signs in where needed, then pushes or presents that service's browser
 * with the current folder and, in upload mode, the chosen files' paths. Upload mode is fixed at
 * first appearance from whether m_arrUpload holds names, so those names must be set before the
 * list is first shown. The iCloud row runs the document picker and does its file work through
 * DocumentPickerTransfer. The WiFi button and switch drive a WifiTransfer the list owns.
 */
#include "cloud/DriveListVC.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/Paths.h"
#include "cloud/CloudBrowsers.h"
#include "cloud/CloudDownloads.h"
#include "platform/foundation/Dispatch.h"
#include "platform/net/FileTransferServer.h"
#include "platform/services/BoxClient.h"
#include "platform/services/DropboxClient.h"
#include "platform/services/GoogleSignIn.h"
#include "platform/services/OneDriveClient.h"
#include "platform/services/ServiceConfiguration.h"
#include "platform/services/SugarSyncClient.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/controls/Switch.h"
#include "platform/ui/look/Color.h"
#include "platform/ui/look/Image.h"
#include "platform/ui/look/Color.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationItem.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/picker/DocumentPicker.h"
#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/table/TableView.h"
#include "platform/ui/table/TableViewCell.h"
#include "shared/ProgressPresenter.h"
#include "shared/Utility.h"
#include "wifi/WifiTransfer.h"

#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace {

// Short form for the localized text of an id, used for the screen's titles and messages.
QString text(const char *id)
{
    return foundation::localized(id);
}

// The same colour serves as a row's normal and selected background, so together with selection
// style None a tap shows no highlight.
const QColor kRowColor(24, 22, 22);

// Sign-in redirects go through the application's URL handling, as the platform hands URLs
// to the app; without an application the sign-in takes its redirect itself.
net::OAuthLoopbackFlow::RedirectRoute appUrlRoute()
{
    ui::Application *app = ui::Application::sharedApplication();
    if (!app || !app->delegate())
        return {};
    // The route looks the application up again each time it is called, rather than keeping the
    // pointer taken above.
    return [](const QUrl &url) {
        if (ui::Application *a = ui::Application::sharedApplication())
            a->openURL(url);
    };
}

} // namespace

// Both lists are indexed by row number, so an entry added to one needs its partner at the same
// place in the other.
DriveListVC::DriveListVC(QObject *parent)
    : ui::ViewController(QStringLiteral("DriveListVC"), parent)
    , driveName{QStringLiteral("Box.net"),   QStringLiteral("Dropbox"),    QStringLiteral("Google Drive"),
                QStringLiteral("One Drive"), QStringLiteral("Sugar Sync"), QStringLiteral("Icloud Drive")}
    , driveImage{QStringLiteral("boxnet.png"),   QStringLiteral("dropbox.png"),   QStringLiteral("googledrive.png"),
                 QStringLiteral("onedrive.png"), QStringLiteral("sugarsync.png"), QStringLiteral("Icloud")}
    , m_wifi(new WifiTransfer(this))
{
}

// Qt would delete the child only after this body, once the list's own members are gone; deleting
// it here reverses that order.
DriveListVC::~DriveListVC()
{
    // A running server stops with the list, before anything it calls goes.
    delete m_wifi;
}

QStringList DriveListVC::uploadPaths() const
{
    // Joins each name of m_arrUpload to m_currentPath; for example, "a.m4a" in the documents
    // folder gives that folder's path plus "/a.m4a". Callers pass the result on only in upload
    // mode.
    QStringList paths;
    for (const QString &name : m_arrUpload)
        paths << foundation::Paths::appendingComponent(m_currentPath, name);
    return paths;
}

// ---------------------------------------------------------------------------------------
// Load and appearance

void DriveListVC::viewDidLoad()
{
    m_driveTable = outlet<ui::TableView>(QStringLiteral("driveTable"));
    m_cloudView = outlet<QFrame>(QStringLiteral("cloudView"));
    m_wifiButton = outlet<QPushButton>(QStringLiteral("btnWifi"));
    m_wifiSwitch = outlet<ui::Switch>(QStringLiteral("switchWifi"));

    // A footer with no height ends the table right after its last row.
    auto *footer = new QWidget;
    footer->setFixedHeight(0);
    m_driveTable->setTableFooterView(footer);
    m_driveTable->setBackgroundColor(ui::colorFromHex(QStringLiteral("080808")));
    // The list is both data source and delegate, so the row methods below are what the table
    // calls.
    m_driveTable->setDataSource(this);
    m_driveTable->setDelegate(this);

    m_cloudView->setStyleSheet(m_cloudView->styleSheet()
                               + ui::Colors::withNamedColors(QStringLiteral(
                                   " QFrame#cloudView { border: 1px solid @accent; border-radius: 4px; }")));
    QWidget *area = m_cloudView->parentWidget();
    // The filter watches the panel's parent for resizes; eventFilter does the centring.
    area->installEventFilter(this);
    ui::setImage(m_wifiButton, ui::Image::named(QStringLiteral("wifi")));
    m_wifiButton->setText(text("WiFi_Transfer"));
    outlet<QLabel>(QStringLiteral("lblWifi"))->setText(text("WiFi_Transfer_Hint"));
    m_wifiSwitch->setOnTintColor(ui::Colors::accent());
    m_wifiSwitch->setOn(false);
    connect(m_wifiButton, &QPushButton::clicked, this, &DriveListVC::showWifiSharingOptions);
    // The switch has effect only once the WiFi button has made the server; toggleService handles
    // it.
    connect(m_wifiSwitch, &ui::Switch::valueChanged, this, [this] { toggleService(m_wifiSwitch); });

    // The back control: pops the list.
    auto *back = new QPushButton;
    back->setObjectName(QStringLiteral("backButton"));
    back->setFlat(true);
    const ui::Image backImage =
        ui::Image::named(QStringLiteral("back")).withRenderingMode(ui::Image::RenderingMode::AlwaysTemplate);
    back->setFixedSize(backImage.size().toSize());
    ui::setTintColor(back, Qt::white);
    ui::setBackgroundImage(back, backImage);
    // dismissVC pops this list off its navigation stack, and the platform back button is hidden in
    // favour of this one.
    connect(back, &QPushButton::clicked, this, &DriveListVC::dismissVC);
    navigationItem()->setLeftBarButtonItem(new ui::BarButtonItem(back));
    navigationItem()->setHidesBackButton(true);

    setTitle(text("Cloud Drives"));
    // Box users are loaded at once, so a later tap on the Box row can find m_boxLoaded set and
    // open without waiting.
    loadBoxUsers();
}

bool DriveListVC::eventFilter(QObject *watched, QEvent *event)
{
    // The panel stays centred in the area below the table.
    if (event->type() == QEvent::Resize && m_cloudView && watched == m_cloudView->parentWidget()) {
        const QWidget *area = m_cloudView->parentWidget();
        // For example, a 300-wide panel in a 400-wide area goes to x 50. Only y is clamped at 0,
        // so a panel taller than the area sticks to its top.
        m_cloudView->move((area->width() - m_cloudView->width()) / 2,
                          std::max(0, (area->height() - m_cloudView->height()) / 2));
    }
    return ui::ViewController::eventFilter(watched, event);
}

void DriveListVC::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    // The documents folder is the default; a folder set before the first appearance is kept.
    if (m_currentPath.isEmpty())
        m_currentPath = foundation::Paths::documentsDirectory();
    // m_isUpload is read from m_arrUpload only once, so names set after the first appearance do
    // not turn upload mode on.
    if (!m_appearedOnce) {
        m_appearedOnce = true;
        m_isUpload = !m_arrUpload.isEmpty();
    }
}

void DriveListVC::dismissVC()
{
    if (ui::NavigationController *nav = navigationController())
        nav->popViewController(true);
}

void DriveListVC::dismissViewController(QObject *)
{
    if (ui::NavigationController *nav = navigationController())
        nav->dismissViewController(true);
}

// ---------------------------------------------------------------------------------------
// Table

int DriveListVC::numberOfRowsInSection(ui::TableView *, int)
{
    return int(driveName.size());
}

int DriveListVC::heightForRowAtIndexPath(ui::TableView *, const ui::IndexPath &)
{
    return 60;
}

ui::TableViewCell *DriveListVC::cellForRowAtIndexPath(ui::TableView *, const ui::IndexPath &indexPath)
{
    // A new cell is made on every call, with no reuse. The row's name and image come from the two
    // lists, and value() gives an empty string for a row past their end.
    auto *cell = new ui::TableViewCell(ui::TableViewCellStyle::Default, QStringLiteral("driveTableCell"));
    cell->textLabel()->setText(driveName.value(indexPath.row));
    cell->textLabel()->setStyleSheet(QStringLiteral("color: #ffffff;"));
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    ui::setImage(cell->imageView(), ui::Image::named(driveImage.value(indexPath.row)));
    return cell;
}

void DriveListVC::willDisplayCell(ui::TableView *, ui::TableViewCell *cell, const ui::IndexPath &)
{
    cell->setBackgroundColor(kRowColor);
    cell->setSelectedBackgroundColor(kRowColor);
}

void DriveListVC::didSelectRowAtIndexPath(ui::TableView *, const ui::IndexPath &indexPath)
{
    // Each row goes to its service's entry point; any row other than the five named ones goes to
    // IcloudDrive.
    switch (indexPath.row) {
    case RowBox:
        goToBoxNetFileOperation();
        break;
    case RowDropbox:
        goToDropboxFileOperation();
        break;
    case RowGoogleDrive:
        goToGoogleDriveFileOperation();
        break;
    case RowOneDrive:
        goToOneDriveFileOperation();
        break;
    case RowSugarSync:
        goToSugarsyncFileOperation();
        break;
    default:
        IcloudDrive();
        break;
    }
}

// ---------------------------------------------------------------------------------------
// Service entries

bool DriveListVC::networkAvailable()
{
    // Shows the network alert itself when offline, so callers only need to return on false.
    if (Utility::connectedToNetwork())
        return true;
    Utility::showAlrtWithTitle(text("network_alert_title"), text("network_alert_message"));
    return false;
}

void DriveListVC::presentAlert(const QString &title, const QString &message, const QString &button)
{
    // A one-button alert whose button only closes it; no handler is attached.
    auto *alert = ui::AlertController::create(title, message);
    alert->addAction(ui::AlertAction(button, ui::AlertAction::Style::Default));
    presentViewController(alert, true);
}

void DriveListVC::notConfigured(const QString &service, const QString &keys)
{
    // keys names the configuration keys to fill in, for example "box/client_id, box/client_secret"
    // for Box.
    presentAlert(text("Service_Not_Configured").arg(service), text("Service_Not_Configured_Message").arg(keys),
                 text("Ok"));
}

// ---------------------------------------------------------------------------------------
// Box

void DriveListVC::loadBoxUsers(std::function<void()> then)
{
    // A then passed while a load is running replaces the earlier one, so only the latest tap's
    // action runs when the load ends.
    if (then)
        m_afterBoxLoad = std::move(then); // the last tap counts
    // Only one load is in flight at a time; a second call just waits for the first one.
    if (m_boxLoading)
        return;
    m_boxLoading = true;
    QPointer<DriveListVC> self(this);
    // The result is not looked at: the stored users are read back and m_boxLoaded is set whatever
    // the outcome, so a failed load reads as no users and leads to sign-in.
    services::BoxClient::shared().loadUsers([self](const services::SessionResult &) {
        if (!self)
            return;
        self->m_boxLoading = false;
        self->m_boxLoaded = true;
        // The list is rebuilt from the client's stored users, replacing whatever it held,
        // including entries a sign-in added meanwhile.
        self->usersBox.clear();
        for (const services::BoxClient::User &u : services::BoxClient::shared().storedUsers())
            self->usersBox.append({u.id, u.name});
        // std::exchange empties the slot before the call, so a then that calls loadBoxUsers again
        // can store a new action.
        if (std::function<void()> then = std::exchange(self->m_afterBoxLoad, nullptr))
            then();
    });
}

void DriveListVC::goToBoxNetFileOperation()
{
    if (!networkAvailable())
        return;
    if (!services::BoxClient::isConfigured()) {
        notConfigured(driveName[RowBox], QStringLiteral("box/client_id, box/client_secret"));
        return;
    }
    // With no stored user, sign-in comes first; after a successful sign-in the user taps Box again
    // to open the browser.
    auto open = [this] {
        if (usersBox.isEmpty())
            loginToBoxNet();
        else
            openBoxBrowser();
    };
    // Before the first load has ended, the action waits for it through loadBoxUsers.
    if (m_boxLoaded)
        open();
    else
        loadBoxUsers(open);
}

void DriveListVC::openBoxBrowser()
{
    // The browser works on the first stored user; a null answer from files() means that user has
    // no usable session.
    services::BoxFiles *files = services::BoxClient::shared().files(usersBox.first().id);
    if (!files) {
        // The stored session went away meanwhile: sign in again.
        usersBox.clear();
        loginToBoxNet();
        return;
    }
    QPointer<DriveListVC> self(this);
    // In download mode the browser gets an empty upload list, and its logout call-back reaches
    // logoutUser only while this list still exists.
    ui::ViewController *browser = CloudBrowsers::makeBoxBrowser(
        files, m_currentPath, m_isUpload ? uploadPaths() : QStringList(), m_downloadsToICloud, [self] {
            if (self)
                self->logoutUser();
        });
    presentViewController(browser, true);
}

void DriveListVC::loginToBoxNet()
{
    QPointer<DriveListVC> self(this);
    services::BoxClient::shared().authenticate(
        [self](const services::BoxClient::User &user, const services::SessionResult &result) {
            if (!self)
                return;
            if (result.kind == services::SessionResult::Kind::Cancelled)
                return; // the user closed the sign-in page
            // A result marked ok but without a user id counts as a failure too.
            if (!result.ok() || user.id.isEmpty()) {
                auto *alert = ui::AlertController::create(QString(), text("Login_failed_try_again"));
                alert->addAction(ui::AlertAction(text("Ok"), ui::AlertAction::Style::Default));
                self->presentViewController(alert, true);
                return;
            }
            // Signing in again replaces the user's stored session; the list keeps one entry.
            for (BoxUser &known : self->usersBox) {
                if (known.id == user.id) {
                    known.name = user.name;
                    return;
                }
            }
            // A new user goes to the end, while openBoxBrowser and logoutUser both use the first
            // entry.
            self->usersBox.append({user.id, user.name});
        });
}

void DriveListVC::logoutUser()
{
    if (usersBox.isEmpty())
        return;
    // Only the first user is signed out, the one openBoxBrowser uses; the logout result is not
    // waited for and the alert shows at once.
    const BoxUser user = usersBox.takeFirst();
    services::BoxClient::shared().logout(user.id, [](const services::SessionResult &) {});
    presentAlert(text("Account_Unlinked"), text("Your_Box.Net_account"), text("Ok"));
}

// ---------------------------------------------------------------------------------------
// Dropbox

void DriveListVC::goToDropboxFileOperation()
{
    if (!networkAvailable())
        return;
    // m_isUpload picks the operation, and both paths end in openDropbox.
    if (m_isUpload)
        uploadFileToDropBox();
    else
        downoadFileFromDropBox();
}

void DriveListVC::downoadFileFromDropBox()
{
    openDropbox(int(CloudBrowsers::DropboxOperation::Download));
}

void DriveListVC::uploadFileToDropBox()
{
    openDropbox(int(CloudBrowsers::DropboxOperation::Upload));
}

void DriveListVC::openDropbox(int operation)
{
    // An unconfigured app key stops here, before any account load or sign-in.
    if (!services::DropboxClient::isConfigured()) {
        notConfigured(driveName[RowDropbox], services::config::DropboxAppKey);
        return;
    }
    services::DropboxClient &client = services::DropboxClient::shared();
    QPointer<DriveListVC> self(this);
    // The operation travels as an int and is turned back into the enum inside. The guarded pointer
    // makes a load that finishes after the list is gone do nothing.
    auto open = [self, operation] {
        if (!self)
            return;
        services::DropboxClient &client = services::DropboxClient::shared();
        if (!client.isAuthorized()) {
            // The redirect reaches the application; the user chooses Dropbox again.
            client.authorize([](const services::SessionResult &) {}, appUrlRoute());
            return;
        }
        const auto op = CloudBrowsers::DropboxOperation(operation);
        ui::ViewController *browser = CloudBrowsers::makeDropboxBrowser(
            op, self->m_currentPath, op == CloudBrowsers::DropboxOperation::Upload ? self->uploadPaths() : QStringList(),
            self->m_downloadsToICloud);
        // The browser made here is deleted again when there is no navigation controller to push it
        // onto.
        if (ui::NavigationController *nav = self->navigationController())
            nav->pushViewController(browser, true);
        else
            delete browser;
    };
    // Until the account is loaded, open runs from loadAccount's call-back, whatever that
    // call-back's result.
    if (client.session().isLoaded())
        open();
    else
        client.loadAccount([open](const services::SessionResult &) { open(); });
}

// ---------------------------------------------------------------------------------------
// Google Drive

void DriveListVC::goToGoogleDriveFileOperation()
{
    if (networkAvailable())
        initGoogleDrive();
}

void DriveListVC::initGoogleDrive()
{
    services::GoogleSignIn &google = services::GoogleSignIn::sharedInstance();
    // Setting the id before reading it back means the check below tests what the configuration
    // supplies.
    google.setClientID(QString()); // the configuration's
    if (google.clientID().isEmpty()) {
        notConfigured(driveName[RowGoogleDrive], services::config::GoogleClientId);
        return;
    }
    QPointer<DriveListVC> self(this);
    auto open = [self] {
        if (!self)
            return;
        services::GoogleSignIn &google = services::GoogleSignIn::sharedInstance();
        // A stored authorization opens the browser at once; otherwise the Drive scopes are set
        // before sign-in asks for them.
        if (google.hasAuthInKeychain()) {
            self->openGoogleDriveBrowser();
            return;
        }
        google.setScopes({services::GoogleSignIn::DriveAppDataScope, services::GoogleSignIn::DriveFileScope});
        google.signIn(
            [self](const services::GoogleSignIn::User &user, const services::SessionResult &) {
                // Without a user nothing is shown.
                if (self && !user.userID.isEmpty())
                    self->openGoogleDriveBrowser();
            },
            appUrlRoute());
    };
    if (google.session().isLoaded())
        open();
    else
        google.loadAuthorization([open](const services::SessionResult &) { open(); });
}

void DriveListVC::openGoogleDriveBrowser()
{
    ui::ViewController *browser = CloudBrowsers::makeGoogleDriveBrowser(
        m_currentPath, m_isUpload ? uploadPaths() : QStringList(), m_downloadsToICloud);
    // Google Drive, like Dropbox and OneDrive, is pushed onto the navigation stack, while Box and
    // SugarSync present their screens.
    if (ui::NavigationController *nav = navigationController())
        nav->pushViewController(browser, true);
    else
        delete browser;
}

void DriveListVC::goToOneDriveFileOperation()
{
    if (!networkAvailable())
        return;
    if (!services::OneDriveClient::isConfigured()) {
        notConfigured(driveName[RowOneDrive], services::config::OneDriveClientId);
        return;
    }
    // The browser signs in itself.
    ui::ViewController *browser = CloudBrowsers::makeOneDriveBrowser(m_currentPath,
                                                                     m_isUpload ? uploadPaths() : QStringList());
    // The OneDrive browser is built without m_downloadsToICloud, unlike the others; with no
    // navigation controller it is deleted without being shown.
    if (ui::NavigationController *nav = navigationController())
        nav->pushViewController(browser, true);
    else
        delete browser;
}

void DriveListVC::goToSugarsyncFileOperation()
{
    if (!networkAvailable())
        return;
    if (!services::SugarSyncClient::shared().isConfigured()) {
        // The three SugarSync keys are named together in the alert, separated by commas.
        notConfigured(driveName[RowSugarSync], services::config::SugarSyncApplicationId + QStringLiteral(", ")
                                                   + services::config::SugarSyncAccessKeyId + QStringLiteral(", ")
                                                   + services::config::SugarSyncPrivateAccessKey);
        return;
    }
    // Signed in: the browser; else the sign-in screen, after which the user chooses SugarSync again.
    ui::ViewController *screen = CloudBrowsers::sugarsyncSignedIn() ? CloudBrowsers::makeSugarsyncBrowser(
                                     m_currentPath, m_isUpload ? uploadPaths() : QStringList(), m_downloadsToICloud)
                                                                    : CloudBrowsers::makeSugarsyncLogin();
    presentViewController(screen, true);
}

void DriveListVC::IcloudDrive()
{
    if (!networkAvailable())
        return;
    // In upload mode the chosen recordings are exported through a picker; otherwise a picked file
    // is imported.
    if (m_isUpload)
        uploadToIcloudDocuments();
    else
        DownloadToCloud();
}

void DriveListVC::DownloadToCloud()
{
    // The pick comes back through didPickDocuments, which documentPicker handles.
    auto *picker = new ui::DocumentPicker(view());
    connect(picker, &ui::DocumentPicker::didPickDocuments, this,
            [this, picker](const QStringList &paths) { documentPicker(picker, paths); });
    picker->present();
}

void DriveListVC::documentPicker(ui::DocumentPicker *picker, const QStringList &paths)
{
    // Only an import-mode picker's first path is used; any further picked paths are ignored.
    if (!picker || picker->mode() != ui::DocumentPicker::Mode::Import || paths.isEmpty())
        return;
    // Messages use the picked file's own name, even when importInto stores the copy under a free
    // variant of it.
    saveImagesInIPhone(paths.first(), QFileInfo(paths.first()).fileName());
}

void DriveListVC::saveImagesInIPhone(const QString &pickedPath, const QString &name)
{
    using DocumentPickerTransfer::ImportResult;
    // Into the iCloud container by path (Documents untouched), else into the Documents root
    // under a free name.
    const bool handOff = CloudDownloads::shouldHandOffToICloud(m_downloadsToICloud);
    const QString documents = foundation::Paths::documentsDirectory();
    ProgressPresenter::current().showHud();
    // The first lambda does the file work, and the second receives its ImportResult, hides the HUD
    // on every outcome and reports a failure with the result's message.
    foundation::Dispatch::globalAsync<ImportResult>(
        this,
        [=] {
            // With the hand-off on, the picked file is only checked and then saved into the
            // container by its own path; otherwise it is copied into Documents as "name" or "name
            // n.ext".
            return handOff ? DocumentPickerTransfer::importForHandOff(pickedPath)
                           : DocumentPickerTransfer::importInto(documents, pickedPath);
        },
        [this, handOff, name](ImportResult result) {
            ProgressPresenter::current().hideQueued();
            if (!result.ok) {
                presentAlert(text("Import_Failed").arg(name), result.message, text("Ok"));
                return;
            }
            // Only the hand-off needs a second step; an import into Documents is complete once the
            // copy has landed.
            if (handOff)
                CloudDownloads::saveFileToICloud(result.path, name);
        });
}

void DriveListVC::uploadToIcloudDocuments()
{
    // With no chosen files there is nothing to export and no picker opens.
    const QStringList sources = uploadPaths();
    if (sources.isEmpty())
        return;
    // The picker is made with the sources, and its answer is the destination the user picked; only
    // the first returned path is used.
    auto *picker = new ui::DocumentPicker(sources, view());
    connect(picker, &ui::DocumentPicker::didPickDocuments, this,
            [this, sources](const QStringList &paths) { exportTo(sources, paths.value(0)); });
    picker->present();
}

void DriveListVC::exportTo(const QStringList &sources, const QString &picked)
{
    using DocumentPickerTransfer::ExportItem;
    // An empty pick does nothing.
    if (picked.isEmpty())
        return;
    QList<ExportItem> items;
    // With one file, the picked path is the destination file itself. With several, it is a folder
    // and each file keeps its own name inside it, so "a.m4a" goes to picked/a.m4a.
    if (sources.size() == 1) {
        items.append({sources.first(), picked, false});
    } else {
        for (const QString &source : sources)
            items.append({source, foundation::Paths::appendingComponent(picked, QFileInfo(source).fileName()), false});
    }
    // Every item starts with replace off, so exportFiles would refuse the existing ones; the alert
    // below decides what happens to them.
    const QStringList existing = DocumentPickerTransfer::existingDestinations(items);
    if (existing.isEmpty()) {
        runExport(items);
        return;
    }
    // Nothing is replaced without asking.
    QStringList names;
    for (const QString &path : existing)
        names << QFileInfo(path).fileName();
    const QString title = existing.size() == 1 ? text("Export_Replace_One").arg(names.first())
                                               : text("Export_Replace_Many").arg(existing.size());
    auto *alert = ui::AlertController::create(title, existing.size() == 1 ? QString() : names.join(QLatin1Char('\n')));
    // Replace sets the flag on every item, which changes nothing for a destination that is still
    // absent when the copy runs.
    alert->addAction(ui::AlertAction(text("Export_Replace"), ui::AlertAction::Style::Destructive, [this, items] {
        QList<ExportItem> all = items;
        for (ExportItem &item : all)
            item.replace = true;
        runExport(all);
    }));
    // Skip is offered only when at least one item is new, so it never exports nothing.
    if (existing.size() < items.size()) {
        alert->addAction(ui::AlertAction(text("Export_Skip"), ui::AlertAction::Style::Default, [this, items, existing] {
            QList<ExportItem> rest;
            for (const ExportItem &item : items) {
                if (!existing.contains(item.destination))
                    rest.append(item);
            }
            runExport(rest);
        }));
    }
    // Cancel closes the alert and exports nothing.
    alert->addAction(ui::AlertAction(text("Cancel"), ui::AlertAction::Style::Cancel));
    presentViewController(alert, true);
}

void DriveListVC::runExport(const QList<DocumentPickerTransfer::ExportItem> &items)
{
    ProgressPresenter::current().showHud();
    // Failures come back as one message per item and are shown together, one per line; a full
    // success shows nothing.
    foundation::Dispatch::globalAsync<QStringList>(
        this, [items] { return DocumentPickerTransfer::exportFiles(items); },
        [this](QStringList failures) {
            ProgressPresenter::current().hideQueued();
            if (!failures.isEmpty())
                presentAlert(text("Export_Failed"), failures.join(QLatin1Char('\n')), text("Ok"));
        });
}

// ---------------------------------------------------------------------------------------
// WiFi transfer

void DriveListVC::showWifiSharingOptions()
{
    // Each press asks WifiTransfer to start and reports the outcome; only a failed or started
    // server moves the switch.
    const WifiTransfer::StartResult result = m_wifi->start();
    using Kind = WifiTransfer::StartResult::Kind;
    switch (result.kind) {
    case Kind::NoNetwork:
        Utility::showAlrtWithTitle(text("network_alert_title"), text("network_alert_message"));
        return;
    case Kind::NoLocalNetwork:
        presentAlert(text("Wifi Not Connected"), text("Please connect your device with wifi to access your Recordings"),
                     QStringLiteral("Ok"));
        return;
    case Kind::ServerFailed:
        m_wifiSwitch->setOn(false);
        presentAlert(text("WiFi_Transfer_Failed"), result.error, text("Ok"));
        return;
    case Kind::Started:
        m_wifiSwitch->setOn(true);
        // The alert's title is the server's address, for the user to open in a browser.
        presentAlert(result.address(), text("Open Link in Browser for WIFI Sharing"), text("Ok"));
        return;
    }
}

void DriveListVC::toggleService(ui::Switch *sender)
{
    if (!m_wifi->hasServer()) {
        // Nothing to switch until the WiFi button made the server.
        sender->setOn(false);
        return;
    }
    QString error;
    // A failed change puts the switch back off and shows the error WifiTransfer filled in.
    if (!m_wifi->setServiceOn(sender->isOn(), &error)) {
        sender->setOn(false);
        presentAlert(text("WiFi_Transfer_Failed"), error, text("Ok"));
    }
}

void DriveListVC::loadFileList()
{
    // These three forward to m_wifi, so callers reach the server and its file list through the
    // list screen.
    m_wifi->loadFileList();
}

QStringList DriveListVC::fileList() const
{
    return m_wifi->fileList();
}

net::FileTransferServer *DriveListVC::httpServer() const
{
    return m_wifi->httpServer();
}
