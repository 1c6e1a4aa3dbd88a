/*
 * Drives the passcode coordinator through the shared passcode fixture's fake keychain, settings
 * defaults and window, with a fresh ui::Application for each test. Set-up, unlock, disable and
 * change flows are run by typing on the keypad and clicking its buttons, and each is checked
 * through completion calls, the stored record, the protection setting and the lifecycle observer
 * count. Keychain failures are injected with setFailure and cleared later to check the lock
 * neither opens nor locks out for good, and the retry wait's growth. The inactivity clock and the
 * lock rule are driven through the fixture's settable clock, home.setNow, with the notifications
 * sent by hand.
 */
#include "PasscodeFixture.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/app/Application.h"

#include <QTimeZone>

using namespace passcodetest;

namespace {

// Adds an Application to the base fixture; it is reset before the base TearDown runs, so it is
// gone before the objects it works with are torn down.
class CoordinatorTest : public PasscodeTest {
protected:
    void SetUp() override
    {
        PasscodeTest::SetUp();
        app = std::make_unique<ui::Application>();
    }
    void TearDown() override
    {
        app.reset();
        PasscodeTest::TearDown();
    }

    // Protection on with that passcode, as after a completed set-up at an earlier run.
    void protectWith(const QString &digits)
    {
        // Writes the encoded record straight into the fake keychain and turns the setting on;
        // activatePasscodeProtection must come last, since it is what reads both back.
        keychain->insert(PasscodeCoordinator::kKeychainService, PasscodeCoordinator::PasscodeKey,
                         PasscodeRecord::create(digits).encode());
        defaults().setString(SettingsKeys::PasscodeProtectionEnabled, "YES");
        coordinator->activatePasscodeProtection();
    }
    void launch()
    {
        // Every lifecycle helper pumps events after its call, so work queued by the call has run
        // before the test checks anything.
        app->launch();
        ui::Testing::processEvents();
    }
    void background()
    {
        app->enterBackground();
        ui::Testing::processEvents();
    }
    void foreground()
    {
        app->enterForeground();
        ui::Testing::processEvents();
    }
    QString protection() { return defaults().stringForKey(SettingsKeys::PasscodeProtectionEnabled); }
    // Sums the observers of the three lifecycle notifications; the tests expect 3 while protection
    // is on and 0 while it is off.
    int lifecycleObservers()
    {
        auto &center = foundation::NotificationCenter::defaultCenter();
        int n = 0;
        for (const char *name :
             {ui::Application::DidEnterBackgroundNotification, ui::Application::WillEnterForegroundNotification,
              ui::Application::DidFinishLaunchingNotification})
            n += center.observerCount(QString::fromLatin1(name));
        return n;
    }
    QString alertTitle() const
    {
        // With no alert up the title is empty, so a comparison against an expected title fails
        // rather than crashing.
        auto *alert = ui::AlertController::topAlert();
        return alert ? alert->title() : QString();
    }
    // A completion that remembers its calls.
    struct Calls {
        // Each call of the completion appends here in order, so QList<bool>{false} means exactly
        // one call, with false.
        QList<bool> results;
        PasscodeCoordinator::Completion completion()
        {
            // Captures this: the Calls object must outlive every flow that may still call its
            // completion.
            return [this](bool success) { results << success; };
        }
    };

