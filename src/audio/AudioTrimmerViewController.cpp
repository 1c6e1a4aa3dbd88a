/*
 * Runs a modal trim screen over a waveform. Two draggable thumbs over the plot container mark the
 * start and end times. A player previews from the start thumb and stops at the end thumb, and
 * Upload exports that range through AudioTrimExport. The thumbs' positions are the source of
 * truth: calculateAudioTrimTime turns their centres into seconds after every load, drag and reset,
 * and the play-head timer compares against those times. A completed export closes the screen
 * through dismissAudioTrimmer, which reports the copy once to the completion block and posts
 * DataUpdated. Cancel stops any export and reports no copy.
 */
#include "audio/AudioTrimmerViewController.h"

#include "audio/AudioTrimExport.h"
#include "audio/TrimSelection.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/VisibleName.h"
#include "platform/media/probe/DurationProbe.h"
#include "platform/media/waveform/WaveformReader.h"
#include "platform/ui/look/Screen.h"
#include "platform/ui/controls/PanGestureRecognizer.h"
#include "platform/ui/look/Image.h"
#include "platform/ui/media/WaveformPlot.h"

#include <QAbstractButton>
#include <QDebug>
#include <QEvent>
#include <QLabel>
#include <QStyle>
#include <QTimer>
#include <QVariant>

#include <cmath>
#include <utility>

namespace {

constexpr int kWaveformPoints = 1024;
// Each tick also checks for the end thumb, so playback can run up to one interval past the end
// time.
constexpr int kPlayHeadIntervalMs = 100;

double centreX(const QWidget *w)
{
    return w->x() + w->width() / 2.0;
}

// Rounds to the nearest pixel: a centre of 50.5 with a width of 11 moves x to 45.
void moveCentreX(QWidget *w, double centre)
{
    w->move(int(std::lround(centre - w->width() / 2.0)), w->y());
}

} // namespace

AudioTrimmerViewController::AudioTrimmerViewController(QObject *parent)
    : ui::ViewController(QStringLiteral("AudioTrimmerViewController"), parent)
{
}

// The timer goes first, so no pending tick reads a player that is being destroyed.
AudioTrimmerViewController::~AudioTrimmerViewController()
{
    stopAudioTimerToDisplay();
    m_audioPlayer.reset();
}

AudioTrimmerViewController *AudioTrimmerViewController::presentAudioTrimmerController(
    ui::ViewController *presenter, const QUrl &strUrl, const QVariantMap &dicGetData, const QString &getFfName,
    const QString &getCurrentPath, CompletionBlock completion)
{
    // viewDidLoad builds the exporter from getFileName and gotCurrentPath, so these fields are set
    // before the view is asked for.
    auto *trimmer = new AudioTrimmerViewController;
    trimmer->getUrl = strUrl;
    trimmer->getDictData = dicGetData;
    trimmer->getFileName = getFfName;
    trimmer->gotCurrentPath = getCurrentPath;
    trimmer->completionBlock = std::move(completion);
    QWidget *view = trimmer->view();
    // The rule is appended to the view's existing style sheet rather than replacing it.
    view->setStyleSheet(
        view->styleSheet()
        + QStringLiteral("\nQWidget#AudioTrimmerViewController { background-color: rgba(0, 0, 0, 77); }"));
    // Modal: only the screen's own buttons take it away.
    presenter->presentViewController(trimmer, true);
    return trimmer;
}

// Empty until the first export picks a path, and again after Cancel clears it.
QString AudioTrimmerViewController::strTrimmedAudioURL() const
{
    return m_export ? m_export->copyPath() : QString();
}

media::AssetExportSession *AudioTrimmerViewController::exportSession() const
{
    return m_export ? m_export->exportSession() : nullptr;
}

