/*
 * A fake camera whose frames are solid-colour images of the configured size. start() posts a
 * single frame to the event loop. Photos are saved at once but reported through a posted call. A
 * movie only records the path and done; stopMovie() writes movieBytes and posts the result. The
 * shared m_alive flag lets the posted frame see that the camera was destroyed first.
 */
#include "platform/media/camera/FakeCamera.h"

#include "platform/foundation/Dispatch.h"

#include <QFile>
#include <QFileInfo>

namespace media {

namespace Dispatch = foundation::Dispatch;

// A posted frame task holding a weak_ptr to m_alive sees false and skips this object.
FakeCamera::~FakeCamera()
{
    *m_alive = false;
}

QImage FakeCamera::frame() const
{
    QImage image(m_options.size, QImage::Format_RGB32);
    image.fill(m_options.color);
    return image;
}

bool FakeCamera::start(QString *)
{
    m_active = true;
    std::weak_ptr<bool> alive = m_alive;
    // Exactly one frame per start(), dropped if the camera is stopped or destroyed before the task
    // runs.
    Dispatch::mainAsync([this, alive] {
        if (alive.lock() && m_active)
            deliverFrame(frame());
    });
    return true;
}

void FakeCamera::stop()
{
    // Stopping with a movie in progress finishes it first, so its done is still posted.
    if (m_movieDone)
        stopMovie();
    m_active = false;
}

void FakeCamera::capturePhoto(const QString &path, Done done)
{
    // An empty suffix forces PNG. Otherwise the null format lets QImage pick it from the suffix:
    // "shot" is saved as PNG, "shot.jpg" as JPEG.
    const bool ok = m_active && !m_options.failCapture
                    && frame().save(path, QFileInfo(path).suffix().isEmpty() ? "PNG" : nullptr);
    if (!ok)
        QFile::remove(path);
    // Posted even when the camera is inactive, so done never runs inside capturePhoto().
    Dispatch::mainAsync(
        [done, ok, path] { done(ok, path, ok ? QString() : QStringLiteral("The picture could not be taken.")); });
}

bool FakeCamera::startMovie(const QString &path, Done done, QString *error)
{
    // One movie at a time, and only while started.
    if (!m_active || m_movieDone) {
        if (error)
            *error = QStringLiteral("The camera is not ready.");
        return false;
    }
    m_moviePath = path;
    m_movieDone = std::move(done);
    return true;
}

void FakeCamera::stopMovie()
{
    if (!m_movieDone)
        return;
    Done done = std::move(m_movieDone);
    m_movieDone = nullptr;
    bool ok = !m_options.failCapture;
    if (ok) {
        QFile file(m_moviePath);
        // NewOnly fails when the file already exists. A short write also counts as failure.
        ok = file.open(QIODevice::WriteOnly | QIODevice::NewOnly)
             && file.write(m_options.movieBytes) == m_options.movieBytes.size();
    }
    if (!ok)
        QFile::remove(m_moviePath);
    const QString path = m_moviePath;
    Dispatch::mainAsync(
        [done, ok, path] { done(ok, path, ok ? QString() : QStringLiteral("The movie could not be recorded.")); });
}

std::unique_ptr<CameraDevice> FakeCameraProvider::createCamera()
{
    // Each camera gets a copy of the options, so later edits through options() only affect cameras
    // created afterwards.
    if (!m_available)
        return nullptr;
    return std::make_unique<FakeCamera>(m_options);
}

} // namespace media
