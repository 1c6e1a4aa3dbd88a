/*
 * Simulates a microphone for tests by decoding a file into the requested format and delivering it
 * in blocks from a worker thread. Options script the delivery: real-time pacing, looping, stalls,
 * empty blocks, a refused start or a failure mid-capture. After a failure or the end of the file
 * the worker idles until stop() sets m_stopRequested and wakes m_stopCv. A monitor shared by one
 * provider's inputs counts the events under its own mutex so tests can wait on them.
 */
#include "platform/media/input/FakeAudioInput.h"

#include "platform/media/ffmpeg/FfmpegAudioFile.h"

#include <chrono>

namespace media {

void FakeAudioInputMonitor::noteStart()
{
    std::lock_guard lock(m_mutex);
    ++m_starts;
    m_cv.notify_all();
}

void FakeAudioInputMonitor::noteBlock(qint64 bytes)
{
    std::lock_guard lock(m_mutex);
    ++m_blocks;
    m_bytes += bytes;
}

void FakeAudioInputMonitor::noteExhausted()
{
    std::lock_guard lock(m_mutex);
    ++m_exhausted;
    m_cv.notify_all();
}

int FakeAudioInputMonitor::starts() const
{
    std::lock_guard lock(m_mutex);
    return m_starts;
}

int FakeAudioInputMonitor::exhaustedCount() const
{
    std::lock_guard lock(m_mutex);
    return m_exhausted;
}

qint64 FakeAudioInputMonitor::blocksDelivered() const
{
    std::lock_guard lock(m_mutex);
    return m_blocks;
}

qint64 FakeAudioInputMonitor::bytesDelivered() const
{
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

bool FakeAudioInputMonitor::waitForExhausted(int count, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    // Returns true once the count is reached and false on timeout; laps of a looping input and
    // plays across starts all count.
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_exhausted >= count; });
}

FakeAudioInput::FakeAudioInput(FakeAudioInputOptions options, std::shared_ptr<FakeAudioInputMonitor> monitor)
    : m_options(std::move(options))
    , m_monitor(std::move(monitor))
{
}

FakeAudioInput::~FakeAudioInput()
{
    stop();
}

bool FakeAudioInput::start(const AudioFormat &format, DataHandler onData, QString *error)
{
    // Any playback already running is stopped and joined first, so only one worker plays at a
    // time.
    stop();
    if (m_options.refuseStart) {
        if (error)
            *error = m_options.refuseMessage;
        return false;
    }
    QByteArray pcm;
    QString readError;
    if (!ffmpeg::readAudioFile(m_options.wavPath, format, &pcm, &readError)) {
        if (error)
            *error = QStringLiteral("The microphone could not be started: %1").arg(readError);
        return false;
    }
    const int frameBytes = format.bytesPerFrame();
    // Block size rounds to whole frames, with at least one frame: 0.1 s at 16000 Hz is 1600
    // frames, which is 3200 bytes for mono.
    const int blockFrames = std::max(1, int(m_options.blockSeconds * format.sampleRate + 0.5));
    m_stopRequested = false;
    m_exhausted = false;
    m_running = true;
    m_monitor->noteStart();
    m_thread = std::thread(&FakeAudioInput::run, this, std::move(pcm), blockFrames * frameBytes, format,
                           std::move(onData));
    return true;
}

void FakeAudioInput::stop()
{
    {
        std::lock_guard lock(m_stopMutex);
        m_stopRequested = true;
    }
    m_stopCv.notify_all();
    // When stop() is called from onData on the worker itself, joining would wait on its own
    // thread, so the thread is detached instead.
    if (m_thread.joinable()) {
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
    }
    m_running = false;
}

void FakeAudioInput::run(QByteArray pcm, int blockBytes, AudioFormat format, DataHandler onData)
{
    using clock = std::chrono::steady_clock;
    // This is a full block's play time divided by pace: 3200 bytes of mono 16-bit at 16000 Hz is
    // 0.1 s, or 0.05 s at pace 2. Pace is floored at 0.001.
    const auto blockDuration = std::chrono::duration<double>(double(blockBytes) / format.bytesPerFrame()
                                                             / format.sampleRate / std::max(m_options.pace, 1e-3));
    // Deadlines add up from this start time, so time spent in onData does not make playback drift.
    auto due = clock::now();
    qsizetype pos = 0;
    int block = 0;
    // Sleeps until t unless stopped; answers false when stopped.
    auto waitUntil = [&](clock::time_point t) {
        std::unique_lock lock(m_stopMutex);
        return !m_stopCv.wait_until(lock, t, [&] { return m_stopRequested.load(); });
    };

    while (!m_stopRequested) {
        // block counts the blocks delivered across loop laps, so a value of 0 fails before any
        // audio is sent.
        if (m_options.failAfterBlocks >= 0 && block >= m_options.failAfterBlocks) {
            // As a device that goes away: one report, then nothing more.
            reportError(m_options.failMessage);
            std::unique_lock lock(m_stopMutex);
            m_stopCv.wait(lock, [&] { return m_stopRequested.load(); });
            return;
        }
        if (pos >= pcm.size()) {
            // An empty file is treated as not looping, because restarting at 0 would never deliver
            // anything.
            if (!m_options.loop || pcm.isEmpty()) {
                m_exhausted = true;
                m_monitor->noteExhausted();
                std::unique_lock lock(m_stopMutex);
                m_stopCv.wait(lock, [&] { return m_stopRequested.load(); });
                return;
            }
            pos = 0;
            m_monitor->noteExhausted();
        }
        if (auto stall = m_options.stallsMs.constFind(block); stall != m_options.stallsMs.constEnd()) {
            if (!waitUntil(clock::now() + std::chrono::milliseconds(*stall)))
                return;
            // Restarting the schedule after a stall keeps the blocks that follow from arriving in
            // a catch-up burst.
            if (m_options.realtime)
                due = clock::now();
        }
        // The empty block does not advance block, so the block's audio still follows it.
        if (m_options.emptyBlocks.contains(block))
            onData(pcm.constData() + pos, 0);
        const qsizetype n = std::min<qsizetype>(blockBytes, pcm.size() - pos);
        if (m_options.realtime) {
            due += std::chrono::duration_cast<clock::duration>(blockDuration * (double(n) / blockBytes));
            if (!waitUntil(due))
                return;
        }
        onData(pcm.constData() + pos, n);
        m_monitor->noteBlock(n);
        pos += n;
        ++block;
    }
}

FakeAudioInputProvider::FakeAudioInputProvider(FakeAudioInputOptions options)
    : m_options(std::move(options))
{
}

QStringList FakeAudioInputProvider::deviceIds() const
{
    return m_available ? QStringList{QStringLiteral("fake")} : QStringList();
}

std::unique_ptr<AudioInput> FakeAudioInputProvider::createInput(const QString &)
{
    // Each input gets a copy of the options as they stand now, plus the shared monitor; deviceId
    // is ignored.
    return std::make_unique<FakeAudioInput>(m_options, m_monitor);
}

} // namespace media
