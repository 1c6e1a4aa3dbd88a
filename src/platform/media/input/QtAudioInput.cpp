/*
 * Captures microphone audio with a QAudioSource on a dedicated AudioDeviceThread and hands whole
 * frames to the data handler, converted by a resampler when the device cannot record the requested
 * format. QtAudioInput::start makes a worker, starts the thread with it and runs startOn there.
 * stop runs stopHere on that thread before deleting the worker. The worker's watchdog timer and
 * the source's stateChanged signal both lead to fail, which passes a message to reportError.
 */
#include "platform/media/input/QtAudioInput.h"

#include "platform/media/devices/QtAudioDevices.h"
#include "platform/media/ffmpeg/FfmpegUtil.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QIODevice>
#include <QTimer>

#include <algorithm>

namespace media {

// Owns the QAudioSource; lives on the input's thread.
class QtAudioInputWorker : public QObject {
public:
    AudioInput::DataHandler onData;
    std::function<void(const QString &)> onError;
    std::unique_ptr<QAudioSource> source;
    QIODevice *io = nullptr;
    ffmpeg::Resampler resampler;
    bool convert = false;
    // Bytes per frame of the format actually recorded; kept at least 1 so the modulo in
    // readAvailable never divides by zero.
    int inFrameBytes = 1;
    // Bytes read that do not yet make a whole frame; they are kept for the next read.
    QByteArray pending;
    QByteArray converted;
    QElapsedTimer sinceData;
    // Created only when an error handler is set; it polls the device for silence and
    // disappearance.
    QTimer *watchdog = nullptr;
    QByteArray startedOn; // id of the device the capture started on
    // A device delivers every few tens of milliseconds, also in silence.
    static constexpr qint64 kSilentInputMs = 2000;

    bool startOn(const QString &deviceId, const AudioFormat &format, QString *error)
    {
        const QAudioDevice device = qtaudio::findDevice(QAudioDevice::Input, deviceId);
        if (device.isNull()) {
            *error = deviceId.isEmpty() ? QStringLiteral("No microphone is available.")
                                        : QStringLiteral("The microphone %1 is not available.").arg(deviceId);
            return false;
        }
        QAudioFormat wanted;
        wanted.setSampleRate(format.sampleRate);
        wanted.setChannelCount(format.channels);
        wanted.setSampleFormat(ffmpeg::qtSampleFormat(format.sampleFormat));
        QAudioFormat used = wanted;
        // When the device refuses the wanted format, it records in its preferred format and the
        // resampler converts from that format to the requested one.
        convert = !device.isFormatSupported(wanted);
        if (convert) {
            used = device.preferredFormat();
            if (!resampler.open(used.sampleRate(), used.channelCount(), ffmpeg::sampleFormat(used.sampleFormat()),
                                format.sampleRate, format.channels, ffmpeg::sampleFormat(format.sampleFormat), error))
                return false;
        }
        // bytesForDuration takes microseconds, so 100000 asks for a 100 ms buffer.
        inFrameBytes = std::max(1, used.bytesPerFrame());
        startedOn = device.id();
        pending.clear();
        source = std::make_unique<QAudioSource>(device, used);
        source->setBufferSize(used.bytesForDuration(100000));
        io = source->start();
        // On failure the source is dropped and io cleared, so no signal from this attempt reaches
        // readAvailable.
        if (!io || source->error() != QAudio::NoError) {
            *error = QStringLiteral("The microphone could not be started.");
            source.reset();
            io = nullptr;
            return false;
        }
        QObject::connect(io, &QIODevice::readyRead, this, [this] { readAvailable(); });
        // A source that stops by itself with an error lost its server; one whose device went
        // away may just fall silent (no more reads), or be moved by the sound server to
        // another device; the watchdog notices both.
        QObject::connect(source.get(), &QAudioSource::stateChanged, this, [this](QAudio::State state) {
            // io is checked first so a source stopped after fail() or stopHere() does not report a
            // second time.
            if (io && state == QAudio::StoppedState && source && source->error() != QAudio::NoError)
                fail();
        });
        sinceData.start();
        // Without onError nobody could be told, so no watchdog is created.
        if (onError) {
            watchdog = new QTimer(this);
            watchdog->setInterval(250);
            QObject::connect(watchdog, &QTimer::timeout, this, [this] {
                // Polled every 250 ms, so a silent device fails between 2000 and about 2250 ms
                // after its last data; fail() nulls io, so each check here fires at most once.
                if (io && sinceData.elapsed() > kSilentInputMs)
                    fail();
                else if (io && !deviceStillThere())
                    fail(QStringLiteral("The microphone was disconnected."));
            });
            watchdog->start();
        }
        return true;
    }

