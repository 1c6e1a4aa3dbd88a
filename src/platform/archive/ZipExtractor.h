#pragma once

#include "platform/archive/ArchiveResult.h"

#include <QString>

namespace archive {

// What becomes of one stored name on extraction.
struct EntryPath {
    enum Action { Extract, Skip, Refuse };
    Action action = Refuse;
    QString relative;   // below the target, "/"-separated, when Extract
    QString reason;     // why it is skipped or refused
};

// Backslashes are separators; empty and "." components are dropped. Refused: a ".."
// component, an absolute path, a drive letter ("C:"), control characters, a component
// longer than the file system allows. Skipped: hidden
// components (".DS_Store", "__MACOSX/._x"), and a name with nothing left.
EntryPath entryPath(const QString &storedName);

// Extracts every entry of the archive into targetFolder, which must not exist: it is
// created here, with the folders the entries need; a name that comes twice is replaced
// by the later entry (written to a temporary name first). Files are streamed in blocks and
// get the entries' modification times; modes are never taken from the archive.
//
// Nothing is written outside targetFolder: names are checked up front (entryPath) and
// again against the folders on disk (foundation::safeJoin); an archive with a refused
// name, a link entry, a password, an unknown method, or more data than the disk has free
// is refused before the target is made. Damaged data or a full disk midway stop the work
// and remove the target folder; nothing else is touched. Synchronous and thread-safe;
// run it off the main thread.
ArchiveResult unzipArchive(const QString &archivePath, const QString &targetFolder);

// unzipArchive into the first free name of freeExtractionFolder(archivePath).
ArchiveResult unzipBeside(const QString &archivePath);

} // namespace archive
