/*
 * Decides where a downloaded file lands locally and whether it is also sent to iCloud. A hand-off
 * runs after a delay on the application's event loop, through an installed saver if one is set and
 * through ICloudHandOff otherwise.
 */
#include "cloud/CloudDownloads.h"

#include "icloud/ICloudHandOff.h"
#include "icloud/iCloud.h"
#include "platform/foundation/UserDefaults.h"
#include "shared/SettingsKeys.h"

#include <QCoreApplication>
#include <QTimer>

namespace CloudDownloads {

namespace {
ICloudSaver &installedSaver()
{
    // A function-local static holds the saver; it is empty until setICloudSaver is called.
    static ICloudSaver saver;
    return saver;
}
} // namespace

foundation::SafeNameResult localTarget(const QString &folder, const QString &remoteName)
{
    // Names starting with a dot are refused here, before the join is even tried.
    if (remoteName.startsWith(QLatin1Char('.'))) {
        foundation::SafeNameResult hidden;
        hidden.reason = QStringLiteral("hidden name");
        return hidden;
    }
    // Sub-paths are refused, so a remote name cannot point outside folder.
    return foundation::safeJoin(folder, remoteName, foundation::SubPath::Refuse);
}

bool shouldHandOffToICloud(bool fromICloudFolder)
{
    return fromICloudFolder && foundation::UserDefaults::standard().boolForKey(SettingsKeys::iCloudSync);
}

void handOffToICloud(const QString &localPath, const QString &name, int delayMs, bool fromICloudFolder)
{
    if (shouldHandOffToICloud(fromICloudFolder))
        saveToICloudLater(localPath, name, delayMs);
}

void saveToICloudLater(const QString &localPath, const QString &name, int delayMs)
{
    // The application object is the timer's context, so the save runs on its event loop; path and
    // name are captured by value.
    QTimer::singleShot(delayMs, QCoreApplication::instance(), [localPath, name] { saveFileToICloud(localPath, name); });
}

void saveFileToICloud(const QString &path, const QString &name)
{
    // An empty saver falls through to the default hand-off; setICloudSaver with an empty function
    // brings that path back.
    if (const ICloudSaver &saver = installedSaver())
        saver(path, name);
    else
        ICloudHandOff::send(iCloud::sharedCloud(), path, name);
}

void setICloudSaver(ICloudSaver saver)
{
    installedSaver() = std::move(saver);
}

} // namespace CloudDownloads
