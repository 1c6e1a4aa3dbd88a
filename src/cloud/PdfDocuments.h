#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

// The work behind the PDF document list, without widgets: which files are listed, where a
// typed name is saved, writing and removing. Only regular files whose extension is exactly
// "pdf" count as documents (never a folder named "x.pdf" or a link).
class PdfDocuments {
public:
    PdfDocuments() = delete;

    struct Result {
        bool ok = false;
        QString title; // alert title (looked up), empty when there is nothing to say
        QString message;
        QString path; // the document written or meant
    };

    // Documents folder of the app.
    static QString documentPath();
    // Full paths of the PDF documents directly inside folder, in row order.
    static QStringList fileItems(const QString &folder = documentPath());
    // A row's name: the last path component without its extension (a URL by its path).
    static QString displayName(const QString &pathOrUrl);
    static QString displayName(const QUrl &url);
    // Row order: display names by the locale's standard comparison (numbers by value).
    static bool lessThan(const QString &a, const QString &b);
    static void sortRows(QStringList &paths);
    static void sortRows(QList<QUrl> &urls);

    // A typed name as the save button sees it: "/" becomes a space, surrounding space goes.
    static QString cleanName(const QString &typed);
    // folder + name, with ".pdf" unless the name ends in it; refused (ok false, message set)
    // for a name the safe-name rule refuses or a hidden one.
    static Result targetFor(const QString &folder, const QString &name);

    // Writes data as a new document at path (never replacing: an existing entry fails).
    // Empty data is refused with "Save_Failed".
    static Result create(const QString &path, const QByteArray &data);
    // Puts data in place of the document at path: written beside it, renamed over it when
    // complete. Empty data is refused; only a regular file is replaced.
    static Result replace(const QString &path, const QByteArray &data);
    // Removes the document at path: a regular file below Documents only, never reached through
    // a link.
    static Result remove(const QString &path);
    // Does anything (file, folder or link) exist there?
    static bool entryExists(const QString &path);
};
