#pragma once

#include <QColor>
#include <QString>

namespace ui {
class Image;
} // namespace ui

// Stateless helpers of the cloud browsers and the service list.
class CloudUtility {
public:
    CloudUtility() = delete;

    // "rrggbb" -> opaque colour, as Utility::getColor.
    static QColor getColor(const QString &hex);
    // One cancel-style "Ok" alert; title and message are texts already looked up.
    static void showAlrtWithTitle(const QString &title, const QString &message);
    static bool connectedToNetwork();

    // "%0.1f MB" from one megabyte (1,048,576 bytes) up, else "%0.0f KB": from a service's
    // size number read in single precision, or (OneDrive) in double precision.
    static QString fileSize(float bytes);
    static QString OneDrivefileSize(double bytes);

    // Bundle image of a file name extension (any letter case): "cloud_sound", "cloud_doc", ...;
    // "cloud_other" for anything else.
    static ui::Image getTheImage(const QString &extension);
    static QString imageNameForExtension(const QString &extension);
};
