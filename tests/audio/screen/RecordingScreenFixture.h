#pragma once

#include "audio/RecordingController.h"
#include "audio/ReloadTableDataDelegate.h"
#include "platform/foundation/Localization.h"
#include "platform/media/input/FakeAudioInput.h"
#include "platform/media/session/AudioSession.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/presentation/AlertController.h"
#include "support/TestEnvironment.h"
#include "support/WaitFor.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace recordingtest {

inline QString tr(const char *id)
{
    return foundation::localized(id);
}

// The screen below the recording screen: counts the refreshes it is asked for.
class FolderScreen : public ui::ViewController, public ReloadTableDataDelegate {
public:
    void refreshTableData() override { ++refreshes; }
    int refreshes = 0;
};

// Duration in seconds of an audio file as ffprobe reads it; -1 when it cannot be read.
double probeDuration(const QString &path);
// True when ffmpeg decodes the whole file without an error; *seconds is the decoded length.
bool decodes(const QString &path, double *seconds = nullptr);

// A temporary home with a folder "Meetings", a fake microphone playing a tone in real time,
// permission granted, a fixed clock (07 Mar 2026 09:05:03), and a shown window whose
// navigation stack holds a FolderScreen. open() pushes the recording screen onto it, as the
// library does.
class RecordingScreenTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Format "0" (M4A, Low quality) unless the test stores others; automaticNaming = "AUDIO".
    void useSettings(const QString &segment, const QString &fileType, bool automaticNaming,
                     const QString &quality = QStringLiteral("Low"));
    void open();
    // Waits until the screen records (true) or timeoutMs passed.
    bool waitUntilRecording(int timeoutMs = 3000);
    static bool waitFor(const std::function<bool()> &condition, int timeoutMs = 3000)
    {
        return testsupport::waitFor(condition, timeoutMs);
    }
    void settle(int rounds = 3);
    void pause(int ms); // lets the event loop run for ms

    // A real click in the middle of the screen's button with that outlet name.
    void tap(const QString &outletName);
    void tapLeft(); // the navigation bar's left button
    ui::AlertController *alert() const { return ui::AlertController::topAlert(); }
    void answer(const QString &title);
    // The name prompt: type text and tap the action.
    void typeName(const QString &text, const QString &action);

    QAbstractButton *button(const QString &name) const;
    QLabel *label(const QString &name) const;
    bool screenShown() const { return nav->topViewController() == screen; }
    QStringList files() const; // names in the folder, sorted
    QString folderPath(const QString &name) const;

    std::unique_ptr<testsupport::TestEnvironment> env;
    std::shared_ptr<media::FakeAudioInputProvider> microphone;
    ui::Window *window = nullptr;
    ui::NavigationController *nav = nullptr;
    FolderScreen *folderScreen = nullptr;
    QPointer<RecordingController> screen;
    QString folder;
    static constexpr const char *kDateName = "07_Mar_2026_09-05-03";
};

} // namespace recordingtest
