#pragma once

#include <QString>

namespace archive {

// Free names beside existing entries. An entry of any kind (file, folder, link) takes a name.
// Both answer a candidate only: the writer and the extractor create it without replacing,
// so a name taken meanwhile is an error there, never an overwrite.

// "<folder>/<name>.zip", else "<name>1.zip", "<name>2.zip", ... (no separator).
QString freeArchivePath(const QString &folder, const QString &name);

// The archive's path without its extension, else that path plus " 1", " 2", ...
// ("Take.zip" -> "Take", then "Take 1").
QString freeExtractionFolder(const QString &archivePath);

} // namespace archive
