/*
 * Presents a two-row form for a SugarSync e-mail address and password and signs in through a
 * SugarsyncBrowsing helper. The screen owns both line edits and moves them into whichever cell the
 * table builds. Their texts are mirrored in m_email and m_password, so a rebuilt row shows them
 * again. Each text change schedules a Login button update for the next event-loop turn. Login and
 * Return on the password field both go through didPressLogin, which blocks a second sign-in,
 * checks the network and shows a cancellable HUD. Its callback then dismisses the stack or shows
 * an alert, and emits signInFinished.
 */
#include "cloud/sugarsync/SugarsyncLoginVC.h"

#include "cloud/CloudUtility.h"
#include "cloud/sugarsync/SugarsyncBrowsing.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/look/Screen.h"
#include "platform/ui/look/Image.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/navigation/NavigationItem.h"
#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/table/TableView.h"
#include "platform/ui/table/TableViewCell.h"
#include "shared/ProgressPresenter.h"
#include "shared/Utility.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QString loc(const char *id)
{
    return foundation::localized(id);
}

// Matches the #efeff4 of the root widget's stylesheet, so the table blends with the screen behind
// it.
const QColor kGroupedBackground(0xef, 0xef, 0xf4);

} // namespace

// The helper is parented to the screen, so it is deleted with it. It works on the shared client
// session.
SugarsyncLoginVC::SugarsyncLoginVC(QObject *parent)
    : ui::ViewController(parent)
    , m_browsing(new SugarsyncBrowsing(services::SugarSyncClient::shared(), this))
{
}

// A field destroyed with its cell already reads null through its QPointer, so each field is freed
// exactly once.
SugarsyncLoginVC::~SugarsyncLoginVC()
{
    // Fields not (or no longer) in a row.
    for (QLineEdit *field : {m_emailField.data(), m_passwordField.data()})
        if (field && !field->parent())
            delete field;
}

ui::ViewController *SugarsyncLoginVC::makeStack()
{
    auto *stack = new ui::NavigationController(new SugarsyncLoginVC);
    stack->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::FullScreen);
    return stack;
}

void SugarsyncLoginVC::loadView()
{
    // The object name is the stylesheet selector, so only the root gets the background, not its
    // children. WA_StyledBackground is needed for a plain QWidget to paint a stylesheet background
    // at all.
    auto *root = new QWidget;
    root->setObjectName(QStringLiteral("SugarsyncLoginVC"));
    root->setAttribute(Qt::WA_StyledBackground, true);
    root->setStyleSheet(QStringLiteral("QWidget#SugarsyncLoginVC { background-color: #efeff4; }"));
    auto *layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tableView = new ui::TableView;
    m_tableView->setObjectName(QStringLiteral("tableView"));
    layout->addWidget(m_tableView);
    setView(root);
}

void SugarsyncLoginVC::viewDidLoad()
{
    setTitle(loc("SugarSync"));
    // Each bar button's handler calls back into this screen.
    m_cancel = new ui::BarButtonItem(loc("Cancel"), ui::BarButtonItem::Style::Plain, [this] { didPressCancel(); });
    m_cancel->setObjectName(QStringLiteral("Cancel"));
    m_login = new ui::BarButtonItem(loc("Login"), ui::BarButtonItem::Style::Done, [this] { didPressLogin(); });
    m_login->setObjectName(QStringLiteral("Login"));
    navigationItem()->setLeftBarButtonItem(m_cancel);
    navigationItem()->setRightBarButtonItem(m_login);

    m_tableView->setBackgroundColor(kGroupedBackground);
    m_tableView->setSeparatorColor(QColor(0xc8, 0xc7, 0xcc));
    m_tableView->setDataSource(this);
    m_tableView->setDelegate(this);

    // A 152-point header that holds the banner image.
    auto *header = new QWidget;
    header->setFixedHeight(152);
    auto *banner = new QLabel(header);
    banner->setObjectName(QStringLiteral("sugarsyncBanner"));
    banner->setAlignment(Qt::AlignCenter);
    const ui::Image image = ui::Image::named(QStringLiteral("sugarsync-banner"));
    ui::setImage(banner, image);
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(0, 14, 0, 0); // centred, 7 points down
    headerLayout->addWidget(banner, 0, Qt::AlignCenter);
    m_tableView->setTableHeaderView(header);

    // The flat button has no border, background or focus, so it only reserves space under the
    // rows: 264 wide, and 44 tall on iPad or 36 elsewhere.
    auto *footer = new QPushButton;
    footer->setFlat(true);
    footer->setFocusPolicy(Qt::NoFocus);
    footer->setFixedSize(264, ui::isPad() ? 44 : 36);
    footer->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
    m_tableView->setTableFooterView(footer);
    // Login starts disabled because both texts are still empty here.
    updateActionButton();
}

