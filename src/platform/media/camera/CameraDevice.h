#pragma once

#include <QImage>
#include <QString>

#include <functional>
#include <memory>

namespace media {

// A camera that shows what it sees and captures photos and movies into files. Calls and
// call-backs are on the main thread.
class CameraDevice {
public:
    // ok: the file at path is complete; otherwise message says why nothing was kept.
    using Done = std::function<void(bool ok, const QString &path, const QString &message)>;
    using FrameHandler = std::function<void(const QImage &frame)>;
    virtual ~CameraDevice() = default;

    // Frames of the viewfinder, while started.
    void setFrameHandler(FrameHandler handler) { m_onFrame = std::move(handler); }

    // False (and *error set to a message fit to show) when the camera cannot start.
    virtual bool start(QString *error) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

    // A still picture into path (JPEG).
    virtual void capturePhoto(const QString &path, Done done) = 0;
    // A movie into path until stopMovie; done is told when the file is complete.
    virtual bool startMovie(const QString &path, Done done, QString *error) = 0;
    virtual void stopMovie() = 0;
    virtual bool isRecordingMovie() const = 0;

protected:
    void deliverFrame(const QImage &frame)
    {
        if (m_onFrame)
            m_onFrame(frame);
    }

private:
    FrameHandler m_onFrame;
};

// Makes cameras. The installed provider is an Environment backend (foundation::Environment
// get<CameraProvider>()); without one, the system's cameras (Qt Multimedia) are used.
class CameraProvider {
public:
    virtual ~CameraProvider() = default;
    virtual bool cameraAvailable() const = 0;
    // Null when no camera exists.
    virtual std::unique_ptr<CameraDevice> createCamera() = 0;

    static std::shared_ptr<CameraProvider> current();
};

// The user's photo album: captures are kept in the XDG Pictures (photos) and Videos (movies)
// folders under a free name, never replacing a file there. Answers the path kept, or empty
// with *error set.
enum class CaptureKind { Photo, Movie };
QString saveToPhotoAlbum(const QString &capturedFile, CaptureKind kind, QString *error);

} // namespace media
