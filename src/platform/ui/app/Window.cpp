/*
 * Builds the app's top-level window from four full-size child layers, content, alerts, HUD and
 * lock, and keeps their size, visibility and input in step with what they hold. The root view
 * controller's view lives in the content layer, and setRootViewController and showEvent drive the
 * controllers' appearance calls. updateLayers shows an overlay layer only while it has a shown
 * child, masks the HUD to its children and disables the layers under a shown lock widget.
 * fitToScreen fixes the size to the device size cut to the screen's available area and rechecks on
 * screen changes, moves and available-area changes.
 */
#include "platform/ui/app/Window.h"

#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/look/Color.h"
#include "platform/ui/look/Screen.h"
#include "platform/ui/navigation/ViewController.h"

#include <algorithm>

#include <QCoreApplication>
#include <QMoveEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QRegion>
#include <QScreen>
#include <QWindow>

namespace ui {

namespace {
// QPointer, so it reads null once that window is destroyed.
QPointer<Window> g_keyWindow;
}

Window::Window(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("window"));
    setWindowTitle(QGuiApplication::applicationDisplayName());
    // Sized before the layers exist, so they take the fitted rect.
    fitToScreen();
    setAutoFillBackground(true);
    // Created in Layer order, so each later sibling lies above the earlier ones; updateLayers()
    // raises them in that same order again.
    for (int i = 0; i < 4; ++i) {
        m_layers[i] = new QWidget(this);
        m_layers[i]->setGeometry(rect());
    }
    m_layers[int(Layer::Content)]->setObjectName(QStringLiteral("contentLayer"));
    m_layers[int(Layer::Alerts)]->setObjectName(QStringLiteral("alertsLayer"));
    m_layers[int(Layer::HUD)]->setObjectName(QStringLiteral("hudLayer"));
    m_layers[int(Layer::Lock)]->setObjectName(QStringLiteral("lockLayer"));
    // Watched so the content layer's children follow its size (see eventFilter).
    m_layers[int(Layer::Content)]->installEventFilter(this);
    // The overlay layers stay hidden until updateLayers() finds something shown in them.
    for (Layer l : {Layer::Alerts, Layer::HUD, Layer::Lock})
        m_layers[int(l)]->hide();
    setBackgroundColor(Colors::background());
    setTintColor(Colors::accent());
    // Only the first window becomes key by itself; later ones need makeKeyAndVisible().
    if (!g_keyWindow)
        g_keyWindow = this;
}

Window::~Window()
{
    if (g_keyWindow.data() == this)
        g_keyWindow.clear();
    // The root is deleted here, before the base destructors remove the layers and the view inside
    // them.
    if (m_root)
        delete m_root.data();
}

Window *Window::keyWindow()
{
    return g_keyWindow;
}

ViewController *Window::rootViewController() const
{
    return m_root;
}

Window *Window::windowOf(const QWidget *widget)
{
    // Walks up the parents starting with the widget itself, so a button inside the root's view
    // yields this window.
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (auto *window = qobject_cast<const Window *>(w))
            return const_cast<Window *>(window);
    return nullptr;
}

void Window::setRootViewController(ViewController *vc)
{
    if (vc == m_root)
        return;
    QPointer<ViewController> old = m_root;
    if (old) {
        // Disappearance calls are made only when the window is shown, matching the appearance
        // calls below.
        if (isVisible()) {
            old->beginAppearance(false, false);
            old->endAppearance(false);
        }
        // Hidden at once so it does not show under the new root until it is deleted later.
        if (old->isViewLoaded())
            old->view()->hide();
        old->deleteLater();
    }
    m_root = vc;
    if (!vc)
        return;
    // Parenting the controller to the window is the ownership taken; its view goes into the
    // content layer, filling it.
    vc->setParent(this);
    QWidget *content = m_layers[int(Layer::Content)];
    QWidget *view = vc->view();
    view->setParent(content);
    view->setGeometry(content->rect());
    // Lowered so it lies under any presentations already in the content layer.
    view->lower();
    view->show();
    // Appearance only on a shown window; otherwise showEvent delivers it.
    if (isVisible()) {
        vc->beginAppearance(true, false);
        vc->endAppearance(false);
    }
}

