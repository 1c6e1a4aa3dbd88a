/*
 * Tests the passcode lock at launch by driving a real ui::Application with the shell fixture's
 * delegate, an in-memory keychain and an installed PasscodeCoordinator. SetUp builds the
 * environment first, then the coordinator, then the application, and TearDown takes them down in
 * reverse. The helpers are used in a fixed order: protectWith stores a record and the setting
 * before a launch, locked reads the window's lock widget, and enter types digits by clicking
 * keypad buttons where they show. relaunch tears the whole app down and builds it again in the
 * same home, with a damage step in between. Because the keychain member stays registered in the
 * environment, the passcode and the keychain's call counters carry over from one run to the next.
 */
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

#include <QFile>
#include <QLabel>
#include <QTest>

#include <functional>

namespace {

// The launch with passcode protection on, through the application object as main() runs it.
class PasscodeLaunchTest : public AppShellTest {
protected:
    // The base SetUp runs first so the home exists before the keychain is set in its environment.
    // The coordinator is installed before the Application is created and given the delegate, so a
    // launch finds it.
    void SetUp() override
    {
        AppShellTest::SetUp();
        // This lowers the iteration count only for records created from now on. TearDown restores
        // kDefaultIterations so later tests see the default.
        PasscodeRecord::setIterationsForNewRecords(1000);
        keychain = std::make_shared<keychain::MemoryKeychain>();
        // The keychain is kept as a member as well as in the environment, so every relaunch reads
        // the same stored passcode.
        home.env().set<keychain::Keychain>(keychain);
        coordinator = std::make_unique<PasscodeCoordinator>();
        // install receives a raw pointer while the unique_ptr keeps ownership, so every reset of
        // the coordinator happens after the application that uses it is gone.
        PasscodeCoordinator::install(coordinator.get());
        app = std::make_unique<ui::Application>();
        app->setDelegate(delegate.get());
    }
    void TearDown() override
    {
        // The delegate is detached and the application destroyed before the base TearDown removes
        // the home, which is the reverse of SetUp.
        app->setDelegate(nullptr);
        app.reset();
        AppShellTest::TearDown();
        coordinator.reset();
        PasscodeRecord::setIterationsForNewRecords(PasscodeRecord::kDefaultIterations);
    }

    // Gives the next launch what protection needs: an encoded record under the coordinator's
    // service and key, and the setting "YES".
    void protectWith(const QString &digits)
    {
        keychain->insert(PasscodeCoordinator::kKeychainService, PasscodeCoordinator::PasscodeKey,
                         PasscodeRecord::create(digits).encode());
        defaults().setString(SettingsKeys::PasscodeProtectionEnabled, "YES");
    }
    // Ends this run and starts the next in the same home, after damage to its files.
    void relaunch(const std::function<void()> &damage)
    {
        // Ends the run in the same order as TearDown. processEvents then lets deferred deletions
        // finish before anything of the next run exists.
        app->setDelegate(nullptr);
        app.reset();
        delegate.reset();
        coordinator.reset();
        ui::Testing::processEvents();
        foundation::UserDefaults::resetStandard(); // saved; the next run reads the file again
        // damage runs after the old defaults are dropped, so what it writes or removes in the file
        // is exactly what the new run reads.
        damage();
        // The new run is built like SetUp: the coordinator is installed first, then the
        // application gets the delegate and launches.
        coordinator = std::make_unique<PasscodeCoordinator>();
        PasscodeCoordinator::install(coordinator.get());
        delegate = std::make_unique<ZWAppDelegate>();
        app = std::make_unique<ui::Application>();
        app->setDelegate(delegate.get());
        app->launch();
        ui::Testing::processEvents();
    }
    // The app counts as locked only when a window exists and its lock widget is visible. Before
    // any window exists, this returns false.
    bool locked() const
    {
        QWidget *lock = delegate->window ? delegate->window->lockWidget() : nullptr;
        return lock && lock->isVisible();
    }
    // Each digit picks its button by value, so "2" clicks passcodeButtons()[2]. The click lands at
    // the button's centre in window coordinates, so whatever lies on top at that point receives
    // it.
    void enter(const QString &digits)
    {
        PasscodeViewController *keypad = coordinator->presentedScreen();
        ASSERT_NE(keypad, nullptr);
        // After the digits, enter waits until the keypad closes or its entry is cleared. The
        // wait's result is ignored, and callers check the lock themselves.
        for (QChar c : digits) {
            QWidget *key = keypad->passcodeButtons().at(c.digitValue());
            ui::testing::click(delegate->window, key->mapTo(delegate->window, key->rect().center()));
        }
        (void)QTest::qWaitFor([&] { return !coordinator->passcodePresented() || keypad->numberOfDigitsEntered() == 0; });
    }

