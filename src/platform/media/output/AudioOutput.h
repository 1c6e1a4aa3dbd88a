#pragma once

#include "platform/media/input/AudioInput.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace media {

// A sink for interleaved PCM that pulls what it plays. Every handler runs on the output's
// own thread (never the main thread), or, for a test-driven fake, on the thread driving it.
class AudioOutput {
public:
    struct Handlers {
        // Fills up to maxBytes (whole frames) and answers the bytes written; 0 ends the stream.
        std::function<qsizetype(char *data, qsizetype maxBytes)> pull;
        // The stream has ended and everything pulled has been played.
        std::function<void()> drained;
        // The system took the device away (true: the sink clock stops) or gave it back (false).
        std::function<void(bool began)> interrupted;
    };
    virtual ~AudioOutput() = default;

    // Starts pulling and playing in the given format. False (and *error set to a message fit
    // to show) when the device cannot play. The sink clock starts at 0.
    virtual bool start(const AudioFormat &format, Handlers handlers, QString *error) = 0;
    // Pauses the device; the sink clock stops. resume() continues.
    virtual void suspend() = 0;
    virtual void resume() = 0;
    // Stops and drops what is buffered. When it returns, no handler is running or will run.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // The sink clock: frames of the started format played since start(); never goes back.
    // Any thread, though not at the same time as start() or stop().
    virtual qint64 playedFrames() const = 0;
};

// Makes outputs. The installed provider is an Environment backend (foundation::Environment
// get<AudioOutputProvider>()); without one, the system's devices are used.
class AudioOutputProvider {
public:
    virtual ~AudioOutputProvider() = default;
    virtual bool outputAvailable() const = 0;
    virtual QStringList deviceIds() const = 0;
    // deviceId empty: the default device.
    virtual std::shared_ptr<AudioOutput> createOutput(const QString &deviceId = QString()) = 0;

    static std::shared_ptr<AudioOutputProvider> current();
};

} // namespace media
