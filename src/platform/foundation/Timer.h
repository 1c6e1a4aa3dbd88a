#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace foundation {

// A timer with a fire date, on the thread that made it. A repeating timer's next fire date is
// the previous one plus the interval (never in the past). Once invalidated it never fires
// again and every other call does nothing. Firing runs the callback from the event loop.
class Timer : public QObject {
    Q_OBJECT
public:
    // Starts at once: the first firing is interval seconds from now.
    Timer(double intervalSeconds, bool repeats, std::function<void()> fire, QObject *parent = nullptr);
    ~Timer() override;

    double timeInterval() const { return m_interval; }
    bool repeats() const { return m_repeats; }
    bool isValid() const { return m_valid; }
    // An invalid QDateTime once invalidated.
    QDateTime fireDate() const;
    void setFireDate(const QDateTime &date);
    // Fires now (from the event loop); a one-shot timer is then invalid.
    void fire();
    void invalidate();

    // The next firing moves to the distant future.
    void pauseTimer();
    // Fires at once.
    void resumeTimer();
    // Fires seconds from now.
    void resumeTimerAfterTimeInterval(double seconds);

    // The date pauseTimer sets.
    static QDateTime distantFuture();

private:
    void arm();
    void timeout();

    double m_interval;
    bool m_repeats;
    bool m_valid = true;
    std::function<void()> m_fire;
    QDateTime m_fireDate;
    QTimer m_timer;
};

// Invalidates the timer and lets it go (deleted from the event loop, so a timer may be let go
// from its own callback); the pointer is cleared. Nothing happens to a null pointer.
void releaseTimer(QPointer<Timer> &timer);

} // namespace foundation
