#pragma once

#include "platform/media/playback/AudioPlayer.h"
#include "platform/media/waveform/WaveformReader.h"
#include "platform/ui/navigation/ViewController.h"

#include <QMargins>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

class AudioTrimExport;
class QAbstractButton;
class QLabel;
class QTimer;
class QWidget;

namespace media {
class AssetExportSession;
}
namespace ui {
class PanGestureRecognizer;
class WaveformPlot;
} // namespace ui

// The trim screen: one recording's waveform with two thumbs choosing a range, a preview of the
// range and a trimmed copy "Trim_<date>.<ext>" written beside the source, which is never changed.
// Every close posts "DataUpdated".
class AudioTrimmerViewController : public ui::ViewController, public media::AudioPlayerDelegate {
    Q_OBJECT
public:
    // Called once when the screen closes: whether a copy was written, and its file URL.
    using CompletionBlock = std::function<void(bool written, const QUrl &copy)>;

    explicit AudioTrimmerViewController(QObject *parent = nullptr);
    ~AudioTrimmerViewController() override;

    // Opens the trim screen for the recording at strUrl (named getFfName) modally over
    // presenter; the copy goes into getCurrentPath.
    static AudioTrimmerViewController *presentAudioTrimmerController(ui::ViewController *presenter, const QUrl &strUrl,
                                                                     const QVariantMap &dicGetData,
                                                                     const QString &getFfName,
                                                                     const QString &getCurrentPath,
                                                                     CompletionBlock completion);

    CompletionBlock completionBlock;
    QUrl getUrl;
    QString getFileName;
    QString gotCurrentPath;
    QVariantMap getDictData;

    // The copy's path: made at the first export, kept until the screen closes; Cancel clears it.
    QString strTrimmedAudioURL() const;
    media::AssetExportSession *exportSession() const;

    double audioDuration() const { return m_audioDuration; }
    double audioTrimStartTime() const { return m_audioTrimStartTime; }
    double audioTrimEndTime() const { return m_audioTrimEndTime; }
    bool isPlaying() const { return m_isPlaying; }
    bool isAudioTrimmed() const { return m_isAudioTrimmed; }
    media::AudioPlayer *audioPlayer() const { return m_audioPlayer.get(); }
    media::WaveformReader *audioFile() const { return m_audioFile; }
    bool isClosed() const { return m_closed; }

    // Buttons.
    void btnCancelTapped();
    void btnUploadTapped();
    void btnPlayPauseTapped();
    void btnResetTapped();
    void btnEditTrimmedVideoTapped(QAbstractButton *sender);

    // Operations inside the screen.
    void setupAudioPlot();
    void calculateAudioTrimTime();
    static QString timeFormatted(double seconds, bool isWithMinutes);
    void handlePan(ui::PanGestureRecognizer *recognizer);
    bool gestureRecognizerShouldBegin(ui::PanGestureRecognizer *recognizer);
    void resetAudioPlayer();
    void prepareToPlayAudio();
    void playAudioPlayer();
    void pauseAudioPlayer();
    void stopAudioPlayer();
    void startAudioTimerToDisplay();
    void stopAudioTimerToDisplay();
    void hideUnhideControls(bool hide);
    void btnTrimFinalAudio();
    void trimAudioWithCompletion(std::function<void()> completion);
    void dismissAudioTrimmer(const QString &copyPath);

    // Player call-backs.
    void audioPlayerDidFinishPlaying(media::AudioPlayer *player, bool successfully) override;
    void audioPlayerDecodeErrorDidOccur(media::AudioPlayer *player, const QString &error) override;
    void audioPlayerBeginInterruption(media::AudioPlayer *player) override;
    void audioPlayerEndInterruption(media::AudioPlayer *player) override;

protected:
    void viewDidLoad() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString sourcePath() const { return getUrl.toLocalFile(); }
    void fitPlotToContainer();
    void timerTick();
    static void setSelected(QAbstractButton *button, bool selected);
    static bool isSelected(const QAbstractButton *button);

    QWidget *viewAudioPlotContainer = nullptr;
    ui::WaveformPlot *audioPlot = nullptr;
    QLabel *imgViewLeftThumb = nullptr;
    QLabel *imgViewRightThumb = nullptr;
    QWidget *imgViewAudioIndicatorLine = nullptr;
    QLabel *lblAudioStartTime = nullptr;
    QLabel *lblAudioEndTime = nullptr;
    QLabel *lblAudioDuration = nullptr;
    QLabel *lblFileNewName = nullptr;
    QAbstractButton *btnPlayPause = nullptr;
    QAbstractButton *btnEditTrimmedAudio = nullptr;
    QAbstractButton *btnUpload = nullptr;
    QAbstractButton *btnCancel = nullptr;
    QAbstractButton *btnReset = nullptr;
    // The plot's distance to the container's top and bottom, and how far the thumbs reach
    // beyond the plot, as the interface file places them.
    QMargins m_plotMargins;
    int m_thumbOverhang = 0;

    double m_audioDuration = 0;
    double m_audioTrimStartTime = 0;
    double m_audioTrimEndTime = 0;
    bool m_isPlaying = false;
    bool m_isAudioTrimmed = false;
    bool m_closed = false;
    bool m_resumeAfterInterruption = false;
    std::unique_ptr<media::AudioPlayer> m_audioPlayer;
    QPointer<media::WaveformReader> m_audioFile;
    QPointer<QTimer> m_timerAudioPlayer;
    AudioTrimExport *m_export = nullptr;
};
