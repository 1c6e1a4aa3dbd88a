#pragma once

#include "cloud/DriveListVC.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/UrlOpener.h"
#include "platform/keychain/MemoryKeychain.h"
#include "platform/net/FileTransferServer.h"
#include "platform/net/NetworkInterfaces.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/controls/Switch.h"
#include "platform/ui/look/Animations.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/table/TableView.h"
#include "platform/ui/table/TableViewCell.h"
#include "platform/ui/testing/TableViewTesting.h"
#include "platform/ui/testing/Testing.h"
#include "support/TestEnvironment.h"
#include "wifi/WifiTransfer.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace cloudtest {

inline QString tr(const char *id)
{
    return foundation::localized(id);
}

// A temporary home with the network up (an Ethernet interface at 192.0.2.7), a memory
// keychain and a URL opener that only records; a shown window whose navigation stack gets the
// service list pushed on a plain root screen, as the library does.
class DriveListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const bool loaded = foundation::loadLocalizationTable();
        (void)loaded;
        ui::Testing::disableAnimations();
        ui::TableView::setAnimationsEnabled(false);
        reach = std::make_shared<foundation::FakeReachability>();
        home.env().set<foundation::Reachability>(reach);
        interfaces = std::make_shared<net::FakeNetworkInterfaces>();
        interfaces->list = {{"lo", true, true, true, {QHostAddress::LocalHost}},
                            {"eth0", true, true, false, {QHostAddress("192.0.2.7")}}};
        home.env().set<net::NetworkInterfaces>(interfaces);
        keychain = std::make_shared<keychain::MemoryKeychain>();
        home.env().set<keychain::Keychain>(keychain);
        urls = std::make_shared<foundation::RecordingUrlOpener>();
        home.env().set<foundation::UrlOpener>(urls);
    }

    void TearDown() override
    {
        while (ui::AlertController *alert = ui::AlertController::topAlert())
            alert->dismiss(false);
        window.reset();
        ui::Testing::processEvents();
    }

    // Opens the list for a folder (empty: none given) and, for an upload, with names.
    void open(const QString &folder = QString(), const QStringList &upload = {})
    {
        window = std::make_unique<ui::Window>();
        nav = new ui::NavigationController(new ui::ViewController);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        list = new DriveListVC;
        list->wifiTransfer()->setPort(0);
        if (!folder.isEmpty())
            list->setCurrentPath(folder);
        if (!upload.isEmpty())
            list->setArrUpload(upload);
        nav->pushViewController(list, true);
        settle();
    }

    void settle()
    {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        ui::Animations::waitForIdle(1000);
    }

    ui::TableViewCell *cell(int row) { return list->driveTable()->cellForRowAtIndexPath({0, row}); }
    void tapRow(int row)
    {
        ASSERT_TRUE(ui::testing::tapRow(list->driveTable(), {0, row}));
        settle();
    }
    // A real click where the widget shows in the window.
    void click(QWidget *widget)
    {
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(widget->isVisible());
        ui::testing::click(window.get(), widget->mapTo(window.get(), widget->rect().center()));
        settle();
    }
    ui::AlertController *alert() { return ui::AlertController::topAlert(); }
    // The top alert's title, then taps its only button; empty when there is none.
    QString takeAlert(const QString &button = QString())
    {
        ui::AlertController *a = alert();
        if (!a)
            return QString();
        const QString title = a->title();
        EXPECT_EQ(a->actions().size(), 1) << title.toStdString();
        const QString tap = button.isEmpty() ? a->actions().value(0).title() : button;
        EXPECT_TRUE(a->tapAction(tap)) << tap.toStdString();
        settle();
        return title;
    }

    testsupport::TestEnvironment home;
    std::shared_ptr<foundation::FakeReachability> reach;
    std::shared_ptr<net::FakeNetworkInterfaces> interfaces;
    std::shared_ptr<keychain::MemoryKeychain> keychain;
    std::shared_ptr<foundation::RecordingUrlOpener> urls;
    std::unique_ptr<ui::Window> window;
    ui::NavigationController *nav = nullptr;
    QPointer<DriveListVC> list;
};

} // namespace cloudtest
