/*
 * Lists the PDF documents in a folder, orders rows by display name, turns a typed name into a save
 * path, and writes or removes documents through the platform file manager. Listing keeps the
 * entries that pdf::PdfDocument::isPdfFile accepts and sorts them with a stable locale comparison
 * of display names, so local paths and cloud URLs order the same way. A save runs targetFor first,
 * then create for a free name or replace for a taken one; replace falls back to create when
 * nothing is at the path. Failures come back as a Result with ok false, a localized title and a
 * message.
 */
#include "cloud/PdfDocuments.h"

#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/TemporaryNames.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/SafeName.h"
#include "platform/pdf/PdfDocument.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

using foundation::localized;

namespace {

// The title is always the localized "Save_Failed"; path is empty when no target could be formed,
// as in targetFor.
PdfDocuments::Result saveFailed(const QString &path, const QString &message)
{
    return {false, localized("Save_Failed"), message, path};
}

// lstat examines a symbolic link itself, so a link reports false even when it points at a regular
// file; a missing path also gives false.
bool isRegularFile(const QString &path)
{
    struct stat st { };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

QString PdfDocuments::documentPath()
{
    return foundation::Paths::documentsDirectory();
}

QStringList PdfDocuments::fileItems(const QString &folder)
{
    QStringList items;
    for (const QString &name : foundation::FileManager::defaultManager().contentsOfDirectory(folder)) {
        const QString path = folder + QLatin1Char('/') + name;
        if (pdf::PdfDocument::isPdfFile(path))
            items << path;
    }
    sortRows(items);
    return items;
}

QString PdfDocuments::displayName(const QString &pathOrUrl)
{
    // completeBaseName drops only the last suffix: "a.b.pdf" shows as "a.b", and a name without a
    // dot shows whole.
    return QFileInfo(pathOrUrl).completeBaseName();
}

QString PdfDocuments::displayName(const QUrl &url)
{
    // Only the path part names a URL, so query and fragment never change a row's name.
    return displayName(url.path());
}

bool PdfDocuments::lessThan(const QString &a, const QString &b)
{
    // A strict weak order, true only when a sorts first; equal names give false both ways, which
    // stable_sort needs.
    return foundation::localizedStandardCompare(a, b) < 0;
}

void PdfDocuments::sortRows(QStringList &paths)
{
    std::stable_sort(paths.begin(), paths.end(),
                     [](const QString &a, const QString &b) { return lessThan(displayName(a), displayName(b)); });
}

void PdfDocuments::sortRows(QList<QUrl> &urls)
{
    // Stable, so two cloud files with the same name in different folders keep the order the query
    // gave them.
    std::stable_sort(urls.begin(), urls.end(),
                     [](const QUrl &a, const QUrl &b) { return lessThan(displayName(a), displayName(b)); });
}

QString PdfDocuments::cleanName(const QString &typed)
{
    QString name = typed;
    // Example: " Q1/Q2 " becomes " Q1 Q2 ", then "Q1 Q2" after trimming.
    name.replace(QLatin1Char('/'), QLatin1Char(' '));
    return name.trimmed();
}

PdfDocuments::Result PdfDocuments::targetFor(const QString &folder, const QString &name)
{
    QString file = name;
    // The suffix test is case-sensitive: "Report" becomes "Report.pdf", "Report.pdf" stays, but
    // "Report.PDF" becomes "Report.PDF.pdf".
    if (QFileInfo(file).suffix() != QLatin1String("pdf"))
        file += QStringLiteral(".pdf");
    // The dot test looks at the typed name, so ".notes" is refused even though it would have
    // become ".notes.pdf".
    if (name.startsWith(QLatin1Char('.')))
        return saveFailed(QString(), QStringLiteral("A name cannot begin with a dot."));
    // safeJoin decides which names are allowed; its reason is passed on unchanged as the alert
    // message.
    const foundation::SafeNameResult joined = foundation::safeJoin(folder, file);
    if (!joined.ok)
        return saveFailed(QString(), joined.reason);
    return {true, QString(), QString(), joined.path};
}

bool PdfDocuments::entryExists(const QString &path)
{
    struct stat st { };
    // Uses lstat as well, so a dangling link still counts as an existing entry.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

PdfDocuments::Result PdfDocuments::create(const QString &path, const QByteArray &data)
{
    if (data.isEmpty())
        return saveFailed(path, QStringLiteral("There is nothing to save."));
    auto &files = foundation::FileManager::defaultManager();
    // The temporary file is made in the target's own folder, so the final move stays within that
    // folder.
    foundation::TemporaryName temp(QFileInfo(path).absolutePath());
    if (!temp.isValid())
        return saveFailed(path, temp.error().message);
    foundation::FileError error;
    // The bytes go to the temporary name first; the target name is taken only once they are
    // complete.
    if (!files.replaceItemAtomically(temp.path(), data, &error))
        return saveFailed(path, error.message);
    // An EEXIST from the move is reported as the name being taken; any other error keeps the file
    // manager's message.
    if (!files.moveItem(temp.path(), path, &error))
        return saveFailed(path, error.code == EEXIST
                                    ? QStringLiteral("\"%1\" exists already.").arg(QFileInfo(path).fileName())
                                    : error.message);
    // Reached only after a successful move, so every earlier return leaves temp unreleased.
    temp.release();
    return {true, QString(), QString(), path};
}

PdfDocuments::Result PdfDocuments::replace(const QString &path, const QByteArray &data)
{
    if (data.isEmpty())
        return saveFailed(path, QStringLiteral("There is nothing to save."));
    // Three cases: a regular file is overwritten below; any other entry (folder, link) is refused
    // as not a document; no entry at all goes to create.
    if (!isRegularFile(path))
        return entryExists(path)
                   ? saveFailed(path, QStringLiteral("\"%1\" is not a document.").arg(QFileInfo(path).fileName()))
                   : create(path, data);
    foundation::FileError error;
    if (!foundation::FileManager::defaultManager().replaceItemAtomically(path, data, &error))
        return saveFailed(path, error.message);
    return {true, QString(), QString(), path};
}

PdfDocuments::Result PdfDocuments::remove(const QString &path)
{
    // Both tests must pass: a link to a PDF, a folder named "x.pdf" and a file "x.PDF" are all
    // refused.
    if (!isRegularFile(path) || QFileInfo(path).suffix() != QLatin1String("pdf"))
        return {false, localized("Delete_Failed"),
                QStringLiteral("\"%1\" is not a PDF document.").arg(QFileInfo(path).fileName()), path};
    // Only below Documents, reached without following a link on the way.
    foundation::FileError error;
    // EINVAL from removeItemInside is shown as the file lying outside Documents; other codes keep
    // the file manager's message.
    if (!foundation::FileManager::defaultManager().removeItemInside(documentPath(), path, &error))
        return {false, localized("Delete_Failed"),
                error.code == EINVAL ? QStringLiteral("\"%1\" is not in Documents.").arg(QFileInfo(path).fileName())
                                     : error.message,
                path};
    return {true, QString(), QString(), path};
}
