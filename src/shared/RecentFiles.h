#pragma once

#include <QString>
#include <QStringList>

// The recent-files list: full paths, newest first, at most kLimit, stored under "RecentArray".
class RecentFiles {
public:
    static constexpr int kLimit = 10;

    // The list itself; a caller that edits it stores it with store().
    QStringList &paths() { return m_paths; }
    const QStringList &paths() const { return m_paths; }

    // Reads the stored list (at most kLimit entries).
    void load();
    // Puts path at the front, once, drops what passes the limit, and stores the list.
    void add(const QString &path);
    // Takes out path and every entry of below; store() writes the result.
    void remove(const QString &path, const QStringList &below);
    // Writes the list to the user defaults and flushes them.
    void store() const;

private:
    QStringList m_paths;
};
