#pragma once

#include "passcode/PasscodeKeeper.h"
#include "passcode/PasscodeType.h"
#include "platform/ui/navigation/ViewController.h"

#include <QList>
#include <QPointF>
#include <QPointer>
#include <QString>

class QLabel;
class QPushButton;
class QTimer;
class PasscodeCircularButton;
class PasscodeCircularView;

// What a keypad screen reports at the end of its flow. Called on the main thread.
class PasscodeViewControllerDelegate {
public:
    virtual ~PasscodeViewControllerDelegate() = default;
    virtual void didSetupPasscode() { }       // entered twice alike and stored
    virtual void passcodeSetupCancelled() { } // Cancel, whatever the flow
    virtual void didVerifyPasscode() { }      // the stored passcode was entered
    virtual void passcodeSetupFailed() { }    // entered twice alike, but could not be stored
    virtual void passcodeMissing() { }        // there is no stored passcode to check against
};

// The four-digit keypad, built in code: instruction, logo, four dots, ten round keys and a
// key that is Cancel or Delete. Digits, Backspace (Delete) and Escape (Cancel) also come from
// the keyboard. Checks and storage go through the keeper (the PasscodeCoordinator), which also
// gives the look.
class PasscodeViewController : public ui::ViewController {
    Q_OBJECT
public:
    enum CancelOrDeleteTag { TagNone = 0, TagCancel = 1, TagDelete = 2 };

    PasscodeViewController(PasscodeType type, PasscodeViewControllerDelegate *delegate, PasscodeKeeper *keeper,
                           QObject *parent = nullptr);
    ~PasscodeViewController() override;

    PasscodeType passcodeType() const { return m_passcodeType; }
    unsigned currentWorkflowStep() const { return m_currentWorkflowStep; }
    int numberOfDigitsEntered() const { return m_numberOfDigitsEntered; }
    double passcodeButtonSize() const { return m_passcodeButtonSize; }

    // The screen's parts (valid once it has appeared).
    QList<PasscodeCircularButton *> passcodeButtons() const { return m_passcodeButtons; }
    QList<PasscodeCircularView *> passcodeEntryViews() const { return m_passcodeEntryViews; }
    QWidget *passcodeEntryViewsContainerView() const { return m_passcodeEntryViewsContainerView; }
    QPushButton *btnCancelOrDelete() const { return m_btnCancelOrDelete; }
    int cancelOrDeleteTag() const;
    QLabel *lblInstruction() const { return m_lblInstruction; }
    QLabel *logoImageView() const { return m_logoImageView; }
    QLabel *backgroundImageView() const { return m_backgroundImageView; }

    // Shakes of the dots so far (a wrong entry or a mismatch).
    int shakeCount() const { return m_shakeCount; }
    // True while the keychain cannot be reached; the instruction says so, btnTryAgain() asks
    // the keychain again at once, and the screen asks by itself after keychainRetryDelay() ms,
    // a wait that doubles after each of its own tries (back to the shortest after the user's).
    bool showsKeychainUnavailable() const { return m_keychainUnavailable; }
    QPushButton *btnTryAgain() const { return m_btnTryAgain; }
    int keychainRetryDelay() const;

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    // Key actions (what a click or a key press does).
    void passcodeBtnPressed(int digit);
    void cancelOrDeleteBtnPressed();

protected:
    void loadView() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void generateView();
    void applyBackgroundImageAndLogo();
    void createButtons();
    void createPasscodeEntryView();
    void buildLayout();
    void updateLayoutBasedOnWorkflowStep();
    void showInstruction();
    void enableCancelIfAllowed();
    void enableDelete();
    void resetPasscodeEntryView();
    void evaluatePasscodeEntry();
    void checkEntered(const QString &entry);
    void storeEntered(const QString &entry);
    void performErrorWithErrorType();
    void performShake(QWidget *view);
    void setKeychainUnavailable(bool unavailable);
    void probeKeychain();
    void tryKeychainAgain();
    void layoutInstruction();
    bool offersCancel() const;

    PasscodeViewControllerDelegate *m_delegate;
    PasscodeKeeper *m_keeper;
    PasscodeType m_passcodeType;
    unsigned m_currentWorkflowStep = 0;
    QString m_passcodeEntered;
    int m_numberOfDigitsEntered = 0;
    QString m_passcodeFirstEntry;
    double m_passcodeButtonSize = 65;
    bool m_generated = false;
    bool m_checking = false; // four digits in, check or storage under way
    bool m_keychainUnavailable = false;
    int m_automaticRetries = 0;  // automatic tries since the user's last one
    bool m_automaticTry = false; // the keychain question under way is an automatic one
    int m_shakeCount = 0;

    QList<PasscodeCircularButton *> m_passcodeButtons;
    QPushButton *m_btnCancelOrDelete = nullptr;
    QPushButton *m_btnTryAgain = nullptr;
    QLabel *m_lblInstruction = nullptr;
    QLabel *m_logoImageView = nullptr;
    QLabel *m_backgroundImageView = nullptr;
    QList<PasscodeCircularView *> m_passcodeEntryViews;
    QWidget *m_passcodeEntryViewsContainerView = nullptr;
    QTimer *m_retryTimer = nullptr;
    QPointF m_instructionCentre;
};
