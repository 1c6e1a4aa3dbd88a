#pragma once

#include <QString>

namespace foundation {

// The platform's standard places and bundle keys.
namespace Paths {
QString documentsDirectory();      // Environment::current().documentsDir
QString temporaryDirectory();      // Environment::current().tempDir, created on demand
QString appendingComponent(const QString &path, const QString &component);
QString lastComponent(const QString &path);
QString deletingLastComponent(const QString &path);
QString pathExtension(const QString &path);          // case kept, "" when none
QString deletingPathExtension(const QString &path);

QString bundleIdentifier();        // "CFBundleIdentifier"
QString bundleShortVersion();      // "CFBundleShortVersionString"
} // namespace Paths

} // namespace foundation