void AudioTrimmerViewController::viewDidLoad()
{
    viewAudioPlotContainer = outlet<QWidget>(QStringLiteral("viewAudioPlotContainer"));
    audioPlot = outlet<ui::WaveformPlot>(QStringLiteral("audioPlot"));
    imgViewLeftThumb = outlet<QLabel>(QStringLiteral("imgViewLeftThumb"));
    imgViewRightThumb = outlet<QLabel>(QStringLiteral("imgViewRightThumb"));
    imgViewAudioIndicatorLine = outlet<QWidget>(QStringLiteral("imgViewAudioIndicatorLine"));
    lblAudioStartTime = outlet<QLabel>(QStringLiteral("lblAudioStartTime"));
    lblAudioEndTime = outlet<QLabel>(QStringLiteral("lblAudioEndTime"));
    lblAudioDuration = outlet<QLabel>(QStringLiteral("lblAudioDuration"));
    lblFileNewName = outlet<QLabel>(QStringLiteral("lblFileNewName"));
    btnPlayPause = outlet<QAbstractButton>(QStringLiteral("btnPlayPause"));
    btnEditTrimmedAudio = outlet<QAbstractButton>(QStringLiteral("btnEditTrimmedAudio"));
    btnUpload = outlet<QAbstractButton>(QStringLiteral("btnUpload"));
    btnCancel = outlet<QAbstractButton>(QStringLiteral("btnCancel"));
    btnReset = outlet<QAbstractButton>(QStringLiteral("btnReset"));

    // The copy goes into gotCurrentPath; its extension and output type come from getFileName.
    m_export = new AudioTrimExport(sourcePath(), getFileName, gotCurrentPath, this);

    // The margins are measured from the layout as loaded, so fitPlotToContainer can keep them on a
    // resize. Example: a container 200 high with the plot at rows 40..159 gives margins of 40 top
    // and 40 bottom.
    const QRect plot = audioPlot->geometry();
    m_plotMargins = QMargins(0, plot.top(), 0, viewAudioPlotContainer->height() - plot.bottom() - 1);
    // Example: thumbs 140 high over a 120-high plot give an overhang of 20, which is kept when the
    // plot height changes.
    m_thumbOverhang = imgViewLeftThumb->height() - plot.height();
    viewAudioPlotContainer->installEventFilter(this);

    for (QLabel *thumb : {imgViewLeftThumb, imgViewRightThumb})
        ui::setImage(thumb, ui::Image::named(QStringLiteral("trim_thumb")));
    setSelected(btnPlayPause, false);
    connect(btnCancel, &QAbstractButton::clicked, this, [this] { btnCancelTapped(); });
    connect(btnUpload, &QAbstractButton::clicked, this, [this] { btnUploadTapped(); });
    connect(btnPlayPause, &QAbstractButton::clicked, this, [this] { btnPlayPauseTapped(); });
    connect(btnReset, &QAbstractButton::clicked, this, [this] { btnResetTapped(); });
    connect(btnEditTrimmedAudio, &QAbstractButton::clicked, this,
            [this] { btnEditTrimmedVideoTapped(btnEditTrimmedAudio); });

    // 1. Plot border and the file's name.
    audioPlot->setBorder(2.0, QColor(21, 21, 21));
    lblFileNewName->setTextFormat(Qt::PlainText);
    lblFileNewName->setText(foundation::visibleName(getFileName));
    // 2. Duration of the source (0 when it cannot be read).
    m_audioDuration = foundation::FileManager::defaultManager().fileExists(sourcePath())
                          ? std::max(0.0, media::DurationProbe::durationSeconds(sourcePath()))
                          : 0.0;
    // A missing file or a negative probe result gives 0 here. prepareToPlayAudio later replaces
    // this value with the player's duration.
    lblAudioDuration->setText(timeFormatted(m_audioDuration, true));
    // 3. The selection from where the interface file puts the thumbs.
    calculateAudioTrimTime();
    // 4. The waveform.
    setupAudioPlot();
    // 5. Dragging the thumbs.
    for (QLabel *thumb : {imgViewLeftThumb, imgViewRightThumb}) {
        // Each thumb gets its own recognizer, and both feed the same handlePan.
        auto *pan = new ui::PanGestureRecognizer(thumb);
        pan->shouldBegin = [this](ui::PanGestureRecognizer *r) { return gestureRecognizerShouldBegin(r); };
        connect(pan, &ui::PanGestureRecognizer::action, this, [this](ui::PanGestureRecognizer *r) { handlePan(r); });
    }
}

