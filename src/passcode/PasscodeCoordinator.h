#pragma once

#include "passcode/PasscodeButtonStyleProvider.h"
#include "platform/ui/look/Image.h"

#include <QColor>
#include <QFont>
#include <QObject>

#include <memory>
#include <optional>

// The passcode lock's one instance and the look its keypad is drawn with.
class PasscodeCoordinator : public QObject {
    Q_OBJECT
public:
    static PasscodeCoordinator *sharedCoordinator();

    void activatePasscodeProtection();

    // Look of the keypad; each getter answers its default while nothing was set.
    QColor backgroundColor() const { return m_backgroundColor.value_or(QColor(Qt::white)); }
    void setBackgroundColor(const QColor &c) { m_backgroundColor = c; }
    ui::Image backgroundImage() const { return m_backgroundImage; }
    void setBackgroundImage(const ui::Image &i) { m_backgroundImage = i; }
    ui::Image logo() const { return m_logo; }
    void setLogo(const ui::Image &i) { m_logo = i; }
    QColor instructionsLabelColor() const { return m_instructionsLabelColor.value_or(QColor(Qt::black)); }
    void setInstructionsLabelColor(const QColor &c) { m_instructionsLabelColor = c; }
    QColor cancelOrDeleteButtonColor() const { return m_cancelOrDeleteButtonColor.value_or(QColor(Qt::black)); }
    void setCancelOrDeleteButtonColor(const QColor &c) { m_cancelOrDeleteButtonColor = c; }
    QColor passcodeViewLineColor() const { return m_passcodeViewLineColor.value_or(QColor(Qt::black)); }
    void setPasscodeViewLineColor(const QColor &c) { m_passcodeViewLineColor = c; }
    QColor passcodeViewFillColor() const { return m_passcodeViewFillColor.value_or(QColor(Qt::black)); }
    void setPasscodeViewFillColor(const QColor &c) { m_passcodeViewFillColor = c; }
    QFont instructionsLabelFont() const { return m_instructionsLabelFont.value_or(systemFont(15)); }
    void setInstructionsLabelFont(const QFont &f) { m_instructionsLabelFont = f; }
    QFont cancelOrDeleteButtonFont() const { return m_cancelOrDeleteButtonFont.value_or(systemFont(15)); }
    void setCancelOrDeleteButtonFont(const QFont &f) { m_cancelOrDeleteButtonFont = f; }
    std::shared_ptr<PasscodeButtonStyleProvider> buttonStyleProvider() const;
    void setButtonStyleProvider(std::shared_ptr<PasscodeButtonStyleProvider> p) { m_buttonStyleProvider = std::move(p); }

private:
    explicit PasscodeCoordinator(QObject *parent = nullptr) : QObject(parent) {}
    static QFont systemFont(int points);

    std::optional<QColor> m_backgroundColor;
    ui::Image m_backgroundImage;
    ui::Image m_logo;
    std::optional<QColor> m_instructionsLabelColor;
    std::optional<QColor> m_cancelOrDeleteButtonColor;
    std::optional<QColor> m_passcodeViewLineColor;
    std::optional<QColor> m_passcodeViewFillColor;
    std::optional<QFont> m_instructionsLabelFont;
    std::optional<QFont> m_cancelOrDeleteButtonFont;
    std::shared_ptr<PasscodeButtonStyleProvider> m_buttonStyleProvider;
};
