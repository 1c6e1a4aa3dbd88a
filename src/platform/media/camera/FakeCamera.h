#pragma once

#include "platform/media/camera/CameraDevice.h"

#include <QColor>
#include <QSize>

namespace media {

// A camera that sees a plain colour: photos are images of it, movies a few bytes of
// movieBytes. Every answer comes from the event loop, like a real camera's.
struct FakeCameraOptions {
    QColor color = QColor(0x20, 0x80, 0xc0);
    QSize size = QSize(64, 48);
    QByteArray movieBytes = QByteArrayLiteral("fake movie");
    bool failCapture = false; // captures fail and leave nothing
};

class FakeCamera : public CameraDevice {
public:
    explicit FakeCamera(FakeCameraOptions options)
        : m_options(std::move(options))
    {
    }
    ~FakeCamera() override;

    bool start(QString *error) override;
    void stop() override;
    bool isActive() const override { return m_active; }
    void capturePhoto(const QString &path, Done done) override;
    bool startMovie(const QString &path, Done done, QString *error) override;
    void stopMovie() override;
    bool isRecordingMovie() const override { return bool(m_movieDone); }

private:
    QImage frame() const;

    FakeCameraOptions m_options;
    bool m_active = false;
    QString m_moviePath;
    Done m_movieDone;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Install as the Environment's CameraProvider backend.
class FakeCameraProvider : public CameraProvider {
public:
    explicit FakeCameraProvider(FakeCameraOptions options = {}, bool available = true)
        : m_options(std::move(options))
        , m_available(available)
    {
    }

    bool cameraAvailable() const override { return m_available; }
    std::unique_ptr<CameraDevice> createCamera() override;
    FakeCameraOptions &options() { return m_options; }
    void setCameraAvailable(bool available) { m_available = available; }

private:
    FakeCameraOptions m_options;
    bool m_available;
};

} // namespace media
