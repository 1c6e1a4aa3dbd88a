#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The file work behind the "Icloud Drive" row: a picked file copied in, selected recordings
// copied out. Plain functions on paths, safe to run off the main thread; regular files only,
// copied as a stream (a FIFO or device is refused without being read), never written over a
// file nobody asked to replace.
namespace DocumentPickerTransfer {

struct ImportResult {
    bool ok = false;
    QString name;    // the picked file's name
    QString path;    // where the copy landed (import into Documents), or the file to hand off
    QString message; // why it failed, fit to show
};

// Copies the picked file into documents under its name, or the first free "name n.ext" when
// that is taken. A link brings its target's contents under the link's name.
ImportResult importInto(const QString &documents, const QString &picked);
// Checks that the picked file (a link: its target) is an ordinary file that can be read, for a
// hand-off by path; nothing is copied and Documents is not touched.
ImportResult importForHandOff(const QString &picked);

struct ExportItem {
    QString source;
    QString destination;
    bool replace = false; // the user agreed to replace what is there
};

// The destinations of items that exist already (without following a link).
QStringList existingDestinations(const QList<ExportItem> &items);
// Copies each item (temporary file beside the destination, then a rename that replaces only
// when replace is set). Answers one message per failed item, empty when all were copied.
QStringList exportFiles(const QList<ExportItem> &items);

} // namespace DocumentPickerTransfer