void SugarsyncLoginVC::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    // eventFilter reads this flag when a field takes focus.
    hasAppeared = true;
    updateActionButtonLater();
}

void SugarsyncLoginVC::viewDidAppear(bool animated)
{
    ui::ViewController::viewDidAppear(animated);
    // Only on iPad does the e-mail field take focus by itself. eventFilter does no scrolling
    // there.
    if (ui::isPad())
        emailField()->setFocus();
}

void SugarsyncLoginVC::viewWillDisappear(bool animated)
{
    ui::ViewController::viewWillDisappear(animated);
    hasAppeared = false;
}

// ---- form ---------------------------------------------------------------------------------------

QLineEdit *SugarsyncLoginVC::makeField(bool password)
{
    // The field is seeded from the mirrored text, so a recreated field keeps what was typed
    // before.
    auto *field = new QLineEdit;
    field->setFrame(false);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: #000000; font-size: 15px; }"));
    if (password) {
        field->setObjectName(QStringLiteral("passwordField"));
        field->setPlaceholderText(loc("Required"));
        field->setEchoMode(QLineEdit::Password);
        // The text is set before textChanged is connected, so seeding does not trigger the handler
        // or a button update.
        field->setText(m_password);
        connect(field, &QLineEdit::textChanged, this, [this](const QString &text) {
            m_password = text;
            updateActionButtonLater();
        });
    } else {
        field->setObjectName(QStringLiteral("emailField"));
        field->setPlaceholderText(QStringLiteral("example@sugarsync.com"));
        field->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
        field->setText(m_email);
        connect(field, &QLineEdit::textChanged, this, [this](const QString &text) {
            m_email = text;
            updateActionButtonLater();
        });
    }
    // The handler compares this pointer with m_emailField to tell the two fields apart.
    connect(field, &QLineEdit::returnPressed, this, [this, field] { returnPressed(field); });
    // The filter lets this screen see the field's focus-in events.
    field->installEventFilter(this);
    return field;
}

QLineEdit *SugarsyncLoginVC::emailField()
{
    // The field is made lazily. If a cell's deletion destroyed it, the QPointer is null and a
    // fresh field is built from m_email.
    if (!m_emailField)
        m_emailField = makeField(false);
    return m_emailField;
}

QLineEdit *SugarsyncLoginVC::passwordField()
{
    if (!m_passwordField)
        m_passwordField = makeField(true);
    return m_passwordField;
}

ui::TableViewCell *SugarsyncLoginVC::newCellWithTitle(const QString &title, QLineEdit *field)
{
    // Selection style None keeps a tap from highlighting the row. didSelectRowAtIndexPath only
    // moves focus.
    auto *cell = new ui::TableViewCell(ui::TableViewCellStyle::Default);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    cell->setBackgroundColor(Qt::white);
    cell->textLabel()->setText(title);
    cell->textLabel()->setStyleSheet(QStringLiteral("color: #000000; font-size: 15px;"));
    // The field sits to the right of the title at fixed geometry. show() is needed because
    // reparenting a widget hides it.
    field->setParent(cell->contentView());
    field->setGeometry(100, 11, 190, 24);
    field->show();
    return cell;
}

int SugarsyncLoginVC::numberOfSections(ui::TableView *)
{
    return 1;
}

int SugarsyncLoginVC::numberOfRowsInSection(ui::TableView *, int section)
{
    // Section 0 has the e-mail row (row 0) and the password row (row 1).
    return section == 0 ? 2 : 0;
}

ui::TableViewCell *SugarsyncLoginVC::cellForRowAtIndexPath(ui::TableView *, const ui::IndexPath &ip)
{
    // The table owns the cells; the fields are ours, and so are their texts if a row is made again.
    if (ip.row == 0) {
        // The field is detached from its old cell first, so the table freeing that cell does not
        // delete the field along with it.
        if (m_emailField)
            m_emailField->setParent(nullptr);
        m_emailCell = newCellWithTitle(loc("Email"), emailField());
        return m_emailCell;
    }
    // Any row other than 0 gets the password field.
    if (m_passwordField)
        m_passwordField->setParent(nullptr);
    m_passwordCell = newCellWithTitle(loc("Password"), passwordField());
    return m_passwordCell;
}

