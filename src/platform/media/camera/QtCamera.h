/*
 * Declares a CameraDevice built on Qt Multimedia objects: a capture session with a camera, image
 * capture, recorder and video sink, plus a stored Done callback and path for movies. It also
 * declares a provider that reports whether a camera exists and creates devices.
 */
#pragma once

#include "platform/media/camera/CameraDevice.h"

#include <QObject>

class QCamera;
class QImageCapture;
class QMediaCaptureSession;
class QMediaRecorder;
class QVideoSink;

namespace media {

// A camera of the system through Qt Multimedia (QCamera, QImageCapture, QMediaRecorder).
class QtCamera : public QObject, public CameraDevice {
    Q_OBJECT
public:
    QtCamera();
    ~QtCamera() override;

    bool start(QString *error) override;
    void stop() override;
    bool isActive() const override;
    void capturePhoto(const QString &path, Done done) override;
    bool startMovie(const QString &path, Done done, QString *error) override;
    void stopMovie() override;
    bool isRecordingMovie() const override;

private:
    QMediaCaptureSession *m_session;
    // This is the only pointer member with a default value; the others are left for the
    // constructor to set.
    QCamera *m_camera = nullptr;
    QImageCapture *m_imageCapture;
    QMediaRecorder *m_recorder;
    QVideoSink *m_sink;
    Done m_movieDone;
    QString m_moviePath;
};

class QtCameraProvider : public CameraProvider {
public:
    bool cameraAvailable() const override;
    std::unique_ptr<CameraDevice> createCamera() override;
};

} // namespace media
