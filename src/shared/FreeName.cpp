/*
 * Finds a free name in a folder by numbering candidates, and uses that search to copy a file in
 * without overwriting. candidate builds each name, and place joins it through safeJoin, skips
 * paths that exist and lets a callback try to claim the rest. copyInto's callback copies the
 * contents and treats EEXIST as a name taken meanwhile.
 */
#include "shared/FreeName.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/SafeName.h"

#include <QFile>

#include <cerrno>

namespace FreeName {

QString candidate(const QString &name, const QString &separator, int n)
{
    // With 0 giving the bare name, copyInto (first = 0) tries "Take.m4a" before "Take 1.m4a".
    if (n == 0)
        return name;
    const QString extension = foundation::Paths::pathExtension(name);
    const QString base = foundation::Paths::deletingPathExtension(name);
    // One arg() call: a "%1" inside the name stays text.
    return extension.isEmpty() ? QStringLiteral("%1%2%3").arg(base, separator, QString::number(n))
                               : QStringLiteral("%1%2%3.%4").arg(base, separator, QString::number(n), extension);
}

QString place(const QString &folder, const QString &name, const QString &separator, int first,
              const std::function<Attempt(const QString &path)> &placeAt, int limit)
{
    const auto &fm = foundation::FileManager::defaultManager();
    // With first 0 and limit 1000, n runs from 0 to 999; if none is placed, the answer is an empty
    // string.
    for (int n = first; n < first + limit; ++n) {
        const auto safe = foundation::safeJoin(folder, candidate(name, separator, n));
        if (!safe.ok)
            return QString();
        // An existing path is skipped without calling placeAt. A name created after this check
        // still reaches placeAt, which can answer Taken to go on.
        if (fm.fileExists(safe.path))
            continue;
        switch (placeAt(safe.path)) {
        case Attempt::Placed:
            return safe.path;
        case Attempt::Failed:
            return QString();
        case Attempt::Taken:
            break;
        }
    }
    return QString();
}

QString copyInto(const QString &folder, const QString &name, const QString &source, foundation::FileError *error)
{
    return copyInto(folder, name, QFile::encodeName(source), error);
}

QString copyInto(const QString &folder, const QString &name, const QByteArray &nativeSource, foundation::FileError *error)
{
    const auto &fm = foundation::FileManager::defaultManager();
    foundation::FileError failure;
    const QString path = place(folder, name, QStringLiteral(" "), 0, [&](const QString &candidatePath) {
        if (fm.copyFileContents(nativeSource, candidatePath, &failure))
            return Attempt::Placed;
        // Only EEXIST moves on to the next number; any other copy error ends the search with an
        // empty string.
        return failure.code == EEXIST ? Attempt::Taken : Attempt::Failed;
    });
    // error is optional; with a null pointer the failure is simply not reported.
    if (error)
        *error = failure;
    return path;
}

} // namespace FreeName
