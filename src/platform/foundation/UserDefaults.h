#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace foundation {

// Typed key-value store kept in a JSON file (Environment::defaultsFile). Values keep their
// type across a save and a load: bool, integer, real, string, date, data, array, dictionary.
// Readers coerce as the platform does: boolForKey("YES") is true, integerForKey("4") is 4,
// an absent key reads false / 0 / 0.0 / empty.
// Writes are kept in memory; synchronize() writes the file atomically. The shared store
// (standard()) also saves itself soon after a change, from the main thread's event loop,
// and when it is dropped. A file that cannot be read is kept beside it as
// "<file>.corrupt" (numbered when that exists) and the store starts with what could be read.
// Before a save replaces a good file, that file is kept as "<file>.bak"; a file found
// truncated or unreadable at load is replaced by what the backup holds.
// Problems (a file that could not be read, a save that failed) are posted once each as
// ProblemNotification, on the main thread, so the app can tell the user.
class UserDefaults {
public:
    enum class Problem {
        None,
        Unreadable, // the file could not be read; the store starts with what could be
        Restored,   // the file could not be read; the previous good file was restored
        NotSaved,   // a save failed (read-only folder, full disk, unreadable file kept)
    };
    // Posted with userInfo {"problem": int(Problem), "file": path}.
    static inline const QString ProblemNotification = QStringLiteral("UserDefaultsProblemNotification");

    static UserDefaults &standard();
    // Drops the shared store so the next standard() loads the current environment's file.
    static void resetStandard();

    explicit UserDefaults(const QString &file);

    QVariant objectForKey(const QString &key) const; // invalid QVariant when absent
    bool hasKey(const QString &key) const;
    QString stringForKey(const QString &key) const; // numbers as text; empty when absent
    bool boolForKey(const QString &key) const;
    qint64 integerForKey(const QString &key) const;
    double doubleForKey(const QString &key) const;
    float floatForKey(const QString &key) const { return float(doubleForKey(key)); }
    QVariantList arrayForKey(const QString &key) const;
    QStringList stringArrayForKey(const QString &key) const;
    QDateTime dateForKey(const QString &key) const;

    void setObject(const QString &key, const QVariant &value); // type taken from the QVariant
    void setBool(const QString &key, bool value);
    void setInteger(const QString &key, qint64 value);
    void setDouble(const QString &key, double value);
    void setFloat(const QString &key, float value) { setDouble(key, value); }
    void setString(const QString &key, const QString &value);
    void removeObject(const QString &key);

    // Writes the store to its file atomically. Answers false when it cannot be written.
    bool synchronize();

    QString file() const { return m_file; }
    // Path of the copy kept of an unreadable file at load; empty when none was needed.
    QString corruptCopy() const;
    QString backupFile() const { return m_file + QStringLiteral(".bak"); }
    // What went wrong at load (None, Unreadable or Restored), and whether the last save failed.
    Problem loadProblem() const;
    bool lastSaveFailed() const;
    // The first problem not yet reported, marked as reported; None when there is none. Each
    // kind is answered once per store, so the user is told once.
    Problem takeProblemToReport();
    QVariantMap dictionaryRepresentation() const;

private:
    void load();
    // Reads a regular file only (never waits on a FIFO); *notAFile tells when something else
    // is in its place.
    bool readValues(const QString &file, QVariantMap *values, bool *lossy, bool *notAFile) const;
    void keepBackupLocked();
    void noteProblemLocked(Problem problem);
    void changed();
    bool synchronizeLocked();
    QString m_file;
    mutable QMutex m_mutex;
    QVariantMap m_values;
    QString m_corruptCopy;
    bool m_protectFile = false; // unreadable file that could not be kept aside: never overwrite
    bool m_fileGood = false;    // the file on disk was read in full or written by us
    Problem m_loadProblem = Problem::None;
    bool m_saveFailed = false;
    QList<Problem> m_noted; // posted (and to be reported) once each
    QList<Problem> m_reported;
    bool m_autoSave = false;
    bool m_dirty = false;
    bool m_saveQueued = false;
};

} // namespace foundation
