/*
 * Keeps the application's audio session as plain state behind one mutex. setCategory and setActive
 * store their arguments, log a Call holding the full state after the change, and always report
 * success. Readers take the same lock and get copies, and reset returns to a new process's state.
 * Record permission comes from an Environment backend when one is set, otherwise from the current
 * input provider, and the answer is delivered on a detached thread.
 */
#include "platform/media/session/AudioSession.h"

#include "platform/foundation/Environment.h"
#include "platform/media/input/AudioInput.h"

#include <algorithm>
#include <thread>

namespace media {

bool SystemRecordPermission::isGranted()
{
    // No provider at all counts as a refusal.
    const std::shared_ptr<AudioInputProvider> provider = AudioInputProvider::current();
    return provider && provider->inputAvailable();
}

AudioSession &AudioSession::sharedInstance()
{
    static AudioSession session;
    return session;
}

bool AudioSession::setCategory(Category category, CategoryOptions options, QString *)
{
    std::lock_guard lock(m_mutex);
    m_category = category;
    m_options = options;
    // Each Call records the whole state after the change, so a SetCategory entry carries the
    // active flag in force at that moment.
    m_calls.append(Call{Call::Kind::SetCategory, category, options, m_active});
    return true;
}

bool AudioSession::setActive(bool active, QString *)
{
    std::lock_guard lock(m_mutex);
    m_active = active;
    m_calls.append(Call{Call::Kind::SetActive, m_category, m_options, active});
    return true;
}

AudioSession::Category AudioSession::category() const
{
    std::lock_guard lock(m_mutex);
    return m_category;
}

AudioSession::CategoryOptions AudioSession::categoryOptions() const
{
    std::lock_guard lock(m_mutex);
    return m_options;
}

bool AudioSession::isActive() const
{
    std::lock_guard lock(m_mutex);
    return m_active;
}

QList<AudioSession::Call> AudioSession::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

// Counted from the log rather than kept apart, so reset brings both counts back to zero.
int AudioSession::setCategoryCount() const
{
    std::lock_guard lock(m_mutex);
    return int(
        std::count_if(m_calls.begin(), m_calls.end(), [](const Call &c) { return c.kind == Call::Kind::SetCategory; }));
}

int AudioSession::setActiveCount() const
{
    std::lock_guard lock(m_mutex);
    return int(
        std::count_if(m_calls.begin(), m_calls.end(), [](const Call &c) { return c.kind == Call::Kind::SetActive; }));
}

void AudioSession::reset()
{
    std::lock_guard lock(m_mutex);
    m_category = Category::SoloAmbient;
    m_options = {};
    m_active = false;
    m_calls.clear();
}

void AudioSession::requestRecordPermission(std::function<void(bool)> callback)
{
    std::shared_ptr<RecordPermission> permission = foundation::Environment::current().get<RecordPermission>();
    if (!permission)
        permission = std::make_shared<SystemRecordPermission>();
    // Device lists are read on the asking thread; the answer comes from elsewhere, as the
    // platform's does.
    const bool granted = permission->isGranted();
    // Detached: nothing waits for it, so whatever the callback captures must outlive the call.
    std::thread([granted, callback = std::move(callback)] {
        if (callback)
            callback(granted);
    }).detach();
}

bool AudioSession::isInputAvailable() const
{
    return AudioInputProvider::current()->inputAvailable();
}

} // namespace media
