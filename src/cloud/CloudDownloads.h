#pragma once

#include "platform/foundation/SafeName.h"

#include <QString>

#include <functional>

// What the browsers share about downloaded files: where a file of the service may go, and its
// hand-off to the iCloud container.
namespace CloudDownloads {

// The local file for a name the service gave: refused (ok false, reason set) unless it is a
// plain, visible file name that stays inside folder.
foundation::SafeNameResult localTarget(const QString &folder, const QString &remoteName);

// The hand-off applies: "iCloudSync" on and the list opened from an iCloud folder screen.
bool shouldHandOffToICloud(bool fromICloudFolder);
// When it applies, after delayMs on the main thread, saves the file under name into the
// container's current folder; the local copy stays.
void handOffToICloud(const QString &localPath, const QString &name, int delayMs, bool fromICloudFolder);
// The hand-off itself, for a browser with a test of its own.
void saveToICloudLater(const QString &localPath, const QString &name, int delayMs);

// Saves the file at path under name into the container's current folder (through the
// installed saver; by default ICloudHandOff, which replaces no document the mirror did not
// fetch): copied by path off the main thread, never read into memory.
void saveFileToICloud(const QString &path, const QString &name);

// Where hand-offs go (default: the iCloud component); tests install a recorder. Empty puts
// the default back.
using ICloudSaver = std::function<void(const QString &path, const QString &name)>;
void setICloudSaver(ICloudSaver saver);

} // namespace CloudDownloads
