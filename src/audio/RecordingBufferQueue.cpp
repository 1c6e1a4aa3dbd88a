/*
 * Keeps a locked first-in, first-out list of PCM blocks. append pushes to the back and wakes every
 * waiter on m_changed. Both takeFirst forms pop from the front under the same lock; the timed one
 * first sleeps on the condition when the list is empty. wakeAll lets a waiting taker return early.
 */
#include "audio/RecordingBufferQueue.h"

void RecordingBufferQueue::append(QByteArray block)
{
    QMutexLocker lock(&m_mutex);
    m_blocks.push_back(std::move(block));
    m_changed.wakeAll();
}

std::optional<QByteArray> RecordingBufferQueue::takeFirst()
{
    QMutexLocker lock(&m_mutex);
    if (m_blocks.empty())
        return std::nullopt;
    QByteArray block = std::move(m_blocks.front());
    m_blocks.pop_front();
    return block;
}

std::optional<QByteArray> RecordingBufferQueue::takeFirst(int ms)
{
    QMutexLocker lock(&m_mutex);
    // There is only one wait, with no loop. A wakeAll, a spurious wake-up or the deadline with
    // nothing appended all end in nullopt.
    if (m_blocks.empty())
        m_changed.wait(&m_mutex, QDeadlineTimer(ms));
    if (m_blocks.empty())
        return std::nullopt;
    QByteArray block = std::move(m_blocks.front());
    m_blocks.pop_front();
    return block;
}

void RecordingBufferQueue::removeAllObjects()
{
    QMutexLocker lock(&m_mutex);
    m_blocks.clear();
}

void RecordingBufferQueue::wakeAll()
{
    QMutexLocker lock(&m_mutex);
    m_changed.wakeAll();
}

qsizetype RecordingBufferQueue::count() const
{
    QMutexLocker lock(&m_mutex);
    return qsizetype(m_blocks.size());
}
