#include "library/LibraryFileOperations.h"

#include "library/FolderListing.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/SafeName.h"
#include "shared/FixedFolders.h"
#include "shared/FreeName.h"
#include "shared/RecentFiles.h"

#include <QDir>
#include <QFile>

#include <cerrno>

namespace {

using foundation::FileManager;

QString loc(const char *id)
{
    return foundation::localized(id);
}

QString joined(const QString &folder, const QString &name)
{
    return foundation::Paths::appendingComponent(folder, name);
}

bool sameContents(const QString &a, const QString &b)
{
    QFile fa(a), fb(b);
    if (fa.size() != fb.size() || !fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    while (!fa.atEnd()) {
        if (fa.read(1 << 16) != fb.read(1 << 16))
            return false;
    }
    return true;
}

} // namespace

FileOperationResult LibraryFileOperations::moveToTrash(const QString &folder, const QStringList &names)
{
    const auto &fm = FileManager::defaultManager();
    const QString trash = FixedFolders::pathOf(FixedFolders::Trash);
    QStringList notMoved;
    for (const QString &name : names) {
        const QString path = joined(folder, name);
        if (!fm.fileExists(path))
            continue;
        fm.createDirectory(trash, true);
        // Moves never replace: an entry of the same name in the trash keeps both where they are.
        foundation::FileError error;
        if (!fm.moveItem(path, joined(trash, name), &error))
            notMoved << (error.code == EEXIST ? loc("Delete_NotMoved_nameInTrash").arg(name) : error.message);
    }
    if (notMoved.isEmpty())
        return {};
    return FileOperationResult::failed(loc("Delete_NotMovedAlert_title"), notMoved.join(QLatin1Char('\n')));
}

FileOperationResult LibraryFileOperations::removeForGood(const QString &folder, const QStringList &names,
                                                         RecentFiles &recent)
{
    const auto &fm = FileManager::defaultManager();
    for (const QString &name : names) {
        const QString path = joined(folder, name);
        if (!fm.fileExists(path))
            continue;
        recent.remove(path, FolderListing::recentEntriesUnder(path, recent.paths()));
        fm.removeItem(path);
    }
    recent.store();
    return {};
}

FileOperationResult LibraryFileOperations::emptyFolder(const QString &folder)
{
    const auto &fm = FileManager::defaultManager();
    for (const QString &name : fm.contentsOfDirectory(folder))
        fm.removeItem(joined(folder, name));
    return {};
}

FileOperationResult LibraryFileOperations::createFolder(const QString &parent, const QString &name)
{
    if (name.isEmpty())
        return FileOperationResult::failed(loc("Add_BlankNameAlert_title"), loc("Add_BlankNameAlert_message"));
    // Every component must be a name the listing shows, so nothing made disappears from view.
    bool valid = true;
    for (const QString &component : name.split(QLatin1Char('/'))) {
        if (component.isEmpty() || component == QLatin1String(".") || component == QLatin1String("..")
            || FolderListing::isHiddenName(component))
            valid = false;
    }
    const foundation::SafeNameResult safe = foundation::safeJoin(parent, name, foundation::SubPath::Allow);
    if (!valid || !safe.ok)
        return FileOperationResult::failed(loc("Add_InvalidNameAlert_title"), loc("Add_InvalidNameAlert_message"));
    const auto &fm = FileManager::defaultManager();
    if (name == FixedFolders::Private || fm.fileExists(safe.path))
        return FileOperationResult::failed(loc("Add_FileExistAlert_title"), loc("Add_FileExistAlert_message"));
    FileOperationResult result;
    result.ok = fm.createDirectory(safe.path, true);
    result.path = safe.path;
    return result;
}

FileOperationResult LibraryFileOperations::importFile(const QString &sourcePath)
{
    const auto &fm = FileManager::defaultManager();
    const QString source = QDir::cleanPath(sourcePath);
    const QString fileName = foundation::Paths::lastComponent(source);
    const QString imported = FixedFolders::pathOf(FixedFolders::ImportedDocs);
    fm.createDirectory(imported, true);
    const foundation::SafeNameResult target = foundation::safeJoin(imported, fileName);
    bool isDirectory = false;
    if (!fm.fileExists(source, &isDirectory) || isDirectory)
        return {false, QString(), QString(), QString()};
    if (!target.ok)
        return FileOperationResult::failed(loc("import_failed_title"), target.reason);

    // The same file opened again stays one copy; a different file of that name gets a free name.
    FileOperationResult result;
    result.path = target.path;
    if (!sameContents(source, target.path)) {
        foundation::FileError error;
        result.path = FreeName::place(imported, fileName, QStringLiteral(" "), 0, [&](const QString &path) {
            if (fm.copyItem(source, path, &error))
                return FreeName::Attempt::Placed;
            return error.code == EEXIST ? FreeName::Attempt::Taken : FreeName::Attempt::Failed;
        });
        if (result.path.isEmpty())
            result = FileOperationResult::failed(loc("import_failed_title"), error.message);
    }

    // Only the delivered file, once it is safely copied, and then an empty inbox go.
    const QString inbox = FixedFolders::pathOf(FixedFolders::Inbox);
    if (result.ok && foundation::Paths::deletingLastComponent(source) == inbox) {
        fm.removeItem(source);
        if (fm.contentsOfDirectory(inbox).isEmpty())
            fm.removeItem(inbox);
    }
    return result;
}
