/*
 * Keeps one process-wide Environment in a static holder and hands out references to it. current()
 * fills in default folders on first use if nothing was installed. install() copies the given
 * environment's fields into the holder and merges its typed backends. installMutex serialises
 * filling and replacing the holder. The shared backend mutex lets lookups from many threads run
 * together, while set, clear and install take it exclusively. The held object is updated field by
 * field, never replaced, so references from current() stay valid.
 */
#include "platform/foundation/Environment.h"

#include <QDir>
#include <QLocale>
#include <QStandardPaths>

#include <memory>
#include <mutex>
#include <shared_mutex>

namespace foundation {

namespace {

std::shared_mutex &backendMutex()
{
    static std::shared_mutex m;
    return m;
}

std::mutex &installMutex()
{
    static std::mutex m;
    return m;
}

// Derives folders from Qt's standard locations, with Documents and defaults.json placed relative
// to them; tempDir and cacheDir stay empty.
Environment makeDefault()
{
    Environment env;
    env.appDataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    env.documentsDir = env.appDataDir + "/Documents";
    env.configDir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    env.defaultsFile = env.configDir + "/defaults.json";
    return env;
}

struct Holder {
    Environment env;
    bool installed = false;
};

Holder &holder()
{
    static Holder h;
    return h;
}

} // namespace

Environment &Environment::current()
{
    Holder &h = holder();
    std::lock_guard lock(installMutex());
    // Only the folder fields are filled in; locale, zone, clock, cacheDir and container keep their
    // previous values, which in a never-installed holder are empty.
    if (!h.installed) {
        Environment def = makeDefault();
        h.env.appDataDir = def.appDataDir;
        h.env.documentsDir = def.documentsDir;
        h.env.configDir = def.configDir;
        h.env.defaultsFile = def.defaultsFile;
        h.env.tempDir = def.tempDir;
        h.installed = true;
    }
    return h.env;
}

void Environment::installDefault()
{
    Environment env = makeDefault();
    // Only a normal run keeps a cache on disk (a lazily made default, as in tests, does not).
    env.cacheDir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    // Documents always exists, as on the phone; the app creates its folders directly inside it.
    QDir().mkpath(env.documentsDir);
    install(env);
}

void Environment::install(const Environment &env)
{
    Holder &h = holder();
    std::lock_guard lock(installMutex());
    h.env.appDataDir = env.appDataDir;
    h.env.documentsDir = env.documentsDir;
    h.env.configDir = env.configDir;
    h.env.defaultsFile = env.defaultsFile;
    h.env.tempDir = env.tempDir;
    h.env.cacheDir = env.cacheDir;
    h.env.localeId = env.localeId;
    h.env.timeZoneId = env.timeZoneId;
    h.env.now = env.now;
    h.env.containerDir = env.containerDir;
    // Installing current() into itself would read and write the same map; skipping this step
    // leaves the backends untouched.
    if (&env != &h.env) {
        std::unique_lock block(backendMutex());
        for (const auto &[type, backend] : env.m_backends)
            h.env.m_backends[type] = backend;
    }
    h.installed = true;
}

void Environment::clearBackends()
{
    std::unique_lock lock(backendMutex());
    m_backends.clear();
}

void Environment::setBackend(std::type_index type, std::shared_ptr<void> backend)
{
    std::unique_lock lock(backendMutex());
    // A null backend removes the entry, so get<T>() then returns null.
    if (backend)
        m_backends[type] = std::move(backend);
    else
        m_backends.erase(type);
}

std::shared_ptr<void> Environment::backend(std::type_index type) const
{
    std::shared_lock lock(backendMutex());
    auto it = m_backends.find(type);
    return it == m_backends.end() ? nullptr : it->second;
}

QDateTime Environment::currentDateTime() const
{
    // A test can set now to fix the clock; without it the system clock is read.
    if (now)
        return now();
    return QDateTime::currentDateTime();
}

QTimeZone Environment::timeZone() const
{
    // An unknown zone id falls back to the system zone instead of producing an invalid QTimeZone.
    if (!timeZoneId.isEmpty()) {
        QTimeZone tz(timeZoneId.toUtf8());
        if (tz.isValid())
            return tz;
    }
    return QTimeZone::systemTimeZone();
}

QString Environment::effectiveLocaleId() const
{
    if (!localeId.isEmpty())
        return localeId;
    const QString name = QLocale::system().name();
    // Qt's "C" locale has no ICU counterpart, so POSIX English is used.
    if (name.isEmpty() || name == QLatin1String("C"))
        return QStringLiteral("en_US_POSIX");
    return name;
}

} // namespace foundation
