/*
 * Carries out the iCloud operations that copy a file into the container's current folder, move
 * entries between that folder and the top level of the local documents folder, or duplicate
 * entries inside it. Each method first builds an iCloudOperation with its own rules. That
 * operation resolves and checks names and paths on the calling thread. The method then hands the
 * file work to inBackground, so the work runs on the global queue and the result reaches the
 * completion on the main queue. uploadAll reports each top-level local entry separately through a
 * repeating handler, then calls its completion once after all of them.
 */
#include "icloud/iCloudTransfers.h"

#include "icloud/iCloudOperation.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/SafeName.h"
#include "platform/ubiquity/ConflictRecord.h"
#include "platform/ubiquity/FileCoordinator.h"
#include "platform/ubiquity/UbiquityContainer.h"
#include "shared/FixedFolders.h"

#include <QFile>

#include <sys/stat.h>

using Told = iCloudOperation::Told;

void iCloudTransfers::copyLocalFile(iCloud &cloud, const QString &name, const QString &localPath,
                                    iCloud::ErrorCompletion completion)
{
    iCloudOperation::verbose(cloud, QStringLiteral("[iCloud] Beginning document save"));
    // An unavailable folder is reported here as WriteFailed rather than NotFound; an empty or
    // refused name is told at once.
    iCloudOperation op(cloud, "iCloud::copyLocalFileToCloudWithName", {.unavailableCode = iCloud::WriteFailed},
                       iCloudOperation::tellTo(completion));
    const QString path = op.entry(name);
    // An empty path means the operation has already ended and told its error.
    if (path.isEmpty())
        return;
    const QUrl url = QUrl::fromLocalFile(path);
    struct stat st;
    // A missing target makes lstat fail, which is the normal case for a new document. Only an
    // existing folder is refused; an existing file goes on to be replaced.
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
        iCloudOperation::logLine(QStringLiteral("isdirectory"));
        op.fail({QStringLiteral("The document, %1, is a folder at path: %2").arg(name, url.toString()),
                 iCloud::WriteFailed, url},
                Told::Later);
        return;
    }
    // Read on the calling thread, so the background task needs only this captured value and never
    // reads cloud.
    const bool verboseOn = cloud.verboseLogging();
    iCloudOperation::inBackground(
        [localPath, path, url, verboseOn]() -> iCloudResult {
            foundation::FileError error;
            // Replace::Yes lets the copy overwrite a file already at path.
            if (!ubiquity::copyFileAtomically(localPath, path, ubiquity::Replace::Yes, &error)) {
                iCloudOperation::logLine(
                    QStringLiteral("[iCloud] Error while writing to the document: %1").arg(error.message));
                return iCloudOperation::platformError(error, url);
            }
            if (verboseOn)
                iCloudOperation::logLine(QStringLiteral("[iCloud] Written, saved and closed document"));
            return std::nullopt;
        },
        completion);
}

namespace {

iCloudError staysLocalError(const QString &path, const QString &why)
{
    return {why, iCloud::StaysLocal, QUrl::fromLocalFile(path)};
}

// Entries of Documents the app keeps for itself; they never move into the container.
bool isFixedFolderName(const QString &name)
{
    // Names are compared exactly, and only at the top level of Documents.
    return name == FixedFolders::Trash || name == FixedFolders::ICloudMirror || name == FixedFolders::FirstLaunchCopy
           || name == FixedFolders::Inbox || name == FixedFolders::ImportedDocs;
}

// Moves an entry into or out of the container, logging a failure with failedLine.
iCloudResult moveUbiquitous(bool ubiquitous, const QString &from, const QString &to, const QString &failedLine)
{
    foundation::FileError error;
    // true moves from into the container and false moves it out. A failure is logged through
    // failedLine and reported with from as its URL.
    if (ubiquity::setUbiquitous(ubiquitous, from, to, &error))
        return std::nullopt;
    iCloudOperation::logLine(failedLine.arg(error.message));
    return iCloudOperation::platformError(error, QUrl::fromLocalFile(from));
}

} // namespace

