#include "cloud/CloudBrowsing.h"

#include "cloud/CloudDownloads.h"

namespace CloudBrowsing {

std::optional<Download> refusal(const QString &localFolder, const QString &name, bool haveClient)
{
    const foundation::SafeNameResult target = CloudDownloads::localTarget(localFolder, name);
    if (target.ok && haveClient)
        return std::nullopt;
    Download result;
    result.name = name;
    result.outcome = target.ok ? Download::Outcome::Failed : Download::Outcome::Refused;
    result.message = target.ok ? QStringLiteral("no client") : target.reason;
    return result;
}

Download finished(const QString &name, bool ok, bool unsafeName, const QString &localPath, const QString &message)
{
    Download result;
    result.name = name;
    if (ok) {
        result.outcome = Download::Outcome::Done;
        result.localPath = localPath;
    } else {
        result.outcome = unsafeName ? Download::Outcome::Refused : Download::Outcome::Failed;
        result.message = message;
    }
    return result;
}

std::function<void(qint64, qint64)> fractionOf(std::function<void(float)> progress)
{
    return [progress](qint64 done, qint64 total) {
        if (progress && total > 0)
            progress(float(double(done) / double(total)));
    };
}

} // namespace CloudBrowsing