bool AudioTrimmerViewController::eventFilter(QObject *watched, QEvent *event)
{
    // Only resizes of the container are acted on; every event still passes on to the base filter.
    if (watched == viewAudioPlotContainer && event->type() == QEvent::Resize)
        fitPlotToContainer();
    return ui::ViewController::eventFilter(watched, event);
}

void AudioTrimmerViewController::fitPlotToContainer()
{
    // The container is what gives way on a short screen: the plot keeps its margins in it,
    // and the thumbs and the play-head line keep their reach over the plot.
    const int plotHeight = std::max(1, viewAudioPlotContainer->height() - m_plotMargins.top() - m_plotMargins.bottom());
    audioPlot->resize(audioPlot->width(), plotHeight);
    imgViewAudioIndicatorLine->resize(imgViewAudioIndicatorLine->width(), plotHeight);
    for (QLabel *thumb : {imgViewLeftThumb, imgViewRightThumb})
        thumb->resize(thumb->width(), plotHeight + m_thumbOverhang);
}

void AudioTrimmerViewController::setupAudioPlot()
{
    audioPlot->setBackgroundColor(Qt::black);
    audioPlot->setColor(QColor(216, 0, 20));
    audioPlot->setShouldFill(true);
    audioPlot->setShouldMirror(true);
    // Each call builds a new reader; the previous one is handed to deleteLater rather than deleted
    // at once.
    if (m_audioFile)
        m_audioFile->deleteLater();
    m_audioFile = new media::WaveformReader(sourcePath(), this);
    m_audioFile->getWaveformData(
        kWaveformPoints,
        [this](const media::Waveform &waveform) {
            // A failed or empty read clears the plot. resetAudioPlayer then finds an empty buffer
            // and asks for the waveform again.
            if (!waveform.ok() || waveform.buffers.isEmpty()) {
                qDebug().noquote() << QStringLiteral("Waveform: %1").arg(waveform.error);
                audioPlot->clear();
                return;
            }
            audioPlot->updateBuffer(waveform.buffers.first(), waveform.length);
        },
        this);
}

QString AudioTrimmerViewController::timeFormatted(double seconds, bool isWithMinutes)
{
    return TrimSelection::timeFormatted(seconds, isWithMinutes);
}

void AudioTrimmerViewController::calculateAudioTrimTime()
{
    // Times follow the thumbs' centres across the container's width, not the plot's.
    const double width = viewAudioPlotContainer->width();
    m_audioTrimStartTime = TrimSelection::secondsAt(centreX(imgViewLeftThumb), width, m_audioDuration);
    m_audioTrimEndTime = TrimSelection::secondsAt(centreX(imgViewRightThumb), width, m_audioDuration);
    lblAudioStartTime->setText(timeFormatted(m_audioTrimStartTime, false));
    lblAudioEndTime->setText(timeFormatted(m_audioTrimEndTime, false));
    for (auto [label, thumb] :
         {std::pair{lblAudioStartTime, imgViewLeftThumb}, std::pair{lblAudioEndTime, imgViewRightThumb}}) {
        // labelX derives each label's left edge from its thumb's centre, the label's width and the
        // container's width.
        const double x = TrimSelection::labelX(centreX(thumb), label->width(), width);
        label->move(int(std::lround(x)), label->y());
    }
}

bool AudioTrimmerViewController::gestureRecognizerShouldBegin(ui::PanGestureRecognizer *recognizer)
{
    // A drag at least as vertical as it is horizontal is refused, and so is a velocity of (0, 0).
    const QPointF v = recognizer->velocity();
    return std::abs(v.x()) > std::abs(v.y());
}

