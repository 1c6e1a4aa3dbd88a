#pragma once

#include "platform/media/input/AudioInput.h"
#include "platform/media/input/LevelMeter.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QThread;

namespace media {

// Description of an audio stream, as the input queue is created with.
struct StreamDescription {
    double sampleRate = 0;
    quint32 formatID = 0;
    quint32 formatFlags = 0;
    quint32 bytesPerPacket = 0;
    quint32 framesPerPacket = 0;
    quint32 bytesPerFrame = 0;
    quint32 channelsPerFrame = 0;
    quint32 bitsPerChannel = 0;
};

constexpr quint32 kLinearPCMFormatFlagIsFloat = 1u << 0;
constexpr quint32 kLinearPCMFormatFlagIsBigEndian = 1u << 1;
constexpr quint32 kLinearPCMFormatFlagIsSignedInteger = 1u << 2;
constexpr quint32 kLinearPCMFormatFlagIsPacked = 1u << 3;

// A recording queue over an AudioInput. The client allocates buffers and enqueues them; the
// queue fills enqueued buffers with captured audio and hands each full buffer to the input
// call-back on the queue's own thread. A buffer comes back only when the client enqueues it
// again. While no buffer is enqueued, captured audio waits in a bounded internal store; what
// does not fit there is dropped and counted (droppedBytes()).
//
// Supported stream: linear PCM, signed 16-bit, packed, little-endian, any rate and channel count.
class AudioInputQueue {
public:
    struct Buffer {
        QByteArray audioData; // capacity bytes
        quint32 audioDataByteSize = 0;
        quint32 packetDescriptionCount = 0; // packets held (frames for PCM)
        quint32 capacity() const { return quint32(audioData.size()); }
        char *data() { return audioData.data(); }
    };

    // Runs on the queue's thread, one buffer at a time.
    using InputCallback = std::function<void(AudioInputQueue *queue, Buffer *buffer)>;
    // Runs on a thread of the input when capture ends by itself (the device went away).
    using ErrorCallback = std::function<void(const QString &message)>;

    // The input comes from provider (AudioInputProvider::current() when null) at start().
    AudioInputQueue(const StreamDescription &format, InputCallback callback,
                    std::shared_ptr<AudioInputProvider> provider = nullptr, const QString &deviceId = QString());
    ~AudioInputQueue();

    AudioInputQueue(const AudioInputQueue &) = delete;
    AudioInputQueue &operator=(const AudioInputQueue &) = delete;

    // Owned by the queue; valid until dispose().
    Buffer *allocateBuffer(quint32 byteSize);
    // Hands a buffer (back) to the queue to be filled. Its byte size is reset.
    void enqueueBuffer(Buffer *buffer);

    // Starts capturing. False with *error set to a message fit for the user when the format is
    // not supported or the input cannot start.
    bool start(QString *error = nullptr);

    // Stops capturing. immediate: audio not yet handed over is discarded. Otherwise every
    // captured byte still held (full buffers, the part-filled buffer, the internal store) is
    // handed to the call-back, as far as the client keeps enqueueing buffers, before this
    // returns. In both cases no call-back runs or will run when it returns, also after the
    // call-back itself asked for a stop (which returns at once there). Enqueued buffers
    // are released from the queue; enqueue them again before the next start().
    void stop(bool immediate);

    // Stops at once and frees the buffers and the input.
    void dispose();

    // Told when the input stops by itself; the client then stops the queue. Set before start().
    void setErrorCallback(ErrorCallback callback) { m_errorCallback = std::move(callback); }

    bool isRunning() const;
    const StreamDescription &format() const { return m_format; }

    // Capacity of the internal store for audio that finds no free buffer (default: 10 s).
    void setBacklogCapacity(qsizetype bytes);
    qsizetype backlogCapacity() const;
    qint64 droppedBytes() const;
    qint64 capturedBytes() const;

    // Level metering of the captured audio (off at first).
    using LevelMeterState = LevelMeter::Levels;
    void setLevelMeteringEnabled(bool enabled);
    bool isLevelMeteringEnabled() const { return m_metering.load(); }
    // dBFS per channel of the audio captured since the last call (the last answer again when
    // none came); silence while not running or not metering.
    QVector<LevelMeterState> currentLevelMeterDB();

private:
    enum class State { Idle, Running, Draining, Halting };

    void onData(const char *data, qsizetype bytes);
    void run();
    void fillBuffersLocked();
    void releaseBuffersLocked();
    qsizetype backlogSize() const { return qsizetype(m_backlog.size()) - m_backlogHead; }

    StreamDescription m_format;
    InputCallback m_callback;
    ErrorCallback m_errorCallback;
    std::shared_ptr<AudioInputProvider> m_provider;
    QString m_deviceId;
    std::unique_ptr<AudioInput> m_input;
    std::vector<std::unique_ptr<Buffer>> m_buffers;

    mutable QMutex m_mutex;
    QWaitCondition m_wake;
    State m_state = State::Idle;
    bool m_stopping = false;      // a stop() is stopping the input
    std::deque<Buffer *> m_free;  // enqueued, front is being filled
    std::deque<Buffer *> m_ready; // full, waiting for the call-back
    std::vector<char> m_backlog;  // captured audio not yet in a buffer
    qsizetype m_backlogHead = 0;
    qsizetype m_backlogCapacity = 0;
    qint64 m_dropped = 0;
    qint64 m_captured = 0;
    QThread *m_thread = nullptr;
    std::atomic<bool> m_metering{false};
    LevelMeter m_meter;
    QVector<LevelMeterState> m_levels;
};

} // namespace media
