/*
 * Stores the mirror record as one JSON file in the app data folder, holding a version, the
 * container identity and a "folders" object. Each folder is keyed by its path relative to
 * Documents and maps container names to fetched entries. load uses the file only when both its
 * version and identity match, and otherwise returns an empty record marked as started anew. Times
 * are written as decimal strings because JSON numbers are doubles and would lose nanosecond
 * precision; sizes are written as doubles.
 */
#include "library/MirrorRecord.h"

#include "platform/foundation/Environment.h"
#include "platform/foundation/FileManager.h"
#include "platform/ubiquity/UbiquityContainer.h"
#include "shared/FixedFolders.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <sys/stat.h>

namespace {

constexpr int kVersion = 2;
// Far above what the mirror records of a container.
constexpr qint64 kMaxRecordBytes = 64 << 20;

QString recordPath()
{
    return foundation::Environment::current().appDataDir + QStringLiteral("/icloud-mirror.json");
}

QJsonObject toJson(const MirrorRecord::Fetched &f)
{
    // A folder entry stores only its local name and the flag. Sizes and times are written for
    // files only.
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

MirrorRecord::Fetched fromJson(const QJsonObject &o)
{
    MirrorRecord::Fetched f;
    f.local = o.value(QStringLiteral("local")).toString();
    f.folder = o.value(QStringLiteral("folder")).toBool();
    // Missing sizes come back as -1, the same as the struct default. Missing times come back as 0,
    // because an empty string parses to 0.
    f.size = qint64(o.value(QStringLiteral("size")).toDouble(-1));
    f.modifiedNs = o.value(QStringLiteral("modified")).toString().toLongLong();
    f.sourceSize = qint64(o.value(QStringLiteral("sourceSize")).toDouble(-1));
    f.sourceModifiedNs = o.value(QStringLiteral("sourceModified")).toString().toLongLong();
    return f;
}

QString deviceAndInode(const QString &path)
{
    struct stat st;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QString();
    // The identity is the device and inode in hexadecimal joined by a dash, for example device
    // 0x1000004 and inode 0x2a give "1000004-2a". It is empty for an empty path or when stat
    // fails.
    return QStringLiteral("%1-%2").arg(quint64(st.st_dev), 0, 16).arg(quint64(st.st_ino), 0, 16);
}

} // namespace

QString MirrorRecord::containerIdentity()
{
    const QString container = deviceAndInode(ubiquity::containerPath());
    const QString documents = deviceAndInode(ubiquity::documentsPath());
    return container.isEmpty() || documents.isEmpty() ? QString() : container + u'/' + documents;
}

QString MirrorRecord::keyOf(const QString &localFolder)
{
    return QDir(FixedFolders::documents()).relativeFilePath(QDir::cleanPath(localFolder));
}

MirrorRecord MirrorRecord::load(const QString &identity)
{
    MirrorRecord record;
    record.m_identity = identity;
    QJsonObject root;
    if (const auto bytes = foundation::FileManager::defaultManager().readRegularFile(recordPath(), kMaxRecordBytes))
        root = QJsonDocument::fromJson(*bytes).object();
    // A missing or unreadable file leaves root empty, so its version reads as 0 and the record
    // starts anew. An empty identity also starts anew, even when a file exists.
    if (identity.isEmpty() || root.value(QStringLiteral("version")).toInt() != kVersion
        || root.value(QStringLiteral("container")).toString() != identity) {
        record.m_startedAnew = true;
        return record;
    }
    const QJsonObject folders = root.value(QStringLiteral("folders")).toObject();
    for (auto f = folders.begin(); f != folders.end(); ++f) {
        Folder entries;
        const QJsonObject names = f.value().toObject();
        for (auto n = names.begin(); n != names.end(); ++n)
            entries.insert(n.key(), fromJson(n.value().toObject()));
        record.m_folders.insert(f.key(), entries);
    }
    return record;
}

bool MirrorRecord::save() const
{
    QJsonObject folders;
    for (auto f = m_folders.cbegin(); f != m_folders.cend(); ++f) {
        // Empty folders are left out of the file.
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
    QSaveFile file(recordPath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
    // QSaveFile writes to a temporary file and renames it into place only on commit. If open or
    // commit fails, the previous record stays untouched and the result is false.
    return file.commit();
}

void MirrorRecord::setFolder(const QString &key, const Folder &entries)
{
    m_folders.insert(key, entries);
}

void MirrorRecord::forgetTree(const QString &key)
{
    // The slash keeps "a" from matching "ab" while still removing "a/b" and anything deeper.
    const QString prefix = key + u'/';
    for (auto it = m_folders.begin(); it != m_folders.end();) {
        if (it.key() == key || it.key().startsWith(prefix))
            it = m_folders.erase(it);
        else
            ++it;
    }
}
