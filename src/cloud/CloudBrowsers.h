#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace services {
class BoxFiles;
}

namespace ui {
class ViewController;
}

// How the service list makes each service's browser: one entry point per service, so the
// list does not depend on the browser's own make-up.
namespace CloudBrowsers {

enum class DropboxOperation { Download = 0, Upload = 1 };

// The browsers below hand each download to iCloud as well when downloadsToICloud (the list
// was opened from an iCloud folder screen) and "iCloudSync" is on.

// The Dropbox browser of a linked account, at the root folder. Download goes into
// currentPath; Upload sends uploadPaths (full local paths, in order). The browser has the
// properties "DropboxViewControllerFileOperationType" (0 or 1), "currentpath" and
// "arrFilesToUpload".
ui::ViewController *makeDropboxBrowser(DropboxOperation operation, const QString &currentPath,
                                       const QStringList &uploadPaths, bool downloadsToICloud);

// The Box browser of a signed-in user's files at the root folder "0", in a navigation stack
// of its own, to be presented full screen. Downloads go into currentPath; with uploadPaths
// (full local paths, in order) it is the first screen of an upload, with a Cancel button.
// logout signs the user out when the browser's Logout is pressed.
ui::ViewController *makeBoxBrowser(services::BoxFiles *client, const QString &currentPath,
                                   const QStringList &uploadPaths, bool downloadsToICloud, std::function<void()> logout);
// The Google Drive browser of the signed-in user, at the root folder. Downloads go into
// downloadPath; uploadPaths (full local paths, in order) make it an upload browser. The
// browser has the properties "folderId", "titleNav", "downloadPath" and "arrFilesToUpload".
ui::ViewController *makeGoogleDriveBrowser(const QString &downloadPath, const QStringList &uploadPaths,
                                           bool downloadsToICloud);

// SugarSync: an account is signed in (its name is stored).
bool sugarsyncSignedIn();
// The SugarSync sign-in screen in a navigation stack of its own, to present full screen.
ui::ViewController *makeSugarsyncLogin();
// The SugarSync browser at the Magic Briefcase, in a navigation stack of its own, to present
// full screen: downloads go into currentPath; uploadPaths (full local paths) make upload mode.
ui::ViewController *makeSugarsyncBrowser(const QString &currentPath, const QStringList &uploadPaths,
                                         bool downloadsToICloud);

// The OneDrive browser of the drive's root; it signs in itself. Downloads go into
// currentPath; uploadPaths (full local paths, in order) are uploaded from a folder.
ui::ViewController *makeOneDriveBrowser(const QString &currentPath, const QStringList &uploadPaths);

} // namespace CloudBrowsers
