/*
 * The music player screen opens one local file off the main thread, then plays it with a progress
 * slider, skip buttons, three speed buttons and a mirrored level meter. viewDidLoad binds the
 * outlets and controls and hands the file to initAudioWithUrl; playerOpened takes the new player,
 * starts the repeating position timer and starts playback. While playing, a second timer feeds the
 * meter, and its ticks are lined up with the position ticks. Every call into the player is guarded
 * by a null check. playerClose sets m_closed first, so a player that arrives after closing is
 * dropped, then stops the timers and leaves the screen.
 */
#include "audio/MusicPlayerView.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/VisibleName.h"
#include "platform/media/session/AudioSession.h"
#include "platform/ui/look/Screen.h"
#include "platform/ui/controls/Slider.h"
#include "platform/ui/look/Color.h"
#include "platform/ui/look/Image.h"
#include "platform/ui/media/WaveView.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/navigation/NavigationItem.h"
#include "platform/ui/presentation/AlertController.h"
#include "settings/SettingsModel.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QStyle>

#include <cmath>

namespace {

// The accent colour tints the slider's filled track, the Done button and the Open-in button.
QColor accent()
{
    return ui::Colors::accent();
}

QString text(const char *id)
{
    return foundation::localized(id);
}

// Skip steps in seconds, used whenever the stored setting is 0 or not finite.
constexpr float kDefaultRewind = 10;
constexpr float kDefaultForward = 30;

void setTextColor(QLabel *label, const QColor &color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// Shrinks the label's font until its text fits the width (never below half the size).
void shrinkToFit(QLabel *label)
{
    QFont font = label->font();
    // pointSizeF is not positive for a font sized in pixels, so the search then starts at 16.
    const qreal start = font.pointSizeF() > 0 ? font.pointSizeF() : 16;
    // Half-point steps: from 16 it tries 16, 15.5 and so on down to 8, stopping at the first size
    // whose width fits.
    for (qreal size = start; size >= start / 2; size -= 0.5) {
        font.setPointSizeF(size);
        if (QFontMetrics(font).horizontalAdvance(label->text()) <= label->width())
            break;
    }
    // The last size tried is kept: the first that fits, or half the start size (8 from 16) if none
    // fits.
    label->setFont(font);
}

} // namespace

MusicPlayerView::MusicPlayerView(const QString &interfaceName, QObject *parent)
    : ui::ViewController(interfaceName, parent)
    , m_nibName(interfaceName)
{
}

MusicPlayerView::~MusicPlayerView()
{
    // No call-back reaches a half-destroyed screen.
    m_avPlayer.reset();
}

bool MusicPlayerView::isSelected(const QAbstractButton *button)
{
    // Selection is the dynamic property "selected", so a null button or one never set reads as not
    // selected.
    return button && button->property("selected").toBool();
}

void MusicPlayerView::setSelected(QAbstractButton *button, bool selected)
{
    // Returning early when nothing changes saves a needless repolish.
    if (!button || isSelected(button) == selected)
        return;
    button->setProperty("selected", selected);
    // The selected look comes from the style sheet, or the image of the play button.
    button->style()->unpolish(button);
    // Unpolish and polish make the style sheet match the property again.
    button->style()->polish(button);
    if (button->objectName() == QLatin1String("btnPlay"))
        ui::setImage(button, ui::Image::named(selected ? QStringLiteral("player_pause") : QStringLiteral("player_play")));
    button->update();
}

bool MusicPlayerView::isUpdating() const
{
    // A timer counts as running only while it exists and is still valid.
    return m_updateTimer && m_updateTimer->isValid();
}
bool MusicPlayerView::isMetering() const
{
    return m_timer && m_timer->isValid();
}

float MusicPlayerView::step(float stored, float fallback)
{
    // A stored 0 or NaN gives the fallback (10 for rewind), 15 stays 15, and a negative value
    // passes through unchanged.
    return stored == 0 || !std::isfinite(stored) ? fallback : stored;
}

QString MusicPlayerView::timeText(double seconds)
{
    // Negative, NaN and infinite times show as 00:00; 125.7 s becomes "02:05"; minutes do not wrap
    // into hours, so 3700 s shows "61:40".
    const qint64 whole = std::isfinite(seconds) && seconds > 0 ? qint64(seconds) : 0;
    return QString::asprintf("%02lld:%02lld", whole / 60, whole % 60);
}

// ---------------------------------------------------------------------------------------
// Load

void MusicPlayerView::viewDidLoad()
{
    // The shared appearance is set before its colours are read back for this screen's slider.
    ui::Slider::appearance() = {accent(), ui::colorFromHex(QStringLiteral("464646"))};

    m_btnPlay = outlet<QAbstractButton>(QStringLiteral("btnPlay"));
    m_btnBackward = outlet<QAbstractButton>(QStringLiteral("btnBackward"));
    m_btnForward = outlet<QAbstractButton>(QStringLiteral("btnForward"));
    m_btnSlow = outlet<QAbstractButton>(QStringLiteral("btnSlow"));
    m_btnMedium = outlet<QAbstractButton>(QStringLiteral("btnMedium"));
    m_btnFastPlay = outlet<QAbstractButton>(QStringLiteral("btnFastPlay"));
    m_sliderProgress = outlet<ui::Slider>(QStringLiteral("sliderProgress"));
    m_lblSongName = outlet<QLabel>(QStringLiteral("lblSongName"));
    m_lblSongMinTime = outlet<QLabel>(QStringLiteral("lblSongMinTime"));
    m_lblSongMaxTime = outlet<QLabel>(QStringLiteral("lblSongMaxTime"));
    m_lblBackwardSec = outlet<QLabel>(QStringLiteral("lblBackwardSec"));
    m_lblForwardSec = outlet<QLabel>(QStringLiteral("lblForwardSec"));
    m_imgBGWave = outlet<QLabel>(QStringLiteral("imgBGWave"));
    m_waveViewMirror = outlet<ui::WaveView>(QStringLiteral("waveViewMirror"));
    // The appearance reaches this screen's own slider too, made with the view just before.
    m_sliderProgress->setMinimumTrackTintColor(ui::Slider::appearance().minimumTrackTintColor);
    m_sliderProgress->setMaximumTrackTintColor(ui::Slider::appearance().maximumTrackTintColor);

    ui::setImage(m_btnPlay, ui::Image::named(QStringLiteral("player_play")));
    ui::setImage(m_btnBackward, ui::Image::named(QStringLiteral("player_backward")));
    ui::setImage(m_btnForward, ui::Image::named(QStringLiteral("player_forward")));
    // The play button passes itself as sender, so playAudio flips its selected state.
    connect(m_btnPlay, &QAbstractButton::clicked, this, [this] { playAudio(m_btnPlay); });
    connect(m_btnBackward, &QAbstractButton::clicked, this, &MusicPlayerView::backSkip);
    connect(m_btnForward, &QAbstractButton::clicked, this, &MusicPlayerView::forwardSkip);
    connect(m_btnSlow, &QAbstractButton::clicked, this, &MusicPlayerView::slowAudio);
    connect(m_btnMedium, &QAbstractButton::clicked, this, &MusicPlayerView::mediumAudio);
    connect(m_btnFastPlay, &QAbstractButton::clicked, this, &MusicPlayerView::fastAudio);
    // Each change of the slider value seeks the player.
    connect(m_sliderProgress, &ui::Slider::valueChanged, this, &MusicPlayerView::progressSliderMoved);

    setTitle(QStringLiteral("Player"));
    m_btnDone = new ui::BarButtonItem(text("navigation_btnDone"), ui::BarButtonItem::Style::Plain,
                                      [this] { playerClose(); });
    m_btnDone->setObjectName(QStringLiteral("btnDone"));
    m_btnDone->setTintColor(accent());
    m_btnDone->setTitleTextColor(accent());
    navigationItem()->setLeftBarButtonItem(m_btnDone);
    // The back button is hidden, so leaving goes through Done and playerClose, which stops the
    // player.
    navigationItem()->setHidesBackButton(true);
    m_btnOpenIn = new ui::BarButtonItem(
        ui::Image::named(QStringLiteral("action")).withRenderingMode(ui::Image::RenderingMode::AlwaysTemplate));
    m_btnOpenIn->setObjectName(QStringLiteral("btnOpenIn"));
    m_btnOpenIn->setTintColor(accent());
    m_btnOpenIn->setHandler([this] { onClickopenIn(m_btnOpenIn); });
    navigationItem()->setRightBarButtonItem(m_btnOpenIn);

    setTextColor(m_lblSongMinTime, Qt::white);
    setTextColor(m_lblSongMaxTime, Qt::white);
    setTextColor(m_lblBackwardSec, ui::colorFromHex(QStringLiteral("737373")));
    setTextColor(m_lblForwardSec, ui::colorFromHex(QStringLiteral("737373")));

    // The labels show whole seconds, e.g. an unset rewind step shows "10 s".
    const float rewind = step(SettingsModel::rewindStep(), kDefaultRewind);
    const float forward = step(SettingsModel::forwardStep(), kDefaultForward);
    m_lblBackwardSec->setText(QString::asprintf("%.0f s", double(rewind)));
    m_lblForwardSec->setText(QString::asprintf("%.0f s", double(forward)));

    // Plain text makes a name that contains markup show literally.
    m_lblSongName->setTextFormat(Qt::PlainText);
    m_lblSongName->setText(foundation::visibleName(m_strSong));
    // Shrinking comes after the text is set, because the fit is measured on the label's text.
    shrinkToFit(m_lblSongName);

    ui::setTintColor(m_imgBGWave, Qt::white);
    ui::setImage(m_imgBGWave, ui::Image::named(QStringLiteral("Progressbar_bg.png"))
                                  .withRenderingMode(ui::Image::RenderingMode::AlwaysTemplate));

    // Plays once the file is open.
    m_urlPath = QUrl::fromLocalFile(m_strSongPath);
    // isFile rejects an empty path, a folder or a missing file; then no player is made and an
    // alert names the song.
    if (!m_strSongPath.isEmpty() && QFileInfo(m_strSongPath).isFile())
        initAudioWithUrl(m_urlPath);
    else
        showProblem(text("player_file_missing").arg(m_strSong));
}

// Opens the file off the main thread (a long or damaged file takes its time); the set-up
// follows in playerOpened.
void MusicPlayerView::initAudioWithUrl(const QUrl &url)
{
    // The spinner stays up until playerOpened or playerClose hides it.
    showOpening(true);
    media::AudioPlayer::createAsync(url, this, [this](std::unique_ptr<media::AudioPlayer> player, const QString &error) {
        playerOpened(std::move(player), error);
    });
}

void MusicPlayerView::showOpening(bool opening)
{
    m_opening = opening;
    // The indicator is made once, on the wave image; without that image no indicator is shown.
    if (opening && !m_openingIndicator && m_imgBGWave) {
        m_openingIndicator = new ui::ActivityIndicator(m_imgBGWave, 37);
        m_openingIndicator->setObjectName(QStringLiteral("openingIndicator"));
        m_openingIndicator->resize(m_openingIndicator->sizeHint());
    }
    if (!m_openingIndicator)
        return;
    if (opening) {
        // It is centred by halving the free space left around it in the wave image.
        const QSize free = m_imgBGWave->size() - m_openingIndicator->size();
        m_openingIndicator->move(free.width() / 2, free.height() / 2);
        m_openingIndicator->startAnimating();
        m_openingIndicator->show();
        m_openingIndicator->raise();
    } else {
        m_openingIndicator->stopAnimating();
        m_openingIndicator->hide();
    }
}

void MusicPlayerView::playerOpened(std::unique_ptr<media::AudioPlayer> player, const QString &error)
{
    // The spinner goes away first, whether the screen is closed, the open failed or it worked.
    showOpening(false);
    // After close the new player is not stored and is destroyed when this call returns.
    if (m_closed)
        return;
    m_avPlayer = std::move(player);
    if (!m_avPlayer) {
        // Nothing plays and the times stay at zero; every control then does nothing.
        showProblem(text("player_cannot_play").arg(m_strSong, error));
        return;
    }
    // The delegate receives the finish, decode-error and interruption call-backs below.
    m_avPlayer->setDelegate(this);

    media::AudioSession &session = media::AudioSession::sharedInstance();
    session.setCategory(media::AudioSession::Category::Playback);
    session.setActive(true);

    // Rate control is switched on here, because the speed buttons change the rate later.
    m_avPlayer->setEnableRate(true);
    m_avPlayer->setMeteringEnabled(true);

    // Any earlier position timer is released first, so only one ever runs.
    foundation::releaseTimer(m_updateTimer);
    m_updateTimer = new foundation::Timer(
        kUpdateIntervalMs / 1000.0, true, [this] { updateCurrentTime(); }, this);

    m_sliderProgress->setThumbImage(ui::Image::named(QStringLiteral("thumb")), ui::Slider::State::Normal);
    m_sliderProgress->setThumbImage(ui::Image::named(QStringLiteral("thumb_active")), ui::Slider::State::Highlighted);
    // The slider's range is the duration in seconds, so its value is the playing position.
    m_sliderProgress->setMaximumValue(float(m_avPlayer->duration()));
    m_sliderProgress->setMinimumTrackTintColor(Qt::red);

    m_waveViewMirror->setWaveType(ui::WaveView::Mirror, 0.0, -160.0);
    m_waveViewMirror->setZeroPointValue(-55.0);

    // Playback starts at once, and the play button turns selected.
    playAudio(m_btnPlay);
}

void MusicPlayerView::showProblem(const QString &message)
{
    auto *alert = ui::AlertController::create(text("Murmelo"), message);
    alert->addAction(ui::AlertAction(text("Ok"), ui::AlertAction::Style::Default));
    presentViewController(alert, true);
}

void MusicPlayerView::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    if (ui::NavigationController *nav = navigationController())
        nav->setNavigationBarHidden(false, false);
}

