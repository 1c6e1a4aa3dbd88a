/*
 * Turns left-button mouse drags on one widget into a pan gesture, reported through the action
 * signal on each state change. The event filter installed in the constructor consumes presses,
 * moves and releases while enabled. A press arms it; a movement beyond hysteresis() asks
 * shouldBegin, then the gesture goes Began, Changed on each further move and Ended on release.
 * translation() is the current point less the origin, both in global coordinates, and the velocity
 * comes from the time between moves.
 */
#include "platform/ui/controls/PanGestureRecognizer.h"

#include <QMouseEvent>
#include <QWidget>

#include <cmath>

namespace ui {

PanGestureRecognizer::PanGestureRecognizer(QWidget *view)
    : QObject(view)
    , m_view(view)
{
    // Also the parent, so the filter is destroyed along with the view.
    view->installEventFilter(this);
}

void PanGestureRecognizer::setEnabled(bool enabled)
{
    m_enabled = enabled;
    // Disabling mid-gesture reports Cancelled first, then resets quietly to Possible with no
    // further action.
    if (!enabled && (m_state == State::Began || m_state == State::Changed))
        setState(State::Cancelled);
    if (!enabled) {
        m_pressed = false;
        m_state = State::Possible;
    }
}

QPointF PanGestureRecognizer::translation() const
{
    return m_current - m_origin;
}

void PanGestureRecognizer::setTranslation(const QPointF &translation)
{
    // Moving the origin keeps the current point, so setTranslation({0, 0}) makes later
    // translations count from here.
    m_origin = m_current - translation;
}

void PanGestureRecognizer::setState(State state)
{
    m_state = state;
    // The state is set before the emit, so handlers read the new state; Changed emits on every
    // move.
    emit action(this);
}

bool PanGestureRecognizer::eventFilter(QObject *watched, QEvent *event)
{
    // Events pass through untouched while disabled.
    if (watched != m_view || !m_enabled)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() != Qt::LeftButton)
            break;
        m_pressed = true;
        m_state = State::Possible;
        m_origin = m_current = e->globalPosition();
        m_velocity = {};
        m_moveClock.start();
        // The press is consumed, so the view itself never sees it.
        return true;
    }
    case QEvent::MouseMove: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (!m_pressed || !(e->buttons() & Qt::LeftButton))
            break;
        const QPointF point = e->globalPosition();
        // Time since the last move in seconds, at least 1 ms, so a zero interval cannot divide by
        // zero.
        const double seconds = std::max<qint64>(m_moveClock.restart(), 1) / 1000.0;
        m_velocity = (point - m_current) / seconds;
        m_current = point;
        if (m_state == State::Possible) {
            const QPointF moved = m_current - m_origin;
            // Manhattan distance: a move of (3, 4) counts as 7 against hysteresis().
            if (std::abs(moved.x()) + std::abs(moved.y()) < hysteresis())
                return true;
            // The decision looks at the whole movement since the press.
            m_velocity = moved / std::max(seconds, 0.001);
            // When shouldBegin is set and refuses, the gesture fails and ignores further moves
            // until the next press, since m_pressed is cleared.
            if (shouldBegin && !shouldBegin(this)) {
                m_state = State::Failed;
                m_pressed = false;
                return true;
            }
            setState(State::Began);
            return true;
        }
        if (m_state == State::Began || m_state == State::Changed)
            setState(State::Changed);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() != Qt::LeftButton || !m_pressed)
            break;
        m_pressed = false;
        m_current = e->globalPosition();
        if (m_state == State::Began || m_state == State::Changed)
            setState(State::Ended);
        // After release the state returns to Possible, including from Failed, ready for the next
        // press.
        m_state = State::Possible;
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ui
