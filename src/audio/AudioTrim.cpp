/*
 * A full-screen screen for trimming one audio file: a RangeSlider over the source's duration picks
 * a range, a preview plays from the left handle, and AudioTrimSave writes the chosen range under a
 * user-given name into the target folder. present() sets the file, folder and delegate and shows
 * the screen in its own navigation stack; viewDidLoad then builds the player before the slider,
 * because the slider's range is the player's duration. trimAudio asks for a name, trimAudioNamed
 * checks it and starts the save, and the save's completion either records the output and
 * dismisses, does nothing on cancel, or alerts and dismisses. m_closed and m_save->isRunning()
 * keep a second save or dismissal from starting.
 */
#include "audio/AudioTrim.h"

#include "audio/AudioTrimSave.h"
#include "audio/RangeSlider.h"
#include "audio/TrimControlDelegate.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/VisibleName.h"
#include "platform/media/probe/DurationProbe.h"
#include "platform/ui/look/Screen.h"
#include "platform/ui/look/Color.h"
#include "platform/ui/look/Image.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationBar.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/navigation/NavigationItem.h"
#include "platform/ui/presentation/ActivityIndicator.h"
#include "platform/ui/presentation/AlertController.h"
#include "shared/ProgressPresenter.h"
#include "shared/Utility.h"

#include <QAbstractButton>
#include <QDebug>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace {

// Read once when the file's statics are set up; red marks enabled bar items and grey marks them
// while a preview plays.
const QColor kRed = ui::Colors::accent();
const QColor kGrey = QColor(128, 128, 128);

} // namespace

AudioTrim::AudioTrim(QObject *parent)
    : ui::ViewController(QStringLiteral("AudioTrim"), parent)
{
    // Only the staging folder is known here; m_save is built from it and fileName in viewDidLoad.
    m_staging = AudioTrimSave::defaultStagingFolder();
}

AudioTrim::~AudioTrim()
{
    audioPlayer.reset();
}

AudioTrim *AudioTrim::present(ui::ViewController *presenter, const QString &fileName, const QString &folder,
                              TrimControlDelegate *delegate)
{
    // Every setter runs before presentation, so viewDidLoad already sees the file name, folder and
    // delegate.
    auto *trim = new AudioTrim;
    trim->fileName = fileName;
    trim->setTargetFolder(folder);
    trim->setTrimDelegate(delegate);
    auto *stack = new ui::NavigationController(trim);
    stack->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::FullScreen);
    presenter->presentViewController(stack, true);
    return trim;
}

void AudioTrim::setTrimDelegate(TrimControlDelegate *delegate)
{
    m_delegate = delegate;
    // A delegate that is also a QObject is marked as one, so trimDelegate can tell when
    // m_delegateObject has gone null and stop handing out the raw pointer.
    m_delegateObject = dynamic_cast<QObject *>(delegate);
    m_delegateIsObject = m_delegateObject != nullptr;
}

TrimControlDelegate *AudioTrim::trimDelegate() const
{
    // A delegate that is not a QObject is returned as it was given.
    if (m_delegateIsObject && !m_delegateObject)
        return nullptr;
    return m_delegate;
}

bool AudioTrim::isPreviewPlaying() const
{
    return audioPlayer && audioPlayer->isPlaying();
}

// Chosen by screen height in points: 568 keeps the bounds at 320 wide; 667 and 736 start at x 30,
// screen width minus 55 (375 gives 320); 812 and 896 start at x 25, width minus 30 (375 gives
// 345); any other height keeps the bounds.
QRect AudioTrim::sliderFrame(const QRect &bounds) const
{
    const QSize screen = ui::screenSize();
    QRect frame = bounds;
    switch (screen.height()) {
    case 568:
        frame.setWidth(320);
        break;
    case 667:
    case 736:
        frame = QRect(30, bounds.y(), screen.width() - 55, bounds.height());
        break;
    case 812:
    case 896:
        frame = QRect(25, bounds.y(), screen.width() - 30, bounds.height());
        break;
    default:
        break;
    }
    return frame;
}