void AudioTrimmerViewController::handlePan(ui::PanGestureRecognizer *recognizer)
{
    // Any pan stops playback first, so the preview never plays against a range that is being
    // changed.
    stopAudioPlayer();
    // Begin, end and cancel states only refresh the times from where the thumbs stand.
    if (recognizer->state() != ui::PanGestureRecognizer::State::Changed) {
        calculateAudioTrimTime();
        return;
    }
    QWidget *thumb = recognizer->view();
    thumb->raise();
    // The translation is reset to zero after each move below, so it is a step since the last
    // Changed event and never counts twice.
    const double translation = recognizer->translation().x();
    calculateAudioTrimTime();
    // stepThumb receives both centres, the container width and the duration, and returns the new
    // centre for the dragged thumb.
    const auto which = thumb == imgViewLeftThumb ? TrimSelection::Thumb::Left : TrimSelection::Thumb::Right;
    const double centre = TrimSelection::stepThumb(which, translation, centreX(imgViewLeftThumb),
                                                   centreX(imgViewRightThumb), viewAudioPlotContainer->width(),
                                                   m_audioDuration);
    moveCentreX(thumb, centre);
    calculateAudioTrimTime();
    recognizer->setTranslation({});
}

void AudioTrimmerViewController::resetAudioPlayer()
{
    stopAudioPlayer();
    // Rebuilding the player reopens the source, which also refreshes m_audioDuration from the
    // player.
    m_audioPlayer.reset();
    // An empty buffer means the waveform never loaded, so it is read again; otherwise a repaint is
    // enough.
    if (audioPlot->buffer().isEmpty())
        setupAudioPlot();
    else
        audioPlot->update();
    prepareToPlayAudio();

    // By the device's screen, not by the window (which a small desktop screen cuts).
    const auto placement = TrimSelection::resetPlacement(ui::screenSize().height());
    // Both thumbs are placed from the plot's position: the left at its left edge, the right
    // placement.offset further on, and both placement.dy lower.
    const QPoint plot = audioPlot->pos();
    imgViewLeftThumb->move(plot.x(), plot.y() + placement.dy);
    imgViewRightThumb->move(plot.x() + placement.offset, plot.y() + placement.dy);
    // A layout narrower than the table's offset keeps the thumb on the container's end.
    if (centreX(imgViewRightThumb) > viewAudioPlotContainer->width())
        moveCentreX(imgViewRightThumb, viewAudioPlotContainer->width());
    calculateAudioTrimTime();
}

void AudioTrimmerViewController::prepareToPlayAudio()
{
    // An existing player is kept, so this can be called before every play.
    if (m_audioPlayer)
        return;
    QString error;
    m_audioPlayer = media::AudioPlayer::create(sourcePath(), &error);
    if (!m_audioPlayer) {
        qDebug().noquote() << QStringLiteral("Error in audioPlayer: %1").arg(error);
        return;
    }
    m_audioPlayer->setDelegate(this);
    m_audioPlayer->prepareToPlay();
    // The player's duration replaces the probed one as soon as the player opens.
    m_audioDuration = m_audioPlayer->duration();
    lblAudioDuration->setText(timeFormatted(m_audioDuration, true));
}

void AudioTrimmerViewController::btnPlayPauseTapped()
{
    // Play always seeks to the start thumb, so pausing and playing again starts over rather than
    // resuming.
    if (m_isPlaying) {
        pauseAudioPlayer();
        return;
    }
    if (!m_audioPlayer)
        prepareToPlayAudio();
    if (!m_audioPlayer)
        return;
    m_audioPlayer->setCurrentTime(m_audioTrimStartTime);
    playAudioPlayer();
}

void AudioTrimmerViewController::playAudioPlayer()
{
    // When play() fails, m_isPlaying, the button and the timer stay as they were.
    if (!m_audioPlayer || !m_audioPlayer->play()) {
        qDebug().noquote() << QStringLiteral("Error in audioPlayer: %1").arg(QStringLiteral("the output did not start"));
        return;
    }
    m_isPlaying = true;
    setSelected(btnPlayPause, true);
    startAudioTimerToDisplay();
}

