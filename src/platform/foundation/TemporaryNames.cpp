/*
 * Keeps a JSON journal of temporary paths in the cache folder; each entry is a path with the
 * device and inode of any user entries it may hold. reserve, willHold, discardable and release
 * each go through update, which rereads the file, applies one edit and rewrites it under one
 * process-wide mutex, then tells the observer. settle decides one leftover: moved back when its
 * inode matches a recorded one, otherwise removed or left. repairAtStart runs settle over the
 * whole journal and putBack over one name. TemporaryName holds one reserved path and, going away,
 * puts back or removes what sits there.
 */
#include "platform/foundation/TemporaryNames.h"

#include "platform/foundation/Environment.h"
#include "platform/foundation/FileManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace foundation {

namespace TemporaryNames {

namespace {

constexpr QLatin1StringView kPrefix(".murmelo-tmp-");
// A journal above 16 MiB is not read and so reads as empty.
constexpr qint64 kMaxJournalBytes = qint64(16) << 20;

// Serialises each read-edit-write of the journal within the process; the file is reread under it
// every time, so nothing is cached between calls.
QMutex &mutex()
{
    static QMutex m;
    return m;
}

// Identity of a user's entry that the temporary may hold; device and inode go to JSON as decimal
// strings, and one that does not parse reads back as 0.
struct Keep {
    QString original;
    quint64 device = 0;
    quint64 inode = 0;
};

struct Entry {
    QString path;
    QList<Keep> keeps;
};

// Always answers false, so callers can return it directly; error may be null.
bool fail(FileError *error, int code, const QString &path)
{
    if (error) {
        error->code = code;
        error->message = QStringLiteral("Could not make room for “%1”: %2")
                             .arg(QFileInfo(path).fileName(), QString::fromLocal8Bit(std::strerror(code)));
    }
    return false;
}

// The journal as stored; an unreadable or damaged one reads as empty. Opened without blocking
// and taken only when it is a regular file.
QList<Entry> readJournal(const QString &file)
{
    QList<Entry> entries;
    // O_NOFOLLOW makes a link at the journal's place fail to open, and O_NONBLOCK keeps a FIFO
    // there from blocking before S_ISREG rejects it.
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return entries;
    struct stat st;
    QByteArray bytes;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxJournalBytes) {
        bytes.resize(qsizetype(st.st_size));
        qsizetype done = 0;
        while (done < bytes.size()) {
            // EINTR is retried; an error or early end keeps what was read, and a truncated
            // document then fails to parse.
            const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
        }
        bytes.truncate(done);
    }
    ::close(fd);
    // Anything other than a JSON array yields no entries; objects without a path are skipped.
    for (const QJsonValue &v : QJsonDocument::fromJson(bytes).array()) {
        const QJsonObject o = v.toObject();
        Entry e;
        e.path = o.value(QLatin1String("path")).toString();
        if (e.path.isEmpty())
            continue;
        for (const QJsonValue &k : o.value(QLatin1String("keeps")).toArray()) {
            const QJsonObject ko = k.toObject();
            e.keeps.append({ko.value(QLatin1String("original")).toString(),
                            ko.value(QLatin1String("device")).toString().toULongLong(),
                            ko.value(QLatin1String("inode")).toString().toULongLong()});
        }
        entries.append(e);
    }
    return entries;
}

// Replaces the journal (a new file renamed over it). Synced only when it records a user's
// entry, the one thing a lost journal could cost after a power cut.
bool writeJournal(const QString &file, const QList<Entry> &entries, bool sync, int *code)
{
    const QByteArray path = QFile::encodeName(file);
    // No entries means no file; a file already gone counts as success.
    if (entries.isEmpty()) {
        if (::unlink(path.constData()) != 0 && errno != ENOENT) {
            *code = errno;
            return false;
        }
        return true;
    }
    QJsonArray array;
    for (const Entry &e : entries) {
        QJsonObject o{{QLatin1String("path"), e.path}};
        if (!e.keeps.isEmpty()) {
            QJsonArray keeps;
            for (const Keep &k : e.keeps)
                keeps.append(QJsonObject{{QLatin1String("original"), k.original},
                                         {QLatin1String("device"), QString::number(k.device)},
                                         {QLatin1String("inode"), QString::number(k.inode)}});
            o.insert(QLatin1String("keeps"), keeps);
        }
        array.append(o);
    }
    const QByteArray bytes = QJsonDocument(array).toJson(QJsonDocument::Compact);
    QDir().mkpath(QFileInfo(file).absolutePath());
    // Written beside the journal under a per-process name and renamed over it, so a reader sees
    // the old file or the new one, never a half-written one.
    const QByteArray next = path + ".new-" + QByteArray::number(::getpid());
    const int fd = ::open(next.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *code = errno;
        return false;
    }
    int err = 0;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : ENOSPC;
            break;
        }
        done += n;
    }
    if (!err && sync && ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && !err)
        err = errno;
    if (!err && ::rename(next.constData(), path.constData()) != 0)
        err = errno;
    // On any failure the new file goes and the old journal stays as it was.
    if (err) {
        ::unlink(next.constData());
        *code = err;
        return false;
    }
    return true;
}

