/*
 * Keeps Box thumbnails in one process-wide in-memory hash keyed by "<user>_<item>". Storing,
 * looking up and removing all lock the same mutex, so they can be called from different threads.
 * Removing a user's thumbnails works by that key prefix.
 */
#include "cloud/box/BOXSampleThumbnailsHelper.h"

#include <QFileInfo>
#include <QMutexLocker>

BOXSampleThumbnailsHelper &BOXSampleThumbnailsHelper::sharedInstance()
{
    static BOXSampleThumbnailsHelper instance; // made once, safely under concurrent first calls
    return instance;
}

QString BOXSampleThumbnailsHelper::keyForItemID(const QString &itemId, const QString &userId)
{
    // User "7" and item "42" give the key "7_42".
    return userId + QLatin1Char('_') + itemId;
}

void BOXSampleThumbnailsHelper::storeThumbnailForItemWithID(const QString &itemId, const QString &userId,
                                                            const QImage &thumbnail)
{
    QMutexLocker locker(&m_lock);
    m_thumbnailCache.insert(keyForItemID(itemId, userId), thumbnail);
}

QImage BOXSampleThumbnailsHelper::thumbnailForItemWithID(const QString &itemId, const QString &userId) const
{
    QMutexLocker locker(&m_lock);
    // A missing key gives a default, null QImage.
    return m_thumbnailCache.value(keyForItemID(itemId, userId));
}

bool BOXSampleThumbnailsHelper::shouldDownloadThumbnailForItemWithName(const QString &name) const
{
    static const QStringList kinds = {"png", "jpg", "jpeg", "gif", "tiff", "tif", "bmp", "avi", "m4v", "mov", "mp4"};
    // The suffix is lower-cased, so "Clip.MOV" matches. "a.tar.gz" is judged by "gz", and a name
    // without a dot has an empty suffix that never matches.
    return kinds.contains(QFileInfo(name).suffix().toLower());
}

void BOXSampleThumbnailsHelper::removeThumbnailsOfUser(const QString &userId)
{
    QMutexLocker locker(&m_lock);
    // The underscore keeps user "1" from removing the keys of user "12".
    const QString prefix = userId + QLatin1Char('_');
    m_thumbnailCache.removeIf(
        [&prefix](const QHash<QString, QImage>::iterator &it) { return it.key().startsWith(prefix); });
}
