#pragma once

#include "platform/media/input/AudioInput.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace media {

class AudioOutput;
class AudioPlayer;
struct PlayerLink;

// Call-backs of a player, all on the main thread.
class AudioPlayerDelegate {
public:
    virtual ~AudioPlayerDelegate() = default;
    // Playback reached the end (successfully) or stopped on an error (not). The position is
    // back at 0, so the next play() starts from the beginning.
    virtual void audioPlayerDidFinishPlaying(AudioPlayer *, bool) { }
    // The file turned out damaged while playing; audioPlayerDidFinishPlaying(false) follows.
    virtual void audioPlayerDecodeErrorDidOccur(AudioPlayer *, const QString &) { }
    // The system took the sound device away: the player has paused.
    virtual void audioPlayerBeginInterruption(AudioPlayer *) { }
    // The device is back; the player stays paused until play().
    virtual void audioPlayerEndInterruption(AudioPlayer *) { }
};

// Plays one audio file (every recording format, and MP3, AAC, M4A/MP4, WAV and CAF from
// elsewhere) on the current AudioOutputProvider's default output. The file is decoded a codec
// frame at a time on the output's thread, never held whole in memory. Used from the main
// thread; a player whose file cannot be opened is never made.
class AudioPlayer : public QObject {
    Q_OBJECT
public:
    // Null, with *error set to a message fit to show, when the file cannot be played.
    static std::unique_ptr<AudioPlayer> create(const QString &path, QString *error = nullptr);
    static std::unique_ptr<AudioPlayer> create(const QUrl &fileUrl, QString *error = nullptr);

    // As create(), with the file opened and measured on a worker thread: done gets the player
    // (or null and the message) later, on the main thread, unless context is gone by then. A
    // context that goes also stops the opening.
    using Opened = std::function<void(std::unique_ptr<AudioPlayer> player, const QString &error)>;
    static void createAsync(const QString &path, QObject *context, Opened done);
    static void createAsync(const QUrl &fileUrl, QObject *context, Opened done);
    ~AudioPlayer() override; // stops; no call-back comes after

    QString path() const { return m_path; }
    QUrl url() const { return QUrl::fromLocalFile(m_path); }
    void setDelegate(AudioPlayerDelegate *delegate) { m_delegate = delegate; }
    AudioPlayerDelegate *delegate() const { return m_delegate; }

    // Opens the output and positions the decoder, so play() starts at once.
    bool prepareToPlay();
    // Plays from the current time (resuming after pause). False when the output cannot start.
    bool play();
    // Keeps the position; play() resumes there.
    void pause();
    // Releases the output; the position stays and play() continues from it.
    void stop();
    bool isPlaying() const { return m_state == State::Playing; }

    // Seconds; the same figure as DurationProbe gives for the file.
    double duration() const { return m_duration; }
    // Seconds of the file played so far (0..duration), by the output's clock.
    double currentTime() const;
    // Moves to seconds (clamped to 0..duration), playing or not. Exact to the sample.
    void setCurrentTime(double seconds);

    int numberOfChannels() const { return m_channels; }
    // The format handed to the output.
    AudioFormat outputFormat() const { return m_format; }

    // Playback speed 0.5..2.0 with the pitch kept; only used while rate is enabled.
    bool enableRate() const { return m_enableRate; }
    void setEnableRate(bool enabled);
    float rate() const { return m_rate; }
    void setRate(float rate);

    // Levels of what was played between the last two updateMeters(), in dBFS: -160 for
    // silence .. 0 for full scale. Channels beyond the output's read -160. With nothing new
    // played the levels stand for a moment, then read silence.
    bool isMeteringEnabled() const { return m_metering; }
    void setMeteringEnabled(bool enabled);
    void updateMeters();
    float averagePowerForChannel(int channel) const;
    float peakPowerForChannel(int channel) const;

private:
    enum class State { Stopped, Playing, Paused, Interrupted };

    AudioPlayer(const QString &path, std::shared_ptr<PlayerLink> link, double duration);
    double effectiveRate() const { return m_enableRate ? m_rate : 1.0; }
    bool ensureOutput();
    bool startSegment(double from);
    void stopSegment();
    void resetMeters();
    void onDrained(int generation);
    void onInterrupted(int generation, bool began);

    QString m_path;
    std::shared_ptr<PlayerLink> m_link;
    std::shared_ptr<AudioOutput> m_output;
    AudioPlayerDelegate *m_delegate = nullptr;
    State m_state = State::Stopped;
    AudioFormat m_format;
    int m_channels = 0;
    double m_duration = 0;

    bool m_segmentRunning = false; // the output was started and not stopped since
    double m_segmentStart = 0;     // file position where the running segment began
    double m_segmentRate = 1.0;
    double m_position = 0;  // when no segment runs
    double m_decoderAt = 0; // where the decoder stands; NaN when it read ahead
    int m_generation = 0;

    bool m_enableRate = false;
    float m_rate = 1.0f;
    bool m_metering = false;
    qint64 m_meterFrom = 0;
    QElapsedTimer m_lastMetered; // since the levels last took new audio
    float m_average[2] = {-160.f, -160.f};
    float m_peak[2] = {-160.f, -160.f};
};

} // namespace media
