#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace media {

// The takes being written, listed in "takes-open.json" in Environment::cacheDir so that the next
// start can find what a killed run left. The recorder opens an entry when it creates a take and
// closes it when the take is complete. Thread-safe.
namespace TakeJournal {

void open(const QString &path);
void close(const QString &path);
// Paths still open (a run that ended without closing them).
QStringList openTakes();
// At start, before anything records: each open take that exists but holds no sound
// (takeHoldsSound) is handed to discard; then the journal is emptied. Answers the takes handed.
QStringList sweep(const std::function<void(const QString &path)> &discard);
// The journal file; empty when there is no cache folder.
QString file();

} // namespace TakeJournal

} // namespace media
