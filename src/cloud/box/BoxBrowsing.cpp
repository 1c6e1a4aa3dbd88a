/*
 * Drives a services::BoxFiles client for one browser. Every request captures a QPointer to this
 * object, and an answer that arrives after the object is gone is dropped. The ids of the listing
 * and the download are kept so they can be cancelled, and are reset once their answer arrives.
 * Without a client, list and download answer a queued failure, while folderInfo, createFolder and
 * deleteItem answer nothing. uploadSequence sends files one at a time, while importFiles starts
 * them all at once.
 */
#include "cloud/box/BoxBrowsing.h"

#include "cloud/CloudDownloads.h"
#include "cloud/CloudUploadSequence.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "shared/FreeName.h"

#include <QTimer>

#include <algorithm>
#include <cerrno>

using services::BoxError;
using services::BoxItem;

BoxBrowsing::BoxBrowsing(services::BoxFiles *client, QObject *parent)
    : QObject(parent)
    , m_client(client)
{
}

BoxBrowsing::~BoxBrowsing()
{
    cancelListing();
}

void BoxBrowsing::folderInfo(const QString &folderId, std::function<void(bool, const BoxItem &)> done)
{
    // Without a client, done is never called.
    if (!m_client)
        return;
    QPointer<BoxBrowsing> self(this);
    m_client->folderInfo(folderId, [self, done](const BoxItem &folder, const BoxError &error) {
        if (self)
            done(error.ok(), folder);
    });
}

void BoxBrowsing::list(const QString &folderId, std::function<void(bool, const QList<BoxItem> &, bool)> done)
{
    // Any earlier listing is cancelled first, so only the latest folder's answer reaches done.
    cancelListing();
    if (!m_client) {
        // The failure is queued so that done runs after list has returned, the same as a real
        // answer.
        QMetaObject::invokeMethod(
            this, [done] { done(false, {}, false); }, Qt::QueuedConnection);
        return;
    }
    QPointer<BoxBrowsing> self(this);
    m_listing = m_client->folderItems(folderId, [self, done](const QList<BoxItem> &items, const BoxError &error) {
        if (!self)
            return;
        // The id is cleared before done runs because done may start a new listing. Clearing it
        // afterwards would wipe that listing's id and leave it impossible to cancel.
        self->m_listing = 0;
        // Items are passed on only on success; the incomplete flag is passed on either way.
        done(error.ok(), error.ok() ? items : QList<BoxItem>(), error.incomplete);
    });
}

void BoxBrowsing::cancelListing()
{
    if (m_listing && m_client)
        m_client->cancel(m_listing);
    m_listing = 0;
}

void BoxBrowsing::download(const BoxItem &file, const QString &localFolder, std::function<void(const Download &)> done,
                           std::function<void(float)> progress)
{
    // A refused name or a missing client is answered, queued, before anything is asked of the
    // service.
    if (const auto refused = CloudBrowsing::refusal(localFolder, file.name, !m_client.isNull())) {
        QMetaObject::invokeMethod(
            this, [done, result = *refused] { done(result); }, Qt::QueuedConnection);
        return;
    }
    // A taken name is kept: the file goes under the first free "name n.ext".
    const QString name = file.name;
    // The service calls this with its temporary file. Each candidate name is tried with a move.
    // EEXIST marks the name taken and the next is tried; any other error stops the search.
    auto place = [localFolder, name](const QString &temp, QString *error) {
        const auto &fm = foundation::FileManager::defaultManager();
        foundation::FileError failure;
        const QString path = FreeName::place(localFolder, name, QStringLiteral(" "), 0, [&](const QString &candidate) {
            if (fm.moveItem(temp, candidate, &failure))
                return FreeName::Attempt::Placed;
            return failure.code == EEXIST ? FreeName::Attempt::Taken : FreeName::Attempt::Failed;
        });
        // An empty path means no name worked. The last move failure's message is reported, or "no
        // free name" when there was none.
        if (path.isEmpty() && error)
            *error = failure.message.isEmpty() ? QStringLiteral("no free name") : failure.message;
        return path;
    };
    QPointer<BoxBrowsing> self(this);
    m_download = m_client->downloadFile(
        file.id, file.size, localFolder, file.name, place,
        [self, name, done](const QString &localPath, const BoxError &error) {
            if (!self)
                return;
            // The id is cleared before done so that a later cancelDownload does not cancel a
            // finished transfer.
            self->m_download = 0;
            done(CloudBrowsing::finished(name, error.ok(), CloudBrowsing::causeOf(error.kind), localPath, error.message));
        },
        CloudBrowsing::fractionOf(progress));
}

