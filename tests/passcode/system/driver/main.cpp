// The application as main() starts it, driven by commands on standard input, one per line:
//   state                 prints the lock's state as one JSON line
//   click <name>          a real click where the button of that title or object name shows
//   type <digits>         real clicks on the keypad's digit keys
//   wait <ms>             lets the application run that long
//   quit                  ends the application as the desktop would
// Every command answers one line on standard output.
#include "app/AppConfiguration.h"
#include "app/ZWAppDelegate.h"
#include "passcode/PasscodeCircularButton.h"
#include "passcode/PasscodeCoordinator.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/table/TableView.h"
#include "platform/ui/testing/TableViewTesting.h"
#include "platform/ui/testing/Testing.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {

// Each answer is one compact JSON line, flushed at once, because stdout is buffered when it is a
// pipe and the controlling process waits for every line.
void answer(const QJsonObject &object)
{
    std::fputs(QJsonDocument(object).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void clickWhereItShows(ZWAppDelegate &delegate, QWidget *widget)
{
    ui::testing::click(delegate.window, widget->mapTo(delegate.window, widget->rect().center()));
}

// The keypad keys are present only while a keypad is shown, and screen and alert only when there
// is something to name.
QJsonObject state(ZWAppDelegate &delegate)
{
    PasscodeCoordinator *coordinator = PasscodeCoordinator::sharedCoordinator();
    PasscodeViewController *keypad = coordinator->presentedScreen();
    QWidget *lock = delegate.window ? delegate.window->lockWidget() : nullptr;
    QJsonObject o;
    o["locked"] = lock && lock->isVisible();
    o["protection"] = coordinator->isPasscodeProtectionOn();
    if (keypad) {
        o["type"] = int(keypad->passcodeType());
        o["instruction"] = keypad->lblInstruction()->text();
        o["digits"] = keypad->numberOfDigitsEntered();
        o["shakes"] = keypad->shakeCount();
        o["cancel"] = keypad->cancelOrDeleteTag() == PasscodeViewController::TagCancel;
        o["keychainUnavailable"] = keypad->showsKeychainUnavailable();
    }
    if (delegate.navController && delegate.navController->topViewController())
        o["screen"] = QString::fromLatin1(delegate.navController->topViewController()->metaObject()->className());
    if (auto *alert = ui::AlertController::topAlert())
        o["alert"] = alert->title();
    return o;
}

// The command is the text before the first space, and the argument is all the rest, so "click Set
// Passcode" looks for a button titled "Set Passcode".
void run(ZWAppDelegate &delegate, const QString &line)
{
    const QString command = line.section(QLatin1Char(' '), 0, 0);
    const QString argument = line.section(QLatin1Char(' '), 1);
    if (command == QLatin1String("state")) {
        answer(state(delegate));
    } else if (command == QLatin1String("click")) {
        QAbstractButton *button = ui::Testing::findButton(argument, delegate.window);
        // Not in view: scroll the lists down, as a user would, until it shows.
        for (ui::TableView *table : delegate.window->findChildren<ui::TableView *>()) {
            if (button || !table->isVisible())
                continue;
            table->setContentOffset(0);
            for (int offset = 0; !button && offset <= table->contentHeight(); offset += 100) {
                table->setContentOffset(offset);
                QApplication::processEvents();
                button = ui::Testing::findButton(argument, delegate.window);
            }
        }
        if (button && button->isVisible())
            clickWhereItShows(delegate, button);
        // ok reports that the button was found, not that it was clicked: a found button that is
        // hidden is not clicked.
        answer({{"ok", button != nullptr}});
    } else if (command == QLatin1String("type")) {
        PasscodeViewController *keypad = PasscodeCoordinator::sharedCoordinator()->presentedScreen();
        if (keypad) {
            // Anything that is not a digit is skipped, and each digit's value indexes the keypad's
            // buttons.
            for (QChar c : argument)
                if (c.isDigit())
                    clickWhereItShows(delegate, keypad->passcodeButtons().at(c.digitValue()));
        }
        answer({{"ok", keypad != nullptr}});
    } else if (command == QLatin1String("wait")) {
        QElapsedTimer timer;
        timer.start();
        // A non-numeric argument makes toInt return 0, so the wait ends at once; each pass runs
        // events for at most 20 ms.
        while (timer.elapsed() < argument.toInt())
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        answer({{"ok", true}});
    } else if (command == QLatin1String("quit")) {
        // The answer goes out before quitting, so the reply is written before the event loop ends.
        answer({{"ok", true}});
        QApplication::quit();
    } else {
        answer({{"ok", false}, {"error", "unknown command"}});
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication qtApp(argc, argv);
    QApplication::setOrganizationDomain(QStringLiteral("murmelo.org"));
    QApplication::setApplicationName(QStringLiteral("Murmelo"));
    foundation::Environment::installDefault();
    AppConfiguration::applyContainerFolder();
    AppConfiguration::installServiceConfiguration();
    foundation::loadLocalizationTable();

    ui::Application application;
    ZWAppDelegate delegate;
    application.setDelegate(&delegate);
    application.launch();

    // Keeps the bytes of an unfinished line between reads, since one read can stop mid-line or
    // hold several lines.
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // Zero is end of input and a negative value is an error; both turn the notifier off so it
        // stops firing, then end the application.
        if (n <= 0) {
            input.setEnabled(false);
            QApplication::quit();
            return;
        }
        pending.append(buffer, n);
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            // trimmed also drops a trailing carriage return; blank lines get no answer.
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            if (!line.isEmpty())
                run(delegate, line);
        }
    });
    const int result = QApplication::exec();
    // The delegate is destroyed before the application, which is declared first, so the pointer is
    // cleared beforehand.
    application.setDelegate(nullptr);
    return result;
}
