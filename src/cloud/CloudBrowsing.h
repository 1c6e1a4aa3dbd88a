#pragma once

#include "cloud/CloudUploadSequence.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

// What the browsers' work classes share: a download's answer and the checks before and after
// it, byte counts as fractions, and the upload of one file through a client that may be gone.
namespace CloudBrowsing {

// Why a download failed, as far as the browsers tell it apart.
enum class Cause { Other, UnsafeName, DiskFull, UnknownEnd };

// The cause of a service's error kind (each service names its kinds alike).
template <class Kind>
Cause causeOf(Kind kind)
{
    if (kind == Kind::UnsafeName)
        return Cause::UnsafeName;
    if (kind == Kind::DiskFull)
        return Cause::DiskFull;
    if (kind == Kind::UnknownEnd)
        return Cause::UnknownEnd;
    return Cause::Other;
}

// What to tell the user of a download that failed for that cause, in words: the disk is
// full, or the answer's end was not known so nothing was taken. Empty for the other causes,
// which each browser words itself.
QString failureText(Cause cause, const QString &name);

struct Download {
    enum class Outcome { Done, Refused, Failed };
    Outcome outcome = Outcome::Failed;
    QString name;      // the name asked for
    QString localPath; // when done
    QString message;   // the reason of a failure, for logs or the service's description
    QString said;      // failureText of a failure's cause: the browser shows it when not empty
};

// The answer of a download that must not start, on a name that is no plain visible file name
// inside localFolder (Refused) or without a client (Failed); nothing when it may start.
std::optional<Download> refusal(const QString &localFolder, const QString &name, bool haveClient);

// The answer once the service is done: refused when the client found the name unsafe.
Download finished(const QString &name, bool ok, Cause cause, const QString &localPath, const QString &message);

// Received or sent bytes over the total as a fraction; nothing before the total is known.
std::function<void(qint64, qint64)> fractionOf(std::function<void(float)> progress);

// One file's upload through a client that may be gone meanwhile (then it fails at once);
// upload answers the client's id of the call, which cancelling it cancels.
template <class Client, class Upload>
CloudUploadSequence::UploadOne uploadingWith(QPointer<Client> client, Upload upload)
{
    return [client, upload](const QString &path, CloudUploadSequence::Done done,
                            CloudUploadSequence::Progress progress) -> CloudUploadSequence::Cancel {
        if (!client) {
            done(false, QStringLiteral("no client"));
            return {};
        }
        const auto id = upload(*client, path, std::move(done), std::move(progress));
        return [client, id] {
            if (client)
                client->cancel(id);
        };
    };
}

} // namespace CloudBrowsing
