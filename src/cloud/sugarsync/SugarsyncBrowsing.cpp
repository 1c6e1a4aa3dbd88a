/*
 * Carries out the SugarSync screens' requests through a shared client that may disappear. Each
 * entry point therefore checks the client first, and each answer checks that this object still
 * exists, dropping the answer if it does not. The only lasting state is the user name in user
 * defaults: a successful sign-in writes it, while logout and any SignInAgain answer erase it, and
 * the screens read its absence as an ended session. Sign-in, listings and downloads keep the
 * client's request id so a cancel can reach them. listRoot also uses a round counter for its first
 * step, which has no id. Uploads come as a sequence: for each path, a file entry is created and
 * then its data is sent.
 */
#include "cloud/sugarsync/SugarsyncBrowsing.h"

#include "cloud/CloudDownloads.h"
#include "cloud/CloudUploadSequence.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "shared/LibraryLook.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <memory>

using services::SugarSyncError;
using services::SugarSyncItem;

namespace {

// The screens read an empty value under this key as a sign that the session has ended.
const QString kUserNameKey = QStringLiteral("SugarSyncUserName");
// Written by earlier versions in the clear; never written now, removed wherever the account changes.
const QString kLegacyPasswordKey = QStringLiteral("SugarSyncPassword");

} // namespace

// The client is held through a QPointer, so every use below tests it for null instead of assuming
// the reference lives as long as this object.
SugarsyncBrowsing::SugarsyncBrowsing(services::SugarSyncClient &client, QObject *parent)
    : QObject(parent)
    , m_client(&client)
{
}

SugarsyncBrowsing::~SugarsyncBrowsing()
{
    // Answers that arrive later are already dropped by the self checks; this call also stops the
    // pending request in the client.
    cancelListing();
}

QString SugarsyncBrowsing::storedUserName()
{
    return foundation::UserDefaults::standard().stringForKey(kUserNameKey);
}

// Called on logout and on every SignInAgain answer. It touches only user defaults, so it works
// even when the client is gone.
void SugarsyncBrowsing::forgetAccount()
{
    foundation::UserDefaults &defaults = foundation::UserDefaults::standard();
    defaults.removeObject(kUserNameKey);
    defaults.removeObject(kLegacyPasswordKey);
}

void SugarsyncBrowsing::signIn(const QString &email, const QString &password,
                               std::function<void(const SugarSyncError &)> done)
{
    // Without a client the caller still gets exactly one answer, a Network error.
    if (!m_client) {
        SugarSyncError e;
        e.kind = SugarSyncError::Kind::Network;
        e.description = QStringLiteral("no client");
        done(e);
        return;
    }
    QPointer<SugarsyncBrowsing> self(this);
    // The id lets cancelSignIn stop the request; the callback clears it before answering.
    m_signIn = m_client->signIn(email, password, [self, email, done](const SugarSyncError &error) {
        // If the owner has been destroyed, done is never called.
        if (!self)
            return;
        self->m_signIn = 0;
        // Only success records the email and drops any leftover legacy password; a failure leaves
        // the previously stored name as it was.
        if (error.ok()) {
            foundation::UserDefaults &defaults = foundation::UserDefaults::standard();
            defaults.removeObject(kLegacyPasswordKey);
            defaults.setString(kUserNameKey, email);
        }
        done(error);
    });
}

void SugarsyncBrowsing::cancelSignIn()
{
    if (m_client && m_signIn)
        m_client->cancel(m_signIn);
    m_signIn = 0;
}

SugarsyncBrowsing::Listing SugarsyncBrowsing::listingFrom(const QList<SugarSyncItem> &items, const SugarSyncError &error)
{
    Listing listing;
    // Each item is sorted by asking the client whether its ref is a file; with no client, every
    // item lands among the folders.
    for (const SugarSyncItem &item : items) {
        if (m_client && m_client->isFileReference(item.ref))
            listing.files << item;
        else
            listing.folders << item;
    }
    if (error.ok())
        return listing;
    // An error that is neither incomplete nor SignInAgain keeps whatever items arrived, with ok
    // false and the description set.
    listing.ok = false;
    listing.errorDescription = error.description;
    if (error.incomplete && error.kind != SugarSyncError::Kind::SignInAgain) {
        // Part of a folder is not the folder.
        listing.incomplete = true;
        listing.folders.clear();
        listing.files.clear();
    }
    if (error.kind == SugarSyncError::Kind::SignInAgain) {
        // The service refused the session (or none is stored): sign in again.
        listing.signInAgain = true;
        listing.folders.clear();
        listing.files.clear();
        // Clearing the stored name here is what later storedUserName checks see as an ended
        // session.
        forgetAccount();
    }
    return listing;
}

