/*
 * A one-shot or repeating timer kept as an absolute UTC fire date over a single-shot QTimer that
 * is re-armed after each timeout; setting the date, pausing and resuming all just move that date.
 * A date more than a day away is reached in steps of at most a day. Once invalidated, by
 * invalidate or after a one-shot fires, it no longer fires or moves.
 */
#include "platform/foundation/Timer.h"

#include <algorithm>
#include <limits>

namespace foundation {

namespace {
// QTimer takes an int of milliseconds; a later date is reached in steps of this.
constexpr qint64 MaxStepMs = 24LL * 3600 * 1000;
} // namespace

Timer::Timer(double intervalSeconds, bool repeats, std::function<void()> fire, QObject *parent)
    : QObject(parent)
    , m_interval(std::max(0.0, intervalSeconds))
    , m_repeats(repeats)
    , m_fire(std::move(fire))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &Timer::timeout);
    // The first firing is one interval after construction; a negative interval was clamped to 0.
    m_fireDate = QDateTime::currentDateTimeUtc().addMSecs(qint64(m_interval * 1000));
    arm();
}

Timer::~Timer() = default;

QDateTime Timer::distantFuture()
{
    return QDateTime(QDate(4001, 1, 1), QTime(0, 0), Qt::UTC);
}

QDateTime Timer::fireDate() const
{
    return m_valid ? m_fireDate : QDateTime();
}

void Timer::setFireDate(const QDateTime &date)
{
    if (!m_valid || !date.isValid())
        return;
    m_fireDate = date.toUTC();
    arm();
}

void Timer::fire()
{
    if (!m_valid)
        return;
    m_fireDate = QDateTime::currentDateTimeUtc();
    arm();
}

void Timer::invalidate()
{
    m_valid = false;
    m_timer.stop();
    m_fire = nullptr;
}

void Timer::pauseTimer()
{
    setFireDate(distantFuture());
}

void Timer::resumeTimer()
{
    setFireDate(QDateTime::currentDateTimeUtc());
}

void Timer::resumeTimerAfterTimeInterval(double seconds)
{
    setFireDate(QDateTime::currentDateTimeUtc().addMSecs(qint64(std::max(0.0, seconds) * 1000)));
}

void Timer::arm()
{
    const qint64 ms = QDateTime::currentDateTimeUtc().msecsTo(m_fireDate);
    // A past date clamps to 0 and fires on the next turn of the event loop.
    m_timer.start(int(std::clamp<qint64>(ms, 0, MaxStepMs)));
}

void Timer::timeout()
{
    if (!m_valid)
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (now.msecsTo(m_fireDate) > 0) { // a step towards a far date
        arm();
        return;
    }
    if (m_repeats) {
        // Missed periods are skipped: with an interval of 1 s and now 2.5 s past the date, behind
        // is 2500, so the date moves 3000 ms to 0.5 s ahead, with one call for them all; the step
        // is at least 1 ms.
        const qint64 step = std::max<qint64>(1, qint64(m_interval * 1000));
        const qint64 behind = m_fireDate.msecsTo(now);
        m_fireDate = m_fireDate.addMSecs((behind / step + 1) * step);
        arm();
    } else {
        m_valid = false;
    }
    auto fire = m_fire; // the callback may invalidate or delete the timer
    if (!m_valid)
        m_fire = nullptr;
    if (fire)
        fire();
}

void releaseTimer(QPointer<Timer> &timer)
{
    // deleteLater, so a timer released from inside its own callback is not deleted under it.
    if (Timer *t = timer.data()) {
        t->invalidate();
        t->deleteLater();
    }
    timer.clear();
}

} // namespace foundation