// Absolute and without "." or "..", so relative and dotted spellings of a path find the same
// journal entry.
QString clean(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

qsizetype indexOf(const QList<Entry> &entries, const QString &path)
{
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (entries[i].path == path)
            return i;
    return -1;
}

std::function<void(Change, const QString &)> &observer()
{
    static std::function<void(Change, const QString &)> o;
    return o;
}

// Changes the journal entry of path under the lock; false (and *code) when it cannot be stored.
template <typename Edit>
bool update(const QString &path, Change what, bool sync, int *code, Edit &&edit)
{
    // Without a cache folder every change succeeds and nothing is stored.
    const QString file = journalFile();
    if (file.isEmpty())
        return true;
    {
        QMutexLocker lock(&mutex());
        QList<Entry> entries = readJournal(file);
        // The edit answers false when it changes nothing; then there is no write and no observer
        // call.
        if (!edit(entries, indexOf(entries, path)))
            return true; // nothing changed
        if (!writeJournal(file, entries, sync, code))
            return false;
    }
    // Called after the non-recursive mutex is released, so an observer may itself change the
    // journal.
    if (observer())
        observer()(what, path);
    return true;
}

} // namespace

bool isTemporaryName(const QString &name)
{
    return name.startsWith(kPrefix) && name.size() > kPrefix.size() && !name.contains(u'/');
}

bool isInsideTemporaryName(const QString &path)
{
    if (!path.contains(kPrefix))
        return false;
    for (const QString &part : path.split(u'/', Qt::SkipEmptyParts))
        if (isTemporaryName(part))
            return true;
    return false;
}

void setObserver(std::function<void(Change change, const QString &temporary)> o)
{
    observer() = std::move(o);
}

QString journalFile()
{
    const QString dir = Environment::current().cacheDir;
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/temporary-names.json");
}

QString reserve(const QString &folder, FileError *error)
{
    // Base 36 of a random 64-bit number, at most 13 characters; the folder is made absolute and
    // cleaned so later lookups match.
    const QString path = clean(folder) + u'/' + kPrefix + QString::number(QRandomGenerator::global()->generate64(), 36);
    int code = 0;
    // Not synced: losing a reserved entry loses only a leftover to clean, no user data. A path
    // already in the journal changes nothing and is still returned.
    const bool ok = update(path, Change::Reserved, false, &code, [&](QList<Entry> &entries, qsizetype at) {
        if (at >= 0)
            return false;
        entries.append({path, {}});
        return true;
    });
    if (!ok) {
        fail(error, code, folder);
        return QString();
    }
    return path;
}

