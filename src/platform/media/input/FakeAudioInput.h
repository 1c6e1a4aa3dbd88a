#pragma once

#include "platform/media/input/AudioInput.h"

#include <QMap>
#include <QSet>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace media {

// How a FakeAudioInput plays its file.
struct FakeAudioInputOptions {
    QString wavPath;       // any PCM WAV (or other file FFmpeg decodes)
    bool realtime = false; // false: blocks as fast as they are taken
    double pace = 1.0;     // with realtime: times faster than real time
    double blockSeconds = 0.1;
    bool loop = false;        // start over at the end of the file
    QMap<int, int> stallsMs;  // block index -> pause in ms before that block
    QSet<int> emptyBlocks;    // block indexes delivered as empty buffers (before the block's audio)
    bool refuseStart = false; // start() fails, as a busy or missing device does
    QString refuseMessage = QStringLiteral("The microphone could not be started.");
    int failAfterBlocks = -1; // >= 0: capture ends with an error after that many blocks
    QString failMessage = QStringLiteral("The microphone was disconnected.");
};

// What the inputs of one provider have done; shared with the provider so tests can wait on it.
class FakeAudioInputMonitor {
public:
    void noteStart();
    void noteBlock(qint64 bytes);
    void noteExhausted();
    int starts() const;
    int exhaustedCount() const;
    qint64 blocksDelivered() const;
    qint64 bytesDelivered() const;
    // Waits until the file has been played to its end count times in all (across starts).
    bool waitForExhausted(int count = 1, int timeoutMs = 10000) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    int m_starts = 0;
    int m_exhausted = 0;
    qint64 m_blocks = 0;
    qint64 m_bytes = 0;
};

// Plays a WAV file as the microphone. Each start() plays the file from its beginning,
// converted to the format asked for, on a thread of its own.
class FakeAudioInput : public AudioInput {
public:
    explicit FakeAudioInput(FakeAudioInputOptions options,
                            std::shared_ptr<FakeAudioInputMonitor> monitor = std::make_shared<FakeAudioInputMonitor>());
    ~FakeAudioInput() override;

    bool start(const AudioFormat &format, DataHandler onData, QString *error) override;
    void stop() override;
    bool isRunning() const override { return m_running; }

    // True once the whole file has been delivered (never with loop on).
    bool isExhausted() const { return m_exhausted; }
    const std::shared_ptr<FakeAudioInputMonitor> &monitor() const { return m_monitor; }

private:
    void run(QByteArray pcm, int blockBytes, AudioFormat format, DataHandler onData);

    FakeAudioInputOptions m_options;
    std::shared_ptr<FakeAudioInputMonitor> m_monitor;
    std::thread m_thread;
    std::mutex m_stopMutex;
    std::condition_variable m_stopCv;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_exhausted{false};
};

// Makes FakeAudioInputs that all play the same file. Install it as the Environment's
// AudioInputProvider backend.
class FakeAudioInputProvider : public AudioInputProvider {
public:
    explicit FakeAudioInputProvider(FakeAudioInputOptions options);

    bool inputAvailable() const override { return m_available; }
    QStringList deviceIds() const override;
    std::unique_ptr<AudioInput> createInput(const QString &deviceId = QString()) override;

    void setInputAvailable(bool available) { m_available = available; }
    FakeAudioInputOptions &options() { return m_options; }
    const std::shared_ptr<FakeAudioInputMonitor> &monitor() const { return m_monitor; }

private:
    FakeAudioInputOptions m_options;
    std::shared_ptr<FakeAudioInputMonitor> m_monitor = std::make_shared<FakeAudioInputMonitor>();
    bool m_available = true;
};

} // namespace media
