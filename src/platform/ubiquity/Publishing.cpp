/*
 * Answers public-link requests for container items. URLForPublishingUbiquitousItem accepts only an
 * existing non-link inside the container, other than the container itself, and passes its absolute
 * path to the service installed in the environment, or else to a shared fallback that fails with
 * ENOTSUP.
 */
#include "platform/ubiquity/Publishing.h"

#include "platform/foundation/Environment.h"
#include "platform/ubiquity/UbiquityContainer.h"

#include <QFileInfo>

#include <cerrno>

namespace ubiquity {

namespace {

// Sets error only when the caller asked for it and returns false, so each failure path stays
// short.
bool fail(foundation::FileError *error, int code, const QString &message)
{
    if (error)
        *error = {code, message};
    return false;
}

} // namespace

std::optional<PublishedLink> NoPublishingService::publish(const QString &path, foundation::FileError *error)
{
    fail(error, ENOTSUP,
         QStringLiteral("No public link can be made for “%1”: no sharing service is set up for the container")
             .arg(QFileInfo(path).fileName()));
    return std::nullopt;
}

std::shared_ptr<PublishingService> publishingService()
{
    if (auto service = foundation::Environment::current().get<PublishingService>())
        return service;
    // One fallback instance per process, made on first use when no service is installed.
    static const auto none = std::make_shared<NoPublishingService>();
    return none;
}

std::optional<PublishedLink> URLForPublishingUbiquitousItem(const QString &path, foundation::FileError *error)
{
    // Only items under the container can be published; the container root itself is refused.
    if (!isUbiquitousItem(path) || path == containerPath()) {
        fail(error, EINVAL, QStringLiteral("“%1” is not in the container").arg(QFileInfo(path).fileName()));
        return std::nullopt;
    }
    const QFileInfo info(path);
    if (!info.exists() || info.isSymLink()) {
        fail(error, ENOENT, QStringLiteral("“%1” does not exist").arg(info.fileName()));
        return std::nullopt;
    }
    return publishingService()->publish(info.absoluteFilePath(), error);
}

} // namespace ubiquity
