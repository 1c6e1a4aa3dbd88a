/*
 * Runs one keypad flow of a PasscodeType. It builds its widgets once, collects four digits from
 * buttons or keys, and hands a complete entry to the PasscodeKeeper for checking or storing,
 * reporting the outcome to the delegate. Setup takes the entry twice before storing it. Change
 * first checks the old passcode and then continues as Setup on the same screen. While the keychain
 * cannot be reached, the screen shows a message and a try-again button and probes again on a
 * single-shot timer whose wait doubles after each failed automatic try.
 */
#include "passcode/PasscodeViewController.h"

#include "passcode/PasscodeButtonStyleProvider.h"
#include "passcode/PasscodeCircularButton.h"
#include "passcode/PasscodeCircularView.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/look/Screen.h"
#include "platform/ui/look/Animations.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int kDigits = 4;
constexpr int kDotSize = 14;
// The dots start 34 apart (see createPasscodeEntryView), so the last one ends at 3 * 34 + 14 =
// 116.
constexpr int kDotsWidth = 116; // four dots 20 points apart

// Only Setup never compares an entry against the stored passcode, so only Setup skips the keychain
// probe and the unavailable message.
bool checksStoredPasscode(PasscodeType type)
{
    return type == PasscodeTypeEnter || type == PasscodeTypeDisable || type == PasscodeTypeChange;
}

} // namespace

PasscodeViewController::PasscodeViewController(PasscodeType type, PasscodeViewControllerDelegate *delegate,
                                               PasscodeKeeper *keeper, QObject *parent)
    : ui::ViewController(parent)
    , m_delegate(delegate)
    , m_keeper(keeper)
    , m_passcodeType(type)
{
}

PasscodeViewController::~PasscodeViewController() = default;

void PasscodeViewController::loadView()
{
    // The view filters its own events (see eventFilter) to catch resizes and key presses, and
    // takes strong focus so that typed digits reach it.
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("passcodeView"));
    view->setAutoFillBackground(true);
    view->setFocusPolicy(Qt::StrongFocus);
    view->installEventFilter(this);
    setView(view);
}

void PasscodeViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    // m_generated makes generateView run at most once per controller, so a later appearance
    // neither duplicates the widgets nor probes the keychain again.
    if (m_generated)
        return;
    generateView();
    // The probe runs before anything is typed, so an unreachable keychain or a missing passcode
    // shows up at once rather than after the fourth digit.
    if (checksStoredPasscode(m_passcodeType))
        probeKeychain();
}

void PasscodeViewController::viewDidAppear(bool animated)
{
    ui::ViewController::viewDidAppear(animated);
    // Without focus on the view, eventFilter would receive no key presses.
    view()->setFocus(Qt::OtherFocusReason);
}

void PasscodeViewController::generateView()
{
    // Set first because buildLayout, called a few steps below, returns early while m_generated is
    // false.
    m_generated = true;
    m_passcodeButtonSize = ui::isPad() ? 80 : 65;
    applyBackgroundImageAndLogo();
    createButtons();
    createPasscodeEntryView();
    buildLayout();
    updateLayoutBasedOnWorkflowStep();
    QPalette pal = view()->palette();
    // keypadLook() supplies defaults for unset colors, so the background always gets a valid
    // color.
    pal.setColor(QPalette::Window, m_keeper->keypadLook().backgroundColor);
    view()->setPalette(pal);
}

void PasscodeViewController::applyBackgroundImageAndLogo()
{
    const PasscodeLook look = m_keeper->keypadLook();
    const ui::Image background = look.backgroundImage;
    // Without an image no label is created, so buildLayout skips it; lower() keeps the image
    // behind every other child.
    if (!background.isNull()) {
        m_backgroundImageView = new QLabel(view());
        m_backgroundImageView->setObjectName(QStringLiteral("backgroundImageView"));
        m_backgroundImageView->setPixmap(background.pixmap());
        m_backgroundImageView->setScaledContents(true);
        m_backgroundImageView->lower();
        m_backgroundImageView->show();
    }
    const ui::Image logo = look.logo;
    if (!logo.isNull()) {
        m_logoImageView = new QLabel(view());
        m_logoImageView->setObjectName(QStringLiteral("logoImageView"));
        m_logoImageView->setPixmap(logo.pixmap());
        m_logoImageView->setScaledContents(true);
        m_logoImageView->show();
    }
}

