/*
 * Wraps a DropboxClient for the Dropbox browser. list asks the client for a folder and turns its
 * entries and error into a Listing through listingFrom. download and uploadSequence go through
 * CloudBrowsing helpers, while createFolder and unlinkAll pass the client's answer straight back.
 * The client is held by QPointer, so list, download, createFolder and unlinkAll first check it and
 * answer at once when it is gone. Listing and download ids live in m_listing and m_download until
 * their answer or a cancel clears them, so the cancel methods only reach work still under way.
 */
#include "cloud/dropbox/DropboxBrowsing.h"

#include "cloud/CloudDownloads.h"
#include "cloud/CloudUploadSequence.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Paths.h"

using services::DropboxEntry;
using services::DropboxError;

DropboxBrowsing::DropboxBrowsing(services::DropboxClient &client, QObject *parent)
    : QObject(parent)
    , m_client(&client)
{
}

DropboxBrowsing::~DropboxBrowsing()
{
    // Stops a listing still under way. Its callback would find self null and drop the answer
    // anyway.
    cancelListing();
}

void DropboxBrowsing::list(const QString &dropboxPath, std::function<void(const Listing &)> done)
{
    // With no client, answers at once through listingFrom with a NotSignedIn error. That takes the
    // sign-in-again branch there, so the caller gets the same Listing shape as for a failed
    // request.
    if (!m_client) {
        DropboxError notSignedIn;
        notSignedIn.kind = DropboxError::Kind::NotSignedIn;
        done(listingFrom({}, notSignedIn));
        return;
    }
    // The QPointer turns null if this object is destroyed before the client answers, so the
    // callback then returns without touching any member.
    QPointer<DropboxBrowsing> self(this);
    m_listing = m_client->listFolder(dropboxPath,
                                     [self, done](const QList<DropboxEntry> &entries, const DropboxError &error) {
                                         if (!self)
                                             return;
                                         // Cleared before done runs. A list started from inside
                                         // done then keeps its new id, and a later cancelListing
                                         // does not aim at the finished request.
                                         self->m_listing = 0;
                                         done(listingFrom(entries, error));
                                     });
}

void DropboxBrowsing::cancelListing()
{
    // Id 0 means nothing is under way. The id is reset even when the client is gone.
    if (m_client && m_listing)
        m_client->cancel(m_listing);
    m_listing = 0;
}

// Sorts the entries into folders and files in the order received, dropping any other kind, and
// fills the alert only when there is an error. Example: an incomplete answer holding 3 folders and
// 5 files returns both lists empty, with incomplete true and the translated title and message.
DropboxBrowsing::Listing DropboxBrowsing::listingFrom(const QList<DropboxEntry> &entries, const DropboxError &error)
{
    Listing listing;
    for (const DropboxEntry &e : entries) {
        if (e.kind == DropboxEntry::Kind::Folder)
            listing.folders << e;
        else if (e.kind == DropboxEntry::Kind::File)
            listing.files << e;
    }
    if (error.ok())
        return listing;
    listing.ok = false;
    if (error.incomplete) {
        // Part of a folder is not the folder.
        listing.incomplete = true;
        listing.folders.clear();
        listing.files.clear();
        listing.alertTitle = foundation::localized("cloud_listing_incomplete_title");
        listing.alertMessage = foundation::localized("cloud_listing_incomplete");
        return listing;
    }
    using K = DropboxError::Kind;
    // A Route error gets its own title. Only a path error gets a message, naming pathDetail; any
    // other route error leaves the message empty.
    if (error.kind == K::Route) {
        listing.alertTitle = QStringLiteral("Route-specific error");
        if (error.isPathError())
            listing.alertMessage = QStringLiteral("Invalid path: %1").arg(error.pathDetail);
        return listing;
    }
    listing.alertTitle = QStringLiteral("Generic request error");
    // Auth and NotSignedIn ask the user to sign in again, and the listed request and transport
    // kinds show the service's own message. Any other kind leaves the message empty under the
    // generic title.
    switch (error.kind) {
    case K::Auth:
    case K::NotSignedIn:
        listing.alertMessage = foundation::localized("dropbox_sign_in_again");
        break;
    case K::Server:
    case K::BadInput:
    case K::RateLimit:
    case K::Http:
    case K::Network:
    case K::Insecure:
        listing.alertMessage = error.message;
        break;
    default:
        break;
    }
    return listing;
}

