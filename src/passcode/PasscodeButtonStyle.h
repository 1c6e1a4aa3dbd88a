#pragma once

#include <QColor>
#include <QFont>

#include <optional>

// Colours and font of a keypad key; every field empty until set.
class PasscodeButtonStyle {
public:
    QColor lineColor;
    QColor titleColor;
    QColor fillColor;
    QColor selectedLineColor;
    QColor selectedTitleColor;
    QColor selectedFillColor;
    std::optional<QFont> titleFont; // none: the platform's default button font
};
