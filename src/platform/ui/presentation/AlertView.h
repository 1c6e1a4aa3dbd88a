#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QLineEdit;

namespace ui {

class AlertController;
class AlertView;

class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void alertViewClickedButtonAtIndex(AlertView *alertView, int buttonIndex) = 0;
};

// The older indexed alert: the cancel button is index 0 (when there is one), the other buttons
// follow in order. The delegate or callback hears the index after the alert went away.
// Built on AlertController (tests find it with AlertController::topAlert()).
class AlertView : public QObject {
    Q_OBJECT
public:
    enum class Style { Default, PlainTextInput, SecureTextInput };
    using Callback = std::function<void(int buttonIndex)>;

    AlertView(const QString &title, const QString &message, AlertViewDelegate *delegate,
              const QString &cancelButtonTitle, const QStringList &otherButtonTitles = {}, QObject *parent = nullptr);
    AlertView(const QString &title, const QString &message, Callback callback, const QString &cancelButtonTitle,
              const QStringList &otherButtonTitles = {}, QObject *parent = nullptr);
    ~AlertView() override;

    QString title() const;
    QString message() const;
    void setMessage(const QString &message);
    void setAlertViewStyle(Style style); // before show()
    Style alertViewStyle() const { return m_style; }
    QLineEdit *textFieldAtIndex(int index); // null when there is none

    int cancelButtonIndex() const { return m_cancelTitle.isEmpty() ? -1 : 0; }
    int numberOfButtons() const { return m_titles.size(); }
    QString buttonTitleAtIndex(int index) const { return m_titles.value(index); }
    int addButtonWithTitle(const QString &title); // answers its index

    void setDelegate(AlertViewDelegate *delegate) { m_delegate = delegate; }
    void setCallback(Callback callback) { m_callback = std::move(callback); }
    void setAccessoryWidget(QWidget *widget);

    void show(bool animated = true);
    // Takes the alert away; the delegate hears index unless it is negative.
    void dismissWithClickedButtonIndex(int index, bool animated = true);
    bool isVisible() const;

    AlertController *controller() const { return m_controller; }

private:
    void clicked(int index);
    void build();

    QString m_title;
    QString m_message;
    QString m_cancelTitle;
    QStringList m_titles;
    AlertViewDelegate *m_delegate = nullptr;
    Callback m_callback;
    Style m_style = Style::Default;
    QPointer<QWidget> m_accessory;
    QPointer<AlertController> m_controller;
};

} // namespace ui
