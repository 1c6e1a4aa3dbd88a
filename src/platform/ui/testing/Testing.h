#pragma once

#include <QString>

class QAbstractButton;
class QWidget;

namespace ui {

class AlertController;

// Helpers for tests that drive screens as a user does.
class Testing {
public:
    // Turns animations off (same as Animations::setEnabled(false)).
    static void disableAnimations();
    // A visible, enabled-or-not button whose text, object name or accessible name is
    // titleOrName, searched in root or every top-level widget (topmost window layer first).
    static QAbstractButton *findButton(const QString &titleOrName, QWidget *root = nullptr);
    // Clicks it; false when no visible enabled button has that title.
    static bool clickButton(const QString &titleOrName, QWidget *root = nullptr);
    static AlertController *topAlert();
    // Taps the action of the top alert; false when there is no alert or no such action.
    static bool tapAlertAction(const QString &title);
    // Lets queued work run (posted events, deleteLater, zero timers).
    static void processEvents();
    // Waits until animations are finished.
    static bool waitForAnimations(int timeoutMs = 3000);
};

} // namespace ui
