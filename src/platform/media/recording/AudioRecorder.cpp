/*
 * Records microphone audio into a file across three threads: the input's thread cuts captured
 * bytes into whole frames, meters them and queues them; a worker thread owned by RecorderPipeline
 * drains the queue into FfmpegEncoder; the main thread drives AudioRecorder through Idle,
 * Prepared, Recording and Paused. Each take gets a new pipeline and take number, and call-backs
 * from the worker or input are posted to the main thread and dropped once the take number has
 * moved on or the recorder is idle. finishTake ends every take: it stops the input, queues End,
 * joins the worker, then tells the delegate later.
 */
#include "platform/media/recording/AudioRecorder.h"

#include "platform/foundation/Dispatch.h"
#include "platform/media/input/AudioInput.h"
#include "platform/media/recording/FfmpegEncoder.h"
#include "platform/media/recording/TakeJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace media {

// Levels of the audio captured since the last read; written on the input's thread.
struct RecorderMeter {
    std::atomic<bool> enabled{false};
    std::mutex mutex;
    int channels = 1;
    int peak[2] = {0, 0};
    double sumSquares[2] = {0, 0};
    qint64 frames = 0;

    // Sums peaks and squares of the block without the lock and merges them under it, so
    // updateMeters waits only for the merge; n counts frames of channels interleaved samples.
    void add(const int16_t *s, qint64 n)
    {
        int pk[2] = {0, 0};
        double sq[2] = {0, 0};
        const int ch = channels;
        for (qint64 i = 0; i < n; ++i) {
            for (int c = 0; c < ch; ++c) {
                const int v = s[i * ch + c];
                const int a = v < 0 ? -v : v;
                if (a > pk[c])
                    pk[c] = a;
                sq[c] += double(v) * v;
            }
        }
        std::lock_guard lock(mutex);
        for (int c = 0; c < ch; ++c) {
            peak[c] = std::max(peak[c], pk[c]);
            sumSquares[c] += sq[c];
        }
        frames += n;
    }
};

namespace {

constexpr float kSilenceDb = -160.f;

// E.g. a peak of 16384 gives 20 × log10(0.5), about -6.02 dB.
float clampDb(double db)
{
    // log10 of zero gives -inf, and NaN compares false, so both read as -160.
    if (!(db > kSilenceDb)) // also NaN and -inf
        return kSilenceDb;
    return db > 0 ? 0.f : float(db);
}

// Removes a take that holds nothing; never a device or a folder.
void removeTake(const QString &path)
{
    // The isFile check keeps a path naming a device or folder from being removed.
    if (QFileInfo(path).isFile())
        QFile::remove(path);
}

} // namespace

// One take: the queue between the input and the encoder, and the worker thread.
struct RecorderPipeline {
    // Audio carries whole frames of PCM, Sync is queued on pause, and End makes the worker finish
    // the encoder and leave its loop, so End must be the last item pushed.
    struct Item {
        enum class Kind { Audio, Sync, End } kind;
        QByteArray pcm;
    };

    FfmpegEncoder encoder;
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<Item> queue;
    std::thread worker;
    // Once set, later Audio and Sync items are dropped, but End still finishes the encoder.
    std::atomic<bool> failed{false};
    QString failure;         // set by the worker before failed
    bool finishedOk = false; // the worker's result, read after join

    // Bytes per interleaved 16-bit frame; prepareToRecord sets it to 2 × channels before the input
    // starts.
    int frameBytes = 2;
    std::atomic<qint64> framesCaptured{0};
    // Set by startCapture on the main thread before the input starts delivering; reaching it sets
    // limitReached, after which deliver drops everything.
    qint64 frameLimit = -1; // -1: none
    std::atomic<bool> limitReached{false};
    QByteArray carry; // a partial frame left by the input

    std::function<void(QString)> onError; // from the worker
    std::function<void()> onLimit;        // from the input's thread

    void push(Item item)
    {
        {
            std::lock_guard lock(mutex);
            queue.push_back(std::move(item));
        }
        cv.notify_one();
    }

