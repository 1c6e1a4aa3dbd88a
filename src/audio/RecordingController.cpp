/*
 * Runs the recording screen. viewDidLoad wires the buttons and fixes the mode: MP3 through the
 * shared VXMp3RecordingClient, otherwise one media::AudioRecorder per take. viewWillAppear asks
 * for microphone permission and starts a take once. btnRecordClicked switches between
 * startRecoding, which reserves a new RecordingTake file and starts capture, timers and animation,
 * and stopRecording followed by saveAudioFile. In MP3 mode, m_mp3RunsEncoding counts capture runs
 * whose encoder has not finished; saving and discarding a silent take wait in mp3RunEnded until it
 * reaches zero. leave() runs once, and m_left is checked by every delayed callback.
 */
#include "audio/RecordingController.h"

#include "audio/RecordingFormat.h"
#include "audio/ReloadTableDataDelegate.h"
#include "audio/VXMp3RecordingClient.h"
#include "audio/VXRecorder.h"
#include "icloud/ICloudHandOff.h"
#include "icloud/iCloud.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Paths.h"
#include "platform/media/session/AudioSession.h"
#include "platform/ui/look/Screen.h"
#include "platform/ui/look/Color.h"
#include "platform/ui/look/Image.h"
#include "platform/ui/look/ImageAnimation.h"
#include "platform/ui/media/BarVisualizerView.h"
#include "platform/ui/media/WaveView.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationBar.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/navigation/NavigationItem.h"
#include "platform/ui/presentation/AlertController.h"
#include "settings/SettingsModel.h"
#include "shared/EmptyTake.h"
#include "shared/Utility.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

namespace {

// Looks up the localized text for a string id.
QString loc(const char *id)
{
    return foundation::localized(id);
}

constexpr int kAutoStartDelayMs = 200; // platform recorder, after permission
constexpr int kDeniedAlertLifetimeMs = 500;
// Passed to recordForDuration, so a platform take ends only by stop, pause or failure.
constexpr double kNoPracticalLimit = 1e18; // seconds

} // namespace

RecordingController::RecordingController(QObject *parent)
    : ui::ViewController(QStringLiteral("RecordingController"), parent)
{
}

RecordingController::~RecordingController()
{
    // The timers go first, so no tick runs against a controller being destroyed.
    stopTimer();
    // A take still running is completed: the platform recorder closes its file when it goes,
    // the MP3 client encodes what it captured.
    if (m_isMP3 && m_recordClient && m_isRecording)
        m_recordClient->stop();
    // Clearing the delegate keeps the recorder, which may outlive this call, from calling back
    // into a destroyed controller.
    if (m_audioRecorder)
        m_audioRecorder->setDelegate(nullptr);
}

void RecordingController::setRecorderDelegate(ReloadTableDataDelegate *delegate)
{
    m_recorderDelegate = delegate;
    // When the delegate is a QObject, refreshAndLeave calls it only while m_recorderDelegateObject
    // is still set; other delegates are always called.
    m_recorderDelegateObject = dynamic_cast<QObject *>(delegate);
    m_delegateIsObject = m_recorderDelegateObject != nullptr;
}

QLabel *RecordingController::label(const char *name)
{
    // Outlets are found by object name, so renaming a widget in the interface file breaks these
    // lookups.
    return outlet<QLabel>(QString::fromLatin1(name));
}

QAbstractButton *RecordingController::button(const char *name)
{
    return outlet<QAbstractButton>(QString::fromLatin1(name));
}

ui::WaveView *RecordingController::waveViewMirror()
{
    return outlet<ui::WaveView>(QStringLiteral("waveViewMirror"));
}

bool RecordingController::isAnimating() const
{
    return m_animation && m_animation->isAnimating();
}

void RecordingController::setRecordingRunning(bool running)
{
    m_isRecordingRunning = running;
}

// ---------------------------------------------------------------------------------------------
// Loading and appearing

