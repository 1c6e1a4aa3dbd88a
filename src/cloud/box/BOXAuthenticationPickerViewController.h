#pragma once

#include "platform/ui/navigation/ViewController.h"

class QPushButton;

// Chooses which Box accounts to list: ordinary OAuth 2 sign-ins or app users. Each button
// pushes a BOXSampleAccountsViewController of its kind.
class BOXAuthenticationPickerViewController : public ui::ViewController {
    Q_OBJECT
public:
    explicit BOXAuthenticationPickerViewController(QObject *parent = nullptr);

    QPushButton *oauthButton() const { return m_oauthButton; }
    QPushButton *appUsersButton() const { return m_appUsersButton; }

    void buttonPressed(QPushButton *sender);

    static constexpr int kButtonWidth = 200;
    static constexpr int kButtonHeight = 50;
    static constexpr int kCentreOffset = 100;

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    QPushButton *m_oauthButton = nullptr;
    QPushButton *m_appUsersButton = nullptr;
};
