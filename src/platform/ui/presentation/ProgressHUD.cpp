/*
 * Shows a HUD panel centred over a target view, on the window's HUD layer when the view is in a
 * Window. A file-level list records HUDs between show() and hide() for visibleHUDs(). followView
 * recomputes geometry on every content change and on the view's resize and move, caught by an
 * event filter. Fades run through a temporary opacity effect, and a generation counter lets a
 * later show() or hide() void the end of an earlier hide.
 */
#include "platform/ui/presentation/ProgressHUD.h"

#include "platform/ui/presentation/ActivityIndicator.h"
#include "platform/ui/look/Animations.h"
#include "platform/ui/app/Window.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

namespace {
// Registry of HUDs between show() and hide(), in the order first shown; QPointer entries read as
// null once their HUD is deleted.
QList<QPointer<ProgressHUD>> &showing()
{
    static QList<QPointer<ProgressHUD>> huds;
    return huds;
}

// The effect replaces any earlier graphics effect and is removed when the animation finishes,
// before done runs.
void fade(QWidget *widget, qreal from, qreal to, std::function<void()> done)
{
    auto *effect = new QGraphicsOpacityEffect(widget);
    widget->setGraphicsEffect(effect);
    auto *animation = new QPropertyAnimation(effect, "opacity");
    animation->setDuration(Animations::fadeDuration());
    animation->setStartValue(from);
    animation->setEndValue(to);
    QPointer<QWidget> guard = widget;
    QObject::connect(animation, &QAbstractAnimation::finished, widget, [guard, done] {
        if (guard)
            guard->setGraphicsEffect(nullptr);
        done();
    });
    Animations::start(animation);
}
} // namespace

ProgressHUD::ProgressHUD(QWidget *view)
    : QWidget(nullptr)
    , m_view(view)
{
    setObjectName(QStringLiteral("progressHUD"));
    m_bezel = new QWidget(this);
    m_bezel->setObjectName(QStringLiteral("hudBezel"));
    auto *layout = new QVBoxLayout(m_bezel);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);
    m_indicator = new ActivityIndicator(m_bezel);
    m_label = new QLabel(m_bezel);
    m_label->setObjectName(QStringLiteral("hudLabel"));
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    QFont font = m_label->font();
    font.setPixelSize(16);
    font.setBold(true);
    m_label->setFont(font);
    m_label->hide();
    layout->addWidget(m_indicator, 0, Qt::AlignHCenter);
    layout->addWidget(m_label);
    QWidget::hide();

    // Built without a parent first, then moved onto the window's HUD layer, or onto the view
    // itself when it sits in no Window.
    Window *window = Window::windowOf(view);
    setParent(window ? window->layer(Window::Layer::HUD) : view);
    // Hidden again explicitly after reparenting so it stays hidden until show().
    QWidget::hide();
    if (view)
        view->installEventFilter(this);
    applyLook();
}

ProgressHUD::~ProgressHUD()
{
    showing().removeAll(QPointer<ProgressHUD>(this));
}

ProgressHUD *ProgressHUD::showHUDAddedTo(QWidget *view, bool animated)
{
    auto *hud = new ProgressHUD(view);
    hud->show(animated);
    return hud;
}

void ProgressHUD::setLabelText(const QString &text)
{
    m_label->setText(text);
    // An empty text hides the label, which also drops the bezel's minimum width in followView from
    // 140 to 90.
    m_label->setVisible(!text.isEmpty());
    followView();
}

QString ProgressHUD::labelText() const
{
    return m_label->text();
}

QPushButton *ProgressHUD::setCancelButton(const QString &title, std::function<void()> cancel)
{
    if (!m_cancel) {
        m_cancel = new QPushButton(m_bezel);
        m_cancel->setObjectName(QStringLiteral("hudCancel"));
        m_bezel->layout()->addWidget(m_cancel);
        m_bezel->layout()->setAlignment(m_cancel, Qt::AlignHCenter);
        // Shown now (not later from the queue), so the bezel is sized with it below.
        m_cancel->show();
    }
    m_cancel->setText(title);
    // Drops this HUD's earlier click handler, so calling again replaces the cancel action instead
    // of adding a second one.
    m_cancel->disconnect(this);
    connect(m_cancel, &QPushButton::clicked, this, [this, cancel] {
        // The HUD hides before cancel runs.
        hide(true);
        if (cancel)
            cancel();
    });
    followView();
    return m_cancel;
}

void ProgressHUD::setMode(Mode mode)
{
    m_mode = mode;
    m_indicator->setVisible(mode == Mode::Indeterminate);
    followView();
}

void ProgressHUD::setContentColor(const QColor &color)
{
    m_contentColor = color;
    applyLook();
}