    std::unique_ptr<ui::Application> app;
};

TEST_F(CoordinatorTest, ACompletedSetupTurnsProtectionOnAndKeepsOnlyASaltedHash)
{
    Calls calls;
    coordinator->setupNewPasscodeWithCompletion(calls.completion());
    ASSERT_TRUE(lockShown());
    EXPECT_EQ(screen()->passcodeType(), PasscodeTypeSetup);
    enter("1234");
    enter("1234");
    // The completion may come only after the record has been stored, hence the wait instead of a
    // check right after the second entry.
    ASSERT_TRUE(waitFor([&] { return !calls.results.isEmpty(); }));

    EXPECT_EQ(calls.results, QList<bool>{true});
    EXPECT_EQ(protection(), "YES");
    EXPECT_TRUE(coordinator->isObservingLifecycle());
    EXPECT_EQ(lifecycleObservers(), 3);
    EXPECT_FALSE(coordinator->passcodePresented());
    EXPECT_FALSE(lockShown());
    const auto record = PasscodeRecord::decode(storedRecord());
    ASSERT_TRUE(record.has_value());
    EXPECT_TRUE(record->matches("1234"));
    // No keychain entry, under any service or account, may hold the digits in plain form.
    for (const auto &[service, account] : keychain->keys())
        EXPECT_FALSE(keychain->value(service, account).contains("1234")) << account.toStdString();
    // A completed set-up also stores the inactivity duration, here as "0".
    EXPECT_EQ(keychain->value(PasscodeCoordinator::kKeychainService, PasscodeCoordinator::PasscodeInactivityDuration),
              "0");
    // The settings defaults must not hold the digits either.
    for (const QString &key : defaults().dictionaryRepresentation().keys())
        EXPECT_FALSE(defaults().stringForKey(key).contains("1234")) << key.toStdString();
}

TEST_F(CoordinatorTest, ACancelledSetupLeavesProtectionOff)
{
    Calls calls;
    coordinator->setupNewPasscodeWithCompletion(calls.completion());
    // Two digits typed, then two Deletes empty the keypad; with nothing left to delete the same
    // button acts as Cancel, so the third press ends the set-up.
    type("12");
    clickCancelOrDelete(); // Delete
    clickCancelOrDelete(); // Delete
    clickCancelOrDelete(); // Cancel
    EXPECT_EQ(calls.results, QList<bool>{false});
    EXPECT_FALSE(coordinator->isPasscodeProtectionOn());
    EXPECT_FALSE(coordinator->isObservingLifecycle());
    EXPECT_FALSE(lockShown());
    EXPECT_FALSE(keychain->contains(PasscodeCoordinator::kKeychainService, PasscodeCoordinator::PasscodeKey));
}

TEST_F(CoordinatorTest, UnlockScreenAtLaunchAndOnEveryReturnWithoutCancel)
{
    protectWith("2580");
    launch();
    ASSERT_TRUE(lockShown());
    EXPECT_EQ(screen()->passcodeType(), PasscodeTypeEnter);
    // The unlock screen at launch offers no Cancel button, so it can only be left with the right
    // digits.
    EXPECT_EQ(ui::Testing::findButton(tr("Cancel"), window.get()), nullptr);
    enter("0852");
    // A wrong passcode shakes the screen once and keeps it up.
    EXPECT_EQ(screen()->shakeCount(), 1);
    EXPECT_TRUE(lockShown());
    enter("2580");
    EXPECT_FALSE(lockShown());
    EXPECT_FALSE(coordinator->passcodePresented());

    // The app goes into the background behind a fresh unlock screen and finds it on return.
    background();
    ASSERT_TRUE(lockShown());
    // QPointer turns null if the screen raised on going to the background is deleted, so the check
    // after the return proves the same screen is still shown rather than a new one.
    QPointer<PasscodeViewController> raised = screen();
    EXPECT_EQ(raised->numberOfDigitsEntered(), 0);
    foreground();
    EXPECT_EQ(screen(), raised.data());
    enter("2580");
    EXPECT_FALSE(lockShown());
    EXPECT_EQ(protection(), "YES");
}

TEST_F(CoordinatorTest, WithProtectionOffNothingIsObservedAndNothingLocks)
{
    // Activating while protection was never turned on registers no observers, so the later
    // background and foreground lock nothing.
    coordinator->activatePasscodeProtection();
    EXPECT_EQ(lifecycleObservers(), 0);
    launch();
    background();
    foreground();
    EXPECT_FALSE(lockShown());
    EXPECT_FALSE(window->layer(ui::Window::Layer::Lock)->isVisible());
}

TEST_F(CoordinatorTest, TheLockLiesAboveAlertsAndNothingBelowTakesInput)
{
    protectWith("1470");
    bool tapped = false;
    auto *alert = ui::AlertController::create("Below", "under the lock");
    alert->addAction(ui::AlertAction("Tap me", ui::AlertAction::Style::Default, [&] { tapped = true; }));
    alert->show(false);
    ui::Testing::processEvents();
    QPushButton *alertButton = alert->button("Tap me");
    ASSERT_TRUE(alertButton->isVisible());

    launch();
    ASSERT_TRUE(lockShown());
    EXPECT_FALSE(window->layer(ui::Window::Layer::Content)->isEnabled());
    // While the lock is up, the content layer and the alert beneath it are disabled, even though
    // the alert was shown before launch.
    EXPECT_FALSE(alertButton->isEnabled());
    click(alertButton); // lands on the keypad
    EXPECT_FALSE(tapped);
    // The click meant for the alert may have entered a digit on the keypad, so the entered digits
    // are deleted before the real passcode goes in.
    while (screen()->numberOfDigitsEntered() > 0)
        clickCancelOrDelete();

    enter("1470");
    EXPECT_TRUE(window->layer(ui::Window::Layer::Content)->isEnabled());
    EXPECT_TRUE(alertButton->isEnabled());
    click(alertButton);
    EXPECT_TRUE(tapped);
}

TEST_F(CoordinatorTest, DisablingAsksForThePasscode)
{
    protectWith("1212");

    Calls cancelled;
    coordinator->disablePasscodeProtectionWithCompletion(cancelled.completion());
    EXPECT_EQ(screen()->passcodeType(), PasscodeTypeDisable);
    clickCancelOrDelete();
    // A cancelled disable reports false and leaves the setting and all three observers in place.
    EXPECT_EQ(cancelled.results, QList<bool>{false});
    EXPECT_EQ(protection(), "YES");
    EXPECT_EQ(lifecycleObservers(), 3);

    Calls verified;
    coordinator->disablePasscodeProtectionWithCompletion(verified.completion());
    enter("2121");
    // Wrong digits give no completion yet; the disable screen stays up waiting for another try.
    EXPECT_TRUE(verified.results.isEmpty());
    enter("1212");
    EXPECT_EQ(verified.results, QList<bool>{true});
    // Only the right digits turn protection off and remove the observers.
    EXPECT_EQ(protection(), "NO");
    EXPECT_EQ(lifecycleObservers(), 0);
    // The passcode stays stored; a later set-up overwrites it.
    EXPECT_TRUE(PasscodeRecord::decode(storedRecord()).has_value());
}

TEST_F(CoordinatorTest, ChangingReplacesThePasscode)
{
    protectWith("1111");
    Calls calls;
    coordinator->changePasscodeWithCompletion(calls.completion());
    EXPECT_EQ(screen()->passcodeType(), PasscodeTypeChange);
    enter("1111");
    // The change flow checks the old passcode first, then asks for the new one twice.
    EXPECT_EQ(instruction(), tr("Enter your new passcode"));
    enter("3333");
    enter("3333");
    ASSERT_TRUE(waitFor([&] { return !calls.results.isEmpty(); }));
    EXPECT_EQ(calls.results, QList<bool>{true});
    EXPECT_EQ(protection(), "YES");

    background();
    // After the change only the new digits open the lock raised by going to the background.
    enter("1111");
    EXPECT_TRUE(lockShown());
    enter("3333");
    EXPECT_FALSE(lockShown());
}

TEST_F(CoordinatorTest, OffAndOnAgainAsksForANewPasscodeThatReplacesTheOld)
{
    protectWith("1111");
    Calls off;
    coordinator->disablePasscodeProtectionWithCompletion(off.completion());
    enter("1111");
    ASSERT_EQ(off.results, QList<bool>{true});

    Calls on;
    coordinator->setupNewPasscodeWithCompletion(on.completion());
    // Turning protection back on asks straight away for a new passcode, without asking for the old
    // one.
    EXPECT_EQ(instruction(), tr("Enter your new passcode"));
    enter("2222");
    enter("2222");
    ASSERT_TRUE(waitFor([&] { return !on.results.isEmpty(); }));
    background();
    enter("1111");
    EXPECT_TRUE(lockShown());
    enter("2222");
    EXPECT_FALSE(lockShown());
}

TEST_F(CoordinatorTest, APendingCompletionIsCalledWithNoWhenAnotherFlowReplacesIt)
{
    protectWith("1111");
    Calls change;
    coordinator->changePasscodeWithCompletion(change.completion());
    enter("1111");
    // Going to the background during the change replaces it with the unlock screen and ends the
    // change with false.
    background(); // the change screen makes way for the unlock screen
    EXPECT_EQ(change.results, QList<bool>{false});
    EXPECT_EQ(screen()->passcodeType(), PasscodeTypeEnter);

    enter("1111");
    Calls first;
    Calls second;
    coordinator->disablePasscodeProtectionWithCompletion(first.completion());
    coordinator->setupNewPasscodeWithCompletion(second.completion());
    // Starting a set-up while a disable is pending ends the disable with false and leaves
    // protection on.
    EXPECT_EQ(first.results, QList<bool>{false});
    EXPECT_EQ(protection(), "YES");
    clickCancelOrDelete();
    EXPECT_EQ(second.results, QList<bool>{false});
    // The change completion was called once only, even after the later flows ran.
    EXPECT_EQ(change.results.size(), 1);
}

TEST_F(CoordinatorTest, ASetupThatCannotBeStoredFailsWithAMessage)
{
    keychain->setFailure(keychain::Status::NoBackend);
    Calls calls;
    coordinator->setupNewPasscodeWithCompletion(calls.completion());
    enter("1234");
    // The confirming entry uses type rather than enter, and the wait covers a completion that
    // comes after the failed store.
    type("1234");
    ASSERT_TRUE(waitFor([&] { return !calls.results.isEmpty(); }));
    EXPECT_EQ(calls.results, QList<bool>{false});
    EXPECT_FALSE(coordinator->isPasscodeProtectionOn());
    EXPECT_FALSE(coordinator->isObservingLifecycle());
    EXPECT_FALSE(lockShown());
    // The store failure leaves protection off and shows an alert with this title.
    EXPECT_EQ(alertTitle(), tr("passcode_store_failed_title"));
}

TEST_F(CoordinatorTest, AnUnreachableKeychainNeitherOpensTheLockNorLocksOutForGood)
{
    protectWith("8642");
    // With the keychain locked the record cannot be read, so no entry can be checked against it.
    keychain->setFailure(keychain::Status::Locked);
    launch();
    ASSERT_TRUE(lockShown());
    ASSERT_TRUE(waitFor([&] { return screen()->showsKeychainUnavailable(); }));
    EXPECT_EQ(instruction(), tr("passcode_keychain_unavailable"));
    enter("8642");
    enter("1111");
    EXPECT_TRUE(lockShown());
    // Digits typed while the keychain is unreachable neither open the lock nor count as wrong: no
    // shake, and protection stays on.
    EXPECT_EQ(screen()->shakeCount(), 0);
    EXPECT_EQ(protection(), "YES");

    keychain->setFailure(keychain::Status::Ok);
    // Once the keychain answers again the screen drops its message without any user action, and
    // the right digits open it.
    ASSERT_TRUE(waitFor([&] { return !screen()->showsKeychainUnavailable(); }));
    enter("8642");
    EXPECT_FALSE(lockShown());
}

// A keyring whose password prompt the user cancelled stays locked: the keypad asks it again
// by itself less and less often, never every few seconds for ever, and at once when the user
// says so with Try Again (or types a passcode).
TEST_F(CoordinatorTest, AShutKeychainIsAskedLessAndLessOftenAndAtOnceOnTheUsersWord)
{
    protectWith("8642");
    keychain->setFailure(keychain::Status::Locked);
    launch();
    ASSERT_TRUE(waitFor([&] { return screen()->showsKeychainUnavailable(); }));
    QPushButton *tryAgain = screen()->btnTryAgain();
    ASSERT_NE(tryAgain, nullptr);
    EXPECT_TRUE(tryAgain->isVisible());
    EXPECT_EQ(tryAgain->text(), tr("passcode_keychain_try_again"));

    // Each try of the keypad's own makes it wait longer before the next.
    int wait = screen()->keychainRetryDelay();
    // The first wait equals the coordinator's base retry interval.
    EXPECT_EQ(wait, coordinator->keychainRetryInterval());
    for (int i = 0; i < 4; ++i) {
        const int asked = keychain->operationCount();
        // Each round waits for the keypad to ask the keychain again by itself and for its next
        // wait to grow past the last.
        ASSERT_TRUE(waitFor([&] { return keychain->operationCount() > asked; })) << "not asked again";
        ASSERT_TRUE(waitFor([&] { return screen()->keychainRetryDelay() > wait; })) << "the wait did not grow";
        wait = screen()->keychainRetryDelay();
    }
    // The wait is capped at the interval shifted left by kMaxRetryDoublings; an interval of 2 s
    // with three doublings, for example, caps it at 16 s.
    EXPECT_LE(wait, coordinator->keychainRetryInterval() << PasscodeCoordinator::kMaxRetryDoublings);

    // Try Again asks at once, and the waits start over.
    const int asked = keychain->operationCount();
    click(tryAgain);
    // Try Again asks at once: the operation count has risen by exactly one right after the click,
    // without waiting.
    EXPECT_EQ(keychain->operationCount(), asked + 1);
    // After the user's own try the wait falls back to the base interval.
    ASSERT_TRUE(waitFor([&] { return screen()->keychainRetryDelay() == coordinator->keychainRetryInterval(); }));
    EXPECT_TRUE(lockShown());

    // The keyring unlocked: the next word of the user's opens the lock.
    keychain->setFailure(keychain::Status::Ok);
    // With the keychain answering, this try succeeds, the button hides and the usual instruction
    // returns.
    click(tryAgain);
    ASSERT_TRUE(waitFor([&] { return !screen()->showsKeychainUnavailable(); }));
    EXPECT_FALSE(tryAgain->isVisible());
    EXPECT_EQ(instruction(), tr("Enter passcode"));
    enter("8642");
    EXPECT_FALSE(lockShown());
}

// The keychain's message in the app's own look is shown whole: wrapped inside its 300 points,
// clear of the dots and the logo, no letter cut at an edge.
TEST_F(CoordinatorTest, TheKeychainMessageIsShownWhole)
{
    // A 20-pixel font, dark background, logo and a 375 by 667 window put the long keychain message
    // under tight space.
    QFont avenir(QStringLiteral("Avenir-Book"));
    avenir.setPixelSize(20);
    coordinator->setInstructionsLabelFont(avenir);
    coordinator->setBackgroundColor(Qt::black);
    coordinator->setInstructionsLabelColor(QColor("#ea3542"));
    coordinator->setLogo(ui::Image::named("wp_white"));
    protectWith("8642");
    keychain->setFailure(keychain::Status::NoBackend);
    window->resize(375, 667);
    launch();
    ASSERT_TRUE(waitFor([&] { return screen()->showsKeychainUnavailable(); }));
    ui::Testing::processEvents();

    QLabel *label = screen()->lblInstruction();
    ASSERT_EQ(label->text(), tr("passcode_keychain_unavailable"));
    // The size the wrapped text needs inside a 300-wide box; the label must be at least that wide
    // and tall.
    const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, 300, 1000), Qt::AlignCenter | Qt::TextWordWrap,
                                                           label->text());
    EXPECT_LE(needed.width(), label->width());
    EXPECT_LE(needed.height(), label->height());
    // The label must not have shrunk the text below 14 pixels to make it fit.
    EXPECT_GE(label->font().pixelSize(), 14) << "set too small to read";
    const QRect at = label->geometry();
    EXPECT_TRUE(screen()->view()->rect().contains(at));
    // The label must lie inside the view and overlap neither the digit dots nor the logo.
    EXPECT_FALSE(at.intersects(screen()->passcodeEntryViewsContainerView()->geometry()));
    ASSERT_NE(screen()->logoImageView(), nullptr);
    EXPECT_FALSE(at.intersects(screen()->logoImageView()->geometry()));

    // Rendered: the text's red reaches none of the label's edges.
    const QImage image = screen()->view()->grab().toImage();
    // Label geometry is in logical points, so each point is scaled by the device pixel ratio to
    // reach its pixel in the grabbed image.
    const qreal ratio = image.devicePixelRatio();
    auto ink = [&](int x, int y) {
        const QColor c = image.pixelColor(int(x * ratio), int(y * ratio));
        // A pixel counts as text when its red is above 90 and at least 40 above its green, which
        // the black background never meets.
        return c.red() > 90 && c.red() > c.green() + 40;
    };
    int inked = 0;
    for (int y = at.top(); y <= at.bottom(); ++y)
        for (int x = at.left(); x <= at.right(); ++x)
            inked += ink(x, y);
    // More than 100 red pixels inside the label show the text was drawn at all.
    EXPECT_GT(inked, 100) << "no text drawn";
    // Red on any border row or column of the label would mean a letter runs past that edge.
    for (int y = at.top(); y <= at.bottom(); ++y) {
        EXPECT_FALSE(ink(at.left(), y)) << "cut at the left, row " << y;
        EXPECT_FALSE(ink(at.right(), y)) << "cut at the right, row " << y;
    }
    for (int x = at.left(); x <= at.right(); ++x) {
        EXPECT_FALSE(ink(x, at.top())) << "cut at the top, column " << x;
        EXPECT_FALSE(ink(x, at.bottom())) << "cut at the bottom, column " << x;
    }
}

