#pragma once

#include "app/ZWAppDelegate.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/session/AudioSession.h"
#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/look/Image.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/table/TableView.h"
#include "platform/ui/testing/Testing.h"
#include "support/TestEnvironment.h"

#include "shared/AppState.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>

// A temporary home, a fake network and a fresh application delegate.
class AppShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const bool tableLoaded = foundation::loadLocalizationTable();
        (void)tableLoaded;
        ui::Testing::disableAnimations();
        reach = std::make_shared<foundation::FakeReachability>();
        home.env().set<foundation::Reachability>(reach);
        // Screens are tested apart from the machine's microphone.
        home.env().set<media::RecordPermission>(std::make_shared<media::FakeRecordPermission>(true));
        delegate = std::make_unique<ZWAppDelegate>();
    }

    void TearDown() override
    {
        delegate.reset();
        ui::Testing::processEvents();
    }

    foundation::UserDefaults &defaults() { return foundation::UserDefaults::standard(); }

    // A container folder named in the environment, as the configuration names it.
    QString makeContainer()
    {
        const QString dir = home.root() + "/container";
        QDir().mkpath(dir);
        home.env().containerDir = dir;
        return dir;
    }

    void writeConfiguration(const QByteArray &ini)
    {
        QFile f(home.env().configDir + "/murmelo.conf");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ini);
    }

    // Files opened from outside are copied in off the main thread: waits until they are in.
    static void waitForImports()
    {
        QDeadlineTimer deadline(10000);
        do
            ui::Testing::processEvents();
        while (AppState::current().importsUnderWay > 0 && !deadline.hasExpired());
        ui::Testing::processEvents();
    }

    static QString topAlertTitle()
    {
        auto *alert = ui::AlertController::topAlert();
        return alert ? alert->title() : QString();
    }

    testsupport::TestEnvironment home;
    std::shared_ptr<foundation::FakeReachability> reach;
    std::unique_ptr<ZWAppDelegate> delegate;
};
