#pragma once

#include <QString>

namespace foundation {

// The platform's standard places and bundle keys.
namespace Paths {
QString documentsDirectory(); // Environment::current().documentsDir
// Environment::current().tempDir, created on demand; when that is empty, this process's own
// folder "<cache>/tmp/run-<pid>-XXXXXX" (cache: Environment::cacheDir, else the user's cache
// folder for the app), locked while the process lives and removed when it ends normally.
QString temporaryDirectory();
// Removes what processes that ended without cleaning up (killed, crashed) left below
// "<cache>/tmp": every run folder whose lock nobody holds. Never follows a link. Answers how
// many went. The app calls it once at start.
int removeStaleTemporaryFolders();
QString appendingComponent(const QString &path, const QString &component);
QString lastComponent(const QString &path);
QString deletingLastComponent(const QString &path);
QString pathExtension(const QString &path); // case kept, "" when none
QString deletingPathExtension(const QString &path);

QString bundleIdentifier();   // "CFBundleIdentifier"
QString bundleShortVersion(); // "CFBundleShortVersionString"
} // namespace Paths

} // namespace foundation