bool willHold(const QString &temporary, const QString &original, FileError *error)
{
    struct stat st;
    // lstat, so a link's own identity is recorded; an original that does not exist fails with its
    // errno before the journal is touched.
    if (::lstat(QFile::encodeName(original).constData(), &st) != 0)
        return fail(error, errno, original);
    const QString path = clean(temporary);
    const Keep keep{clean(original), quint64(st.st_dev), quint64(st.st_ino)};
    int code = 0;
    // Synced, so the record is on disk before this answers true; a name not reserved here gets its
    // own entry.
    const bool ok = update(path, Change::WillHold, true, &code, [&](QList<Entry> &entries, qsizetype at) {
        if (at < 0) {
            entries.append({path, {}});
            at = entries.size() - 1;
        }
        entries[at].keeps.append(keep);
        return true;
    });
    return ok || fail(error, code, original);
}

void discardable(const QString &temporary)
{
    const QString path = clean(temporary);
    int code = 0;
    update(path, Change::Discardable, false, &code, [&](QList<Entry> &entries, qsizetype at) {
        // An unknown name or one without keeps is left as is; the entry itself stays, so a start
        // still removes what sits there.
        if (at < 0 || entries[at].keeps.isEmpty())
            return false;
        entries[at].keeps.clear();
        return true;
    });
}

void release(const QString &temporary)
{
    const QString path = clean(temporary);
    int code = 0;
    update(path, Change::Released, false, &code, [&](QList<Entry> &entries, qsizetype at) {
        if (at < 0)
            return false;
        // reserve and willHold add a path only when it is absent, so there is one entry per path
        // to remove.
        entries.removeAt(at);
        return true;
    });
}

namespace {

enum class Outcome { Gone, Removed, Restored, Displaced, Left };

// What becomes of one leftover: see repairAtStart. A temporary that holds a user's entry is
// never removed.
Outcome settle(const Entry &e, const std::function<bool(const QString &, const QString &)> &displaced,
               bool removeOthers, QString *original)
{
    const QByteArray path = QFile::encodeName(e.path);
    struct stat st;
    // Only an absolute path ending in a temporary name is touched; when lstat fails, there is
    // nothing to settle.
    if (!isTemporaryName(QFileInfo(e.path).fileName()) || !QFileInfo(e.path).isAbsolute()
        || ::lstat(path.constData(), &st) != 0)
        return Outcome::Gone; // nothing there (renamed into place), or not ours to touch
    const Keep *kept = nullptr;
    // Matching is by device and inode, so a new file written at the name does not count as the
    // user's entry.
    for (const Keep &k : e.keeps)
        if (k.device == quint64(st.st_dev) && k.inode == quint64(st.st_ino))
            kept = &k;
    if (!kept) {
        if (!removeOthers)
            return Outcome::Left;
        // When nothing recorded matches, the item is removed only in the start-up repair; putBack
        // leaves it.
        return FileManager::defaultManager().removeItem(e.path) ? Outcome::Removed : Outcome::Left;
    }
    *original = kept->original;
    // The original is reported whether or not the move works; when it fails, displaced, if given,
    // may move the entry elsewhere.
    if (foundation::renameNoReplace(path, QFile::encodeName(kept->original)) == 0)
        return Outcome::Restored;
    if (displaced && displaced(e.path, kept->original))
        return Outcome::Displaced;
    return Outcome::Left;
}

// A copy of the journal entry for path, taken under the lock; an empty Entry when absent or when
// there is no cache folder.
Entry entryOf(const QString &path)
{
    const QString file = journalFile();
    if (file.isEmpty())
        return {};
    QMutexLocker lock(&mutex());
    const QList<Entry> entries = readJournal(file);
    const qsizetype at = indexOf(entries, path);
    return at < 0 ? Entry{} : entries[at];
}

} // namespace

bool putBack(const QString &temporary)
{
    const Entry e = entryOf(clean(temporary));
    if (e.keeps.isEmpty())
        return false;
    QString original;
    // No displaced call and nothing removed: only a move back to the original, and only then is
    // the name released.
    const Outcome outcome = settle(e, {}, false, &original);
    if (outcome == Outcome::Restored)
        release(e.path);
    return outcome == Outcome::Restored;
}

