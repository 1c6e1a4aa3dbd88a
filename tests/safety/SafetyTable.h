#pragma once

// The operations that write among the user's files, as rows of one table: each starts from the
// same files in a home of its own, and the kill and full-disk tests run every row and check
// that every entry ends as it was or whole and new.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace safety {

// Where a row works: Documents and the cache of the app, and a folder on another file system
// for the rows that cross one.
struct Home {
    QString root;
    QString documents;
    QString cache;
    QString other; // empty: no second file system here

    QString doc(const QString &relative) const { return documents + u'/' + relative; }
    QString otherPath(const QString &relative) const { return other + u'/' + relative; }
};

struct Outcome {
    bool ok = false;
    QString message; // what the user is told when it failed
};

struct Row {
    const char *name;
    bool needsOtherFileSystem = false;
    // Writes the files the operation starts from (the same every time).
    std::function<void(const Home &)> setUp;
    // Runs the operation to its end.
    std::function<Outcome(const Home &)> run;
    // The entries the operation touches, "D/<path below Documents>" or "O/<path below other>":
    // each must be as it was or as a whole run leaves it.
    QStringList entries;
    // Bytes the operation writes; a kill is also tried once half of them are written.
    qint64 bytes = 0;
    // What its message holds when the disk is full.
    const char *fullDiskSays = "space";
};

// The rows of the file operations of the library and the trim screen.
std::vector<Row> fileOperationRows();
// The WiFi page's upload.
Row wifiUploadRow();

// Every row of the table.
inline std::vector<Row> allRows()
{
    std::vector<Row> rows = fileOperationRows();
    rows.push_back(wifiUploadRow());
    return rows;
}

// Everything below Documents ("D/...") and other ("O/..."): a file's bytes, "/" for a folder,
// "@<target>" for a link.
QMap<QString, QByteArray> snapshot(const Home &home);

// Writes a file (and its folders).
void writeFile(const QString &path, const QByteArray &contents);
// Bytes that do not compress much, different for each seed.
QByteArray noise(qint64 size, quint32 seed);

} // namespace safety
