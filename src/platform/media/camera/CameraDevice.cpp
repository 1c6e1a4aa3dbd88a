/*
 * Chooses the camera provider and moves finished captures into the user's media folder. current()
 * prefers a provider installed in the Environment. Otherwise it returns one QtCameraProvider,
 * created on first use and shared for the rest of the process. saveToPhotoAlbum() picks Pictures
 * or Movies by kind, creates the folder, and moves the file to the first free name. It returns the
 * new path, or empty with *error set.
 */
#include "platform/media/camera/CameraDevice.h"

#include "platform/foundation/Environment.h"
#include "platform/foundation/FileManager.h"
#include "platform/media/camera/QtCamera.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>

namespace media {

std::shared_ptr<CameraProvider> CameraProvider::current()
{
    if (auto installed = foundation::Environment::current().get<CameraProvider>())
        return installed;
    // A function-local static, so it is built once, on the first call without an installed
    // provider.
    static const std::shared_ptr<CameraProvider> system = std::make_shared<QtCameraProvider>();
    return system;
}

QString saveToPhotoAlbum(const QString &capturedFile, CaptureKind kind, QString *error)
{
    const QString album = QStandardPaths::writableLocation(kind == CaptureKind::Photo ? QStandardPaths::PicturesLocation
                                                                                      : QStandardPaths::MoviesLocation);
    // The location can be empty when the platform has no such folder, and mkpath can fail. Both
    // stop before any move.
    if (album.isEmpty() || !QDir().mkpath(album)) {
        if (error)
            *error = QStringLiteral("The folder for %1 cannot be made.")
                         .arg(kind == CaptureKind::Photo ? QStringLiteral("pictures") : QStringLiteral("videos"));
        return QString();
    }
    const QFileInfo source(capturedFile);
    const QString base = source.completeBaseName();
    // completeBaseName keeps every dot but the last. For "clip.tar.mp4", base is "clip.tar" and
    // suffix ".mp4". A file without a suffix gets none.
    const QString suffix = source.suffix().isEmpty() ? QString() : QLatin1Char('.') + source.suffix();
    for (int n = 0; n < 10000; ++n) {
        // For "IMG.jpg" the names tried are "IMG.jpg", then "IMG_1.jpg", "IMG_2.jpg" and so on.
        const QString name = n == 0 ? base + suffix : QStringLiteral("%1_%2%3").arg(base).arg(n).arg(suffix);
        const QString target = album + QLatin1Char('/') + name;
        foundation::FileError failure;
        if (foundation::FileManager::defaultManager().moveItem(capturedFile, target, &failure))
            return target;
        // Only a failure with code EEXIST moves on to the next name. Any other failure returns at
        // once with its message.
        if (failure.code == EEXIST)
            continue;
        if (error)
            *error = failure.message;
        return QString();
    }
    // Reached after names 0 to 9999 all failed with EEXIST.
    if (error)
        *error = QStringLiteral("No free name in %1.").arg(album);
    return QString();
}

} // namespace media
