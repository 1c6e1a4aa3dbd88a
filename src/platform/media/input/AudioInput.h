#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace media {

enum class SampleFormat { UInt8, Int16, Float };

struct AudioFormat {
    int sampleRate = 16000;
    int channels = 1;
    SampleFormat sampleFormat = SampleFormat::Int16;

    int bytesPerSample() const
    {
        return sampleFormat == SampleFormat::UInt8 ? 1 : sampleFormat == SampleFormat::Int16 ? 2 : 4;
    }
    int bytesPerFrame() const { return bytesPerSample() * channels; }
    bool operator==(const AudioFormat &) const = default;
};

// A source of microphone audio. It delivers interleaved PCM in exactly the format asked for
// at start(), in blocks, on a thread of its own (never the main thread).
class AudioInput {
public:
    using DataHandler = std::function<void(const char *data, qsizetype bytes)>;
    using ErrorHandler = std::function<void(const QString &message)>;
    virtual ~AudioInput() = default;

    // Told once, on a thread of the input, when capture ends by itself (the device went away,
    // the sound server stopped); nothing is delivered after it. Set before start().
    void setErrorHandler(ErrorHandler handler) { m_onError = std::move(handler); }

    // Starts delivering. False (and *error set to a message fit to show) when capture
    // cannot start.
    virtual bool start(const AudioFormat &format, DataHandler onData, QString *error) = 0;
    // Stops. When it returns, no call of onData is running or will run.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

protected:
    void reportError(const QString &message)
    {
        if (m_onError)
            m_onError(message);
    }

private:
    ErrorHandler m_onError;
};

// Makes inputs. The installed provider is an Environment backend (foundation::Environment
// get<AudioInputProvider>()); without one, the system's devices are used.
class AudioInputProvider {
public:
    virtual ~AudioInputProvider() = default;
    virtual bool inputAvailable() const = 0;
    virtual QStringList deviceIds() const = 0;
    // deviceId empty: the default device.
    virtual std::unique_ptr<AudioInput> createInput(const QString &deviceId = QString()) = 0;

    static std::shared_ptr<AudioInputProvider> current();
};

} // namespace media
