#pragma once

#include <QString>
#include <QStringList>

class RecentFiles;

// What a file operation did, and what to tell the user about it.
struct FileOperationResult {
    bool ok = true;     // false: nothing, or not everything, was done
    QString title;      // the alert to show (texts looked up already); empty: nothing to show
    QString message;
    QString path;       // the entry made, when the operation makes one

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
    // "Private", each with its message. result.path is the folder made.
    static FileOperationResult createFolder(const QString &parent, const QString &typedName);

    // Copies a file handed over by another application into Documents/"Imported Docs". The same
    // file opened again stays one copy; a different file of that name gets the first free
    // "name n.ext". A file delivered into Documents/"Inbox" is removed once copied, and the
    // inbox with it when that leaves it empty; nothing outside the inbox is removed. A missing
    // source or a folder does nothing (ok false, no message); anything but an ordinary file (a
    // link, a FIFO, a device) is refused with the import alert. "Imported Docs" is made a real
    // folder (a link there is replaced).
    static FileOperationResult importFile(const QString &sourcePath);
};