    // Runs on the worker thread until it takes End; items are handled in queue order, so Sync and
    // End follow every Audio item pushed before them.
    void run()
    {
        for (;;) {
            Item item;
            {
                std::unique_lock lock(mutex);
                cv.wait(lock, [&] { return !queue.empty(); });
                item = std::move(queue.front());
                queue.pop_front();
            }
            QString error;
            switch (item.kind) {
            case Item::Kind::Audio:
                if (!failed
                    && !encoder.write(reinterpret_cast<const int16_t *>(item.pcm.constData()),
                                      int(item.pcm.size() / frameBytes), &error))
                    fail(error);
                break;
            case Item::Kind::Sync:
                if (!failed && !encoder.sync(&error))
                    fail(error);
                break;
            case Item::Kind::End:
                // Finish runs even after a failure so the file is completed with what was written;
                // a finish error fills failure only when nothing failed earlier, so the first
                // error is kept.
                finishedOk = encoder.finish(&error) && !failed;
                if (!failed && !finishedOk)
                    failure = error;
                return;
            }
        }
    }

    void fail(const QString &error)
    {
        // failure is written before the atomic failed is set, and the main thread reads it only
        // after joining the worker.
        failure = error;
        failed = true;
        if (onError)
            onError(error);
    }

    // On the input's thread.
    void deliver(const char *data, qsizetype bytes, RecorderMeter &meter)
    {
        // Once limitReached is set nothing more is taken, so onLimit fires from a single call.
        if (bytes <= 0 || limitReached)
            return;
        QByteArray block;
        if (!carry.isEmpty()) {
            block = carry + QByteArray(data, bytes);
            carry.clear();
        } else {
            block = QByteArray(data, bytes);
        }
        // Input blocks need not end on a frame boundary: in stereo (4-byte frames), 10 bytes with
        // no carry queue 8 bytes as 2 frames and carry 2 into the next block.
        const qsizetype whole = block.size() - block.size() % frameBytes;
        if (whole < block.size()) {
            carry = block.mid(whole);
            block.truncate(whole);
        }
        qint64 frames = whole / frameBytes;
        if (frameLimit >= 0) {
            const qint64 room = frameLimit - framesCaptured;
            // frames >= room also ends a take that fills the limit exactly; e.g. a limit of 48000
            // with 47990 captured and a 20-frame block keeps 10 frames and sets limitReached. room
            // is clamped at 0 once the count has reached the limit.
            if (frames >= room) {
                frames = std::max<qint64>(room, 0);
                block.truncate(frames * frameBytes);
                limitReached = true;
            }
        }
        if (frames > 0) {
            if (meter.enabled)
                meter.add(reinterpret_cast<const int16_t *>(block.constData()), frames);
            framesCaptured += frames;
            push(Item{Item::Kind::Audio, std::move(block)});
        }
        if (limitReached && onLimit)
            onLimit();
    }
};

std::unique_ptr<AudioRecorder> AudioRecorder::create(const QString &path, const QVariantMap &settings, QString *error)
{
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("No file was given to record into.");
        return nullptr;
    }
    const auto format = RecorderFormat::fromSettings(settings, path, error);
    if (!format)
        return nullptr;
    return std::unique_ptr<AudioRecorder>(new AudioRecorder(QFileInfo(path).absoluteFilePath(), settings, *format));
}

std::unique_ptr<AudioRecorder> AudioRecorder::create(const QUrl &fileUrl, const QVariantMap &settings, QString *error)
{
    // A URL with no scheme is taken as a plain path through path(); any scheme other than a local
    // file is refused.
    if (!fileUrl.isLocalFile() && !fileUrl.scheme().isEmpty()) {
        if (error)
            *error = QStringLiteral("Recordings can only be written to local files.");
        return nullptr;
    }
    return create(fileUrl.isLocalFile() ? fileUrl.toLocalFile() : fileUrl.path(), settings, error);
}

AudioRecorder::AudioRecorder(const QString &path, const QVariantMap &settings, const RecorderFormat &format)
    : m_path(path)
    , m_settings(settings)
    , m_format(format)
    , m_meter(std::make_shared<RecorderMeter>())
{
    m_meter->channels = format.channels;
}

AudioRecorder::~AudioRecorder()
{
    // Completes a running take with no delegate call, since notify is false.
    if (m_state != State::Idle)
        finishTake(false);
}

bool AudioRecorder::failWith(const QString &message, QString *error)
{
    m_lastError = message;
    if (error)
        *error = message;
    return false;
}

