#pragma once

#include <QString>
#include <QStringList>

namespace archive {

enum class ArchiveStatus {
    Ok,
    NotFound,      // the source or the archive is missing
    AlreadyExists, // the archive or target folder name is taken
    Damaged,       // not a zip archive, or its data does not check out
    Encrypted,     // an entry is protected by a password
    Unsupported,   // a compression method other than store and deflate
    UnsafeEntry,   // an entry would land outside the target, or is a link or an invalid name
    NoSpace,       // the disk is (or would be) full
    ReadFailed,
    WriteFailed,
    Cancelled, // stopped on request; nothing was left behind
};

// Outcome of packing or extracting: a status, a message fit to show, and what was made.
struct ArchiveResult {
    ArchiveStatus status = ArchiveStatus::Ok;
    QString message;     // empty when ok
    QString path;        // the archive written, or the folder extracted into
    qint64 entries = 0;  // entries written, or files and folders extracted
    QStringList skipped; // names left out (links out of the folder when packing, hidden entries when extracting)

    bool ok() const { return status == ArchiveStatus::Ok; }
};

} // namespace archive