void AudioTrimmerViewController::pauseAudioPlayer()
{
    // Pause and stop differ only in the player call. Both do nothing when not playing, so repeated
    // calls from several call-backs do nothing more.
    if (!m_isPlaying)
        return;
    m_isPlaying = false;
    if (m_audioPlayer)
        m_audioPlayer->pause();
    setSelected(btnPlayPause, false);
    imgViewAudioIndicatorLine->hide();
    stopAudioTimerToDisplay();
}

void AudioTrimmerViewController::stopAudioPlayer()
{
    if (!m_isPlaying)
        return;
    m_isPlaying = false;
    if (m_audioPlayer)
        m_audioPlayer->stop();
    setSelected(btnPlayPause, false);
    imgViewAudioIndicatorLine->hide();
    stopAudioTimerToDisplay();
}

void AudioTrimmerViewController::startAudioTimerToDisplay()
{
    // Stopping first keeps at most one timer alive across repeated starts.
    stopAudioTimerToDisplay();
    m_timerAudioPlayer = new QTimer(this);
    m_timerAudioPlayer->setInterval(kPlayHeadIntervalMs);
    connect(m_timerAudioPlayer, &QTimer::timeout, this, [this] { timerTick(); });
    m_timerAudioPlayer->start();
}

void AudioTrimmerViewController::stopAudioTimerToDisplay()
{
    // May run inside the timer's own tick.
    if (m_timerAudioPlayer) {
        m_timerAudioPlayer->stop();
        // deleteLater defers the deletion until control is back in the event loop, so the timer
        // outlives a timeout that is still running.
        m_timerAudioPlayer->deleteLater();
        m_timerAudioPlayer = nullptr;
    }
}

void AudioTrimmerViewController::timerTick()
{
    if (!m_audioPlayer)
        return;
    const double now = m_audioPlayer->currentTime();
    // Example: a container 300 wide, a duration of 60 s and a current time of 15 s put the line's
    // centre at x 75. A duration of 0 leaves the line where it is.
    if (m_audioDuration > 0)
        moveCentreX(imgViewAudioIndicatorLine, viewAudioPlotContainer->width() * now / m_audioDuration);
    imgViewAudioIndicatorLine->show();
    imgViewAudioIndicatorLine->raise();
    // Reaching the end thumb stops playback rather than pausing it; this is checked once per tick.
    if (now >= m_audioTrimEndTime)
        stopAudioPlayer();
}

void AudioTrimmerViewController::setSelected(QAbstractButton *button, bool selected)
{
    // The selected state lives in a dynamic property, and the unpolish and polish below make style
    // sheets that select on it redraw.
    button->setProperty("selected", selected);
    // Only the play button switches its image and accessible name; other buttons change only
    // through the property.
    if (button->objectName() == QLatin1String("btnPlayPause")) {
        ui::setImage(button, ui::Image::named(selected ? QStringLiteral("trim_pause") : QStringLiteral("trim_play")));
        button->setAccessibleName(selected ? QStringLiteral("Pause") : QStringLiteral("Play"));
    }
    button->style()->unpolish(button);
    button->style()->polish(button);
}

bool AudioTrimmerViewController::isSelected(const QAbstractButton *button)
{
    return button->property("selected").toBool();
}

void AudioTrimmerViewController::hideUnhideControls(bool hide)
{
    for (QWidget *w :
         std::initializer_list<QWidget *>{imgViewLeftThumb, imgViewRightThumb, lblAudioStartTime, lblAudioEndTime})
        w->setVisible(!hide);
    // The edit button's selected state records that a trimmed result is showing, and
    // btnEditTrimmedVideoTapped reads it back.
    setSelected(btnEditTrimmedAudio, hide);
}

void AudioTrimmerViewController::btnTrimFinalAudio()
{
    // Runs only after a completed export. It marks the audio as trimmed, resets the view and
    // closes the screen with the copy's path.
    trimAudioWithCompletion([this] {
        m_isAudioTrimmed = true;
        resetAudioPlayer();
        hideUnhideControls(true);
        dismissAudioTrimmer(strTrimmedAudioURL());
    });
}