void RecordingController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();

    button("btnRecord")->setText(loc("Start"));
    label("lblFileNameTitlee")->setText(loc("File_Name"));
    label("lblRecordingPause")->setText(loc("Recording_paused"));
    // Hidden, it keeps its room, so the time and the meter stay where they are on a pause.
    QSizePolicy pausePolicy = label("lblRecordingPause")->sizePolicy();
    pausePolicy.setRetainSizeWhenHidden(true);
    label("lblRecordingPause")->setSizePolicy(pausePolicy);
    label("lblRecordingPause")->hide();
    setTitle(loc("Recording"));
    // Cancel does not leave at once; disViewController asks whether to save, cancel the recording
    // or stay.
    auto *cancel = new ui::BarButtonItem(loc("alert_btnCancel"), ui::BarButtonItem::Style::Plain,
                                         [this] { disViewController(); });
    cancel->setObjectName(QStringLiteral("cancelRecordingButton"));
    Utility::SetUIbarButtonTextColorWhite(cancel);
    navigationItem()->setLeftBarButtonItem(cancel);

    auto font = [](int size) {
        QFont f;
        f.setFamilies({QStringLiteral("HelveticaNeue"), QStringLiteral("Helvetica Neue"), QStringLiteral("Open Sans")});
        f.setPixelSize(size);
        return f;
    };
    label("lblFileName")->setFont(font(12));
    label("lblFullFileName")->setFont(font(13));
    label("lblFileNameTitlee")->setFont(font(13));
    // Done and pause/resume stay disabled until a take exists; startRecoding enables pause.
    button("btnDone")->setEnabled(false);
    button("btnPlay")->setEnabled(false);
    ui::setImage(button("btnDone"), ui::Image::named(QStringLiteral("done_recording")));
    setPauseImage("play_recording");

    connect(button("btnRecord"), &QAbstractButton::clicked, this, &RecordingController::btnRecordClicked);
    connect(button("btnPlay"), &QAbstractButton::clicked, this, &RecordingController::btnPlaybtnClicked);
    connect(button("btnDone"), &QAbstractButton::clicked, this, &RecordingController::btnDoneClciked);

    m_animation = new ui::ImageAnimation(label("animationImageView"));
    m_animation->setAnimationImages({ui::Image::named(QStringLiteral("rec_animation_img_1")),
                                     ui::Image::named(QStringLiteral("rec_animation_img_2"))});
    m_animation->setAnimationDuration(700);

    // The mode is read only when the view loads, so a format change takes effect on a newly loaded
    // screen.
    const RecordingFormat format = RecordingFormat::current();
    m_isMP3 = format.isMp3Mode();
    m_extension = format.extension();
    Utility::getNewAudioFileName();
    const QString name = Utility::getAudioName();
    // The shown name is the one the first take reserves: startRecoding reads it back from
    // lblFileName while m_takeStopped is still false.
    showTakeName(name, format.fileName(name));
    if (m_isMP3) {
        m_recordClient = VXMp3RecordingClient::sharedClient();
        // The client is shared, so each handler compares the file with m_take.path() and ignores
        // other screens' files.
        connect(m_recordClient, &VXMp3RecordingClient::encodingFinished, this, &RecordingController::mp3RunEnded);
        connect(m_recordClient, &VXMp3RecordingClient::encodingFailed, this,
                [this](const QString &file, const QString &message) {
                    // Encoding failures count while a take runs, paused or not. Capture failures
                    // count only while capturing.
                    if (file == m_take.path() && m_isRecordingRunning)
                        recordingFailed(message);
                });
        connect(m_recordClient, &VXMp3RecordingClient::captureFailed, this,
                [this](const QString &file, const QString &message) {
                    if (file == m_take.path() && m_isRecording)
                        recordingFailed(message);
                });
    }
}

void RecordingController::showTakeName(const QString &name, const QString &fileName)
{
    label("lblFileName")->setText(name);
    label("lblFullFileName")->setText(fileName);
}

void RecordingController::setPauseImage(const char *name)
{
    ui::setImage(button("btnPlay"), ui::Image::named(QString::fromLatin1(name)));
}

