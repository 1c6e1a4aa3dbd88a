#pragma once

#include "platform/archive/ArchiveResult.h"

#include <QString>

#include <atomic>

namespace archive {

// What becomes of one stored name on extraction.
struct EntryPath {
    enum Action { Extract, Skip, Refuse };
    Action action = Refuse;
    QString relative; // below the target, "/"-separated, when Extract
    QString reason;   // why it is skipped or refused
};

// Backslashes are separators; empty and "." components are dropped. Refused: a ".."
// component, an absolute path, a drive letter ("C:"), control characters, a component
// longer than the file system allows. Skipped: hidden
// components (".DS_Store", "__MACOSX/._x"), and a name with nothing left.
EntryPath entryPath(const QString &storedName);

// Extracts every entry of the archive into targetFolder, which must not exist. The entries go
// into a hidden temporary folder beside it (foundation::TemporaryName), which is renamed to
// targetFolder, never over an entry, only once every entry is whole; a name that comes twice
// is replaced by the later entry. Files are streamed in blocks and get the entries'
// modification times; modes are never taken from the archive.
//
// Nothing is written outside the temporary folder: names are checked up front (entryPath),
// and folders are made and opened one component at a time without following links. An
// archive with a refused name, a link entry, a path longer than the system allows, a
// password, an unknown method, or more data than the disk has free (declared sizes added up
// with checks: a sum past 64 bits is refused) is refused before anything is made. Damaged
// data, a full disk or cancel (checked between blocks) stop the work and remove the
// temporary folder; nothing else is touched. Synchronous and thread-safe; run it off the main
// thread.
ArchiveResult unzipArchive(const QString &archivePath, const QString &targetFolder,
                           const std::atomic_bool *cancel = nullptr);

// The same into the first free name of freeExtractionFolder(archivePath), chosen when the
// extraction is whole.
ArchiveResult unzipBeside(const QString &archivePath, const std::atomic_bool *cancel = nullptr);

} // namespace archive