void PasscodeViewController::createButtons()
{
    const PasscodeLook look = m_keeper->keypadLook();
    const auto provider = look.buttonStyleProvider;
    // When a style exists for AllDigits, every digit uses it; otherwise each digit asks for the
    // style registered under its own number.
    const bool allDigits = provider->customStyleExistsForButtonType(PasscodeButtonStyleProvider::AllDigits);
    const int side = int(m_passcodeButtonSize);
    for (int digit = 0; digit <= 9; ++digit) {
        const auto style = provider->styleForButtonType(allDigits ? PasscodeButtonStyleProvider::AllDigits : digit);
        auto *button = new PasscodeCircularButton(QString::number(digit), QRect(0, 0, side, side), *style, view());
        button->show();
        // The digit is captured by value, so a click takes the same path and passes the same
        // checks as a typed key.
        connect(button, &QAbstractButton::clicked, this, [this, digit] { passcodeBtnPressed(digit); });
        m_passcodeButtons << button;
    }

    m_btnCancelOrDelete = new QPushButton(view());
    m_btnCancelOrDelete->setObjectName(QStringLiteral("btnCancelOrDelete"));
    m_btnCancelOrDelete->setFocusPolicy(Qt::NoFocus);
    m_btnCancelOrDelete->resize(side, side);
    m_btnCancelOrDelete->setFont(look.cancelOrDeleteButtonFont);
    m_btnCancelOrDelete->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; border: none; color: %1; }"
                       "QPushButton:pressed { color: %2; }")
            .arg(look.cancelOrDeleteButtonColor.name(), look.cancelOrDeleteButtonColor.lighter(160).name()));
    // The tag records what the shared button does next (nothing, cancel or delete);
    // cancelOrDeleteTag reads it only while the button is visible.
    m_btnCancelOrDelete->setProperty("tag", int(TagNone));
    m_btnCancelOrDelete->hide();
    connect(m_btnCancelOrDelete, &QPushButton::clicked, this, &PasscodeViewController::cancelOrDeleteBtnPressed);

    // Left of 0, while the keychain cannot be reached: asks it again at once.
    m_btnTryAgain = new QPushButton(view());
    m_btnTryAgain->setObjectName(QStringLiteral("btnTryAgain"));
    m_btnTryAgain->setFocusPolicy(Qt::NoFocus);
    m_btnTryAgain->setFont(look.cancelOrDeleteButtonFont);
    // This copies the colors of the Cancel/Delete button, so that button's stylesheet has to be
    // set before this line.
    m_btnTryAgain->setStyleSheet(m_btnCancelOrDelete->styleSheet());
    m_btnTryAgain->setText(foundation::localized("passcode_keychain_try_again"));
    m_btnTryAgain->hide();
    connect(m_btnTryAgain, &QPushButton::clicked, this, &PasscodeViewController::tryKeychainAgain);

    m_lblInstruction = new QLabel(view());
    m_lblInstruction->setObjectName(QStringLiteral("lblInstruction"));
    m_lblInstruction->setAlignment(Qt::AlignCenter);
    m_lblInstruction->setWordWrap(true);
    m_lblInstruction->setFont(look.instructionsLabelFont);
    QPalette pal = m_lblInstruction->palette();
    pal.setColor(QPalette::WindowText, look.instructionsLabelColor);
    m_lblInstruction->setPalette(pal);
    m_lblInstruction->show();
}

void PasscodeViewController::createPasscodeEntryView()
{
    m_passcodeEntryViewsContainerView = new QWidget(view());
    m_passcodeEntryViewsContainerView->setObjectName(QStringLiteral("passcodeEntryViewsContainerView"));
    m_passcodeEntryViewsContainerView->resize(kDotsWidth, kDotSize);
    const PasscodeLook look = m_keeper->keypadLook();
    for (int i = 0; i < kDigits; ++i) {
        // The dots sit at x = 0, 34, 68 and 102 inside a container 116 wide.
        m_passcodeEntryViews << new PasscodeCircularView(QRect(i * 34, 0, kDotSize, kDotSize), look.passcodeViewLineColor,
                                                         look.passcodeViewFillColor, m_passcodeEntryViewsContainerView);
        m_passcodeEntryViews.last()->show();
    }
    m_passcodeEntryViewsContainerView->show();
    m_passcodeEntered.clear();
    m_numberOfDigitsEntered = 0;
}

