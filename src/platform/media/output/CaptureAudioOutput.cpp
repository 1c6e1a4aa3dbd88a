/*
 * Implements the test sink around playBlock, which pulls one block through the handlers, counts it
 * as played at once and appends it to the capture. advance (manual clock, caller's thread) and run
 * (free clock, own thread) are both loops over playBlock. m_pullMutex allows one pull at a time
 * and lets stop wait for a manual advance to finish. m_mutex guards the format, captured audio and
 * start list and pairs with m_cv, which wakes the paced loop, resume and waitForDrained.
 */
#include "platform/media/output/CaptureAudioOutput.h"

#include <chrono>

namespace media {

CaptureAudioOutput::CaptureAudioOutput(CaptureAudioOutputOptions options)
    : m_options(options)
{
}

CaptureAudioOutput::~CaptureAudioOutput()
{
    stop();
}

bool CaptureAudioOutput::start(const AudioFormat &format, Handlers handlers, QString *error)
{
    // Stopping first joins any previous thread; captured audio and capturedFrames are kept across
    // starts.
    stop();
    if (m_options.refuseStart) {
        if (error)
            *error = QStringLiteral("No sound output is available.");
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        m_format = format;
        // Example: a second start after 1000 captured frames appends 1000.
        m_startFrames.append(m_capturedFrames);
    }
    m_handlers = std::move(handlers);
    m_played = 0;
    m_drained = false;
    m_suspended = false;
    m_interrupted = false;
    m_stopRequested = false;
    m_running = true;
    // With a manual clock no thread runs; only advance() plays.
    if (!m_options.manualClock)
        m_thread = std::thread([this] { run(); });
    return true;
}

void CaptureAudioOutput::suspend()
{
    m_suspended = true;
}

void CaptureAudioOutput::resume()
{
    m_suspended = false;
    m_cv.notify_all();
}

void CaptureAudioOutput::stop()
{
    // The flag ends run's loop and the notify cuts short its pacing wait, so the join returns
    // promptly.
    m_stopRequested = true;
    m_cv.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    // A manual advance on another thread finishes its block first.
    std::lock_guard pull(m_pullMutex);
    m_handlers = {};
    m_running = false;
}

qint64 CaptureAudioOutput::playBlock(qint64 frames)
{
    std::lock_guard pull(m_pullMutex);
    // Any paused or ended state plays nothing, which makes advance() stop early.
    if (!m_running || m_stopRequested || m_drained || m_suspended || m_interrupted || !m_handlers.pull)
        return 0;
    const int frameBytes = m_format.bytesPerFrame();
    QByteArray block(frames * frameBytes, Qt::Uninitialized);
    qsizetype n = m_handlers.pull(block.data(), block.size());
    // A partial trailing frame is dropped: with 4-byte frames a pull of 10 bytes counts as 8, and
    // a pull under one frame counts as the end.
    n -= n % frameBytes;
    if (n <= 0) {
        {
            std::lock_guard lock(m_mutex);
            m_drained = true;
        }
        m_cv.notify_all();
        // Called while holding m_pullMutex, so it never overlaps another pull.
        if (m_handlers.drained)
            m_handlers.drained();
        return 0;
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_options.keepAudio)
            m_captured.append(block.constData(), n);
        m_capturedFrames += n / frameBytes;
    }
    m_played += n / frameBytes;
    return n / frameBytes;
}

qint64 CaptureAudioOutput::advance(qint64 frames)
{
    qint64 done = 0;
    while (done < frames) {
        const qint64 n = playBlock(std::min<qint64>(m_options.blockFrames, frames - done));
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

qint64 CaptureAudioOutput::advanceSeconds(double seconds)
{
    // Rounded to the nearest frame: 0.5 s at 44100 Hz asks for 22050.
    return advance(qint64(seconds * format().sampleRate + 0.5));
}

void CaptureAudioOutput::run()
{
    using clock = std::chrono::steady_clock;
    auto began = clock::now();
    qint64 pacedFrames = 0; // frames played since `began`, for pacing
    while (!m_stopRequested) {
        // Waits in 20 ms slices and resets pacing afterwards, so time spent paused is not made up
        // by a burst.
        if (m_suspended || m_interrupted || m_drained) {
            std::unique_lock lock(m_mutex);
            m_cv.wait_for(lock, std::chrono::milliseconds(20));
            began = clock::now();
            pacedFrames = 0;
            continue;
        }
        const qint64 n = playBlock(m_options.blockFrames);
        if (n <= 0)
            continue;
        pacedFrames += n;
        if (m_options.speed > 0) {
            // Example: after 512 frames at 48000 Hz with speed 2, the next block is due about 5.3
            // ms after began.
            const auto due = began
                             + std::chrono::duration_cast<clock::duration>(
                                 std::chrono::duration<double>(pacedFrames / (m_format.sampleRate * m_options.speed)));
            std::unique_lock lock(m_mutex);
            m_cv.wait_until(lock, due, [this] { return bool(m_stopRequested); });
        }
    }
}

void CaptureAudioOutput::interrupt()
{
    // exchange makes a repeated interrupt() a no-op, so the handler hears each interruption once.
    if (m_interrupted.exchange(true) || !m_running)
        return;
    std::lock_guard pull(m_pullMutex);
    if (m_handlers.interrupted)
        m_handlers.interrupted(true);
}

void CaptureAudioOutput::endInterruption()
{
    if (!m_interrupted || !m_running)
        return;
    {
        std::lock_guard pull(m_pullMutex);
        if (m_handlers.interrupted)
            m_handlers.interrupted(false);
    }
    // Cleared only after the handler returns, so no block is played before the owner has been
    // told.
    m_interrupted = false;
    m_cv.notify_all();
}

AudioFormat CaptureAudioOutput::format() const
{
    std::lock_guard lock(m_mutex);
    return m_format;
}

QByteArray CaptureAudioOutput::captured() const
{
    std::lock_guard lock(m_mutex);
    return m_captured;
}

qint64 CaptureAudioOutput::capturedFrames() const
{
    std::lock_guard lock(m_mutex);
    return m_capturedFrames;
}

QList<qint64> CaptureAudioOutput::startFrames() const
{
    std::lock_guard lock(m_mutex);
    return m_startFrames;
}

int CaptureAudioOutput::starts() const
{
    std::lock_guard lock(m_mutex);
    return int(m_startFrames.size());
}

bool CaptureAudioOutput::waitForDrained(int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    // Woken by playBlock's notify when the pull handler ends the stream.
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return bool(m_drained); });
}

std::shared_ptr<AudioOutput> CaptureAudioOutputProvider::createOutput(const QString &)
{
    // Each output copies the options as they are now, so changes through options() affect only
    // later outputs.
    auto output = std::make_shared<CaptureAudioOutput>(m_options);
    std::lock_guard lock(m_mutex);
    m_outputs.append(output);
    return output;
}

std::shared_ptr<CaptureAudioOutput> CaptureAudioOutputProvider::last() const
{
    std::lock_guard lock(m_mutex);
    return m_outputs.isEmpty() ? nullptr : m_outputs.last();
}

int CaptureAudioOutputProvider::created() const
{
    std::lock_guard lock(m_mutex);
    return int(m_outputs.size());
}

} // namespace media
