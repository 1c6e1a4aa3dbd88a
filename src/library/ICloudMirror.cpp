#include "library/ICloudMirror.h"

#include "icloud/CloudDocument.h"
#include "icloud/iCloud.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/SafeName.h"
#include "platform/ubiquity/FileCoordinator.h"
#include "platform/ubiquity/SyncNames.h"
#include "platform/ubiquity/UbiquityContainer.h"
#include "shared/FixedFolders.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QHash>
#include <QPair>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSaveFile>

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace {

// What earlier refreshes fetched, by folder relative to Documents, kept beside Documents so
// neither the listing nor the WiFi page shows it.
QString manifestPath()
{
    return foundation::Environment::current().appDataDir + QStringLiteral("/icloud-mirror.json");
}

QString manifestKey(const QString &localFolder)
{
    return QDir(FixedFolders::documents()).relativeFilePath(QDir::cleanPath(localFolder));
}

QJsonObject readManifest()
{
    QFile file(manifestPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

void writeManifest(const QJsonObject &manifest)
{
    QSaveFile file(manifestPath());
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QJsonDocument(manifest).toJson(QJsonDocument::Compact));
    file.commit();
}

// A container name the mirror may write: a plain, visible, whole document.
bool mirrorable(const QString &name)
{
    return ubiquity::classifyName(name).kind == ubiquity::NameKind::Document;
}

struct Fetch {
    QString folder;
    QStringList listed;
    int outstanding = 0;
    bool failed = false;
    std::function<void()> changed;
    std::function<void(bool)> done;

    void finishOne()
    {
        if (--outstanding > 0)
            return;
        if (!failed)
            ICloudMirror::ICloudDeleteFile(folder, listed);
        if (changed)
            changed();
        if (done)
            done(!failed);
    }
};

} // namespace

QStringList ICloudMirror::mirroredNames(const QString &localFolder)
{
    QStringList names;
    for (const QJsonValue &v : readManifest().value(manifestKey(localFolder)).toArray())
        names << v.toString();
    return names;
}

void ICloudMirror::ICloudDeleteFile(const QString &localFolder, const QStringList &listed)
{
    const auto &fm = foundation::FileManager::defaultManager();
    for (const QString &name : mirroredNames(localFolder)) {
        if (listed.contains(name))
            continue;
        const foundation::SafeNameResult path = foundation::safeJoin(localFolder, name);
        if (!path.ok || !fm.fileExists(path.path))
            continue;
        qDebug().noquote() << (fm.removeItem(path.path) ? "done" : "failed");
    }
    QJsonObject manifest = readManifest();
    manifest.insert(manifestKey(localFolder), QJsonArray::fromStringList(listed));
    writeManifest(manifest);
}

void ICloudMirror::refresh(iCloud *cloud, const QString &localFolder, std::function<void()> changed,
                           std::function<void(bool)> done)
{
    const std::optional<QList<QUrl>> list = cloud->listCloudFiles();
    if (!list || list->isEmpty()) {
        if (done)
            done(false);
        return;
    }
    getCloudFile(cloud, *list, localFolder, std::move(changed), std::move(done));
}

void ICloudMirror::getCloudFile(iCloud *cloud, const QList<QUrl> &items, const QString &localFolder,
                                std::function<void()> changed, std::function<void(bool)> done)
{
    // Once the query has gathered, a document it does not know as whole (still being written
    // or fetched, or too new to be seen yet) waits for its next report.
    QHash<QString, bool> complete;
    ubiquity::MetadataQuery *query = cloud->query();
    const bool known = query && query->hasGathered();
    if (known)
        for (const ubiquity::MetadataItem &item : query->results())
            complete.insert(item.path, item.downloadingStatus == ubiquity::DownloadingStatus::Current);

    auto fetch = std::make_shared<Fetch>();
    fetch->folder = localFolder;
    fetch->changed = std::move(changed);
    fetch->done = std::move(done);
    const QStringList mirrored = mirroredNames(localFolder);
    QStringList names;
    QList<QPair<QString, struct timespec>> toFetch;
    for (const QUrl &url : items) {
        const QString name = url.fileName();
        if (!mirrorable(name))
            continue;
        const foundation::SafeNameResult local = foundation::safeJoin(localFolder, name);
        if (!local.ok)
            continue;
        names << name;
        struct stat there, here;
        const bool file = ::lstat(QFile::encodeName(url.toLocalFile()).constData(), &there) == 0 && S_ISREG(there.st_mode);
        if (file && known && !complete.value(url.toLocalFile(), false))
            continue;
        // A mirrored copy of the same size and time is the same document: not fetched again.
        if (file && mirrored.contains(name) && ::lstat(QFile::encodeName(local.path).constData(), &here) == 0
            && S_ISREG(here.st_mode) && here.st_size == there.st_size && here.st_mtim.tv_sec == there.st_mtim.tv_sec
            && here.st_mtim.tv_nsec == there.st_mtim.tv_nsec)
            continue;
        toFetch.append({name, file ? there.st_mtim : timespec{0, UTIME_OMIT}});
    }
    fetch->listed = names;
    fetch->outstanding = int(toFetch.size()) + 1;
    for (const auto &[name, modified] : toFetch) {
        cloud->retrieveCloudDocumentWithName(
            name, [fetch, name, modified](std::shared_ptr<iCloudDocument> document, const QByteArray &data,
                                          bool isDirectory, const iCloudResult &error) {
                if (document)
                    document->closeWithCompletionHandler();
                const foundation::SafeNameResult target = foundation::safeJoin(fetch->folder, name);
                if (error || !target.ok) {
                    qDebug().noquote() << QStringLiteral("Error retrieveing document: %1")
                                              .arg(error ? error->localizedDescription() : target.reason);
                    fetch->failed = true;
                } else if (isDirectory) {
                    if (!foundation::FileManager::defaultManager().createDirectory(target.path, true)
                        && !QFileInfo(target.path).isDir())
                        fetch->failed = true;
                } else {
                    foundation::FileError failure;
                    if (!ubiquity::writeFileAtomically(target.path, data, ubiquity::Replace::Yes, &failure)) {
                        qDebug().noquote() << QStringLiteral("Error retrieveing document: %1").arg(failure.message);
                        fetch->failed = true;
                    } else {
                        // The copy keeps the document's time.
                        const struct timespec times[2] = {{0, UTIME_OMIT}, modified};
                        ::utimensat(AT_FDCWD, QFile::encodeName(target.path).constData(), times, AT_SYMLINK_NOFOLLOW);
                    }
                }
                if (fetch->changed)
                    fetch->changed();
                fetch->finishOne();
            });
    }
    fetch->finishOne();   // the list itself; the last answer finishes
}

void ICloudMirror::DeleteToFile(iCloud *cloud, const QString &name)
{
    QPointer<iCloud> guard(cloud);
    cloud->deleteDocumentWithName(name, [guard](const iCloudResult &error) {
        if (!error) {
            if (guard)
                guard->updateFiles();
        } else {
            qDebug().noquote() << QStringLiteral("Error deleting document: %1").arg(error->localizedDescription());
        }
    });
}

void ICloudMirror::renameDocument(iCloud *cloud, const QString &oldName, const QString &newName)
{
    cloud->renameOriginalDocument(oldName, newName, nullptr);
}

void ICloudMirror::createFolder(iCloud *cloud, const QString &name)
{
    cloud->saveAndCloseDocumentWithName(name, QByteArray(), true, nullptr);
}

void ICloudMirror::sendPastedItem(const QString &sourcePath, const QString &destinationItemPath)
{
    if (!FixedFolders::isInside(destinationItemPath, FixedFolders::FirstLaunchCopy))
        return;
    const QFileInfo source(sourcePath);
    if (!source.isFile() || source.isSymLink())
        return;
    const QString documents = ubiquity::documentsPath();
    if (documents.isEmpty())
        return;
    const foundation::SafeNameResult target = foundation::safeJoin(documents, source.fileName());
    if (!target.ok)
        return;
    if (std::optional<QByteArray> bytes = ubiquity::readRegularFile(sourcePath))
        CloudDocument::createURL(QUrl::fromLocalFile(target.path), *bytes);
}
