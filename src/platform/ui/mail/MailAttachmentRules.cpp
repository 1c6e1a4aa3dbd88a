/*
 * Sizes attachment files from the file manager's attributes and derives an application MIME type
 * from the file extension.
 */
#include "platform/ui/mail/MailAttachmentRules.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"

namespace ui::MailAttachmentRules {

double fileSizeInMegabytes(const QString &path)
{
    const auto attributes = foundation::FileManager::defaultManager().attributesOfItem(path);
    // Divides by 1 << 20 = 1,048,576, so a 5,242,880-byte file is 5.0. A file without attributes
    // counts as 0.
    return attributes ? double(attributes->size) / double(1 << 20) : 0.0;
}

bool exceedsLimit(const QStringList &paths, double limitMegabytes)
{
    double total = 0;
    for (const QString &path : paths) {
        total += fileSizeInMegabytes(path);
        // The test is strictly greater, so files totalling exactly the limit do not exceed it.
        if (total > limitMegabytes)
            return true;
    }
    return false;
}

QString applicationMimeType(const QString &fileName)
{
    const QString extension = foundation::Paths::pathExtension(fileName);
    return extension.isEmpty() ? QStringLiteral("application/octet-stream") : QStringLiteral("application/") + extension;
}

} // namespace ui::MailAttachmentRules
