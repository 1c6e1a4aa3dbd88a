/*
 * Finds and presses buttons by title or name across the application's windows, reaches the top
 * alert, and wraps animation and event-loop controls so tests can run their steps one after
 * another. Button lookup walks each visible widget tree depth first, later siblings before earlier
 * ones, and compares every button with the key.
 */
#include "platform/ui/testing/Testing.h"

#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/look/Animations.h"
#include "platform/ui/app/Window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>

namespace ui {

namespace {
bool matches(const QAbstractButton *button, const QString &key)
{
    // The last comparison drops mnemonic markers, so a button titled "&Save" matches "Save".
    return button->text() == key || button->objectName() == key || button->accessibleName() == key
           || button->text().remove(QLatin1Char('&')) == key;
}

QAbstractButton *search(QWidget *root, const QString &key)
{
    if (!root || !root->isVisible())
        return nullptr;
    // Children later in the list are drawn above earlier ones: look there first.
    const QObjectList children = root->children();
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        // Child widgets that are windows of their own are skipped here; findButton searches
        // top-level ones as separate roots.
        if (!(*it)->isWidgetType())
            continue;
        auto *child = static_cast<QWidget *>(*it);
        if (child->isWindow())
            continue;
        if (QAbstractButton *found = search(child, key))
            return found;
    }
    // The root itself is checked only after all its descendants, so a matching button nested
    // inside another button is found first.
    if (auto *button = qobject_cast<QAbstractButton *>(root); button && matches(button, key))
        return button;
    return nullptr;
}
} // namespace

void Testing::disableAnimations()
{
    Animations::setEnabled(false);
}

QAbstractButton *Testing::findButton(const QString &titleOrName, QWidget *root)
{
    if (root)
        return search(root, titleOrName);
    // The key window is searched first, then every other top-level widget once.
    QList<QWidget *> roots;
    if (Window *key = Window::keyWindow())
        roots << key;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (!roots.contains(top))
            roots << top;
    for (QWidget *top : std::as_const(roots))
        if (QAbstractButton *found = search(top, titleOrName))
            return found;
    return nullptr;
}

bool Testing::clickButton(const QString &titleOrName, QWidget *root)
{
    QAbstractButton *button = findButton(titleOrName, root);
    // Only the first match found counts; when it is disabled, no other button is tried.
    if (!button || !button->isEnabled())
        return false;
    button->click();
    return true;
}

AlertController *Testing::topAlert()
{
    return AlertController::topAlert();
}

bool Testing::tapAlertAction(const QString &title)
{
    AlertController *alert = AlertController::topAlert();
    return alert && alert->tapAction(title);
}

void Testing::processEvents()
{
    QCoreApplication::processEvents();
    // processEvents alone does not carry out deleteLater deletions at this level. Sending the
    // DeferredDelete events performs them, and the final pass handles whatever those destructors
    // posted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

bool Testing::waitForAnimations(int timeoutMs)
{
    return Animations::waitForIdle(timeoutMs);
}

} // namespace ui
