#pragma once

#include "platform/services/BoxClient.h"
#include "platform/ui/navigation/ViewController.h"
#include "platform/ui/table/TableViewTypes.h"

#include <QList>

namespace ui {
class TableView;
}

// The Box accounts of one kind: ordinary OAuth 2 sign-ins, or app users. A row opens the
// account's root folder; its swipe logs the account out; Add signs
// an account in. App users need a token from the application's own server, which this
// application does not have: their list is empty and Add says so.
class BOXSampleAccountsViewController : public ui::ViewController,
                                        public ui::TableViewDataSource,
                                        public ui::TableViewDelegate {
    Q_OBJECT
public:
    explicit BOXSampleAccountsViewController(bool isAppUsers, services::BoxClient *client = nullptr,
                                             QObject *parent = nullptr);
    static BOXSampleAccountsViewController *initWithAppUsers(bool isAppUsers)
    {
        return new BOXSampleAccountsViewController(isAppUsers);
    }

    bool isAppUsers() const { return m_isAppUsers; }
    QList<services::BoxClient::User> users() const { return m_users; }
    ui::TableView *tableView();

    void barButtonPressed();
    void logoutUserAtRow(int row);

    int numberOfRowsInSection(ui::TableView *tableView, int section) override;
    ui::TableViewCell *cellForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;

signals:
    void usersChanged();
    void userOpened(const QString &userId);

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    void reloadUsers();
    void showAlert(const QString &title, const QString &message);

    bool m_isAppUsers;
    services::BoxClient *m_client;
    QList<services::BoxClient::User> m_users;
    ui::TableView *m_table = nullptr;
    bool m_signingIn = false;
};
