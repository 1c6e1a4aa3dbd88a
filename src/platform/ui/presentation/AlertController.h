#pragma once

#include "platform/ui/presentation/AlertAction.h"
#include "platform/ui/navigation/ViewController.h"

#include <QList>
#include <QPointer>

#include <functional>

class QLineEdit;
class QPushButton;

namespace ui {

class Window;

// An alert or action sheet. Presented with presentViewController (or show()) on the window's
// alerts layer, above everything on screen; never in a nested event loop. When the window is
// not shown yet, the alert appears once it is. Tapping an action dismisses the alert, then runs
// the action's handler. Alerts stack: only the newest presented one is on screen.
// Escape taps the Cancel action; a sheet without one it closes, running no handler. A click
// outside a sheet's panel is Escape. Return taps the preferred action, or the only one that is
// not Cancel.
class AlertController : public ViewController {
    Q_OBJECT
public:
    enum class Style { Alert, ActionSheet };

    AlertController(const QString &title, const QString &message, Style style = Style::Alert, QObject *parent = nullptr);
    ~AlertController() override;
    // Convenience: a new alert (owned by its presentation).
    static AlertController *create(const QString &title, const QString &message, Style style = Style::Alert);

    Style preferredStyle() const { return m_style; }
    QString title() const { return m_title; }
    void setTitle(const QString &title);
    QString message() const { return m_message; }
    void setMessage(const QString &message);

    void addAction(const AlertAction &action);
    QList<AlertAction> actions() const { return m_actions; }
    // The action Return triggers, highlighted (by title; must be an added action).
    void setPreferredAction(const QString &title);
    QString preferredAction() const { return m_preferred; }

    // Adds a text field (alert style only); configure sets placeholder, text, echo mode ...
    void addTextField(std::function<void(QLineEdit *)> configure = {});
    QList<QLineEdit *> textFields();

    // A widget shown between the message and the buttons (owned by the alert).
    void setAccessoryWidget(QWidget *widget);
    QWidget *accessoryWidget() const { return m_accessory; }

    // Presents on the key window's alerts layer (as presentViewController does).
    void show(bool animated = true);
    // Takes the alert away without running any handler.
    void dismiss(bool animated = true, std::function<void()> completion = {});

    // True from presentation until dismissal.
    bool isPresented() const { return m_presented; }
    // True while actually on screen (presented, window shown, not covered by a newer alert).
    bool isOnScreen() const;

    // Test API: taps the action with that title; false when there is none (or it is disabled).
    bool tapAction(const QString &title);
    // The button of an action.
    QPushButton *button(const QString &title) const;

    // The newest presented alert, null when none; every presented alert, oldest first.
    static AlertController *topAlert();
    static QList<AlertController *> presentedAlerts();

signals:
    void dismissed();

protected:
    void loadView() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class ViewController;
    friend class Window;
    void presentOn(Window *window, bool animated, std::function<void()> completion);
    void attachTo(Window *window);
    void rebuildButtons();
    void refreshTexts();
    bool closeAsCancel();
    static void restack(Window *window);
    static void adoptPending(Window *window);

    Style m_style;
    QString m_title;
    QString m_message;
    QList<AlertAction> m_actions;
    QString m_preferred;
    QList<QPointer<QLineEdit>> m_fields;
    QList<std::function<void(QLineEdit *)>> m_fieldConfigs;
    QPointer<QWidget> m_accessory;
    QPointer<QWidget> m_window;        // a Window; kept as a widget so it is never cast while it goes
    QPointer<QWidget> m_previousFocus; // given the keyboard back when the alert goes
    bool m_presented = false;
    bool m_dismissing = false;
};

} // namespace ui
