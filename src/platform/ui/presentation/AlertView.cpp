/*
 * Offers an index-based alert API on top of AlertController. Button titles collect in m_titles,
 * with the cancel title first when one is given. build creates the controller lazily on show or
 * textFieldAtIndex and turns each title into an action whose handler reports that index. clicked
 * tells the delegate, then the callback, and deletes an AlertView that has no parent; setters used
 * after build forward to the controller.
 */
#include "platform/ui/presentation/AlertView.h"

#include "platform/ui/presentation/AlertController.h"

#include <QLineEdit>

namespace ui {

AlertView::AlertView(const QString &title, const QString &message, AlertViewDelegate *delegate,
                     const QString &cancelButtonTitle, const QStringList &otherButtonTitles, QObject *parent)
    : QObject(parent)
    , m_title(title)
    , m_message(message)
    , m_cancelTitle(cancelButtonTitle)
    , m_delegate(delegate)
{
    // Example: cancel "No" with others ["Yes", "Maybe"] gives indices 0, 1, 2; with no cancel
    // title "Yes" is 0.
    if (!cancelButtonTitle.isEmpty())
        m_titles << cancelButtonTitle;
    m_titles << otherButtonTitles;
}

AlertView::AlertView(const QString &title, const QString &message, Callback callback, const QString &cancelButtonTitle,
                     const QStringList &otherButtonTitles, QObject *parent)
    : AlertView(title, message, static_cast<AlertViewDelegate *>(nullptr), cancelButtonTitle, otherButtonTitles, parent)
{
    m_callback = std::move(callback);
}

// Closes a still-presented alert without animation; the dismissal reports no index.
AlertView::~AlertView()
{
    if (m_controller && m_controller->isPresented())
        m_controller->dismiss(false);
}

QString AlertView::title() const
{
    return m_title;
}
QString AlertView::message() const
{
    return m_message;
}

void AlertView::setMessage(const QString &message)
{
    m_message = message;
    if (m_controller)
        m_controller->setMessage(message);
}

void AlertView::setAlertViewStyle(Style style)
{
    // Read only by build, so changing it after the controller exists has no effect.
    m_style = style;
}

QLineEdit *AlertView::textFieldAtIndex(int index)
{
    build();
    // value() yields null for an index with no field.
    return m_controller->textFields().value(index);
}

int AlertView::addButtonWithTitle(const QString &title)
{
    m_titles << title;
    // Once built, the button is added to the controller right away with its index; before that,
    // build picks it up from m_titles.
    if (m_controller) {
        const int index = m_titles.size() - 1;
        QPointer<AlertView> self = this;
        m_controller->addAction(AlertAction(title, AlertAction::Style::Default, [self, index] {
            if (self)
                self->clicked(index);
        }));
    }
    return m_titles.size() - 1;
}

void AlertView::setAccessoryWidget(QWidget *widget)
{
    m_accessory = widget;
    if (m_controller)
        m_controller->setAccessoryWidget(widget);
}

void AlertView::build()
{
    // Runs once per controller; after a dismissal the controller deletes itself, the guarded
    // pointer clears, and a later show builds a fresh one.
    if (m_controller)
        return;
    m_controller = new AlertController(m_title, m_message);
    QPointer<AlertView> self = this;
    for (int i = 0; i < m_titles.size(); ++i) {
        // Only index 0, and only when a cancel title was given, becomes the Cancel action.
        const auto style = (i == 0 && !m_cancelTitle.isEmpty()) ? AlertAction::Style::Cancel
                                                                : AlertAction::Style::Default;
        m_controller->addAction(AlertAction(m_titles[i], style, [self, i] {
            if (self)
                self->clicked(i);
        }));
    }
    // Both input styles add one field; the secure style hides its text.
    if (m_style != Style::Default)
        m_controller->addTextField([secure = m_style == Style::SecureTextInput](QLineEdit *field) {
            if (secure)
                field->setEchoMode(QLineEdit::Password);
        });
    if (m_accessory)
        m_controller->setAccessoryWidget(m_accessory);
}

void AlertView::show(bool animated)
{
    build();
    m_controller->show(animated);
}

void AlertView::dismissWithClickedButtonIndex(int index, bool animated)
{
    if (!m_controller || !m_controller->isPresented())
        return;
    QPointer<AlertView> self = this;
    // The index is reported after the alert is gone; a negative index reports nothing.
    m_controller->dismiss(animated, [self, index] {
        if (self && index >= 0)
            self->clicked(index);
    });
}

bool AlertView::isVisible() const
{
    return m_controller && m_controller->isPresented();
}

void AlertView::clicked(int index)
{
    // The delegate may delete this object, so the callback is run only if it still exists, from a
    // copy that outlives changes to m_callback.
    QPointer<AlertView> self = this;
    if (m_delegate)
        m_delegate->alertViewClickedButtonAtIndex(this, index);
    if (self && m_callback) {
        Callback callback = m_callback;
        callback(index);
    }
    // A parentless alert view lives until it is answered.
    if (self && !self->parent())
        self->deleteLater();
}

} // namespace ui