void ProgressHUD::setBackgroundViewColor(const QColor &color, qreal alpha)
{
    m_backgroundColor = color;
    // Alpha is clamped to 0..1 and overrides the colour's own alpha.
    m_backgroundColor.setAlphaF(qBound(0.0, alpha, 1.0));
    update();
}

void ProgressHUD::setSolidBezel(bool solid)
{
    m_solid = solid;
    applyLook();
}

void ProgressHUD::setBezelColor(const QColor &color)
{
    m_bezelColor = color;
    applyLook();
}

void ProgressHUD::applyLook()
{
    QPalette pal = m_label->palette();
    pal.setColor(QPalette::WindowText, m_contentColor);
    m_label->setPalette(pal);
    m_indicator->setColor(m_contentColor);
    update();
}

void ProgressHUD::show(bool animated)
{
    // A HUD whose view is gone never shows.
    if (!m_view)
        return;
    const bool wasShowing = m_showing;
    m_showing = true;
    // Bumping the generation voids the end of a hide fade still running.
    ++m_generation;
    if (!wasShowing)
        showing() << this;
    if (m_mode == Mode::Indeterminate)
        m_indicator->startAnimating();
    followView();
    QWidget::show();
    raise();
    if (Window *window = Window::windowOf(this))
        window->updateLayers();
    // Only a HUD that was not already showing fades in.
    if (!wasShowing && animated && Animations::enabled() && isVisible())
        fade(this, 0.0, 1.0, [] {});
}

void ProgressHUD::hide(bool animated)
{
    if (!m_showing)
        return;
    m_showing = false;
    showing().removeAll(QPointer<ProgressHUD>(this));
    // done acts only if no show() or hide() came after this call, checked through the generation;
    // it stops the indicator, hides, and deletes the HUD when removeOnHide is set.
    const quint64 generation = ++m_generation;
    QPointer<ProgressHUD> self = this;
    auto done = [self, generation] {
        if (!self || self->m_generation != generation)
            return;
        self->m_indicator->stopAnimating();
        self->QWidget::hide();
        if (Window *window = Window::windowOf(self))
            window->updateLayers();
        if (self->m_removeOnHide)
            self->deleteLater();
    };
    if (animated && Animations::enabled() && isVisible())
        fade(this, 1.0, 0.0, done);
    else
        done();
}

QList<ProgressHUD *> ProgressHUD::visibleHUDs()
{
    QList<ProgressHUD *> out;
    for (const auto &hud : std::as_const(showing()))
        if (hud)
            out << hud.data();
    return out;
}

void ProgressHUD::followView()
{
    if (!m_view || !parentWidget())
        return;
    QRect area = m_view->rect();
    // On a window layer, the view's origin is mapped to the top-level window and then, unless the
    // layer is the window itself, into the layer's coordinates.
    if (parentWidget() != m_view)
        area.moveTopLeft(m_view->mapTo(window(), QPoint(0, 0)));
    if (parentWidget() != m_view && !parentWidget()->isWindow())
        area.moveTopLeft(parentWidget()->mapFrom(window(), area.topLeft()));
    setGeometry(area);
    // Example: a 300 x 200 view and a 120 x 110 hint with a visible label give 140 x 110 (bounded
    // by 260 x 200), placed at (80, 45).
    const QSize bezel = m_bezel->sizeHint()
                            .expandedTo(QSize(m_label->isVisible() ? 140 : 90, 90))
                            .boundedTo(QSize(qMax(90, width() - 40), qMax(90, height())));
    m_bezel->setGeometry(QRect(QPoint((width() - bezel.width()) / 2, (height() - bezel.height()) / 2), bezel));
    if (Window *w = Window::windowOf(this); w && m_showing)
        w->updateLayers();
}

void ProgressHUD::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_backgroundColor.alpha() > 0)
        painter.fillRect(rect(), m_backgroundColor);
    // Without a set colour the bezel is light grey at 0.85 alpha; a solid bezel is forced opaque,
    // even when a set colour has its own alpha.
    QColor bezel = m_bezelColor.isValid() ? m_bezelColor : QColor(235, 235, 235);
    if (!m_solid && !m_bezelColor.isValid())
        bezel.setAlphaF(0.85);
    if (m_solid)
        bezel.setAlpha(255);
    painter.setPen(Qt::NoPen);
    painter.setBrush(bezel);
    painter.drawRoundedRect(m_bezel->geometry(), 8, 8);
}

bool ProgressHUD::eventFilter(QObject *watched, QEvent *event)
{
    // Only resize and move of the target view trigger relayout; every event still goes on to the
    // base filter.
    if (watched == m_view && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        followView();
    return QWidget::eventFilter(watched, event);
}

} // namespace ui
