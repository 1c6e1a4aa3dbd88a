/*
 * Helpers shared by the library screens' controls: localized text, template images drawn in a tint
 * colour, a flat back button, pushing a screen or discarding it, and a "selected" flag kept as a
 * dynamic property that setSelected writes and isSelected reads.
 */
#include "library/LibraryControls.h"

#include "platform/foundation/Localization.h"
#include "platform/ui/look/Color.h"
#include "platform/ui/navigation/NavigationController.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>

namespace LibraryControls {

QString loc(const char *id)
{
    return foundation::localized(id);
}

ui::Image templateImage(const QString &name)
{
    // The template rendering mode makes the image take the tint colour set on its control.
    return ui::Image::named(name).withRenderingMode(ui::Image::RenderingMode::AlwaysTemplate);
}

void setTemplateImage(QAbstractButton *button, const QString &name, const QColor &tint)
{
    if (!button)
        return;
    ui::setTintColor(button, tint);
    ui::setImage(button, templateImage(name));
}

void setBottomBarImage(QLabel *label)
{
    ui::setTintColor(label, ui::colorFromHex(QStringLiteral("1e1e1e")));
    ui::setImage(label, templateImage(QStringLiteral("bottom_bar.png")));
}

QPushButton *backImageButton(const QString &objectName)
{
    auto *button = new QPushButton;
    button->setObjectName(objectName);
    button->setFlat(true);
    const ui::Image image = templateImage(QStringLiteral("back"));
    // The button is exactly the size of the back image.
    button->setFixedSize(image.size().toSize());
    ui::setTintColor(button, Qt::white);
    ui::setBackgroundImage(button, image);
    return button;
}

void pushOrDiscard(ui::NavigationController *nav, ui::ViewController *next)
{
    // Without a navigation controller, next is deleted here, so the caller must not use it
    // afterwards.
    if (nav)
        nav->pushViewController(next, true);
    else
        delete next;
}

bool isSelected(const QAbstractButton *button)
{
    // A null button, or one never marked, reads as not selected.
    return button && button->property("selected").toBool();
}

void setSelected(QAbstractButton *button, bool selected)
{
    if (button)
        button->setProperty("selected", selected);
}

} // namespace LibraryControls
