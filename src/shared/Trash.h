#pragma once

#include "platform/foundation/FileManager.h"
#include "platform/foundation/TemporaryNames.h"

#include <QString>

// The trash, Documents/"Deleted": a delete outside it moves entries there, and so does every
// copy or move that replaces an entry (the replaced one is kept there, never destroyed).
namespace Trash {

// Moves the entry at path into the trash (made a real folder when missing) as name, or as the
// first free "name n.ext" when the trash holds that name. False, with *error set, when it
// cannot; the entry then stays where it is.
bool keep(const QString &path, const QString &name, foundation::FileError *error = nullptr);

// What a replacing copy or move hands the entry it replaced at target to: keep() under
// target's name.
foundation::FileManager::KeepReplaced keepReplacedEntryOf(const QString &target);

// Copy or move of source onto target that keeps the entry it replaces in the trash: the new
// entry is whole before it takes the place, so a failure or a kill leaves both as they were
// (see FileManager::copyItemReplacing). Without an entry at target, a plain copy or move.
bool copyReplacing(const QString &source, const QString &target, foundation::FileError *error = nullptr);
bool moveReplacing(const QString &source, const QString &target, foundation::FileError *error = nullptr);

// At start, before anything lists Documents: what a killed run left under temporary names
// goes, and a user's entry among it goes back to its place, or into the trash when that is
// taken (foundation::TemporaryNames::repairAtStart).
foundation::TemporaryNames::Repair repairLeftovers();

} // namespace Trash
