#pragma once

#include <QString>

namespace foundation {

// Text by id from the localisation table (qtTrId). A missing id shows the id itself.
QString localized(const char *id);
QString localized(const QString &id);
// Installs every table under ":/i18n" (one .qm per app area); called once at start and by
// tests. Answers false when none is found (ids then show as themselves). Safe to call again.
bool loadLocalizationTable();

} // namespace foundation
