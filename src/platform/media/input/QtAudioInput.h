#pragma once

#include "platform/media/devices/AudioDeviceThread.h"
#include "platform/media/input/AudioInput.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <mutex>

namespace media {

class QtAudioInputWorker;

// A microphone through Qt Multimedia. The QAudioSource lives on a thread of its own, so
// data arrives off the main thread. When the device cannot give the format asked for, it
// records in its preferred format and converts.
class QtAudioInput : public AudioInput {
public:
    explicit QtAudioInput(const QString &deviceId = QString());
    ~QtAudioInput() override;

    bool start(const AudioFormat &format, DataHandler onData, QString *error) override;
    void stop() override;
    bool isRunning() const override { return m_running; }

private:
    QString m_deviceId;
    AudioDeviceThread m_thread;
    QtAudioInputWorker *m_worker = nullptr;
    std::atomic<bool> m_running{false};
};

// The system's audio input devices.
class SystemAudioInputProvider : public AudioInputProvider {
public:
    bool inputAvailable() const override;
    QStringList deviceIds() const override;
    std::unique_ptr<AudioInput> createInput(const QString &deviceId = QString()) override;
};

} // namespace media
