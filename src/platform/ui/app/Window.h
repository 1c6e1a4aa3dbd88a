#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

class QScreen;

namespace ui {

class ViewController;

// The app's one top-level window, the size of the device's screen, or smaller where the
// desktop's screen is: the window and its frame keep inside the screen's available area, and
// the layouts inside take up the difference. Its children are layers, bottom to top: content
// (root view controller and modal presentations), alerts, HUD, lock.
class Window : public QWidget {
    Q_OBJECT
public:
    enum class Layer { Content, Alerts, HUD, Lock };

    explicit Window(QWidget *parent = nullptr);
    ~Window() override;

    // The window made key last (or the first one made), null when none exists.
    static Window *keyWindow();
    // The Window that contains widget, null when none.
    static Window *windowOf(const QWidget *widget);

    // Takes ownership; the previous root is disappeared and deleted later.
    void setRootViewController(ViewController *vc);
    ViewController *rootViewController() const;
    // The view controller on top: the last modal presentation, else the root.
    ViewController *topViewController() const;

    void makeKeyAndVisible();
    bool isKeyWindow() const { return keyWindow() == this; }

    void setBackgroundColor(const QColor &color);
    QColor backgroundColor() const { return m_background; }
    void setTintColor(const QColor &color); // default tint of everything inside
    QColor tintColor() const { return m_tint; }

    QWidget *layer(Layer layer) const;
    // The passcode lock's slot: the widget fills the window above everything; null removes it.
    // While it shows, the layers below take no input.
    void setLockWidget(QWidget *widget);
    QWidget *lockWidget() const { return m_lockWidget; }

    // Re-evaluates which overlay layers are visible (after alerts or HUDs change).
    void updateLayers();

    // The device's size cut to the available area of the window's screen, less its frame; with
    // place, a shown window whose frame leaves that area is moved back into it.
    void fitToScreen(bool place = true);

signals:
    void shown();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void followScreen(QScreen *display);

    QPointer<ViewController> m_root;
    QWidget *m_layers[4] = {};
    QPointer<QWidget> m_lockWidget;
    QColor m_background;
    QColor m_tint;
    QMetaObject::Connection m_screenGeometry;
};

} // namespace ui
