/*
 * Performs the library's file-system work synchronously: renaming, paste checks and pastes, trash
 * and permanent removal, folder creation, imports, zip and unzip, and the mail plan. Each
 * operation reports a FileOperationResult; a default one means success with nothing to show, and
 * failed carries an alert's title and message. Names are placed through safeJoin, which refuses
 * what it cannot place, and removals go through removeItemInside anchored at Documents. Batch
 * operations keep going past failures and join their messages with newlines into one alert. Mail
 * is a two-step sequence: planMail sorts the selection, packMail zips its folders into temporary
 * archives, and removeTemporaryArchive deletes those archives later.
 */
#include "library/LibraryFileOperations.h"

#include "library/FolderListing.h"
#include "platform/archive/ZipExtractor.h"
#include "platform/archive/ZipWriter.h"
#include "platform/foundation/FileManager.h"
#include "platform/ui/mail/MailAttachmentRules.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/SafeName.h"
#include "shared/FixedFolders.h"
#include "shared/FreeName.h"
#include "shared/RecentFiles.h"
#include "shared/Trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    // An empty list gives the default result, meaning success.
    if (messages.isEmpty())
        return {};
    return FileOperationResult::failed(loc("Delete_NotRemovedAlert_title"), messages.join(QLatin1Char('\n')));
}

bool sameContents(const QString &a, const QString &b)
{
    QFile fa(a), fb(b);
    // Sizes are compared first, so files of different lengths are never read. A missing file fails
    // to open and counts as different, even if both are missing.
    if (fa.size() != fb.size() || !fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    while (!fa.atEnd()) {
        // Reading in 65536-byte chunks keeps memory bounded; equal sizes mean both files reach
        // their end together.
        if (fa.read(1 << 16) != fb.read(1 << 16))
            return false;
    }
    return true;
}

bool isAtOrBelow(const QString &path, const QString &folder)
{
    const QString p = QDir::cleanPath(path), f = QDir::cleanPath(folder);
    // The appended slash stops "/a/bc" from counting as below "/a/b", and a folder already ending
    // in '/' (such as "/") is not given a second one.
    return p == f || p.startsWith(f.endsWith(u'/') ? f : f + u'/');
}

} // namespace

FileOperationResult LibraryFileOperations::rename(const QString &folder, const QString &oldName, const QString &typed,
                                                  RecentFiles &recent)
{
    // A slash is refused first, so typed is always a single name.
    if (typed.contains(u'/'))
        return FileOperationResult::failed(loc("Attention!"), loc("AttentionMsg"));
    const QString extension = foundation::Paths::pathExtension(oldName);
    // The old extension is kept: typing "Take 2" for "song.m4a" gives "Take 2.m4a", while a name
    // without an extension takes typed as it is.
    const QString newName = extension.isEmpty() ? typed : typed + u'.' + extension;
    const foundation::SafeNameResult target = foundation::safeJoin(folder, newName);
    // Blank names (after trimming), names safeJoin refuses, and dot-leading or hidden names are
    // all refused, so the renamed item stays in the listing.
    if (typed.trimmed().isEmpty() || !target.ok || newName.startsWith(u'.') || FolderListing::isHiddenName(newName))
        return FileOperationResult::failed(loc("Rename_InvalidNameAlert_title"),
                                           loc("Rename_InvalidNameAlert_message"));
    // An unchanged name is a success that touches nothing.
    if (newName == oldName)
        return {};
    const auto &fm = FileManager::defaultManager();
    const QString oldPath = joined(folder, oldName);
    if (fm.fileExists(target.path))
        return FileOperationResult::failed(loc("Add_FileExistAlert_title"), loc("Add_FileExistAlert_message"));
    // The recent entries under the old path are gathered while it still exists.
    const QStringList below = FolderListing::recentEntriesUnder(oldPath, recent.paths());
    foundation::FileError error;
    if (!fm.moveItem(oldPath, target.path, &error)) {
        // An item that appears between the check above and the move gets the same alert as one
        // that was there already.
        if (error.code == EEXIST)
            return FileOperationResult::failed(loc("Add_FileExistAlert_title"), loc("Add_FileExistAlert_message"));
        return FileOperationResult::failed(loc("Rename_FailedAlert_title"), error.message);
    }
    // Recent entries are dropped only after a successful move, and stored at once.
    recent.remove(oldPath, below);
    recent.store();
    FileOperationResult result;
    result.path = target.path;
    return result;
}

