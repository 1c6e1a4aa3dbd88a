#pragma once

#include <QString>

// The folders inside Documents that the app names itself, and their paths.
namespace FixedFolders {

inline const QString Trash = QStringLiteral("Deleted");
inline const QString ICloudMirror = QStringLiteral("ICloud");        // local mirror of the container
inline const QString FirstLaunchCopy = QStringLiteral("icloud");     // the container's first-launch copy
inline const QString Inbox = QStringLiteral("Inbox");                // files delivered by other apps
inline const QString ImportedDocs = QStringLiteral("Imported Docs"); // where imports end up
inline const QString Recents = QStringLiteral("Recents");
inline const QString Private = QStringLiteral("Private");
inline const QString ICloudPinned = QStringLiteral("iCloud"); // pinned first when present

// The Documents folder, cleaned ("a/b/" -> "a/b").
QString documents();
// Documents/name, cleaned.
QString pathOf(const QString &name);
// path is Documents/name itself (after cleaning both).
bool isFolder(const QString &path, const QString &name);
// path is Documents/name or lies below it.
bool isInside(const QString &path, const QString &name);

} // namespace FixedFolders
