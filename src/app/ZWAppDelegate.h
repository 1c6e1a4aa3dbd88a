#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>

#include "platform/ui/app/ApplicationDelegate.h"
#include "shared/AppState.h"
#include "shared/ProgressPresenter.h"

#include <memory>

class QLabel;
class AudioDirectory;

namespace ui {
class Window;
class NavigationController;
} // namespace ui

namespace services {
class SugarSyncClient;
} // namespace services

// The application delegate: the launch and lifecycle. It owns the state the screens share
// (AppState) and the progress presenter and installs both as current; screens use those.
class ZWAppDelegate : public QObject, public ui::ApplicationDelegate {
    Q_OBJECT
    AppState m_state;
    ProgressPresenter m_progress;

public:
    explicit ZWAppDelegate(QObject *parent = nullptr);
    ~ZWAppDelegate() override;

    // --- Lifecycle (ui::ApplicationDelegate) -------------------------------------------
    bool didFinishLaunching() override;
    void didEnterBackground() override; // the root screen runs viewWillAppear(false)
    void willEnterForeground() override { }
    void willResignActive() override { }
    void didBecomeActive() override { }
    void willTerminate() override { }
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
    services::SugarSyncClient *sugarSyncClient = nullptr; // owned by the delegate
    QLabel *lbProgress = nullptr;                         // made at launch, never displayed

    // The shared state and the progress presenter this delegate installs.
    AppState &state() { return m_state; }
    ProgressPresenter &progress() { return m_progress; }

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
