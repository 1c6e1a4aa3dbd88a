#include "app/AppConfiguration.h"

#include "platform/foundation/Environment.h"
#include "platform/services/ServiceConfiguration.h"

#include <QDir>
#include <QSettings>

QString AppConfiguration::filePath()
{
    return foundation::Environment::current().configDir + QStringLiteral("/murmelo.conf");
}

QString AppConfiguration::value(const QString &key)
{
    const QString file = filePath();
    if (!QFile::exists(file))
        return QString();
    QSettings settings(file, QSettings::IniFormat);
    return settings.value(key).toString().trimmed();
}

void AppConfiguration::applyContainerFolder()
{
    QString folder = value(ICloudContainerFolder);
    if (folder.isEmpty())
        return;
    if (folder.startsWith(QStringLiteral("~/")))
        folder = QDir::homePath() + folder.mid(1);
    foundation::Environment::current().containerDir = QDir::cleanPath(folder);
}

namespace {
class FileServiceConfiguration : public services::ServiceConfiguration {
public:
    QString value(const QString &key) const override { return AppConfiguration::value(key); }
};
} // namespace

void AppConfiguration::installServiceConfiguration()
{
    foundation::Environment::current().set<services::ServiceConfiguration>(std::make_shared<FileServiceConfiguration>());
}