// Trailing slashes go first, so "/music/" and "/music" both give "/music/take.m4a", while "" or
// "/" gives "/take.m4a" in the root.
QString DropboxBrowsing::uploadDestination(const QString &remoteFolder, const QString &localPath)
{
    QString folder = remoteFolder;
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder + QLatin1Char('/') + foundation::Paths::lastComponent(localPath);
}

CloudUploadSequence *DropboxBrowsing::uploadSequence(const QStringList &paths, const QString &remoteFolder,
                                                     QObject *parent)
{
    QPointer<services::DropboxClient> client = m_client;
    return new CloudUploadSequence(
        paths,
        CloudBrowsing::uploadingWith(
            client,
            [remoteFolder](services::DropboxClient &c, const QString &path, CloudUploadSequence::Done done,
                           CloudUploadSequence::Progress progress) {
                // Each file replaces a file of its name with autorename set. The upload's answer
                // is reduced to ok and the service's message for the sequence.
                services::DropboxClient::UploadOptions options;
                options.mode = services::DropboxClient::WriteMode::Overwrite;
                options.autorename = true;
                return c.upload(
                    path, uploadDestination(remoteFolder, path), options,
                    [done](const DropboxEntry &, const DropboxError &error) { done(error.ok(), error.message); },
                    progress);
            }),
        parent);
}

void DropboxBrowsing::download(const QString &remoteLowerPath, qint64 listedSize, const QString &localFolder,
                               std::function<void(const Download &)> done, std::function<void(float)> progress)
{
    const QString name = foundation::Paths::lastComponent(remoteLowerPath);
    // refusal checks the local folder, the name and whether a client is there. When it refuses,
    // done gets that Download before any request is made.
    if (const auto refused = CloudBrowsing::refusal(localFolder, name, !m_client.isNull())) {
        done(*refused);
        return;
    }
    QPointer<DropboxBrowsing> self(this);
    // The id is kept so that cancelDownload can stop this request.
    m_download = m_client->download(
        remoteLowerPath, listedSize, localFolder, name, true,
        [self, name, done](const QString &localPath, const DropboxEntry &, const DropboxError &error) {
            if (!self)
                return;
            self->m_download = 0;
            // The result carries the name, success, a cause derived from the error kind, the local
            // path and the service's message.
            done(CloudBrowsing::finished(name, error.ok(), CloudBrowsing::causeOf(error.kind), localPath, error.message));
        },
        CloudBrowsing::fractionOf(progress));
}

void DropboxBrowsing::cancelDownload()
{
    if (m_client && m_download)
        m_client->cancel(m_download);
    m_download = 0;
}

QString DropboxBrowsing::newFolderPath(const QString &currentDirectory, const QString &name)
{
    // A name refused by newFolderNameProblem gives an empty path rather than a wrong one. Example:
    // "" and "take" give "/take", and "/music" and "take" give "/music/take".
    if (!newFolderNameProblem(name).isEmpty())
        return QString();
    return (currentDirectory.isEmpty() ? QString() : currentDirectory) + QLatin1Char('/') + name;
}

QString DropboxBrowsing::newFolderNameProblem(const QString &name)
{
    if (name.isEmpty())
        return foundation::localized("Enter_Folder_Name");
    // "/" separates Dropbox folders; "." and ".." name the folder itself and its parent.
    if (name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String(".."))
        return foundation::localized("dropbox_folder_name_refused");
    return QString();
}

void DropboxBrowsing::createFolder(const QString &path, std::function<void(bool)> done)
{
    if (!m_client) {
        done(false);
        return;
    }
    QPointer<DropboxBrowsing> self(this);
    // Only success is reported, so the service's error message does not reach done.
    m_client->createFolder(path, false, [self, done](const DropboxEntry &, const DropboxError &error) {
        if (self)
            done(error.ok());
    });
}

void DropboxBrowsing::unlinkAll(std::function<void()> done)
{
    if (!m_client) {
        done();
        return;
    }
    QPointer<DropboxBrowsing> self(this);
    // The session result is ignored. done runs once the client answers, provided this object still
    // exists.
    m_client->unlinkAll([self, done](const services::SessionResult &) {
        if (self)
            done();
    });
}
