#pragma once

#include "app/ZWAppDelegate.h"
#include "library/AudioDirectory.h"
#include "library/LibraryDocuments.h"
#include "library/LibraryEditMode.h"
#include "library/LibraryFileJobs.h"
#include "library/LibraryICloudSync.h"
#include "library/LibraryPaste.h"
#include "library/LibraryRowActions.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/output/CaptureAudioOutput.h"
#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/look/Animations.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/navigation/NavigationItem.h"
#include "platform/ui/table/TableView.h"
#include "platform/ui/testing/TableViewTesting.h"
#include "platform/ui/app/Window.h"
#include "shared/SettingsKeys.h"
#include "support/TestEnvironment.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace librarytest {

// The short recordings "take.wav" (3 s), "take.m4a" (2 s, AAC) and "take.mp3" (1 s).
QString recording(const QString &name);

inline QString tr(const char *id)
{
    return foundation::localized(id);
}

// A temporary home, the app delegate and a shown window whose navigation stack holds the
// root library screen on Documents. Sound goes to a capture output whose clock stands still.
class LibraryScreenTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the window, the stack and the root screen (after the test set up its folders);
    // place, when given, places the window before it shows.
    void openRoot(const QString &nibName = QStringLiteral("AudioDirectory"),
                  const std::function<void(ui::Window *)> &place = {});
    // Copies one of the generated recordings to a path below Documents.
    QString addRecording(const QString &fixtureName, const QString &relative);

    AudioDirectory *top() const;
    ui::TableView *table(AudioDirectory *screen = nullptr) const;
    // Names shown by the rows of a section, top to bottom.
    QStringList rowNames(int section, AudioDirectory *screen = nullptr) const;
    // Every name shown by the table, top to bottom.
    QStringList allRowNames(AudioDirectory *screen = nullptr) const;
    // The row whose name label reads name.
    ui::IndexPath rowNamed(const QString &name, AudioDirectory *screen = nullptr) const;
    // The label of that object name inside the row.
    QLabel *rowLabel(const ui::IndexPath &ip, const QString &objectName, AudioDirectory *screen = nullptr) const;
    void tapRow(const QString &name, AudioDirectory *screen = nullptr);
    void tapButton(const QString &outletName, AudioDirectory *screen = nullptr);
    void settle();

    ui::AlertController *alert() const { return ui::AlertController::topAlert(); }
    // Taps an action of the top alert; fails the test when there is no such alert or action.
    void answer(const QString &title);
    // The new-folder dialog: type the name and tap "OK".
    void typeNewFolder(const QString &name);
    // No alert when title is empty; otherwise the top alert bears that title and its "Ok" is tapped.
    void expectAlertAnswered(const QString &title);

    std::unique_ptr<testsupport::TestEnvironment> env;
    std::unique_ptr<ZWAppDelegate> delegate;
    ui::Window *window = nullptr;
    ui::NavigationController *nav = nullptr;
    AudioDirectory *root = nullptr;
};

} // namespace librarytest
