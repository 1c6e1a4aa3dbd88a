#include "shared/ConfigurationFile.h"

#include "platform/foundation/Environment.h"
#include "platform/foundation/FileManager.h"

#include <QFile>
#include <QSettings>

#include <unistd.h>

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
    // QSettings opens by name: give it the regular file already opened without blocking (a
    // FIFO in its place is never read), through the descriptor's own name.
    const int fd = foundation::FileManager::defaultManager().openRegularFile(file);
    if (fd < 0)
        return QString();
    QString answer;
    {
        QSettings settings(QStringLiteral("/proc/self/fd/%1").arg(fd), QSettings::IniFormat);
        answer = settings.value(key).toString().trimmed();
    }
    ::close(fd);
    return answer;
}

} // namespace ConfigurationFile
