#pragma once

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QString>

// The thumbnails of Box items, in memory only, by "<user id>_<item id>".
class BOXSampleThumbnailsHelper {
public:
    static BOXSampleThumbnailsHelper &sharedInstance();

    void storeThumbnailForItemWithID(const QString &itemId, const QString &userId, const QImage &thumbnail);
    // A null image when none is kept.
    QImage thumbnailForItemWithID(const QString &itemId, const QString &userId) const;
    // Pictures and videos, by the name's extension.
    bool shouldDownloadThumbnailForItemWithName(const QString &name) const;
    static QString keyForItemID(const QString &itemId, const QString &userId);
    // A user who logs out leaves none of their pictures behind.
    void removeThumbnailsOfUser(const QString &userId);

private:
    BOXSampleThumbnailsHelper() = default;
    mutable QMutex m_lock;
    QHash<QString, QImage> m_thumbnailCache;
};
