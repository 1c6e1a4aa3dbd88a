#pragma once

#include "platform/foundation/Timer.h"
#include "platform/media/playback/AudioPlayer.h"
#include "platform/ui/controls/Slider.h"
#include "platform/ui/media/WaveView.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/ViewController.h"
#include "platform/ui/presentation/ActivityIndicator.h"
#include "platform/ui/share/DocumentInteractionController.h"

#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>

#include <QAbstractButton>
#include <QLabel>

// The player of one recording: starts playing as it loads, shows position and duration,
// pauses and resumes, seeks with the slider, skips back and forward by the stored steps,
// plays at 0.5x, 1x and 2x, shows the output level, and offers the file to other
// applications. Loaded from the interface file "MusicPlayerView" ("MusicPlayerView_ipad").
class MusicPlayerView : public ui::ViewController,
                        public media::AudioPlayerDelegate,
                        public ui::DocumentInteractionControllerDelegate {
    Q_OBJECT
public:
    static constexpr int kUpdateIntervalMs = 10;
    static constexpr int kMeterIntervalMs = 50;

    // interfaceName: "MusicPlayerView" or "MusicPlayerView_ipad".
    explicit MusicPlayerView(const QString &interfaceName = QStringLiteral("MusicPlayerView"), QObject *parent = nullptr);
    ~MusicPlayerView() override;

    QString strSong() const { return m_strSong; }
    void setStrSong(const QString &name) { m_strSong = name; }
    QString strSongPath() const { return m_strSongPath; }
    void setStrSongPath(const QString &path) { m_strSongPath = path; }
    QString nibName() const { return m_nibName; }
    QUrl urlPath() const { return m_urlPath; }

    // The player (null before set-up, while the file opens, when it could not be played, and
    // after Close).
    media::AudioPlayer *avPlayer() const { return m_avPlayer.get(); }
    // The file is being opened (off the main thread); the screen shows a spinner meanwhile.
    bool isOpening() const { return m_opening; }
    ui::DocumentInteractionController *docController() const { return m_docController; }
    bool isUpdating() const; // the position timer runs
    bool isMetering() const; // the level-meter timer runs

    // Outlets.
    QAbstractButton *btnPlay() const { return m_btnPlay; }
    QAbstractButton *btnBackward() const { return m_btnBackward; }
    QAbstractButton *btnForward() const { return m_btnForward; }
    QAbstractButton *btnSlow() const { return m_btnSlow; }
    QAbstractButton *btnMedium() const { return m_btnMedium; }
    QAbstractButton *btnFastPlay() const { return m_btnFastPlay; }
    ui::Slider *sliderProgress() const { return m_sliderProgress; }
    QLabel *lblSongName() const { return m_lblSongName; }
    QLabel *lblSongMinTime() const { return m_lblSongMinTime; }
    QLabel *lblSongMaxTime() const { return m_lblSongMaxTime; }
    QLabel *lblBackwardSec() const { return m_lblBackwardSec; }
    QLabel *lblForwardSec() const { return m_lblForwardSec; }
    QLabel *imgBGWave() const { return m_imgBGWave; }
    ui::WaveView *waveViewMirror() const { return m_waveViewMirror; }
    ui::BarButtonItem *btnOpenIn() const { return m_btnOpenIn; }
    ui::BarButtonItem *btnDone() const { return m_btnDone; }

    // A button's selected state (the play button while playing, the chosen speed).
    static bool isSelected(const QAbstractButton *button);
    static void setSelected(QAbstractButton *button, bool selected);

    // Actions.
    void playAudio(QAbstractButton *sender);
    void progressSliderMoved(float value);
    void backSkip();
    void forwardSkip();
    void slowAudio();
    void mediumAudio();
    void fastAudio();
    void onClickopenIn(ui::BarButtonItem *sender);
    void playerClose();

    // Position display.
    void updateCurrentTime();
    void playerTimeDelegate(const QString &position, const QString &duration);
    // "mm:ss" of whole seconds, truncated.
    static QString timeText(double seconds);

    void viewWillAppear(bool animated) override;

    // Player.
    void audioPlayerDidFinishPlaying(media::AudioPlayer *player, bool successfully) override;
    void audioPlayerDecodeErrorDidOccur(media::AudioPlayer *player, const QString &error) override;
    void audioPlayerEndInterruption(media::AudioPlayer *player) override;

protected:
    void viewDidLoad() override;

private:
    void initAudioWithUrl(const QUrl &url);
    void playerOpened(std::unique_ptr<media::AudioPlayer> player, const QString &error);
    void showOpening(bool opening);
    void waveViewUpdate();
    bool isOnScreen();
    // Labels and slider from the player's time, playing or not.
    void refreshPosition();
    void startMeter();
    void stopMeter();
    void setRate(float rate);
    void showProblem(const QString &message);
    static float step(float stored, float fallback);

    QString m_nibName;
    QString m_strSong;
    QString m_strSongPath;
    QUrl m_urlPath;
    std::unique_ptr<media::AudioPlayer> m_avPlayer;
    QPointer<ui::DocumentInteractionController> m_docController;
    QPointer<foundation::Timer> m_updateTimer;
    QPointer<foundation::Timer> m_timer;

    QPointer<QAbstractButton> m_btnPlay;
    QPointer<QAbstractButton> m_btnBackward;
    QPointer<QAbstractButton> m_btnForward;
    QPointer<QAbstractButton> m_btnSlow;
    QPointer<QAbstractButton> m_btnMedium;
    QPointer<QAbstractButton> m_btnFastPlay;
    QPointer<ui::Slider> m_sliderProgress;
    QPointer<QLabel> m_lblSongName;
    QPointer<QLabel> m_lblSongMinTime;
    QPointer<QLabel> m_lblSongMaxTime;
    QPointer<QLabel> m_lblBackwardSec;
    QPointer<QLabel> m_lblForwardSec;
    QPointer<QLabel> m_imgBGWave;
    QPointer<ui::WaveView> m_waveViewMirror;
    QPointer<ui::BarButtonItem> m_btnOpenIn;
    QPointer<ui::BarButtonItem> m_btnDone;
    QPointer<ui::ActivityIndicator> m_openingIndicator;
    bool m_opening = false;
    bool m_closed = false;
};