void RecordingController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    if (!m_take.isValid())
        m_fileToRecord = foundation::Paths::appendingComponent(m_strCurrentPathFull, label("lblFullFileName")->text());
    button("btnPlay")->setEnabled(false);

    auto *background = label("imgBGWave");
    if (m_isMP3) {
        if (!m_visualizer) {
            // The visualizer is created once. The event filter on its background re-centres it
            // whenever that background is resized.
            m_visualizer = new ui::BarVisualizerView(20, background);
            m_visualizer->setObjectName(QStringLiteral("barVisualizer"));
            background->installEventFilter(this);
        }
        centreVisualizer();
        m_visualizer->show();
        waveViewMirror()->hide();
    } else {
        // Platform mode uses the mirror wave view, driven by waveViewUpdate from the recorder's
        // meters.
        configureMeter();
    }

    // Pictures and colours.
    ui::setTintColor(background, Qt::white);
    ui::setImage(background, ui::Image::named(QStringLiteral("Progressbar_bg.png"))
                                 .withRenderingMode(ui::Image::RenderingMode::AlwaysTemplate));
    if (auto *nav = navigationController()) {
        ui::NavigationBarAppearance appearance = nav->navigationBar()->standardAppearance();
        appearance.backgroundColor = ui::colorFromHex(QStringLiteral("000000"));
        nav->navigationBar()->setStandardAppearance(appearance);
    }
    auto *bottom = outlet<QWidget>(QStringLiteral("viewBottum"));
    bottom->setAttribute(Qt::WA_StyledBackground);
    bottom->setStyleSheet(QStringLiteral("QWidget#viewBottum { background-color: rgb(30, 30, 30); }"));
    // Called for its effect of choosing the background picture; the returned value is ignored.
    shouldAutorotate();

    // Permission is asked on every appearance; the lambda's m_startedOnce check limits the
    // automatic start to the first grant.
    askPermissionAndStart();
}

void RecordingController::askPermissionAndStart()
{
    // The screen may be gone, or have left, when the permission answer or a delayed call arrives.
    // The QPointer and m_left checks cover both cases.
    QPointer<RecordingController> self(this);
    media::AudioSession::sharedInstance().requestRecordPermission([self](bool granted) {
        // The permission answer is handled on the main thread, where every widget is touched.
        foundation::Dispatch::mainAsync([self, granted] {
            if (!self || self->m_left)
                return;
            if (!granted) {
                auto *alert = ui::AlertController::create(loc("MicAccessDenied"), loc("reqiredAccess"));
                alert->addAction(ui::AlertAction(loc("Dismiss"), ui::AlertAction::Style::Cancel));
                self->presentAlert(alert);
                // The alert goes away by itself; the screen stays, with nothing recorded.
                QPointer<ui::AlertController> shown(alert);
                foundation::Dispatch::after(kDeniedAlertLifetimeMs, self, [shown] {
                    if (shown && shown->isPresented())
                        shown->dismiss(true);
                });
                return;
            }
            // Starts by itself once; a later appearance leaves the screen as it is.
            if (self->m_startedOnce)
                return;
            self->m_startedOnce = true;
            auto start = [self] {
                // State is checked again when the start fires: during the delay the user may have
                // started, paused or left.
                if (self && !self->m_left && !self->m_isRecording && !self->m_isPause)
                    self->btnRecordClicked();
            };
            if (self->m_isMP3)
                start();
            else
                foundation::Dispatch::after(kAutoStartDelayMs, self, start);
        });
    });
}

bool RecordingController::shouldAutorotate()
{
    auto *background = label("imgView");
    if (ui::isPad())
        ui::setImage(background, ui::Image::named(QStringLiteral("mic_bg_ipad.jpg")));
    else if (ui::screenSize().height() <= 480)
        ui::setImage(background, ui::Image::named(QStringLiteral("mic_bg-iphone")));
    else
        ui::setImage(background, ui::Image::named(QStringLiteral("recorder-index-568")));
    return true;
}

bool RecordingController::eventFilter(QObject *watched, QEvent *event)
{
    // Only resizes of the visualizer's own background re-centre it; every event still goes to the
    // base filter.
    if (m_visualizer && watched == m_visualizer->parent() && event->type() == QEvent::Resize)
        centreVisualizer();
    return ui::ViewController::eventFilter(watched, event);
}

