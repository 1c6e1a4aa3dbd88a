#pragma once

#include "platform/ui/look/Image.h"

#include <QColor>
#include <QString>

class QAbstractButton;
class QLabel;
class QPushButton;
namespace ui {
class NavigationController;
class ViewController;
} // namespace ui

// What the library screen's helpers share about its controls.
namespace LibraryControls {

QString loc(const char *id);

// The named bundle image, tinted by its control.
ui::Image templateImage(const QString &name);
void setTemplateImage(QAbstractButton *button, const QString &name, const QColor &tint = Qt::white);

// The dark bar picture behind the record panel and the edit panel.
void setBottomBarImage(QLabel *label);

// A plain button showing the image "back", as large as the image.
QPushButton *backImageButton(const QString &objectName);
// Pushes next onto the stack, animated; without a stack nothing shows it, so it goes.
void pushOrDiscard(ui::NavigationController *nav, ui::ViewController *next);

// The "selected" state the sort buttons and the select-all toggle keep.
bool isSelected(const QAbstractButton *button);
void setSelected(QAbstractButton *button, bool selected);

} // namespace LibraryControls
