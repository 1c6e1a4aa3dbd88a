#pragma once

#include "shared/RecentFiles.h"

#include <QString>

// A paste: a copy or a move.
enum class DocumentType { Copy = 0, Move = 1 };
// The stored "Sort" value: a key and a direction, 1..6.
enum class Sort {
    NameDescending = 1,
    NameAscending = 2,
    DateDescending = 3,
    DateAscending = 4,
    SizeDescending = 5,
    SizeAscending = 6,
};

// The state that outlives any one screen while the app runs. The application delegate owns one
// and makes it current; screens read and write it through current(). What one screen needs of
// another is passed to it, not kept here. Main thread only.
class AppState {
public:
    // The installed state; a process-wide spare one while none is installed.
    static AppState &current();
    // Makes state current (null: back to the spare one).
    static void install(AppState *state);

    QString actionFolder;                // the folder the library last acted in (the OneDrive download reads it)
    bool containerCopyRequested = false; // the root screen starts the container copy once it shows
    RecentFiles recentFiles;
    int importsUnderWay = 0;            // files from other apps being copied in off the main thread
    bool microphoneRefusalSaid = false; // the library said that the microphone is refused
};