void SugarsyncBrowsing::listRoot(std::function<void(const Listing &)> done)
{
    if (!m_client) {
        // A missing client is reported as a SignInAgain answer, so the caller sees signInAgain set
        // and the stored name is forgotten.
        done(listingFrom({}, SugarSyncError{SugarSyncError::Kind::SignInAgain, 401, QStringLiteral("no client"), {}}));
        return;
    }
    // The client is pointed at the stored account before each request.
    m_client->useAccount(storedUserName());
    QPointer<SugarsyncBrowsing> self(this);
    // getUser gives no id to cancel, so this round is how cancelListing silences the first step:
    // any cancel in between changes m_listingRound, and the answer is dropped.
    const int round = m_listingRound;
    m_client->getUser([self, done, round](const services::SugarSyncUser &user, const SugarSyncError &error) {
        if (!self || round != self->m_listingRound)
            return;
        // A failed user lookup becomes an empty listing carrying that error, which still gets the
        // SignInAgain handling.
        if (!error.ok() || !self->m_client) {
            done(self->listingFrom({}, error));
            return;
        }
        // The briefcase's contents are listed at its URL with "/contents" appended to the path, so
        // a path ending in "/abc" becomes "/abc/contents"; the rest of the URL is unchanged.
        QUrl contents = user.magicBriefcase;
        contents.setPath(contents.path() + QStringLiteral("/contents"));
        const QUrl folder = user.magicBriefcase;
        // From here on, cancelling goes through m_listing; this inner answer does not recheck the
        // round.
        self->m_listing = self->m_client->listFolder(
            contents, [self, folder, done](const QList<SugarSyncItem> &items, const SugarSyncError &e) {
                if (!self)
                    return;
                self->m_listing = 0;
                Listing listing = self->listingFrom(items, e);
                // folderRef is the briefcase itself, not its contents URL, so new folders and
                // uploads at the root target the briefcase.
                listing.folderRef = folder;
                done(listing);
            });
    });
}

void SugarsyncBrowsing::cancelListing()
{
    // The round changes even when no id is held, which covers a listRoot still waiting on getUser.
    ++m_listingRound;
    if (m_client && m_listing)
        m_client->cancel(m_listing);
    m_listing = 0;
}

void SugarsyncBrowsing::cancelDownload()
{
    if (m_client && m_download)
        m_client->cancel(m_download);
    m_download = 0;
}

void SugarsyncBrowsing::listFolder(const QUrl &contentsUrl, std::function<void(const Listing &)> done)
{
    if (!m_client) {
        done(listingFrom({}, SugarSyncError{SugarSyncError::Kind::SignInAgain, 401, QStringLiteral("no client"), {}}));
        return;
    }
    m_client->useAccount(storedUserName());
    QPointer<SugarsyncBrowsing> self(this);
    m_listing = m_client->listFolder(contentsUrl,
                                     [self, done](const QList<SugarSyncItem> &items, const SugarSyncError &e) {
                                         if (!self)
                                             return;
                                         self->m_listing = 0;
                                         done(self->listingFrom(items, e));
                                     });
}

void SugarsyncBrowsing::createFolder(const QUrl &parentRef, const QString &name,
                                     std::function<void(bool, const QString &)> done)
{
    if (!m_client) {
        done(false, QStringLiteral("no client"));
        return;
    }
    QPointer<SugarsyncBrowsing> self(this);
    m_client->createFolder(parentRef, name, [self, done](const QUrl &location, const SugarSyncError &error) {
        if (!self)
            return;
        // Clearing the stored name lets the caller tell an ended session apart from other
        // failures.
        if (error.kind == SugarSyncError::Kind::SignInAgain)
            self->forgetAccount();
        // Success needs both an ok error and a non-empty location for the new folder.
        done(error.ok() && !location.isEmpty(), error.description);
    });
}

