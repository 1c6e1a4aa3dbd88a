#include "cloud/CloudBrowsers.h"

#include "cloud/dropbox/DropBoxFilesVC.h"

namespace CloudBrowsers {

ui::ViewController *makeDropboxBrowser(DropboxOperation operation, const QString &currentPath,
                                       const QStringList &uploadPaths)
{
    return DropBoxFilesVC::make(operation == DropboxOperation::Upload ? DropBoxFilesVC::Upload : DropBoxFilesVC::Download,
                                currentPath, uploadPaths);
}

} // namespace CloudBrowsers
