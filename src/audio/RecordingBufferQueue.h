#pragma once

#include <QByteArray>
#include <QMutex>
#include <QWaitCondition>

#include <deque>
#include <optional>

// The ordered list of captured PCM blocks shared by the MP3 recorder (which appends) and the
// encode operation (which takes from the head). One lock guards every access. No size limit.
class RecordingBufferQueue {
public:
    void append(QByteArray block);
    std::optional<QByteArray> takeFirst();
    // Waits up to ms for a block or a wake-up; answers the block taken, if any.
    std::optional<QByteArray> takeFirst(int ms);
    void removeAllObjects();
    void wakeAll();
    qsizetype count() const;
    bool isEmpty() const { return count() == 0; }

private:
    mutable QMutex m_mutex;
    QWaitCondition m_changed;
    std::deque<QByteArray> m_blocks;
};