void PasscodeViewController::buildLayout()
{
    // Resize events reach eventFilter before generateView has created the widgets; this guard
    // keeps layout from touching them until they exist.
    if (!m_generated)
        return;
    const double w = view()->width();
    const double h = view()->height();
    const double s = m_passcodeButtonSize;
    const bool pad = ui::isPad();

    // Three columns of width s with 20 between them, centred. For example, with w 375 and s 65: x1
    // = 187.5 - 117.5 + 0.5 = 70.5, x2 = 155.5, x3 = 240.5.
    const double x1 = w / 2 - (3 * s + 40) / 2 + 0.5;
    const double x2 = x1 + s + 20;
    const double x3 = x2 + s + 20;
    // The top row starts one button height above the centre, or two on a pad. Rows are s + 10
    // apart, so the fourth row ends at y1 + 4s + 30.
    const double y1 = pad ? h / 2 - 2 * s : h / 2 - s;
    const double y2 = y1 + s + 10;
    const double y3 = y2 + s + 10;
    const double y4 = y3 + s + 10;

    // Indexed by digit: 0 sits in the middle of the fourth row, and 1 to 9 fill rows one to three
    // from left to right.
    const QPointF corners[10] = {{x2, y4}, {x1, y1}, {x2, y1}, {x3, y1}, {x1, y2},
                                 {x2, y2}, {x3, y2}, {x1, y3}, {x2, y3}, {x3, y3}};
    const int side = int(s);
    for (int digit = 0; digit <= 9; ++digit)
        m_passcodeButtons[digit]->setGeometry(int(corners[digit].x()), int(corners[digit].y()), side, side);
    m_btnCancelOrDelete->setGeometry(int(x3), int(y4), side, side);

    m_instructionCentre = QPointF(w / 2, y1 - 70);
    layoutInstruction();
    // At least one button wide, wider if the text plus 12 px needs it, and centred under the left
    // column, which has no digit in the fourth row.
    const int tryWidth = std::max(side, m_btnTryAgain->fontMetrics().horizontalAdvance(m_btnTryAgain->text()) + 12);
    m_btnTryAgain->setGeometry(int(x1 + s / 2 - tryWidth / 2.0), int(y4), tryWidth, side);
    if (m_logoImageView) {
        const int logo = pad ? 50 : 40;
        const double centreY = pad ? y1 - 130 : y1 - 120;
        m_logoImageView->setGeometry(int(w / 2 - logo / 2.0), int(centreY - logo / 2.0), logo, logo);
    }
    // The dots are centred horizontally, 40 above the first row of buttons, between the
    // instruction and the keypad.
    m_passcodeEntryViewsContainerView->move(int((w - kDotsWidth) / 2), int(y1 - 40));
    if (m_backgroundImageView)
        m_backgroundImageView->setGeometry(0, 0, int(w), int(h));
}

void PasscodeViewController::layoutInstruction()
{
    // 300 wide, centred at (W/2, y1 - 70), at least 20 high: a text too long for one line
    // wraps onto two, and one too long for two is set smaller until it fits.
    constexpr int kWidth = 300;
    QFont font = m_keeper->keypadLook().instructionsLabelFont;
    // Measures the text wrapped at kWidth with a font f; the 100000 limit leaves the height
    // effectively unbounded.
    const auto height = [&](const QFont &f) {
        return QFontMetrics(f)
            .boundingRect(QRect(0, 0, kWidth, 100000), Qt::AlignCenter | Qt::TextWordWrap, m_lblInstruction->text())
            .height();
    };
    // Shrinks the font by one pixel or point per step, for at most 12 steps, while the wrapped
    // text is taller than two lines. Sizes stop at 9 px or 7 pt, so a very long text can still
    // take more than two lines.
    for (int step = 0; step < 12 && height(font) > 2 * QFontMetrics(font).lineSpacing(); ++step) {
        // A font set in pixels reports a positive pixelSize, and one set in points reports -1, so
        // the font keeps the unit it was given.
        if (font.pixelSize() > 0)
            font.setPixelSize(std::max(9, font.pixelSize() - 1));
        else
            font.setPointSizeF(std::max(7.0, font.pointSizeF() - 1));
    }
    m_lblInstruction->setFont(font);
    // Even an empty instruction gets a label 20 high.
    const int labelHeight = std::max(20, height(font));
    m_lblInstruction->setGeometry(int(m_instructionCentre.x() - kWidth / 2.0),
                                  int(m_instructionCentre.y() - labelHeight / 2.0), kWidth, labelHeight);
}