void AudioTrimmerViewController::trimAudioWithCompletion(std::function<void()> completion)
{
    // A second request while the copy is written reuses that export (it closes the screen).
    if (m_closed || m_export->isExporting())
        return;
    // Failed and cancelled results call nothing, so the screen stays open; the exporter logs their
    // message itself.
    m_export->exportRange(m_audioTrimStartTime, m_audioTrimEndTime,
                          [this, completion = std::move(completion)](const AudioTrimExport::Result &result) {
                              if (result.status == AudioTrimExport::Status::Completed && completion)
                                  completion();
                          });
}

void AudioTrimmerViewController::btnUploadTapped()
{
    // Upload does nothing when the source file is gone.
    if (!foundation::FileManager::defaultManager().fileExists(sourcePath()))
        return;
    stopAudioPlayer();
    // Once trimmed, Upload closes with the existing copy instead of exporting again.
    if (m_isAudioTrimmed)
        dismissAudioTrimmer(strTrimmedAudioURL());
    else
        btnTrimFinalAudio();
}

void AudioTrimmerViewController::btnEditTrimmedVideoTapped(QAbstractButton *sender)
{
    // An unselected button asks for the trim, and with it the close. A selected one returns to
    // editing: it drops the trimmed state and resets the thumbs.
    if (!isSelected(sender)) {
        btnTrimFinalAudio();
        return;
    }
    m_isAudioTrimmed = false;
    resetAudioPlayer();
    hideUnhideControls(false);
    setSelected(sender, false);
}

void AudioTrimmerViewController::btnResetTapped()
{
    m_isAudioTrimmed = false;
    resetAudioPlayer();
}

void AudioTrimmerViewController::btnCancelTapped()
{
    // An export under way is stopped; it leaves nothing behind.
    m_export->cancel();
    // The path is cleared so that strTrimmedAudioURL answers empty after Cancel.
    m_export->clearCopyPath();
    stopAudioPlayer();
    m_audioPlayer.reset();
    // The empty path tells the completion block that no copy was made.
    dismissAudioTrimmer(QString());
}

void AudioTrimmerViewController::dismissAudioTrimmer(const QString &copyPath)
{
    // m_closed makes the close happen once, whichever of Upload, the export completion or Cancel
    // reaches it first; trimAudioWithCompletion checks it too.
    if (m_closed)
        return;
    m_closed = true;
    stopAudioTimerToDisplay();
    // A non-empty path reports true with its file URL; an empty one reports false with an empty
    // QUrl.
    if (completionBlock)
        completionBlock(!copyPath.isEmpty(), copyPath.isEmpty() ? QUrl() : QUrl::fromLocalFile(copyPath));
    // The post comes after the completion block has run, with this screen as the notification's
    // object.
    foundation::NotificationCenter::defaultCenter().post(QStringLiteral("DataUpdated"),
                                                         QVariant::fromValue<QObject *>(this));
    dismissViewController(true);
}

void AudioTrimmerViewController::audioPlayerDidFinishPlaying(media::AudioPlayer *, bool)
{
    // Finishing and a decode error both stop playback and reset the controls to Play.
    stopAudioPlayer();
}

void AudioTrimmerViewController::audioPlayerDecodeErrorDidOccur(media::AudioPlayer *, const QString &)
{
    stopAudioPlayer();
}

void AudioTrimmerViewController::audioPlayerBeginInterruption(media::AudioPlayer *)
{
    // Playback resumes after an interruption only if it was playing when the interruption began.
    m_resumeAfterInterruption = m_isPlaying;
    pauseAudioPlayer();
}

void AudioTrimmerViewController::audioPlayerEndInterruption(media::AudioPlayer *)
{
    // exchange clears the flag, so a second end of interruption does not start playback again.
    if (std::exchange(m_resumeAfterInterruption, false))
        playAudioPlayer();
}
