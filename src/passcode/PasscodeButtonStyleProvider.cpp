/*
 * Maps keypad key types to shared styles. Any type without its own style falls back to one default
 * style: black line and title on a clear fill, switching to white on black when selected.
 */
#include "passcode/PasscodeButtonStyleProvider.h"

#include <Qt>

PasscodeButtonStyleProvider::PasscodeButtonStyleProvider()
    : m_defaultButtonStyle(std::make_shared<PasscodeButtonStyle>())
{
    auto &s = *m_defaultButtonStyle;
    s.titleColor = Qt::black;
    s.lineColor = Qt::black;
    s.fillColor = Qt::transparent;
    s.selectedFillColor = Qt::black;
    s.selectedLineColor = Qt::white;
    s.selectedTitleColor = Qt::white;
}

void PasscodeButtonStyleProvider::addStyle(std::shared_ptr<PasscodeButtonStyle> style, int buttonType)
{
    // A null style is ignored; a second style for the same type replaces the first.
    if (style)
        m_buttonStyles[buttonType] = std::move(style);
}

std::shared_ptr<PasscodeButtonStyle> PasscodeButtonStyleProvider::styleForButtonType(int buttonType) const
{
    auto it = m_buttonStyles.find(buttonType);
    return it == m_buttonStyles.end() ? m_defaultButtonStyle : it->second;
}

bool PasscodeButtonStyleProvider::customStyleExistsForButtonType(int buttonType) const
{
    return m_buttonStyles.count(buttonType) != 0;
}
