#include "icloud/CloudDocument.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/ubiquity/FileCoordinator.h"
#include "platform/ubiquity/FileVersion.h"
#include "shared/SimpleHUD.h"

CloudDocument::CloudDocument(const QUrl &fileURL) : ubiquity::Document(fileURL)
{
}

void CloudDocument::createURL(const QUrl &url, const QByteArray &data)
{
    auto document = std::make_shared<CloudDocument>(url);
    document->data = data;
    document->saveToURL(url, SaveOperation::ForCreating, [document](bool saved) {
        if (saved)
            document->closeWithCompletionHandler();
    });
}

void CloudDocument::openURL(const QUrl &url, std::function<void(std::shared_ptr<CloudDocument>)> onSuccess)
{
    auto document = std::make_shared<CloudDocument>(url);
    SimpleHUD::show();
    document->openWithCompletionHandler([document, onSuccess](bool opened) {
        SimpleHUD::dismiss();
        if (opened && onSuccess)
            onSuccess(document);
        document->closeWithCompletionHandler();
    });
}

void CloudDocument::deleteURL(const QUrl &url)
{
    const QString path = url.toLocalFile();
    foundation::Dispatch::globalAsync([path] {
        ubiquity::FileCoordinator coordinator;
        coordinator.coordinateWriting(path, ubiquity::FileCoordinator::WritingOption::ForDeleting,
                                      [](const QString &p) { foundation::FileManager().removeItem(p); });
    });
}

void CloudDocument::changeData(const QByteArray &bytes)
{
    if (documentState() & InConflict) {
        ubiquity::FileVersion::removeOtherVersionsOfItem(path());
        // Removing a conflict copy resolves it; one that could not be removed stays beside
        // the file for the user.
    }
    data = bytes;
    updateChangeCount(Change::Done);
}

std::optional<QByteArray> CloudDocument::contentsForType(const QString &, foundation::FileError *)
{
    return data;
}

bool CloudDocument::loadFromContents(const QByteArray &contents, const QString &, foundation::FileError *)
{
    data = contents;
    return true;
}
