#pragma once

#include <QString>

// One take's file and its life cycle, without widgets: the name it is recorded under, the
// decision of the save step and the name prompt's move. The recording screen asks the user and
// shows what these answer.
//
// A take's name has second resolution, so its file is reserved when recording starts: created
// empty, never over an existing file, trying "<name>_1", "<name>_2", ... when a take of that
// second is there already. No file the user has is ever removed or replaced to make room.
class RecordingTake {
public:
    RecordingTake() = default;

    // Reserves folder/dateName.extension, or the first free numbered variant. Answers a take
    // without a path (and *error set to a message fit to show) when the folder cannot be written.
    static RecordingTake reserve(const QString &folder, const QString &dateName, const QString &extension,
                                 QString *error = nullptr);

    bool isValid() const { return !m_path.isEmpty(); }
    QString folder() const { return m_folder; }
    QString path() const { return m_path; }
    QString name() const;     // the file name without its extension
    QString fileName() const; // with it

    // Removes the reserved file when it is still empty (nothing was recorded into it).
    void release();

    // What the save step does with a stopped take.
    enum class SaveStep {
        Nothing,              // the recorder's file is missing: the screen stays as it is
        Leave,                // keep the date name, refresh the folder and leave
        HandToICloudAndLeave, // as Leave, after handing the file's bytes to iCloud
        AskName,              // show the name prompt
    };
    static SaveStep saveStep(bool mp3, bool fileExists, bool automaticNaming, bool iCloudSync, bool iCloudSubFolder);

    // The name prompt's two answers.
    enum class NameAnswer { Ok, Cancel };
    struct NameOutcome {
        enum class Kind {
            Unchanged, // the typed name is the take's own: nothing to move
            Moved,     // the take now has the typed name
            Kept,      // cancelled onto an existing name, or the move failed: date name kept
            Clash,     // OK onto an existing name: nothing moved, the screen stays
            Refused,   // a name that would leave the folder, hide the take or is empty
        };
        Kind kind = Kind::Unchanged;
        QString path;  // where the take is now
        QString title; // alert to show (texts looked up); empty: none
        QString message;
        // The screen leaves (refreshing the folder) after these; otherwise it stays.
        bool leaves() const { return kind != Kind::Clash && kind != Kind::Refused; }
    };
    // Moves the take to typedName plus its extension (lower-cased; appended even when the
    // name already ends in it) in the take's folder, never over an existing file.
    NameOutcome applyName(const QString &typedName, NameAnswer answer);

private:
    QString m_folder;
    QString m_path;
};