// ---------------------------------------------------------------------------------------
// Position

// What nobody can see is not drawn; each tick shows the whole state again, so the first one
// after the screen shows again brings it up to date.
bool MusicPlayerView::isOnScreen()
{
    // A view that is not loaded counts as off screen.
    const QWidget *shown = isViewLoaded() ? view() : nullptr;
    return shown && shown->isVisible() && !shown->window()->isMinimized();
}

void MusicPlayerView::updateCurrentTime()
{
    // Ticks while paused or hidden draw nothing; seeks call refreshPosition instead, which works
    // while paused.
    if (!m_avPlayer || !m_avPlayer->isPlaying() || !isOnScreen())
        return;
    playerTimeDelegate(timeText(m_avPlayer->currentTime()), timeText(m_avPlayer->duration()));
}

void MusicPlayerView::refreshPosition()
{
    // Unlike the timer path, this refresh ignores visibility and whether the player is playing.
    if (m_avPlayer)
        playerTimeDelegate(timeText(m_avPlayer->currentTime()), timeText(m_avPlayer->duration()));
}

void MusicPlayerView::playerTimeDelegate(const QString &position, const QString &duration)
{
    m_lblSongMinTime->setText(position);
    m_lblSongMaxTime->setText(duration);
    // A thumb the user holds stays under the pointer.
    if (m_avPlayer && !m_sliderProgress->isTracking())
        m_sliderProgress->setValue(float(m_avPlayer->currentTime()));
    // The end is found by equal texts in whole seconds: at 03:12 of 03:12 the button shows stopped
    // while the last second may still be playing.
    if (position == duration)
        setSelected(m_btnPlay, false);
}

