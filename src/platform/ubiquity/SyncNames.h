#pragma once

#include <QString>

#include <optional>

namespace ubiquity {

// What a name in the container stands for. Sync clients keep a file that is not (yet) on this
// machine as an online-only placeholder, or download it under a temporary name and rename it
// when whole; both stand for the document they will become.
//
//   name pattern                          written by                          kind
//   ".<name>.icloud"                      iCloud Drive                        Placeholder
//   "<name>.nextcloud", "<name>.owncloud" Nextcloud / ownCloud virtual files  Placeholder
//   ".syncthing.<name>.tmp"               Syncthing                           Partial
//   "~syncthing~<name>.tmp"               Syncthing (Windows peers)           Partial
//   ".<name>.~<hex>"                      Nextcloud / ownCloud downloads      Partial
//   "<name>.partial", "<name>.<hex8>.partial"  rclone                         Partial
//   "<name>.!sync"                        Resilio Sync                        Partial
//   ".unison.<name>.<tag>.unison.tmp"     Unison                              Partial
//   ".<name>.tmp-<base36>"                our own atomic writes               Partial
//
// Any other name beginning with "." is Hidden; everything else is a Document.
enum class NameKind { Document, Hidden, Placeholder, Partial };

struct NameInfo {
    NameKind kind = NameKind::Document;
    QString documentName; // the document the name stands for (itself for a Document)
};

NameInfo classifyName(const QString &name);

// A hidden temporary name beside a document for an atomic write (a Partial of name).
QString temporaryNameFor(const QString &name);

// Conflict copies that sync clients leave beside a file, each stamped with its date:
//   Syncthing         "<base>.sync-conflict-<date>-<time>-<device>.<ext>"
//   Nextcloud, Dropbox "<base> (conflicted copy <yyyy-mm-dd ...>).<ext>",
//                     "<base> (<who>'s conflicted copy <yyyy-mm-dd>).<ext>"
//   ownCloud          "<base>_conflict-<date>-<time>.<ext>"
// Answers the name of the file the copy belongs to, or nothing. A name alone never makes a copy
// removable: see ConflictRecord.
std::optional<QString> conflictOriginalName(const QString &name);

// NSPredicate LIKE: "*" matches any run of characters, "?" one character; case matters.
bool likeMatch(const QString &pattern, const QString &text);

} // namespace ubiquity
