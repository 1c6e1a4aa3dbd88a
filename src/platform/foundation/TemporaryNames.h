#pragma once

#include "platform/foundation/FileManager.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace foundation {

// Every temporary name the app makes for work in progress among the user's files:
// ".murmelo-tmp-<random>", in the folder of the entry it becomes or replaces. No listing shows
// these names. Each is written into a journal ("temporary-names.json" in Environment::cacheDir)
// before anything exists under it and leaves the journal when the work is done, so that the
// start after a kill finds every leftover: it is removed, or, when it holds the only whole copy
// of an entry the user had (willHold), put back. Thread-safe. Without a cache folder nothing is
// journalled.
namespace TemporaryNames {

// A name made here (one path component).
bool isTemporaryName(const QString &name);
// Some component of a path, relative or not, is such a name.
bool isInsideTemporaryName(const QString &path);

// A fresh temporary path in folder, in the journal; nothing is created there. Empty, with
// *error set, when the journal cannot be written (a full disk).
QString reserve(const QString &folder, FileError *error = nullptr);
// The entry now at original may from here on sit at temporary: a start that finds that entry
// there (same device and inode) puts it back at original, or, when original is taken, hands it
// to the repair's displaced call. Written to disk before it answers true.
bool willHold(const QString &temporary, const QString &original, FileError *error = nullptr);
// Whatever sits at temporary is no one's only copy any more: a start removes it.
void discardable(const QString &temporary);
// The work is done with temporary (renamed into place, or removed): it leaves the journal.
void release(const QString &temporary);

// The temporary holds an entry recorded by willHold (the user's only whole copy).
bool holdsUsersEntry(const QString &temporary);
// Puts such an entry back at its original place when that is free (and releases the name).
bool putBack(const QString &temporary);

// The journal file; empty when there is no cache folder.
QString journalFile();

// For tests that stop a run at each step: called on the working thread once each change of
// the journal is stored, before the work goes on. Empty: none.
enum class Change { Reserved, WillHold, Discardable, Released };
void setObserver(std::function<void(Change change, const QString &temporary)> observer);

struct Repair {
    QStringList removed;   // leftovers removed
    QStringList restored;  // originals put back
    QStringList displaced; // originals handed to displaced
    QStringList left;      // leftovers that could not be handled; they stay in the journal
};
// At start, before anything lists the user's folders: handles every leftover of the journal
// (see above; displaced(temporary, original) moves a user's entry whose place is taken
// somewhere else and answers whether it did). Names that are not temporary names are never
// touched, nor is anything reached through a symbolic link.
Repair repairAtStart(const std::function<bool(const QString &temporary, const QString &original)> &displaced);

} // namespace TemporaryNames

// One reserved temporary name for the length of a piece of work. Going away, it removes what
// sits at its name (never following a link) and leaves the journal, unless released; a user's
// entry there (willHold) is put back instead, or left to the next start.
class TemporaryName {
public:
    TemporaryName() = default;
    explicit TemporaryName(const QString &folder);
    ~TemporaryName();
    TemporaryName(TemporaryName &&other) noexcept;
    TemporaryName &operator=(TemporaryName &&other) noexcept;
    TemporaryName(const TemporaryName &) = delete;
    TemporaryName &operator=(const TemporaryName &) = delete;

    bool isValid() const { return !m_path.isEmpty(); }
    const FileError &error() const { return m_error; }
    const QString &path() const { return m_path; }
    QByteArray nativePath() const;

    bool willHold(const QString &original, FileError *error = nullptr);
    void discardable();
    // What sits at the name is no longer ours (renamed into place): only the journal entry goes.
    void release();
    // Removes what sits at the name, then releases.
    void remove();

private:
    QString m_path;
    FileError m_error;
};

} // namespace foundation