ViewController *Window::topViewController() const
{
    ViewController *top = m_root;
    // Follows presentedViewController to the end: root, then a sheet, then an alert on it gives
    // the alert.
    while (top && top->presentedViewController())
        top = top->presentedViewController();
    return top;
}

void Window::makeKeyAndVisible()
{
    g_keyWindow = this;
    show();
    // On the offscreen platform the window is only shown, not raised or activated.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        raise();
        activateWindow();
    }
    AlertController::adoptPending(this);
    if (Application *app = Application::sharedApplication())
        app->watchWindow(this);
}

void Window::setBackgroundColor(const QColor &color)
{
    m_background = color;
    QPalette pal = palette();
    // Applied through the palette's Window role, which the auto-filled background paints.
    pal.setColor(QPalette::Window, color);
    setPalette(pal);
}

void Window::setTintColor(const QColor &color)
{
    m_tint = color;
    ui::setTintColor(this, color); // the tint everything inside falls back to
}

QWidget *Window::layer(Layer layer) const
{
    return m_layers[int(layer)];
}

void Window::setLockWidget(QWidget *widget)
{
    if (m_lockWidget == widget)
        return;
    if (m_lockWidget) {
        m_lockWidget->removeEventFilter(this);
        m_lockWidget->hide();
    }
    m_lockWidget = widget;
    if (widget) {
        widget->setParent(m_layers[int(Layer::Lock)]);
        widget->setGeometry(rect());
        widget->installEventFilter(this);
        widget->show();
    }
    updateLayers();
}

void Window::updateLayers()
{
    auto shownChildren = [](QWidget *layer) {
        QList<QWidget *> shown;
        for (QObject *child : layer->children())
            if (child->isWidgetType() && !static_cast<QWidget *>(child)->isHidden())
                shown << static_cast<QWidget *>(child);
        return shown;
    };
    QWidget *alerts = m_layers[int(Layer::Alerts)];
    // isHidden, not isVisible, so a child counts as shown even while the layer itself is still
    // hidden.
    alerts->setVisible(!shownChildren(alerts).isEmpty());

    QWidget *hud = m_layers[int(Layer::HUD)];
    const QList<QWidget *> huds = shownChildren(hud);
    if (huds.isEmpty()) {
        hud->hide();
    } else {
        // The HUD layer spans the whole window; masking it to its shown children's rects lets
        // clicks elsewhere reach the layers below.
        QRegion region;
        for (QWidget *w : huds)
            region += w->geometry();
        hud->setMask(region);
        hud->show();
    }

    QWidget *lock = m_layers[int(Layer::Lock)];
    // The lock layer shows only while a lock widget is set and not hidden.
    const bool locked = m_lockWidget && !m_lockWidget->isHidden();
    lock->setVisible(locked);
    // Nothing under the lock takes input meanwhile: no clicks, keyboard focus or shortcuts.
    for (Layer l : {Layer::Content, Layer::Alerts, Layer::HUD})
        m_layers[int(l)]->setEnabled(!locked);
    // Raised in array order, leaving lock on top, then HUD, alerts and content.
    for (QWidget *layer : m_layers)
        layer->raise();
}

void Window::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    for (QWidget *layer : m_layers)
        layer->setGeometry(rect());
    // Alert and lock children fill the window; HUD children keep their own geometry, which the
    // mask follows, and content children are sized in eventFilter.
    for (QWidget *layer : {m_layers[int(Layer::Alerts)], m_layers[int(Layer::Lock)]})
        for (QObject *child : layer->children())
            if (child->isWidgetType())
                static_cast<QWidget *>(child)->setGeometry(rect());
    // Rerun so the HUD mask and layer visibility match the new geometry.
    updateLayers();
}

