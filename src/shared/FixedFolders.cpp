/*
 * Builds the cleaned paths of the app's named folders under Documents and tests a given path
 * against them. Every comparison cleans both sides, so "Documents/Deleted/" and
 * "Documents/Deleted" match.
 */
#include "shared/FixedFolders.h"

#include "platform/foundation/Paths.h"

#include <QDir>

namespace FixedFolders {

QString documents()
{
    return QDir::cleanPath(foundation::Paths::documentsDirectory());
}

QString pathOf(const QString &name)
{
    return QDir::cleanPath(foundation::Paths::appendingComponent(documents(), name));
}

bool isFolder(const QString &path, const QString &name)
{
    return QDir::cleanPath(path) == pathOf(name);
}

bool isInside(const QString &path, const QString &name)
{
    const QString folder = pathOf(name);
    const QString cleaned = QDir::cleanPath(path);
    // The added '/' keeps "Deleted2" from counting as inside "Deleted".
    return cleaned == folder || cleaned.startsWith(folder + QLatin1Char('/'));
}

} // namespace FixedFolders
