#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>

namespace foundation {

// The replaceable backends of the platform. The app installs the real ones at start
// (Environment::installDefault); a test installs a temporary home and fakes.
//
// Backends of other platform areas (keychain, audio devices, mail, URL opener, service
// endpoints) are kept by type through set<T>() / get<T>(), so this layer knows none of them.
class Environment {
public:
    // Folder that holds "Documents" (the app data folder), the user-defaults file and the
    // temporary folder used by this process.
    QString appDataDir;
    QString documentsDir; // appDataDir + "/Documents" unless set otherwise
    QString configDir;    // where the user-defaults file lives
    QString defaultsFile; // configDir + "/defaults.json" unless set otherwise
    QString tempDir;      // this process's temporary folder; empty: one made below cacheDir
    QString cacheDir;     // the app's cache folder; empty: nothing is cached on disk

    // ICU locale id ("en_US") and time zone id ("Europe/Berlin"); empty means the system's.
    QString localeId;
    QString timeZoneId;

    // Clock; defaults to the system clock.
    std::function<QDateTime()> now;

    // Folder that stands in for the iCloud container; empty means no container.
    QString containerDir;

    // The current environment. Never null: a default one is made on first use.
    static Environment &current();

    // Installs the real backends for a normal run: Qt's AppDataLocation and AppConfigLocation,
    // the system locale, zone and clock. Called once by main().
    static void installDefault();

    // Replaces the current environment (tests). Typed backends are kept: those of env are
    // added to (and replace) the installed ones; clearBackends() drops them.
    static void install(const Environment &env);

    // Typed backends of other areas.
    // Thread-safe; set(nullptr) removes the backend of that type.
    template <class T>
    void set(std::shared_ptr<T> backend)
    {
        setBackend(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(backend)));
    }
    template <class T>
    std::shared_ptr<T> get() const
    {
        return std::static_pointer_cast<T>(backend(std::type_index(typeid(T))));
    }
    void clearBackends();

    // Derived helpers.
    QDateTime currentDateTime() const; // now() or the system clock
    QTimeZone timeZone() const;        // timeZoneId or the system zone
    QString effectiveLocaleId() const; // localeId or the system locale's ICU id

private:
    void setBackend(std::type_index type, std::shared_ptr<void> backend);
    std::shared_ptr<void> backend(std::type_index type) const;
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_backends;
};

} // namespace foundation