bool holdsUsersEntry(const QString &temporary)
{
    const Entry e = entryOf(clean(temporary));
    struct stat st;
    // True only when what sits at the name now is one of the recorded entries, by device and
    // inode.
    if (e.keeps.isEmpty() || ::lstat(QFile::encodeName(e.path).constData(), &st) != 0)
        return false;
    for (const Keep &k : e.keeps)
        if (k.device == quint64(st.st_dev) && k.inode == quint64(st.st_ino))
            return true;
    return false;
}

Repair repairAtStart(const std::function<bool(const QString &temporary, const QString &original)> &displaced)
{
    Repair repair;
    const QString file = journalFile();
    if (file.isEmpty())
        return repair;
    // The journal is copied under the lock and settled without it, so the file system work and the
    // displaced call run unlocked.
    QList<Entry> entries;
    {
        QMutexLocker lock(&mutex());
        entries = readJournal(file);
    }
    QStringList handled;
    for (const Entry &e : entries) {
        QString original;
        switch (settle(e, displaced, true, &original)) {
        case Outcome::Gone:
            break;
        case Outcome::Removed:
            repair.removed << e.path;
            break;
        case Outcome::Restored:
            repair.restored << original;
            break;
        case Outcome::Displaced:
            repair.displaced << original;
            break;
        case Outcome::Left:
            repair.left << e.path;
            // Skips handled, so the entry stays in the journal for the next start.
            continue;
        }
        handled << e.path;
    }
    QMutexLocker lock(&mutex());
    // Reread under the lock so that entries added meanwhile survive; only handled paths go. A
    // failed write is ignored, and those entries are then settled again at the next start.
    QList<Entry> now = readJournal(file);
    now.removeIf([&](const Entry &e) { return handled.contains(e.path); });
    int code = 0;
    writeJournal(file, now, false, &code);
    return repair;
}

} // namespace TemporaryNames

TemporaryName::TemporaryName(const QString &folder)
{
    // On failure the path stays empty, so isValid is false and error tells why.
    m_path = TemporaryNames::reserve(folder, &m_error);
}

TemporaryName::~TemporaryName()
{
    remove();
}

// The source's path is emptied, so its destructor removes nothing.
TemporaryName::TemporaryName(TemporaryName &&other) noexcept
    : m_path(std::exchange(other.m_path, QString()))
    , m_error(other.m_error)
{
}

TemporaryName &TemporaryName::operator=(TemporaryName &&other) noexcept
{
    if (this != &other) {
        // A name already held is removed first, as its destructor would.
        remove();
        m_path = std::exchange(other.m_path, QString());
        m_error = other.m_error;
    }
    return *this;
}

QByteArray TemporaryName::nativePath() const
{
    return QFile::encodeName(m_path);
}

bool TemporaryName::willHold(const QString &original, FileError *error)
{
    return isValid() && TemporaryNames::willHold(m_path, original, error);
}

void TemporaryName::discardable()
{
    if (isValid())
        TemporaryNames::discardable(m_path);
}

void TemporaryName::release()
{
    if (isValid())
        TemporaryNames::release(std::exchange(m_path, QString()));
}

void TemporaryName::remove()
{
    if (!isValid())
        return;
    // A user's entry goes back to its place; where it cannot, the next start settles it.
    if (TemporaryNames::holdsUsersEntry(m_path)) {
        // putBack releases the name only when it moves the entry back; either way the path is
        // dropped here, so a failed move stays journalled.
        TemporaryNames::putBack(m_path);
        m_path.clear();
        return;
    }
    struct stat st;
    // Nothing at the name means it goes straight to release.
    if (::lstat(nativePath().constData(), &st) == 0 && !FileManager::defaultManager().removeItem(m_path)) {
        m_path.clear(); // stays in the journal: the next start tries again
        return;
    }
    release();
}

} // namespace foundation