int SugarsyncLoginVC::heightForHeaderInSection(ui::TableView *, int section)
{
    // The 53-point gap applies to section 0 only.
    return section == 0 ? 53 : 0;
}

int SugarsyncLoginVC::heightForFooterInSection(ui::TableView *, int)
{
    // On iPad, 80 points of space follow the rows. Elsewhere there is none.
    return ui::isPad() ? 80 : 0;
}

void SugarsyncLoginVC::didSelectRowAtIndexPath(ui::TableView *, const ui::IndexPath &ip)
{
    (ip.row == 0 ? emailField() : passwordField())->setFocus();
}

bool SugarsyncLoginVC::eventFilter(QObject *watched, QEvent *event)
{
    // Off iPad, focus entering either field scrolls the table to offset 150. hasAppeared is passed
    // along, so the call knows whether the screen is on show yet.
    if (event->type() == QEvent::FocusIn && (watched == m_emailField || watched == m_passwordField) && !ui::isPad())
        m_tableView->setContentOffset(150, hasAppeared);
    return ui::ViewController::eventFilter(watched, event);
}

void SugarsyncLoginVC::updateActionButtonLater()
{
    QPointer<SugarsyncLoginVC> self(this);
    // The zero-delay timer defers the update to the next event-loop turn. The timer's context
    // object and the QPointer both keep it from running on a destroyed screen.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->updateActionButton();
    });
}

void SugarsyncLoginVC::updateActionButton()
{
    // m_login is null until viewDidLoad has run.
    if (m_login)
        m_login->setEnabled(!m_email.isEmpty() && !m_password.isEmpty());
}

void SugarsyncLoginVC::returnPressed(QLineEdit *field)
{
    // Return in the e-mail field moves focus to the password field, creating it if needed.
    if (field == m_emailField) {
        passwordField()->setFocus();
        return;
    }
    // Return obeys the Login button: nothing is sent with an empty field.
    updateActionButton();
    // The button is refreshed first, so Return acts on the current texts even before the deferred
    // update has run.
    if (m_login && m_login->isEnabled())
        didPressLogin();
}

// ---- actions ------------------------------------------------------------------------------------

void SugarsyncLoginVC::didPressCancel()
{
    // This dismisses the whole stack, and also closes it after a successful sign-in. Nothing
    // happens outside a navigation stack.
    if (ui::NavigationController *nav = navigationController())
        nav->dismissViewController(true);
}

void SugarsyncLoginVC::errorWithTitle(const QString &title, const QString &message)
{
    // The alert has a single Ok action with no handler.
    auto *alert = ui::AlertController::create(title, message);
    alert->addAction(ui::AlertAction(loc("Ok"), ui::AlertAction::Style::Default));
    presentViewController(alert, true);
}

void SugarsyncLoginVC::showIndicator(const QString &)
{
    // Its Cancel calls the sign-in off; the fields stay for another try.
    QPointer<SugarsyncLoginVC> self(this);
    // Cancelling the HUD stops the request and clears m_signingIn, so Login can be pressed again
    // at once.
    ProgressPresenter::current().showCancellableHud(loc("network_work_cancel"), [self] {
        if (!self)
            return;
        self->m_browsing->cancelSignIn();
        self->m_signingIn = false;
    });
}

void SugarsyncLoginVC::didPressLogin()
{
    // This guards against a press while a sign-in is running, or with an empty field, for the
    // button and for Return alike.
    if (m_signingIn || m_email.isEmpty() || m_password.isEmpty())
        return;
    // When offline, only an alert is shown and m_signingIn stays false.
    if (!CloudUtility::connectedToNetwork()) {
        Utility::showAlrtWithTitle(loc("network_alert_title"), loc("network_alert_message"));
        return;
    }
    // The flag is set before the request, so a repeated press is ignored until the callback or a
    // cancel clears it.
    m_signingIn = true;
    showIndicator(loc("Linking"));
    QPointer<SugarsyncLoginVC> self(this);
    m_browsing->signIn(m_email, m_password, [self](const services::SugarSyncError &error) {
        // The HUD is hidden before the guard, so it goes away even if the screen is gone.
        ProgressPresenter::current().hideQueued();
        if (!self)
            return;
        // On success the stack is dismissed; on failure an alert is shown. The signal follows
        // either outcome and reports error.ok().
        self->m_signingIn = false;
        if (error.ok()) {
            self->didPressCancel();
        } else {
            self->errorWithTitle(loc("Login_failed_due_to_error"), loc("SugarSync_Login"));
        }
        emit self->signInFinished(error.ok());
    });
}