void MusicPlayerView::progressSliderMoved(float value)
{
    if (!m_avPlayer)
        return;
    // Seeking then refreshing keeps the labels right even while paused.
    m_avPlayer->setCurrentTime(value);
    refreshPosition();
}

// ---------------------------------------------------------------------------------------
// Play, skip, speed

void MusicPlayerView::playAudio(QAbstractButton *sender)
{
    // Without a player there is nothing to show as playing.
    if (!m_avPlayer)
        return;
    // Pausing also stops the meter timer, so the wave stays still.
    if (m_avPlayer->isPlaying()) {
        m_avPlayer->pause();
        stopMeter();
    } else {
        m_avPlayer->setDelegate(this);
        m_avPlayer->prepareToPlay();
        // If play fails, an alert shows and the button keeps its state, with no meter started.
        if (!m_avPlayer->play()) {
            showProblem(text("player_no_output"));
            return;
        }
        startMeter();
    }
    // The button flips only after a pause or a successful play.
    setSelected(sender, !isSelected(sender));
}

void MusicPlayerView::startMeter()
{
    // The earlier meter timer is released first, so repeated starts never stack.
    foundation::releaseTimer(m_timer);
    m_timer = new foundation::Timer(
        kMeterIntervalMs / 1000.0, true, [this] { waveViewUpdate(); }, this);
    // The meter's ticks fall on position ticks: one wake-up serves both.
    if (isUpdating() && m_updateTimer->fireDate() != foundation::Timer::distantFuture()) {
        QDateTime first = m_updateTimer->fireDate();
        while (first < m_timer->fireDate())
            first = first.addMSecs(kUpdateIntervalMs);
        m_timer->setFireDate(first);
    }
}

