/*
 * Keeps the list in memory and mirrors it to the user defaults: add() stores at once, while
 * remove() and edits through paths() change only memory until store() runs.
 */
#include "shared/RecentFiles.h"

#include "platform/foundation/UserDefaults.h"
#include "shared/SettingsKeys.h"

#include <QVariant>

void RecentFiles::load()
{
    // mid(0, kLimit) trims a stored list longer than the limit.
    m_paths = foundation::UserDefaults::standard().stringArrayForKey(SettingsKeys::RecentArray).mid(0, kLimit);
}

void RecentFiles::add(const QString &path)
{
    m_paths.removeAll(path);
    m_paths.prepend(path);
    while (m_paths.size() > kLimit)
        m_paths.removeLast();
    store();
}

void RecentFiles::remove(const QString &path, const QStringList &below)
{
    m_paths.removeOne(path);
    for (const QString &entry : below)
        m_paths.removeAll(entry);
}

void RecentFiles::store() const
{
    auto &defaults = foundation::UserDefaults::standard();
    defaults.setObject(SettingsKeys::RecentArray, QVariant(QVariantList(m_paths.begin(), m_paths.end())));
    defaults.synchronize();
}
