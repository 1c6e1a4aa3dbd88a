/*
 * Builds the root screen of the SugarSync browser and lists the account's top folder through the
 * shared browsing helper. A listing that carries a folder reference makes it the target for new
 * folders and uploads, and each listing is passed to the base screen's showListing. The mode is
 * fixed by the public fields before the stack is shown.
 */
#include "cloud/sugarsync/SugarsyncListVC.h"

#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/table/TableView.h"
#include "shared/ProgressPresenter.h"

SugarsyncListVC::SugarsyncListVC(QObject *parent)
    : SugarsyncFilesVC(QStringLiteral("SugarsyncListVC"), parent)
{
}

ui::ViewController *SugarsyncListVC::makeBrowser(const QString &localFolder, const QStringList &uploadPaths,
                                                 bool downloadsToICloud)
{
    // A non-empty uploadPaths puts this screen in upload mode, since isUploadMode only tests
    // arrFilesToUpload.
    auto *root = new SugarsyncListVC;
    root->setDownloadsToICloud(downloadsToICloud);
    root->currentPath = localFolder;
    root->arrFilesToUpload = uploadPaths;
    auto *stack = new ui::NavigationController(root);
    stack->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::FullScreen);
    return stack;
}

void SugarsyncListVC::getAllFiles()
{
    // Both callbacks can run after the screen is gone, so they hold a guarded pointer and do
    // nothing once it reads null.
    QPointer<SugarsyncListVC> self(this);
    showListingHud([self] {
        if (!self)
            return;
        // The HUD's cancel handler stops the listing and redraws the table from the lists, which
        // are cleared just below.
        self->m_browsing->cancelListing();
        self->tblView()->reloadData();
    });
    arrFolder.clear();
    arrFiles.clear();
    m_browsing->listRoot([self](const SugarsyncBrowsing::Listing &listing) {
        if (!self)
            return;
        // An empty folderRef keeps the reference already held instead of blanking it.
        if (!listing.folderRef.isEmpty())
            self->m_folderRef = listing.folderRef;
        self->showListing(listing);
    });
}
