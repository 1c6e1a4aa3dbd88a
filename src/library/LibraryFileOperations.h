#pragma once

#include "shared/AppState.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>

class RecentFiles;

// What a file operation did, and what to tell the user about it.
struct FileOperationResult {
    bool ok = true; // false: nothing, or not everything, was done
    QString title;  // the alert to show (texts looked up already); empty: nothing to show
    QString message;
    QString path; // the entry made, when the operation makes one

    static FileOperationResult failed(const QString &title, const QString &message)
    {
        return {false, title, message, QString()};
    }
    bool hasMessage() const { return !title.isEmpty(); }
};

// The library's file operations, without widgets: each takes paths and names, does the work on
// the file system and answers a FileOperationResult; the screen asks the user beforehand and
// shows the result's message. Moves and copies never replace an entry. New operations (copy,
// move, zip, mail, rename, upload) join here in the same form; long ones take a progress
// call-back as their last argument.
class LibraryFileOperations {
public:
    LibraryFileOperations() = delete;

    // Moves the named entries of folder into the trash, Documents/"Deleted" (made when missing,
    // a link there replaced by a real folder).
    // A name missing from folder is skipped; one the trash holds already stays where it is,
    // and the message lists every entry not moved.
    static FileOperationResult moveToTrash(const QString &folder, const QStringList &names);
    // Removes the named entries of folder for good, and their paths and everything below
    // them from the recent list (stored once at the end). Removal never follows a symbolic link,
    // neither on the way down from Documents nor below: a link is removed itself.
    static FileOperationResult removeForGood(const QString &folder, const QStringList &names, RecentFiles &recent);
    // Removes everything inside folder (below Documents), following no link; the message lists
    // what could not be removed.
    static FileOperationResult emptyFolder(const QString &folder);

    // Makes the folder typedName (sub-paths allowed) inside parent. Refuses an empty name, a
    // component the listing would hide or that leaves parent, and a name that exists or is
    // "Private", each with its message; a folder that cannot be made (read-only parent) fails
    // with the file system's message. result.path is the folder made.
    static FileOperationResult createFolder(const QString &parent, const QString &typedName);

    // Renames the entry oldName of folder to typed plus oldName's extension (the user types
    // the name without it). Refuses "/" ("Attention!"), an empty, ".", "..", hidden or too
    // long name, and a taken name, each with its message; the same name does nothing (ok,
    // no path). The rename never replaces, so the old entry is never lost. The old path and
    // everything below it leave the recent list. result.path is the new path.
    static FileOperationResult rename(const QString &folder, const QString &oldName, const QString &typed,
                                      RecentFiles &recent);

    // The sources that a paste into destination goes through with, in order, up to the first
    // refused one, and the refusal: a source already in destination, a destination that is the
    // source or lies below it, and an entry to be replaced that holds the source.
    struct PasteCheck {
        QStringList sources;
        FileOperationResult refusal; // no message: nothing refused
    };
    static PasteCheck checkPaste(const QStringList &sources, const QString &destination);
    // Copies or moves each source into destination. An entry of the same name there is replaced
    // only once the new one is complete beside it, and goes into the trash (Trash::keep); a
    // move removes its source last. A failed copy or move leaves both sides as they were.
    // Runs on any thread; handled gets each source pasted.
    static FileOperationResult paste(const QStringList &sources, const QString &destination, DocumentType kind,
                                     QStringList *handled = nullptr);

    // Copies a file handed over by another application into Documents/"Imported Docs". The same
    // file opened again stays one copy; a different file of that name gets the first free
    // "name n.ext". A file delivered into Documents/"Inbox" is renamed into place (never copied
    // again), and the inbox removed when that leaves it empty; nothing outside the inbox is
    // removed, files from elsewhere are copied (temporary name, then a rename). A missing
    // source or a folder does nothing (ok false, no message); anything but an ordinary file (a
    // link, a FIFO, a device) is refused with the import alert. "Imported Docs" is made a real
    // folder (a link there is replaced).
    static FileOperationResult importFile(const QString &sourcePath);
    // Files an earlier run delivered into the inbox and never imported (it was stopped midway):
    // the ordinary, not hidden files directly in Documents/"Inbox", when that is a real folder.
    static QStringList inboxLeftovers();

    // Extracts the archive into a new folder beside it ("Take.zip" -> "Take", else "Take 1",
    // ...), which appears only once it is whole. A damaged, encrypted or hostile archive, or a
    // full disk, fails with its message and leaves no folder behind; so does cancel, set from
    // another thread, without a message. result.path is the folder made. Runs on any thread.
    static FileOperationResult unzip(const QString &archivePath, const std::atomic_bool *cancel = nullptr);

    // The files a mail of the named entries of folder attaches, in order: the name itself when
    // it has an extension, else the name plus ".zip"; with a pending temporary archive (its
    // name in folder), that archive for every name. An entry that is not a regular file (a
    // folder with no archive of its name) is left out. Refuses an empty selection ("Email")
    // and more than 25.0 MB in all ("AttachmentError").
    struct MailFiles {
        QStringList paths;
        FileOperationResult refusal;   // no message: go ahead
        QStringList temporaryArchives; // names in folder made for this mail (removed after it)
        QStringList leftOut;           // selected names that could not go
    };
    static MailFiles mailFiles(const QString &folder, const QStringList &names,
                               const QString &pendingArchive = QString());

    // The edit panel's mail of the named entries of folder, in two steps. planMail (quick,
    // main thread): a regular file goes itself, except that a name without extension goes as
    // "<name>.zip" when that file is there; a folder is to be packed; anything else (a link, a
    // special file, an entry gone meanwhile) is left out. packMail (any thread): each folder to
    // pack goes as a temporary archive beside it (makeArchive; one that cannot be made is left
    // out), then the refusals of mailFiles apply, nothing to attach included ("Email" /
    // "Select_file_to_mail"); a refused mail leaves no archive behind.
    struct MailPlan {
        QStringList paths;
        QStringList foldersToPack;
        QStringList leftOut;
    };
    static MailPlan planMail(const QString &folder, const QStringList &names);
    static MailFiles packMail(const QString &folder, const MailPlan &plan);

    // folder/name packed into the first free of "<name>.zip", "<name>1.zip", ... in folder (an
    // entry of that name is never touched). A name that is not one entry inside folder ("..",
    // "a/b", a link leading out) is refused. result.path is the archive; a failure leaves
    // nothing. Runs on any thread.
    static FileOperationResult makeArchive(const QString &folder, const QString &name);
    // Removes folder/archiveName when it is a regular file; nothing else is ever removed.
    static bool removeTemporaryArchive(const QString &folder, const QString &archiveName);

    // Writes data to Documents/"icloud"/name atomically (a file there is replaced whole),
    // readable by the user alone. Refuses a name that is not one entry or begins with a dot;
    // fails with "Save_Failed" and the reason.
    static FileOperationResult storeFirstLaunchDocument(const QString &name, const QByteArray &data);
};
