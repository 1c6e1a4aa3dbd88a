#pragma once

#include "cloud/DriveListVC.h"
#include "platform/foundation/Reachability.h"
#include "platform/net/FileTransferServer.h"
#include "platform/net/NetworkInterfaces.h"
#include "platform/ui/controls/Switch.h"
#include "platform/ui/table/TableViewCell.h"
#include "support/PushedScreenTest.h"
#include "wifi/WifiTransfer.h"

#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace cloudtest {

using testsupport::shot;
using testsupport::tr;

// The service list pushed on a plain root screen, as the library pushes it, with the network
// up (an Ethernet interface at 192.0.2.7).
class DriveListTest : public testsupport::PushedScreenTest {
protected:
    void SetUp() override
    {
        PushedScreenTest::SetUp();
        reach = std::make_shared<foundation::FakeReachability>();
        home.env().set<foundation::Reachability>(reach);
        interfaces = std::make_shared<net::FakeNetworkInterfaces>();
        interfaces->list = {{"lo", true, true, true, {QHostAddress::LocalHost}},
                            {"eth0", true, true, false, {QHostAddress("192.0.2.7")}}};
        home.env().set<net::NetworkInterfaces>(interfaces);
    }

    // Opens the list for a folder (empty: none given) and, for an upload, with names; as the
    // library's iCloud folder screens do when openedFromICloudFolder.
    void open(const QString &folder = QString(), const QStringList &upload = {})
    {
        list = new DriveListVC;
        list->wifiTransfer()->setPort(0);
        list->setIsIcloudSubFolderForDrive(openedFromICloudFolder);
        if (!folder.isEmpty())
            list->setCurrentPath(folder);
        if (!upload.isEmpty())
            list->setArrUpload(upload);
        showPushed(list);
    }

    bool openedFromICloudFolder = false;

    ui::TableViewCell *cell(int row) { return list->driveTable()->cellForRowAtIndexPath({0, row}); }
    void tapRow(int row)
    {
        ASSERT_TRUE(ui::testing::tapRow(list->driveTable(), {0, row}));
        settle();
    }
    // The top alert's title, then taps its only button; empty when there is none.
    QString takeAlert(const QString &button = QString())
    {
        ui::AlertController *a = alert();
        if (!a)
            return QString();
        EXPECT_EQ(a->actions().size(), 1) << a->title().toStdString();
        return tapAlert(button.isEmpty() ? a->actions().value(0).title() : button);
    }

    std::shared_ptr<foundation::FakeReachability> reach;
    std::shared_ptr<net::FakeNetworkInterfaces> interfaces;
    QPointer<DriveListVC> list;
};

} // namespace cloudtest