bool AudioRecorder::prepareToRecord(QString *error)
{
    // Already prepared or capturing: nothing to do, and the answer is true.
    if (m_state != State::Idle)
        return true;
    if (!QFileInfo(QFileInfo(m_path).path()).isDir())
        return failWith(QStringLiteral("The folder of %1 does not exist.").arg(m_path), error);
    auto pipeline = std::make_shared<RecorderPipeline>();
    QString message;
    // open creates the file; when it fails no pipeline is kept and the state stays Idle.
    if (!pipeline->encoder.open(m_path, m_format, &message))
        return failWith(message, error);
    pipeline->frameBytes = 2 * m_format.channels;
    QPointer<AudioRecorder> self(this);
    // Call-backs carry the take number they were made for, so a late error or limit from an
    // earlier take is dropped once a new take has begun.
    const int take = ++m_takeNumber;
    RecorderPipeline *raw = pipeline.get();
    pipeline->onError = [self, take](QString message) {
        foundation::Dispatch::mainAsync([self, take, message] {
            if (self && self->m_takeNumber == take && self->m_state != State::Idle)
                self->onEncodeError(message);
        });
    };
    pipeline->onLimit = [self, take] {
        foundation::Dispatch::mainAsync([self, take] {
            if (self && self->m_takeNumber == take && self->m_state != State::Idle)
                self->stop();
        });
    };
    // The worker gets a raw pointer; finishTake holds the pipeline's shared_ptr across the join,
    // so the pipeline outlives the thread.
    pipeline->worker = std::thread([raw] { raw->run(); });
    m_pipeline = std::move(pipeline);
    m_state = State::Prepared;
    TakeJournal::open(m_path); // closed when the take is complete
    return true;
}

bool AudioRecorder::record(QString *error)
{
    return startCapture(-1, error);
}

bool AudioRecorder::recordForDuration(double seconds, QString *error)
{
    return startCapture(seconds, error);
}

bool AudioRecorder::startCapture(double limitSeconds, QString *error)
{
    if (m_state == State::Recording)
        return true;
    if (m_state == State::Idle && !prepareToRecord(error))
        return false;
    // The 9.0e18 bound keeps the conversion within qint64; e.g. 30 s at 44100 Hz gives a limit of
    // 1323000 frames. A negative limitSeconds, as from record(), leaves frameLimit as it is.
    if (limitSeconds >= 0 && limitSeconds * m_format.sampleRate < 9.0e18)
        m_pipeline->frameLimit = qint64(limitSeconds * m_format.sampleRate);
    else if (limitSeconds >= 0)
        m_pipeline->frameLimit = -1; // beyond any practical length

    // The input is created once per take and kept through pause, so resuming reuses it; its error
    // handler is bound to the current take number.
    if (!m_input) {
        m_input = AudioInputProvider::current()->createInput();
        if (m_input) {
            QPointer<AudioRecorder> self(this);
            const int take = m_takeNumber;
            m_input->setErrorHandler([self, take](const QString &message) {
                foundation::Dispatch::mainAsync([self, take, message] {
                    if (self && self->m_takeNumber == take && self->m_state != State::Idle)
                        self->onInputError(message);
                });
            });
        }
        if (!m_input) {
            // Only a take still Prepared has captured nothing; a Paused take keeps its file.
            const bool empty = m_state == State::Prepared;
            if (empty) {
                finishTake(false);
                removeTake(m_path);
            }
            return failWith(QStringLiteral("No microphone is available."), error);
        }
    }
    AudioFormat inputFormat;
    inputFormat.sampleRate = m_format.sampleRate;
    inputFormat.channels = m_format.channels;
    inputFormat.sampleFormat = SampleFormat::Int16;
    // The capture call-back holds its own shared_ptrs, so the pipeline and meter stay alive after
    // finishTake releases m_pipeline while the input thread may still deliver.
    std::shared_ptr<RecorderPipeline> pipeline = m_pipeline;
    std::shared_ptr<RecorderMeter> meter = m_meter;
    QString message;
    const bool started = m_input->start(
        inputFormat, [pipeline, meter](const char *data, qsizetype bytes) { pipeline->deliver(data, bytes, *meter); },
        &message);
    if (!started) {
        if (message.isEmpty())
            message = QStringLiteral("The microphone could not be started.");
        if (m_state == State::Prepared) {
            // Nothing was captured: leave no file that looks like a take.
            finishTake(false);
            removeTake(m_path);
        }
        return failWith(message, error);
    }
    m_state = State::Recording;
    return true;
}

void AudioRecorder::pause()
{
    if (m_state != State::Recording)
        return;
    // The input is stopped first so Sync is queued after the last captured block.
    m_input->stop();
    m_pipeline->push({RecorderPipeline::Item::Kind::Sync, {}});
    m_state = State::Paused;
}

void AudioRecorder::stop()
{
    if (m_state == State::Idle)
        return;
    const bool ok = finishTake(true);
    Q_UNUSED(ok);
}

