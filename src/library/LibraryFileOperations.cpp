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

#include <sys/stat.h>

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

// The item itself exists (a link counts, whatever it points to).
bool itemExists(const QString &path)
{
    return FileManager::defaultManager().attributesOfItem(path).has_value();
}

// What could not be removed, as one alert; nothing when everything went.
FileOperationResult notRemoved(const QStringList &messages)
{
    if (messages.isEmpty())
        return {};
    return FileOperationResult::failed(loc("Delete_NotRemovedAlert_title"), messages.join(QLatin1Char('\n')));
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
        if (!itemExists(path))
            continue;
        // The trash is a real folder: a link there is replaced, never moved into.
        foundation::FileError trashError;
        if (!fm.ensureRealDirectory(trash, &trashError))
            return FileOperationResult::failed(loc("Delete_NotMovedAlert_title"), trashError.message);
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
    QStringList failed;
    for (const QString &name : names) {
        const QString path = joined(folder, name);
        if (!itemExists(path))
            continue;
        recent.remove(path, FolderListing::recentEntriesUnder(path, recent.paths()));
        // Reached from Documents without following a link on the way, and never following one below.
        foundation::FileError error;
        if (!fm.removeItemInside(FixedFolders::documents(), path, &error))
            failed << error.message;
    }
    recent.store();
    return notRemoved(failed);
}

FileOperationResult LibraryFileOperations::emptyFolder(const QString &folder)
{
    const auto &fm = FileManager::defaultManager();
    QStringList failed;
    for (const QString &name : fm.contentsOfDirectory(folder)) {
        foundation::FileError error;
        if (!fm.removeItemInside(FixedFolders::documents(), joined(folder, name), &error))
            failed << error.message;
    }
    return notRemoved(failed);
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
    const auto attributes = fm.attributesOfItem(source);
    if (!attributes || (attributes->isDirectory && !attributes->isSymLink))
        return {false, QString(), QString(), QString()};
    // Only an ordinary file's contents come in: a link, a FIFO or a device is refused.
    struct stat st;
    if (::lstat(QFile::encodeName(source).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return FileOperationResult::failed(loc("import_failed_title"), loc("import_failed_not_a_file").arg(fileName));
    foundation::FileError folderError;
    if (!fm.ensureRealDirectory(imported, &folderError))
        return FileOperationResult::failed(loc("import_failed_title"), folderError.message);
    const foundation::SafeNameResult target = foundation::safeJoin(imported, fileName);
    if (!target.ok)
        return FileOperationResult::failed(loc("import_failed_title"), target.reason);

    // The same file opened again stays one copy; a different file of that name gets a free name.
    FileOperationResult result;
    result.path = target.path;
    if (!sameContents(source, target.path)) {
        foundation::FileError error;
        result.path = FreeName::place(imported, fileName, QStringLiteral(" "), 0, [&](const QString &path) {
            if (fm.copyFileContents(source, path, &error))
                return FreeName::Attempt::Placed;
            return error.code == EEXIST ? FreeName::Attempt::Taken : FreeName::Attempt::Failed;
        });
        if (result.path.isEmpty())
            result = FileOperationResult::failed(loc("import_failed_title"), error.message);
    }

    // Only the delivered file, once it is safely copied, and then an empty inbox go.
    const QString inbox = FixedFolders::pathOf(FixedFolders::Inbox);
    if (result.ok && foundation::Paths::deletingLastComponent(source) == inbox) {
        fm.removeItemInside(FixedFolders::documents(), source);
        if (fm.contentsOfDirectory(inbox).isEmpty())
            fm.removeItemInside(FixedFolders::documents(), inbox);
    }
    return result;
}