void iCloudTransfers::uploadAll(iCloud &cloud, iCloud::RepeatingHandler handler, std::function<void()> completion)
{
    iCloudOperation::verbose(
        cloud, QStringLiteral("[iCloud] Beginning local file upload to iCloud. This process may take a long time."));
    // Without a handler, or when the identity check fails, nothing runs and the completion is
    // never called.
    if (!cloud.quickCloudCheck() || !handler)
        return;
    // Never means an unavailable folder is not told once here; instead it is given to each entry
    // below as that entry's result.
    iCloudOperation op(cloud, "iCloud::uploadLocalOfflineDocuments", {.unavailable = Told::Never});
    const QString folder = op.folder();
    const QString local = foundation::Paths::documentsDirectory();
    const bool verboseOn = cloud.verboseLogging();
    // Built on this thread because it reads cloud's unavailable folder; the background task
    // carries only values.
    const iCloudError unavailable = op.unavailableError(iCloud::NotFound);
    foundation::Dispatch::globalAsync([folder, local, verboseOn, unavailable, handler, completion] {
        const QStringList names = foundation::FileManager::defaultManager().contentsOfDirectory(local);
        if (verboseOn)
            iCloudOperation::logLine(
                QStringLiteral("[iCloud] Files stored locally available for uploading: %1").arg(names.join(u", ")));
        for (const QString &name : names) {
            iCloudResult result;
            // Checks run in order: hidden, fixed folder, unavailable container, name joins, move.
            // Each entry ends with exactly one result; for example, a name starting with '.' gets
            // StaysLocal and is never moved.
            if (name.startsWith(u'.')) {
                result = staysLocalError(
                    local + u'/' + name,
                    QStringLiteral("File in directory is hidden and will not be uploaded to iCloud."));
            } else if (isFixedFolderName(name)) {
                result = staysLocalError(local + u'/' + name,
                                         QStringLiteral("Folder is kept by the app in its local documents and will "
                                                        "not be uploaded to iCloud."));
            } else if (folder.isEmpty()) {
                result = unavailable;
            } else {
                // safeJoin is called here with its default sub-path rule, not the Refuse rule that
                // entryIn uses.
                const foundation::SafeNameResult from = foundation::safeJoin(local, name);
                const foundation::SafeNameResult to = foundation::safeJoin(folder, name);
                if (verboseOn)
                    iCloudOperation::logLine(QStringLiteral("[iCloud] Uploading %1 to iCloud").arg(name));
                const QString failed = QStringLiteral(
                    "[iCloud] Error while uploading document from local directory: %1");
                if (!from.ok || !to.ok) {
                    // When both joins fail, the reason from the local side is the one reported.
                    result = iCloudOperation::refusedNameError(name, from.ok ? to.reason : from.reason);
                    iCloudOperation::logLine(failed.arg(result->domain));
                } else {
                    result = moveUbiquitous(true, from.path, to.path, failed);
                }
            }
            // Each result is queued on its own, so the handler sees the entries one by one in
            // listing order. The completion, queued after the loop, runs after all of them.
            foundation::Dispatch::mainAsync([handler, name, result] { handler(name, result); });
        }
        if (verboseOn)
            iCloudOperation::logLine(QStringLiteral("[iCloud] Finished uploading all local files to iCloud"));
        foundation::Dispatch::mainAsync([completion] {
            if (completion)
                completion();
        });
    });
}

void iCloudTransfers::upload(iCloud &cloud, const QString &name, iCloud::ErrorCompletion completion)
{
    iCloudOperation::verbose(cloud, QStringLiteral("[iCloud] Attempting to upload document, %1").arg(name));
    // Without a completion the upload does not happen at all.
    if (!completion)
        return;
    iCloudOperation op(cloud, "iCloud::uploadLocalDocumentToCloudWithName", {}, iCloudOperation::tellTo(completion));
    const QString cloudPath = op.entry(name);
    // The local path is joined only if the cloud path passed, with the same refusal rule applied
    // to Documents.
    const QString localPath = cloudPath.isEmpty() ? QString() : op.entryIn(foundation::Paths::documentsDirectory(), name);
    if (localPath.isEmpty())
        return;
    const bool verboseOn = cloud.verboseLogging();
    iCloudOperation::inBackground(
        [localPath, cloudPath, verboseOn] {
            if (verboseOn)
                iCloudOperation::logLine(QStringLiteral("[iCloud] Uploading %1 to iCloud").arg(localPath));
            // Moves the local entry into the container under the same name; a success returns
            // nullopt.
            const iCloudResult result = moveUbiquitous(
                true, localPath, cloudPath,
                QStringLiteral("[iCloud] Error while uploading document from local directory: %1"));
            if (verboseOn)
                iCloudOperation::logLine(QStringLiteral("[iCloud] Finished uploading local file to iCloud"));
            return result;
        },
        completion);
}

