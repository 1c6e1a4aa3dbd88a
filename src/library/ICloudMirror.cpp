#include "library/ICloudMirror.h"

#include "icloud/iCloud.h"
#include "icloud/MirrorRecord.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/SafeName.h"
#include "platform/ubiquity/FileCoordinator.h"
#include "platform/ubiquity/MetadataQuery.h"
#include "platform/ubiquity/SyncNames.h"
#include "platform/ubiquity/UbiquityContainer.h"
#include "settings/SettingsModel.h"
#include "shared/FixedFolders.h"
#include "shared/FreeName.h"
#include "shared/Trash.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QSet>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

QByteArray enc(const QString &path)
{
    return QFile::encodeName(path);
}

// A container name the mirror may write: a plain, visible, whole document.
bool mirrorable(const QString &name)
{
    return ubiquity::classifyName(name).kind == ubiquity::NameKind::Document;
}

qint64 nanoseconds(const struct timespec &t)
{
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool regularFile(const QString &path, struct stat *st)
{
    return ::lstat(enc(path).constData(), st) == 0 && S_ISREG(st->st_mode);
}

// The local copy is as the mirror wrote it: nobody changed it here since.
bool unchangedCopy(const QString &path, const MirrorRecord::Fetched &fetched)
{
    struct stat st;
    return regularFile(path, &st) && qint64(st.st_size) == fetched.size && nanoseconds(st.st_mtim) == fetched.modifiedNs;
}

// Both are regular files with the same bytes (read in blocks, never whole).
bool sameContents(const QString &a, const QString &b)
{
    struct stat sa, sb;
    if (!regularFile(a, &sa) || !regularFile(b, &sb) || sa.st_size != sb.st_size)
        return false;
    const int fa = ::open(enc(a).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const int fb = ::open(enc(b).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    bool same = fa >= 0 && fb >= 0;
    std::vector<char> ba(1 << 20), bb(1 << 20);
    while (same) {
        const ssize_t na = ::read(fa, ba.data(), ba.size());
        if (na <= 0) {
            same = na == 0 && ::read(fb, bb.data(), 1) == 0;
            break;
        }
        ssize_t got = 0;
        while (got < na) {
            const ssize_t nb = ::read(fb, bb.data() + got, size_t(na - got));
            if (nb <= 0)
                break;
            got += nb;
        }
        same = got == na && std::equal(ba.data(), ba.data() + na, bb.data());
    }
    if (fa >= 0)
        ::close(fa);
    if (fb >= 0)
        ::close(fb);
    return same;
}

// What the container lists in the folder, as seen on the main thread.
struct Listed {
    enum Kind { File, Folder, Other };
    QString name;
    QString path;
    Kind kind = Other;
    bool whole = true; // a file some process is still writing or fetching is not
};

// The work for one local folder, off the main thread.
class FolderMirror {
public:
    FolderMirror(const QString &folder, std::function<void()> written)
        : m_folder(folder)
        , m_key(MirrorRecord::keyOf(folder))
        , m_written(std::move(written))
    {
    }

    bool run(const QList<Listed> &listed, const QString &identity)
    {
        if (identity.isEmpty())
            return false; // the container went meanwhile
        QMutexLocker lock(&MirrorRecord::mutex());
        m_record = MirrorRecord::load(identity);
        if (m_record.startedAnew())
            qDebug().noquote() << QStringLiteral(
                "iCloud mirror: a new record for this container; nothing is taken as fetched");
        const MirrorRecord::Folder was = m_record.folder(m_key);
        QSet<QString> names;
        for (const Listed &item : listed)
            names.insert(item.name);
        for (const MirrorRecord::Fetched &fetched : was)
            m_claimed.insert(fetched.local);
        MirrorRecord::Folder now;
        bool ok = true;
        for (const Listed &item : listed) {
            const auto prior = was.constFind(item.name);
            const MirrorRecord::Fetched *fetched = prior == was.cend() ? nullptr : &*prior;
            if (fetched && fetched->folder != (item.kind == Listed::Folder)) {
                // A file became a folder there, or a folder a file: the mirror's own copy goes.
                removeFetched(m_folder, m_key, *fetched);
                fetched = nullptr;
            }
            if (item.kind == Listed::Folder) {
                if (mirrorFolder(item.name))
                    now.insert(item.name, {item.name, true});
                continue;
            }
            if (item.kind == Listed::Other) {
                qDebug().noquote() << QStringLiteral("Error retrieveing document: %1 is not a file").arg(item.name);
                ok = false;
            } else if (!item.whole) {
                // Not fetched until whole; its earlier copy stays as it is.
            } else {
                MirrorRecord::Fetched copy;
                if (fetchFile(item, fetched, &copy)) {
                    now.insert(item.name, copy);
                    continue;
                }
                ok = false;
            }
            if (fetched)
                now.insert(item.name, *fetched);
        }
        // Entries the container no longer lists go only when every listed one was handled.
        for (auto it = was.cbegin(); it != was.cend(); ++it) {
            if (names.contains(it.key()))
                continue;
            if (ok)
                removeFetched(m_folder, m_key, *it);
            else
                now.insert(it.key(), *it);
        }
        m_record.setFolder(m_key, now);
        if (!identity.isEmpty())
            m_record.save();
        return ok;
    }

private:
    QString local(const QString &name) const { return m_folder + u'/' + name; }

    bool mirrorFolder(const QString &name)
    {
        const QString path = local(name);
        struct stat st;
        if (::lstat(enc(path).constData(), &st) == 0 && !S_ISDIR(st.st_mode)) {
            // A local file or link holds the name: it stays, and the folder is not mirrored.
            qDebug().noquote() << QStringLiteral(
                                      "iCloud mirror: %1 is kept; the container's folder of that name is not mirrored")
                                      .arg(name);
            return false;
        }
        foundation::FileError error;
        if (!foundation::FileManager::defaultManager().ensureRealDirectory(path, &error)) {
            qDebug().noquote() << QStringLiteral("Error retrieveing document: %1").arg(error.message);
            return false;
        }
        return true;
    }

    // Brings the document into the folder: over the mirror's own unchanged copy, under its name
    // when that is free, or under the first free "name n.ext"; a local file with the same bytes
    // is taken as the copy.
    bool fetchFile(const Listed &item, const MirrorRecord::Fetched *fetched, MirrorRecord::Fetched *copy)
    {
        struct stat source;
        if (!regularFile(item.path, &source)) {
            qDebug().noquote() << QStringLiteral("Error retrieveing document: %1 is not a file").arg(item.name);
            return false;
        }
        const qint64 sourceSize = qint64(source.st_size);
        const qint64 sourceModified = nanoseconds(source.st_mtim);
        const auto &fm = foundation::FileManager::defaultManager();
        foundation::FileError error;
        QString placed;
        if (fetched && !fetched->folder && unchangedCopy(local(fetched->local), *fetched)) {
            if (fetched->sourceSize == sourceSize && fetched->sourceModifiedNs == sourceModified) {
                *copy = *fetched;
                return true;
            }
            // Changed in the container: a whole new copy takes the place of the mirror's own.
            const QString target = local(fetched->local);
            const QString incoming = m_folder + u'/' + ubiquity::temporaryNameFor(fetched->local);
            if (!fm.copyFileContents(item.path, incoming, &error) || !unchangedCopy(target, *fetched)
                || !fm.replaceItem(target, incoming, &error)) {
                if (QFileInfo::exists(incoming) || QFileInfo(incoming).isSymLink())
                    fm.removeItem(incoming);
                qDebug().noquote() << QStringLiteral("Error retrieveing document: %1").arg(error.message);
                return false;
            }
            placed = target;
        } else {
            // The library's free-name rule; an entry already there with the same bytes (a take
            // handed to the container from here) is the copy, unless it stands for another name.
            for (int n = 0; n < 1000 && placed.isEmpty(); ++n) {
                const QString name = FreeName::candidate(item.name, QStringLiteral(" "), n);
                const foundation::SafeNameResult path = foundation::safeJoin(m_folder, name);
                if (!path.ok)
                    break;
                struct stat st;
                if (::lstat(enc(path.path).constData(), &st) == 0) {
                    if (!m_claimed.contains(name) && sameContents(path.path, item.path))
                        placed = path.path;
                    continue;
                }
                if (fm.copyFileContents(item.path, path.path, &error))
                    placed = path.path;
                else if (error.code != EEXIST)
                    break;
            }
            if (placed.isEmpty()) {
                qDebug().noquote() << QStringLiteral("Error retrieveing document: %1 %2").arg(item.name, error.message);
                return false;
            }
        }
        struct stat st;
        if (!regularFile(placed, &st))
            return false;
        *copy = {QFileInfo(placed).fileName(), false,      qint64(st.st_size),
                 nanoseconds(st.st_mtim),      sourceSize, sourceModified};
        m_claimed.insert(copy->local);
        if (m_written)
            m_written();
        return true;
    }

    // Removes what the mirror fetched and nobody changed here; a folder goes only once empty.
    void removeFetched(const QString &folder, const QString &key, const MirrorRecord::Fetched &fetched)
    {
        const auto &fm = foundation::FileManager::defaultManager();
        const QString path = folder + u'/' + fetched.local;
        if (!fetched.folder) {
            if (unchangedCopy(path, fetched))
                qDebug().noquote() << (fm.removeItemInside(FixedFolders::documents(), path) ? "done" : "failed");
            return;
        }
        struct stat st;
        const QString subKey = key + u'/' + fetched.local;
        if (::lstat(enc(path).constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
            const MirrorRecord::Folder inside = m_record.folder(subKey);
            for (const MirrorRecord::Fetched &entry : inside)
                removeFetched(path, subKey, entry);
            ::rmdir(enc(path).constData()); // only when nothing is left
        }
        m_record.forgetTree(subKey);
        if (m_written)
            m_written();
    }

    QString m_folder;
    QString m_key;
    std::function<void()> m_written;
    MirrorRecord m_record;
    QSet<QString> m_claimed; // local names that stand for a container name
};

} // namespace

void ICloudMirror::refresh(iCloud *cloud, const QString &localFolder, std::function<void()> changed,
                           std::function<void(bool)> done)
{
    const std::optional<QList<QUrl>> list = cloud->listCloudFiles();
    if (!list || list->isEmpty()) {
        if (done)
            done(false);
        return;
    }
    getCloudFile(cloud, *list, localFolder, std::move(changed), std::move(done));
}

void ICloudMirror::getCloudFile(iCloud *cloud, const QList<QUrl> &items, const QString &localFolder,
                                std::function<void()> changed, std::function<void(bool)> done)
{
    // Once the query has gathered, a document it does not know as whole (still being written
    // or fetched, or too new to be seen yet) waits for its next report.
    QHash<QString, bool> complete;
    ubiquity::MetadataQuery *query = cloud->query();
    const bool known = query && query->hasGathered();
    if (known)
        for (const ubiquity::MetadataItem &item : query->results())
            complete.insert(item.path, item.downloadingStatus == ubiquity::DownloadingStatus::Current);

    QList<Listed> listed;
    for (const QUrl &url : items) {
        Listed item;
        item.name = url.fileName();
        item.path = url.toLocalFile();
        if (!mirrorable(item.name) || !foundation::safeJoin(localFolder, item.name).ok)
            continue;
        struct stat st;
        if (::lstat(enc(item.path).constData(), &st) == 0)
            item.kind = S_ISDIR(st.st_mode) ? Listed::Folder : S_ISREG(st.st_mode) ? Listed::File : Listed::Other;
        item.whole = item.kind != Listed::File || !known || complete.value(item.path, false);
        listed.append(item);
    }
    const QString identity = MirrorRecord::containerIdentity();
    const QString folder = QDir::cleanPath(localFolder);
    auto written = [changed] {
        if (changed)
            foundation::Dispatch::mainAsync(changed);
    };
    foundation::Dispatch::globalAsync([folder, listed, identity, written, changed, done] {
        const bool ok = FolderMirror(folder, written).run(listed, identity);
        foundation::Dispatch::mainAsync([changed, done, ok] {
            if (changed)
                changed();
            if (done)
                done(ok);
        });
    });
}

qint64 ICloudMirror::entryCount(const QString &localFolder)
{
    const auto &fm = foundation::FileManager::defaultManager();
    const QStringList local = fm.contentsOfDirectory(localFolder);
    const QString there = MirrorRecord::containerFolderOf(localFolder);
    if (there.isEmpty() || !SettingsModel::iCloudSync())
        return local.size();
    QSet<QString> names(local.cbegin(), local.cend());
    for (const QString &name : fm.contentsOfDirectory(there))
        if (mirrorable(name))
            names.insert(name);
    return names.size();
}

void ICloudMirror::DeleteToFile(iCloud *cloud, const QString &localFolder, const QString &name)
{
    const std::optional<QString> document = MirrorRecord::containerNameOfRow(localFolder, name);
    if (!document)
        return; // only here: nothing of the container is its
    QPointer<iCloud> guard(cloud);
    cloud->deleteDocumentWithName(*document, [guard](const iCloudResult &error) {
        if (!error) {
            if (guard)
                guard->updateFiles();
        } else {
            qDebug().noquote() << QStringLiteral("Error deleting document: %1").arg(error->localizedDescription());
        }
    });
}

void ICloudMirror::renameDocument(iCloud *cloud, const QString &localFolder, const QString &document,
                                  const QString &oldName, const QString &newName)
{
    const QString key = MirrorRecord::keyOf(localFolder);
    cloud->renameOriginalDocument(document, newName, [key, document, oldName, newName](const iCloudResult &error) {
        // The record follows: the renamed entry is the copy of the document under its new name
        // (or, when the container kept its name, still of the document under the old one).
        foundation::Dispatch::globalAsync([key, document, oldName, newName, renamed = !error] {
            MirrorRecord::update([&](MirrorRecord &record) {
                MirrorRecord::Folder entries = record.folder(key);
                const auto it = entries.constFind(document);
                if (it == entries.cend() || it->folder || it->local != oldName)
                    return;
                MirrorRecord::Fetched fetched = *it;
                fetched.local = newName;
                if (renamed)
                    entries.remove(document);
                record.setFolder(key, entries);
                record.setEntry(key, renamed ? newName : document, fetched);
            });
        });
    });
}

void ICloudMirror::createFolder(iCloud *cloud, const QString &name)
{
    cloud->saveAndCloseDocumentWithName(name, QByteArray(), true, nullptr);
}

void ICloudMirror::sendPastedItem(const QString &sourcePath, const QString &destinationItemPath)
{
    if (!FixedFolders::isInside(destinationItemPath, FixedFolders::FirstLaunchCopy))
        return;
    const QString documents = ubiquity::documentsPath();
    if (documents.isEmpty())
        return;
    const foundation::SafeNameResult target = foundation::safeJoin(documents, QFileInfo(sourcePath).fileName());
    if (!target.ok)
        return;
    // Opened now, copied off the main thread: the file as pasted, even once a move took it away.
    const int fd = ubiquity::openRegularFile(sourcePath); // a folder or link sends nothing
    if (fd < 0)
        return;
    foundation::Dispatch::globalAsync([fd, path = target.path] {
        // A document of that name is replaced as the paste replaces its entry: kept in the trash.
        foundation::FileError error;
        if (!ubiquity::copyFileReplacing(fd, path, Trash::keepReplacedEntryOf(path), &error))
            qDebug().noquote() << QStringLiteral("iCloud: the pasted file was not sent: %1").arg(error.message);
        ::close(fd);
    });
}
