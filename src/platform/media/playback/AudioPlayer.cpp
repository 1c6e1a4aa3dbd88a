/*
 * Implements the player on top of a PlayerLink that the main thread and the output's thread share
 * through a shared_ptr, with the decoder, the live generation, the frame count handed out and the
 * meter blocks all under one mutex. Each run of the output from a position is a segment.
 * startSegment positions the decoder, raises the generation and starts the output with handlers
 * bound to that generation. stopSegment stops the output and raises the generation again, so late
 * pulls and posted call-backs fall through. While a segment runs, the position comes from the
 * output's played frames, and levels are taken only from blocks the output has played through.
 */
#include "platform/media/playback/AudioPlayer.h"

#include "platform/foundation/Dispatch.h"
#include "platform/media/output/AudioOutput.h"
#include "platform/media/playback/PlaybackDecoder.h"
#include "platform/media/probe/DurationProbe.h"

#include <QPointer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <limits>
#include <mutex>

namespace media {

namespace {

constexpr float kSilenceDb = -160.f;
constexpr int kMeterBlockFrames = 256;
// With a 48000 Hz format this keeps 20 * 48000 / 256 = 3750 blocks; the oldest go first.
constexpr int kMeterKeepSeconds = 20; // levels kept for audio handed out but not yet played
constexpr int kMeterHoldMs = 200;     // levels stand this long without new audio

// Maps a decibel figure into kSilenceDb..0, so log10 of zero (-inf) and anything louder than full
// scale both land in range.
float clampDb(double db)
{
    if (!(db > kSilenceDb)) // also NaN and -inf
        return kSilenceDb;
    return db > 0 ? 0.f : float(db);
}

} // namespace

// What the player shares with its output's thread.
struct PlayerLink {
    // Levels of up to kMeterBlockFrames frames handed to the output. The start is counted in the
    // segment's output frames, so updateMeters can compare it with playedFrames().
    struct Block {
        qint64 start = 0; // output frame in the segment
        int frames = 0;
        double sumSquares[2] = {0, 0};
        float peak[2] = {0, 0};
    };

    std::mutex mutex;
    PlaybackDecoder decoder;
    int generation = 0; // of the segment the output plays; others are stale
    qint64 written = 0; // frames handed to the output in this segment
    bool metering = false;
    std::deque<Block> blocks;

    // Runs on the output's thread.
    qsizetype pull(int gen, char *data, qsizetype maxBytes)
    {
        std::lock_guard lock(mutex);
        const AudioFormat &format = decoder.format();
        if (gen != generation || format.channels <= 0)
            return 0;
        auto *out = reinterpret_cast<float *>(data);
        const qint64 n = decoder.read(out, maxBytes / format.bytesPerFrame());
        // Measured before written grows, because measure uses written as the segment offset of the
        // new frames.
        if (metering)
            measure(out, n, format.channels);
        written += n;
        return qsizetype(n) * format.bytesPerFrame();
    }

