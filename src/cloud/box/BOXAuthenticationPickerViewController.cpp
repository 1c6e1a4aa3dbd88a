/*
 * Builds a white screen with two flat, blue-text buttons and, on a tap, pushes a Box accounts list
 * of the chosen kind. loadView creates the buttons as children of a PickerView, which positions
 * them itself on every resize; viewDidLoad then connects their clicks to buttonPressed. The
 * connections use the member pointers, so loadView must have run before viewDidLoad.
 */
#include "cloud/box/BOXAuthenticationPickerViewController.h"

#include "cloud/box/BOXSampleAccountsViewController.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/navigation/NavigationController.h"

#include <QPushButton>
#include <QResizeEvent>

namespace {

// White, with the two buttons centred horizontally, 100 points below and above the centre.
class PickerView : public QWidget {
public:
    QPushButton *below = nullptr;
    QPushButton *above = nullptr;

protected:
    // Placement is recomputed from the current centre on every resize, with no layout manager.
    // Example for a 400×600 view: centre is (199, 299); the OAuth button's top-left is (99, 374),
    // centre y 399; the app-users button's is (99, 174), centre y 199.
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        using P = BOXAuthenticationPickerViewController;
        const QPoint centre = rect().center();
        const QSize size(P::kButtonWidth, P::kButtonHeight);
        // Either pointer may still be null; a missing button is skipped rather than placed.
        if (below)
            below->setGeometry(
                QRect(QPoint(0, 0), size)
                    .translated(centre - QPoint(P::kButtonWidth / 2, P::kButtonHeight / 2 - P::kCentreOffset)));
        if (above)
            above->setGeometry(
                QRect(QPoint(0, 0), size)
                    .translated(centre - QPoint(P::kButtonWidth / 2, P::kButtonHeight / 2 + P::kCentreOffset)));
    }
};

// The button is a child of parent; the object name lets it be found, and the style sheet gives
// blue text that lightens while pressed.
QPushButton *systemButton(QWidget *parent, const QString &objectName, const QString &title)
{
    auto *button = new QPushButton(title, parent);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { color: #007aff; font-size: 17px; border: none; }"
                                         "QPushButton:pressed { color: #99c9ff; }"));
    return button;
}

} // namespace

BOXAuthenticationPickerViewController::BOXAuthenticationPickerViewController(QObject *parent)
    : ui::ViewController(parent)
{
}

void BOXAuthenticationPickerViewController::loadView()
{
    auto *root = new PickerView;
    root->setObjectName(QStringLiteral("authorizationPicker"));
    root->setAttribute(Qt::WA_StyledBackground, true);
    root->setStyleSheet(QStringLiteral("#authorizationPicker { background: white; }"));
    m_oauthButton = systemButton(root, QStringLiteral("oauthButton"), foundation::localized("OAuth_Accounts"));
    m_appUsersButton = systemButton(root, QStringLiteral("appUsersButton"), foundation::localized("AppUser_Accounts"));
    // OAuth goes below the centre and app users above it.
    root->below = m_oauthButton;
    root->above = m_appUsersButton;
    setView(root);
}

void BOXAuthenticationPickerViewController::viewDidLoad()
{
    setTitle(foundation::localized("Authorization"));
    // Each lambda passes its own button, so buttonPressed can tell the two apart by pointer.
    connect(m_oauthButton, &QPushButton::clicked, this, [this] { buttonPressed(m_oauthButton); });
    connect(m_appUsersButton, &QPushButton::clicked, this, [this] { buttonPressed(m_appUsersButton); });
}

void BOXAuthenticationPickerViewController::buttonPressed(QPushButton *sender)
{
    ui::NavigationController *nav = navigationController();
    // Nothing happens when the controller is not inside a navigation controller or no button was
    // passed.
    if (!nav || !sender)
        return;
    // Only the app-users button gives true; any other pointer, the OAuth button included, opens
    // the OAuth list.
    nav->pushViewController(BOXSampleAccountsViewController::initWithAppUsers(sender == m_appUsersButton), true);
}