void BoxBrowsing::cancelDownload()
{
    if (m_client && m_download)
        m_client->cancel(m_download);
    m_download = 0;
}

CloudUploadSequence *BoxBrowsing::uploadSequence(const QStringList &paths, const QString &folderId,
                                                 std::function<void(const BoxItem &)> stored, QObject *parent)
{
    // The sequence gets a guarded pointer to the client, and its lambda does not capture this, so
    // it does not depend on this object staying alive.
    QPointer<services::BoxFiles> client = m_client;
    return new CloudUploadSequence(
        paths,
        CloudBrowsing::uploadingWith(client,
                                     [folderId, stored](services::BoxFiles &c, const QString &path,
                                                        CloudUploadSequence::Done done,
                                                        CloudUploadSequence::Progress progress) {
                                         return c.uploadFile(
                                             path, folderId, foundation::Paths::lastComponent(path),
                                             [done, stored](const BoxItem &item, const BoxError &error) {
                                                 // stored runs only for a file Box kept, and before
                                                 // done lets the sequence move on.
                                                 if (error.ok() && stored)
                                                     stored(item);
                                                 done(error.ok(), error.message);
                                             },
                                             progress);
                                     }),
        parent);
}

void BoxBrowsing::importFiles(const QList<QUrl> &files, const QString &folderId, ImportDone done)
{
    QPointer<BoxBrowsing> self(this);
    for (const QUrl &file : files) {
        // With no client, every URL is refused the same way as a non-local one.
        if (!file.isLocalFile() || !m_client) {
            BoxError refused;
            refused.kind = BoxError::Kind::Local;
            refused.message = QStringLiteral("not a local file");
            // The refusal is queued so it arrives after importFiles returns. The timer is bound to
            // this, so it does not fire once the object is gone.
            QTimer::singleShot(0, this, [done, file, refused] { done(file, {}, refused); });
            continue;
        }
        const QString path = file.toLocalFile();
        m_client->uploadFile(path, folderId, foundation::Paths::lastComponent(path),
                             [self, done, file](const BoxItem &item, const BoxError &error) {
                                 if (self)
                                     done(file, item, error);
                             });
    }
}

void BoxBrowsing::createFolder(const QString &name, const QString &parentId,
                               std::function<void(bool, const QString &)> done)
{
    if (!m_client)
        return;
    QPointer<BoxBrowsing> self(this);
    m_client->createFolder(name, parentId, [self, done](const BoxItem &, const BoxError &error) {
        if (self)
            done(error.ok(), error.message);
    });
}

void BoxBrowsing::deleteItem(const BoxItem &item, std::function<void(bool)> done)
{
    // Items of kind Other, or a missing client, mean done is never called.
    if (!m_client || item.kind == BoxItem::Kind::Other)
        return;
    QPointer<BoxBrowsing> self(this);
    m_client->deleteItem(item.kind, item.id, [self, done](const BoxError &error) {
        if (self)
            done(error.ok());
    });
}

QString BoxBrowsing::sizeText(qint64 bytes)
{
    // Negative sizes count as zero. 1572864 bytes give 1.5, so "1.5 MB"; 512000 bytes give 0.488
    // MB, so "500.0 KB"; 0 gives "0.0 KB".
    const float megabytes = float(std::max<qint64>(0, bytes)) * (1.0f / 1048576.0f);
    if (megabytes >= 1.0f)
        return QString::asprintf("%0.1f MB", double(megabytes));
    return QString::asprintf("%0.1f KB", double(megabytes * 1024.0f));
}