void RecordingController::centreVisualizer()
{
    if (!m_visualizer)
        return;
    QWidget *background = m_visualizer->parentWidget();
    // Example: a 300×100 background and a 200×40 visualizer put the visualizer at (50, 30).
    m_visualizer->move((background->width() - m_visualizer->width()) / 2,
                       (background->height() - m_visualizer->height()) / 2);
}

// ---------------------------------------------------------------------------------------------
// Start and stop

void RecordingController::btnRecordClicked()
{
    // A press during capture or during a pause ends the take and goes straight to the save step.
    if (m_isRecording || m_isPause) {
        stopRecording();
        saveAudioFile();
        return;
    }
    stopTimer();
    button("btnRecord")->setText(loc("Stop/Save"));
    if (m_visualizer)
        m_visualizer->stop();
    startRecoding();
}

void RecordingController::startRecoding()
{
    // A new file for every take: the date name of now (of the screen's loading for its first
    // take), numbered when a take of that second exists. Nothing is removed to make room.
    const QString dateName = m_takeStopped ? Utility::getAudioName() : label("lblFileName")->text();
    QString error;
    // reserve fills error when it cannot give a file name; that text goes into the alert.
    RecordingTake take = RecordingTake::reserve(m_strCurrentPathFull, dateName, m_extension, &error);
    if (!take.isValid()) {
        failedToStart(loc("audio_hardware_alert_title"), error, take);
        return;
    }
    // The previous path is restored if capture fails, so m_fileToRecord keeps pointing at the last
    // real take.
    const QString previousFile = m_fileToRecord;
    m_fileToRecord = take.path();

    m_isRecording = true;
    button("btnPlay")->setEnabled(true);
    button("btnDone")->setEnabled(false);

    bool noInput = false;
    const bool started = m_isMP3 ? startMp3Capture(&error) : startPlatformRecorder(&error, &noInput);
    if (!started) {
        m_fileToRecord = previousFile;
        // A missing input gets its own message; every other failure shows the recorder's or
        // client's error text.
        failedToStart(loc("audio_hardware_alert_title"), noInput ? loc("audio_hardware_alert_message") : error, take);
        return;
    }
    // m_take changes only once capture has started, so a failed start leaves the earlier take
    // current for failedToStart's Done check.
    m_take = take;
    m_takeStopped = false;
    if (!m_isMP3)
        configureMeter(); // a new take's meter starts empty
    showTakeName(take.name(), take.fileName());
    setPauseImage("pause_recording");
    setRecordingRunning(true);
    startTimer(true);
    startAnimation();
}

bool RecordingController::startMp3Capture(QString *error)
{
    m_recordClient->setCurrentMp3File(m_fileToRecord);
    if (!m_recordClient->start(error))
        return false;
    // Each successful start, including every resume, adds one encoding run on the same file.
    // mp3RunEnded takes them off one by one.
    ++m_mp3RunsEncoding;
    if (m_visualizer)
        m_visualizer->start();
    return true;
}

bool RecordingController::startPlatformRecorder(QString *error, bool *noInput)
{
    const QVariantMap settings = RecordingFormat::prepareRecorderTake();
    // The platform recorder writes directly to the take's file with the format's settings.
    m_audioRecorder = media::AudioRecorder::create(QUrl::fromLocalFile(m_fileToRecord), settings, error);
    if (!m_audioRecorder)
        return false;
    m_audioRecorder->setDelegate(this);
    // Without an input nothing is prepared, so no empty take is left behind.
    if (!media::AudioSession::sharedInstance().isInputAvailable()) {
        *noInput = true;
        m_audioRecorder->setDelegate(nullptr);
        m_audioRecorder.reset();
        return false;
    }
    if (!m_audioRecorder->prepareToRecord(error)) {
        m_audioRecorder->setDelegate(nullptr);
        m_audioRecorder.reset();
        return false;
    }
    m_audioRecorder->setMeteringEnabled(true);
    // A recorder that cannot start capturing removes the file it prepared.
    if (!m_audioRecorder->recordForDuration(kNoPracticalLimit, error)) {
        m_audioRecorder->setDelegate(nullptr);
        m_audioRecorder.reset();
        return false;
    }
    return true;
}

