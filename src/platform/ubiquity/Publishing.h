#pragma once

#include "platform/foundation/FileManager.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace ubiquity {

// A public link to an item of the container, valid until expirationDate.
struct PublishedLink {
    QUrl url;
    QDateTime expirationDate;
};

// Makes public links to items of the container (a sync service's sharing API, say). Called
// on a worker thread; may block.
class PublishingService {
public:
    virtual ~PublishingService() = default;
    // Nothing, with *error set, when no link could be made.
    virtual std::optional<PublishedLink> publish(const QString &path, foundation::FileError *error) = 0;
};

// What answers when no service is installed: an error and no link. A container folder kept in
// sync on the desktop has no public address of its own, so no link is made up.
class NoPublishingService : public PublishingService {
public:
    std::optional<PublishedLink> publish(const QString &path, foundation::FileError *error) override;
};

// The installed service (foundation::Environment), else a NoPublishingService.
std::shared_ptr<PublishingService> publishingService();

// A link for an item of the container. Fails for an item outside it or missing.
std::optional<PublishedLink> URLForPublishingUbiquitousItem(const QString &path, foundation::FileError *error = nullptr);

} // namespace ubiquity
