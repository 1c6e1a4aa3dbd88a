/*
 * Looks up display text by id through qtTrId, falling back to the id itself, and installs every
 * .qm translation table found under the ":/i18n" resource folder into the running application. A
 * table is recorded only once it both loads and installs, so a later call adds only tables not
 * installed before.
 */
#include "platform/foundation/Localization.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QSet>
#include <QTranslator>

namespace foundation {

QString localized(const char *id)
{
    if (!id || !*id)
        return QString();
    const QString text = qtTrId(id);
    return text.isEmpty() ? QString::fromUtf8(id) : text;
}

QString localized(const QString &id)
{
    if (id.isEmpty())
        return QString();
    const QByteArray utf8 = id.toUtf8();
    const QString text = qtTrId(utf8.constData());
    return text.isEmpty() ? id : text;
}

bool loadLocalizationTable()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return false;
    // Files installed by any earlier call, kept across calls so that no table is installed twice.
    static QSet<QString> loaded;
    QDirIterator it(QStringLiteral(":/i18n"), {QStringLiteral("*.qm")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (loaded.contains(file))
            continue;
        // Parented to the application so an installed translator lives as long as it does; one
        // that fails to load or install is deleted at once.
        auto *translator = new QTranslator(app);
        if (translator->load(file) && QCoreApplication::installTranslator(translator)) {
            loaded.insert(file);
        } else {
            qWarning("Localisation table %s could not be loaded", qPrintable(file));
            delete translator;
        }
    }
    // True when at least one table has been installed by this call or an earlier one.
    return !loaded.isEmpty();
}

} // namespace foundation
