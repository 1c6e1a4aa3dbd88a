/*
 * Builds a black camera screen with a live viewfinder and two buttons, and routes every capture
 * through the owned camera device. loadView creates the widgets and wires the buttons to takePhoto
 * and toggleMovie. viewDidLoad installs Cancel and the frame handler, then starts the camera; if
 * that fails it disables both buttons and shows the error text. Photo and movie completions both
 * arrive in captured, which tries to keep the file in the photo album and reports either the kept
 * path or an error through the saved callback. The camera is stopped on cancel and again on
 * destruction.
 */
#include "library/CameraPickerController.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/Paths.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationItem.h"

#include <QDateTime>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using foundation::localized;

CameraPickerController::CameraPickerController(std::unique_ptr<media::CameraDevice> camera, QObject *parent)
    : ui::ViewController(parent)
    , m_camera(std::move(camera))
{
}

CameraPickerController::~CameraPickerController()
{
    // Stops the camera even when cancel was never pressed. A controller built with no camera skips
    // this.
    if (m_camera)
        m_camera->stop();
}

void CameraPickerController::loadView()
{
    auto *root = new QWidget;
    root->setObjectName(QStringLiteral("CameraPicker"));
    root->setAttribute(Qt::WA_StyledBackground);
    root->setStyleSheet(QStringLiteral("#CameraPicker { background: black; }"
                                       "QPushButton { color: white; font-size: 15px; padding: 8px; }"));
    auto *layout = new QVBoxLayout(root);
    m_viewfinder = new QLabel(root);
    m_viewfinder->setObjectName(QStringLiteral("viewfinder"));
    m_viewfinder->setAlignment(Qt::AlignCenter);
    // A 1x1 minimum lets the layout shrink the label below its current pixmap's size. Each frame
    // is scaled to the label's size, so without this the last pixmap could keep the label from
    // getting smaller.
    m_viewfinder->setMinimumSize(1, 1);
    // Stretch 1 gives the viewfinder all spare vertical space, while the button row keeps its
    // natural height.
    layout->addWidget(m_viewfinder, 1);
    auto *buttons = new QHBoxLayout;
    m_photo = new QPushButton(localized("Camera_Photo"), root);
    m_photo->setObjectName(QStringLiteral("photoButton"));
    m_movie = new QPushButton(localized("Camera_Record"), root);
    m_movie->setObjectName(QStringLiteral("movieButton"));
    buttons->addWidget(m_photo);
    buttons->addWidget(m_movie);
    layout->addLayout(buttons);
    connect(m_photo, &QPushButton::clicked, this, &CameraPickerController::takePhoto);
    connect(m_movie, &QPushButton::clicked, this, &CameraPickerController::toggleMovie);
    setView(root);
}

void CameraPickerController::viewDidLoad()
{
    // Cancel is installed before the camera check, so the screen can still be closed when there is
    // no camera.
    navigationItem()->setLeftBarButtonItem(
        new ui::BarButtonItem(localized("Cancel"), ui::BarButtonItem::Style::Plain, [this] { cancel(); }));
    if (!m_camera)
        return;
    // The handler holds a QPointer instead of the raw label, so a frame that arrives after the
    // label is destroyed is dropped.
    QPointer<QLabel> finder = m_viewfinder;
    m_camera->setFrameHandler([finder](const QImage &frame) {
        // Each frame is scaled to the label's current size with its aspect ratio kept.
        if (finder)
            finder->setPixmap(QPixmap::fromImage(frame).scaled(finder->size(), Qt::KeepAspectRatio));
    });
    QString error;
    // On failure the error text takes the place of the frames, and both buttons are disabled. The
    // saved callback is not called.
    if (!m_camera->start(&error)) {
        m_photo->setEnabled(false);
        m_movie->setEnabled(false);
        m_viewfinder->setText(error);
    }
}

QString CameraPickerController::captureFile(const QString &suffix) const
{
    // The stamp runs from the year down to milliseconds, so two captures in the same second still
    // get different names.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss_zzz"));
    // For suffix "jpg" this gives <temporary directory>/Capture_<stamp>.jpg.
    return foundation::Paths::temporaryDirectory() + QStringLiteral("/Capture_") + stamp + QLatin1Char('.') + suffix;
}

void CameraPickerController::takePhoto()
{
    if (!m_camera)
        return;
    // The completion can arrive after this controller is gone; the QPointer check drops it in that
    // case.
    QPointer<CameraPickerController> self(this);
    m_camera->capturePhoto(captureFile(QStringLiteral("jpg")),
                           [self](bool ok, const QString &path, const QString &message) {
                               if (self)
                                   self->captured(ok, path, message, media::CaptureKind::Photo);
                           });
}

void CameraPickerController::toggleMovie()
{
    if (!m_camera)
        return;
    // The same button starts and stops recording. Stopping only resets the label, because the
    // finished movie comes back through the completion given at start.
    if (m_camera->isRecordingMovie()) {
        m_camera->stopMovie();
        m_movie->setText(localized("Camera_Record"));
        return;
    }
    QPointer<CameraPickerController> self(this);
    QString error;
    const bool started = m_camera->startMovie(
        captureFile(QStringLiteral("mp4")),
        [self](bool ok, const QString &path, const QString &message) {
            if (self)
                self->captured(ok, path, message, media::CaptureKind::Movie);
        },
        &error);
    // A movie that fails to start is reported at once through the saved callback, with an empty
    // path and the start error.
    if (started)
        m_movie->setText(localized("Camera_Stop"));
    else if (m_saved)
        m_saved(QString(), error);
}

void CameraPickerController::captured(bool ok, const QString &path, const QString &message, media::CaptureKind kind)
{
    // A capture is saved only when it succeeded. saveToPhotoAlbum returns the kept path, or an
    // empty path with the error filled in. When the save fails, the temporary file is removed.
    QString error = message;
    QString kept;
    if (ok) {
        kept = media::saveToPhotoAlbum(path, kind, &error);
        if (kept.isEmpty())
            QFile::remove(path);
    }
    // The callback gets either (kept path, empty error) or (empty path, error). For example, ok
    // false with message "busy" gives ("", "busy").
    if (m_saved)
        m_saved(kept, kept.isEmpty() ? error : QString());
}

void CameraPickerController::cancel()
{
    if (m_camera)
        m_camera->stop();
    // The camera is stopped before the animated dismissal, so no frames arrive while the screen
    // goes away.
    dismissViewController(true);
}
