#pragma once

#include "platform/media/devices/AudioDeviceThread.h"
#include "platform/media/output/AudioOutput.h"

#include <atomic>

namespace media {

class QtAudioOutputWorker;

// A sound device through Qt Multimedia. The QAudioSink lives on a thread of its own and pulls
// from the handlers there. When the device cannot take the format asked for, it plays its
// preferred format and converts. The sink clock is the device's played time. The desktop has
// no interruption notices, so a sink whose clock stands still with audio queued (a suspended
// or vanished device) counts as interrupted, and as given back when its clock moves again.
// The clock must have run first: a device slow to start is not an interruption.
class QtAudioOutput : public AudioOutput {
public:
    explicit QtAudioOutput(const QString &deviceId = QString());
    ~QtAudioOutput() override;

    bool start(const AudioFormat &format, Handlers handlers, QString *error) override;
    void suspend() override;
    void resume() override;
    void stop() override;
    bool isRunning() const override { return m_running; }
    qint64 playedFrames() const override;

    // How long the clock may stand still with audio queued before that is an interruption.
    static constexpr int kStallMs = 3000;

private:
    QString m_deviceId;
    AudioDeviceThread m_thread;
    QtAudioOutputWorker *m_worker = nullptr;
    std::atomic<bool> m_running{false};
    mutable std::atomic<qint64> m_lastReported{0};
};

// The system's audio output devices.
class SystemAudioOutputProvider : public AudioOutputProvider {
public:
    bool outputAvailable() const override;
    QStringList deviceIds() const override;
    std::shared_ptr<AudioOutput> createOutput(const QString &deviceId = QString()) override;
};

} // namespace media
