#pragma once

#include "shared/RecentFiles.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// What the pending folder prompt is for.
enum class FolderType { None = 0, Rename = 1, NewFolder = 2, TakeName = 4, Zip = 6 };
// The pending paste: a copy or a move.
enum class DocumentType { Copy = 0, Move = 1 };
// The stored "Sort" value: a key and a direction, 1..6.
enum class Sort {
    NameDescending = 1, NameAscending = 2,
    DateDescending = 3, DateAscending = 4,
    SizeDescending = 5, SizeAscending = 6,
};

// The state the screens share while the app runs. The application delegate owns one and makes
// it current; screens read and write it through current(). Main thread only.
class AppState {
public:
    // The installed state; a process-wide spare one while none is installed.
    static AppState &current();
    // Makes state current (null: back to the spare one).
    static void install(AppState *state);

    QString actionFolder;                 // the folder the library last acted in
    DocumentType pasteKind = DocumentType::Copy;
    QStringList chosenPaths;              // full paths chosen for copy, move or zip
    bool driveDownloadsToICloud = false;  // the cloud list was opened from an iCloud folder screen
    QString iCloudSubPath;                // below the "ICloud" mirror and the container's Documents
    bool settingsJustClosed = false;      // the settings screen closed since the library last showed
    bool containerCopyRequested = false;  // the root screen starts the container copy once it shows
    RecentFiles recentFiles;
    QDateTime lastFileDate;               // left by the last size lookup
    bool lastPasteSucceeded = false;
    FolderType folderType = FolderType::None;
    int audioCount = 0;
    bool isMp3 = false;
    bool isRecordingRunning = false;
    int importsUnderWay = 0;              // files from other apps being copied in off the main thread
    bool microphoneRefusalSaid = false;   // the library said that the microphone is refused
    bool isDownLoadRunning = false;       // a file downloader (AsyncImageView) is fetching
    QString downloadProgressText;         // its progress, as the delegate's progress label shows it
};
