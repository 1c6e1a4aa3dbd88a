#include "cloud/CloudDownloads.h"

#include "icloud/iCloud.h"
#include "platform/foundation/UserDefaults.h"
#include "shared/AppState.h"
#include "shared/SettingsKeys.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

namespace CloudDownloads {

namespace {
ICloudSaver &installedSaver()
{
    static ICloudSaver saver;
    return saver;
}
} // namespace

foundation::SafeNameResult localTarget(const QString &folder, const QString &remoteName)
{
    if (remoteName.startsWith(QLatin1Char('.'))) {
        foundation::SafeNameResult hidden;
        hidden.reason = QStringLiteral("hidden name");
        return hidden;
    }
    return foundation::safeJoin(folder, remoteName, foundation::SubPath::Refuse);
}

bool shouldHandOffToICloud()
{
    return foundation::UserDefaults::standard().boolForKey(SettingsKeys::iCloudSync)
           && AppState::current().driveDownloadsToICloud;
}

void handOffToICloud(const QString &localPath, const QString &name, int delayMs)
{
    if (shouldHandOffToICloud())
        saveToICloudLater(localPath, name, delayMs);
}

void saveToICloudLater(const QString &localPath, const QString &name, int delayMs)
{
    QTimer::singleShot(delayMs, QCoreApplication::instance(), [localPath, name] {
        QFile file(localPath);
        if (!file.open(QIODevice::ReadOnly))
            return;
        saveToICloud(file.readAll(), name);
    });
}

void saveToICloud(const QByteArray &bytes, const QString &name)
{
    if (const ICloudSaver &saver = installedSaver())
        saver(bytes, name);
    else
        iCloud::sharedCloud()->saveAndCloseDocumentWithName(name, bytes, false, nullptr);
}

void setICloudSaver(ICloudSaver saver)
{
    installedSaver() = std::move(saver);
}

} // namespace CloudDownloads
