#pragma once

#include "platform/media/recording/RecorderFormat.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <memory>

namespace media {

class AudioInput;
class AudioRecorder;
struct RecorderPipeline;
struct RecorderMeter;

class AudioRecorderDelegate {
public:
    virtual ~AudioRecorderDelegate() = default;
    // After stop() (or an error that ended the take), on the main thread.
    virtual void audioRecorderDidFinishRecording(AudioRecorder *recorder, bool successfully) = 0;
    // Encoding or writing failed, on the main thread; the take then finishes unsuccessfully.
    virtual void audioRecorderEncodeErrorDidOccur(AudioRecorder *, const QString &) { }
};

// Records from the current AudioInputProvider's default input into a file, in the format of a
// settings dictionary (keys of AudioSettings.h). Capture arrives on the input's thread, where
// metering is taken; encoding and writing run on a worker thread of the recorder, fed through
// a queue, and keep the file readable should the process end abruptly. Used from the main thread.
class AudioRecorder : public QObject {
    Q_OBJECT
public:
    // nullptr, with *error set, when the settings cannot be recorded.
    static std::unique_ptr<AudioRecorder> create(const QString &path, const QVariantMap &settings,
                                                 QString *error = nullptr);
    static std::unique_ptr<AudioRecorder> create(const QUrl &fileUrl, const QVariantMap &settings,
                                                 QString *error = nullptr);
    ~AudioRecorder() override; // a take still running is completed, without call-backs

    QString path() const { return m_path; }
    QUrl url() const { return QUrl::fromLocalFile(m_path); }
    QVariantMap settings() const { return m_settings; }
    const RecorderFormat &format() const { return m_format; }

    void setDelegate(AudioRecorderDelegate *delegate) { m_delegate = delegate; }
    AudioRecorderDelegate *delegate() const { return m_delegate; }

    // Creates the file, replacing one at the path. False with a message when it cannot.
    bool prepareToRecord(QString *error = nullptr);
    // Starts or resumes capture (preparing first when needed). False with a message when the
    // input cannot start; a take that never captured anything leaves no file behind. An input
    // that stops by itself mid-take (device gone) completes the file with what was captured
    // and finishes the take unsuccessfully.
    bool record(QString *error = nullptr);
    // As record(), stopping by itself after that many seconds in the file.
    bool recordForDuration(double seconds, QString *error = nullptr);
    // Stops capture; record() continues the same file.
    void pause();
    // Completes and closes the file; the delegate hears of it on the main thread.
    void stop();

    bool isRecording() const;
    // Seconds in the file so far; 0 once stopped.
    double currentTime() const;
    // The message of the last failure.
    QString lastError() const { return m_lastError; }

    void setMeteringEnabled(bool enabled);
    bool isMeteringEnabled() const;
    // Takes the levels of the audio captured since the last call.
    void updateMeters();
    // dBFS of the last metering interval: -160 silence .. 0 full scale.
    float averagePowerForChannel(int channel) const;
    float peakPowerForChannel(int channel) const;

private:
    enum class State { Idle, Prepared, Recording, Paused };

    AudioRecorder(const QString &path, const QVariantMap &settings, const RecorderFormat &format);
    bool startCapture(double limitSeconds, QString *error);
    bool finishTake(bool notify, bool failed = false);
    void onInputError(const QString &message);
    void onEncodeError(const QString &message);
    bool failWith(const QString &message, QString *error);

    QString m_path;
    QVariantMap m_settings;
    RecorderFormat m_format;
    AudioRecorderDelegate *m_delegate = nullptr;
    State m_state = State::Idle;
    int m_takeNumber = 0;
    std::unique_ptr<AudioInput> m_input;
    std::shared_ptr<RecorderPipeline> m_pipeline;
    std::shared_ptr<RecorderMeter> m_meter;
    QString m_lastError;
    float m_average[2] = {-160.f, -160.f};
    float m_peak[2] = {-160.f, -160.f};
};

} // namespace media
