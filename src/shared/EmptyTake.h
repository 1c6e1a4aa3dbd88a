#pragma once

#include <QString>

// Takes that hold no sound (a run killed before its first audio, a microphone that gave
// nothing) are not kept as recordings: they go to the trash, where the user can still find
// them. One rule for the clean-up at start and for a take that ends without audio.
namespace EmptyTake {

// Moves the take at path into the trash when it lies in Documents outside the trash, never
// over an entry of the trash; false when it stays where it is.
bool moveToTrash(const QString &path);
// moveToTrash when the take holds no sound; false when it stays (it holds sound, or cannot
// be moved).
bool moveToTrashIfSilent(const QString &path);

} // namespace EmptyTake