CloudUploadSequence *SugarsyncBrowsing::uploadSequence(const QStringList &paths, const QUrl &parentRef, QObject *parent)
{
    // The sequence can outlive this object, so it captures its own QPointer to the client rather
    // than this.
    QPointer<services::SugarSyncClient> client = m_client;
    // The lambda starts the upload of one path and returns the function that cancels it.
    return new CloudUploadSequence(
        paths,
        [client, parentRef](const QString &path, CloudUploadSequence::Done done,
                            CloudUploadSequence::Progress progress) -> CloudUploadSequence::Cancel {
            if (!client) {
                done(false, QStringLiteral("no client"));
                return {};
            }
            // An entry without its data would look uploaded: a cancelled upload takes it away.
            struct Under {
                bool cancelled = false;
                QUrl ref;
                services::SugarSyncClient::Id data = 0;
            };
            // Shared by the create callback and the cancel function, because a cancel can come
            // either before or after the entry exists.
            auto under = std::make_shared<Under>();
            const QString name = foundation::Paths::lastComponent(path);
            // For "notes.pdf", the name is "notes.pdf" and the third argument is "pdf".
            client->createFile(parentRef, name, foundation::Paths::pathExtension(name),
                               [client, path, done, progress, under](const QUrl &ref, const SugarSyncError &error) {
                                   // If the upload was cancelled while the entry was being made,
                                   // the new entry is deleted when one exists, and the sequence
                                   // gets no answer.
                                   if (under->cancelled) {
                                       if (client && error.ok() && !ref.isEmpty())
                                           client->deleteItem(ref, [](const SugarSyncError &) {});
                                       return;
                                   }
                                   if (!client || !error.ok() || ref.isEmpty()) {
                                       done(false, error.description);
                                       return;
                                   }
                                   // The ref is stored before the data starts, so the cancel
                                   // function can delete the entry once under->data is set.
                                   under->ref = ref;
                                   under->data = client->uploadData(
                                       ref, path,
                                       [client, ref, done](const SugarSyncError &e) {
                                           // On success, or when the client is gone and nothing
                                           // can be deleted, the result goes straight back.
                                           if (e.ok() || !client) {
                                               done(e.ok(), e.description);
                                               return;
                                           }
                                           // A failed data upload deletes the entry first, then
                                           // answers with the upload's error once the deletion
                                           // reports back, whatever its outcome.
                                           client->deleteItem(
                                               ref, [done, e](const SugarSyncError &) { done(false, e.description); });
                                       },
                                       [progress](qint64 sent, qint64 total) { progress(sent, total); });
                               });
            // While data is still 0, cancelling only raises the flag, and the create callback does
            // the cleanup.
            return [client, under] {
                under->cancelled = true;
                if (client && under->data) {
                    client->cancel(under->data);
                    client->deleteItem(under->ref, [](const SugarSyncError &) {});
                }
            };
        },
        parent);
}

void SugarsyncBrowsing::download(const SugarSyncItem &file, const QString &localFolder,
                                 std::function<void(const Download &)> done, std::function<void(float)> progress)
{
    const QString name = file.displayName;
    // The local folder and name are checked, together with whether a client exists, before any
    // request; a refusal answers at once with the prepared result.
    if (const auto refused = CloudBrowsing::refusal(localFolder, name, !m_client.isNull())) {
        done(*refused);
        return;
    }
    m_client->useAccount(storedUserName());
    QPointer<SugarsyncBrowsing> self(this);
    m_download = m_client->downloadData(
        file.fileData, file.size, localFolder, name, true,
        [self, name, done](const QString &localPath, const SugarSyncError &error) {
            if (!self)
                return;
            self->m_download = 0;
            if (error.kind == SugarSyncError::Kind::SignInAgain)
                self->forgetAccount();
            // The error's kind becomes a cause for the shared result; the name, localPath and
            // description are passed whatever the outcome.
            done(CloudBrowsing::finished(name, error.ok(), CloudBrowsing::causeOf(error.kind), localPath,
                                         error.description));
        },
        CloudBrowsing::fractionOf(progress));
}

void SugarsyncBrowsing::logout(std::function<void()> done)
{
    // The name is read before it is forgotten, so the client can still be told which account to
    // sign out.
    const QString account = storedUserName();
    // Forgetting comes first, so the stored name is gone even with no client or a failed sign-out.
    forgetAccount();
    if (!m_client) {
        done();
        return;
    }
    QPointer<SugarsyncBrowsing> self(this);
    if (!account.isEmpty())
        m_client->useAccount(account);
    // Sign-out errors are ignored: done runs after any answer, but only while this object exists.
    m_client->signOut([self, done](const SugarSyncError &) {
        if (self)
            done();
    });
}

QString SugarsyncBrowsing::dateText(const QString &lastModified)
{
    // With fewer than 10 characters, nothing is left to parse.
    if (lastModified.size() < 10)
        return QString();
    // "2020-01-02T03:04:05.123+01:00" becomes "2020-01-02T03:04:05", losing the fraction and the
    // offset.
    const QString local = lastModified.left(lastModified.size() - 10);
    // The C locale keeps parsing independent of the user's language settings.
    QDateTime date = QLocale::c().toDateTime(local, QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    if (!date.isValid())
        return QString();
    // The wall-clock fields are kept and only the zone is set, so 03:04 stays 03:04 whatever
    // offset was dropped.
    date = QDateTime(date.date(), date.time(), foundation::Environment::current().timeZone());
    return date.isValid() ? LibraryLook::formatDate(date) : QString();
}

QString SugarsyncBrowsing::sizeText(qint64 bytes)
{
    // Negative sizes count as 0. For example, 3145728 bytes gives 3.0 MB, 1536 bytes gives 0.00146
    // MB, printed as 1.5 KB, and 0 gives 0.0 KB.
    const float megabytes = float(double(std::max<qint64>(0, bytes)) / 1048576.0);
    if (megabytes >= 1.0f)
        return QString::asprintf("%0.1f MB", double(megabytes));
    return QString::asprintf("%0.1f KB", double(megabytes * 1024.0f));
}
