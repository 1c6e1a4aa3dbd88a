#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>

class QWidget;

namespace ui {

// Colour from six hex digits "rrggbb" (a leading '#' is allowed), always opaque.
// Never fails: a missing or non-hex pair reads as 0, so "" is black and "ea35" is (234,53,0).
QColor colorFromHex(const QString &hex);

// The tint of a widget: its own tint if set, else the nearest ancestor's (a window's tint is its own),
// else the app accent "ea3542". Template images shown by the widget are filled with it.
QColor tintColor(const QWidget *widget);
// Sets the widget's own tint (invalid colour clears it) and re-renders template images
// on the widget and its descendants.
void setTintColor(QWidget *widget, const QColor &color);

// Common colours of the app.
namespace Colors {
QColor accent();     // "ea3542"
QColor background(); // "080808"
QColor clear();      // transparent

// Style sheets, in interface files and in code, name the accent "@accent"; these put accent()
// in its place ("#ea3542").
QByteArray withNamedColors(QByteArray interfaceFile);
QString withNamedColors(QString styleSheet);
} // namespace Colors

} // namespace ui
