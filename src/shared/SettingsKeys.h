/*
 * Names the keys under which settings and library data are read and written in the user defaults.
 * Each value is the text saved on disk, so changing a string, even one like Iclound, leaves values
 * already saved under it unreachable.
 */
#pragma once

#include <QString>

// User-defaults keys of the settings and of the library.
namespace SettingsKeys {
inline const QString AudioFileType = QStringLiteral("AudioFileType");
inline const QString AudioSegmentCount = QStringLiteral("AudioSegmentCount");
inline const QString AudioQualityType = QStringLiteral("AudioQualityType");
inline const QString AudioQualityTypeIndex = QStringLiteral("AudioQualityTypeIndex");
inline const QString AUDIO = QStringLiteral("AUDIO");
inline const QString RewindSong = QStringLiteral("RewindSong");
inline const QString ForwardSong = QStringLiteral("ForwardSong");
inline const QString iCloudSync = QStringLiteral("iCloudSync");
inline const QString PasscodeProtectionEnabled = QStringLiteral("PasscodeProtectionEnabled");
inline const QString ORIENTATION = QStringLiteral("ORIENTATION");
inline const QString Iclound = QStringLiteral("Iclound");

inline const QString Sort = QStringLiteral("Sort");
// RecentFiles reads and writes its path list under this key.
inline const QString RecentArray = QStringLiteral("RecentArray");
inline const QString AudioCount = QStringLiteral("AudioCount");
inline const QString TrimCount = QStringLiteral("TrimCount");
inline const QString HasLaunchedOnce = QStringLiteral("HasLaunchedOnce");
inline const QString GettingStarted = QStringLiteral("GettingStarted3.0");
} // namespace SettingsKeys
