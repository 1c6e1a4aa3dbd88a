/*
 * Wraps a shared Drive client and a sign-in component for a browser without widgets.
 * signInSilently loads the stored authorisation and gives the client a token source for the
 * signed-in user; list, uploadSequence, download and createFolder then call the client. Each
 * asynchronous answer checks a QPointer to this object, so an answer that arrives after
 * destruction is dropped. The ids of the listing and the download under way are kept so
 * cancelListing and cancelDownload can stop them, and each id is reset to 0 when its answer comes.
 * Early failures in sign-in, sign-out, download and folder creation are answered through a
 * zero-delay timer, so their done never runs inside the asking call.
 */
#include "cloud/gdrive/GoogleDriveBrowsing.h"

#include "cloud/CloudDownloads.h"
#include "cloud/CloudUploadSequence.h"
#include "platform/foundation/Paths.h"
#include "platform/services/GoogleSignIn.h"

#include <QTimer>

using services::DriveError;
using services::DriveFile;

GoogleDriveBrowsing::GoogleDriveBrowsing(services::GoogleDriveClient &client, services::GoogleSignIn &signIn,
                                         QObject *parent)
    : QObject(parent)
    , m_client(&client)
    , m_signIn(&signIn)
{
}

GoogleDriveBrowsing::~GoogleDriveBrowsing()
{
    // A listing under way is cancelled through the client before the object goes; m_listing is 0
    // when there is none, and then nothing is cancelled.
    cancelListing();
}

void GoogleDriveBrowsing::signInSilently(std::function<void(const SignIn &)> done)
{
    if (!m_signIn || !m_client) {
        // Delivered on the next event-loop turn rather than inside this call: ok false, no user,
        // fixed text.
        QTimer::singleShot(0, this, [done] { done({false, QString(), QStringLiteral("no sign-in component")}); });
        return;
    }
    QPointer<GoogleDriveBrowsing> self(this);
    m_signIn->loadAuthorization([self, done](const services::SessionResult &r) {
        // The answer is also dropped when either component was destroyed meanwhile; in these cases
        // done is not called at all.
        if (!self || !self->m_signIn || !self->m_client)
            return;
        SignIn result;
        result.userID = self->m_signIn->currentUser().userID;
        // A successful load with no current user still counts as failure. The client loses any
        // authoriser, and message is fixed text, whereas a failed load passes the service's own
        // message on.
        if (!r.ok() || result.userID.isEmpty()) {
            self->m_client->setAuthorizer(nullptr);
            result.userID.clear();
            result.message = r.ok() ? QStringLiteral("no stored authorisation") : r.message;
            done(result);
            return;
        }
        // From here the client gets its authoriser from the session's token source for this user.
        self->m_client->setAuthorizer(self->m_signIn->session().tokenSource(result.userID));
        result.ok = true;
        done(result);
    });
}

void GoogleDriveBrowsing::signOut(std::function<void()> done)
{
    // The authoriser is dropped at once, before the sign-in component answers, so requests made
    // while the disconnect is pending get none.
    if (m_client)
        m_client->setAuthorizer(nullptr);
    if (!m_signIn) {
        QTimer::singleShot(0, this, done);
        return;
    }
    QPointer<GoogleDriveBrowsing> self(this);
    // The session result is ignored: done runs whether or not disconnecting worked, unless this
    // object is gone.
    m_signIn->disconnect([self, done](const services::SessionResult &) {
        if (self)
            done();
    });
}

void GoogleDriveBrowsing::list(const QString &folderId, std::function<void(const Listing &)> done)
{
    // Without a client the listing fails as an Auth error, so listingFrom sets signInAgain. Unlike
    // the other early failures, done is called synchronously here.
    if (!m_client) {
        DriveError gone;
        gone.kind = DriveError::Kind::Auth;
        done(listingFrom({}, gone));
        return;
    }
    // An empty id asks for the children of "root", with the second childrenQuery argument set to
    // true for the root case.
    const bool root = folderId.isEmpty();
    QPointer<GoogleDriveBrowsing> self(this);
    // The request's id is kept so cancelListing can stop it.
    m_listing = m_client->listFiles(
        services::GoogleDriveClient::childrenQuery(root ? QStringLiteral("root") : folderId, root),
        services::GoogleDriveClient::ListFields, [self, done](const QList<DriveFile> &files, const DriveError &error) {
            if (!self)
                return;
            // Cleared before done runs, so a done that calls list or cancelListing again sees no
            // stale id.
            self->m_listing = 0;
            done(listingFrom(files, error));
        });
}

