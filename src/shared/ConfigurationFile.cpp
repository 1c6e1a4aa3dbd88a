#include "shared/ConfigurationFile.h"

#include "platform/foundation/Environment.h"

#include <QFile>
#include <QSettings>

namespace ConfigurationFile {

QString path()
{
    return foundation::Environment::current().configDir + QStringLiteral("/murmelo.conf");
}

QString value(const QString &key)
{
    const QString file = path();
    if (!QFile::exists(file))
        return QString();
    QSettings settings(file, QSettings::IniFormat);
    return settings.value(key).toString().trimmed();
}

} // namespace ConfigurationFile
