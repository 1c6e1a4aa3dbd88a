#include "cloud/DriveListVC.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/Paths.h"
#include "platform/net/FileTransferServer.h"
#include "platform/ui/controls/Switch.h"
#include "platform/ui/look/Color.h"
#include "platform/ui/look/Image.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/table/TableView.h"
#include "platform/ui/table/TableViewCell.h"
#include "shared/Utility.h"
#include "wifi/WifiTransfer.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace {

QString text(const char *id) { return foundation::localized(id); }

const QColor kRowColor(24, 22, 22);

} // namespace

DriveListVC::DriveListVC(QObject *parent)
    : ui::ViewController(QStringLiteral("DriveListVC"), parent)
    , driveName{QStringLiteral("Box.net"), QStringLiteral("Dropbox"), QStringLiteral("Google Drive"),
                QStringLiteral("One Drive"), QStringLiteral("Sugar Sync"), QStringLiteral("Icloud Drive")}
    , driveImage{QStringLiteral("boxnet.png"), QStringLiteral("dropbox.png"), QStringLiteral("googledrive.png"),
                 QStringLiteral("onedrive.png"), QStringLiteral("sugarsync.png"), QStringLiteral("Icloud")}
    , m_wifi(new WifiTransfer(this))
{
}

DriveListVC::~DriveListVC()
{
    // A running server stops with the list, before anything it calls goes.
    delete m_wifi;
}

QStringList DriveListVC::uploadPaths() const
{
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

    auto *footer = new QWidget;
    footer->setFixedHeight(0);
    m_driveTable->setTableFooterView(footer);
    m_driveTable->setBackgroundColor(ui::colorFromHex(QStringLiteral("080808")));
    m_driveTable->setDataSource(this);
    m_driveTable->setDelegate(this);

    m_cloudView->setStyleSheet(m_cloudView->styleSheet()
                               + QStringLiteral(" QFrame#cloudView { border: 1px solid #ea3542; border-radius: 4px; }"));
    QWidget *area = m_cloudView->parentWidget();
    area->installEventFilter(this);
    ui::setImage(m_wifiButton, ui::Image::named(QStringLiteral("wifi")));
    m_wifiButton->setText(text("WiFi_Transfer"));
    outlet<QLabel>(QStringLiteral("lblWifi"))->setText(text("WiFi_Transfer_Hint"));
    m_wifiSwitch->setOnTintColor(ui::Colors::accent());
    m_wifiSwitch->setOn(false);
    connect(m_wifiButton, &QPushButton::clicked, this, &DriveListVC::showWifiSharingOptions);
    connect(m_wifiSwitch, &ui::Switch::valueChanged, this, [this] { toggleService(m_wifiSwitch); });

    setTitle(text("Cloud Drives"));
}

bool DriveListVC::eventFilter(QObject *watched, QEvent *event)
{
    // The panel stays centred in the area below the table.
    if (m_cloudView && watched == m_cloudView->parentWidget() && event->type() == QEvent::Resize) {
        const QWidget *area = m_cloudView->parentWidget();
        m_cloudView->move((area->width() - m_cloudView->width()) / 2,
                          std::max(0, (area->height() - m_cloudView->height()) / 2));
    }
    return ui::ViewController::eventFilter(watched, event);
}

void DriveListVC::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    if (m_currentPath.isEmpty())
        m_currentPath = foundation::Paths::documentsDirectory();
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
    switch (indexPath.row) {
    case RowBox: goToBoxNetFileOperation(); break;
    case RowDropbox: goToDropboxFileOperation(); break;
    case RowGoogleDrive: goToGoogleDriveFileOperation(); break;
    case RowOneDrive: goToOneDriveFileOperation(); break;
    case RowSugarSync: goToSugarsyncFileOperation(); break;
    default: IcloudDrive(); break;
    }
}

// ---------------------------------------------------------------------------------------
// Service entries

bool DriveListVC::networkAvailable()
{
    if (Utility::connectedToNetwork())
        return true;
    Utility::showAlrtWithTitle(text("network_alert_title"), text("network_alert_message"));
    return false;
}

void DriveListVC::presentAlert(const QString &title, const QString &message, const QString &button)
{
    auto *alert = ui::AlertController::create(title, message);
    alert->addAction(ui::AlertAction(button, ui::AlertAction::Style::Default));
    presentViewController(alert, true);
}

void DriveListVC::notAvailableYet(const QString &service)
{
    presentAlert(text("Not_Available_Yet"), text("Not_Available_Yet_Message").arg(service), text("Ok"));
}

void DriveListVC::goToBoxNetFileOperation()
{
    if (networkAvailable())
        notAvailableYet(driveName[RowBox]);
}

void DriveListVC::goToDropboxFileOperation()
{
    if (networkAvailable())
        notAvailableYet(driveName[RowDropbox]);
}

void DriveListVC::goToGoogleDriveFileOperation()
{
    if (networkAvailable())
        notAvailableYet(driveName[RowGoogleDrive]);
}

void DriveListVC::goToOneDriveFileOperation()
{
    if (networkAvailable())
        notAvailableYet(driveName[RowOneDrive]);
}

void DriveListVC::goToSugarsyncFileOperation()
{
    if (networkAvailable())
        notAvailableYet(driveName[RowSugarSync]);
}

void DriveListVC::IcloudDrive()
{
    if (networkAvailable())
        notAvailableYet(driveName[RowICloudDrive]);
}

// ---------------------------------------------------------------------------------------
// WiFi transfer

void DriveListVC::showWifiSharingOptions()
{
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
    if (!m_wifi->setServiceOn(sender->isOn(), &error)) {
        sender->setOn(false);
        presentAlert(text("WiFi_Transfer_Failed"), error, text("Ok"));
    }
}

void DriveListVC::loadFileList()
{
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
