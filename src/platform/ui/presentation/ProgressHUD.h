#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace ui {

class ActivityIndicator;

// A progress HUD over a view: a rounded panel with an activity indicator and a text, on a
// background view that covers the view (dimmed with a colour and alpha). Shown on the window's
// HUD layer when the view is in a Window, else as a child of the view. Each object is shown
// and hidden on its own: hiding one never touches another.
class ProgressHUD : public QWidget {
    Q_OBJECT
public:
    enum class Mode { Indeterminate, Text };

    // Made for a view; not shown until show().
    explicit ProgressHUD(QWidget *view);
    ~ProgressHUD() override;
    // Makes a HUD for view and shows it.
    static ProgressHUD *showHUDAddedTo(QWidget *view, bool animated);

    void setLabelText(const QString &text);
    QString labelText() const;
    void setMode(Mode mode);
    Mode mode() const { return m_mode; }
    // Colour of the text and the indicator.
    void setContentColor(const QColor &color);
    QColor contentColor() const { return m_contentColor; }
    // The background view over the whole view: colour and alpha (0 = not dimmed).
    void setBackgroundViewColor(const QColor &color, qreal alpha);
    QColor backgroundViewColor() const { return m_backgroundColor; }
    // Solid (opaque) panel instead of a translucent one.
    void setSolidBezel(bool solid);
    bool isSolidBezel() const { return m_solid; }
    void setBezelColor(const QColor &color);

    // A button titled title under the text: a click hides the HUD and calls cancel (the work
    // behind the HUD stops there). The button's object name is "hudCancel".
    QPushButton *setCancelButton(const QString &title, std::function<void()> cancel);
    QPushButton *cancelButton() const { return m_cancel; }

    // Deletes the HUD once hidden (default true).
    void setRemoveFromSuperViewOnHide(bool remove) { m_removeOnHide = remove; }

    void show(bool animated);
    void hide(bool animated);
    // True from show() until hide().
    bool isShowing() const { return m_showing; }
    QWidget *targetView() const { return m_view; }

    // HUDs currently showing, oldest first.
    static QList<ProgressHUD *> visibleHUDs();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void followView();
    void applyLook();

    QPointer<QWidget> m_view;
    QWidget *m_bezel = nullptr;
    ActivityIndicator *m_indicator = nullptr;
    QLabel *m_label = nullptr;
    QPushButton *m_cancel = nullptr;
    Mode m_mode = Mode::Indeterminate;
    QColor m_contentColor = Qt::white;
    QColor m_backgroundColor = Qt::transparent;
    QColor m_bezelColor;
    bool m_solid = false;
    bool m_removeOnHide = true;
    bool m_showing = false;
    quint64 m_generation = 0;
};

} // namespace ui