void PasscodeViewController::updateLayoutBasedOnWorkflowStep()
{
    // The button is hidden and its tag cleared first, so enableCancelIfAllowed alone decides
    // whether Cancel appears.
    m_btnCancelOrDelete->hide();
    m_btnCancelOrDelete->setProperty("tag", int(TagNone));
    // Step 3 marks a second entry that did not match the first; Setup starts again from the first
    // entry.
    if (m_passcodeType == PasscodeTypeSetup && m_currentWorkflowStep == 3)
        m_currentWorkflowStep = 0;
    showInstruction();
    enableCancelIfAllowed();
    resetPasscodeEntryView();
}

void PasscodeViewController::showInstruction()
{
    const char *key = "Enter passcode";
    // The keychain message takes priority over the flow's own text, but only in flows that read
    // the stored passcode.
    if (m_keychainUnavailable && checksStoredPasscode(m_passcodeType))
        key = "passcode_keychain_unavailable";
    else if (m_passcodeType == PasscodeTypeSetup)
        key = m_currentWorkflowStep == 1 ? "Re-enter your new passcode" : "Enter your new passcode";
    else if (m_passcodeType == PasscodeTypeChange)
        key = "Enter your old passcode";
    m_lblInstruction->setText(foundation::localized(key));
    layoutInstruction();
}

bool PasscodeViewController::offersCancel() const
{
    // Unlocking the application cannot be cancelled; every other flow can.
    return m_passcodeType != PasscodeTypeEnter;
}

void PasscodeViewController::enableCancelIfAllowed()
{
    if (!offersCancel())
        return;
    m_btnCancelOrDelete->setProperty("tag", int(TagCancel));
    m_btnCancelOrDelete->setText(foundation::localized("Cancel"));
    m_btnCancelOrDelete->show();
}

void PasscodeViewController::enableDelete()
{
    m_btnCancelOrDelete->setProperty("tag", int(TagDelete));
    m_btnCancelOrDelete->setText(foundation::localized("Delete"));
    m_btnCancelOrDelete->show();
}

int PasscodeViewController::cancelOrDeleteTag() const
{
    // A hidden button counts as TagNone, so Backspace and Escape in eventFilter act only on what
    // the user can see.
    return m_btnCancelOrDelete && !m_btnCancelOrDelete->isHidden() ? m_btnCancelOrDelete->property("tag").toInt()
                                                                   : int(TagNone);
}

void PasscodeViewController::resetPasscodeEntryView()
{
    for (PasscodeCircularView *dot : std::as_const(m_passcodeEntryViews))
        dot->clear();
    m_passcodeEntered.clear();
    m_numberOfDigitsEntered = 0;
}

void PasscodeViewController::passcodeBtnPressed(int digit)
{
    // Input is ignored while a complete entry waits for its answer, once four digits are in, or
    // before the widgets exist.
    if (!m_generated || m_checking || m_numberOfDigitsEntered >= kDigits || digit < 0 || digit > 9)
        return;
    m_passcodeEntered += QString::number(digit);
    m_passcodeEntryViews[m_numberOfDigitsEntered]->fill();
    ++m_numberOfDigitsEntered;
    // The first digit switches the shared button from Cancel to Delete.
    if (m_numberOfDigitsEntered == 1)
        enableDelete();
    if (m_numberOfDigitsEntered == kDigits) {
        // m_checking is set before the 100 ms pause, so no further digit or Delete gets in during
        // the pause or the keeper's check, and the fourth dot stays filled.
        m_checking = true;
        foundation::Dispatch::after(100, this, [this] { evaluatePasscodeEntry(); });
    }
}