void AudioTrim::viewDidLoad()
{
    viewTrim = outlet<QWidget>(QStringLiteral("viewTrim"));
    imgBackGround = outlet<QLabel>(QStringLiteral("imgBackGround"));
    soundPlay = outlet<QAbstractButton>(QStringLiteral("soundPlay"));
    // Needs fileName and m_staging; trimAudioNamed and backButtonpressed use m_save without a null
    // check, so they rely on this having run.
    m_save = std::make_unique<AudioTrimSave>(fileName, m_staging);

    // 1. Title and bar.
    setTitle(foundation::localized("Audio Trimming"));
    if (ui::NavigationController *nav = navigationController()) {
        ui::NavigationBarAppearance look = nav->navigationBar()->standardAppearance();
        look.backgroundColor = ui::colorFromHex(QStringLiteral("000000"));
        nav->navigationBar()->setStandardAppearance(look);
    }
    // 2. The source's name.
    m_nameLabel = new QLabel(view());
    m_nameLabel->setObjectName(QStringLiteral("lblFileName"));
    // The width is held at zero on a view narrower than the 50 points of margin.
    m_nameLabel->setGeometry(25, 20, std::max(0, view()->width() - 50), 50);
    m_nameLabel->setAlignment(Qt::AlignCenter);
    m_nameLabel->setStyleSheet(QStringLiteral("color: #ff0000; background: transparent;"));
    // Plain text, so a file name containing markup shows as typed.
    m_nameLabel->setTextFormat(Qt::PlainText);
    m_nameLabel->setText(foundation::visibleName(foundation::Paths::lastComponent(fileName)));
    // 3. Cancel and Save.
    m_cancelItem = new ui::BarButtonItem(
        foundation::localized("Cancel"), ui::BarButtonItem::Style::Plain, [this] { backButtonpressed(); }, this);
    m_cancelItem->setObjectName(QStringLiteral("Cancel"));
    m_saveItem = new ui::BarButtonItem(
        foundation::localized("Save"), ui::BarButtonItem::Style::Plain, [this] { trimAudio(); }, this);
    m_saveItem->setObjectName(QStringLiteral("Save"));
    for (ui::BarButtonItem *item : {m_cancelItem, m_saveItem})
        item->setTitleTextColor(kRed);
    navigationItem()->setLeftBarButtonItem(m_cancelItem);
    navigationItem()->setRightBarButtonItem(m_saveItem);

    // 5 (first, for the duration). The preview player, no loops.
    QString error;
    // When no player can be made, the duration comes from probing the file: 0 for a missing file,
    // and a negative probe result is held at 0.
    audioPlayer = media::AudioPlayer::create(fileName, &error);
    if (audioPlayer) {
        audioPlayer->setDelegate(this);
        audioPlayer->prepareToPlay();
        m_duration = audioPlayer->duration();
    } else {
        qDebug().noquote() << QStringLiteral("Error in audioPlayer: %1").arg(error);
        m_duration = foundation::FileManager::defaultManager().fileExists(fileName)
                         ? std::max(0.0, media::DurationProbe::durationSeconds(fileName))
                         : 0.0;
    }
    imgBackGround->setStyleSheet(QStringLiteral("background-color: rgb(25, 25, 25);"));

    // 4. The slider over the duration; a start past the end of a short source is clamped.
    m_slider = new RangeSlider(sliderFrame(viewTrim->rect()), viewTrim);
    m_slider->setObjectName(QStringLiteral("rangeSlider"));
    // The second argument is the same 1-second minimum range the slider is given below.
    const AudioTrimSave::Selection selection = AudioTrimSave::initialSelection(m_duration, 1.0);
    m_slider->minimumValue = 0;
    m_slider->maximumValue = float(m_duration);
    m_slider->minimumRange = 1.0f;
    m_slider->selectedMinimumValue = float(selection.minimum);
    m_slider->selectedMaximumValue = float(selection.maximum);
    m_slider->layoutSubviews();
    connect(m_slider, &RangeSlider::valueChanged, this, [this] { updateRangeLabel(); });
    // Run once by hand so m_leftV and m_rightV hold the initial selection before any drag.
    updateRangeLabel();
    // The slider's area is what gives way on a short screen; the slider follows it.
    viewTrim->installEventFilter(this);

    connect(soundPlay, &QAbstractButton::clicked, this, [this] { playTrimmedAudio(); });
    // The screen opens in the paused state: play image, Cancel and Save enabled.
    setPreviewControls(false);

    // 6. The tablet's extra Save.
    if (ui::screenSize().height() > 812) {
        m_extraSave = new QPushButton(foundation::localized("Save"), view());
        m_extraSave->setObjectName(QStringLiteral("btnExtraSave"));
        m_extraSave->setGeometry(475, 0, 70, 55);
        connect(m_extraSave, &QPushButton::clicked, this, [this] { trimAudio(); });
        // The name label moves down, out of the button's way.
        m_nameLabel->move(10, 120);
    }
}

bool AudioTrim::eventFilter(QObject *watched, QEvent *event)
{
    // Each resize of the slider's area recomputes the slider frame with the same rules as at load.
    if (m_slider && watched == viewTrim && event->type() == QEvent::Resize)
        m_slider->setGeometry(sliderFrame(viewTrim->rect()));
    return ui::ViewController::eventFilter(watched, event);
}

