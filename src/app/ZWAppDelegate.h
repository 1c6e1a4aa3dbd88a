#pragma once

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include "platform/ui/app/ApplicationDelegate.h"

#include <memory>

class QLabel;
class QProgressBar;
class AudioDirectory;

namespace ui {
class Window;
class NavigationController;
class ProgressHUD;
class ProgressAlert;
class Image;
} // namespace ui

namespace services {
class SugarSyncClient;
} // namespace services

// The application delegate: the launch and lifecycle, the state the screens share and the
// services they call (HUDs, progress alert, formatting, icons, recent files, counters).
// Every screen reaches the one instance through sharedDelegate().
class ZWAppDelegate : public QObject, public ui::ApplicationDelegate {
    Q_OBJECT
public:
    explicit ZWAppDelegate(QObject *parent = nullptr);
    ~ZWAppDelegate() override;

    // The delegate of the running application (through ui::Application when there is one,
    // else the last delegate made); null when none exists.
    static ZWAppDelegate *sharedDelegate();

    // --- Lifecycle (ui::ApplicationDelegate) -------------------------------------------
    bool didFinishLaunching() override;
    void didEnterBackground() override;   // the root screen runs viewWillAppear(false)
    void willEnterForeground() override {}
    void willResignActive() override {}
    void didBecomeActive() override {}
    void willTerminate() override {}
    // A file URL goes to the root screen's import (answers true); one outside Documents/"Inbox"
    // is first copied into the inbox, so the import only ever clears the inbox. Any other URL
    // goes to the Dropbox redirect handler, then once to Google sign-in, whose answer is the
    // answer.
    bool openURL(const QUrl &url) override;
    bool openURL(const QUrl &url, const QString &sourceApplication, const QVariant &annotation);

    // --- Shared state ----------------------------------------------------------------
    ui::Window *window = nullptr;
    AudioDirectory *viewController = nullptr;
    ui::NavigationController *navController = nullptr;

    QString strFullPath;
    int DocumentType = 0;                 // 0 copy, 1 move
    QStringList arrCopyPathWithName;      // full paths chosen for copy, move or zip
    bool isIcloudSubFolderForDrive = false;
    QString ICloudFilePath;               // sub-path below the "ICloud" mirror
    QString strSetting;                   // "yes" right after the settings screen closed
    bool isiCloundON = false;
    services::SugarSyncClient *sugarSyncClient = nullptr;   // owned by the delegate
    QStringList arrRecentFile;            // newest first, at most 10
    QDateTime FileDate;                   // left by the last getFileSize
    bool isSuccuessFullyCopied = false;
    int FolderType = 0;                   // 1 rename, 2 new folder, 4 take name prompt, 6 zip
    int audioCount = 0;
    bool isMP3 = false;
    bool isRecordingRunning = false;

    QPointer<ui::ProgressHUD> hud;        // the HUD last shown; null once it is gone
    ui::ProgressAlert *alertProgress = nullptr;
    QPointer<QProgressBar> progressView;   // the progress alert's bar; null once it is gone
    QLabel *lbProgress = nullptr;         // made at launch, never displayed

    // --- Progress HUDs -----------------------------------------------------------------
    void showHud();
    void showDownloadHud();
    void showCustomProgressViewWithText(const QString &text);
    void showActivityIndicator(const QString &ignored, const QString &text);
    void hideCustomProgressView();   // queued on the main queue
    void hideActivityIndicator();
    void hidehud();                  // through a global queue, then the main queue

    // --- Progress alert ----------------------------------------------------------------
    void setUpProgressViewWithTitle(const QString &messagePrefix, const QString &title);
    void showDownloadProgressinView();
    void setProgressOfFileOperation(float progress);   // 0..1
    void removeProgressview();

    // --- Formatting and icons ----------------------------------------------------------
    QString getTheFormatDate(const QDateTime &date) const;   // "dd MMM,yyyy | hh:mm a"
    void formatTheFileNameLabel(QLabel *label) const;
    void formatDetailFileName(QLabel *label) const;
    QColor getColor(const QString &hex) const;
    bool connectedToNetwork() const;
    ui::Image getTheImage(const QString &fileName) const;
    ui::Image setTheFolderImage(const QString &folderPath, const QString &name) const;
    // Bundle image names behind getTheImage / setTheFolderImage ("mp3.png", "other", ...).
    static QString imageNameForFile(const QString &fileName);
    static QString folderImageName(const QString &folderPath, const QString &name);

    // --- Listing helpers ---------------------------------------------------------------
    double getFileSize(const QString &path);                  // megabytes; sets FileDate
    qint64 getTheNumberOfFilesInFolder(const QString &path) const;

    // --- Recent files ------------------------------------------------------------------
    void addRecentFileinArray(const QString &fullPath);
    void synchronizeArray();

    // --- New recordings ----------------------------------------------------------------
    qint64 getNewAudioFileName();

    // --- iCloud hand-off ---------------------------------------------------------------
    void savetoIcloudFile(const QByteArray &data, const QString &fileName);

    // --- Progress label ----------------------------------------------------------------
    void initProgressBar(const QString &text);
    void updateProgressBar(double percent, double byteCount);

private:
    // Launch steps.
    void setUpCloudDrives();
    void intialSetUpForDropBox();
    void setupNavBar();
    void setTheUserDefaultsValue();
    void setPasscodeStyle();

    static QString inboxPath();
    // A copy of the file in Documents/"Inbox" (the file itself when it is there already);
    // an invalid URL, after telling the user, when it cannot be delivered.
    QUrl deliverToInbox(const QUrl &fileUrl);

    ui::ProgressHUD *presentHud();
    QPointer<ui::ProgressHUD> takeCurrentHud();

    struct Private;
    std::unique_ptr<Private> d;
};
