/*
 * Gives the library lists their fonts, colours, date text and icons; the label stylers do nothing
 * for a null label. A file's icon name comes from Utility's table, and a folder's from its cleaned
 * path. Only the first-launch copy's folder icon keeps its own colours; every other icon is a
 * template tinted by its view.
 */
#include "shared/LibraryLook.h"

#include "platform/foundation/DateFormatter.h"
#include "platform/ui/look/Image.h"
#include "shared/FixedFolders.h"
#include "shared/Utility.h"

#include <QDir>
#include <QFont>
#include <QLabel>

namespace LibraryLook {

namespace {

QFont namedFont(const QString &family, int points, QFont::Weight weight = QFont::Normal)
{
    QFont font(family);
    font.setPointSize(points);
    font.setWeight(weight);
    return font;
}

} // namespace

QString formatDate(const QDateTime &date)
{
    // A new formatter on each call: day, short month and year, then a bar and a 12-hour time with
    // its AM/PM marker.
    return foundation::DateFormatter(QStringLiteral("dd MMM,yyyy | hh:mm a")).stringFromDate(date);
}

void styleNameLabel(QLabel *label)
{
    if (!label)
        return;
    label->setWordWrap(false);
    label->setFont(namedFont(QStringLiteral("HelveticaNeue-Light"), 14, QFont::Light));
    label->setStyleSheet(QStringLiteral("background: transparent; color: #bdc0c2;"));
    label->setEnabled(true);
}

void styleDetailLabel(QLabel *label)
{
    if (!label)
        return;
    label->setFont(namedFont(QStringLiteral("HelveticaNeue"), 14));
    label->setStyleSheet(QStringLiteral("background: transparent; color: #898a8c;"));
    label->setEnabled(true);
}

QString imageNameForFile(const QString &fileName)
{
    // Utility's table; here the known icons carry their ".png" and a nameless file is "other".
    const QString base = Utility::iconNameForFile(fileName);
    const QString other = QStringLiteral("other");
    // An empty answer and "other" both give the bare "other", without ".png"; any other name gets
    // ".png" appended.
    return base.isEmpty() || base == other ? other : base + QStringLiteral(".png");
}

ui::Image fileImage(const QString &fileName)
{
    return ui::Image::named(imageNameForFile(fileName)).withRenderingMode(ui::Image::RenderingMode::AlwaysTemplate);
}

QString folderImageName(const QString &folderPath, const QString &name)
{
    // Joining with '/' and cleaning lets a trailing slash or ".." in folderPath still match the
    // cleaned result of pathOf.
    const QString folder = QDir::cleanPath(folderPath + QStringLiteral("/") + name);
    return folder == FixedFolders::pathOf(FixedFolders::FirstLaunchCopy) ? QStringLiteral("folder_icn")
                                                                         : QStringLiteral("folder_icn.png");
}

ui::Image folderImage(const QString &folderPath, const QString &name)
{
    const QString imageName = folderImageName(folderPath, name);
    const ui::Image image = ui::Image::named(imageName);
    // The rendering mode follows the name picked by folderImageName: "folder_icn" is the only name
    // drawn in its original colours.
    return imageName == QLatin1String("folder_icn") ? image.withRenderingMode(ui::Image::RenderingMode::AlwaysOriginal)
                                                    : image.withRenderingMode(ui::Image::RenderingMode::AlwaysTemplate);
}

} // namespace LibraryLook