void MusicPlayerView::stopMeter()
{
    foundation::releaseTimer(m_timer);
}

void MusicPlayerView::waveViewUpdate()
{
    if (!m_avPlayer)
        return;
    // Meters are refreshed before channel 0's average power is read.
    m_avPlayer->updateMeters();
    // When the screen is hidden or closed (wave view cleared), drawing is skipped.
    if (m_waveViewMirror && isOnScreen())
        m_waveViewMirror->startWavingWithValue(m_avPlayer->averagePowerForChannel(0));
}

void MusicPlayerView::backSkip()
{
    if (!m_avPlayer)
        return;
    // A skip below zero is refused, not clamped: at 4 s with a 10 s step nothing happens.
    const double target = m_avPlayer->currentTime() - step(SettingsModel::rewindStep(), kDefaultRewind);
    if (target < 0)
        return;
    m_avPlayer->setCurrentTime(target);
    refreshPosition();
}

void MusicPlayerView::forwardSkip()
{
    if (!m_avPlayer)
        return;
    const double target = m_avPlayer->currentTime() + step(SettingsModel::forwardStep(), kDefaultForward);
    // Likewise past the end: at 170 s of 180 s with a 30 s step nothing happens.
    if (target > m_avPlayer->duration())
        return;
    m_avPlayer->setCurrentTime(target);
    refreshPosition();
}