// Nothing is being captured: the screen says so and shows no recording.
void RecordingController::failedToStart(const QString &title, const QString &message, const RecordingTake &reserved)
{
    // The reserved name is released on a copy because the argument is const. The failed take
    // leaves no reservation behind.
    RecordingTake(reserved).release();
    m_isRecording = false;
    setRecordingRunning(false);
    stopTimer();
    stopAnimation();
    button("btnRecord")->setText(loc("Start"));
    button("btnPlay")->setEnabled(false);
    setPauseImage("play_recording");
    // A take stopped before stays, and can still be saved.
    button("btnDone")->setEnabled(m_takeStopped && QFileInfo::exists(m_take.path()));
    auto *alert = ui::AlertController::create(title, message);
    alert->addAction(ui::AlertAction(loc("Ok"), ui::AlertAction::Style::Cancel));
    presentAlert(alert);
}

void RecordingController::stopRecording()
{
    button("btnRecord")->setText(loc("Start"));
    // A paused MP3 take has already stopped the client in btnPlaybtnClicked, so the client is
    // stopped only if it was capturing.
    const bool wasCapturing = m_isRecording;
    if (m_audioRecorder)
        m_audioRecorder->stop();
    stopTimer();
    stopAnimation();
    if (m_isMP3 && wasCapturing) {
        m_recordClient->stop();
        if (m_visualizer)
            m_visualizer->stop();
    }
    setRecordingRunning(false);
    m_isRecording = false;
    // The take is finished: the record button starts a new one, as its title says.
    m_isPause = false;
    // With the take marked stopped, the next startRecoding takes a fresh date name instead of the
    // shown one.
    m_takeStopped = true;
    label("lblRecordingPause")->hide();
    button("btnPlay")->setEnabled(false);
    setPauseImage("play_recording");
}

// The recorder ended the take by itself (device gone, disk full): what it wrote stays.
void RecordingController::recordingFailed(const QString &detail)
{
    if (m_isMP3 && m_isRecording)
        m_recordClient->stop();
    if (m_visualizer)
        m_visualizer->stop();
    stopTimer();
    stopAnimation();
    setRecordingRunning(false);
    m_isRecording = false;
    m_isPause = false;
    m_takeStopped = true;
    button("btnRecord")->setText(loc("Start"));
    label("lblRecordingPause")->hide();
    button("btnPlay")->setEnabled(false);
    setPauseImage("play_recording");
    // What was written can be saved, unless discardIfSilent below moves it away and disables Done
    // again.
    button("btnDone")->setEnabled(true);
    QString message = loc("RecordFailed");
    if (!detail.isEmpty())
        message += QLatin1Char('\n') + detail;
    auto *alert = ui::AlertController::create(QString(), message);
    alert->addAction(ui::AlertAction(loc("Ok")));
    presentAlert(alert);
    // A take that got no audio is no recording; an MP3 take is complete once encoded.
    if (m_isMP3 && m_mp3RunsEncoding > 0)
        m_discardIfSilent = true;
    else
        discardIfSilent();
}

void RecordingController::discardIfSilent()
{
    // Done is disabled only when the take was in fact moved away.
    if (EmptyTake::moveToTrashIfSilent(m_take.path()))
        button("btnDone")->setEnabled(false);
}

void RecordingController::audioRecorderDidFinishRecording(media::AudioRecorder *recorder, bool successfully)
{
    // Callbacks from an earlier take's recorder, or arriving when the view is not loaded, are
    // ignored.
    if (recorder != m_audioRecorder.get() || !isViewLoaded())
        return;
    if (!successfully) {
        recordingFailed(recorder->lastError());
        return;
    }
    button("btnDone")->setEnabled(true);
    button("btnPlay")->setEnabled(false);
    setPauseImage("play_recording");
}

// ---------------------------------------------------------------------------------------------
// Pause and resume

