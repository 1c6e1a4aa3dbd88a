#pragma once

#include <QString>

namespace foundation {

// The one check for every name that comes from outside (typed, uploaded, in an archive,
// from a cloud service or the container).
struct SafeNameResult {
    bool ok = false;
    QString path;   // base (absolute, cleaned) + "/" + the name when ok; symbolic links on
                    // the way are checked, not substituted
    QString reason; // why it was refused
};

enum class SubPath { Refuse, Allow };

// Refuses an empty name, ".", "..", any "." or ".." component, NUL and control characters,
// "/" unless sub-paths are allowed (then empty components are dropped), a component longer
// than the file system allows, and any result that does not stay under base (symbolic links
// of the existing part resolved; a dangling link is refused).
SafeNameResult safeJoin(const QString &base, const QString &name, SubPath subPath = SubPath::Refuse);

} // namespace foundation
