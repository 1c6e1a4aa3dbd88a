#pragma once

#include "platform/ui/navigation/ViewController.h"
#include "platform/ui/table/TableViewTypes.h"

#include <QPointer>
#include <QString>

class QLineEdit;
class SugarsyncBrowsing;

namespace ui {
class BarButtonItem;
class TableView;
class TableViewCell;
} // namespace ui

// Asks for the e-mail address and password of a SugarSync account and signs in. On success
// only the e-mail address is stored (the session is the client's, in the keychain) and the
// screen's navigation stack is dismissed; the user chooses SugarSync again to browse.
class SugarsyncLoginVC : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
    Q_OBJECT
public:
    explicit SugarsyncLoginVC(QObject *parent = nullptr);
    ~SugarsyncLoginVC() override;

    // The sign-in screen as the root of a navigation stack of its own, not shown yet.
    static ui::ViewController *makeStack();

    ui::TableView *tableView() const { return m_tableView; }
    QLineEdit *emailField();
    QLineEdit *passwordField();
    ui::BarButtonItem *cancelItem() const { return m_cancel; }
    bool hasAppeared = false;

    void didPressCancel();
    void didPressLogin();
    // Login is enabled exactly when both fields hold text.
    void updateActionButton();
    void errorWithTitle(const QString &title, const QString &message);
    void showIndicator(const QString &text);

    // Table.
    int numberOfSections(ui::TableView *tableView) override;
    int numberOfRowsInSection(ui::TableView *tableView, int section) override;
    ui::TableViewCell *cellForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    int heightForHeaderInSection(ui::TableView *tableView, int section) override;
    int heightForFooterInSection(ui::TableView *tableView, int section) override;
    void didSelectRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

signals:
    // A sign-in ended (after its alert, if any, was shown).
    void signInFinished(bool ok);

protected:
    void loadView() override;
    void viewDidLoad() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ui::TableViewCell *newCellWithTitle(const QString &title, QLineEdit *field);
    QLineEdit *makeField(bool password);
    void updateActionButtonLater();
    void returnPressed(QLineEdit *field);

    SugarsyncBrowsing *m_browsing;
    ui::TableView *m_tableView = nullptr;
    ui::BarButtonItem *m_login = nullptr;
    ui::BarButtonItem *m_cancel = nullptr;
    QPointer<ui::TableViewCell> m_emailCell;
    QPointer<ui::TableViewCell> m_passwordCell;
    QPointer<QLineEdit> m_emailField;
    QPointer<QLineEdit> m_passwordField;
    QString m_email; // the fields' texts, should a row be made again
    QString m_password;
    bool m_signingIn = false;
};