void GoogleDriveBrowsing::cancelListing()
{
    if (m_client && m_listing)
        m_client->cancel(m_listing);
    m_listing = 0;
}

GoogleDriveBrowsing::Listing GoogleDriveBrowsing::listingFrom(const QList<DriveFile> &all, const DriveError &error)
{
    Listing listing;
    // On error nothing received is kept: all, folders and files stay empty.
    if (!error.ok()) {
        listing.ok = false;
        listing.signInAgain = error.kind == DriveError::Kind::Auth;
        listing.incomplete = error.incomplete;
        listing.message = error.message;
        return listing;
    }
    listing.all = all;
    // The split keeps the received order; e.g. [A (folder), b, C (folder)] gives folders [A, C]
    // and files [b], while all stays [A, b, C].
    for (const DriveFile &f : all) {
        if (f.isFolder())
            listing.folders << f;
        else
            listing.files << f;
    }
    return listing;
}

CloudUploadSequence *GoogleDriveBrowsing::uploadSequence(const QStringList &paths, const QString &folderId,
                                                         QObject *parent)
{
    // The sequence gets a guarded pointer rather than the client itself, since its uploads start
    // later, one after another.
    QPointer<services::GoogleDriveClient> client = m_client;
    // Resolved once here, so every file in the sequence goes to the same parent.
    const QString parentId = folderId.isEmpty() ? QStringLiteral("root") : folderId;
    return new CloudUploadSequence(
        paths,
        CloudBrowsing::uploadingWith(
            client,
            [parentId](services::GoogleDriveClient &c, const QString &path, CloudUploadSequence::Done done,
                       CloudUploadSequence::Progress progress) {
                // The Drive file takes the last path component as its name, and its MIME type is
                // derived from that name.
                const QString name = foundation::Paths::lastComponent(path);
                return c.upload(
                    path, name, services::GoogleDriveClient::uploadMimeType(name), parentId,
                    [done](const DriveFile &, const DriveError &error) { done(error.ok(), error.message); }, progress);
            }),
        parent);
}

void GoogleDriveBrowsing::download(const DriveFile &file, const QString &localFolder,
                                   std::function<void(const Download &)> done, std::function<void(float)> progress)
{
    // refusal gets the local folder, the file's name and whether the client still exists; when it
    // returns a result, that result is delivered on the next turn and nothing is requested.
    if (const auto refused = CloudBrowsing::refusal(localFolder, file.name, !m_client.isNull())) {
        QTimer::singleShot(0, this, [done, result = *refused] { done(result); });
        return;
    }
    QPointer<GoogleDriveBrowsing> self(this);
    // Copied so the completion can still report the name after the caller's file is gone.
    const QString name = file.name;
    // The download's id is kept for cancelDownload and cleared when the answer arrives.
    m_download = m_client->download(
        file.id, file.size, localFolder, name, true,
        [self, name, done](const QString &localPath, const DriveError &error) {
            if (!self)
                return;
            self->m_download = 0;
            // The error kind is mapped to a CloudBrowsing cause, and everything is folded into one
            // Download result.
            done(CloudBrowsing::finished(name, error.ok(), CloudBrowsing::causeOf(error.kind), localPath, error.message));
        },
        CloudBrowsing::fractionOf(progress));
}

void GoogleDriveBrowsing::cancelDownload()
{
    if (m_client && m_download)
        m_client->cancel(m_download);
    m_download = 0;
}

void GoogleDriveBrowsing::createFolder(const QString &name, const QString &parentId,
                                       std::function<void(const NewFolder &)> done)
{
    if (!m_client) {
        // Same shape as NewFolder: ok false, an empty folder and fixed text, delivered on the next
        // turn.
        QTimer::singleShot(0, this, [done] { done({false, {}, QStringLiteral("no client")}); });
        return;
    }
    QPointer<GoogleDriveBrowsing> self(this);
    // An empty parentId creates the folder in the root. No id is kept, so there is nothing here to
    // cancel a folder creation with.
    m_client->createFile(name, services::GoogleDriveClient::FolderMimeType,
                         parentId.isEmpty() ? QStringLiteral("root") : parentId,
                         [self, done](const DriveFile &folder, const DriveError &error) {
                             // The failure text here is the error's localized description, not its
                             // raw message as in listings and downloads.
                             if (self)
                                 done({error.ok(), folder, error.localizedDescription()});
                         });
}
