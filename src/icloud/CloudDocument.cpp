/*
 * Wraps a byte buffer as a ubiquity document: a save writes data through contentsForType, and an
 * open fills it through loadFromContents. The create and open helpers each make a short-lived
 * document held by shared_ptr. Their completion lambdas capture it, so it lives until the save or
 * open completes. Deletion instead runs a file-coordinated removal on the global queue and reports
 * back on the main queue.
 */
#include "icloud/CloudDocument.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/ubiquity/FileCoordinator.h"
#include "platform/ubiquity/FileVersion.h"
#include "platform/ubiquity/UbiquityContainer.h"
#include "shared/SimpleHUD.h"

#include <QFileInfo>

#include <cerrno>

CloudDocument::CloudDocument(const QUrl &fileURL)
    : ubiquity::Document(fileURL)
{
}

void CloudDocument::createURL(const QUrl &url, const QByteArray &data)
{
    // A null done means the result is not reported.
    createURL(url, data, nullptr);
}

void CloudDocument::createURL(const QUrl &url, const QByteArray &data, std::function<void(bool)> done)
{
    auto document = std::make_shared<CloudDocument>(url);
    document->data = data;
    // The captured shared_ptr keeps the document alive until the save completes. It is closed only
    // if the save succeeded.
    document->saveToURL(url, SaveOperation::ForCreating, [document, done](bool saved) {
        if (saved)
            document->closeWithCompletionHandler();
        if (done)
            done(saved);
    });
}

void CloudDocument::openURL(const QUrl &url, std::function<void(std::shared_ptr<CloudDocument>)> onSuccess)
{
    auto document = std::make_shared<CloudDocument>(url);
    SimpleHUD::show();
    document->openWithCompletionHandler([document, onSuccess](bool opened) {
        // The spinner is dismissed on both outcomes.
        SimpleHUD::dismiss();
        if (opened && onSuccess)
            onSuccess(document);
        // The document is closed whether or not it opened, after onSuccess has run.
        document->closeWithCompletionHandler();
    });
}

void CloudDocument::deleteURL(const QUrl &url)
{
    deleteURL(url, nullptr);
}

void CloudDocument::deleteURL(const QUrl &url, std::function<void(bool, const QString &)> done)
{
    // Both paths are computed on the calling thread and copied into the background task.
    const QString path = url.toLocalFile();
    const QString documents = ubiquity::documentsPath();
    foundation::Dispatch::globalAsync([path, documents, done] {
        ubiquity::FileCoordinator coordinator;
        bool removed = false;
        // This message stays if the coordinator never runs the writer block.
        QString message = QStringLiteral("The document could not be reached.");
        foundation::FileError lockError;
        const bool coordinated = coordinator.coordinateWriting(
            path, ubiquity::FileCoordinator::WritingOption::ForDeleting,
            [&](const QString &p) {
                // Only below the container's Documents, reached without following a link.
                foundation::FileError error;
                // An empty documents path means nothing is removed. An EINVAL from
                // removeItemInside is reported as the item lying outside the cloud folder, naming
                // its file.
                removed = !documents.isEmpty() && foundation::FileManager().removeItemInside(documents, p, &error);
                message = removed               ? QString()
                          : documents.isEmpty() ? QStringLiteral("No cloud folder is set up.")
                          : error.code == EINVAL
                              ? QStringLiteral("“%1” is not in the cloud folder.").arg(QFileInfo(p).fileName())
                              : error.message;
            },
            &lockError);
        // A coordination failure that carries its own message replaces the default one.
        if (!coordinated && !lockError.message.isEmpty())
            message = lockError.message;
        if (done)
            foundation::Dispatch::mainAsync([done, removed, message] { done(removed, message); });
    });
}

void CloudDocument::changeData(const QByteArray &bytes)
{
    // InConflict is tested as a bit of the document state.
    if (documentState() & InConflict) {
        ubiquity::FileVersion::removeOtherVersionsOfItem(path());
        // Removing a conflict copy resolves it; one that could not be removed stays beside
        // the file for the user.
    }
    data = bytes;
    // Marking a change done makes the next save or close write these bytes.
    updateChangeCount(Change::Done);
}

std::optional<QByteArray> CloudDocument::contentsForType(const QString &, foundation::FileError *)
{
    // The current bytes are handed over as they are, with no error path.
    return data;
}

bool CloudDocument::loadFromContents(const QByteArray &contents, const QString &, foundation::FileError *)
{
    // Any contents are accepted. An empty file gives empty data.
    data = contents;
    return true;
}