TEST_F(CoordinatorTest, NoStoredPasscodeTurnsProtectionOffWithAMessage)
{
    defaults().setString(SettingsKeys::PasscodeProtectionEnabled, "YES");
    coordinator->activatePasscodeProtection();
    launch();
    // With protection on but no record in the keychain, the lock goes away by itself, protection
    // is turned off and an alert explains why.
    ASSERT_TRUE(waitFor([&] { return !lockShown(); }));
    EXPECT_EQ(protection(), "NO");
    EXPECT_FALSE(coordinator->isObservingLifecycle());
    EXPECT_EQ(alertTitle(), tr("passcode_missing_title"));
}

TEST_F(CoordinatorTest, TheLocksClockLivesInTheKeychain)
{
    const QDateTime t0(QDate(2030, 5, 6), QTime(7, 8, 9, 250), QTimeZone::utc());
    protectWith("1111");
    home.setNow(t0);
    // The notifications are sent to the coordinator directly, with the clock set before each, so
    // start and end are 90 seconds apart.
    coordinator->handleNotification(ui::Application::DidEnterBackgroundNotification);
    home.setNow(t0.addSecs(90));
    coordinator->handleNotification(ui::Application::WillEnterForegroundNotification);
    ui::Testing::processEvents();
    const QString service = PasscodeCoordinator::kKeychainService;
    // Both times are kept in the keychain as UTC text with milliseconds, the end 90 seconds after
    // the start.
    EXPECT_EQ(keychain->value(service, PasscodeCoordinator::PasscodeInactivityStarted), "2030-05-06T07:08:09.250Z");
    EXPECT_EQ(keychain->value(service, PasscodeCoordinator::PasscodeInactivityEnded), "2030-05-06T07:09:39.250Z");

    // A new coordinator (the next run) reads the clock back.
    keychain->insert(service, PasscodeCoordinator::PasscodeInactivityDuration, "10");
    PasscodeCoordinator next;
    // The second coordinator is installed so that it, not the fixture's, handles what follows; the
    // fixture's is put back at the end.
    PasscodeCoordinator::install(&next);
    next.activatePasscodeProtection();
    // Reading the clock back from the keychain may take time, so the duration is waited for before
    // the two times are checked.
    ASSERT_TRUE(waitFor([&] { return next.getPasscodeInactivityDurationInMinutes() == 10; }));
    EXPECT_EQ(next.getInactivityStartTime(), t0);
    EXPECT_EQ(next.getInactivityEndTime(), t0.addSecs(90));
    // Changing the passcode writes the duration back as it is.
    keychain->insert(service, PasscodeCoordinator::PasscodeInactivityDuration, "overwritten");
    // Starting a change writes the duration the coordinator holds, so the overwritten text goes
    // back to 10.
    next.changePasscodeWithCompletion({});
    EXPECT_TRUE(
        waitFor([&] { return keychain->value(service, PasscodeCoordinator::PasscodeInactivityDuration) == "10"; }));
    next.dismissLockScreen();
    PasscodeCoordinator::install(coordinator.get());
    // No inactivity value may leak into the settings defaults.
    for (const QString &key : defaults().dictionaryRepresentation().keys())
        EXPECT_FALSE(key.startsWith("PasscodeInactivity")) << key.toStdString();
}

