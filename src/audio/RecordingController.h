#pragma once

#include "audio/RecordingTake.h"
#include "platform/foundation/Timer.h"
#include "platform/media/recording/AudioRecorder.h"
#include "platform/ui/media/BarVisualizerView.h"
#include "platform/ui/navigation/ViewController.h"

#include <QPointer>
#include <QString>

#include <memory>

class QAbstractButton;
class QLabel;
class ReloadTableDataDelegate;
class VXMp3RecordingClient;

namespace ui {
class AlertController;
class ImageAnimation;
class WaveView;
} // namespace ui

// The recording screen: records one take into the folder the library was showing, through the
// platform recorder or, in MP3 mode, the MP3 capture client. It starts by itself once the
// microphone may be used, pauses, resumes and stops, and on Stop/Save keeps the date name or
// asks for one, refreshes the library and leaves. What happens to the take's file is decided
// by RecordingTake; the screen shows and asks.
class RecordingController : public ui::ViewController, public media::AudioRecorderDelegate {
    Q_OBJECT
public:
    explicit RecordingController(QObject *parent = nullptr);
    ~RecordingController() override;

    QString strCurrentPathFull() const { return m_strCurrentPathFull; }
    void setStrCurrentPathFull(const QString &path) { m_strCurrentPathFull = path; }
    ReloadTableDataDelegate *recorderDelegate() const { return m_recorderDelegate; }
    void setRecorderDelegate(ReloadTableDataDelegate *delegate);
    bool subFolder() const { return m_subFolder; }
    void setSubFolder(bool on) { m_subFolder = on; }

    // Actions.
    void btnRecordClicked();  // Start, or Stop and the save step
    void btnPlaybtnClicked(); // pause or resume
    void btnDoneClciked();    // the save step
    void disViewController(); // the leave alert
    void dismiss();           // leaves without saving; the take stays under its name

    // Steps, public for tests and benchmarks.
    void startRecoding();
    void startTimer(bool fromStart);
    void stopTimer();
    void updateTimer();
    void waveViewUpdate();
    void saveAudioFile();
    void autoNameOff();
    bool shouldAutorotate();

    // State.
    bool isMP3() const { return m_isMP3; }
    QString fileToRecord() const { return m_fileToRecord; }
    bool isRecording() const { return m_isRecording; }
    bool isPause() const { return m_isPause; }
    bool isRecordingRunning() const { return m_isRecordingRunning; }
    qint64 secondStart() const { return m_secondStart; }
    media::AudioRecorder *audioRecorder() const { return m_audioRecorder.get(); }
    ui::WaveView *waveViewMirror();
    ui::BarVisualizerView *barVisualizer() const { return m_visualizer; }
    bool isAnimating() const;
    bool timersRunning() const { return m_timer && m_timer->isValid(); }

    // Platform recorder delegate.
    void audioRecorderDidFinishRecording(media::AudioRecorder *recorder, bool successfully) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *label(const char *name);
    QAbstractButton *button(const char *name);
    void setPauseImage(const char *name);
    void showTakeName(const QString &name, const QString &fileName);
    void askPermissionAndStart();
    bool startPlatformRecorder(QString *error, bool *noInput);
    bool startMp3Capture(QString *error);
    void failedToStart(const QString &title, const QString &message, const RecordingTake &reserved);
    void stopAnimation();
    void startAnimation();
    void configureMeter();
    void stopRecording();
    void recordingFailed(const QString &detail);
    void discardIfSilent();
    void mp3RunEnded(const QString &file);
    void saveWhenEncoded();
    void handToICloud();
    void showNamePrompt(const QString &text);
    void answerNamePrompt(const QString &typed, RecordingTake::NameAnswer answer);
    void refreshAndLeave();
    void leave();
    void presentAlert(ui::AlertController *alert);
    void setRecordingRunning(bool running);
    void centreVisualizer();

    QString m_strCurrentPathFull;
    ReloadTableDataDelegate *m_recorderDelegate = nullptr;
    QPointer<QObject> m_recorderDelegateObject; // to tell whether a QObject delegate still lives
    bool m_delegateIsObject = false;
    bool m_subFolder = false;

    bool m_isMP3 = false;
    QString m_extension;
    VXMp3RecordingClient *m_recordClient = nullptr;
    std::unique_ptr<media::AudioRecorder> m_audioRecorder;
    RecordingTake m_take; // the take recorded now, or the last one
    QString m_fileToRecord;
    bool m_isRecording = false;
    bool m_isPause = false;
    bool m_isRecordingRunning = false;
    bool m_takeStopped = false; // the take was stopped; a Start makes a new one
    bool m_startedOnce = false; // the automatic start has happened
    bool m_left = false;
    int m_mp3RunsEncoding = 0; // runs of this screen's take still being encoded
    bool m_saveWhenEncoded = false;
    bool m_discardIfSilent = false; // once encoded, a failed take without audio goes

    qint64 m_secondStart = 0;
    qint64 m_hour = 0, m_minute = 0, m_second = 0;
    QPointer<foundation::Timer> m_timer;
    QPointer<foundation::Timer> m_waveTimer;

    QPointer<ui::BarVisualizerView> m_visualizer;
    ui::ImageAnimation *m_animation = nullptr;
};