LibraryFileOperations::PasteCheck LibraryFileOperations::checkPaste(const QStringList &sources, const QString &destination)
{
    PasteCheck check;
    const QString dest = QDir::cleanPath(destination);
    for (const QString &source : sources) {
        const QString src = QDir::cleanPath(source);
        // A source already in the destination stops the check. Because of the break, check.sources
        // then holds only the sources before it.
        if (foundation::Paths::deletingLastComponent(src) == dest) {
            check.refusal = FileOperationResult::failed(loc("paste_pasteAlertSamePath_title"),
                                                        loc("paste_pasteAlertSamePath_message"));
            break;
        }
        // Refuses pasting a folder into itself or below it: "/d/A" into "/d/A/B".
        if (isAtOrBelow(dest, src)) {
            check.refusal = FileOperationResult::failed(loc("paste_pasteAlertInside_title"),
                                                        loc("paste_pasteAlertInside_message"));
            break;
        }
        // Replacing the entry of that name would take the source with it (A/A into A's folder).
        if (isAtOrBelow(src, joined(dest, foundation::Paths::lastComponent(src)))) {
            check.refusal = FileOperationResult::failed(loc("paste_pasteAlertHoldsSource_title"),
                                                        loc("paste_pasteAlertHoldsSource_message"));
            break;
        }
        check.sources << source;
    }
    return check;
}

FileOperationResult LibraryFileOperations::paste(const QStringList &sources, const QString &destination,
                                                 DocumentType kind, QStringList *handled)
{
    QStringList failures;
    for (const QString &source : sources) {
        const QString target = joined(destination, foundation::Paths::lastComponent(source));
        // An entry of that name is replaced only by a whole new one, and kept in the trash.
        foundation::FileError error;
        // kind picks a move or a copy; both replace an existing target.
        const bool ok = kind == DocumentType::Move ? Trash::moveReplacing(source, target, &error)
                                                   : Trash::copyReplacing(source, target, &error);
        if (ok) {
            // Only successes are recorded, so the caller can act on exactly those.
            if (handled)
                *handled << source;
        } else {
            failures << error.message;
        }
    }
    if (failures.isEmpty())
        return {};
    return FileOperationResult::failed(loc("paste_failedAlert_title"), failures.join(u'\n'));
}

FileOperationResult LibraryFileOperations::moveToTrash(const QString &folder, const QStringList &names)
{
    const auto &fm = FileManager::defaultManager();
    const QString trash = FixedFolders::pathOf(FixedFolders::Trash);
    QStringList notMoved;
    for (const QString &name : names) {
        const QString path = joined(folder, name);
        // Names that are already gone are skipped without a message.
        if (!itemExists(path))
            continue;
        // The trash is a real folder: a link there is replaced, never moved into.
        foundation::FileError trashError;
        // This is checked once for each existing name. A failure ends the batch with that one
        // error, even if earlier names have already moved.
        if (!fm.ensureRealDirectory(trash, &trashError))
            return FileOperationResult::failed(loc("Delete_NotMovedAlert_title"), trashError.message);
        // Moves never replace: an entry of the same name in the trash keeps both where they are.
        foundation::FileError error;
        // EEXIST means the name is already in the trash; EROFS, EACCES and EPERM become the
        // read-only message; any other error shows its own text.
        if (!fm.moveItem(path, joined(trash, name), &error))
            notMoved << (error.code == EEXIST ? loc("Delete_NotMoved_nameInTrash").arg(name)
                         : error.code == EROFS || error.code == EACCES || error.code == EPERM
                             ? loc("Delete_NotMoved_readOnly").arg(name)
                             : error.message);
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
        // Recent entries are dropped before the removal is tried, so they go even if the removal
        // then fails.
        recent.remove(path, FolderListing::recentEntriesUnder(path, recent.paths()));
        // Reached from Documents without following a link on the way, and never following one below.
        foundation::FileError error;
        if (!fm.removeItemInside(FixedFolders::documents(), path, &error))
            failed << error.message;
    }
    // The recent list is stored once, after the loop.
    recent.store();
    return notRemoved(failed);
}