void AudioTrim::updateRangeLabel()
{
    // Playback and the save read these copies, not the slider itself.
    m_leftV = m_slider->selectedMinimumValue;
    m_rightV = m_slider->selectedMaximumValue;
}

void AudioTrim::setPreviewControls(bool playing)
{
    soundPlay->setProperty("selected", playing);
    ui::setImage(soundPlay, ui::Image::named(playing ? QStringLiteral("trim_pause") : QStringLiteral("trim_play")));
    soundPlay->setAccessibleName(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    // Cancel and Save stay disabled for as long as a preview plays.
    for (ui::BarButtonItem *item : {m_cancelItem, m_saveItem}) {
        item->setEnabled(!playing);
        item->setTitleTextColor(playing ? kGrey : kRed);
    }
    if (m_extraSave)
        m_extraSave->setEnabled(!playing);
}

void AudioTrim::playTrimmedAudio()
{
    // Once an export has started, the button plays the exported file through a new player that
    // replaces the preview one; the controls are not switched to the playing state.
    if (m_isTrim) {
        // After an export started: the exported file, when there is one.
        stopPreview();
        if (m_outputPath.isEmpty() || !foundation::FileManager::defaultManager().fileExists(m_outputPath))
            return;
        audioPlayer = media::AudioPlayer::create(m_outputPath);
        if (audioPlayer) {
            audioPlayer->setDelegate(this);
            audioPlayer->play();
        }
        return;
    }
    if (isPreviewPlaying()) {
        audioPlayer->pause();
        setPreviewControls(false);
        return;
    }
    playOriginalAudio();
}

void AudioTrim::playOriginalAudio()
{
    if (!audioPlayer)
        return;
    // Seeks to the left handle only on the first play or after the handle moved; otherwise it
    // resumes where it paused. Play from 3.0, pause at 5.2 and play again: it resumes at 5.2; move
    // the handle to 4.0 first and it starts at 4.0.
    if (m_firstPlay || m_leftV != m_tmpTime) {
        audioPlayer->setCurrentTime(m_leftV);
        m_tmpTime = m_leftV;
        m_firstPlay = false;
    }
    // The controls switch to playing only when play() reports success.
    if (audioPlayer->play())
        setPreviewControls(true);
}

void AudioTrim::stopPreview()
{
    if (audioPlayer)
        audioPlayer->stop();
    setPreviewControls(false);
}

void AudioTrim::stopMusic()
{
    stopPreview();
}

void AudioTrim::viewWillDisappear(bool animated)
{
    ui::ViewController::viewWillDisappear(animated);
    stopPreview();
}

void AudioTrim::audioPlayerDidFinishPlaying(media::AudioPlayer *, bool)
{
    setPreviewControls(false);
}

void AudioTrim::audioPlayerDecodeErrorDidOccur(media::AudioPlayer *, const QString &)
{
    stopPreview();
}

void AudioTrim::trimAudio()
{
    // Ignored once the screen is closing or while a save runs; before viewDidLoad m_save is null
    // and passes this check.
    if (m_closed || (m_save && m_save->isRunning()))
        return;
    auto *alert = ui::AlertController::create(foundation::localized("Trim"),
                                              foundation::localized("Trimming File Name"));
    alert->addTextField([](QLineEdit *field) {
        field->setPlaceholderText(foundation::localized("Enter File Name"));
        field->setClearButtonEnabled(true);
        field->setStyleSheet(QStringLiteral("color: #000000;"));
    });
    // The OK action acts only while both the alert and this screen still exist, and takes the
    // first text field's text as the name.
    QPointer<ui::AlertController> guard(alert);
    QPointer<AudioTrim> self(this);
    alert->addAction(ui::AlertAction(foundation::localized("OK"), ui::AlertAction::Style::Default, [guard, self] {
        if (self && guard && !guard->textFields().isEmpty())
            self->trimAudioNamed(guard->textFields().first()->text());
    }));
    alert->show(true);
}

void AudioTrim::trimAudioNamed(const QString &name)
{
    // Checked again because the name alert can be answered after the screen closed or a save
    // began.
    if (m_closed || m_save->isRunning())
        return;
    const QString folder = m_targetFolder;
    // A non-empty refusal is shown to the user and nothing starts.
    const QString refusal = AudioTrimSave::refusal(name, folder);
    if (!refusal.isEmpty()) {
        Utility::showAlrtWithTitle(foundation::localized("Alert"), refusal);
        return;
    }
    stopPreview();
    // Set before the save starts, so from here on the play button looks for the exported file.
    m_isTrim = true;
    showIndicator(foundation::localized("Trimming Audio"));
    QPointer<AudioTrim> self(this);
    m_save->start(name, folder, m_leftV, m_rightV, m_duration, [self](const AudioTrimSave::Result &result) {
        // The result is dropped when the screen is already gone.
        if (!self)
            return;
        if (result.outcome == AudioTrimSave::Outcome::Saved) {
            self->m_trimedDone = true;
            self->addTrimFileWithFilePath(result.path);
            return;
        }
        // A cancel comes from backButtonpressed, which has already closed the screen.
        if (result.outcome == AudioTrimSave::Outcome::Cancelled)
            return;
        qDebug().noquote() << QStringLiteral("Trimming failed: %1").arg(result.message);
        auto *alert = ui::AlertController::create(foundation::localized("Audio trim"),
                                                  foundation::localized("Trimming failed"));
        alert->addAction(ui::AlertAction(foundation::localized("OK"), ui::AlertAction::Style::Cancel));
        alert->show(true);
        // A failed trim closes the screen after the alert.
        self->dissmissView();
    });
}

void AudioTrim::addTrimFileWithFilePath(const QString &path)
{
    // Recorded before dismissal; on a tablet dissmissView reloads the delegate a second time.
    m_outputPath = path;
    if (TrimControlDelegate *delegate = trimDelegate())
        delegate->reloadTableViewDataSource();
    dissmissView();
}

void AudioTrim::showIndicator(const QString &text)
{
    // Built once; later calls only change the text. The box is centred: a 375-wide, 255-high
    // overlay puts the 180 by 45 box at x 97, y 105.
    if (!m_overlay) {
        const bool pad = ui::isPad();
        m_overlay = new QWidget(view());
        m_overlay->setObjectName(QStringLiteral("busyOverlay"));
        m_overlay->setGeometry(0, 0, ui::screenSize().width(), pad ? 600 : 255);
        m_overlay->setAttribute(Qt::WA_StyledBackground);
        m_overlay->setStyleSheet(QStringLiteral("QWidget#busyOverlay { background-color: rgba(128, 128, 128, 77); }"));
        auto *box = new QWidget(m_overlay);
        box->setObjectName(QStringLiteral("busyBox"));
        box->setAttribute(Qt::WA_StyledBackground);
        box->setStyleSheet(QStringLiteral("QWidget#busyBox { background-color: #000000; border-radius: 7px; }"));
        box->setGeometry((m_overlay->width() - 180) / 2, (m_overlay->height() - 45) / 2, 180, 45);
        auto *spinner = new ui::ActivityIndicator(box, 37);
        spinner->move(10, 3);
        spinner->startAnimating();
        m_overlayLabel = new QLabel(box);
        m_overlayLabel->setGeometry(55, 5, 130, 30);
        QFont font(QStringLiteral("HelveticaNeue-Light"));
        font.setPixelSize(15);
        m_overlayLabel->setFont(font);
        m_overlayLabel->setStyleSheet(QStringLiteral("color: #bdc0c2; background: transparent;"));
    }
    m_overlayLabel->setText(text);
    m_overlay->show();
    m_overlay->raise();
}

void AudioTrim::dissmissView()
{
    if (m_closed)
        return;
    // Set before anything else, so later calls here and any trim request do nothing.
    m_closed = true;
    stopPreview();
    // With a navigation controller, the whole modal stack is dismissed, not only this screen.
    ui::ViewController *screen = navigationController() ? static_cast<ui::ViewController *>(navigationController())
                                                        : this;
    if (ui::isPad()) {
        // On a tablet an accent HUD covers the dismissal and is hidden in its completion.
        ProgressPresenter::current().showAccentHud(foundation::localized("Trim Audio"));
        screen->dismissViewController(true, [] { ProgressPresenter::current().hideQueued(); });
        if (TrimControlDelegate *delegate = trimDelegate())
            delegate->reloadTableViewDataSource();
        return;
    }
    screen->dismissViewController(true);
}

void AudioTrim::backButtonpressed()
{
    // After a successful save, Cancel does nothing; the dismissal is already under way.
    if (m_trimedDone)
        return;
    // A running save is cancelled; its completion then sees Cancelled and does nothing.
    m_save->cancel();
    stopPreview();
    // Only phones reload the delegate here; on a tablet a cancel reloads nothing.
    if (!ui::isPad())
        if (TrimControlDelegate *delegate = trimDelegate())
            delegate->reloadTableViewDataSource();
    m_closed = true;
    ui::ViewController *screen = navigationController() ? static_cast<ui::ViewController *>(navigationController())
                                                        : this;
    screen->dismissViewController(true);
}
