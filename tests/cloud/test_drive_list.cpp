/*
 * Tests for the cloud drive list screen: its six drive rows, the WiFi panel below them, and the
 * file transfer server the panel starts. Each test opens the list through the fixture's open(),
 * then drives it with click(), tapRow() and takeAlert(). The fixture's reachability status and
 * interface list decide whether the WiFi button starts a server or shows an alert. Server replies
 * are read with RawHttpClient calls wrapped in whileServing. Server state is read back through
 * httpServer(), wifiSwitch() and fileList().
 */
#include "DriveListFixture.h"

#include "../platform/net/RawHttpClient.h"
#include "platform/foundation/Paths.h"
#include "platform/ui/look/Image.h"

#include <QFrame>
#include <QLabel>
#include <QTcpServer>

using namespace cloudtest;
using nettest::RawHttpClient;
using nettest::whileServing;

namespace {

TEST_F(DriveListTest, RowsPanelAndTitle)
{
    open(home.documents());
    EXPECT_EQ(list->title(), tr("Cloud Drives"));
    ui::TableView *table = list->driveTable();
    // The loop below checks exactly six rows, in the order of the two lists that follow.
    ASSERT_EQ(table->numberOfRowsInSection(0), 6);
    const QStringList titles = {"Box.net", "Dropbox", "Google Drive", "One Drive", "Sugar Sync", "Icloud Drive"};
    // The last image name has no extension and is matched as written.
    const QStringList images = {"boxnet.png",   "dropbox.png",   "googledrive.png",
                                "onedrive.png", "sugarsync.png", "Icloud"};
    for (int row = 0; row < 6; ++row) {
        ui::TableViewCell *c = cell(row);
        ASSERT_NE(c, nullptr) << row;
        EXPECT_EQ(c->textLabel()->text(), titles[row]);
        const ui::Image image = ui::imageOf(c->imageView());
        EXPECT_FALSE(image.isNull()) << row;
        EXPECT_EQ(image.name(), images[row]);
        EXPECT_EQ(table->rectForRowAtIndexPath({0, row}).height(), 60);
        EXPECT_EQ(c->backgroundColor(), QColor(24, 22, 22));
        EXPECT_EQ(c->selectionStyle(), ui::TableViewCellSelectionStyle::None);
        EXPECT_EQ(c->identifier(), "driveTableCell");
    }
    // The WiFi panel sits centred below the rows, its button and switch in reach.
    QFrame *panel = list->cloudView();
    const QRect onScreen(panel->mapTo(list->view(), QPoint(0, 0)), panel->size());
    EXPECT_NEAR(onScreen.center().x(), list->view()->width() / 2, 1);
    // The six rows are 60 high each, so the table is 6 × 60 = 360 tall; the panel must start at or
    // below its bottom.
    EXPECT_GE(onScreen.top(), table->mapTo(list->view(), QPoint(0, 0)).y() + 360);
    EXPECT_LE(onScreen.bottom(), list->view()->height());
    EXPECT_EQ(list->wifiButton()->text(), tr("WiFi_Transfer"));
    EXPECT_TRUE(list->wifiSwitch()->isVisible());
    EXPECT_FALSE(list->wifiSwitch()->isOn());

    // The back control leads out.
    ASSERT_TRUE(ui::Testing::clickButton("backButton"));
    settle();
    EXPECT_NE(nav->topViewController(), list);
}

TEST_F(DriveListTest, ModeAndFolderAreFixedWhenTheListAppears)
{
    open();
    EXPECT_EQ(list->currentPath(), foundation::Paths::documentsDirectory());
    EXPECT_FALSE(list->isUpload());
    // Dropping the window destroys the first list, so the second open() builds a new one with a
    // folder and upload names.
    window.reset();

    open(home.doc("Talks"), {"a.m4a", "Sub/b.wav"});
    EXPECT_TRUE(list->isUpload());
    // Upload names are relative to the given folder, so "Sub/b.wav" becomes
    // home.doc("Talks/Sub/b.wav").
    EXPECT_EQ(list->uploadPaths(), QStringList({home.doc("Talks/a.m4a"), home.doc("Talks/Sub/b.wav")}));
}

TEST_F(DriveListTest, WithoutNetworkEveryRowShowsOnlyTheNetworkAlert)
{
    // With no network, each row tap raises one network alert, and alert() is null afterwards.
    // Nothing is pushed, presented or opened.
    reach->status = foundation::Reachability::Status::NotReachable;
    open(home.documents(), {"a.m4a"});
    for (int row = 0; row < 6; ++row) {
        tapRow(row);
        EXPECT_EQ(takeAlert(), tr("network_alert_title")) << row;
        EXPECT_EQ(alert(), nullptr) << row;
        EXPECT_EQ(nav->topViewController(), list) << row;
        EXPECT_EQ(list->presentedViewController(), nullptr) << row;
    }
    EXPECT_TRUE(urls->opened().isEmpty());
    click(list->wifiButton());
    EXPECT_EQ(takeAlert(), tr("network_alert_title"));
    // The WiFi button refuses too, and no server object is created.
    EXPECT_EQ(list->httpServer(), nullptr);
}

TEST_F(DriveListTest, WifiButtonStartsTheServerAndShowsItsAddress)
{
    home.makeFile("It's.m4a", "quote");
    open();
    click(list->wifiButton());
    ASSERT_NE(list->httpServer(), nullptr);
    ASSERT_TRUE(list->httpServer()->isRunning());
    const quint16 port = list->httpServer()->listeningPort();
    ASSERT_NE(alert(), nullptr);
    shot(window.get(), "drive_list_wifi");
    EXPECT_EQ(alert()->message(), tr("Open Link in Browser for WIFI Sharing"));
    // The alert title is the interface address joined with the port the server actually listens
    // on.
    EXPECT_EQ(takeAlert(), "http://192.0.2.7:" + QString::number(port));
    EXPECT_TRUE(list->wifiSwitch()->isOn());
    EXPECT_EQ(list->fileList(), QStringList({"It's.m4a"}));

    const auto answer = whileServing([&] {
        RawHttpClient c;
        c.connect(port);
        c.send("GET /files HTTP/1.1\r\nHost: h\r\n\r\n");
        return c.read();
    });
    // The list body escapes ' as \' and numbers files from 0, so the only file gets id 0.
    EXPECT_EQ(answer.body, "[{'name':'It\\'s.m4a', 'id':0}]");

    // Again while it runs: the same server, the address again.
    net::FileTransferServer *server = list->httpServer();
    click(list->wifiButton());
    EXPECT_EQ(takeAlert(), "http://192.0.2.7:" + QString::number(port));
    // A second click while the server runs reuses the same server and port and only repeats the
    // address.
    EXPECT_EQ(list->httpServer(), server);
    EXPECT_TRUE(server->isRunning());
}

TEST_F(DriveListTest, WifiButtonSaysWhyThereIsNoServer)
{
    open();
    reach->status = foundation::Reachability::Status::ReachableViaWWAN;
    click(list->wifiButton());
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->message(), tr("Please connect your device with wifi to access your Recordings"));
    EXPECT_EQ(alert()->actions().value(0).title(), "Ok");
    EXPECT_EQ(takeAlert(), tr("Wifi Not Connected"));

