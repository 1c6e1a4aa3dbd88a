#include "support/TestEnvironment.h"

#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace testsupport {

TestEnvironment::TestEnvironment()
{
    foundation::Environment env;
    env.appDataDir = m_dir.path() + "/data";
    env.documentsDir = env.appDataDir + "/Documents";
    env.configDir = m_dir.path() + "/config";
    env.defaultsFile = env.configDir + "/defaults.json";
    env.tempDir = m_dir.path() + "/tmp";
    env.localeId = "en_US";
    env.timeZoneId = "UTC";
    for (const QString &d : {env.documentsDir, env.configDir, env.tempDir})
        QDir().mkpath(d);
    foundation::Environment::install(env);
    foundation::UserDefaults::resetStandard();
}

TestEnvironment::~TestEnvironment()
{
    foundation::UserDefaults::resetStandard();
    foundation::Environment::current().clearBackends();
    foundation::Environment::install(foundation::Environment());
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
    foundation::Environment::current().now = [now] { return now; };
}

QString fixture(const QString &relative)
{
    return QStringLiteral(MURMELO_FIXTURES_DIR) + "/" + relative;
}

} // namespace testsupport