bool AudioRecorder::finishTake(bool notify, bool failed)
{
    // The input stops before End is queued, so no audio lands behind End; the state turns Idle
    // before the join, so call-backs posted meanwhile see Idle and do nothing.
    if (m_input)
        m_input->stop();
    m_input.reset();
    std::shared_ptr<RecorderPipeline> pipeline = std::move(m_pipeline);
    m_state = State::Idle;
    if (!pipeline)
        return false;
    pipeline->push({RecorderPipeline::Item::Kind::End, {}});
    // Blocks the main thread until the worker has encoded the queue and finished the file.
    pipeline->worker.join();
    TakeJournal::close(m_path);
    // failed marks a take ended by the input: the file is kept, yet the result is false.
    const bool ok = pipeline->finishedOk && !failed;
    if (!pipeline->finishedOk)
        m_lastError = pipeline->failure;
    // The delegate hears of it later on the main thread, and only if the recorder still exists.
    if (notify) {
        QPointer<AudioRecorder> self(this);
        foundation::Dispatch::mainAsync([self, ok] {
            if (self && self->m_delegate)
                self->m_delegate->audioRecorderDidFinishRecording(self, ok);
        });
    }
    return ok;
}

void AudioRecorder::onInputError(const QString &message)
{
    // The input went away mid-take: what was captured is completed and kept, and the take
    // ends unsuccessfully.
    if (m_state != State::Idle)
        finishTake(true, true);
    // Set after finishTake so the input's message replaces any pipeline failure as lastError.
    m_lastError = message;
}

void AudioRecorder::onEncodeError(const QString &message)
{
    m_lastError = message;
    if (m_input)
        m_input->stop();
    // The delegate hears of the encode error first; finishTake then reports the take as
    // unsuccessful, since failed makes the worker's finishedOk false.
    if (m_delegate)
        m_delegate->audioRecorderEncodeErrorDidOccur(this, message);
    if (m_state != State::Idle)
        finishTake(true);
}

bool AudioRecorder::isRecording() const
{
    return m_state == State::Recording;
}

double AudioRecorder::currentTime() const
{
    if (!m_pipeline || m_state == State::Idle)
        return 0.0;
    // Counts every frame queued in this take, pauses excluded; e.g. 88200 frames at 44100 Hz give
    // 2.0 s.
    return double(m_pipeline->framesCaptured.load()) / m_format.sampleRate;
}

void AudioRecorder::setMeteringEnabled(bool enabled)
{
    m_meter->enabled = enabled;
}

bool AudioRecorder::isMeteringEnabled() const
{
    return m_meter->enabled;
}

void AudioRecorder::updateMeters()
{
    int peak[2];
    double sumSquares[2];
    qint64 frames;
    {
        // Copies and resets the totals in one locked step, so each frame counts in exactly one
        // reading.
        std::lock_guard lock(m_meter->mutex);
        std::copy(std::begin(m_meter->peak), std::end(m_meter->peak), peak);
        std::copy(std::begin(m_meter->sumSquares), std::end(m_meter->sumSquares), sumSquares);
        frames = m_meter->frames;
        m_meter->peak[0] = m_meter->peak[1] = 0;
        m_meter->sumSquares[0] = m_meter->sumSquares[1] = 0;
        m_meter->frames = 0;
    }
    if (frames == 0) {
        // Nothing new: keep the levels while recording (blocks may be further apart than
        // the meter's reads), silence otherwise.
        if (m_state != State::Recording || !m_meter->enabled)
            for (int c = 0; c < 2; ++c)
                m_average[c] = m_peak[c] = kSilenceDb;
        return;
    }
    constexpr double fullScale = 32768.0;
    for (int c = 0; c < m_format.channels; ++c) {
        // Mean square relative to full scale, so 10 × log10 gives RMS in dBFS; a steady ±16384
        // signal gives 0.25, about -6.02 dB.
        const double meanSquare = sumSquares[c] / double(frames) / (fullScale * fullScale);
        m_average[c] = clampDb(10.0 * std::log10(meanSquare));
        m_peak[c] = clampDb(20.0 * std::log10(peak[c] / fullScale));
    }
}

float AudioRecorder::averagePowerForChannel(int channel) const
{
    // A channel out of range, or metering switched off, reads as silence rather than a stale
    // level.
    if (channel < 0 || channel >= m_format.channels || !m_meter->enabled)
        return kSilenceDb;
    return m_average[channel];
}

float AudioRecorder::peakPowerForChannel(int channel) const
{
    if (channel < 0 || channel >= m_format.channels || !m_meter->enabled)
        return kSilenceDb;
    return m_peak[channel];
}

} // namespace media