void MusicPlayerView::setRate(float rate)
{
    if (m_avPlayer)
        m_avPlayer->setRate(rate);
}

void MusicPlayerView::fastAudio()
{
    // Fast toggles between 2x and 1x: a tap while selected goes back to 1x; the other two buttons
    // are cleared.
    const bool selected = isSelected(m_btnFastPlay);
    setSelected(m_btnFastPlay, !selected);
    setRate(selected ? 1.0f : 2.0f);
    setSelected(m_btnSlow, false);
    setSelected(m_btnMedium, false);
}

void MusicPlayerView::slowAudio()
{
    const bool selected = isSelected(m_btnSlow);
    setSelected(m_btnSlow, !selected);
    // Slow toggles between 0.5x and 1x the same way.
    setRate(selected ? 1.0f : 0.5f);
    setSelected(m_btnFastPlay, false);
    setSelected(m_btnMedium, false);
}

void MusicPlayerView::mediumAudio()
{
    // Medium always sets 1x but toggles its own selection, so it can be deselected while the rate
    // stays 1x.
    setRate(1.0f);
    setSelected(m_btnMedium, !isSelected(m_btnMedium));
    setSelected(m_btnSlow, false);
    setSelected(m_btnFastPlay, false);
}

// ---------------------------------------------------------------------------------------
// Open in, close

void MusicPlayerView::onClickopenIn(ui::BarButtonItem *sender)
{
    // Pausing through playAudio keeps the button and meter in step before the menu opens.
    if (m_avPlayer && m_avPlayer->isPlaying())
        playAudio(m_btnPlay);
    // The earlier controller is deleted before a new one is made for the same file.
    delete m_docController;
    m_docController = ui::DocumentInteractionController::interactionControllerWithURL(m_urlPath, this);
    m_docController->setDelegate(this);
    m_docController->presentOptionsMenuFromBarButtonItem(sender, true);
}

void MusicPlayerView::playerClose()
{
    // Set first, so a playerOpened still on its way drops its player.
    m_closed = true;
    showOpening(false);
    m_lblSongMinTime->setText(QStringLiteral("00.00"));
    if (m_avPlayer) {
        // The player is paused, stopped and destroyed; its call-backs end with it.
        m_avPlayer->pause();
        m_avPlayer->stop();
        m_avPlayer.reset();
    }
    foundation::releaseTimer(m_updateTimer);
    stopMeter();
    // With the wave view cleared, waveViewUpdate draws nothing more.
    m_waveViewMirror = nullptr;
    if (m_docController)
        m_docController->dismissMenuAnimated(false);
    setSelected(m_btnPlay, false);
    ui::NavigationController *nav = navigationController();
    if (!nav)
        return;
    nav->setNavigationBarHidden(false, false);
    // On a pad the screen is dismissed; elsewhere it is popped from the stack.
    if (ui::isPad())
        nav->dismissViewController(true);
    else
        nav->popViewController(true);
}

// ---------------------------------------------------------------------------------------
// Player call-backs

void MusicPlayerView::audioPlayerDidFinishPlaying(media::AudioPlayer *, bool)
{
    // The meter stops at the end of playback.
    stopMeter();
    // The position text need not have reached the duration text (whole seconds, an error on
    // the way): the button shows stopped either way, so the next tap plays.
    setSelected(m_btnPlay, false);
}

void MusicPlayerView::audioPlayerDecodeErrorDidOccur(media::AudioPlayer *, const QString &error)
{
    // A decode error only shows an alert; the play button keeps its state.
    showProblem(text("player_cannot_play").arg(m_strSong, error));
}

void MusicPlayerView::audioPlayerEndInterruption(media::AudioPlayer *player)
{
    // It resumes only this screen's own player, and only if that player is not already playing.
    if (!m_avPlayer || player != m_avPlayer.get() || m_avPlayer->isPlaying())
        return;
    // If resuming fails, the button stays unselected and no meter starts.
    if (!m_avPlayer->play())
        return;
    setSelected(m_btnPlay, true);
    startMeter();
}
