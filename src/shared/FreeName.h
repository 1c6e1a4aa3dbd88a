#pragma once

#include <QString>

#include <functional>

namespace foundation {
struct FileError;
}

// The one rule for a free name in a folder: the name itself, then the name with a number
// before its extension, base + separator + n + "." + extension ("Take 1.m4a", "Take-2.m4a").
namespace FreeName {

// The n-th candidate (0: the name itself). A "%1" inside the name stays text.
QString candidate(const QString &name, const QString &separator, int n);

enum class Attempt { Placed, Taken, Failed };

// Tries the candidates in folder from first on, skipping names that exist, until place(path)
// answers Placed (the path is answered) or Failed (an empty string); Taken, a name made
// meanwhile, goes on to the next. A candidate that safeJoin refuses, or limit candidates
// without success, answers an empty string.
QString place(const QString &folder, const QString &name, const QString &separator, int first,
              const std::function<Attempt(const QString &path)> &place, int limit = 1000);

// Copies the contents of the regular file source into folder as name, or as the first free
// "name n.ext" when that is taken. The path of the copy, or an empty string (and *error set
// when the copy failed; a link or a special file fails, see FileManager::copyFileContents).
QString copyInto(const QString &folder, const QString &name, const QString &source,
                 foundation::FileError *error = nullptr);
// The same from the source path's bytes (see NativeNames.h).
QString copyInto(const QString &folder, const QString &name, const QByteArray &nativeSource,
                 foundation::FileError *error = nullptr);

} // namespace FreeName
