/*
 * Exercises the passcode keypad from the outside: its layout on a phone-sized view, key styles,
 * which flows offer Cancel, the Delete key, setup re-entry, repeated wrong entries, the change
 * flow, keyboard input and keychain failures. Every keypad is built with a RecordingDelegate, so
 * delegate.calls shows which outcome callbacks fired and in what order, and an empty list shows
 * that none did. Outcomes that wait on keychain work are polled with waitFor instead of being
 * asserted right after the last digit. A test that needs a second keypad deletes the first through
 * ownScreen before presenting again.
 */
#include "PasscodeFixture.h"

#include <QKeyEvent>

using namespace passcodetest;

namespace {

// Records what a keypad reports.
struct RecordingDelegate : PasscodeViewControllerDelegate {
    // Each callback appends its own name, so a test can compare the whole sequence of outcomes
    // with one QStringList.
    QStringList calls;
    void didSetupPasscode() override { calls << "didSetupPasscode"; }
    void passcodeSetupCancelled() override { calls << "passcodeSetupCancelled"; }
    void didVerifyPasscode() override { calls << "didVerifyPasscode"; }
    void passcodeSetupFailed() override { calls << "passcodeSetupFailed"; }
    void passcodeMissing() override { calls << "passcodeMissing"; }
};

class KeypadScreenTest : public PasscodeTest {
protected:
    // A keypad of that type on the window's lock layer, reporting to the recording delegate.
    void present(PasscodeType type)
    {
        ownScreen = new PasscodeViewController(type, &delegate, PasscodeCoordinator::sharedCoordinator());
        window->setLockWidget(ownScreen->view());
        // Begin and end of the appearance are called in that order, as when the keypad is shown;
        // processEvents then lets anything they queued run before the test looks at the screen.
        ownScreen->beginAppearance(true, false);
        ownScreen->endAppearance(false);
        ui::Testing::processEvents();
    }
    // Stores the encoded record made from the digits, not the digits themselves, under the
    // coordinator's keychain service and passcode key.
    void storePasscode(const QString &digits)
    {
        keychain->insert(PasscodeCoordinator::kKeychainService, PasscodeCoordinator::PasscodeKey,
                         PasscodeRecord::create(digits).encode());
    }
    // Sends the key to the keypad's view, then processes events so the keypad's response is in
    // place for the next assertion.
    void press(Qt::Key key)
    {
        QTest::keyClick(screen()->view(), key);
        ui::Testing::processEvents();
    }

