#pragma once

#include <QString>

namespace foundation {

// The one check for every name that comes from outside (typed, uploaded, in an archive,
// from a cloud service or the container).
struct SafeNameResult {
    bool ok = false;
    QString path;      // the resolved absolute path under base when ok
    QString reason;    // why it was refused
};

enum class SubPath { Refuse, Allow };

// Refuses an empty name, ".", "..", any "." or ".." component, NUL and control characters,
// "/" unless sub-paths are allowed (then empty components are dropped), and any result
// that does not stay under base (symbolic links resolved).
SafeNameResult safeJoin(const QString &base, const QString &name, SubPath subPath = SubPath::Refuse);

} // namespace foundation
