#pragma once

#include "platform/foundation/FileManager.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>

class QSocketNotifier;

namespace ubiquity {

// The ubiquity container: a folder the configuration names (foundation::Environment's
// containerDir), typically one a sync client (Nextcloud, Syncthing, rclone) keeps equal across
// machines. No folder named, or nothing there that is a folder: no container and no identity.
// Every call reads the environment afresh and is safe on any thread.

// "iCloud." + the bundle identifier: the identifier of the default container.
QString defaultContainerIdentifier();

// The container folder for an identifier (empty: the default one); empty when there is none.
// Only the default container exists.
QString containerPath(const QString &identifier = QString());
QUrl containerURL(const QString &identifier = QString());
// containerPath() + "/Documents", or empty.
QString documentsPath();

// An opaque token naming the container folder (its device and inode): a different folder, or
// the same path made anew, gives another token. Null without a container.
QVariant identityToken();

// True when path lies in the container (the container itself included).
bool isUbiquitousItem(const QString &path);

// Asks for the whole file of a document that is not on this machine yet. Succeeds when the
// item needs nothing or its download is already under way (a sync client's temporary file);
// fails for an online-only placeholder, which only its sync client can fetch.
bool startDownloadingUbiquitousItem(const QString &path, foundation::FileError *error = nullptr);

// Moves an item into the container (ubiquitous true: destination must lie in it) or out of it
// (false: item must lie in it and destination outside). Never replaces: an existing
// destination fails with EEXIST.
bool setUbiquitous(bool ubiquitous, const QString &item, const QString &destination,
                   foundation::FileError *error = nullptr);

// Posted on foundation::NotificationCenter, on the main thread, when the identity changes:
// the container folder appeared, went away or was replaced.
inline const QString IdentityDidChangeNotification = QStringLiteral("UbiquityIdentityDidChange");

// Watches for the container's coming and going through inotify: while it is there, the
// container folder itself (its removal or move only, so changes beside it wake nothing);
// while it is missing, the nearest folder above it that exists. No timer runs.
class IdentityMonitor : public QObject {
    Q_OBJECT
public:
    // The process's monitor (main thread).
    static IdentityMonitor *shared();
    ~IdentityMonitor() override;

    // (Re)reads the configured folder and watches it; the token at this moment is the one
    // later changes are measured against.
    void start();
    void stop();
    bool isWatching() const { return m_wd >= 0; }
    QVariant lastToken() const { return m_token; }

private:
    explicit IdentityMonitor(QObject *parent);
    void rearm();
    void check();

    int m_fd = -1;
    int m_wd = -1;
    QString m_watched;
    QSocketNotifier *m_notifier = nullptr;
    QString m_path;
    QVariant m_token;
};

} // namespace ubiquity
