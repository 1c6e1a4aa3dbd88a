#pragma once

#include <QString>

// The application's configuration file, "murmelo.conf" (INI) in the environment's config
// folder. A missing file or key reads as empty; values are never logged.
namespace ConfigurationFile {

QString path();
QString value(const QString &key);

} // namespace ConfigurationFile
