/*
 * Joins a name from outside onto a base folder only after the name passes character, component and
 * length checks, and only when the joined path lies strictly below the base. For that check, the
 * symbolic links in the existing part of both paths are resolved. The path returned keeps the
 * unresolved form; resolution serves only the containment check.
 */
#include "platform/foundation/SafeName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace foundation {

namespace {

SafeNameResult refuse(const QString &reason)
{
    SafeNameResult r;
    r.reason = reason;
    return r;
}

bool isControl(char16_t c)
{
    // C0 controls (NUL included), DEL and C1 controls.
    return c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f);
}

// realpath of the longest existing prefix of path, with the rest appended; empty when a
// symbolic link on the way cannot be resolved.
QString resolveExisting(const QString &path)
{
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    QString resolved = QStringLiteral("/");
    int i = 0;
    for (; i < parts.size(); ++i) {
        const QString next = (resolved == QLatin1String("/") ? resolved : resolved + u'/') + parts[i];
        struct stat st;
        // Component by component: a missing one stops resolution and the rest is appended as
        // written, e.g. "/a/link/new" with link pointing to "/b" gives "/b/new"; any other lstat
        // error gives empty.
        if (::lstat(QFile::encodeName(next).constData(), &st) != 0) {
            if (errno == ENOENT)
                break;
            return QString();
        }
        if (S_ISLNK(st.st_mode)) {
            char buf[PATH_MAX];
            // A dangling link passes lstat but fails realpath, which yields empty.
            if (!::realpath(QFile::encodeName(next).constData(), buf))
                return QString();
            resolved = QFile::decodeName(buf);
        } else {
            resolved = next;
        }
    }
    for (; i < parts.size(); ++i)
        resolved = (resolved == QLatin1String("/") ? resolved : resolved + u'/') + parts[i];
    return resolved;
}

bool under(const QString &path, const QString &base)
{
    // The trailing slash keeps "/base2/x" from counting as under "/base", and the size test
    // refuses the base itself.
    const QString prefix = base == QLatin1String("/") ? base : base + u'/';
    return path.startsWith(prefix) && path.size() > prefix.size();
}

} // namespace

SafeNameResult safeJoin(const QString &base, const QString &name, SubPath subPath)
{
    if (base.isEmpty())
        return refuse(QStringLiteral("No folder to put the name in."));
    if (name.isEmpty())
        return refuse(QStringLiteral("The name is empty."));
    for (QChar c : name) {
        if (isControl(c.unicode()))
            return refuse(QStringLiteral("The name contains a control character."));
    }
    if (subPath == SubPath::Refuse && name.contains(u'/'))
        return refuse(QStringLiteral("The name may not contain “/”."));
    // With Allow, "a//b/" splits into "a" and "b"; a name of only slashes leaves nothing.
    const QStringList parts = name.split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return refuse(QStringLiteral("The name is empty."));
    for (const QString &p : parts) {
        if (p == QLatin1String(".") || p == QLatin1String(".."))
            return refuse(QStringLiteral("The name may not be “.” or “..”."));
        // NAME_MAX counts bytes, so the length is measured after encoding.
        if (QFile::encodeName(p).size() > NAME_MAX)
            return refuse(QStringLiteral("The name is too long."));
    }
    // A relative base is made absolute against the current folder, then cleaned of "." and "..".
    const QString cleanBase = QDir::cleanPath(QFileInfo(base).absoluteFilePath());
    const QString joined = (cleanBase == QLatin1String("/") ? cleanBase : cleanBase + u'/') + parts.join(u'/');
    const QString realBase = resolveExisting(cleanBase);
    const QString realPath = resolveExisting(joined);
    if (realBase.isEmpty() || realPath.isEmpty())
        return refuse(QStringLiteral("The name leads through a broken link."));
    if (!under(realPath, realBase))
        return refuse(QStringLiteral("The name leads outside its folder."));
    SafeNameResult r;
    r.ok = true;
    r.path = joined;
    return r;
}

} // namespace foundation