    // Lives as long as the fixture, so every keypad created by present can keep reporting to it.
    RecordingDelegate delegate;
};

TEST_F(KeypadScreenTest, LayoutOfAPhoneView)
{
    // The logo is set before the keypad is built so it has one to lay out; the view is sized to
    // 375 by 812 directly, without a window.
    coordinator->setLogo(ui::Image::named("wp_white"));
    ownScreen = new PasscodeViewController(PasscodeTypeEnter, &delegate, PasscodeCoordinator::sharedCoordinator());
    ownScreen->view()->resize(375, 812);
    ownScreen->beginAppearance(true, false);
    ownScreen->endAppearance(false);

    const auto keys = screen()->passcodeButtons();
    ASSERT_EQ(keys.size(), 10);
    EXPECT_EQ(screen()->passcodeButtonSize(), 65);
    // The index is the digit, so keys[0] is the zero key. Digits 1 to 9 form a grid whose columns
    // start 85 apart (65 wide plus 20) at 70, 155 and 240, and whose rows start 75 apart at 341,
    // 416 and 491; zero sits in the middle column of a fourth row at 566. The middle column's
    // centre, 155 + 32.5 = 187.5, is the centre of the 375-wide view.
    const QPoint corners[10] = {{155, 566}, {70, 341},  {155, 341}, {240, 341}, {70, 416},
                                {155, 416}, {240, 416}, {70, 491},  {155, 491}, {240, 491}};
    for (int digit = 0; digit <= 9; ++digit) {
        EXPECT_EQ(keys[digit]->geometry(), QRect(corners[digit], QSize(65, 65))) << digit;
        EXPECT_EQ(keys[digit]->tag(), digit);
        EXPECT_EQ(keys[digit]->text(), QString::number(digit));
    }
    // Cancel or Delete takes the fourth row's right-hand place, beside zero.
    EXPECT_EQ(screen()->btnCancelOrDelete()->geometry(), QRect(240, 566, 65, 65));
    EXPECT_EQ(screen()->passcodeEntryViewsContainerView()->geometry(), QRect(129, 301, 116, 14));
    QList<int> dotsX;
    for (auto *dot : screen()->passcodeEntryViews())
        dotsX << dot->x();
    // Four 14-wide dots start 34 apart, so the last ends at 102 + 14 = 116, the container's width;
    // the container at 129 is centred, since 129 + 58 = 187.
    EXPECT_EQ(dotsX, QList<int>({0, 34, 68, 102}));
    EXPECT_NEAR(screen()->lblInstruction()->geometry().center().y(), 271, 1);
    EXPECT_EQ(screen()->lblInstruction()->width(), 300);
    ASSERT_NE(screen()->logoImageView(), nullptr);
    // The 40-wide logo at 167 is centred the same way, 167 + 20 = 187, above the instruction.
    EXPECT_EQ(screen()->logoImageView()->geometry(), QRect(167, 201, 40, 40));
}

TEST_F(KeypadScreenTest, EveryKeyTakesTheAllDigitsStyleWhenThereIsOne)
{
    auto provider = std::make_shared<PasscodeButtonStyleProvider>();
    // Both styles are copies of the default with only the line colour changed, so the line colour
    // alone shows which style a key took.
    auto all = std::make_shared<PasscodeButtonStyle>(*provider->defaultButtonStyle());
    all->lineColor = QColor("#ea3542");
    auto five = std::make_shared<PasscodeButtonStyle>(*provider->defaultButtonStyle());
    five->lineColor = Qt::blue;
    // The all-digits style outranks the style stored for digit 5, so key 5 is red as well.
    provider->addStyle(all, PasscodeButtonStyleProvider::AllDigits);
    provider->addStyle(five, 5);
    coordinator->setButtonStyleProvider(provider);
    present(PasscodeTypeEnter);
    for (auto *key : screen()->passcodeButtons())
        EXPECT_EQ(key->lineColor, QColor("#ea3542")) << key->tag();

    // Without the all-digits style each key takes its own.
    auto own = std::make_shared<PasscodeButtonStyleProvider>();
    own->addStyle(five, 5);
    coordinator->setButtonStyleProvider(own);
    delete ownScreen.data();
    present(PasscodeTypeEnter);
    EXPECT_EQ(screen()->passcodeButtons()[5]->lineColor, QColor(Qt::blue));
    // Key 4 has no style of its own in the new provider, so it keeps the default's black line.
    EXPECT_EQ(screen()->passcodeButtons()[4]->lineColor, QColor(Qt::black));
}

TEST_F(KeypadScreenTest, CancelIsOfferedOnEveryFlowButUnlocking)
{
    const struct {
        PasscodeType type;
        const char *instruction;
        bool cancel;
    } cases[] = {
        {PasscodeTypeEnter, "Enter passcode", false},
        {PasscodeTypeDisable, "Enter passcode", true},
        {PasscodeTypeSetup, "Enter your new passcode", true},
        {PasscodeTypeChange, "Enter your old passcode", true},
    };
    // Each case deletes the previous keypad and presents a fresh one of its type.
    for (const auto &c : cases) {
        delete ownScreen.data();
        present(c.type);
        EXPECT_EQ(instruction(), tr(c.instruction)) << c.type;
        // Only the unlock keypad, PasscodeTypeEnter, offers no Cancel: its tag is TagNone and no
        // button titled Cancel exists in the window.
        EXPECT_EQ(screen()->cancelOrDeleteTag(), c.cancel ? PasscodeViewController::TagCancel : PasscodeViewController::TagNone)
            << c.type;
        EXPECT_EQ(ui::Testing::findButton(tr("Cancel"), window.get()) != nullptr, c.cancel) << c.type;
    }
}

TEST_F(KeypadScreenTest, DeleteFollowsTheDigitsAndGoesWithTheLast)
{
    storePasscode("9999");
    present(PasscodeTypeEnter);
    type("12");
    EXPECT_EQ(filledDots(), 2);
    // With digits entered, the shared key becomes Delete; the button and the Backspace key each
    // remove one digit, taking the count from 2 to 1 to 0.
    EXPECT_EQ(screen()->cancelOrDeleteTag(), PasscodeViewController::TagDelete);
    EXPECT_EQ(screen()->btnCancelOrDelete()->text(), tr("Delete"));
    clickCancelOrDelete();
    EXPECT_EQ(filledDots(), 1);
    press(Qt::Key_Backspace); // the keyboard's Delete
    EXPECT_EQ(filledDots(), 0);
    EXPECT_EQ(screen()->numberOfDigitsEntered(), 0);
    // With no digits left on the unlock keypad there is nothing to delete and no Cancel to offer,
    // so the key is hidden.
    EXPECT_TRUE(screen()->btnCancelOrDelete()->isHidden());

    // On a set-up screen the key turns back into Cancel.
    delete ownScreen.data();
    present(PasscodeTypeSetup);
    type("5");
    clickCancelOrDelete();
    EXPECT_EQ(screen()->cancelOrDeleteTag(), PasscodeViewController::TagCancel);
    // Deleting the last digit on a set-up keypad restores Cancel but does not cancel: the delegate
    // has heard nothing.
    EXPECT_TRUE(delegate.calls.isEmpty());
}

TEST_F(KeypadScreenTest, SetupMismatchShakesAndStartsAgainThenAMatchIsStored)
{
    present(PasscodeTypeSetup);
    enter("1234");
    EXPECT_EQ(instruction(), tr("Re-enter your new passcode"));
    // After a first complete entry the workflow moves to step 1, the confirmation.
    EXPECT_EQ(screen()->currentWorkflowStep(), 1u);
    enter("1235");
    EXPECT_EQ(screen()->shakeCount(), 1);
    // A confirmation that differs shakes once, returns to step 0 with empty dots and the first
    // instruction, and reports nothing, so the whole setup starts over.
    EXPECT_EQ(screen()->currentWorkflowStep(), 0u);
    EXPECT_EQ(instruction(), tr("Enter your new passcode"));
    EXPECT_EQ(filledDots(), 0);
    EXPECT_TRUE(delegate.calls.isEmpty());

    enter("2468");
    // The final entry is only typed and its outcome awaited, since didSetupPasscode may arrive
    // only after the record is stored.
    type("2468");
    ASSERT_TRUE(waitFor([&] { return !delegate.calls.isEmpty(); }));
    EXPECT_EQ(delegate.calls, QStringList{"didSetupPasscode"});
    // The keychain holds a decodable record that matches the digits of the successful round.
    const auto record = PasscodeRecord::decode(storedRecord());
    ASSERT_TRUE(record.has_value());
    EXPECT_TRUE(record->matches("2468"));
}

TEST_F(KeypadScreenTest, WrongEntriesShakeAndClearWithoutLimit)
{
    storePasscode("1111");
    present(PasscodeTypeEnter);
    // Five wrong attempts in a row each add one shake and clear the dots, with the instruction
    // unchanged and no delegate call, so no lockout occurs within five attempts.
    for (int attempt = 1; attempt <= 5; ++attempt) {
        enter("2222");
        EXPECT_EQ(screen()->shakeCount(), attempt);
        EXPECT_EQ(filledDots(), 0);
        EXPECT_EQ(instruction(), tr("Enter passcode"));
    }
    EXPECT_TRUE(delegate.calls.isEmpty());
    type("1111");
    ASSERT_TRUE(waitFor([&] { return !delegate.calls.isEmpty(); }));
    EXPECT_EQ(delegate.calls, QStringList{"didVerifyPasscode"});
    // A success leaves the dots as they are.
    EXPECT_EQ(filledDots(), 4);
}

TEST_F(KeypadScreenTest, ChangeAsksForTheOldPasscodeThenANewOneAndCancelStillCancels)
{
    storePasscode("1111");
    present(PasscodeTypeChange);
    enter("9999");
    EXPECT_EQ(screen()->shakeCount(), 1);
    EXPECT_EQ(instruction(), tr("Enter your old passcode"));
    enter("1111");
    // A right old passcode turns the keypad into a set-up keypad in place, asking for the new
    // passcode and offering Cancel.
    EXPECT_EQ(screen()->passcodeType(), PasscodeTypeSetup);
    EXPECT_EQ(instruction(), tr("Enter your new passcode"));
    EXPECT_EQ(screen()->cancelOrDeleteTag(), PasscodeViewController::TagCancel);
    press(Qt::Key_Escape); // the keyboard's Cancel
    // Escape cancels the setup; that this is the only call shows that checking the old passcode
    // reported nothing to the delegate.
    EXPECT_EQ(delegate.calls, QStringList{"passcodeSetupCancelled"});
}

TEST_F(KeypadScreenTest, KeysAfterTheFourthDigitAreIgnoredUntilTheCheck)
{
    storePasscode("1234");
    present(PasscodeTypeEnter);
    type("1234");
    // A fifth digit, by tap or by keyboard, and a Backspace after the fourth digit are all
    // ignored: the entry stays at the four digits 1234 and still verifies.
    type("5");
    press(Qt::Key_6);
    press(Qt::Key_Backspace); // the complete entry is no longer edited
    EXPECT_EQ(screen()->numberOfDigitsEntered(), 4);
    ASSERT_TRUE(waitFor([&] { return !delegate.calls.isEmpty(); }));
    EXPECT_EQ(delegate.calls, QStringList{"didVerifyPasscode"});
}

TEST_F(KeypadScreenTest, KeyboardDigitsTypeAndEscapeDoesNothingOnTheUnlockScreen)
{
    storePasscode("4321");
    present(PasscodeTypeEnter);
    // Escape comes first: the unlock keypad has no Cancel for it to trigger, so no call is
    // recorded and entry then proceeds normally.
    press(Qt::Key_Escape);
    for (Qt::Key k : {Qt::Key_4, Qt::Key_3, Qt::Key_2})
        press(k);
    EXPECT_EQ(filledDots(), 3);
    // The fourth keyboard digit completes 4321 and starts the check.
    press(Qt::Key_1);
    ASSERT_TRUE(waitFor([&] { return !delegate.calls.isEmpty(); }));
    EXPECT_EQ(delegate.calls, QStringList{"didVerifyPasscode"});
}

TEST_F(KeypadScreenTest, AnUnreachableKeychainIsNeitherRightNorWrong)
{
    storePasscode("1234");
    keychain->setFailure(keychain::Status::NoBackend);
    present(PasscodeTypeEnter);
    // With no keychain backend, the keypad cannot read the stored record and shows this message
    // instead of the usual instruction.
    ASSERT_TRUE(waitFor([&] { return screen()->showsKeychainUnavailable(); }));
    EXPECT_EQ(instruction(), tr("passcode_keychain_unavailable"));

    // Neither the right passcode nor a wrong one is judged while the keychain is unreachable:
    // there is no shake, no call and no change of message.
    enter("1234");
    enter("0000");
    EXPECT_EQ(screen()->shakeCount(), 0);
    EXPECT_TRUE(delegate.calls.isEmpty());
    EXPECT_EQ(instruction(), tr("passcode_keychain_unavailable"));

    // The keychain comes back: the keypad says so on its own and checks again.
    keychain->setFailure(keychain::Status::Ok);
    // No key is pressed here; the keypad notices by itself that the backend is back.
    ASSERT_TRUE(waitFor([&] { return !screen()->showsKeychainUnavailable(); }));
    EXPECT_EQ(instruction(), tr("Enter passcode"));
    enter("0000");
    // A single shake, counted up from zero, shows that the two earlier entries were never counted
    // as wrong.
    EXPECT_EQ(screen()->shakeCount(), 1);
    type("1234");
    ASSERT_TRUE(waitFor([&] { return !delegate.calls.isEmpty(); }));
    EXPECT_EQ(delegate.calls, QStringList{"didVerifyPasscode"});
}

TEST_F(KeypadScreenTest, ASetupThatCannotBeStoredReportsAFailure)
{
    keychain->setFailure(keychain::Status::Locked);
    present(PasscodeTypeSetup);
    enter("1234");
    type("1234");
    ASSERT_TRUE(waitFor([&] { return !delegate.calls.isEmpty(); }));
    // Matching entries still fail when the keychain is locked: the keypad reports
    // passcodeSetupFailed instead of didSetupPasscode, and nothing is stored.
    EXPECT_EQ(delegate.calls, QStringList{"passcodeSetupFailed"});
    EXPECT_TRUE(keychain->keys().isEmpty());
}

} // namespace
