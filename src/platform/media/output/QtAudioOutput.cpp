/*
 * Plays PCM through a QAudioSink on a dedicated AudioDeviceThread. The sink reads from PullDevice,
 * which calls the pull handler and, when the device cannot take the started format, converts
 * through a resampler. Every 20 ms the worker's tick samples the sink's processed time into
 * atomics, detects the end of the stream and stalls, and raises the drained and interrupted
 * handlers. playedFrames, on any thread, extrapolates from those atomics and never reports less
 * than before; start, suspend, resume and stop run worker methods on the output thread.
 */
#include "platform/media/output/QtAudioOutput.h"

#include "platform/media/devices/QtAudioDevices.h"
#include "platform/media/ffmpeg/FfmpegUtil.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QElapsedTimer>
#include <QIODevice>
#include <QTimer>

#include <algorithm>
#include <mutex>

namespace media {

namespace {

// Length of the sink's buffer in milliseconds.
constexpr int kBufferMs = 250;
// Period of the tick; playedFrames also extrapolates at most two of these.
constexpr int kTickMs = 20;

// What the sink reads: the pull handler, converted to the device's format when needed.
class PullDevice : public QIODevice {
public:
    AudioOutput::Handlers *handlers = nullptr;
    ffmpeg::Resampler *resampler = nullptr; // null: no conversion
    int frameBytes = 1;                     // of the started format
    int deviceFrameBytes = 1;
    std::atomic<qint64> pulledFrames{0};
    std::atomic<bool> ended{false};

    qint64 readData(char *data, qint64 maxBytes) override
    {
        // Without conversion the request is rounded down to whole frames of the started format.
        if (!resampler)
            return pullInto(data, maxBytes - maxBytes % frameBytes);
        // Convert: fill what was converted last time first.
        while (m_converted.size() < maxBytes && !ended) {
            // Asks for as many started-format frames as device frames fit in maxBytes, at least
            // one: maxBytes 4096 with 8-byte device frames and 4-byte input frames pulls 2048
            // bytes.
            QByteArray raw(std::max<qint64>(frameBytes, (maxBytes / deviceFrameBytes) * frameBytes), Qt::Uninitialized);
            const qint64 n = pullInto(raw.data(), raw.size());
            if (n <= 0)
                break;
            resampler->convert(raw.constData(), int(n / frameBytes), &m_converted);
        }
        // Once the stream has ended, samples still held by the resampler are flushed to fill a
        // short read.
        if (ended && m_converted.size() < maxBytes)
            resampler->drain(&m_converted);
        // Hands over whole device frames only; the rest stays in m_converted for the next read.
        const qint64 whole = std::min<qint64>(maxBytes - maxBytes % deviceFrameBytes,
                                              m_converted.size() - m_converted.size() % deviceFrameBytes);
        memcpy(data, m_converted.constData(), size_t(whole));
        m_converted.remove(0, whole);
        return whole;
    }
    qint64 writeData(const char *, qint64) override { return -1; }
    // Reports a large fixed amount until the end so the sink keeps reading, and 0 afterwards.
    qint64 bytesAvailable() const override { return ended ? 0 : (1 << 20); }
    bool isSequential() const override { return true; }

private:
    qint64 pullInto(char *data, qint64 maxBytes)
    {
        if (ended || maxBytes <= 0 || !handlers || !handlers->pull)
            return 0;
        const qint64 n = handlers->pull(data, maxBytes);
        // A pull of 0 or less ends the stream for good; later reads pull nothing.
        if (n <= 0) {
            ended = true;
            return 0;
        }
        // Counts frames in the started format; this is the ceiling for the reported clock.
        pulledFrames += n / frameBytes;
        return n - n % frameBytes;
    }
    QByteArray m_converted;
};

} // namespace

// Owns the QAudioSink; lives on the output's thread.
class QtAudioOutputWorker : public QObject {
public:
    AudioOutput::Handlers handlers;
    std::unique_ptr<QAudioSink> sink;
    PullDevice device;
    ffmpeg::Resampler resampler;
    QTimer tick;
    // Time since the clock last moved, for stall detection.
    QElapsedTimer sinceMove;
    int rate = 0;

