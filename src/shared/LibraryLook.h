#pragma once

#include <QColor>
#include <QDateTime>
#include <QString>

class QLabel;

namespace ui {
class Image;
} // namespace ui

// How files and folders look in every list: dates, name and detail labels, icons, row colours.
namespace LibraryLook {

// "dd MMM,yyyy | hh:mm a" in the device's locale and zone.
QString formatDate(const QDateTime &date);

// Name label: one line, light 14, "bdc0c2"; detail label: 14, "898a8c".
void styleNameLabel(QLabel *label);
void styleDetailLabel(QLabel *label);

// Bundle image name of a file's icon: "mp3.png", "rec.png", ...; "other" for anything else.
QString imageNameForFile(const QString &fileName);
ui::Image fileImage(const QString &fileName); // template rendering
// "folder_icn" for Documents/"icloud", else "folder_icn.png".
QString folderImageName(const QString &folderPath, const QString &name);
ui::Image folderImage(const QString &folderPath, const QString &name);

// Row colours.
inline QColor separatorColor()
{
    return QColor(0x2e, 0x2e, 0x2e);
}
inline QColor swipeBackgroundColor()
{
    return QColor(0x27, 0x27, 0x27);
}
inline QColor detailColor()
{
    return QColor(0x89, 0x8a, 0x8c);
}

} // namespace LibraryLook
