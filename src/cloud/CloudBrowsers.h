#pragma once

#include <QString>
#include <QStringList>

namespace ui {
class ViewController;
}

// How the service list makes each service's browser: one entry point per service, so the
// list does not depend on the browser's own make-up.
namespace CloudBrowsers {

enum class DropboxOperation { Download = 0, Upload = 1 };

// The Dropbox browser of a linked account, at the root folder. Download goes into
// currentPath; Upload sends uploadPaths (full local paths, in order). The browser has the
// properties "DropboxViewControllerFileOperationType" (0 or 1), "currentpath" and
// "arrFilesToUpload".
ui::ViewController *makeDropboxBrowser(DropboxOperation operation, const QString &currentPath,
                                       const QStringList &uploadPaths);

} // namespace CloudBrowsers
