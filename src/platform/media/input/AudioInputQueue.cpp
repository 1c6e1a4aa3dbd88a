/*
 * Moves captured audio from an AudioInput into client-owned buffers through a bounded byte store
 * and a worker thread. The input's thread calls onData, which appends to m_backlog and wakes
 * run(). run() copies stored bytes into the front enqueued buffer, moves full buffers to m_ready,
 * and calls the client's call-back with the lock released. m_state, the buffer lists and the store
 * change only under m_mutex. When run() ends it clears the lists, so buffers must be enqueued
 * again before the next start().
 */
#include "platform/media/input/AudioInputQueue.h"

#include "platform/media/recording/AudioSettings.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cstring>

namespace media {

namespace {

bool supported(const StreamDescription &f)
{
    // Only the layout that onData and the meter read as raw int16_t passes: signed 16-bit
    // little-endian PCM, two bytes per channel per frame, one frame per packet, at least 1000 Hz
    // and one channel.
    return f.formatID == kAudioFormatLinearPCM && f.sampleRate >= 1000 && f.channelsPerFrame >= 1
           && f.bitsPerChannel == 16 && (f.formatFlags & kLinearPCMFormatFlagIsSignedInteger)
           && !(f.formatFlags & (kLinearPCMFormatFlagIsFloat | kLinearPCMFormatFlagIsBigEndian))
           && f.bytesPerFrame == 2 * f.channelsPerFrame && f.framesPerPacket == 1 && f.bytesPerPacket == f.bytesPerFrame;
}

void setError(QString *error, const QString &message)
{
    if (error)
        *error = message;
}

} // namespace

AudioInputQueue::AudioInputQueue(const StreamDescription &format, InputCallback callback,
                                 std::shared_ptr<AudioInputProvider> provider, const QString &deviceId)
    : m_format(format)
    , m_callback(std::move(callback))
    , m_provider(std::move(provider))
    , m_deviceId(deviceId)
{
    // The default store holds 10 s of audio and at least 64 KiB. For example, 16000 Hz mono 16-bit
    // gives 32000 × 10 = 320000 bytes, while 1000 Hz mono gives 20000, which is raised to 65536.
    const qsizetype bytesPerSecond = qsizetype(format.sampleRate) * std::max<quint32>(format.bytesPerFrame, 1);
    m_backlogCapacity = std::max<qsizetype>(bytesPerSecond * 10, 64 * 1024);
    m_meter.setChannels(int(std::max<quint32>(format.channelsPerFrame, 1)));
    m_levels.resize(m_meter.channels());
}

AudioInputQueue::~AudioInputQueue()
{
    dispose();
}

AudioInputQueue::Buffer *AudioInputQueue::allocateBuffer(quint32 byteSize)
{
    if (byteSize == 0)
        return nullptr;
    // The buffer is heap-allocated behind a unique_ptr, so its address stays fixed when m_buffers
    // grows.
    auto buffer = std::make_unique<Buffer>();
    buffer->audioData = QByteArray(qsizetype(byteSize), Qt::Uninitialized);
    QMutexLocker lock(&m_mutex);
    m_buffers.push_back(std::move(buffer));
    return m_buffers.back().get();
}

void AudioInputQueue::enqueueBuffer(Buffer *buffer)
{
    QMutexLocker lock(&m_mutex);
    // Pointers this queue did not allocate, and buffers already in the free or ready list, are
    // ignored, so a double enqueue cannot fill one buffer twice. A buffer held by the call-back is
    // in neither list and may be enqueued from inside it.
    const bool ours = std::any_of(m_buffers.begin(), m_buffers.end(),
                                  [buffer](const auto &b) { return b.get() == buffer; });
    if (!ours || std::find(m_free.begin(), m_free.end(), buffer) != m_free.end()
        || std::find(m_ready.begin(), m_ready.end(), buffer) != m_ready.end())
        return;
    buffer->audioDataByteSize = 0;
    buffer->packetDescriptionCount = 0;
    m_free.push_back(buffer);
    m_wake.wakeAll();
}

bool AudioInputQueue::start(QString *error)
{
    if (!supported(m_format)) {
        setError(error,
                 QCoreApplication::translate("media", "The recording format is not supported by the audio input."));
        return false;
    }
    {
        QMutexLocker lock(&m_mutex);
        if (m_state == State::Running)
            return true;
    }
    if (m_thread) { // left by a stop from inside the call-back
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
    }
    // The input is made once and kept across stop() and start(); a failed start or dispose() drops
    // it.
    if (!m_input) {
        auto provider = m_provider ? m_provider : AudioInputProvider::current();
        if (provider)
            m_input = provider->createInput(m_deviceId);
        if (!m_input) {
            setError(error, QCoreApplication::translate("media", "No audio input device is available."));
            return false;
        }
        m_input->setErrorHandler([this](const QString &message) {
            if (m_errorCallback)
                m_errorCallback(message);
        });
    }

    {
        QMutexLocker lock(&m_mutex);
        m_backlog.clear();
        m_backlogHead = 0;
        // Set before the input starts, because onData discards every block that arrives in any
        // other state.
        m_state = State::Running;
    }
    m_thread = QThread::create([this] { run(); });
    m_thread->setObjectName(QStringLiteral("AudioInputQueue"));
    m_thread->start(QThread::TimeCriticalPriority);

    AudioFormat format;
    format.sampleRate = int(m_format.sampleRate);
    format.channels = int(m_format.channelsPerFrame);
    format.sampleFormat = SampleFormat::Int16;
    QString message;
    // On failure the worker is halted and joined, which clears the free list, so buffers enqueued
    // before start() must be enqueued again; the next start() makes a new input.
    if (!m_input->start(
            format, [this](const char *data, qsizetype bytes) { onData(data, bytes); }, &message)) {
        {
            QMutexLocker lock(&m_mutex);
            m_state = State::Halting;
            m_wake.wakeAll();
        }
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
        m_input.reset();
        setError(error, message.isEmpty()
                            ? QCoreApplication::translate("media", "The audio input could not be started.")
                            : message);
        return false;
    }
    return true;
}

void AudioInputQueue::stop(bool immediate)
{
    bool stopsInput = false;
    {
        QMutexLocker lock(&m_mutex);
        // One caller stops the input; a stop already under way (from the call-back) is waited for.
        if (m_state == State::Running && !m_stopping) {
            m_stopping = true;
            stopsInput = true;
        }
    }
    if (stopsInput) {
        // Outside the lock: a delivery in progress may be waiting for it.
        if (m_input)
            m_input->stop();
        QMutexLocker lock(&m_mutex);
        // Halting makes run() exit at once and count held audio as dropped, while Draining lets it
        // hand over full and part-filled buffers first. The state changes only after
        // m_input->stop() has returned, so blocks delivered meanwhile still reach the store.
        m_state = immediate ? State::Halting : State::Draining;
        m_stopping = false;
        m_wake.wakeAll();
    }
    // Joining from the queue's own thread would wait on itself, so m_thread is left for the next
    // start(), stop() or dispose() to reap.
    if (!m_thread || QThread::currentThread() == m_thread)
        return; // from the call-back: the thread ends when it returns
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
}

void AudioInputQueue::dispose()
{
    stop(true);
    if (m_thread && QThread::currentThread() != m_thread) {
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
    }
    m_input.reset();
    QMutexLocker lock(&m_mutex);
    m_free.clear();
    m_ready.clear();
    m_buffers.clear();
}

bool AudioInputQueue::isRunning() const
{
    QMutexLocker lock(&m_mutex);
    return m_state == State::Running;
}

void AudioInputQueue::setBacklogCapacity(qsizetype bytes)
{
    QMutexLocker lock(&m_mutex);
    // Every captured byte passes through this store, so a capacity of 0 drops all audio even while
    // buffers are free; bytes already held beyond a smaller capacity are kept.
    m_backlogCapacity = std::max<qsizetype>(bytes, 0);
}

qsizetype AudioInputQueue::backlogCapacity() const
{
    QMutexLocker lock(&m_mutex);
    return m_backlogCapacity;
}

qint64 AudioInputQueue::droppedBytes() const
{
    QMutexLocker lock(&m_mutex);
    return m_dropped;
}

qint64 AudioInputQueue::capturedBytes() const
{
    QMutexLocker lock(&m_mutex);
    return m_captured;
}

void AudioInputQueue::setLevelMeteringEnabled(bool enabled)
{
    m_metering = enabled;
    m_meter.reset();
    m_levels.fill(LevelMeterState());
}

QVector<AudioInputQueue::LevelMeterState> AudioInputQueue::currentLevelMeterDB()
{
    // m_levels holds the last answer, because take() leaves it untouched when no frames came since
    // the last call.
    if (!m_metering || !isRunning()) {
        m_meter.reset();
        m_levels.fill(LevelMeterState());
    } else {
        m_meter.take(&m_levels);
    }
    return m_levels;
}

// The input's delivery thread: store and wake, never wait for the client.
void AudioInputQueue::onData(const char *data, qsizetype bytes)
{
    if (bytes <= 0 || !data)
        return;
    // Metering runs before the state check, and a trailing partial frame is not metered: 3201
    // bytes of stereo 16-bit give 800 frames.
    if (m_metering.load(std::memory_order_relaxed) && m_format.bytesPerFrame > 0)
        m_meter.add(reinterpret_cast<const int16_t *>(data), bytes / m_format.bytesPerFrame);
    QMutexLocker lock(&m_mutex);
    if (m_state != State::Running)
        return;
    m_captured += bytes;
    // m_captured counts every delivered byte, dropped ones included; the consumed prefix is erased
    // first so only unread bytes count against the capacity.
    if (m_backlogHead > 0) {
        m_backlog.erase(m_backlog.begin(), m_backlog.begin() + m_backlogHead);
        m_backlogHead = 0;
    }
    const qsizetype room = std::max<qsizetype>(m_backlogCapacity - qsizetype(m_backlog.size()), 0);
    // A block that does not fit is cut and the stored audio is kept: with 1000 bytes of room, a
    // 3200-byte block keeps its first 1000 bytes and adds 2200 to m_dropped.
    const qsizetype kept = std::min(room, bytes);
    m_backlog.insert(m_backlog.end(), data, data + kept);
    m_dropped += bytes - kept;
    m_wake.wakeAll();
}

void AudioInputQueue::fillBuffersLocked()
{
    // Only the front free buffer can be part-filled, and it keeps its fill across calls. For
    // example, a 4096-byte buffer holding 3000 bytes takes 1096 bytes of a new 3200-byte block and
    // moves to m_ready; the other 2104 bytes go to the next buffer.
    while (backlogSize() > 0 && !m_free.empty()) {
        Buffer *buffer = m_free.front();
        const qsizetype n = std::min<qsizetype>(buffer->capacity() - buffer->audioDataByteSize, backlogSize());
        std::memcpy(buffer->data() + buffer->audioDataByteSize, m_backlog.data() + m_backlogHead, size_t(n));
        buffer->audioDataByteSize += quint32(n);
        m_backlogHead += n;
        if (buffer->audioDataByteSize == buffer->capacity()) {
            buffer->packetDescriptionCount = buffer->audioDataByteSize / std::max<quint32>(m_format.bytesPerPacket, 1);
            m_free.pop_front();
            m_ready.push_back(buffer);
        }
    }
    if (backlogSize() == 0) {
        m_backlog.clear();
        m_backlogHead = 0;
    }
}

void AudioInputQueue::releaseBuffersLocked()
{
    // Audio not yet handed over, whether in the store or in the buffers, is counted as dropped;
    // the buffers themselves stay allocated in m_buffers.
    qint64 lost = backlogSize();
    for (Buffer *b : m_free)
        lost += b->audioDataByteSize;
    for (Buffer *b : m_ready)
        lost += b->audioDataByteSize;
    m_dropped += lost;
    m_free.clear();
    m_ready.clear();
    m_backlog.clear();
    m_backlogHead = 0;
}

// The queue's thread: fills enqueued buffers and hands full ones to the call-back.
void AudioInputQueue::run()
{
    // The lock is released only during the call-back and the wait, so the call-back may enqueue
    // buffers or stop the queue.
    QMutexLocker lock(&m_mutex);
    for (;;) {
        if (m_state == State::Halting)
            break;
        fillBuffersLocked();
        if (!m_ready.empty()) {
            Buffer *buffer = m_ready.front();
            m_ready.pop_front();
            lock.unlock();
            m_callback(this, buffer);
            lock.relock();
            continue;
        }
        if (m_state == State::Draining) {
            // With no full buffer left, a part-filled front buffer is passed through m_ready. When
            // none is left the loop ends, and audio still in the store for want of a buffer counts
            // as dropped.
            if (!m_free.empty() && m_free.front()->audioDataByteSize > 0) {
                Buffer *buffer = m_free.front();
                buffer->packetDescriptionCount = buffer->audioDataByteSize
                                                 / std::max<quint32>(m_format.bytesPerPacket, 1);
                m_free.pop_front();
                m_ready.push_back(buffer);
                continue;
            }
            break;
        }
        m_wake.wait(&m_mutex);
    }
    releaseBuffersLocked();
    m_state = State::Idle;
}

} // namespace media