void iCloudTransfers::evict(iCloud &cloud, const QString &name, iCloud::ErrorCompletion completion)
{
    iCloudOperation::verbose(cloud, QStringLiteral("[iCloud] Attempting to evict iCloud document, %1").arg(name));
    if (!completion)
        return;
    // An empty name ends eviction without any error being told, so the completion is not called.
    iCloudOperation op(cloud, "iCloud::evictCloudDocumentWithName", {.emptyName = Told::Never},
                       iCloudOperation::tellTo(completion));
    const QString cloudPath = op.entry(name);
    const QString localPath = cloudPath.isEmpty() ? QString() : op.entryIn(foundation::Paths::documentsDirectory(), name);
    if (localPath.isEmpty())
        return;
    const bool verboseOn = cloud.verboseLogging();
    iCloudOperation::inBackground(
        [localPath, cloudPath, verboseOn] {
            if (verboseOn)
                iCloudOperation::logLine(QStringLiteral("[iCloud] Evicting %1 from iCloud").arg(localPath));
            // The reverse move: the container entry leaves for the same name at the top of
            // Documents.
            const iCloudResult result = moveUbiquitous(
                false, cloudPath, localPath,
                QStringLiteral("[iCloud] Error while evicting document from local directory: %1"));
            if (!result && verboseOn)
                iCloudOperation::logLine(
                    QStringLiteral("[iCloud] Finished evicting iCloud document. Successfully moved to local storage."));
            return result;
        },
        completion);
}

void iCloudTransfers::duplicate(iCloud &cloud, const QString &oldName, const QString &newName,
                                iCloud::ErrorCompletion completion)
{
    iCloudOperation::verbose(cloud, QStringLiteral("[iCloud] Attempting to duplicate document, %1").arg(oldName));
    iCloudOperation op(cloud, "iCloud::duplicateOriginalDocument",
                       {.emptyName = Told::Never, .refusedName = Told::Later}, iCloudOperation::tellTo(completion));
    const auto paths = op.entries(oldName, newName);
    // Both existence checks happen before anything is queued. A missing source or a taken target
    // is told later, and no background work runs.
    if (!paths || !op.sourceThereAndTargetFree(oldName, paths->first, newName, paths->second))
        return;
    iCloudOperation::verbose(cloud, QStringLiteral("[iCloud] Files passed existence check, preparing to duplicate"));
    const bool verboseOn = cloud.verboseLogging();
    iCloudOperation::inBackground(
        [oldName, newName, oldPath = paths->first, newPath = paths->second, verboseOn]() -> iCloudResult {
            if (verboseOn)
                iCloudOperation::logLine(QStringLiteral("[iCloud] Duplicating Files"));
            foundation::FileError error;
            // noteOwnEntry runs before copyItem, so newPath is noted even when the copy then
            // fails.
            ubiquity::ConflictRecord::noteOwnEntry(newPath);
            // A temporary copy renamed into place: never over an entry made meanwhile.
            if (foundation::FileManager::defaultManager().copyItem(oldPath, newPath, &error)) {
                if (verboseOn)
                    iCloudOperation::logLine(QStringLiteral("[iCloud] Duplicated Files"));
                return std::nullopt;
            }
            iCloudOperation::logLine(
                QStringLiteral("[iCloud] Failed to duplicate file, %1, with new name: %2. Error: %3")
                    .arg(oldName, newName, error.message));
            // The error carries the source URL, not the target's.
            return iCloudOperation::platformError(error, QUrl::fromLocalFile(oldPath));
        },
        completion);
}