void RecordingController::btnPlaybtnClicked()
{
    // m_isRecordingRunning is set by a started take and cleared by stop, failure and dismiss, so
    // pause/resume does nothing without a take.
    if (!m_isRecordingRunning)
        return;
    if (!m_isPause) {
        if (m_isMP3) {
            // An MP3 pause ends the current run; its encoder still finishes and signals
            // mp3RunEnded. A resume starts a new run on the same file.
            m_recordClient->stop();
            if (m_visualizer)
                m_visualizer->stop();
        } else if (m_audioRecorder) {
            m_audioRecorder->pause();
        }
        m_isPause = true;
        stopTimer();
        m_isRecording = false;
        setPauseImage("play_recording");
        stopAnimation();
        label("lblRecordingPause")->show();
        return;
    }

    QString error;
    // The platform recorder resumes the same file with record(); without a recorder, resuming
    // fails and the take stays paused.
    const bool resumed = m_isMP3 ? startMp3Capture(&error) : (m_audioRecorder && m_audioRecorder->record(&error));
    if (!resumed) {
        // Still paused: nothing is being captured.
        auto *alert = ui::AlertController::create(loc("audio_hardware_alert_title"), error);
        alert->addAction(ui::AlertAction(loc("Ok"), ui::AlertAction::Style::Cancel));
        presentAlert(alert);
        return;
    }
    setPauseImage("pause_recording");
    label("lblRecordingPause")->hide();
    m_isPause = false;
    m_isRecording = true;
    // false keeps the elapsed count, so the shown time adds only capture time and skips the paused
    // stretch.
    startTimer(false);
    startAnimation();
}

// ---------------------------------------------------------------------------------------------
// Timers and the level meter

void RecordingController::startTimer(bool fromStart)
{
    if (fromStart) {
        m_secondStart = m_hour = m_minute = m_second = 0;
        label("lblRecordTime")->setText(QStringLiteral("00:00:00"));
    }
    stopTimer();
    // The clock ticks every second and counts seconds of capture, since both pause and stop
    // release it.
    m_timer = new foundation::Timer(
        1.0, true, [this] { updateTimer(); }, this);
    // The level every 0.1 s: the meter for the platform recorder, the bars in MP3 mode.
    m_waveTimer = new foundation::Timer(
        0.1, true, [this] { waveViewUpdate(); }, this);
}

void RecordingController::stopTimer()
{
    foundation::releaseTimer(m_timer);
    foundation::releaseTimer(m_waveTimer);
}

void RecordingController::updateTimer()
{
    // Example: the 3725th tick gives hour 1, minute 125 / 60 = 2 and second 5, shown as
    // "01:02:05".
    const qint64 s = ++m_secondStart;
    m_hour = s / 3600;
    m_minute = (s % 3600) / 60;
    m_second = s % 60;
    label("lblRecordTime")
        ->setText(QString::asprintf("%02lld:%02lld:%02lld", static_cast<long long>(m_hour),
                                    static_cast<long long>(m_minute), static_cast<long long>(m_second)));
}

void RecordingController::waveViewUpdate()
{
    // During a pause the meter is left as it is; the wave timer is stopped then anyway.
    if (!m_isRecording)
        return;
    if (m_isMP3) {
        if (m_visualizer)
            m_visualizer->setLevel(m_recordClient->recorder()->currentAveragePower());
        return;
    }
    if (!m_audioRecorder)
        return;
    // The meters are refreshed before reading channel 0's average power; without this the reading
    // would not change.
    m_audioRecorder->updateMeters();
    waveViewMirror()->startWavingWithValue(m_audioRecorder->averagePowerForChannel(0));
}

void RecordingController::configureMeter()
{
    waveViewMirror()->setWaveType(ui::WaveView::Mirror, 0.0, -160.0);
    waveViewMirror()->setZeroPointValue(-45.0);
}

void RecordingController::startAnimation()
{
    if (m_animation)
        m_animation->startAnimating();
}

void RecordingController::stopAnimation()
{
    if (m_animation)
        m_animation->stopAnimating();
}

