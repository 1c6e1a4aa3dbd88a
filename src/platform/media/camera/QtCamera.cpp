/*
 * A camera backed by Qt Multimedia. One capture session, created with the object, links image
 * capture, recorder and video sink, all owned as QObject children. start() builds a new QCamera on
 * the default video input. Every sink frame is converted to a QImage and delivered. Photo results
 * are matched to their capture id. A movie's done fires when the recorder reaches StoppedState.
 */
#include "platform/media/camera/QtCamera.h"

#include <QCamera>
#include <QFile>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaRecorder>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

namespace media {

bool QtCameraProvider::cameraAvailable() const
{
    return !QMediaDevices::videoInputs().isEmpty();
}

std::unique_ptr<CameraDevice> QtCameraProvider::createCamera()
{
    // Null when no video input is listed, as CameraProvider::createCamera requires.
    if (!cameraAvailable())
        return nullptr;
    return std::make_unique<QtCamera>();
}

QtCamera::QtCamera()
    : m_session(new QMediaCaptureSession(this))
    , m_imageCapture(new QImageCapture(this))
    , m_recorder(new QMediaRecorder(this))
    , m_sink(new QVideoSink(this))
{
    m_session->setImageCapture(m_imageCapture);
    m_session->setRecorder(m_recorder);
    m_session->setVideoSink(m_sink);
    // Converts every viewfinder frame, so the cost grows with the frame rate.
    connect(m_sink, &QVideoSink::videoFrameChanged, this,
            [this](const QVideoFrame &frame) { deliverFrame(frame.toImage()); });
    // Runs done once per movie. Clearing m_movieDone makes later StoppedState changes do nothing.
    connect(m_recorder, &QMediaRecorder::recorderStateChanged, this, [this](QMediaRecorder::RecorderState state) {
        if (state != QMediaRecorder::StoppedState || !m_movieDone)
            return;
        Done done = std::move(m_movieDone);
        m_movieDone = nullptr;
        // Success needs both no recorder error and a file on disk at the movie path.
        const bool ok = m_recorder->error() == QMediaRecorder::NoError && QFile::exists(m_moviePath);
        done(ok, m_moviePath, ok ? QString() : m_recorder->errorString());
    });
}

QtCamera::~QtCamera() = default;

bool QtCamera::start(QString *error)
{
    const QCameraDevice device = QMediaDevices::defaultVideoInput();
    if (device.isNull()) {
        if (error)
            *error = QStringLiteral("No camera is connected.");
        return false;
    }
    // A second start() replaces the camera held so far.
    delete m_camera;
    m_camera = new QCamera(device, this);
    m_session->setCamera(m_camera);
    m_camera->start();
    // Only errors already raised by start() are caught here.
    if (m_camera->error() != QCamera::NoError) {
        if (error)
            *error = m_camera->errorString();
        return false;
    }
    return true;
}

void QtCamera::stop()
{
    // Stopping the recorder leads to the state handler above, which reports the movie.
    if (m_recorder->recorderState() != QMediaRecorder::StoppedState)
        m_recorder->stop();
    if (m_camera)
        m_camera->stop();
}

bool QtCamera::isActive() const
{
    return m_camera && m_camera->isActive();
}

void QtCamera::capturePhoto(const QString &path, Done done)
{
    // Unlike the answers below, this one comes synchronously, inside capturePhoto().
    if (!isActive() || !m_imageCapture->isReadyForCapture()) {
        done(false, path, QStringLiteral("The camera is not ready."));
        return;
    }
    const int id = m_imageCapture->captureToFile(path);
    // Both handlers share one done. Deleting context drops both connections, so done runs only
    // once.
    auto shared = std::make_shared<Done>(std::move(done));
    auto *context = new QObject(this);
    connect(m_imageCapture, &QImageCapture::imageSaved, context, [shared, context, id](int got, const QString &file) {
        if (got != id)
            return;
        context->deleteLater();
        (*shared)(true, file, QString());
    });
    connect(m_imageCapture, &QImageCapture::errorOccurred, context,
            [shared, context, id, path](int got, QImageCapture::Error, const QString &message) {
                // Errors with id -1 are not tied to a capture, so they also end a pending one.
                if (got != id && got != -1)
                    return;
                context->deleteLater();
                // Removes any partial file at the requested path.
                QFile::remove(path);
                (*shared)(false, path, message);
            });
}

bool QtCamera::startMovie(const QString &path, Done done, QString *error)
{
    // Recording only starts from StoppedState, so a paused recorder also refuses.
    if (!isActive() || m_recorder->recorderState() != QMediaRecorder::StoppedState) {
        if (error)
            *error = QStringLiteral("The camera is not ready.");
        return false;
    }
    m_moviePath = path;
    m_movieDone = std::move(done);
    m_recorder->setOutputLocation(QUrl::fromLocalFile(path));
    m_recorder->record();
    return true;
}

void QtCamera::stopMovie()
{
    // done is not called here. It comes from the recorder's state change.
    m_recorder->stop();
}

bool QtCamera::isRecordingMovie() const
{
    // A paused recorder counts as not recording.
    return m_recorder->recorderState() == QMediaRecorder::RecordingState;
}

} // namespace media
