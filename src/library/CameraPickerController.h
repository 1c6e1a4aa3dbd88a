#pragma once

#include "platform/media/camera/CameraDevice.h"
#include "platform/ui/navigation/ViewController.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <functional>
#include <memory>

// The camera screen: what the camera sees, a photo button and a movie button (no editing).
// Each capture is kept in the user's photo album (media::saveToPhotoAlbum), and the outcome
// handed to the saved call-back: the path kept, or an error message.
class CameraPickerController : public ui::ViewController {
    Q_OBJECT
public:
    using Saved = std::function<void(const QString &path, const QString &error)>;

    explicit CameraPickerController(std::unique_ptr<media::CameraDevice> camera, QObject *parent = nullptr);
    ~CameraPickerController() override;

    void setSavedCallback(Saved saved) { m_saved = std::move(saved); }
    media::CameraDevice *camera() const { return m_camera.get(); }

    void takePhoto();
    void toggleMovie();
    void cancel();

    QLabel *viewfinder() const { return m_viewfinder; }

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    void captured(bool ok, const QString &path, const QString &message, media::CaptureKind kind);
    QString captureFile(const QString &suffix) const;

    std::unique_ptr<media::CameraDevice> m_camera;
    Saved m_saved;
    QPointer<QLabel> m_viewfinder;
    QPointer<QPushButton> m_photo;
    QPointer<QPushButton> m_movie;
};
