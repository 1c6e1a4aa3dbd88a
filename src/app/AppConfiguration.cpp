/*
 * Reads configuration values through ConfigurationFile, moves the configured iCloud container
 * folder into the current environment, and installs a services::ServiceConfiguration adapter so
 * the cloud clients read their keys from the same source.
 */
#include "app/AppConfiguration.h"

#include "platform/foundation/Environment.h"
#include "platform/services/ServiceConfiguration.h"
#include "shared/ConfigurationFile.h"

#include <QDir>
#include <QSettings>

QString AppConfiguration::value(const QString &key)
{
    return ConfigurationFile::value(key);
}

void AppConfiguration::applyContainerFolder()
{
    QString folder = value(ICloudContainerFolder);
    if (folder.isEmpty())
        return;
    // Only the tilde is dropped and the slash kept, so "~/Cloud" becomes the home path followed by
    // "/Cloud"; cleanPath then removes doubled slashes and "." or ".." parts.
    if (folder.startsWith(QStringLiteral("~/")))
        folder = QDir::homePath() + folder.mid(1);
    foundation::Environment::current().containerDir = QDir::cleanPath(folder);
}

namespace {
class FileServiceConfiguration : public services::ServiceConfiguration {
public:
    // Each lookup is forwarded to AppConfiguration::value when it is asked for, so the clients see
    // the same values as the application.
    QString value(const QString &key) const override { return AppConfiguration::value(key); }
};
} // namespace

void AppConfiguration::installServiceConfiguration()
{
    foundation::Environment::current().set<services::ServiceConfiguration>(std::make_shared<FileServiceConfiguration>());
}
