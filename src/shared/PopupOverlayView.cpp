/*
 * Shows an overlay over the top screen in steps. show() records the target, and 0.1 s later
 * showInNextRunLoop() snapshots it into renderImageView and reparents the overlay onto it. It then
 * shrinks the snapshot to 90 % behind a veil rising to 0.4 opacity while handleView slides in from
 * below. hideAnimated() plays this in reverse and detaches the overlay, and
 * willRotateToOrientation() detaches it at once and shows it again after the rotation.
 * layoutParts() keeps the four parts at the overlay's full rect, and with animations off every
 * step jumps straight to its end state.
 */
#include "shared/PopupOverlayView.h"

#include "shared/ImageCategory.h"
#include "platform/foundation/Dispatch.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/look/Animations.h"
#include "platform/ui/navigation/ViewController.h"

#include <QGraphicsOpacityEffect>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>

namespace {

// Gives the key window's root screen view, or the bare window when there is no root, or null with
// no key window; it is used only to size a new overlay.
QWidget *keyRootView()
{
    ui::Window *window = ui::Window::keyWindow();
    ui::ViewController *root = window ? window->rootViewController() : nullptr;
    return root ? root->view() : window;
}

// Uses the same fallback as keyRootView but for the top-most screen, which is the one the overlay
// covers.
QWidget *topView()
{
    ui::Window *window = ui::Window::keyWindow();
    ui::ViewController *top = window ? window->topViewController() : nullptr;
    return top ? top->view() : window;
}

// When animations are off every delay becomes 0 ms, so 0.1 gives 100 ms normally and 0 otherwise.
int ms(double seconds)
{
    return ui::Animations::enabled() ? int(seconds * 1000) : 0;
}

} // namespace

PopupOverlayView *PopupOverlayView::popupView()
{
    QWidget *root = keyRootView();
    // With no key window the overlay starts at 320 x 480; show() resizes it to its target anyway.
    return new PopupOverlayView(root ? root->size() : QSize(320, 480));
}

PopupOverlayView::PopupOverlayView(const QSize &size, QWidget *parent)
    : QWidget(parent)
{
    resize(size);
    m_blackView = new QWidget(this);
    m_blackView->setObjectName(QStringLiteral("blackView"));
    m_blackView->setStyleSheet(QStringLiteral("background: black;"));
    m_blackView->setAttribute(Qt::WA_StyledBackground);
    m_renderImageView = new QLabel(this);
    m_renderImageView->setObjectName(QStringLiteral("renderImageView"));
    m_renderImageView->setScaledContents(true);
    m_blackTransparentView = new QWidget(this);
    m_blackTransparentView->setObjectName(QStringLiteral("blackTransparentView"));
    m_blackTransparentView->setStyleSheet(QStringLiteral("background: black;"));
    m_blackTransparentView->setAttribute(Qt::WA_StyledBackground);
    // The veil's opacity lives in this effect, not in the widget; setVeil, veilOpacity and both
    // animations cast graphicsEffect() back to QGraphicsOpacityEffect, so it has to stay this
    // type.
    auto *veil = new QGraphicsOpacityEffect(m_blackTransparentView);
    veil->setOpacity(0.0);
    m_blackTransparentView->setGraphicsEffect(veil);
    m_handleView = new QWidget(this);
    m_handleView->setObjectName(QStringLiteral("handleView"));
    // Every part covers the whole overlay; the animations move renderImageView and handleView away
    // from this, and each re-layout resets them.
    layoutParts();
}

PopupOverlayView::~PopupOverlayView() = default;

double PopupOverlayView::veilOpacity() const
{
    return static_cast<QGraphicsOpacityEffect *>(m_blackTransparentView->graphicsEffect())->opacity();
}

void PopupOverlayView::setVeil(double opacity)
{
    static_cast<QGraphicsOpacityEffect *>(m_blackTransparentView->graphicsEffect())->setOpacity(opacity);
}

void PopupOverlayView::layoutParts()
{
    const QRect all(QPoint(0, 0), size());
    m_blackView->setGeometry(all);
    m_renderImageView->setGeometry(all);
    m_blackTransparentView->setGeometry(all);
    m_handleView->setGeometry(all);
}

void PopupOverlayView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutParts();
}

QWidget *PopupOverlayView::targetView() const
{
    // m_target is a QPointer: if the remembered view is deleted during the 0.1 s wait, the overlay
    // falls back to whatever is on top now.
    return m_target ? m_target.data() : topView();
}