    bool deviceStillThere() const
    {
        const QList<QAudioDevice> inputs = qtaudio::devices(QAudioDevice::Input);
        return std::any_of(inputs.begin(), inputs.end(), [this](const QAudioDevice &d) { return d.id() == startedOn; });
    }

    // Capture ended by itself: nothing more is delivered, and the owner is told once.
    void fail(const QString &message = QStringLiteral("The microphone stopped delivering sound."))
    {
        // The last bytes are still delivered before io is cleared; with io null, later readyRead
        // signals and watchdog ticks do nothing.
        readAvailable();
        io = nullptr;
        if (watchdog)
            watchdog->stop();
        if (onError)
            onError(message);
    }

    void readAvailable()
    {
        if (!io)
            return;
        // Deliver whole frames only; a partial frame waits for the rest.
        const QByteArray data = io->readAll();
        if (!data.isEmpty())
            sinceData.restart();
        pending += data;
        // Example: with 4-byte frames and 10 pending bytes, 8 are delivered and 2 wait.
        const qsizetype whole = pending.size() - pending.size() % inFrameBytes;
        if (whole == 0)
            return;
        if (!convert) {
            onData(pending.constData(), whole);
        } else {
            converted.clear();
            // The resampler takes a frame count, not bytes.
            resampler.convert(pending.constData(), int(whole / inFrameBytes), &converted);
            if (!converted.isEmpty())
                onData(converted.constData(), converted.size());
        }
        pending.remove(0, whole);
    }

    // Reads what is left before stopping, then clears both handlers so nothing reaches the owner
    // after this returns.
    void stopHere()
    {
        if (source) {
            readAvailable();
            source->stop();
        }
        io = nullptr;
        delete watchdog;
        watchdog = nullptr;
        source.reset();
        onData = nullptr;
        onError = nullptr;
    }
};

QtAudioInput::QtAudioInput(const QString &deviceId)
    : m_deviceId(deviceId)
    , m_thread(QStringLiteral("audio input"))
{
}

QtAudioInput::~QtAudioInput()
{
    stop();
}

bool QtAudioInput::start(const AudioFormat &format, DataHandler onData, QString *error)
{
    // A running capture is torn down first, so a restart always gets a fresh worker and source.
    stop();
    m_worker = new QtAudioInputWorker;
    m_worker->onData = std::move(onData);
    m_worker->onError = [this](const QString &message) { reportError(message); };
    m_thread.start({m_worker});
    bool ok = false;
    QString message;
    // ok and message are captured by reference and read after run returns.
    m_thread.run([&] { ok = m_worker->startOn(m_deviceId, format, &message); });
    if (!ok) {
        // Tears down the thread and worker of the failed attempt, so a failed start leaves nothing
        // running.
        stop();
        if (error)
            *error = message;
        return false;
    }
    m_running = true;
    return true;
}

void QtAudioInput::stop()
{
    if (!m_thread.isRunning())
        return;
    // Stopped on its own thread; once this returns no delivery runs any more.
    m_thread.stop([this] { m_worker->stopHere(); });
    // The worker is deleted here, after stopHere, so no delivery can touch it.
    delete m_worker;
    m_worker = nullptr;
    m_running = false;
}

bool SystemAudioInputProvider::inputAvailable() const
{
    return !qtaudio::devices(QAudioDevice::Input).isEmpty();
}

QStringList SystemAudioInputProvider::deviceIds() const
{
    return qtaudio::deviceIds(QAudioDevice::Input);
}

std::unique_ptr<AudioInput> SystemAudioInputProvider::createInput(const QString &deviceId)
{
    return std::make_unique<QtAudioInput>(deviceId);
}

} // namespace media
