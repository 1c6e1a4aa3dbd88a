#pragma once

#include <QString>

#include <functional>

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

} // namespace FreeName
