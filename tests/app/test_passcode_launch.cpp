#include "AppShellFixture.h"

#include "passcode/PasscodeCircularButton.h"
#include "passcode/PasscodeCoordinator.h"
#include "passcode/PasscodeRecord.h"
#include "platform/keychain/MemoryKeychain.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/look/Color.h"
#include "platform/ui/testing/TableViewTesting.h"
#include "shared/SettingsKeys.h"

#include <QLabel>
#include <QTest>

namespace {

// The launch with passcode protection on, through the application object as main() runs it.
class PasscodeLaunchTest : public AppShellTest {
protected:
    void SetUp() override
    {
        AppShellTest::SetUp();
        PasscodeRecord::setIterationsForNewRecords(1000);
        keychain = std::make_shared<keychain::MemoryKeychain>();
        home.env().set<keychain::Keychain>(keychain);
        coordinator = std::make_unique<PasscodeCoordinator>();
        PasscodeCoordinator::install(coordinator.get());
        app = std::make_unique<ui::Application>();
        app->setDelegate(delegate.get());
    }
    void TearDown() override
    {
        app->setDelegate(nullptr);
        app.reset();
        AppShellTest::TearDown();
        coordinator.reset();
        PasscodeRecord::setIterationsForNewRecords(PasscodeRecord::kDefaultIterations);
    }

    void protectWith(const QString &digits)
    {
        keychain->insert(PasscodeCoordinator::kKeychainService, PasscodeCoordinator::PasscodeKey,
                         PasscodeRecord::create(digits).encode());
        defaults().setString(SettingsKeys::PasscodeProtectionEnabled, "YES");
    }
    bool locked() const
    {
        QWidget *lock = delegate->window ? delegate->window->lockWidget() : nullptr;
        return lock && lock->isVisible();
    }
    void enter(const QString &digits)
    {
        PasscodeViewController *keypad = coordinator->presentedScreen();
        ASSERT_NE(keypad, nullptr);
        for (QChar c : digits) {
            QWidget *key = keypad->passcodeButtons().at(c.digitValue());
            ui::testing::click(delegate->window, key->mapTo(delegate->window, key->rect().center()));
        }
        (void)QTest::qWaitFor([&] { return !coordinator->passcodePresented() || keypad->numberOfDigitsEntered() == 0; });
    }

    std::shared_ptr<keychain::MemoryKeychain> keychain;
    std::unique_ptr<PasscodeCoordinator> coordinator;
    std::unique_ptr<ui::Application> app;
};

TEST_F(PasscodeLaunchTest, TheUnlockScreenCoversTheLibraryAtLaunchInTheAppsLook)
{
    protectWith("1357");
    app->launch();
    ui::Testing::processEvents();

    ASSERT_TRUE(locked());
    PasscodeViewController *keypad = coordinator->presentedScreen();
    EXPECT_EQ(keypad->passcodeType(), PasscodeTypeEnter);
    EXPECT_EQ(keypad->view()->palette().color(QPalette::Window), QColor(Qt::black));
    EXPECT_EQ(keypad->lblInstruction()->palette().color(QPalette::WindowText), ui::Colors::accent());
    EXPECT_NE(keypad->logoImageView(), nullptr);
    for (PasscodeCircularButton *key : keypad->passcodeButtons()) {
        EXPECT_EQ(key->lineColor, ui::Colors::accent());
        EXPECT_EQ(key->font().pixelSize(), 35);
    }
    EXPECT_EQ(ui::Testing::findButton(foundation::localized("Cancel"), delegate->window), nullptr);
    // The library's buttons lie under the lock.
    EXPECT_FALSE(ui::Testing::clickButton("settingButton"));

    enter("1357");
    EXPECT_FALSE(locked());
    EXPECT_NE(ui::Testing::findButton("settingButton"), nullptr);

    app->enterBackground();
    ui::Testing::processEvents();
    app->enterForeground();
    ui::Testing::processEvents();
    EXPECT_TRUE(locked());
    enter("1357");
    EXPECT_FALSE(locked());
}

TEST_F(PasscodeLaunchTest, WithoutProtectionTheLaunchShowsTheLibrary)
{
    app->launch();
    ui::Testing::processEvents();
    EXPECT_FALSE(locked());
    EXPECT_FALSE(coordinator->isObservingLifecycle());
    EXPECT_EQ(keychain->operationCount(), 0);
}

} // namespace
