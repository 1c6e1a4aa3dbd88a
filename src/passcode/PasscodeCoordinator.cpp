#include "passcode/PasscodeCoordinator.h"

#include <QApplication>

PasscodeCoordinator *PasscodeCoordinator::sharedCoordinator()
{
    static PasscodeCoordinator *instance = new PasscodeCoordinator(QCoreApplication::instance());
    return instance;
}

void PasscodeCoordinator::activatePasscodeProtection() {}

std::shared_ptr<PasscodeButtonStyleProvider> PasscodeCoordinator::buttonStyleProvider() const
{
    return m_buttonStyleProvider ? m_buttonStyleProvider : std::make_shared<PasscodeButtonStyleProvider>();
}

QFont PasscodeCoordinator::systemFont(int points)
{
    QFont f = QApplication::font();
    f.setPointSize(points);
    return f;
}
