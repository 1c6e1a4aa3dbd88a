#pragma once

#include "cloud/CloudBrowsing.h"
#include "platform/services/BoxFiles.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class CloudUploadSequence;

// The Box browser's work, without widgets: the folder's record and listing, downloads into a
// local folder under a checked name (a free one when the name is taken), uploads of local
// files one after another, new folders and deletions. Answers on the main thread; nothing
// comes after the work class is gone.
class BoxBrowsing : public QObject {
    Q_OBJECT
public:
    explicit BoxBrowsing(services::BoxFiles *client, QObject *parent = nullptr);
    // A listing under way stops with it.
    ~BoxBrowsing() override;

    services::BoxFiles *client() const { return m_client; }

    void folderInfo(const QString &folderId, std::function<void(bool ok, const services::BoxItem &folder)> done);
    // Every item of the folder. A new listing cancels the one in flight. One that ended before
    // its last page answers incomplete, without items.
    void list(const QString &folderId,
              std::function<void(bool ok, const QList<services::BoxItem> &items, bool incomplete)> done);
    void cancelListing();

    // localPath: the name itself, or "name 1.ext" when it was taken.
    using Download = CloudBrowsing::Download;
    // Into localFolder; a name that is no plain visible file name here is refused before
    // anything is asked of the service.
    void download(const services::BoxItem &file, const QString &localFolder, std::function<void(const Download &)> done,
                  std::function<void(float fraction)> progress);
    // Stops the download under way (nothing of it stays); it answers nothing.
    void cancelDownload();

    // Uploads the files one after another into folderId under their own names; stored(item)
    // for each one Box kept. A file that fails (a name taken, say) is passed over.
    CloudUploadSequence *uploadSequence(const QStringList &paths, const QString &folderId,
                                        std::function<void(const services::BoxItem &)> stored, QObject *parent);

    // Each local file into folderId under its own name, all at once (Box checks the bytes'
    // SHA-1); done for each as it ends, in the order they end. A URL that is no local file
    // answers a Local error unsent.
    using ImportDone =
        std::function<void(const QUrl &file, const services::BoxItem &item, const services::BoxError &error)>;
    void importFiles(const QList<QUrl> &files, const QString &folderId, ImportDone done);

    // message: the service's description of a failure.
    void createFolder(const QString &name, const QString &parentId,
                      std::function<void(bool ok, const QString &message)> done);
    // Folders go with their contents; an item neither folder, file nor web link is not sent.
    void deleteItem(const services::BoxItem &item, std::function<void(bool ok)> done);

    // "%0.1f MB" from one megabyte up, else "%0.1f KB", in single precision.
    static QString sizeText(qint64 bytes);

private:
    QPointer<services::BoxFiles> m_client;
    services::BoxFiles::Id m_listing = 0;
    services::BoxFiles::Id m_download = 0;
};
