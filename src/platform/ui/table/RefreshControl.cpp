/*
 * Draws a pull-to-refresh spinner of twelve ticks: ticks appear as the pull distance grows, and
 * while refreshing, when table animations are enabled, a timer turns a bright tick around the
 * ring. beginRefreshing and endRefreshing toggle the state, tell the owning table and emit
 * refreshingChanged; beginning also emits valueChanged and calls the action.
 */
#include "platform/ui/table/RefreshControl.h"

#include "platform/ui/table/TableView.h"

#include <QPainter>
#include <QPointer>
#include <QTimerEvent>

#include <cmath>

namespace ui {

namespace {
constexpr int kTicks = 12;
// One step every 80 ms, so a full turn takes 960 ms.
constexpr int kSpinMs = 80;
} // namespace

RefreshControl::RefreshControl(QWidget *parent)
    : QWidget(parent)
    , m_tint(0x8e, 0x8e, 0x93)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

RefreshControl::~RefreshControl() = default;

void RefreshControl::setTintColor(const QColor &color)
{
    m_tint = color;
    update();
}

void RefreshControl::beginRefreshing()
{
    if (m_refreshing)
        return;
    m_refreshing = true;
    m_pull = kTriggerDistance;
    if (TableView::animationsEnabled())
        m_timer = startTimer(kSpinMs);
    if (m_table)
        m_table->refreshControlChanged();
    update();
    // A refreshingChanged handler may delete the control, so nothing after the emit touches it
    // once the guard is null.
    QPointer<RefreshControl> self(this);
    emit refreshingChanged(true);
    if (!self)
        return;
    emit valueChanged();
    if (self && m_action)
        m_action();
}

void RefreshControl::endRefreshing()
{
    if (!m_refreshing)
        return;
    m_refreshing = false;
    m_pull = 0;
    if (m_timer) {
        killTimer(m_timer);
        m_timer = 0;
    }
    if (m_table)
        m_table->refreshControlChanged();
    update();
    emit refreshingChanged(false);
}

void RefreshControl::setPullDistance(int distance)
{
    if (m_pull == distance)
        return;
    m_pull = distance;
    update();
}

void RefreshControl::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_timer) {
        m_phase = (m_phase + 1) % kTicks;
        update();
    }
}

void RefreshControl::paintEvent(QPaintEvent *)
{
    // A spinner of ticks: drawn in as the pull grows, turning while refreshing.
    const int shown = m_refreshing ? kTicks : std::min(kTicks, m_pull * kTicks / kTriggerDistance);
    if (shown <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    for (int i = 0; i < shown; ++i) {
        QColor c = m_tint;
        if (m_refreshing)
            c.setAlphaF(0.25 + 0.75 * double((i - m_phase + kTicks) % kTicks) / (kTicks - 1));
        p.save();
        p.rotate(-90 + i * 360.0 / kTicks);
        p.setPen(QPen(c, 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(6, 0), QPointF(11, 0));
        p.restore();
    }
}

} // namespace ui
