// The open-in menu with desktop entries installed in the test's own XDG data folder (each test
// runs in a process of its own under CTest, so GIO sees every test's own entries).
#include "UiFixture.h"
#include "support/DesktopEntries.h"

#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/share/DocumentInteractionController.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QMenu>
#include <QTest>

using ui::DocumentInteractionController;

namespace {

// Records each delegate callback in order; the sending callbacks also carry the application id.
class DelegateLog : public ui::DocumentInteractionControllerDelegate {
public:
    QStringList calls;
    void documentInteractionControllerWillPresentOptionsMenu(DocumentInteractionController *) override
    {
        calls << "willPresent";
    }
    void documentInteractionControllerDidDismissOptionsMenu(DocumentInteractionController *) override
    {
        calls << "didDismiss";
    }
    void documentInteractionControllerWillBeginSendingToApplication(DocumentInteractionController *,
                                                                    const QString &id) override
    {
        calls << "willBegin " + id;
    }
    void documentInteractionControllerDidEndSendingToApplication(DocumentInteractionController *, const QString &id) override
    {
        calls << "didEnd " + id;
    }
};

class OpenInTest : public uitest::UiTest {
protected:
    testsupport::TestEnvironment home;

    testsupport::DesktopEntries entries;

    void installEntry(const QString &id, const QString &name, const QString &exec, const QString &mimeType,
                      const QString &icon = QString())
    {
        entries.install(id, name, exec, mimeType, icon);
    }
    QString argumentRecorder(const QString &argsFile, const QString &scriptName = "record-args.sh")
    {
        return testsupport::DesktopEntries::argumentRecorder(home.root(), argsFile, scriptName);
    }
    static QStringList readLines(const QString &path) { return testsupport::DesktopEntries::readLines(path); }

