#pragma once

#include "passcode/PasscodeButtonStyle.h"

#include <map>
#include <memory>

// Hands out the style of each keypad key. Types 0..9 are the digit keys; 10 is every digit key.
class PasscodeButtonStyleProvider {
public:
    static constexpr int AllDigits = 10;

    PasscodeButtonStyleProvider();

    void addStyle(std::shared_ptr<PasscodeButtonStyle> style, int buttonType);
    std::shared_ptr<PasscodeButtonStyle> styleForButtonType(int buttonType) const;
    bool customStyleExistsForButtonType(int buttonType) const;
    std::shared_ptr<PasscodeButtonStyle> defaultButtonStyle() const { return m_defaultButtonStyle; }

private:
    std::map<int, std::shared_ptr<PasscodeButtonStyle>> m_buttonStyles;
    std::shared_ptr<PasscodeButtonStyle> m_defaultButtonStyle;
};