    // Splits the frames into blocks of kMeterBlockFrames and measures only the first two channels.
    // For example, 600 frames become blocks of 256, 256 and 88 frames starting at written,
    // written+256 and written+512.
    void measure(const float *s, qint64 frames, int channels)
    {
        const int measured = std::min(channels, 2);
        for (qint64 i = 0; i < frames; i += kMeterBlockFrames) {
            Block b;
            b.start = written + i;
            b.frames = int(std::min<qint64>(kMeterBlockFrames, frames - i));
            for (int f = 0; f < b.frames; ++f) {
                const float *frame = s + (i + f) * channels;
                for (int c = 0; c < measured; ++c) {
                    const float v = frame[c];
                    b.sumSquares[c] += double(v) * v;
                    b.peak[c] = std::max(b.peak[c], std::fabs(v));
                }
            }
            blocks.push_back(b);
        }
        // max(1, ...) keeps the bound positive when the sample rate is not known.
        const size_t keep = size_t(kMeterKeepSeconds) * std::max(1, decoder.format().sampleRate) / kMeterBlockFrames;
        while (blocks.size() > keep)
            blocks.pop_front();
    }
};

namespace {

QString notLocalMessage()
{
    return QStringLiteral("Only files on this computer can be played.");
}

} // namespace

// Opens the decoder on the calling thread. The duration comes from DurationProbe separately, and a
// failed open leaves the decoder's message in *error.
std::unique_ptr<AudioPlayer> AudioPlayer::create(const QString &path, QString *error)
{
    auto link = std::make_shared<PlayerLink>();
    if (!link->decoder.open(path, error))
        return nullptr;
    return std::unique_ptr<AudioPlayer>(new AudioPlayer(path, std::move(link), DurationProbe::durationSeconds(path)));
}

std::unique_ptr<AudioPlayer> AudioPlayer::create(const QUrl &fileUrl, QString *error)
{
    if (!fileUrl.isLocalFile()) {
        if (error)
            *error = notLocalMessage();
        return nullptr;
    }
    return create(fileUrl.toLocalFile(), error);
}

// The cancel flag is set when context is destroyed and is handed to the decoder's open, so a slow
// open is abandoned. Opening and probing run on a worker; the result is wrapped into a player only
// in the completion.
void AudioPlayer::createAsync(const QString &path, QObject *context, Opened done)
{
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    const auto stop = QObject::connect(context, &QObject::destroyed, [cancel] { *cancel = true; });
    struct Result {
        std::shared_ptr<PlayerLink> link;
        double duration = 0;
        QString error;
    };
    foundation::Dispatch::globalAsync<std::shared_ptr<Result>>(
        context,
        [path, cancel] {
            auto result = std::make_shared<Result>();
            auto link = std::make_shared<PlayerLink>();
            if (link->decoder.open(path, &result->error, cancel)) {
                result->link = std::move(link);
                result->duration = DurationProbe::durationSeconds(path);
            }
            return result;
        },
        [path, stop, done = std::move(done)](std::shared_ptr<Result> result) {
            // Drops the destroyed hook, which is no longer needed once the result is in.
            QObject::disconnect(stop);
            if (!result->link) {
                done(nullptr, result->error);
                return;
            }
            done(std::unique_ptr<AudioPlayer>(new AudioPlayer(path, std::move(result->link), result->duration)), {});
        });
}

void AudioPlayer::createAsync(const QUrl &fileUrl, QObject *context, Opened done)
{
    if (!fileUrl.isLocalFile()) {
        // The message is still delivered asynchronously, as for a real open, and the QPointer
        // keeps done from running once context is gone.
        QPointer<QObject> guard(context);
        foundation::Dispatch::mainAsync([guard, done = std::move(done)] {
            if (guard)
                done(nullptr, notLocalMessage());
        });
        return;
    }
    createAsync(fileUrl.toLocalFile(), context, std::move(done));
}

AudioPlayer::AudioPlayer(const QString &path, std::shared_ptr<PlayerLink> link, double duration)
    : m_path(path)
    , m_link(std::move(link))
    , m_duration(duration)
{
    // Both are read once; the decoder's format does not change after open.
    m_format = m_link->decoder.format();
    m_channels = m_link->decoder.sourceChannels();
}

AudioPlayer::~AudioPlayer()
{
    // Cleared first so nothing reaches the delegate during teardown; stopSegment's generation bump
    // and the QPointer in the posted call-backs drop anything already queued.
    m_delegate = nullptr;
    stopSegment();
}

bool AudioPlayer::ensureOutput()
{
    // Created on first need and reused for every later segment.
    if (!m_output)
        m_output = AudioOutputProvider::current()->createOutput();
    return m_output != nullptr;
}

bool AudioPlayer::prepareToPlay()
{
    if (!ensureOutput())
        return false;
    // NaN never compares equal, so after any segment the decoder is always positioned again here.
    if (!m_segmentRunning && m_decoderAt != m_position) {
        std::lock_guard lock(m_link->mutex);
        m_link->decoder.seek(m_position, effectiveRate());
        m_decoderAt = m_position;
    }
    return true;
}

bool AudioPlayer::startSegment(double from)
{
    if (!ensureOutput())
        return false;
    const double rate = effectiveRate();
    int gen;
    {
        std::lock_guard lock(m_link->mutex);
        // Skips the seek when prepareToPlay already put the decoder at from with the same tempo.
        if (m_decoderAt != from || m_link->decoder.tempo() != rate)
            m_link->decoder.seek(from, rate);
        // Raised under the lock, so from here any pull from the previous segment's handler answers
        // 0.
        gen = m_link->generation = ++m_generation;
        m_link->written = 0;
        m_link->blocks.clear();
        m_link->metering = m_metering;
    }
    // While the output pulls, the decoder reads ahead, and its position is no longer known.
    m_decoderAt = std::numeric_limits<double>::quiet_NaN();

    const std::shared_ptr<PlayerLink> link = m_link;
    const QPointer<AudioPlayer> self(this);
    AudioOutput::Handlers handlers;
    // The handler holds the link by shared_ptr, so the decoder stays alive while the output thread
    // may still be pulling.
    handlers.pull = [link, gen](char *data, qsizetype maxBytes) { return link->pull(gen, data, maxBytes); };
    // Drained and interrupted arrive on the output thread; they are posted to the main thread and
    // skipped when the player is gone.
    handlers.drained = [self, gen] {
        foundation::Dispatch::mainAsync([self, gen] {
            if (self)
                self->onDrained(gen);
        });
    };
    handlers.interrupted = [self, gen](bool began) {
        foundation::Dispatch::mainAsync([self, gen, began] {
            if (self)
                self->onInterrupted(gen, began);
        });
    };
    QString error;
    if (!m_output->start(m_format, std::move(handlers), &error)) {
        // On failure no segment runs, and the position stays at from for the next try.
        m_position = from;
        return false;
    }
    m_segmentRunning = true;
    m_segmentStart = from;
    m_segmentRate = rate;
    // Block starts count from this segment's first frame, so metering starts again at 0.
    m_meterFrom = 0;
    return true;
}

void AudioPlayer::stopSegment()
{
    if (!m_segmentRunning)
        return;
    // Taken from the clock before stop(), while playedFrames() still reflects this segment.
    m_position = currentTime();
    m_output->stop();
    m_segmentRunning = false;
    std::lock_guard lock(m_link->mutex);
    m_link->generation = ++m_generation; // whatever is still queued is stale
    m_link->blocks.clear();
}

bool AudioPlayer::play()
{
    switch (m_state) {
    case State::Playing:
        return true;
    case State::Paused:
        // A Paused player without a segment (for example after a seek while paused) falls through
        // and starts a fresh segment at m_position.
        if (m_segmentRunning) {
            m_output->resume();
            m_state = State::Playing;
            return true;
        }
        break;
    case State::Interrupted:
        stopSegment(); // a fresh stream, on whatever device is there now
        break;
    case State::Stopped:
        break;
    }
    if (!startSegment(m_position)) {
        m_state = State::Stopped;
        return false;
    }
    m_state = State::Playing;
    return true;
}

void AudioPlayer::pause()
{
    // Pausing while interrupted is allowed, and it keeps the player from going back to Playing
    // when the interruption ends.
    if (m_state != State::Playing && m_state != State::Interrupted)
        return;
    if (m_segmentRunning)
        m_output->suspend();
    m_state = State::Paused;
}

void AudioPlayer::stop()
{
    // stopSegment keeps the position, so a later play() starts from it; only onDrained puts it
    // back to 0.
    stopSegment();
    m_state = State::Stopped;
    resetMeters();
}

double AudioPlayer::currentTime() const
{
    if (!m_segmentRunning)
        return m_position;
    // Output frames at a tempo each cover rate source frames. Starting at 10 s with 48000 frames
    // played at rate 1.5 and 48000 Hz gives 10 + 48000 * 1.5 / 48000 = 11.5 s.
    double t = m_segmentStart + double(m_output->playedFrames()) * m_segmentRate / m_format.sampleRate;
    if (m_duration > 0)
        t = std::min(t, m_duration);
    return t;
}

void AudioPlayer::setCurrentTime(double seconds)
{
    // NaN and infinities leave the position as it is.
    if (!std::isfinite(seconds))
        return;
    seconds = std::max(0.0, seconds);
    if (m_duration > 0)
        seconds = std::min(seconds, m_duration);
    // Read before stopSegment, which does not change the state but ends the segment this depends
    // on.
    const bool playing = m_state == State::Playing;
    stopSegment();
    m_position = seconds;
    resetMeters();
    // The interrupted stream is gone, so the player is simply paused at the new position.
    if (m_state == State::Interrupted)
        m_state = State::Paused;
    // A paused or stopped player only takes the new position; the decoder seeks when playback next
    // starts.
    if (playing && !startSegment(seconds))
        m_state = State::Stopped;
}

void AudioPlayer::setEnableRate(bool enabled)
{
    if (enabled == m_enableRate)
        return;
    const double before = effectiveRate();
    m_enableRate = enabled;
    // The speed is fixed in the decoder when it seeks, so a running segment is restarted at the
    // current time. When idle, startSegment notices the changed tempo by itself.
    if (effectiveRate() != before && m_segmentRunning)
        setCurrentTime(currentTime()); // the new speed starts where playback stands
}

void AudioPlayer::setRate(float rate)
{
    if (!std::isfinite(rate))
        return;
    const double before = effectiveRate();
    m_rate = std::clamp(rate, 0.5f, 2.0f);
    if (effectiveRate() != before && m_segmentRunning)
        setCurrentTime(currentTime());
}

void AudioPlayer::setMeteringEnabled(bool enabled)
{
    // The player's copy decides new segments; the link's copy is what pull reads. Blocks are
    // dropped on disable so stale levels never show when it is turned on again.
    m_metering = enabled;
    std::lock_guard lock(m_link->mutex);
    m_link->metering = enabled;
    if (!enabled)
        m_link->blocks.clear();
}

void AudioPlayer::resetMeters()
{
    // An invalid timer makes the next update with no new audio fall to silence at once.
    m_lastMetered.invalidate();
    std::fill(std::begin(m_average), std::end(m_average), kSilenceDb);
    std::fill(std::begin(m_peak), std::end(m_peak), kSilenceDb);
}

void AudioPlayer::updateMeters()
{
    if (!m_metering || !m_segmentRunning)
        return;
    const qint64 played = m_output->playedFrames();
    double sumSquares[2] = {0, 0};
    float peak[2] = {0, 0};
    qint64 frames = 0;
    {
        std::lock_guard lock(m_link->mutex);
        auto &blocks = m_link->blocks;
        // Only what was played to its end: the rest is still to be heard.
        while (!blocks.empty() && blocks.front().start + blocks.front().frames <= played) {
            const PlayerLink::Block &b = blocks.front();
            // A block that was only partly played at the previous update starts before m_meterFrom
            // and is popped uncounted, so each update measures only audio played since the
            // previous one.
            if (b.start >= m_meterFrom) {
                for (int c = 0; c < 2; ++c) {
                    sumSquares[c] += b.sumSquares[c];
                    peak[c] = std::max(peak[c], b.peak[c]);
                }
                frames += b.frames;
            }
            blocks.pop_front();
        }
    }
    if (frames == 0) {
        // Nothing new was played: the levels stand for a moment (a device may report its
        // clock in steps), then fall to silence, since a device that plays nothing (starting,
        // after a seek, stalled) is silent.
        if (!m_lastMetered.isValid() || m_lastMetered.elapsed() > kMeterHoldMs)
            resetMeters();
        return;
    }
    m_lastMetered.start();
    m_meterFrom = played;
    for (int c = 0; c < 2; ++c) {
        // A mono output reads silence on channel 1.
        if (c >= m_format.channels) {
            m_average[c] = m_peak[c] = kSilenceDb;
            continue;
        }
        // The average is 10·log10 of the mean square and the peak is 20·log10 of the largest
        // sample. A mean square of 0.01 gives -20 dB, and a peak of 0.5 gives about -6 dB. A level
        // of zero gives -inf, which clampDb turns into kSilenceDb.
        m_average[c] = clampDb(10.0 * std::log10(sumSquares[c] / double(frames)));
        m_peak[c] = clampDb(20.0 * std::log10(double(peak[c])));
    }
}

float AudioPlayer::averagePowerForChannel(int channel) const
{
    // Any channel outside 0..1 reads silence.
    return channel >= 0 && channel < 2 ? m_average[channel] : kSilenceDb;
}

float AudioPlayer::peakPowerForChannel(int channel) const
{
    return channel >= 0 && channel < 2 ? m_peak[channel] : kSilenceDb;
}

// Ignores a drain from an older segment. The decoder's failure is read under the lock before
// stopSegment. The QPointer catches a delegate that destroys the player in the first call-back, so
// the second one is skipped.
void AudioPlayer::onDrained(int generation)
{
    if (generation != m_generation || !m_segmentRunning)
        return;
    bool failed;
    QString error;
    {
        std::lock_guard lock(m_link->mutex);
        failed = m_link->decoder.failed();
        error = m_link->decoder.errorString();
    }
    stopSegment();
    m_position = 0;
    m_state = State::Stopped;
    resetMeters();
    QPointer<AudioPlayer> self(this);
    if (failed && m_delegate)
        m_delegate->audioPlayerDecodeErrorDidOccur(this, error);
    if (self && m_delegate)
        m_delegate->audioPlayerDidFinishPlaying(this, !failed);
}

void AudioPlayer::onInterrupted(int generation, bool began)
{
    // Ignores a notice from an older segment or one that arrives after the segment has stopped.
    if (generation != m_generation || !m_segmentRunning)
        return;
    if (began) {
        // Only a playing player becomes interrupted; a paused sink's stalled clock is not an
        // interruption.
        if (m_state != State::Playing)
            return;
        m_state = State::Interrupted;
        if (m_delegate)
            m_delegate->audioPlayerBeginInterruption(this);
        return;
    }
    if (m_state != State::Interrupted)
        return;
    m_output->suspend(); // back, but playing again is the owner's choice
    m_state = State::Paused;
    if (m_delegate)
        m_delegate->audioPlayerEndInterruption(this);
}

} // namespace media
