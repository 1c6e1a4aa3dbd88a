#pragma once

#include "platform/media/output/AudioOutput.h"

#include <QByteArray>
#include <QList>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace media {

struct CaptureAudioOutputOptions {
    // Manual: the sink plays only what advance() asks for, on the caller's thread. Otherwise
    // it plays on a thread of its own at `speed` times real time (0: as fast as it can).
    bool manualClock = false;
    double speed = 0;
    int blockFrames = 512;
    bool keepAudio = true;    // false: only count what is played (long benchmarks)
    bool refuseStart = false; // start() fails, as a missing device does
};

// A sound device that keeps what it plays, with a sink clock of its own: the frames it has
// taken count as played at once. Tests read back the audio exactly, drive the clock by hand
// or let it run faster than real time, and interrupt it as the system would.
class CaptureAudioOutput : public AudioOutput {
public:
    explicit CaptureAudioOutput(CaptureAudioOutputOptions options = {});
    ~CaptureAudioOutput() override;

    bool start(const AudioFormat &format, Handlers handlers, QString *error) override;
    void suspend() override;
    void resume() override;
    void stop() override;
    bool isRunning() const override { return m_running; }
    qint64 playedFrames() const override { return m_played; }

    // Manual clock: plays up to frames frames now; answers how many were played (fewer at
    // the end of the stream, none while suspended, interrupted or stopped).
    qint64 advance(qint64 frames);
    qint64 advanceSeconds(double seconds);

    // As the system taking the device away and giving it back: the clock stops meanwhile.
    void interrupt();
    void endInterruption();

    bool isSuspended() const { return m_suspended; }
    bool isDrained() const { return m_drained; }
    AudioFormat format() const;
    // Everything played since this output was made, over all its starts.
    QByteArray captured() const;
    qint64 capturedFrames() const;
    // Frame index in captured() at which each start() began.
    QList<qint64> startFrames() const;
    int starts() const;
    // Waits (processing no events) until the stream has drained; free clock only.
    bool waitForDrained(int timeoutMs = 10000) const;

private:
    qint64 playBlock(qint64 frames);
    void run();

    CaptureAudioOutputOptions m_options;
    Handlers m_handlers;
    AudioFormat m_format;
    mutable std::mutex m_mutex; // captured audio, starts
    mutable std::condition_variable m_cv;
    std::mutex m_pullMutex; // one pull at a time
    QByteArray m_captured;
    qint64 m_capturedFrames = 0;
    QList<qint64> m_startFrames;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_suspended{false};
    std::atomic<bool> m_interrupted{false};
    std::atomic<bool> m_drained{false};
    std::atomic<qint64> m_played{0};
};

// Makes CaptureAudioOutputs and keeps them, so a test reaches the one its player uses.
// Install it as the Environment's AudioOutputProvider backend.
class CaptureAudioOutputProvider : public AudioOutputProvider {
public:
    explicit CaptureAudioOutputProvider(CaptureAudioOutputOptions options = {})
        : m_options(options)
    {
    }

    bool outputAvailable() const override { return true; }
    QStringList deviceIds() const override { return {QStringLiteral("capture")}; }
    std::shared_ptr<AudioOutput> createOutput(const QString &deviceId = QString()) override;

    CaptureAudioOutputOptions &options() { return m_options; }
    // The most recently made output (null before the first).
    std::shared_ptr<CaptureAudioOutput> last() const;
    int created() const;

private:
    CaptureAudioOutputOptions m_options;
    mutable std::mutex m_mutex;
    QList<std::shared_ptr<CaptureAudioOutput>> m_outputs;
};

} // namespace media
