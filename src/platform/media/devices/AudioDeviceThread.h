#pragma once

#include <QString>

#include <functional>
#include <initializer_list>
#include <vector>

class QObject;
class QThread;

namespace media {

// The thread of one open Qt audio device (a QAudioSource or QAudioSink works on the thread it
// was made on). start() moves the objects, which have no parent, there and starts it; run()
// runs a function there and waits for it; stop() runs a last function there, gives the objects
// back to no thread, so their owner may delete them, and ends the thread. Once stop() returns
// nothing runs there any more.
class AudioDeviceThread {
public:
    explicit AudioDeviceThread(QString name);
    ~AudioDeviceThread();
    AudioDeviceThread(const AudioDeviceThread &) = delete;
    AudioDeviceThread &operator=(const AudioDeviceThread &) = delete;

    void start(std::initializer_list<QObject *> objects);
    bool isRunning() const { return m_thread != nullptr; }
    void run(const std::function<void()> &work) const;
    void stop(const std::function<void()> &last = {});

private:
    QString m_name;
    QThread *m_thread = nullptr;
    std::vector<QObject *> m_objects;
};

} // namespace media
