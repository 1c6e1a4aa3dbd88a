#include "cloud/CloudBrowsers.h"

#include "platform/ui/navigation/ViewController.h"
#include "shared/PlaceholderView.h"

namespace CloudBrowsers {

namespace {

// Stands in for the Dropbox browser until it is built.
class DropboxBrowserStandIn : public ui::ViewController {
public:
    DropboxBrowserStandIn() { setTitle(QStringLiteral("Dropbox")); }

protected:
    void loadView() override { setView(makePlaceholderView(this, title())); }
};

} // namespace

ui::ViewController *makeDropboxBrowser(DropboxOperation operation, const QString &currentPath,
                                       const QStringList &uploadPaths)
{
    auto *browser = new DropboxBrowserStandIn;
    browser->setProperty("DropboxViewControllerFileOperationType", int(operation));
    if (operation == DropboxOperation::Download)
        browser->setProperty("currentpath", currentPath);
    else
        browser->setProperty("arrFilesToUpload", uploadPaths);
    return browser;
}

} // namespace CloudBrowsers