    // Returns the first action whose text matches exactly, or nullptr when there is none.
    static QAction *actionNamed(QMenu *menu, const QString &text)
    {
        for (QAction *a : menu->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }
};

TEST_F(OpenInTest, ListsTheApplicationsForTheFilesTypeAndStartsTheChosenOneOnTheFileItself)
{
    const QString argsFile = home.root() + "/args.txt";
    const QString icon = home.root() + "/recorder.png";
    QImage(16, 16, QImage::Format_RGB32).save(icon);
    // The recorder's path is quoted and followed by %f, the desktop-entry code for a single file
    // argument.
    installEntry("murmelo-test-recorder.desktop", "Argument Recorder", "\"" + argumentRecorder(argsFile) + "\" %f",
                 "audio/mp4", icon);
    // This second script is deleted later, to stand for a program that disappeared after the menu
    // was built.
    const QString gone = argumentRecorder(home.root() + "/never.txt", "gone-player.sh");
    installEntry("murmelo-test-broken.desktop", "Broken Player", gone + " %f", "audio/mp4");
    // This entry is registered for another type, so it must not be listed for this file.
    installEntry("murmelo-test-mp3.desktop", "MP3 Only", "/bin/true %f", "audio/mpeg");

    // A name a shell would split and expand.
    const QString path = home.makeFile("My take 'one' $(touch x) *.m4a",
                                       QByteArray::fromHex("00000020667479704d344120") + QByteArray(64, '\0'));
    DocumentInteractionController controller(QUrl::fromLocalFile(path));
    EXPECT_EQ(controller.mimeType(), "audio/mp4");
    // The shell metacharacters in the name must come through unchanged.
    EXPECT_EQ(controller.name(), "My take 'one' $(touch x) *.m4a");

    QStringList names;
    for (const ui::OpenInApplication &app : controller.applications()) {
        names << app.name;
        if (app.id == "murmelo-test-recorder.desktop") {
            // Only the recorder entry was given an icon.
            EXPECT_FALSE(app.icon.isNull());
        }
    }
    EXPECT_TRUE(names.contains("Argument Recorder"));
    EXPECT_TRUE(names.contains("Broken Player"));
    EXPECT_FALSE(names.contains("MP3 Only"));

    DelegateLog log;
    controller.setDelegate(&log);
    ui::BarButtonItem openIn("Open In");
    QWidget host;
    openIn.widget()->setParent(&host);
    host.show();
    ASSERT_TRUE(controller.presentOptionsMenuFromBarButtonItem(&openIn, true));
    QMenu *menu = controller.optionsMenu();
    ASSERT_TRUE(menu);
    // The menu is a real window, so it is waited on until it is exposed.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(menu));

    // A program gone since the menu was made: the menu closes and an alert says so.
    QAction *broken = actionNamed(menu, "Broken Player");
    ASSERT_TRUE(broken);
    // The program is removed after the menu was built, so triggering its entry must fail with an
    // alert, not a launch.
    QFile::remove(gone);
    broken->trigger();
    menu->close();
    ui::Testing::processEvents();
    ui::AlertController *alert = ui::AlertController::topAlert();
    ASSERT_TRUE(alert);
    // The alert must name the document the user tried to open.
    EXPECT_TRUE(alert->message().contains(controller.name())) << alert->message().toStdString();
    alert->tapAction("OK");

    // A second presentation builds a new menu.
    ASSERT_TRUE(controller.presentOptionsMenuFromBarButtonItem(&openIn, true));
    menu = controller.optionsMenu();
    ASSERT_TRUE(menu);
    QAction *recorder = actionNamed(menu, "Argument Recorder");
    ASSERT_TRUE(recorder);
    EXPECT_FALSE(recorder->icon().isNull());
    recorder->trigger();
    menu->close();
    // Launching is asynchronous, so this waits up to 10 s for the recorder to write its arguments.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(argsFile); }, 10000));
    // The file itself, as one argument; nothing copied, nothing run by a shell.
    EXPECT_EQ(readLines(argsFile), QStringList{path});
    // The documents folder must hold only the original file, so no copy was made.
    EXPECT_EQ(QDir(home.documents()).entryList(QDir::Files), QStringList{QFileInfo(path).fileName()});
    EXPECT_FALSE(QFile::exists(home.documents() + "/x"));
    // If "$(touch x)" had been run by a shell, x would exist in one of these folders.
    EXPECT_FALSE(QFile::exists(QDir::currentPath() + "/x"));

    ui::Testing::processEvents();
    // The broken attempt shows as present and dismiss only; the recorder launch adds begin and end
    // before the final dismiss.
    EXPECT_EQ(log.calls,
              (QStringList{"willPresent", "didDismiss", "willPresent", "willBegin murmelo-test-recorder.desktop",
                           "didEnd murmelo-test-recorder.desktop", "didDismiss"}));
}

TEST_F(OpenInTest, AFileNoApplicationOpensGetsAMenuThatSaysSo)
{
    QByteArray bytes(512, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 151 + 7) & 0xff);
    const QString path = home.makeFile("mystery.murmelotest", bytes);
    DocumentInteractionController controller(QUrl::fromLocalFile(path));
    const auto apps = controller.applications();
    // The test needs a type with no handler, so it skips where the system registers one.
    if (!apps.isEmpty())
        GTEST_SKIP() << "this system registers " << apps.first().id.toStdString() << " for "
                     << controller.mimeType().toStdString();
    ui::BarButtonItem openIn("Open In");
    // With no applications, presenting returns false but still builds a menu.
    EXPECT_FALSE(controller.presentOptionsMenuFromBarButtonItem(&openIn, true));
    QMenu *menu = controller.optionsMenu();
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 1);
    // Its only entry is disabled and names the file.
    EXPECT_FALSE(menu->actions().first()->isEnabled());
    EXPECT_TRUE(menu->actions().first()->text().contains("mystery.murmelotest"));
    controller.dismissMenuAnimated(false);
    // Dismissing drops the menu, so optionsMenu() is null afterwards.
    EXPECT_EQ(controller.optionsMenu(), nullptr);

    // A gone file or application is refused with a message, never started.
    QString error;
    // An unknown application id fails and fills in an error.
    EXPECT_FALSE(controller.openWithApplication("no-such-application.desktop", &error));
    EXPECT_FALSE(error.isEmpty());
    QFile::remove(path);
    EXPECT_FALSE(controller.openWithApplication("no-such-application.desktop", &error));
    // Once the file is gone, the error must name the file.
    EXPECT_TRUE(error.contains("mystery.murmelotest"));
}

} // namespace
