/*
 * Builds each cloud service's browser from the service list's few inputs: the local folder for
 * downloads, the local paths to upload and the iCloud flag. Dropbox and Google Drive browsers come
 * back bare; Box is wrapped here in a full-screen navigation stack, and SugarSync builds its own
 * stack. OneDrive takes no iCloud flag.
 */
#include "cloud/CloudBrowsers.h"

#include "cloud/box/BOXSampleFolderViewController.h"
#include "cloud/dropbox/DropBoxFilesVC.h"
#include "cloud/gdrive/FileListingViewController.h"
#include "cloud/onedrive/ODXItemCollectionViewController.h"
#include "platform/ui/navigation/NavigationController.h"
#include "cloud/sugarsync/SugarsyncBrowsing.h"
#include "cloud/sugarsync/SugarsyncListVC.h"
#include "cloud/sugarsync/SugarsyncLoginVC.h"

namespace CloudBrowsers {

ui::ViewController *makeDropboxBrowser(DropboxOperation operation, const QString &currentPath,
                                       const QStringList &uploadPaths, bool downloadsToICloud)
{
    // Converts the list's operation to the browser's own enum; any value other than Upload becomes
    // Download.
    DropBoxFilesVC *browser = DropBoxFilesVC::make(operation == DropboxOperation::Upload ? DropBoxFilesVC::Upload
                                                                                         : DropBoxFilesVC::Download,
                                                   currentPath, uploadPaths);
    browser->setDownloadsToICloud(downloadsToICloud);
    return browser;
}

ui::ViewController *makeBoxBrowser(services::BoxFiles *client, const QString &currentPath,
                                   const QStringList &uploadPaths, bool downloadsToICloud, std::function<void()> logout)
{
    // "0" is the folder id the browser starts at.
    auto *browser = new BOXSampleFolderViewController(client, QStringLiteral("0"));
    browser->setDownloadsToICloud(downloadsToICloud);
    browser->strCurrentpath = currentPath;
    browser->logOutDelegate = std::move(logout);
    // An upload list also marks the browser as the first screen of the upload; an empty list
    // leaves it in download mode.
    if (!uploadPaths.isEmpty()) {
        browser->isFirst = true;
        browser->arrFilesToUpload = uploadPaths;
    }
    // The stack owns the browser, and the stack is what the caller presents.
    auto *stack = new ui::NavigationController(browser);
    stack->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::FullScreen);
    return stack;
}

bool sugarsyncSignedIn()
{
    // Signed in simply means a non-empty stored user name.
    return !SugarsyncBrowsing::storedUserName().isEmpty();
}

ui::ViewController *makeSugarsyncLogin()
{
    return SugarsyncLoginVC::makeStack();
}

ui::ViewController *makeSugarsyncBrowser(const QString &currentPath, const QStringList &uploadPaths,
                                         bool downloadsToICloud)
{
    return SugarsyncListVC::makeBrowser(currentPath, uploadPaths, downloadsToICloud);
}

ui::ViewController *makeGoogleDriveBrowser(const QString &downloadPath, const QStringList &uploadPaths,
                                           bool downloadsToICloud)
{
    // The browser is made with both paths first and given the iCloud flag afterwards.
    FileListingViewController *browser = FileListingViewController::make(downloadPath, uploadPaths);
    browser->setDownloadsToICloud(downloadsToICloud);
    return browser;
}

ui::ViewController *makeOneDriveBrowser(const QString &currentPath, const QStringList &uploadPaths)
{
    auto *browser = new ODXItemCollectionViewController;
    browser->setCurrentPath(currentPath);
    // An empty list sets nothing, so the browser stays in download mode.
    if (!uploadPaths.isEmpty())
        browser->setArrUpload(uploadPaths);
    return browser;
}

} // namespace CloudBrowsers