void PasscodeViewController::cancelOrDeleteBtnPressed()
{
    const int tag = cancelOrDeleteTag();
    // Cancel goes to the delegate whatever m_checking says.
    if (tag == TagCancel) {
        if (m_delegate)
            m_delegate->passcodeSetupCancelled();
        return;
    }
    // A complete entry is being checked: it is no longer edited.
    if (tag != TagDelete || m_checking || m_numberOfDigitsEntered == 0)
        return;
    --m_numberOfDigitsEntered;
    m_passcodeEntryViews[m_numberOfDigitsEntered]->clear();
    m_passcodeEntered.chop(1);
    // Once the last digit is removed, the button returns to Cancel, or stays hidden in the unlock
    // flow.
    if (m_numberOfDigitsEntered == 0) {
        m_btnCancelOrDelete->hide();
        m_btnCancelOrDelete->setProperty("tag", int(TagNone));
        enableCancelIfAllowed();
    }
}

void PasscodeViewController::evaluatePasscodeEntry()
{
    // The entry is copied because updateLayoutBasedOnWorkflowStep clears m_passcodeEntered through
    // resetPasscodeEntryView.
    const QString entry = m_passcodeEntered;
    if (m_passcodeType == PasscodeTypeSetup) {
        // The first entry is kept, the dots are cleared for the repeat, and m_checking is released
        // so digits are accepted again.
        if (m_currentWorkflowStep == 0) {
            m_currentWorkflowStep = 1;
            m_passcodeFirstEntry = entry;
            m_checking = false;
            updateLayoutBasedOnWorkflowStep();
        } else if (entry == m_passcodeFirstEntry) {
            // m_checking stays set while the passcode is stored, so nothing can be typed until the
            // keeper answers.
            storeEntered(entry);
        } else {
            // For example, 1234 followed by 1243: the step becomes 3, the dots shake, and
            // updateLayoutBasedOnWorkflowStep resets the step to 0 and asks for the new passcode
            // again.
            m_currentWorkflowStep = 3;
            m_passcodeFirstEntry.clear();
            m_checking = false;
            performErrorWithErrorType();
            updateLayoutBasedOnWorkflowStep();
        }
        return;
    }
    checkEntered(entry);
}

void PasscodeViewController::checkEntered(const QString &entry)
{
    // With this screen as the context, the answer is dropped if the screen is destroyed before the
    // keeper replies.
    m_keeper->isPasscodeCorrect(entry, this, [this](PasscodeCheck result) {
        switch (result) {
        case PasscodeCheck::Correct:
            setKeychainUnavailable(false);
            // A correct old passcode turns Change into Setup, so the rest runs as a fresh
            // two-entry setup on the same screen.
            if (m_passcodeType == PasscodeTypeChange) {
                m_passcodeType = PasscodeTypeSetup;
                m_currentWorkflowStep = 0;
                m_checking = false;
                updateLayoutBasedOnWorkflowStep();
            } else if (m_delegate) {
                m_delegate->didVerifyPasscode();
            }
            break;
        case PasscodeCheck::Wrong:
            m_checking = false;
            setKeychainUnavailable(false);
            performErrorWithErrorType();
            m_currentWorkflowStep = 0;
            updateLayoutBasedOnWorkflowStep();
            break;
        case PasscodeCheck::Unavailable:
            // Not a wrong entry: nothing was compared.
            m_checking = false;
            setKeychainUnavailable(true);
            updateLayoutBasedOnWorkflowStep();
            break;
        // m_checking stays set, so no further entry is accepted; the delegate decides what happens
        // next.
        case PasscodeCheck::Missing:
            if (m_delegate)
                m_delegate->passcodeMissing();
            break;
        }
    });
}

void PasscodeViewController::storeEntered(const QString &entry)
{
    m_keeper->setPasscode(entry, this, [this](bool stored) {
        // Without a delegate the result is dropped, and m_checking stays set.
        if (!m_delegate)
            return;
        if (stored)
            m_delegate->didSetupPasscode();
        else
            m_delegate->passcodeSetupFailed();
    });
}

int PasscodeViewController::keychainRetryDelay() const
{
    // The base interval is shifted left by the count of failed automatic tries, capped at
    // kMaxRetryDoublings. With 2000 ms the waits are 2000, 4000, 8000 and so on, up to 2000 << 7 =
    // 256000 ms.
    return m_keeper->keychainRetryInterval() << std::min(m_automaticRetries, PasscodeKeeper::kMaxRetryDoublings);
}

