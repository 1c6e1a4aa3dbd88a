/*
 * Loads, changes and writes the JSON record of what the iCloud mirror fetched. The record is keyed
 * first by local folder path relative to Documents, then by container name. load reads the whole
 * file, discards it when its version or container identity differ, and filters out entries whose
 * names are not plain; save writes it whole through QSaveFile. update ties these together under
 * one process-wide mutex, so each change is a read-modify-write with no other change in between.
 * The static helpers map a local mirror folder to its container folder and to a record key;
 * containerNameOfRow answers for a single row without the lock.
 */
#include "icloud/MirrorRecord.h"

#include "platform/foundation/Environment.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/SafeName.h"
#include "platform/ubiquity/UbiquityContainer.h"
#include "shared/FixedFolders.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <sys/stat.h>

namespace {

// A stored record of any other version is ignored by load, and the record starts anew.
constexpr int kVersion = 2;
// Far above what the mirror records of a container.
constexpr qint64 kMaxRecordBytes = 64 << 20;

QString recordPath()
{
    return foundation::Environment::current().appDataDir + QStringLiteral("/icloud-mirror.json");
}

// A folder stores only its local name and the flag. A file stores both sizes as JSON numbers and
// both nanosecond times as decimal strings, since a double cannot hold every 64-bit nanosecond
// count exactly.
QJsonObject toJson(const MirrorRecord::Fetched &f)
{
    QJsonObject o{{QStringLiteral("local"), f.local}};
    if (f.folder) {
        o.insert(QStringLiteral("folder"), true);
    } else {
        o.insert(QStringLiteral("size"), double(f.size));
        o.insert(QStringLiteral("modified"), QString::number(f.modifiedNs));
        o.insert(QStringLiteral("sourceSize"), double(f.sourceSize));
        o.insert(QStringLiteral("sourceModified"), QString::number(f.sourceModifiedNs));
    }
    return o;
}

// A missing size reads as -1, and a missing or non-numeric time string reads as 0 through
// toLongLong.
MirrorRecord::Fetched fromJson(const QJsonObject &o)
{
    MirrorRecord::Fetched f;
    f.local = o.value(QStringLiteral("local")).toString();
    f.folder = o.value(QStringLiteral("folder")).toBool();
    f.size = qint64(o.value(QStringLiteral("size")).toDouble(-1));
    f.modifiedNs = o.value(QStringLiteral("modified")).toString().toLongLong();
    f.sourceSize = qint64(o.value(QStringLiteral("sourceSize")).toDouble(-1));
    f.sourceModifiedNs = o.value(QStringLiteral("sourceModified")).toString().toLongLong();
    return f;
}

// One plain, visible name inside folder: what the mirror itself writes and fetches.
bool plainName(const QString &folder, const QString &name)
{
    // Hidden names are refused, as well as anything safeJoin rejects.
    return !name.startsWith(u'.') && foundation::safeJoin(folder, name).ok;
}

// Formats device and inode in hex joined by '-', e.g. device 0x2a and inode 0x1f3 give "2a-1f3".
// Empty when path is empty or stat fails. stat follows links, so a linked folder is identified by
// its target.
QString deviceAndInode(const QString &path)
{
    struct stat st;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QString();
    return QStringLiteral("%1-%2").arg(quint64(st.st_dev), 0, 16).arg(quint64(st.st_ino), 0, 16);
}

} // namespace

QMutex &MirrorRecord::mutex()
{
    // A function-local static, created once even under concurrent first calls and shared by every
    // user of the record.
    static QMutex mutex;
    return mutex;
}

QString MirrorRecord::containerIdentity()
{
    const QString container = deviceAndInode(ubiquity::containerPath());
    const QString documents = deviceAndInode(ubiquity::documentsPath());
    // Both parts must resolve. A container or Documents folder replaced by another gets a new
    // identity, which makes load start anew.
    return container.isEmpty() || documents.isEmpty() ? QString() : container + u'/' + documents;
}

QString MirrorRecord::keyOf(const QString &localFolder)
{
    // Relative to the fixed Documents folder, so a folder Talks below it gives the key "Talks".
    return QDir(FixedFolders::documents()).relativeFilePath(QDir::cleanPath(localFolder));
}

QString MirrorRecord::containerFolderOf(const QString &localFolder)
{
    const QString documents = ubiquity::documentsPath();
    if (documents.isEmpty() || !FixedFolders::isInside(localFolder, FixedFolders::ICloudMirror))
        return QString();
    const QString mirror = FixedFolders::pathOf(FixedFolders::ICloudMirror);
    const QString relative = QDir(mirror).relativeFilePath(QDir::cleanPath(localFolder));
    // The mirror folder itself maps to the container's Documents. A sub-folder maps to the same
    // sub-path below it; a sub-path that safeJoin rejects gives empty.
    if (relative == u".")
        return documents;
    const foundation::SafeNameResult there = foundation::safeJoin(documents, relative, foundation::SubPath::Allow);
    return there.ok ? there.path : QString();
}

