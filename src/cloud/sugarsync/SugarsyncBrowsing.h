#pragma once

#include "cloud/CloudBrowsing.h"
#include "platform/services/SugarSyncClient.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class CloudUploadSequence;

// The SugarSync screens' work, without widgets: sign-in (only the user name is stored, in
// "SugarSyncUserName"; the session stays in the client's keychain item), listings of the Magic
// Briefcase and of folders split into folders and files, new folders, uploads (a file entry,
// then its data; an entry whose data did not arrive is deleted), downloads under a checked
// name, and logout. Answers on the main thread.
class SugarsyncBrowsing : public QObject {
    Q_OBJECT
public:
    explicit SugarsyncBrowsing(services::SugarSyncClient &client, QObject *parent = nullptr);
    // A listing under way stops with it.
    ~SugarsyncBrowsing() override;

    // The signed-in account's name as stored; empty when none.
    static QString storedUserName();

    // Signs in; on success stores the user name (never the password).
    void signIn(const QString &email, const QString &password,
                std::function<void(const services::SugarSyncError &)> done);
    // Stops the sign-in under way: it answers nothing and keeps no session.
    void cancelSignIn();

    struct Listing {
        QList<services::SugarSyncItem> folders; // in the order received
        QList<services::SugarSyncItem> files;
        QUrl folderRef; // the folder listed (the Magic Briefcase for the root)
        bool ok = true;
        bool signInAgain = false; // the session is gone: the stored name was removed
        bool incomplete = false;  // it ended before its last page: nothing of it is kept
        QString errorDescription;
    };
    // The Magic Briefcase of the stored account.
    void listRoot(std::function<void(const Listing &)> done);
    void listFolder(const QUrl &contentsUrl, std::function<void(const Listing &)> done);
    // Stops the listing under way; it answers nothing.
    void cancelListing();
    Listing listingFrom(const QList<services::SugarSyncItem> &items, const services::SugarSyncError &error);

    // done(true, "") when the folder was made; else the error's description.
    void createFolder(const QUrl &parentRef, const QString &name,
                      std::function<void(bool ok, const QString &error)> done);

    // Uploads the files one after another into the folder: a file entry named after the
    // file, with its extension as media type, then the data.
    CloudUploadSequence *uploadSequence(const QStringList &paths, const QUrl &parentRef, QObject *parent);

    // message: the error's description on failure.
    using Download = CloudBrowsing::Download;
    // Into localFolder under the display name, replacing a file of that name only once the
    // whole file arrived; a name that is no plain file name here is refused first.
    void download(const services::SugarSyncItem &file, const QString &localFolder,
                  std::function<void(const Download &)> done, std::function<void(float)> progress = {});
    // Stops the download under way (nothing of it stays); it answers nothing.
    void cancelDownload();

    // Forgets the stored name and the session (the keychain item too).
    void logout(std::function<void()> done);

    // "14 May,2013 | 09:30 AM" of "2013-05-14T09:30:00.000-07:00" (the last 10 characters
    // dropped, the rest read in the device's zone); empty when it cannot be read.
    static QString dateText(const QString &lastModified);
    // "1.5 MB" from one megabyte (2^20 bytes) up, else "512.0 KB".
    static QString sizeText(qint64 bytes);

private:
    void forgetAccount();

    QPointer<services::SugarSyncClient> m_client;
    int m_listingRound = 0; // a cancelled round's answers are dropped
    services::SugarSyncClient::Id m_signIn = 0;
    services::SugarSyncClient::Id m_listing = 0;
    services::SugarSyncClient::Id m_download = 0;
};
