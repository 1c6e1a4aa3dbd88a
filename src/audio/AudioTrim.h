#pragma once

#include "platform/media/playback/AudioPlayer.h"
#include "platform/ui/navigation/ViewController.h"

#include <QPointer>
#include <QString>

#include <memory>

class AudioTrimSave;
class RangeSlider;
class TrimControlDelegate;
class QAbstractButton;
class QLabel;
class QPushButton;
class QWidget;

namespace ui {
class BarButtonItem;
class NavigationController;
} // namespace ui

// The range-slider trim screen: a two-thumb slider over the source's duration, a preview from
// the left thumb, and Save, which asks for a name and writes the range as AAC in an M4A file
// into its target folder. Shown inside a navigation controller of its own.
class AudioTrim : public ui::ViewController, public media::AudioPlayerDelegate {
    Q_OBJECT
public:
    explicit AudioTrim(QObject *parent = nullptr);
    ~AudioTrim() override;

    // Wraps the screen in a navigation controller presented full screen over presenter; the
    // trimmed copy goes into folder.
    static AudioTrim *present(ui::ViewController *presenter, const QString &fileName, const QString &folder,
                              TrimControlDelegate *delegate);

    QString fileName; // full path of the source
    // The folder Save writes into; none refuses the save.
    void setTargetFolder(const QString &folder) { m_targetFolder = folder; }
    QString targetFolder() const { return m_targetFolder; }
    // Not owned, held weakly: a QObject delegate that goes away is no longer told anything.
    void setTrimDelegate(TrimControlDelegate *delegate);
    TrimControlDelegate *trimDelegate() const;

    double leftV() const { return m_leftV; }
    double rightV() const { return m_rightV; }
    double duration() const { return m_duration; }
    bool isTrim() const { return m_isTrim; }
    bool trimedDone() const { return m_trimedDone; }
    QString strOutputFilePath() const { return m_outputPath; }
    bool isPreviewPlaying() const;
    media::AudioPlayer *previewPlayer() const { return audioPlayer.get(); }
    bool isClosed() const { return m_closed; }
    RangeSlider *rangeSlider() const { return m_slider; }
    ui::BarButtonItem *cancelItem() const { return m_cancelItem; }
    ui::BarButtonItem *saveItem() const { return m_saveItem; }
    QWidget *busyOverlay() const { return m_overlay; }
    AudioTrimSave *saver() const { return m_save.get(); }
    // Where exports are written before they move into the folder (tests point it elsewhere).
    void setStagingFolder(const QString &folder) { m_staging = folder; }

    // Actions.
    void playTrimmedAudio();
    void stopMusic();
    void trimAudio();                         // asks for the name
    void trimAudioNamed(const QString &name); // what the name prompt's OK does
    void backButtonpressed();

    void updateRangeLabel();
    void playOriginalAudio();
    void addTrimFileWithFilePath(const QString &path);
    void dissmissView();
    void showIndicator(const QString &text);

    // Player call-backs.
    void audioPlayerDidFinishPlaying(media::AudioPlayer *player, bool successfully) override;
    void audioPlayerDecodeErrorDidOccur(media::AudioPlayer *player, const QString &error) override;

protected:
    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setPreviewControls(bool playing);
    void stopPreview();
    QRect sliderFrame(const QRect &bounds) const;

    QWidget *viewTrim = nullptr;
    QLabel *imgBackGround = nullptr;
    QAbstractButton *soundPlay = nullptr;
    QLabel *m_nameLabel = nullptr;
    QPushButton *m_extraSave = nullptr;
    RangeSlider *m_slider = nullptr;
    ui::BarButtonItem *m_cancelItem = nullptr;
    ui::BarButtonItem *m_saveItem = nullptr;
    QWidget *m_overlay = nullptr;
    QLabel *m_overlayLabel = nullptr;

    TrimControlDelegate *m_delegate = nullptr;
    QPointer<QObject> m_delegateObject;
    bool m_delegateIsObject = false;

    double m_leftV = 0;
    double m_rightV = 0;
    double m_tmpTime = 0;
    double m_duration = 0;
    bool m_firstPlay = true;
    bool m_isTrim = false;
    bool m_trimedDone = false;
    bool m_closed = false;
    QString m_outputPath;
    QString m_staging;
    QString m_targetFolder;
    std::unique_ptr<media::AudioPlayer> audioPlayer;
    std::unique_ptr<AudioTrimSave> m_save;
};