std::optional<QString> MirrorRecord::containerNameOfRow(const QString &localFolder, const QString &name)
{
    const QString container = containerFolderOf(localFolder);
    const foundation::SafeNameResult local = foundation::safeJoin(localFolder, name);
    if (container.isEmpty() || !local.ok)
        return std::nullopt;
    struct stat st;
    // A local folder is answered by names alone, without the record. It counts only when the
    // container has a real folder of that name, not a link.
    if (::lstat(QFile::encodeName(local.path).constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
        // Folders are mirrored under their own names.
        const foundation::SafeNameResult there = foundation::safeJoin(container, name);
        if (there.ok && ::lstat(QFile::encodeName(there.path).constData(), &st) == 0 && S_ISDIR(st.st_mode))
            return name;
        return std::nullopt;
    }
    // A file is looked up in a fresh load taken without the lock, since save replaces the file
    // whole.
    return load(containerIdentity()).containerNameOf(keyOf(localFolder), name);
}

MirrorRecord MirrorRecord::load(const QString &identity)
{
    MirrorRecord record;
    record.m_identity = identity;
    QJsonObject root;
    // An unreadable, missing or non-JSON file leaves root empty, so the version check below fails
    // and the record starts anew.
    if (const auto bytes = foundation::FileManager::defaultManager().readRegularFile(recordPath(), kMaxRecordBytes))
        root = QJsonDocument::fromJson(*bytes).object();
    // An empty identity also starts anew, so nothing is ever taken as fetched without a container.
    if (identity.isEmpty() || root.value(QStringLiteral("version")).toInt() != kVersion
        || root.value(QStringLiteral("container")).toString() != identity) {
        record.m_startedAnew = true;
        return record;
    }
    const QJsonObject folders = root.value(QStringLiteral("folders")).toObject();
    for (auto f = folders.begin(); f != folders.end(); ++f) {
        Folder entries;
        const QString local = FixedFolders::documents() + u'/' + f.key();
        // When a key maps to no container folder, every entry of that folder is dropped. The empty
        // folder is still inserted, but save skips it.
        const QString container = containerFolderOf(local);
        const QJsonObject names = f.value().toObject();
        for (auto n = names.begin(); n != names.end(); ++n) {
            const Fetched fetched = fromJson(n.value().toObject());
            if (!container.isEmpty() && plainName(container, n.key()) && plainName(local, fetched.local))
                entries.insert(n.key(), fetched);
        }
        record.m_folders.insert(f.key(), entries);
    }
    return record;
}

void MirrorRecord::update(const std::function<void(MirrorRecord &)> &change)
{
    // The lock spans load, change and save. Without it, two concurrent changes could both read the
    // old record and one would lose the other's entry.
    QMutexLocker lock(&mutex());
    const QString identity = containerIdentity();
    // Without a container, change is never called, so callers need a default outcome for that
    // case.
    if (identity.isEmpty())
        return;
    MirrorRecord record = load(identity);
    change(record);
    record.save();
}

bool MirrorRecord::save() const
{
    QJsonObject folders;
    for (auto f = m_folders.cbegin(); f != m_folders.cend(); ++f) {
        // Folders left empty are not written, so forgetting every entry of a folder removes its
        // key from the file.
        if (f->isEmpty())
            continue;
        QJsonObject names;
        for (auto n = f->cbegin(); n != f->cend(); ++n)
            names.insert(n.key(), toJson(*n));
        folders.insert(f.key(), names);
    }
    const QJsonObject root{{QStringLiteral("version"), kVersion},
                           {QStringLiteral("container"), m_identity},
                           {QStringLiteral("folders"), folders}};
    // QSaveFile writes a temporary file and renames it over the record on commit, so a reader sees
    // either the old record or the new one whole. A failed open or commit leaves the old file and
    // returns false.
    QSaveFile file(recordPath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
    return file.commit();
}

void MirrorRecord::setFolder(const QString &key, const Folder &entries)
{
    m_folders.insert(key, entries);
}

std::optional<QString> MirrorRecord::containerNameOf(const QString &key, const QString &local) const
{
    const auto folder = m_folders.constFind(key);
    if (folder == m_folders.cend())
        return std::nullopt;
    // Linear search by local name, skipping folder entries. setEntry removes other entries with
    // the same local name, so at most one match remains after it.
    for (auto it = folder->cbegin(); it != folder->cend(); ++it)
        if (!it->folder && it->local == local)
            return it.key();
    return std::nullopt;
}

void MirrorRecord::setEntry(const QString &key, const QString &containerName, const Fetched &fetched)
{
    // operator[] creates the folder when the key is new.
    Folder &folder = m_folders[key];
    // Drops every other container name that pointed at the same local entry, e.g. an old
    // "Talk.m4a" mapping once the copy is recorded under "Talk 1.m4a". insert then replaces any
    // previous entry for containerName.
    for (auto it = folder.begin(); it != folder.end();) {
        if (it.key() != containerName && it->local == fetched.local)
            it = folder.erase(it);
        else
            ++it;
    }
    folder.insert(containerName, fetched);
}

void MirrorRecord::forgetTree(const QString &key)
{
    // Matching on key plus '/' keeps a sibling such as "Talks2" when "Talks" is forgotten.
    const QString prefix = key + u'/';
    for (auto it = m_folders.begin(); it != m_folders.end();) {
        if (it.key() == key || it.key().startsWith(prefix))
            it = m_folders.erase(it);
        else
            ++it;
    }
}
