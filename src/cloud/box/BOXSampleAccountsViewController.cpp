/*
 * Shows the Box users of one kind as table rows and handles sign-in, logout and opening an
 * account's root folder. reloadUsers copies the client's stored users into m_users; afterwards the
 * list changes locally: logout removes a row, a successful sign-in replaces or appends one, and
 * each change reloads the table and emits usersChanged. A null client is replaced by the shared
 * BoxClient. Asynchronous callbacks hold a QPointer so a controller destroyed meanwhile is not
 * touched.
 */
#include "cloud/box/BOXSampleAccountsViewController.h"

#include "cloud/box/BOXSampleFolderViewController.h"
#include "cloud/box/BOXSampleThumbnailsHelper.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/navigation/NavigationItem.h"
#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/table/SwipeTableCell.h"
#include "platform/ui/table/TableView.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QString text(const char *id)
{
    return foundation::localized(id);
}
} // namespace

// m_client is never null after construction: a null argument falls back to the shared client.
BOXSampleAccountsViewController::BOXSampleAccountsViewController(bool isAppUsers, services::BoxClient *client,
                                                                 QObject *parent)
    : ui::ViewController(parent)
    , m_isAppUsers(isAppUsers)
    , m_client(client ? client : &services::BoxClient::shared())
{
}

ui::TableView *BOXSampleAccountsViewController::tableView()
{
    // Calling view() first makes sure loadView has run, so m_table exists even before the screen
    // is shown.
    view();
    return m_table;
}

void BOXSampleAccountsViewController::loadView()
{
    auto *root = new QWidget;
    auto *layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    m_table = new ui::TableView(root);
    m_table->setObjectName(QStringLiteral("accountsTable"));
    layout->addWidget(m_table);
    setView(root);
}

void BOXSampleAccountsViewController::viewDidLoad()
{
    auto *footer = new QWidget;
    footer->setFixedHeight(0);
    m_table->setTableFooterView(footer);
    // Data source and delegate are set before reloadUsers below calls reloadData.
    m_table->setDataSource(this);
    m_table->setDelegate(this);
    setTitle(text("Accounts"));
    auto *add = new QPushButton(QStringLiteral("+"));
    add->setObjectName(QStringLiteral("addAccount"));
    add->setToolTip(text("Add_Account"));
    add->setFlat(true);
    connect(add, &QPushButton::clicked, this, &BOXSampleAccountsViewController::barButtonPressed);
    navigationItem()->setRightBarButtonItem(new ui::BarButtonItem(add));
    reloadUsers();
}

void BOXSampleAccountsViewController::reloadUsers()
{
    // Every stored user is an ordinary OAuth 2 sign-in; app users are never stored.
    m_users = m_isAppUsers ? QList<services::BoxClient::User>() : m_client->storedUsers();
    // m_table is null if this runs before loadView; the list is still filled.
    if (m_table)
        m_table->reloadData();
    emit usersChanged();
}

int BOXSampleAccountsViewController::numberOfRowsInSection(ui::TableView *, int)
{
    // Rows follow the local copy, not the client's store, so a logged-out row disappears before
    // the client answers.
    return int(m_users.size());
}

ui::TableViewCell *BOXSampleAccountsViewController::cellForRowAtIndexPath(ui::TableView *, const ui::IndexPath &indexPath)
{
    auto *cell = new ui::SwipeTableCell(ui::TableViewCellStyle::Subtitle,
                                        QStringLiteral("UserTableViewCellIdentifier"));
    const services::BoxClient::User &user = m_users.at(indexPath.row);
    // Plain text, so a name containing markup is shown literally.
    cell->textLabel()->setTextFormat(Qt::PlainText);
    cell->detailTextLabel()->setTextFormat(Qt::PlainText);
    // The stored record has no login: a user without a name shows the account id.
    cell->textLabel()->setText(user.name.isEmpty() ? user.id : user.name);
    // The id, not the row, is captured, because rows shift after other logouts; the loop finds the
    // current row. Example: with rows A, B, C and A logged out, B's button finds B at row 0.
    const QString id = user.id;
    auto *logout = new ui::SwipeButton(text("Logout"), QColor(199, 199, 204), [this, id](ui::SwipeTableCell *) {
        for (int row = 0; row < m_users.size(); ++row) {
            if (m_users.at(row).id == id) {
                // After the tap has been handled, as the row goes away.
                QMetaObject::invokeMethod(
                    this, [this, row] { logoutUserAtRow(row); }, Qt::QueuedConnection);
                break;
            }
        }
        return true;
    });
    cell->setRightButtons({logout});
    return cell;
}

void BOXSampleAccountsViewController::logoutUserAtRow(int row)
{
    // Rejects rows outside the list, such as a queued call that arrives after the list changed.
    if (row < 0 || row >= m_users.size())
        return;
    const QString id = m_users.takeAt(row).id;
    BOXSampleThumbnailsHelper::sharedInstance().removeThumbnailsOfUser(id);
    // The logout result is ignored; the row is already gone.
    m_client->logout(id, [](const services::SessionResult &) {});
    m_table->reloadData();
    emit usersChanged();
}

void BOXSampleAccountsViewController::didSelectRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath)
{
    // Deselects first, even when the row turns out to be out of range.
    tableView->deselectRowAtIndexPath(indexPath, true);
    if (indexPath.row < 0 || indexPath.row >= m_users.size())
        return;
    const QString id = m_users.at(indexPath.row).id;
    // Emitted before the files check, so it fires even when no browser is pushed.
    emit userOpened(id);
    services::BoxFiles *files = m_client->files(id);
    // No folder is opened when the client has no files for this id or there is no navigation
    // controller.
    if (!files || !navigationController())
        return;
    // The account's root; downloads go to the Documents root.
    auto *browser = new BOXSampleFolderViewController(files, QStringLiteral("0"));
    browser->strCurrentpath = foundation::Paths::documentsDirectory();
    navigationController()->pushViewController(browser, true);
}

void BOXSampleAccountsViewController::barButtonPressed()
{
    // App users never sign in here; Add only explains why.
    if (m_isAppUsers) {
        showAlert(text("AppUser_Not_Available"), text("AppUser_Not_Available_Message"));
        return;
    }
    // Blocks a second tap from starting another authentication; the callback clears the flag on
    // every outcome, cancellation included.
    if (m_signingIn)
        return;
    m_signingIn = true;
    QPointer<BOXSampleAccountsViewController> self(this);
    m_client->authenticate([self](const services::BoxClient::User &user, const services::SessionResult &result) {
        if (!self)
            return;
        self->m_signingIn = false;
        // A cancelled sign-in is silent.
        if (result.kind == services::SessionResult::Kind::Cancelled)
            return;
        if (!result.ok()) {
            // Any other failure shows an alert with no title.
            self->showAlert(QString(), text("Login_failed_please_try_again"));
            return;
        }
        // A stored user signed in again keeps one row (its credential was replaced).
        for (services::BoxClient::User &known : self->m_users) {
            if (known.id == user.id) {
                known = user;
                self->m_table->reloadData();
                emit self->usersChanged();
                return;
            }
        }
        // A new account goes to the end, so rows stay in sign-in order rather than sorted.
        self->m_users.append(user);
        self->m_table->reloadData();
        emit self->usersChanged();
    });
}

void BOXSampleAccountsViewController::showAlert(const QString &title, const QString &message)
{
    // A single Ok action that only dismisses the alert.
    auto *alert = ui::AlertController::create(title, message);
    alert->addAction(ui::AlertAction(text("Ok")));
    presentViewController(alert, true);
}