    // This pointer is shared with the environment, so existsCount and operationCount keep counting
    // across relaunches.
    std::shared_ptr<keychain::MemoryKeychain> keychain;
    std::unique_ptr<PasscodeCoordinator> coordinator;
    std::unique_ptr<ui::Application> app;
};

TEST_F(PasscodeLaunchTest, TheUnlockScreenCoversTheLibraryAtLaunchInTheAppsLook)
{
    // The record and the setting are stored before the first launch, so that launch already finds
    // protection on.
    protectWith("1357");
    app->launch();
    ui::Testing::processEvents();

    ASSERT_TRUE(locked());
    PasscodeViewController *keypad = coordinator->presentedScreen();
    // The keypad opens in Enter mode, which unlocks; it is not the mode for setting a new code.
    EXPECT_EQ(keypad->passcodeType(), PasscodeTypeEnter);
    EXPECT_EQ(keypad->view()->palette().color(QPalette::Window), QColor(Qt::black));
    EXPECT_EQ(keypad->lblInstruction()->palette().color(QPalette::WindowText), ui::Colors::accent());
    EXPECT_NE(keypad->logoImageView(), nullptr);
    for (PasscodeCircularButton *key : keypad->passcodeButtons()) {
        EXPECT_EQ(key->lineColor, ui::Colors::accent());
        EXPECT_EQ(key->font().pixelSize(), 35);
    }
    // The unlock screen has no Cancel button, so only the code removes the lock.
    EXPECT_EQ(ui::Testing::findButton(foundation::localized("Cancel"), delegate->window), nullptr);
    // The library's buttons lie under the lock.
    EXPECT_FALSE(ui::Testing::clickButton("settingButton"));

    enter("1357");
    EXPECT_FALSE(locked());
    EXPECT_NE(ui::Testing::findButton("settingButton"), nullptr);

    // Going to the background and back locks the app again. processEvents after each step lets the
    // coordinator's lifecycle handling run.
    app->enterBackground();
    ui::Testing::processEvents();
    app->enterForeground();
    ui::Testing::processEvents();
    EXPECT_TRUE(locked());
    enter("1357");
    EXPECT_FALSE(locked());
}

// A passcode set through the keypad in one run; the next run finds the settings damaged,
// replaced or gone. The keychain's word counts: the unlock screen covers the library, and the
// settings say again that the lock is on.
TEST_F(PasscodeLaunchTest, APasscodeInTheKeychainLocksWhateverTheSettingsSay)
{
    // The damage lambdas act on this defaults file and on its ".bak" backup next to it.
    const QString file = home.env().defaultsFile;
    struct Case {
        const char *what;
        std::function<void()> damage;
    };
    // The three cases run in turn in the same home. Each ends with an undamaged relaunch while
    // protection is off, so the next case starts unlocked.
    const Case cases[] = {
        {"settings and backup unreadable",
         [&] {
             // Both the file and its backup get the same cut-off JSON, so neither can be parsed.
             for (const QString &f : {file, file + ".bak"}) {
                 QFile out(f);
                 ASSERT_TRUE(out.open(QIODevice::WriteOnly));
                 out.write("{ \"PasscodeProtectionEnabled\": ");
             }
         }},
        {"settings saying the lock is off",
         [&] {
             // Writes a well-formed file that says "NO". synchronize must succeed, or the case
             // would not test a readable "off" setting.
             foundation::UserDefaults d(file);
             d.setString(SettingsKeys::PasscodeProtectionEnabled, "NO");
             ASSERT_TRUE(d.synchronize());
         }},
        {"settings gone",
         [&] {
             // Removing both the file and the backup leaves no settings at all.
             QFile::remove(file);
             QFile::remove(file + ".bak");
         }},
    };
    // There is one launch before the loop; every later run comes from relaunch.
    app->launch();
    ui::Testing::processEvents();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // An earlier run: the lock set up on the keypad.
        ASSERT_FALSE(locked());
        bool done = false;
        // Setting up a new passcode takes the code twice, once to enter it and once to confirm.
        // done is set when the completion runs.
        coordinator->setupNewPasscodeWithCompletion([&](bool) { done = true; });
        enter("2468");
        enter("2468");
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
        ASSERT_TRUE(coordinator->isPasscodeProtectionOn());
        ui::Testing::processEvents();

        // relaunch applies the case's damage and then starts a new run.
        relaunch(c.damage);
        ASSERT_TRUE(QTest::qWaitFor([&] { return locked(); })) << "the app opened unlocked";
        EXPECT_EQ(coordinator->presentedScreen()->passcodeType(), PasscodeTypeEnter);
        EXPECT_FALSE(ui::Testing::clickButton("settingButton")) << "the library takes clicks under the lock";
        enter("2468");
        EXPECT_FALSE(locked());
        // Unlocking writes "YES" back to the settings, even when the damage had made them say "NO"
        // or removed them.
        EXPECT_EQ(defaults().stringForKey(SettingsKeys::PasscodeProtectionEnabled), "YES");
        // Observing the lifecycle again means that going to the background would lock the app once
        // more.
        EXPECT_TRUE(coordinator->isObservingLifecycle());

        // Turned off on the keypad, the lock stays off, whatever becomes of the settings; the
        // passcode itself stays in the keychain.
        bool off = false;
        // Turning protection off asks for the code. off becomes true only when the completion
        // reports success.
        coordinator->disablePasscodeProtectionWithCompletion([&](bool success) { off = success; });
        enter("2468");
        ASSERT_TRUE(QTest::qWaitFor([&] { return off; }));
        // The next launch must raise existsCount above this snapshot. That shows the launch asked
        // the keychain and did not rely on the damaged settings alone.
        const int asked = keychain->existsCount();
        relaunch(c.damage);
        EXPECT_TRUE(QTest::qWaitFor([&] { return keychain->existsCount() > asked; })) << "the keychain was not asked";
        ui::Testing::processEvents();
        EXPECT_FALSE(locked());
        EXPECT_FALSE(coordinator->isPasscodeProtectionOn());
        // The record still decodes, so turning protection off left the passcode in the keychain.
        EXPECT_TRUE(PasscodeRecord::decode(
                        keychain->value(PasscodeCoordinator::kKeychainService, PasscodeCoordinator::PasscodeKey))
                        .has_value());
        // An undamaged relaunch leaves readable settings with protection off for the next case.
        relaunch([] {});
    }
}

TEST_F(PasscodeLaunchTest, WithoutProtectionTheLaunchShowsTheLibrary)
{
    app->launch();
    ui::Testing::processEvents();
    EXPECT_FALSE(locked());
    // A launch without protection does not start lifecycle observation, and it makes zero keychain
    // operations.
    EXPECT_FALSE(coordinator->isObservingLifecycle());
    EXPECT_EQ(keychain->operationCount(), 0);
}

} // namespace
