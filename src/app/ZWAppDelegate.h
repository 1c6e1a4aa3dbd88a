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
#include "shared/AppState.h"
#include "shared/ProgressPresenter.h"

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

// The application delegate: the launch and lifecycle. It owns the state the screens share
// (AppState) and the progress presenter, installs both as current, and keeps the services the
// screens call by their old names as forwarders to the shared folder.
class ZWAppDelegate : public QObject, public ui::ApplicationDelegate {
    Q_OBJECT
    // Before the names bound to them below.
    AppState m_state;
    ProgressPresenter m_progress;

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

    // A new library screen on Documents as the root of a new navigation stack in the window
    // (the old stack goes); viewController and navController follow it.
    void showNewLibraryRoot();

    // --- The delegate's own objects ----------------------------------------------------
    ui::Window *window = nullptr;
    AudioDirectory *viewController = nullptr;
    ui::NavigationController *navController = nullptr;
    services::SugarSyncClient *sugarSyncClient = nullptr;   // owned by the delegate
    QLabel *lbProgress = nullptr;         // made at launch, never displayed

    // The shared state and the progress presenter this delegate installs.
    AppState &state() { return m_state; }
    ProgressPresenter &progress() { return m_progress; }

    // --- Shared state under its old names (screens use AppState::current()) ---------------
    // "strSetting" is AppState::settingsJustClosed.
    QString &strFullPath = m_state.actionFolder;
    ::DocumentType &DocumentType = m_state.pasteKind;
    QStringList &arrCopyPathWithName = m_state.chosenPaths;
    bool &isIcloudSubFolderForDrive = m_state.driveDownloadsToICloud;
    QString &ICloudFilePath = m_state.iCloudSubPath;
    bool &isiCloundON = m_state.containerCopyRequested;
    QStringList &arrRecentFile = m_state.recentFiles.paths();   // newest first, at most 10
    QDateTime &FileDate = m_state.lastFileDate;                  // left by the last getFileSize
    bool &isSuccuessFullyCopied = m_state.lastPasteSucceeded;
    ::FolderType &FolderType = m_state.folderType;
    int &audioCount = m_state.audioCount;
    bool &isMP3 = m_state.isMp3;
    bool &isRecordingRunning = m_state.isRecordingRunning;

    QPointer<ui::ProgressHUD> &hud = m_progress.hud();                   // the HUD last shown
    ui::ProgressAlert *&alertProgress = m_progress.progressAlert();
    QPointer<QProgressBar> &progressView = m_progress.progressBar();     // null once it is gone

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
    // Tells the user, once per kind, that the settings could not be read or saved.
    void reportSettingsProblems();

    static QString inboxPath();
    // Copies the file into Documents/"Inbox" under a free name, off the main thread (the file
    // itself when it is there already), and hands the copy to the root screen; tells the user
    // when it cannot.
    void deliverToInbox(const QUrl &fileUrl);

    struct Private;
    std::unique_ptr<Private> d;
};