void Window::fitToScreen(bool place)
{
    QSize size = screenSize();
    QScreen *display = screen();
    const QRect available = display ? display->availableGeometry() : QRect();
    // Known once a window manager framed the shown window; none before.
    const QRect frame = frameGeometry();
    const QRect inner = geometry();
    // Frame thickness on each side; all zero until a window manager frames the window.
    const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                           frame.bottom() - inner.bottom());
    if (available.isValid())
        size = size.boundedTo(available.size().shrunkBy(margins)).expandedTo(QSize(1, 1));
    // setFixedSize only when something differs, avoiding a needless resize.
    if (size != this->size() || minimumSize() != size || maximumSize() != size)
        setFixedSize(size);
    if (!place || !isVisible() || !available.isValid())
        return;
    const QRect framed = frameGeometry();
    QPoint topLeft = framed.topLeft();
    // The max keeps the clamp range valid when the frame is wider than the area, which pins the
    // window to the left edge. With left 0, right 1919 and a 400-wide frame, x is held within
    // 0..1520.
    topLeft.setX(
        std::clamp(topLeft.x(), available.left(), std::max(available.left(), available.right() - framed.width() + 1)));
    topLeft.setY(
        std::clamp(topLeft.y(), available.top(), std::max(available.top(), available.bottom() - framed.height() + 1)));
    if (topLeft != framed.topLeft())
        move(topLeft);
}

void Window::followScreen(QScreen *display)
{
    // The previous screen's connection is dropped first, so only the current screen's changes
    // refit the window.
    disconnect(m_screenGeometry);
    if (display)
        m_screenGeometry = connect(display, &QScreen::availableGeometryChanged, this, [this] { fitToScreen(); });
    // Refit once now for the new screen.
    fitToScreen();
}

void Window::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // The frame may have become known meanwhile; where the user puts the window is theirs.
    if (isVisible())
        QMetaObject::invokeMethod(
            this, [this] { fitToScreen(false); }, Qt::QueuedConnection);
}

void Window::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (QWindow *handle = windowHandle()) {
        // UniqueConnection, since showEvent runs on every show and must not stack connections.
        connect(handle, &QWindow::screenChanged, this, &Window::followScreen, Qt::UniqueConnection);
        followScreen(handle->screen());
    }
    // Only while the root has not appeared, so a repeated show does not repeat appearance calls.
    if (m_root && !m_root->isAppeared()) {
        // The root and every presentation not covered by a full-screen one above it.
        QList<ViewController *> chain;
        for (ViewController *vc = m_root; vc; vc = vc->presentedViewController())
            chain << vc;
        bool covered = false;
        // Walks from the top presentation down; each appears unless one above covers it. With
        // root, full-screen A, sheet B: B appears, A appears and, being full screen, covers the
        // root, which gets no appearance call. On the phone idiom every presentation covers the
        // one below.
        for (int i = chain.size() - 1; i >= 0; --i) {
            if (!covered) {
                chain[i]->beginAppearance(true, false);
                chain[i]->endAppearance(false);
            }
            // i > 0 because the root has nothing below it to cover.
            if (i > 0
                && (chain[i]->modalPresentationStyle() == ViewController::ModalPresentationStyle::FullScreen
                    || currentIdiom() == Idiom::Phone))
                covered = true;
        }
    }
    updateLayers();
    emit shown();
}

bool Window::eventFilter(QObject *watched, QEvent *event)
{
    // Every child widget of the content layer, the root's view included, is made to fill it on
    // each resize.
    if (watched == m_layers[int(Layer::Content)] && event->type() == QEvent::Resize) {
        for (QObject *child : m_layers[int(Layer::Content)]->children())
            if (child->isWidgetType())
                static_cast<QWidget *>(child)->setGeometry(m_layers[int(Layer::Content)]->rect());
    }
    // Showing or hiding the lock widget itself updates the lock layer and the input of the layers
    // under it.
    if (watched == m_lockWidget
        && (event->type() == QEvent::Show || event->type() == QEvent::Hide || event->type() == QEvent::HideToParent
            || event->type() == QEvent::ShowToParent))
        updateLayers();
    // Events are never consumed here.
    return QWidget::eventFilter(watched, event);
}

} // namespace ui