    // The clock as the main thread reads it.
    std::atomic<qint64> played{0};
    std::atomic<qint64> sampledAtMs{0};
    std::atomic<bool> advancing{false};
    QElapsedTimer clock;

    // Set only by suspend(); unlike an interruption, it is never reported to the handlers.
    bool suspendedByUs = false;
    bool running = false; // the clock moved since the start or the last resume
    bool interrupted = false;
    bool drainedSent = false;

    bool startOn(const QString &deviceId, const AudioFormat &format, QString *error)
    {
        const QAudioDevice dev = qtaudio::findDevice(QAudioDevice::Output, deviceId);
        if (dev.isNull()) {
            *error = QStringLiteral("No sound output is available.");
            return false;
        }
        QAudioFormat wanted;
        wanted.setSampleRate(format.sampleRate);
        wanted.setChannelCount(format.channels);
        wanted.setSampleFormat(ffmpeg::qtSampleFormat(format.sampleFormat));
        QAudioFormat used = wanted;
        device.resampler = nullptr;
        // Here the resampler converts from the started format to the device's preferred one, the
        // opposite direction to input.
        if (!dev.isFormatSupported(wanted)) {
            used = dev.preferredFormat();
            if (!resampler.open(format.sampleRate, format.channels, ffmpeg::sampleFormat(format.sampleFormat),
                                used.sampleRate(), used.channelCount(), ffmpeg::sampleFormat(used.sampleFormat()), error))
                return false;
            device.resampler = &resampler;
        }
        // processedUSecs is turned into frames with the started rate.
        rate = format.sampleRate;
        device.handlers = &handlers;
        device.frameBytes = format.bytesPerFrame();
        device.deviceFrameBytes = std::max(1, used.bytesPerFrame());
        device.pulledFrames = 0;
        device.ended = false;
        device.open(QIODevice::ReadOnly);
        sink = std::make_unique<QAudioSink>(dev, used);
        sink->setBufferSize(used.bytesForDuration(kBufferMs * 1000));
        played = 0;
        advancing = false;
        suspendedByUs = running = interrupted = drainedSent = false;
        clock.start();
        sinceMove.start();
        sink->start(&device);
        // A sink already stopped right after start counts as a failed start.
        if (sink->error() != QAudio::NoError || sink->state() == QAudio::StoppedState) {
            *error = QStringLiteral("The sound output could not be started.");
            sink.reset();
            device.close();
            return false;
        }
        tick.setInterval(kTickMs);
        QObject::connect(&tick, &QTimer::timeout, this, [this] { onTick(); });
        tick.start();
        return true;
    }

    void onTick()
    {
        if (!sink)
            return;
        // Example: 500000 processed microseconds at 48000 Hz give 24000 frames.
        const qint64 frames = sink->processedUSecs() * rate / 1000000;
        const bool moved = frames > played;
        if (moved)
            played = frames;
        sampledAtMs = clock.elapsed();
        // playedFrames extrapolates only while this is true.
        advancing = moved && !suspendedByUs;
        // No stall detection while suspended or drained; restarting sinceMove keeps a resume from
        // looking like a stall.
        if (suspendedByUs || drainedSent) {
            sinceMove.restart();
            return;
        }
        const bool lost = sink->error() == QAudio::FatalError || sink->error() == QAudio::OpenError
                          || sink->error() == QAudio::IOError;
        // Movement ends an interruption and tells the handler it is over.
        if (moved && !lost) {
            sinceMove.restart();
            running = true;
            if (interrupted) {
                interrupted = false;
                if (handlers.interrupted)
                    handlers.interrupted(false);
            }
        }
        // Frames handed to the device but not yet processed.
        const qint64 queued = device.pulledFrames - played;
        // Within 1 ms of audio (48 frames at 48000 Hz) of everything pulled counts as drained.
        if (device.ended && queued <= rate / 1000) {
            finishDrain();
            return;
        }
        // An interruption is reported once; it ends only when the clock moves again.
        if (interrupted)
            return;
        // A device takes its time to start (Bluetooth, a sink that plays in blocks): a stall
        // counts only once the clock has run.
        if (lost || (running && queued > 0 && sinceMove.elapsed() > QtAudioOutput::kStallMs)) {
            // A stream whose end is all but played may simply stop short of its last frames.
            if (!lost && device.ended && sink->state() == QAudio::IdleState && queued < rate / 5) {
                finishDrain();
                return;
            }
            interrupted = true;
            if (handlers.interrupted)
                handlers.interrupted(true);
        }
    }

