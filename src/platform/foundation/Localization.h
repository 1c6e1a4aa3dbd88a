#pragma once

#include <QString>

namespace foundation {

// Text by id from the localisation table (qtTrId). A missing id shows the id itself.
QString localized(const char *id);
QString localized(const QString &id);
// Loads the bundle's table (":/i18n/murmelo_en.qm"); called once at start and by tests.
bool loadLocalizationTable();

} // namespace foundation
