/*
 * Wraps OneDriveClient for the browser screens. Sign-in, listing, transfer and creation calls pass
 * through here with callbacks that do nothing once this object is deleted. The handles of the
 * latest listing, download and upload are kept so the matching cancel method can stop them, and
 * each handle is zeroed when its call answers. Requests refused before reaching the client are
 * answered from a zero-delay timer, so callers get their callback after the call returns, as with
 * a network answer.
 */
#include "cloud/onedrive/OneDriveBrowsing.h"

#include "cloud/CloudBrowsing.h"
#include "cloud/CloudDownloads.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/SafeName.h"
#include "shared/FixedFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QTimer>

using services::OneDriveError;
using services::OneDriveItem;

OneDriveBrowsing::OneDriveBrowsing(services::OneDriveClient &client, QObject *parent)
    : QObject(parent)
    , m_client(&client)
{
}

OneDriveBrowsing::~OneDriveBrowsing()
{
    // Only an unfinished listing is cancelled here; downloads and uploads are stopped through
    // their own cancel methods.
    cancelListing();
}

OneDriveError OneDriveBrowsing::refused(const QString &message)
{
    // Every refusal made in this file uses the UnsafeName kind with the caller's message, whatever
    // the actual reason.
    OneDriveError e;
    e.kind = OneDriveError::Kind::UnsafeName;
    e.message = message;
    return e;
}

void OneDriveBrowsing::loadCurrentClient(std::function<void(bool)> done)
{
    QPointer<OneDriveBrowsing> self(this);
    if (!m_client) {
        QTimer::singleShot(0, this, [done] { done(false); });
        return;
    }
    // The load's error is ignored; done reports only whether an account exists afterwards.
    m_client->loadCurrentClient([self, done](const OneDriveError &) {
        if (self)
            done(self->m_client && self->m_client->hasAccount());
    });
}

void OneDriveBrowsing::signIn(std::function<void(const OneDriveError &)> done)
{
    QPointer<OneDriveBrowsing> self(this);
    m_client->signIn([self, done](const OneDriveError &e) {
        if (self)
            done(e);
    });
}

void OneDriveBrowsing::signOut(std::function<void()> done)
{
    QPointer<OneDriveBrowsing> self(this);
    m_client->signOut([self, done](const OneDriveError &) {
        if (self)
            done();
    });
}

void OneDriveBrowsing::listChildren(const QString &itemId, std::function<void(const QList<OneDriveItem> &)> onPage,
                                    std::function<void(const OneDriveError &)> done)
{
    QPointer<OneDriveBrowsing> self(this);
    // Only the latest listing's handle is kept, so starting another replaces it.
    m_listing = m_client->listChildren(
        itemId,
        [self, onPage](const QList<OneDriveItem> &items) {
            if (self)
                onPage(items);
        },
        [self, done](const OneDriveError &e) {
            if (!self)
                return;
            self->m_listing = 0;
            done(e);
        });
}

void OneDriveBrowsing::cancelListing()
{
    if (m_client && m_listing)
        m_client->cancel(m_listing);
    m_listing = 0;
}

void OneDriveBrowsing::cancelDownload()
{
    if (m_client && m_download)
        m_client->cancel(m_download);
    m_download = 0;
}

void OneDriveBrowsing::cancelUpload()
{
    if (m_client && m_upload)
        m_client->cancel(m_upload);
    m_upload = 0;
}

void OneDriveBrowsing::download(const OneDriveItem &item, const QString &localFolder,
                                std::function<void(const Download &)> done, std::function<void(double)> progress)
{
    Download result;
    result.name = item.name;
    const foundation::SafeNameResult target = CloudDownloads::localTarget(localFolder, item.name);
    if (!target.ok) {
        // A name that cannot become a local path inside localFolder is refused before any request
        // is made.
        result.error = refused(foundation::localized("onedrive_unsafe_name").arg(item.name));
        QTimer::singleShot(0, this, [done, result] { done(result); });
        return;
    }
    QPointer<OneDriveBrowsing> self(this);
    m_download = m_client->download(
        item.id, item.size, localFolder, item.name, false,
        [self, result, done](const QString &localPath, const OneDriveError &error) mutable {
            if (!self)
                return;
            self->m_download = 0;
            result.ok = error.ok();
            result.localPath = localPath;
            result.error = error;
            // Each message names the file. An existing local file and an unsafe name get their own
            // texts, other kinds get CloudBrowsing's text for their cause, and the client's own
            // message stays only when that text is empty.
            if (error.kind == OneDriveError::Kind::Exists)
                result.error.message = foundation::localized("onedrive_exists_locally").arg(result.name);
            else if (error.kind == OneDriveError::Kind::UnsafeName)
                result.error.message = foundation::localized("onedrive_unsafe_name").arg(result.name);
            else if (const QString said = CloudBrowsing::failureText(CloudBrowsing::causeOf(error.kind), result.name);
                     !said.isEmpty())
                result.error.message = said;
            done(result);
        },
        [progress](qint64 received, qint64 total) {
            // No fraction is reported while the total is zero or unknown, which also avoids
            // dividing by zero; 512 of 2048 bytes gives 0.25.
            if (progress && total > 0)
                progress(double(received) / double(total));
        });
}

