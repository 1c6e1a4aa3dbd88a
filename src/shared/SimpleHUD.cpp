/*
 * Keeps at most one HUD, tracked by a file-level QPointer. show() creates it over the key window's
 * HUD layer, or as its own frameless top-level window, and starts a 0.2 s single-shot timer whose
 * start() adds the box and spinner. dismiss() stops that timer, hides the HUD and deletes it
 * later. An event filter keeps it the size of its layer, and resizeEvent keeps the box centred.
 */
#include "shared/SimpleHUD.h"

#include "platform/ui/look/Screen.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/presentation/ActivityIndicator.h"

#include <QEvent>
#include <QPainter>
#include <QTimer>

namespace {

// A QPointer, so it reads null once the HUD is deleted, not only after dismiss().
QPointer<SimpleHUD> g_shown;

class Box : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // An alpha of 153 out of 255 is the 0.6 black described in the header.
        painter.setBrush(QColor(0, 0, 0, 153));
        painter.drawRoundedRect(rect(), 10, 10);
    }
};

} // namespace

SimpleHUD::SimpleHUD(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("simpleHUD"));
    m_startTimer = new QTimer(this);
    m_startTimer->setSingleShot(true);
    m_startTimer->setInterval(200);
    connect(m_startTimer, &QTimer::timeout, this, &SimpleHUD::start);
}

SimpleHUD *SimpleHUD::current()
{
    return g_shown;
}

void SimpleHUD::show()
{
    if (g_shown)
        return;
    SimpleHUD *hud = nullptr;
    ui::Window *window = ui::Window::keyWindow();
    if (window) {
        QWidget *layer = window->layer(ui::Window::Layer::HUD);
        hud = new SimpleHUD(layer);
        hud->setGeometry(layer->rect());
        // Filtering the layer's events lets the HUD follow the layer's resizes; Qt drops the
        // filter when the HUD is destroyed.
        layer->installEventFilter(hud);
    } else {
        // No app window: a frameless window of its own, the size of the screen.
        hud = new SimpleHUD(nullptr);
        hud->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        hud->setAttribute(Qt::WA_TranslucentBackground);
        hud->resize(ui::screenSize());
    }
    g_shown = hud;
    hud->QWidget::show();
    if (window)
        window->updateLayers();
    hud->m_startTimer->start();
}

void SimpleHUD::dismiss()
{
    SimpleHUD *hud = g_shown;
    if (!hud)
        return;
    g_shown = nullptr;
    hud->m_startTimer->stop();
    hud->hide();
    if (ui::Window *window = ui::Window::windowOf(hud))
        window->updateLayers();
    hud->deleteLater();
}

void SimpleHUD::start()
{
    // This stops a second box from being built if start() is called directly as well as by the
    // timer.
    if (m_box)
        return;
    m_box = new Box(this);
    m_box->setObjectName(QStringLiteral("simpleHUDBox"));
    m_box->resize(100, 100);
    auto *indicator = new ui::ActivityIndicator(m_box, 37);
    indicator->setColor(Qt::white);
    indicator->resize(indicator->sizeHint());
    // The box is 100 x 100, so 50 is its centre and the spinner sits in the middle whatever its
    // size hint is.
    indicator->move(50 - indicator->width() / 2, 50 - indicator->height() / 2);
    indicator->startAnimating();
    centreBox();
    m_box->show();
}

void SimpleHUD::centreBox()
{
    if (m_box)
        m_box->move((width() - m_box->width()) / 2, (height() - m_box->height()) / 2);
}

bool SimpleHUD::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void SimpleHUD::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    centreBox();
}
