/*
 * Builds the Download answers the browsers report. The checks run before a download starts and
 * after the service finishes, and their failure causes map to user-facing text. Byte counts from
 * the clients become progress fractions.
 */
#include "cloud/CloudBrowsing.h"

#include "cloud/CloudDownloads.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/VisibleName.h"

namespace CloudBrowsing {

std::optional<Download> refusal(const QString &localFolder, const QString &name, bool haveClient)
{
    // Cases: a good name with a client gives no refusal; a good name without a client gives Failed
    // "no client"; a bad name gives Refused with the check's reason, even when a client exists.
    const foundation::SafeNameResult target = CloudDownloads::localTarget(localFolder, name);
    if (target.ok && haveClient)
        return std::nullopt;
    Download result;
    result.name = name;
    result.outcome = target.ok ? Download::Outcome::Failed : Download::Outcome::Refused;
    result.message = target.ok ? QStringLiteral("no client") : target.reason;
    return result;
}

QString failureText(Cause cause, const QString &name)
{
    // Only a full disk and an unknown end get wording here; Other and UnsafeName fall through to
    // the empty string.
    switch (cause) {
    case Cause::DiskFull:
        return foundation::localized("cloud_download_disk_full").arg(foundation::visibleName(name));
    case Cause::UnknownEnd:
        return foundation::localized("cloud_download_end_unknown").arg(foundation::visibleName(name));
    case Cause::Other:
    case Cause::UnsafeName:
        break;
    }
    return QString();
}

Download finished(const QString &name, bool ok, Cause cause, const QString &localPath, const QString &message)
{
    Download result;
    result.name = name;
    if (ok) {
        result.outcome = Download::Outcome::Done;
        result.localPath = localPath;
    } else {
        // An unsafe name counts as refused, not failed, matching refusal(); the message stays with
        // the answer for logs.
        result.outcome = cause == Cause::UnsafeName ? Download::Outcome::Refused : Download::Outcome::Failed;
        result.message = message;
        result.said = failureText(cause, name);
    }
    return result;
}

std::function<void(qint64, qint64)> fractionOf(std::function<void(float)> progress)
{
    return [progress](qint64 done, qint64 total) {
        // Nothing is reported while the total is unknown or zero. For example, 512 of 2048 bytes
        // gives 0.25.
        if (progress && total > 0)
            progress(float(double(done) / double(total)));
    };
}

} // namespace CloudBrowsing