// ---------------------------------------------------------------------------------------------
// Save step and name prompt

void RecordingController::btnDoneClciked()
{
    saveAudioFile();
}

// An MP3 run's encoder wrote its last block and closed the file.
void RecordingController::mp3RunEnded(const QString &file)
{
    // Signals for other files, and any beyond the counted runs, are ignored, so the counter never
    // goes below zero.
    if (file != m_take.path() || m_mp3RunsEncoding == 0)
        return;
    if (--m_mp3RunsEncoding > 0)
        return;
    // Done is enabled only for a stopped take and not after the screen has left; a paused take
    // waits for stop.
    if (m_takeStopped && !m_left)
        button("btnDone")->setEnabled(true);
    // A pending discard runs before a pending save. A take that was moved away reaches saveStep
    // with exists false.
    if (m_discardIfSilent) {
        m_discardIfSilent = false;
        discardIfSilent();
    }
    if (m_saveWhenEncoded) {
        m_saveWhenEncoded = false;
        saveAudioFile();
    }
}

void RecordingController::saveAudioFile()
{
    if (m_left)
        return;
    // An MP3 take is complete once its encoder has written the last block and closed the file.
    if (m_isMP3 && m_mp3RunsEncoding > 0) {
        // Done is disabled so a second request cannot come in; mp3RunEnded calls saveAudioFile
        // again once the last run is encoded.
        m_saveWhenEncoded = true;
        button("btnDone")->setEnabled(false);
        return;
    }
    const bool exists = QFileInfo(m_fileToRecord).isFile();
    // RecordingTake::saveStep decides from the mode, whether the file exists and the settings;
    // here only its four outcomes are carried out. Nothing leaves the screen as it is.
    switch (RecordingTake::saveStep(m_isMP3, exists, SettingsModel::automaticNaming(), SettingsModel::iCloudSync(),
                                    m_subFolder)) {
    case RecordingTake::SaveStep::Nothing:
        return;
    case RecordingTake::SaveStep::HandToICloudAndLeave:
        // The iCloud hand-off is started before leaving; its copy is not awaited.
        handToICloud();
        refreshAndLeave();
        return;
    case RecordingTake::SaveStep::Leave:
        refreshAndLeave();
        return;
    case RecordingTake::SaveStep::AskName:
        autoNameOff();
        return;
    }
}

void RecordingController::handToICloud()
{
    // By path, copied off the main thread: a long take is never read into memory.
    ICloudHandOff::send(iCloud::sharedCloud(), m_fileToRecord, foundation::Paths::lastComponent(m_fileToRecord));
}

void RecordingController::autoNameOff()
{
    // The prompt is filled with the take's name, or with the shown name if no take exists yet.
    showNamePrompt(m_take.isValid() ? m_take.name() : label("lblFileName")->text());
}

void RecordingController::showNamePrompt(const QString &text)
{
    auto *alert = ui::AlertController::create(QString(), loc("Enter_Audio_name"));
    alert->addTextField([text](QLineEdit *field) { field->setText(text); });
    QPointer<RecordingController> self(this);
    QPointer<ui::AlertController> prompt(alert);
    // The handlers run once the prompt is down, before it is deleted: the text is still there.
    auto answer = [self, prompt](RecordingTake::NameAnswer kind) {
        return [self, prompt, kind] {
            // The first text field is read when the action runs. If the prompt is already gone,
            // the typed text is empty.
            const QString typed = prompt && !prompt->textFields().isEmpty() ? prompt->textFields().constFirst()->text()
                                                                            : QString();
            if (self)
                self->answerNamePrompt(typed, kind);
        };
    };
    alert->addAction(ui::AlertAction(loc("OK"), ui::AlertAction::Style::Default, answer(RecordingTake::NameAnswer::Ok)));
    alert->addAction(
        ui::AlertAction(loc("cancelbtn"), ui::AlertAction::Style::Default, answer(RecordingTake::NameAnswer::Cancel)));
    presentAlert(alert);
}

