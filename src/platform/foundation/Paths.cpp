#include "platform/foundation/Paths.h"

#include "platform/foundation/Environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

namespace foundation::Paths {

namespace {

// Drops trailing slashes, keeping a lone "/".
QString trimmed(const QString &path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    return p;
}

} // namespace

QString documentsDirectory()
{
    return Environment::current().documentsDir;
}

QString temporaryDirectory()
{
    QString dir = Environment::current().tempDir;
    if (dir.isEmpty()) {
        static QTemporaryDir fallback(QDir::tempPath() + "/murmelo-XXXXXX");
        dir = fallback.isValid() ? fallback.path() : QDir::tempPath();
    }
    QDir().mkpath(dir);
    return dir;
}

QString appendingComponent(const QString &path, const QString &component)
{
    QString comp = component;
    while (comp.startsWith(u'/'))
        comp.remove(0, 1);
    if (path.isEmpty())
        return trimmed(comp);
    QString base = trimmed(path);
    if (comp.isEmpty())
        return base;
    if (base == QLatin1String("/"))
        return trimmed(base + comp);
    return trimmed(base + u'/' + comp);
}

QString lastComponent(const QString &path)
{
    const QString p = trimmed(path);
    if (p == QLatin1String("/"))
        return p;
    const int slash = p.lastIndexOf(u'/');
    return slash < 0 ? p : p.mid(slash + 1);
}

QString deletingLastComponent(const QString &path)
{
    const QString p = trimmed(path);
    if (p == QLatin1String("/"))
        return p;
    const int slash = p.lastIndexOf(u'/');
    if (slash < 0)
        return QString();
    if (slash == 0)
        return QStringLiteral("/");
    return p.left(slash);
}

QString pathExtension(const QString &path)
{
    const QString name = lastComponent(path);
    const int dot = name.lastIndexOf(u'.');
    if (dot <= 0 || dot == name.size() - 1)
        return QString();
    return name.mid(dot + 1);
}

QString deletingPathExtension(const QString &path)
{
    const QString ext = pathExtension(path);
    const QString p = trimmed(path);
    if (ext.isEmpty())
        return p;
    return p.left(p.size() - ext.size() - 1);
}

QString bundleIdentifier()
{
    const QString domain = QCoreApplication::organizationDomain();
    const QString app = QCoreApplication::applicationName();
    if (domain.isEmpty() || app.isEmpty())
        return QStringLiteral("org.murmelo.Murmelo");
    QStringList parts = domain.split(u'.', Qt::SkipEmptyParts);
    std::reverse(parts.begin(), parts.end());
    parts.append(app);
    return parts.join(u'.');
}

QString bundleShortVersion()
{
    const QString v = QCoreApplication::applicationVersion();
    return v.isEmpty() ? QStringLiteral("1.0.0") : v;
}

} // namespace foundation::Paths