QImage PopupOverlayView::imageWithView(QWidget *view)
{
    const qreal scale = ImageCategory::screenScale();
    QImage image(view->size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    view->render(&image);
    return image;
}

void PopupOverlayView::show()
{
    // The target is fixed here, so the deferred step covers the screen that was on top at the time
    // of the call.
    m_target = topView();
    if (!m_target)
        return;
    resize(m_target->size());
    // Passing this as context drops the deferred call if the overlay is destroyed first.
    foundation::Dispatch::after(ms(0.1), this, [this] { showInNextRunLoop(); });
}

void PopupOverlayView::showInNextRunLoop()
{
    QWidget *view = targetView();
    if (!view)
        return;
    hide(); // not part of its own snapshot
    m_renderImageView->setPixmap(QPixmap::fromImage(imageWithView(view)));
    setParent(view);
    resize(view->size());
    layoutParts();
    setVeil(0.0);
    // After layoutParts the handle is as large as the overlay, so this start point puts its top
    // edge at the overlay's bottom: for 320 x 480 it moves to (0, 480), just off screen.
    const QPoint low(width() / 2, int(1.5 * m_handleView->height()));
    m_handleView->move(low - QPoint(m_handleView->width() / 2, m_handleView->height() / 2));
    QWidget::show();
    raise();
    m_shown = true;

    const QRect full = rect();
    // The snapshot shrinks to 90 % about the centre; for example 320 x 480 becomes 288 x 432 at
    // (16, 24).
    const QSize shrunk(int(full.width() * 0.9), int(full.height() * 0.9));
    const QRect small(QPoint((full.width() - shrunk.width()) / 2, (full.height() - shrunk.height()) / 2), shrunk);
    // QRect::center rounds down, giving (159, 239) for 320 x 480, and the +1 makes a full-size
    // handle land at (0, 0) for even sizes.
    const QPoint centre = full.center() - QPoint(m_handleView->width() / 2, m_handleView->height() / 2) + QPoint(1, 1);
    if (!ui::Animations::enabled()) {
        setVeil(0.4);
        m_renderImageView->setGeometry(small);
        m_handleView->move(centre);
        return;
    }
    // Veil and snapshot animate for 0.3 s while the handle waits 0.1 s and then slides for 0.4 s,
    // so the whole entrance lasts 0.5 s.
    auto *group = new QParallelAnimationGroup;
    auto *veil = new QPropertyAnimation(m_blackTransparentView->graphicsEffect(), "opacity");
    veil->setDuration(300);
    veil->setEndValue(0.4);
    auto *snapshot = new QPropertyAnimation(m_renderImageView, "geometry");
    snapshot->setDuration(300);
    snapshot->setEndValue(small);
    auto *slide = new QSequentialAnimationGroup;
    slide->addPause(100);
    auto *up = new QPropertyAnimation(m_handleView, "pos");
    up->setDuration(400);
    up->setEndValue(centre);
    slide->addAnimation(up);
    group->addAnimation(veil);
    group->addAnimation(snapshot);
    group->addAnimation(slide);
    ui::Animations::start(group);
}

void PopupOverlayView::hideAnimated(bool animated)
{
    // m_shown is cleared before any animation runs, so a rotation during the hide does not bring
    // the overlay back.
    m_shown = false;
    if (!animated || !ui::Animations::enabled()) {
        setVeil(0.0);
        m_renderImageView->setGeometry(rect());
        setParent(nullptr);
        QWidget::hide();
        return;
    }
    // This is the same off-screen point the show starts from, now used as the handle's end point.
    const QPoint low(width() / 2 - m_handleView->width() / 2,
                     int(1.5 * m_handleView->height()) - m_handleView->height() / 2);
    // The hide reverses the show: the handle slides down for 0.4 s, then comes a 0.1 s pause, then
    // veil and snapshot return to full together for 0.3 s.
    auto *group = new QSequentialAnimationGroup;
    auto *down = new QPropertyAnimation(m_handleView, "pos");
    down->setDuration(400);
    down->setEndValue(low);
    group->addAnimation(down);
    group->addPause(100);
    auto *back = new QParallelAnimationGroup;
    auto *veil = new QPropertyAnimation(m_blackTransparentView->graphicsEffect(), "opacity");
    veil->setDuration(300);
    veil->setEndValue(0.0);
    auto *snapshot = new QPropertyAnimation(m_renderImageView, "geometry");
    snapshot->setDuration(300);
    snapshot->setEndValue(rect());
    back->addAnimation(veil);
    back->addAnimation(snapshot);
    group->addAnimation(back);
    // The overlay is detached only when the group finishes; the context object and the guard both
    // skip that step if the overlay is gone by then.
    QPointer<PopupOverlayView> self(this);
    connect(group, &QAbstractAnimation::finished, this, [self] {
        if (self) {
            self->setParent(nullptr);
            self->QWidget::hide();
        }
    });
    ui::Animations::start(group);
}

void PopupOverlayView::willRotateToOrientation(int, double duration)
{
    if (!m_shown)
        return;
    // The overlay leaves its target at once and its snapshot is reset to full size. After the
    // rotation's duration, showAgain() runs show(), which picks the current top screen and takes a
    // fresh snapshot at the new size.
    setParent(nullptr);
    QWidget::hide();
    m_renderImageView->setGeometry(rect());
    foundation::Dispatch::after(int(duration * 1000), this, [this] { showAgain(); });
}