void PasscodeViewController::setKeychainUnavailable(bool unavailable)
{
    // The wait grows after each try of the screen's own, so a keyring whose password prompt
    // was cancelled is not asked again every few seconds; a try of the user's starts over.
    m_automaticRetries = unavailable && m_automaticTry ? m_automaticRetries + 1 : 0;
    // Cleared on every answer, so the flag only ever describes the probe just answered.
    m_automaticTry = false;
    if (unavailable) {
        // One timer is created on first need and reused; start() replaces any wait still pending.
        if (!m_retryTimer) {
            m_retryTimer = new QTimer(this);
            m_retryTimer->setSingleShot(true);
            connect(m_retryTimer, &QTimer::timeout, this, [this] {
                m_automaticTry = true;
                probeKeychain();
            });
        }
        m_retryTimer->start(keychainRetryDelay());
    } else if (m_retryTimer) {
        m_retryTimer->stop();
    }
    // The button is null before generateView. Its visibility follows every answer, even when the
    // state has not changed.
    if (m_btnTryAgain)
        m_btnTryAgain->setVisible(unavailable);
    if (m_keychainUnavailable == unavailable)
        return;
    m_keychainUnavailable = unavailable;
    // Before the view is built the label does not exist; generateView later shows the matching
    // text through updateLayoutBasedOnWorkflowStep.
    if (m_generated)
        showInstruction();
}

void PasscodeViewController::tryKeychainAgain()
{
    // The user's try cancels the pending automatic one. With m_automaticTry false, a failure of
    // this try resets the wait to the base interval.
    if (m_retryTimer)
        m_retryTimer->stop();
    m_automaticTry = false;
    probeKeychain();
}

void PasscodeViewController::probeKeychain()
{
    // After a correct old passcode, Change has become Setup, so a timer firing later asks nothing.
    if (!checksStoredPasscode(m_passcodeType))
        return;
    m_keeper->checkKeychainAvailability(this, [this](KeychainState state) {
        // With no passcode stored, nothing could ever match, so the delegate is told instead of
        // the screen showing the unavailable message.
        if (state == KeychainState::NoPasscode) {
            if (m_delegate)
                m_delegate->passcodeMissing();
            return;
        }
        setKeychainUnavailable(state == KeychainState::Unavailable);
    });
}

void PasscodeViewController::performErrorWithErrorType()
{
    performShake(m_passcodeEntryViewsContainerView);
}

void PasscodeViewController::performShake(QWidget *target)
{
    // Counted before the animation check, so the count grows for every error whether or not
    // anything moves.
    ++m_shakeCount;
    if (!ui::Animations::enabled())
        return;
    const QPoint home = target->pos();
    auto *shake = new QPropertyAnimation(target, "pos");
    shake->setDuration(750);
    const int steps = 8;
    // Eight key frames alternate sides while the swing shrinks by a factor of 0.7: -30, 21, -14.7,
    // 10.29 and so on, spread over 750 ms.
    double offset = -30;
    for (int i = 0; i < steps; ++i) {
        shake->setKeyValueAt(double(i) / (steps - 1), QPoint(home.x() + int(offset), home.y()));
        offset *= -0.7;
    }
    // The last key frame still leaves the widget 2 px off (int(2.47)), so the finished handler
    // moves it back to its start point, unless it has been deleted meanwhile.
    QPointer<QWidget> guard = target;
    connect(shake, &QAbstractAnimation::finished, target, [guard, home] {
        if (guard)
            guard->move(home);
    });
    ui::Animations::start(shake);
}

bool PasscodeViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (isViewLoaded() && watched == view()) {
        if (event->type() == QEvent::Resize) {
            // Each resize lays everything out again from the view's new width and height.
            buildLayout();
        } else if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            // Digit keys go through passcodeBtnPressed, so typed and clicked digits follow the
            // same rules; the key is consumed even when the digit is ignored.
            if (key->key() >= Qt::Key_0 && key->key() <= Qt::Key_9) {
                passcodeBtnPressed(key->key() - Qt::Key_0);
                return true;
            }
            // Backspace acts only while the shared button offers Delete, and Escape only while it
            // offers Cancel; otherwise the key passes on.
            if (key->key() == Qt::Key_Backspace && cancelOrDeleteTag() == TagDelete) {
                cancelOrDeleteBtnPressed();
                return true;
            }
            if (key->key() == Qt::Key_Escape && cancelOrDeleteTag() == TagCancel) {
                cancelOrDeleteBtnPressed();
                return true;
            }
        }
    }
    return ui::ViewController::eventFilter(watched, event);
}
