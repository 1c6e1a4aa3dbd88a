/*
 * Builds a throwaway home under a temporary directory, points HOME and the XDG variables into it,
 * and installs a foundation::Environment whose folders lie there, with locale en_US and zone UTC.
 * The destructor restores the variables and installs an empty Environment. The helpers make paths,
 * files and folders below the installed environment's Documents.
 */
#include "support/TestEnvironment.h"

#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace testsupport {

TestEnvironment::TestEnvironment()
{
    const QString home = m_dir.path() + "/home";
    const QList<QPair<QByteArray, QString>> vars{
        {"HOME", home},
        {"XDG_DATA_HOME", home + "/.local/share"},
        {"XDG_CONFIG_HOME", home + "/.config"},
        {"XDG_CACHE_HOME", home + "/.cache"},
        {"XDG_STATE_HOME", home + "/.local/state"},
    };
    for (const auto &[name, value] : vars) {
        // A variable that was unset is saved as a null QByteArray, and one that was set keeps its
        // old bytes, so the destructor can tell unsetting apart from restoring an empty value.
        m_savedVars.append({name, qEnvironmentVariableIsSet(name.constData()) ? qgetenv(name.constData()) : QByteArray()});
        QDir().mkpath(value);
        qputenv(name.constData(), QFile::encodeName(value));
    }
    foundation::Environment env;
    env.appDataDir = m_dir.path() + "/data";
    env.documentsDir = env.appDataDir + "/Documents";
    env.configDir = m_dir.path() + "/config";
    env.defaultsFile = env.configDir + "/defaults.json";
    env.tempDir = m_dir.path() + "/tmp";
    env.cacheDir = m_dir.path() + "/cache";
    env.localeId = "en_US";
    env.timeZoneId = "UTC";
    // Making Documents also makes appDataDir above it, while cacheDir is not created here.
    for (const QString &d : {env.documentsDir, env.configDir, env.tempDir})
        QDir().mkpath(d);
    foundation::Environment::install(env);
    foundation::UserDefaults::resetStandard();
}

TestEnvironment::~TestEnvironment()
{
    foundation::UserDefaults::resetStandard();
    // Backends set through env() are cleared on the environment that is still current, before a
    // blank one replaces it.
    foundation::Environment::current().clearBackends();
    foundation::Environment::install(foundation::Environment());
    for (const auto &[name, value] : m_savedVars) {
        if (value.isNull())
            qunsetenv(name.constData());
        else
            qputenv(name.constData(), value);
    }
}

QString TestEnvironment::documents() const
{
    return foundation::Environment::current().documentsDir;
}

QString TestEnvironment::doc(const QString &relative) const
{
    return documents() + "/" + relative;
}

QString TestEnvironment::makeFile(const QString &relative, const QByteArray &contents)
{
    const QString path = doc(relative);
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // A file that cannot be opened is not written, but its path is answered anyway.
    if (f.open(QIODevice::WriteOnly))
        f.write(contents);
    return path;
}

QString TestEnvironment::makeFolder(const QString &relative)
{
    const QString path = doc(relative);
    QDir().mkpath(path);
    return path;
}

void TestEnvironment::setNow(const QDateTime &now)
{
    // The lambda holds its own copy of now, so every read of the clock gives that same instant
    // until setNow is called again.
    foundation::Environment::current().now = [now] { return now; };
}

} // namespace testsupport