void RecordingController::answerNamePrompt(const QString &typed, RecordingTake::NameAnswer answer)
{
    if (m_left)
        return;
    // applyName may rename the take, so m_fileToRecord follows the take's path whatever the
    // outcome.
    const RecordingTake::NameOutcome outcome = m_take.applyName(typed, answer);
    m_fileToRecord = m_take.path();
    switch (outcome.kind) {
    case RecordingTake::NameOutcome::Kind::Refused: {
        // The prompt comes back with the text, to be corrected.
        auto *alert = ui::AlertController::create(outcome.title, outcome.message);
        QPointer<RecordingController> self(this);
        alert->addAction(ui::AlertAction(loc("Ok"), ui::AlertAction::Style::Default, [self, typed] {
            if (self && !self->m_left)
                self->showNamePrompt(typed);
        }));
        presentAlert(alert);
        return;
    }
    case RecordingTake::NameOutcome::Kind::Clash: {
        auto *alert = ui::AlertController::create(outcome.title, outcome.message);
        alert->addAction(ui::AlertAction(loc("Ok")));
        presentAlert(alert);
        // Done is enabled again so the user can retry the save, which asks for a name again.
        button("btnDone")->setEnabled(true);
        return;
    }
    // Every other outcome refreshes the list and leaves.
    default:
        refreshAndLeave();
        return;
    }
}

// ---------------------------------------------------------------------------------------------
// Leaving

void RecordingController::disViewController()
{
    // Three choices: save, drop the take and leave, or close the alert and stay.
    auto *alert = ui::AlertController::create(loc("Dismiss_Record"), QString());
    QPointer<RecordingController> self(this);
    alert->addAction(ui::AlertAction(loc("savebtn"), ui::AlertAction::Style::Default, [self] {
        if (!self || self->m_left)
            return;
        // A stopped take that is still here is saved (named); otherwise as the record button.
        if (self->m_takeStopped && !self->m_isRecording && !self->m_isPause && QFileInfo::exists(self->m_take.path()))
            self->saveAudioFile();
        else
            self->btnRecordClicked();
    }));
    alert->addAction(ui::AlertAction(loc("Cancel Recording"), ui::AlertAction::Style::Default, [self] {
        // dismiss stops capture and leaves without the save step; it removes no file itself.
        if (self && !self->m_left)
            self->dismiss();
    }));
    alert->addAction(ui::AlertAction(loc("Dismiss Alert"), ui::AlertAction::Style::Cancel));
    presentAlert(alert);
}

void RecordingController::dismiss()
{
    stopTimer();
    stopAnimation();
    if (m_isMP3) {
        if (m_isRecording)
            m_recordClient->stop();
        if (m_visualizer)
            m_visualizer->stop();
    } else if (m_audioRecorder) {
        // The delegate is cleared before stopping, so the finish callback cannot enable Done or
        // report a failure while leaving.
        m_audioRecorder->setDelegate(nullptr);
        m_audioRecorder->stop();
    }
    m_isRecording = false;
    m_isPause = false;
    setRecordingRunning(false);
    leave();
}

void RecordingController::refreshAndLeave()
{
    if (m_recorderDelegate && (!m_delegateIsObject || m_recorderDelegateObject))
        m_recorderDelegate->refreshTableData();
    leave();
}

void RecordingController::leave()
{
    // Both dismiss and refreshAndLeave end here, so the first call wins and later ones do nothing.
    if (m_left)
        return;
    m_left = true;
    stopTimer();
    // A tablet shows the screen as the root of a stack of its own, presented as a form sheet.
    ui::NavigationController *nav = navigationController();
    const bool ownSheet = nav && nav->rootViewController() == this && nav->presentingViewController();
    // A tablet always dismisses. A phone dismisses only when this screen roots its own presented
    // stack, and otherwise pops.
    if (ui::isPad() || ownSheet) {
        dismissViewController(true);
        return;
    }
    if (nav)
        nav->popViewController(true);
}

void RecordingController::presentAlert(ui::AlertController *alert)
{
    // Before the view loads or after leaving, the alert shows by itself instead of over this
    // screen.
    if (isViewLoaded() && !m_left)
        presentViewController(alert, true);
    else
        alert->show(true);
}