    reach->status = foundation::Reachability::Status::ReachableViaWiFi;
    // Even with the WiFi status, an interface list holding only loopback gives no server.
    interfaces->list = {{"lo", true, true, true, {QHostAddress::LocalHost}}};
    click(list->wifiButton());
    EXPECT_EQ(takeAlert(), tr("Wifi Not Connected"));
    EXPECT_EQ(list->httpServer(), nullptr);

    // A port that is taken is said, not an address that does not answer.
    interfaces->list = {{"eth0", true, true, false, {QHostAddress("192.0.2.7")}}};
    // Listening on port 0 lets the system pick a free port. setPort then aims the transfer at that
    // occupied port, so starting fails and the failure alert appears instead of an address.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::Any, 0));
    list->wifiTransfer()->setPort(holder.serverPort());
    click(list->wifiButton());
    ASSERT_NE(alert(), nullptr);
    EXPECT_FALSE(alert()->message().isEmpty());
    EXPECT_EQ(takeAlert(), tr("WiFi_Transfer_Failed"));
    EXPECT_FALSE(list->wifiSwitch()->isOn());
}

TEST_F(DriveListTest, SwitchStopsAndStartsTheServer)
{
    open();
    // Nothing to switch before the WiFi button.
    click(list->wifiSwitch());
    EXPECT_FALSE(list->wifiSwitch()->isOn());
    EXPECT_EQ(list->httpServer(), nullptr);

    click(list->wifiButton());
    takeAlert();
    const quint16 port = list->httpServer()->listeningPort();
    click(list->wifiSwitch());
    EXPECT_FALSE(list->wifiSwitch()->isOn());
    EXPECT_FALSE(list->httpServer()->isRunning());
    // Once switched off, the old port refuses connections.
    EXPECT_FALSE(whileServing([&] { return RawHttpClient().connect(port); }));

    click(list->wifiSwitch());
    EXPECT_TRUE(list->wifiSwitch()->isOn());
    EXPECT_TRUE(list->httpServer()->isRunning());
    // Switching back on restarts the existing server without an alert.
    EXPECT_EQ(alert(), nullptr);

    // Switched on while the port went to someone else: said, and the switch goes back.
    click(list->wifiSwitch());
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::Any, 0));
    list->wifiTransfer()->setPort(holder.serverPort());
    click(list->wifiSwitch());
    EXPECT_FALSE(list->wifiSwitch()->isOn());
    EXPECT_EQ(takeAlert(), tr("WiFi_Transfer_Failed"));
}

TEST_F(DriveListTest, LeavingTheListStopsItsServer)
{
    // A 16 MiB file keeps the download going while the list is popped.
    home.makeFile("big.wav", QByteArray(16 << 20, 'x'));
    open();
    click(list->wifiButton());
    takeAlert();
    const quint16 port = list->httpServer()->listeningPort();
    RawHttpClient download;
    ASSERT_TRUE(download.connect(port));
    download.send("GET /files/big.wav HTTP/1.1\r\nHost: h\r\n\r\n");
    // This gives the server time to start sending before the list leaves.
    nettest::spin(200);

    nav->popViewController(false);
    settle();
    // The list pointer becomes null once the controller is destroyed, which is what stops the
    // server.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.isNull(); }, 3000));
    const QByteArray got = whileServing([&] { return download.readUntilClose(5000); });
    // The download is cut off before all 16 << 20 bytes arrive.
    EXPECT_LT(got.size(), 16 << 20);
    // After the list is gone, nothing listens on the old port.
    EXPECT_FALSE(whileServing([&] { return RawHttpClient().connect(port); }));
}

} // namespace