    void finishDrain()
    {
        drainedSent = true;
        // The clock jumps to everything pulled, so it ends exactly at the stream's length;
        // drainedSent stops further tick work.
        played = device.pulledFrames.load();
        advancing = false;
        if (handlers.drained)
            handlers.drained();
    }

    void suspendHere()
    {
        if (sink && !suspendedByUs) {
            // A last sample first, so the clock is current when it stops.
            onTick();
            sink->suspend();
            suspendedByUs = true;
            advancing = false;
        }
    }

    void resumeHere()
    {
        if (sink && suspendedByUs) {
            sink->resume();
            suspendedByUs = false;
            // Cleared so a slow restart after resume is not taken for a stall.
            running = false;
            sinceMove.restart();
        }
    }

    void stopHere()
    {
        tick.stop();
        if (sink) {
            // reset drops what is buffered before the sink stops; clearing the handlers ensures
            // none runs afterwards.
            sink->reset();
            sink->stop();
        }
        sink.reset();
        device.close();
        device.handlers = nullptr;
        handlers = {};
        advancing = false;
    }
};

QtAudioOutput::QtAudioOutput(const QString &deviceId)
    : m_deviceId(deviceId)
    , m_thread(QStringLiteral("audio output"))
{
}

QtAudioOutput::~QtAudioOutput()
{
    stop();
}

bool QtAudioOutput::start(const AudioFormat &format, Handlers handlers, QString *error)
{
    stop();
    m_worker = new QtAudioOutputWorker;
    m_worker->handlers = std::move(handlers);
    m_thread.start({m_worker, &m_worker->tick});
    bool ok = false;
    QString message;
    m_thread.run([&] { ok = m_worker->startOn(m_deviceId, format, &message); });
    if (!ok) {
        stop();
        if (error)
            *error = message;
        return false;
    }
    // The new stream's clock starts at 0, so the old high-water mark is dropped.
    m_lastReported = 0;
    m_running = true;
    return true;
}

void QtAudioOutput::suspend()
{
    if (m_worker)
        m_thread.run([this] { m_worker->suspendHere(); });
}

void QtAudioOutput::resume()
{
    if (m_worker)
        m_thread.run([this] { m_worker->resumeHere(); });
}

void QtAudioOutput::stop()
{
    if (!m_thread.isRunning())
        return;
    m_thread.stop([this] { m_worker->stopHere(); });
    delete m_worker;
    m_worker = nullptr;
    m_running = false;
    m_lastReported = 0;
}

qint64 QtAudioOutput::playedFrames() const
{
    QtAudioOutputWorker *w = m_worker;
    if (!w)
        return 0;
    qint64 frames = w->played;
    if (w->advancing) {
        // Between two readings the clock runs on; never past what was handed to the device.
        const qint64 sinceMs = std::clamp<qint64>(w->clock.elapsed() - w->sampledAtMs, 0, 2 * kTickMs);
        frames = std::min<qint64>(frames + sinceMs * w->rate / 1000, w->device.pulledFrames);
    }
    // Never backwards, even where a reading falls behind the last estimate.
    qint64 last = m_lastReported;
    // Only ever raises m_lastReported; concurrent callers retry until theirs is stored or a larger
    // value is already there.
    while (frames > last && !m_lastReported.compare_exchange_weak(last, frames)) { }
    return std::max(frames, last);
}

bool SystemAudioOutputProvider::outputAvailable() const
{
    return !qtaudio::devices(QAudioDevice::Output).isEmpty();
}

QStringList SystemAudioOutputProvider::deviceIds() const
{
    return qtaudio::deviceIds(QAudioDevice::Output);
}

std::shared_ptr<AudioOutput> SystemAudioOutputProvider::createOutput(const QString &deviceId)
{
    return std::make_shared<QtAudioOutput>(deviceId);
}

} // namespace media
