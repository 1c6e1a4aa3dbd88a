/*
 * Keeps a process-wide on/off flag, read from the environment during static initialisation, and a
 * count of animations started through start(). Durations are 0 while the flag is off. start counts
 * each animation until it stops or is destroyed. waitForIdle runs the event loop until that count
 * reaches zero or the deadline passes.
 */
#include "platform/ui/look/Animations.h"

#include <QAbstractAnimation>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPropertyAnimation>
#include <QThread>

#include <memory>

namespace ui {

namespace {
bool g_enabled = Animations::enabledAtStart();
int g_running = 0;
} // namespace

bool Animations::enabledAtStart()
{
    const QByteArray value = qgetenv("MURMELO_ANIMATIONS");
    // Any other value, including an unset variable, leaves animations on.
    return !(value == "0" || value == "off" || value == "false");
}

void Animations::setEnabled(bool enabled)
{
    g_enabled = enabled;
}
bool Animations::enabled()
{
    return g_enabled;
}
int Animations::slideDuration()
{
    return g_enabled ? 250 : 0;
}
int Animations::fadeDuration()
{
    return g_enabled ? 180 : 0;
}

void Animations::start(QAbstractAnimation *animation)
{
    ++g_running;
    // An animation goes with the object it animates.
    if (auto *property = qobject_cast<QPropertyAnimation *>(animation);
        property && !property->parent() && property->targetObject())
        property->setParent(property->targetObject());
    // Counted until it stops (or goes away without stopping).
    auto counted = std::make_shared<bool>(true);
    auto release = [counted] {
        if (*counted) {
            *counted = false;
            --g_running;
        }
    };
    QObject::connect(animation, &QAbstractAnimation::stateChanged, [release](QAbstractAnimation::State state) {
        if (state == QAbstractAnimation::Stopped)
            release();
    });
    QObject::connect(animation, &QObject::destroyed, release);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

int Animations::runningCount()
{
    return g_running;
}

bool Animations::waitForIdle(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (g_running > 0 && !deadline.hasExpired()) {
        // Events are processed for up to 20 ms per pass, with a 2 ms sleep in between so the loop
        // does not spin.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    // One more pass runs even when the loop never ran or the deadline expired, then the result is
    // read from the count.
    QCoreApplication::processEvents();
    return g_running == 0;
}

} // namespace ui
