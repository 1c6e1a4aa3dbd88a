#pragma once

#include <QString>

namespace ubiquity {

// The conflict copies the container watcher saw sync clients make, so that only those are ever
// removed: a file that arrives in a watched folder (after the watcher's first look at it) under
// a conflict-copy name (SyncNames) beside the document it names, whole, and not put there by
// this app. Each is kept by path, device, inode, size and time in "conflict-versions.json" in
// the app's data folder, outside the synced tree. A user's own file that merely looks like a
// conflict copy, one that was there before the watcher looked, or a recorded copy changed since
// is never taken for one. Thread-safe.
class ConflictRecord {
public:
    ConflictRecord() = delete;

    // The watcher saw the regular file at path arrive whole.
    static void noteArrival(const QString &path);
    // This app is about to put an entry at path in the container (a save, copy, move or
    // rename): its arrival is not a sync client's.
    static void noteOwnEntry(const QString &path);
    // path is a recorded conflict copy, unchanged since it was recorded.
    static bool isRecorded(const QString &path);
    static void forget(const QString &path);
};

} // namespace ubiquity