TEST_F(CoordinatorTest, LockRule)
{
    const QDateTime t0(QDate(2030, 1, 1), QTime(12, 0), QTimeZone::utc());
    struct Case {
        const char *name;
        bool protectionOn;
        int duration;
        // A missing offset skips that call entirely, so the case covers a clock that was never
        // started or stopped.
        std::optional<int> startOffset; // seconds after t0; none: never started
        std::optional<int> endOffset;
        bool expected;
    };
    // With a 5-minute duration, an end 299 s after the start does not lock and one 300 s after
    // does; an end before the start, a missing start or a zero duration with no end all lock;
    // protection off never does.
    const Case cases[] = {
        {"no end: interval 0", true, 0, 0, std::nullopt, true},
        {"shorter than the duration", true, 5, 0, 4 * 60 + 59, false},
        {"as long as the duration", true, 5, 0, 5 * 60, true},
        {"end before start", true, 5, 600, 0, true},
        {"never started", true, 5, std::nullopt, 0, true},
        {"protection off", false, 0, 0, 60, false},
    };
    for (const Case &c : cases) {
        // A fresh coordinator per case keeps one case's tracking from reaching the next.
        PasscodeCoordinator fresh;
        defaults().setString(SettingsKeys::PasscodeProtectionEnabled, c.protectionOn ? "YES" : "NO");
        fresh.setPasscodeInactivityDurationInMinutes(c.duration);
        if (c.startOffset) {
            // The clock is set just before each start or stop, so the two calls record the case's
            // two offsets.
            home.setNow(t0.addSecs(*c.startOffset));
            fresh.startTrackingInactivity();
        }
        if (c.endOffset) {
            home.setNow(t0.addSecs(*c.endOffset));
            fresh.stopTrackingInactivity();
        }
        EXPECT_EQ(fresh.shouldLock(), c.expected) << c.name;
    }
    // Never while a keypad shows.
    defaults().setString(SettingsKeys::PasscodeProtectionEnabled, "YES");
    coordinator->setupNewPasscodeWithCompletion({});
    // While the set-up keypad is showing, shouldLock is false even with protection on.
    EXPECT_FALSE(coordinator->shouldLock());
}

} // namespace
