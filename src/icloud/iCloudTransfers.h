#pragma once

#include "icloud/iCloud.h"

#include <QString>

#include <functional>

// The work behind iCloud's operations that move or copy entries between the local documents
// folder (Documents, top level) and the container's current folder, and duplicate entries
// there. Each opens and closes through iCloudOperation; file work runs on the global queue and
// answers on the main queue.
class iCloudTransfers {
public:
    iCloudTransfers() = delete;

    static void copyLocalFile(iCloud &cloud, const QString &name, const QString &localPath,
                              iCloud::ErrorCompletion completion);
    static void uploadAll(iCloud &cloud, iCloud::RepeatingHandler handler, std::function<void()> completion);
    static void upload(iCloud &cloud, const QString &name, iCloud::ErrorCompletion completion);
    static void evict(iCloud &cloud, const QString &name, iCloud::ErrorCompletion completion);
    static void duplicate(iCloud &cloud, const QString &oldName, const QString &newName,
                          iCloud::ErrorCompletion completion);
};
