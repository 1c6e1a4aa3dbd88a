#pragma once

#include "platform/archive/ArchiveResult.h"

#include <QString>

namespace archive {

// Packs a file or a folder into a zip archive with minizip: one deflated entry (default
// level) per regular file, named by its path below the folder ("sub/take.m4a"; the folder's
// own name is not part of it; a single file is named by its last component), dated with the
// file's modification time (DOS time in the environment's zone plus an extended timestamp),
// names flagged UTF-8, ZIP64 for an entry of 4 GiB or more and for archives past 4 GiB.
// Folders get no entries: an empty folder gives an archive with no entries.
//
// Links are never followed out of the folder: a link to a regular file inside it is packed
// as that file; links to folders and links leading outside are left out (result.skipped).
// Files are streamed in blocks. The archive is written under a temporary hidden name beside
// archivePath and renamed into place only when complete, never over an existing entry; on
// any failure nothing is left behind. Synchronous and thread-safe; run it off the main thread.
ArchiveResult zipItem(const QString &source, const QString &archivePath);

// zipItem into the first free name of freeArchivePath(folder of source, name of source).
ArchiveResult zipItemBeside(const QString &source);

} // namespace archive