bool OneDriveBrowsing::handsOffToICloud(const QString &fullPath)
{
    // By path components: "icloud2" is another folder.
    return !fullPath.isEmpty() && FixedFolders::isInside(fullPath, FixedFolders::FirstLaunchCopy);
}

void OneDriveBrowsing::upload(const QString &localPath, const QString &parentId,
                              std::function<void(const OneDriveItem &, const OneDriveError &)> done,
                              std::function<void(double)> progress)
{
    QPointer<OneDriveBrowsing> self(this);
    m_upload = m_client->upload(
        localPath, parentId, QFileInfo(localPath).fileName(),
        [self, done](const OneDriveItem &item, const OneDriveError &error) {
            if (!self)
                return;
            self->m_upload = 0;
            done(item, error);
        },
        [progress](qint64 sent, qint64 total) {
            if (progress && total > 0)
                progress(double(sent) / double(total));
        });
}

void OneDriveBrowsing::createFolder(const QString &parentId, const QString &name,
                                    std::function<void(const OneDriveItem &, const OneDriveError &)> done)
{
    QPointer<OneDriveBrowsing> self(this);
    // Asks the client to rename on a name clash in the parent rather than fail.
    m_client->createFolder(parentId, name, services::OneDriveClient::Conflict::Rename,
                           [self, done](const OneDriveItem &item, const OneDriveError &error) {
                               if (self)
                                   done(item, error);
                           });
}

QString OneDriveBrowsing::textFileName(const QString &name)
{
    const QFileInfo info(name);
    // Only an exact lowercase "txt" suffix is kept; otherwise the last suffix is swapped. So
    // "notes" and "notes.md" give "notes.txt", "a.tar.gz" gives "a.tar.txt", and "NOTES.TXT" gives
    // "NOTES.txt".
    if (info.suffix() == QLatin1String("txt"))
        return name;
    return (info.suffix().isEmpty() ? name : name.left(name.size() - info.suffix().size() - 1)) + QStringLiteral(".txt");
}

void OneDriveBrowsing::createTextFile(const QString &parentId, const QString &typedName,
                                      std::function<void(const OneDriveItem &, const OneDriveError &)> done)
{
    // An empty typed name becomes NewFile.txt.
    const QString name = textFileName(typedName.isEmpty() ? QStringLiteral("NewFile") : typedName);
    // The local check of every outside name; Graph says what else it cannot take.
    auto empty = std::make_shared<QTemporaryFile>(foundation::Paths::temporaryDirectory()
                                                  + QStringLiteral("/text-XXXXXX"));
    OneDriveError refusal;
    // Names starting with a dot, or that cannot be joined under the temporary directory, are
    // refused, as is a temporary file that cannot be opened.
    if (name.startsWith(QLatin1Char('.')) || !foundation::safeJoin(foundation::Paths::temporaryDirectory(), name).ok)
        refusal = refused(foundation::localized("onedrive_bad_text_name").arg(name));
    else if (!empty->open())
        refusal = refused(foundation::localized("onedrive_no_text_file"));
    if (!refusal.ok()) {
        QTimer::singleShot(0, this, [done, refusal] { done({}, refusal); });
        return;
    }
    // The empty temporary file goes up under the chosen name. The callback holds the shared
    // pointer, which keeps the file on disk until the service answers; QTemporaryFile then removes
    // it. This upload's handle is not kept, so cancelUpload does not reach it.
    empty->close();
    QPointer<OneDriveBrowsing> self(this);
    m_client->upload(empty->fileName(), parentId, name, services::OneDriveClient::Conflict::Rename,
                     [self, done, empty](const OneDriveItem &item, const OneDriveError &error) {
                         if (self)
                             done(item, error);
                     });
}

QString OneDriveBrowsing::errorAlertTitle(const OneDriveError &error)
{
    // The first matching check wins; an error none of them recognises gets the general title.
    if (error.isCancelledSignIn())
        return foundation::localized("Sign-in was canceled!");
    if (error.isAuthenticationError())
        return foundation::localized("There was an error in the sign-in flow!");
    if (error.isServiceError())
        return foundation::localized("Oops, we sent a bad request!");
    return foundation::localized("Uh oh, an error occurred!");
}