FileOperationResult LibraryFileOperations::emptyFolder(const QString &folder)
{
    const auto &fm = FileManager::defaultManager();
    QStringList failed;
    // Only the folder's entries are removed; the folder itself stays.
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
    // The name may hold '/' to make nested folders, such as "a/b"; "a//b" (empty part) and
    // "a/../b" are refused.
    for (const QString &component : name.split(QLatin1Char('/'))) {
        if (component.isEmpty() || component == QLatin1String(".") || component == QLatin1String("..")
            || FolderListing::isHiddenName(component))
            valid = false;
    }
    const auto &fm = FileManager::defaultManager();
    // The shown folder may have gone (or become a file) since it was listed.
    bool parentIsFolder = false;
    // The parent is checked only for a valid name, so a bad name still gets the invalid-name
    // alert. The message reads as "<parent name>: " followed by the ENOTDIR text.
    if (valid && (!fm.fileExists(parent, &parentIsFolder) || !parentIsFolder))
        return FileOperationResult::failed(
            loc("Add_NotCreatedAlert_title"),
            QStringLiteral("%1: %2").arg(foundation::Paths::lastComponent(parent), qt_error_string(ENOTDIR)));
    const foundation::SafeNameResult safe = foundation::safeJoin(parent, name, foundation::SubPath::Allow);
    if (!valid || !safe.ok)
        return FileOperationResult::failed(loc("Add_InvalidNameAlert_title"), loc("Add_InvalidNameAlert_message"));
    // The whole name matching FixedFolders::Private is refused as if it already existed.
    if (name == FixedFolders::Private || fm.fileExists(safe.path))
        return FileOperationResult::failed(loc("Add_FileExistAlert_title"), loc("Add_FileExistAlert_message"));
    foundation::FileError error;
    if (!fm.createDirectory(safe.path, true, &error)) // a read-only folder, a full disk
        return FileOperationResult::failed(loc("Add_NotCreatedAlert_title"), error.message);
    FileOperationResult result;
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
    // A missing source or a real folder returns a failure with no message, so nothing is shown. A
    // link to a folder continues on, and lstat below refuses it.
    if (!attributes || (attributes->isDirectory && !attributes->isSymLink))
        return {false, QString(), QString(), QString()};
    // Only an ordinary file's contents come in: a link, a FIFO or a device is refused.
    struct stat st;
    // lstat does not follow links, so only a regular file itself passes.
    if (::lstat(QFile::encodeName(source).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return FileOperationResult::failed(loc("import_failed_title"), loc("import_failed_not_a_file").arg(fileName));
    foundation::FileError folderError;
    if (!fm.ensureRealDirectory(imported, &folderError))
        return FileOperationResult::failed(loc("import_failed_title"), folderError.message);
    const foundation::SafeNameResult target = foundation::safeJoin(imported, fileName);
    if (!target.ok)
        return FileOperationResult::failed(loc("import_failed_title"), target.reason);

    // The same file opened again stays one copy; a different file of that name gets a free name.
    // A file delivered into the inbox is ours: it is renamed into place, not copied again.
    const QString inbox = FixedFolders::pathOf(FixedFolders::Inbox);
    // The file counts as delivered only when the source's parent is exactly the inbox path.
    const bool delivered = foundation::Paths::deletingLastComponent(source) == inbox;
    FileOperationResult result;
    result.path = target.path;
    // If the target already holds identical contents, nothing is copied and its path is the
    // result. A missing target counts as different.
    if (!sameContents(source, target.path)) {
        foundation::FileError error;
        // A move or copy that fails with EEXIST reports Taken, so another name is tried; any other
        // error stops the loop. An empty path means failure, and error then holds the last
        // failure's message.
        result.path = FreeName::place(imported, fileName, QStringLiteral(" "), 0, [&](const QString &path) {
            if (delivered ? fm.moveItem(source, path, &error) : fm.copyFileContents(source, path, &error))
                return FreeName::Attempt::Placed;
            return error.code == EEXIST ? FreeName::Attempt::Taken : FreeName::Attempt::Failed;
        });
        if (result.path.isEmpty())
            result = FileOperationResult::failed(loc("import_failed_title"), error.message);
    }

    // Only the delivered file, once it is safely in place, and then an empty inbox go.
    if (result.ok && delivered) {
        // The source still exists when nothing was moved (same contents), so that delivered
        // duplicate is removed here.
        if (itemExists(source))
            fm.removeItemInside(FixedFolders::documents(), source);
        // The inbox itself goes only when it is empty.
        if (fm.contentsOfDirectory(inbox).isEmpty())
            fm.removeItemInside(FixedFolders::documents(), inbox);
    }
    return result;
}

QStringList LibraryFileOperations::inboxLeftovers()
{
    const QString inbox = FixedFolders::pathOf(FixedFolders::Inbox);
    struct stat st;
    // A missing inbox, or one that is not a real directory (a link, for example), has no
    // leftovers.
    if (::lstat(QFile::encodeName(inbox).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    QStringList files;
    for (const QString &name : FileManager::defaultManager().contentsOfDirectory(inbox)) {
        const QString path = inbox + u'/' + name;
        // Dot-names, links and non-regular entries are skipped; the full paths come back sorted.
        if (!name.startsWith(u'.') && ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode))
            files << path;
    }
    files.sort();
    return files;
}

FileOperationResult LibraryFileOperations::unzip(const QString &archivePath, const std::atomic_bool *cancel)
{
    const archive::ArchiveResult done = archive::unzipBeside(archivePath, cancel);
    // A cancelled unzip is a failure with no message, so nothing is shown.
    if (done.status == archive::ArchiveStatus::Cancelled)
        return {false, QString(), QString(), QString()};
    if (!done.ok())
        return FileOperationResult::failed(loc("Unzip_FailedAlert_title"), done.message);
    return {true, QString(), QString(), done.path};
}

LibraryFileOperations::MailFiles LibraryFileOperations::mailFiles(const QString &folder, const QStringList &names,
                                                                  const QString &pendingArchive)
{
    MailFiles files;
    if (names.isEmpty()) {
        files.refusal = FileOperationResult::failed(loc("Email"), loc("Select_file_to_mail"));
        return files;
    }
    QStringList attached;
    for (const QString &name : names) {
        // With a pending archive, every name is attached as that archive: one entry per name.
        if (!pendingArchive.isEmpty())
            attached << pendingArchive;
        else
            attached << (foundation::Paths::pathExtension(name).isEmpty() ? name + QStringLiteral(".zip") : name);
    }
    QStringList sized;
    // Without a pending archive, the sizes are measured on the selected names themselves, not on
    // the ".zip" names attached.
    for (const QString &name : pendingArchive.isEmpty() ? names : attached)
        sized << QDir(folder).filePath(name);
    if (ui::MailAttachmentRules::exceedsLimit(sized, 25.0)) {
        files.refusal = FileOperationResult::failed(loc("AttachmentError"), loc("FileSize"));
        return files;
    }
    for (const QString &name : attached) {
        const QString path = QDir(folder).filePath(name);
        const QFileInfo info(path);
        // Only regular files that are not links are attached; missing ones are dropped without a
        // message.
        if (info.isFile() && !info.isSymLink())
            files.paths << path;
    }
    return files;
}

LibraryFileOperations::MailPlan LibraryFileOperations::planMail(const QString &folder, const QStringList &names)
{
    MailPlan plan;
    auto modeOf = [](const QString &path) {
        struct stat st;
        // lstat keeps links unfollowed; a missing item gets mode 0, which is neither a file nor a
        // folder, so it goes to leftOut.
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : mode_t(0);
    };
    for (const QString &name : names) {
        const foundation::SafeNameResult entry = foundation::safeJoin(folder, name);
        if (!entry.ok) {
            plan.leftOut << name;
            continue;
        }
        const QString archive = entry.path + QStringLiteral(".zip");
        const mode_t mode = modeOf(entry.path);
        // An extensionless name with a regular "<name>.zip" beside it sends that archive rather
        // than packing again: "Take" with "Take.zip" present sends "Take.zip".
        if (foundation::Paths::pathExtension(name).isEmpty() && S_ISREG(modeOf(archive)))
            plan.paths << archive;
        else if (S_ISREG(mode))
            plan.paths << entry.path;
        else if (S_ISDIR(mode))
            plan.foldersToPack << name;
        else
            plan.leftOut << name;
    }
    return plan;
}

LibraryFileOperations::MailFiles LibraryFileOperations::packMail(const QString &folder, const MailPlan &plan)
{
    MailFiles files;
    files.paths = plan.paths;
    files.leftOut = plan.leftOut;
    for (const QString &name : plan.foldersToPack) {
        const FileOperationResult archive = makeArchive(folder, name);
        // A folder that fails to pack is named in leftOut, and the rest still go.
        if (!archive.ok) {
            files.leftOut << name;
            continue;
        }
        files.paths << archive.path;
        files.temporaryArchives << foundation::Paths::lastComponent(archive.path);
    }
    if (files.paths.isEmpty())
        files.refusal = FileOperationResult::failed(loc("Email"), loc("Select_file_to_mail"));
    else if (ui::MailAttachmentRules::exceedsLimit(files.paths, 25.0))
        files.refusal = FileOperationResult::failed(loc("AttachmentError"), loc("FileSize"));
    // On a refusal, the archives made here are removed and the lists emptied, so the caller has
    // nothing to attach or delete; leftOut is kept.
    if (files.refusal.hasMessage()) {
        for (const QString &archive : std::as_const(files.temporaryArchives))
            removeTemporaryArchive(folder, archive);
        files.temporaryArchives.clear();
        files.paths.clear();
    }
    return files;
}

FileOperationResult LibraryFileOperations::makeArchive(const QString &folder, const QString &name)
{
    const foundation::SafeNameResult source = foundation::safeJoin(folder, name);
    // safeJoin's reason becomes the alert's message.
    if (!source.ok)
        return FileOperationResult::failed(loc("Zip_FailedAlert_title"), source.reason);
    const archive::ArchiveResult done = archive::zipItemBeside(source.path);
    if (!done.ok())
        return FileOperationResult::failed(loc("Zip_FailedAlert_title"), done.message);
    return {true, QString(), QString(), done.path};
}

bool LibraryFileOperations::removeTemporaryArchive(const QString &folder, const QString &archiveName)
{
    // Only a bare name is accepted, never a path.
    if (archiveName.isEmpty() || archiveName.contains(QLatin1Char('/')))
        return false;
    const QString path = QDir(folder).filePath(archiveName);
    const QFileInfo info(path);
    // Links and folders are never removed; a refused item returns false.
    if (!info.isFile() || info.isSymLink())
        return false;
    return QFile::remove(path);
}

FileOperationResult LibraryFileOperations::storeFirstLaunchDocument(const QString &name, const QByteArray &data)
{
    const QString folder = FixedFolders::pathOf(FixedFolders::FirstLaunchCopy);
    const foundation::SafeNameResult target = foundation::safeJoin(folder, name);
    const auto &fm = foundation::FileManager::defaultManager();
    foundation::FileError error;
    // A dot-leading name gets a fixed message, and a name safeJoin refuses gets its reason.
    if (!target.ok || name.startsWith(u'.')) {
        error.message = target.ok ? QStringLiteral("A name cannot begin with a dot.") : target.reason;
    } else if (fm.ensureRealDirectory(folder, &error) && fm.replaceItemAtomically(target.path, data, &error)) {
        // Only after the folder is ensured and the data written atomically is the file limited to
        // owner read and write.
        QFile::setPermissions(target.path, QFile::ReadOwner | QFile::WriteOwner);
        return {true, QString(), QString(), target.path};
    }
    // error holds the message of whichever step failed.
    return FileOperationResult::failed(foundation::localized("Save_Failed"), error.message);
}
