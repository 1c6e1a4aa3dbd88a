/*
 * Implements the fixture shared by the library screen tests. SetUp builds a test environment with
 * a record permission that always grants, a looping realtime microphone fed from a WAV fixture,
 * and a capture audio output whose clock is driven by hand. It then creates the app delegate, the
 * Deleted and ICloud folders and a fixed sort setting. openRoot must come after a test has laid
 * out its files, because it builds the window, navigation stack and root AudioDirectory on
 * Documents. The action helpers end with settle(), which drains events, waits for animations, then
 * waits for background imports and duration lookups; TearDown removes alerts and window before the
 * delegate and environment.
 */
#include "LibraryScreenFixture.h"

#include "shared/AppState.h"
#include "support/AudioFixtures.h"

#include "platform/media/input/FakeAudioInput.h"
#include "platform/media/session/AudioSession.h"
#include "platform/ui/table/TableViewCell.h"
#include "platform/ui/testing/TableViewTesting.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace librarytest {

QString recording(const QString &name)
{
    return testsupport::fixture(name);
}

void LibraryScreenTest::SetUp()
{
    // With both kinds of animation off, row and view geometry are final once events are processed,
    // so tests read them without waiting.
    ui::Animations::setEnabled(false);
    ui::TableView::setAnimationsEnabled(false);
    env = std::make_unique<testsupport::TestEnvironment>();
    // Screens are tested apart from the machine's microphone: a tone stands in for it.
    env->env().set<media::RecordPermission>(std::make_shared<media::FakeRecordPermission>(true));
    media::FakeAudioInputOptions microphone;
    microphone.wavPath = recording(QStringLiteral("take.wav"));
    // Realtime and looping: the fake input delivers samples at their real pace and never runs out
    // during a long test.
    microphone.realtime = true;
    microphone.loop = true;
    env->env().set<media::AudioInputProvider>(std::make_shared<media::FakeAudioInputProvider>(microphone));
    foundation::loadLocalizationTable();
    media::CaptureAudioOutputOptions sound;
    sound.manualClock = true;
    env->env().set<media::AudioOutputProvider>(std::make_shared<media::CaptureAudioOutputProvider>(sound));
    // The delegate comes only after every provider is registered, so anything it looks up while
    // being built finds the fakes.
    delegate = std::make_unique<ZWAppDelegate>();
    env->makeFolder(QStringLiteral("Deleted"));
    env->makeFolder(QStringLiteral("ICloud"));
    // A fixed sort setting, so the row orders the tests expect are the same on every run.
    foundation::UserDefaults::standard().setInteger(SettingsKeys::Sort, 2);
}

void LibraryScreenTest::TearDown()
{
    // topAlert gives only the uppermost alert, so they are dismissed one at a time until none
    // remain.
    while (auto *a = ui::AlertController::topAlert())
        a->dismiss(false);
    delete window;
    window = nullptr;
    // Lets events queued by the window's deletion run while the delegate and environment still
    // exist.
    QApplication::processEvents();
    delegate.reset();
    env.reset();
}

void LibraryScreenTest::openRoot(const QString &nibName, const std::function<void(ui::Window *)> &place)
{
    window = new ui::Window;
    // The caller's placement runs before the window is shown, so it is shown already in place.
    if (place)
        place(window);
    root = new AudioDirectory(nibName);
    root->setCurrentPath(env->documents());
    nav = new ui::NavigationController(root);
    // App code that reaches the screens through the delegate finds this stack.
    delegate->viewController = root;
    delegate->navController = nav;
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    // The first listing of Documents is complete before the test reads any row.
    settle();
}

QString LibraryScreenTest::addRecording(const QString &fixtureName, const QString &relative)
{
    const QString target = env->doc(relative);
    // Creates every missing parent folder, so a relative path such as "A/B/take.m4a" works.
    QDir().mkpath(QFileInfo(target).path());
    // QFile::copy does not overwrite, so the target is expected not to exist yet.
    QFile::copy(recording(fixtureName), target);
    return target;
}

AudioDirectory *LibraryScreenTest::top() const
{
    // Null when the top controller is not an AudioDirectory.
    return qobject_cast<AudioDirectory *>(nav->topViewController());
}

ui::TableView *LibraryScreenTest::table(AudioDirectory *screen) const
{
    // A null screen means the screen on top of the stack.
    return (screen ? screen : top())->tableViewFilesndFolder();
}

QLabel *LibraryScreenTest::rowLabel(const ui::IndexPath &ip, const QString &objectName, AudioDirectory *screen) const
{
    ui::TableViewCell *cell = ui::testing::cellForRowAtIndexPath(table(screen), ip);
    // Null when the row has no cell or the cell has no label of that name.
    return cell ? cell->findChild<QLabel *>(objectName) : nullptr;
}

QStringList LibraryScreenTest::rowNames(int section, AudioDirectory *screen) const
{
    QStringList names;
    ui::TableView *t = table(screen);
    for (int row = 0; row < t->numberOfRowsInSection(section); ++row) {
        QLabel *label = rowLabel(ui::IndexPath(section, row), QStringLiteral("nameLabel"), screen);
        // The placeholder keeps one entry per row, so a row without a label still shows up in a
        // comparison of lists.
        names << (label ? label->text() : QStringLiteral("<not shown>"));
    }
    return names;
}

QStringList LibraryScreenTest::allRowNames(AudioDirectory *screen) const
{
    QStringList names;
    // Sections are read in order, so the list runs top to bottom across the whole table.
    for (int section = 0; section < table(screen)->numberOfSections(); ++section)
        names += rowNames(section, screen);
    return names;
}

ui::IndexPath LibraryScreenTest::rowNamed(const QString &name, AudioDirectory *screen) const
{
    ui::TableView *t = table(screen);
    for (int section = 0; section < t->numberOfSections(); ++section) {
        for (int row = 0; row < t->numberOfRowsInSection(section); ++row) {
            QLabel *label = rowLabel(ui::IndexPath(section, row), QStringLiteral("nameLabel"), screen);
            if (label && (label->text() == name || label->toolTip() == name)) // a long name shows elided
                return ui::IndexPath(section, row);
        }
    }
    // An invalid path when no row matches; tapRow asserts on that.
    return ui::IndexPath();
}

void LibraryScreenTest::tapRow(const QString &name, AudioDirectory *screen)
{
    const ui::IndexPath ip = rowNamed(name, screen);
    // A fatal assertion here returns from this helper only; the calling test goes on with the
    // failure recorded.
    ASSERT_TRUE(ip.isValid()) << "no row " << name.toStdString();
    ASSERT_TRUE(ui::testing::tapRow(table(screen), ip));
    settle();
}

void LibraryScreenTest::tapButton(const QString &outletName, AudioDirectory *screen)
{
    AudioDirectory *target = screen ? screen : top();
    auto *button = target->outlet<QAbstractButton>(outletName);
    ASSERT_TRUE(button->isEnabled()) << outletName.toStdString() << " is disabled";
    // A real click where the button shows: whatever lies on top of it gets the click.
    QWidget *view = target->view();
    // The click lands at the button's centre in the screen's view coordinates, so an overlay
    // covering it would take the click instead.
    ui::testing::click(view, button->mapTo(view, button->rect().center()));
    settle();
}

void LibraryScreenTest::settle()
{
    // Three rounds, so events posted while handling earlier ones also run.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    // Waits at most 1000 ms for running animations to finish.
    ui::Animations::waitForIdle(1000);
    // Lengths found and imports made off the main thread are in.
    auto pending = [this] {
        // Background imports in progress plus, for each AudioDirectory on the stack, the durations
        // still being worked out.
        int n = AppState::current().importsUnderWay;
        if (nav)
            for (ui::ViewController *vc : nav->viewControllers())
                if (auto *screen = qobject_cast<AudioDirectory *>(vc))
                    n += screen->pendingDurations();
        return n;
    };
    // At most 10 s in all; if the deadline passes, settle returns without failing, and the test's
    // own checks report what is missing.
    QDeadlineTimer deadline(10000);
    while (pending() > 0 && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

void LibraryScreenTest::answer(const QString &title)
{
    ui::AlertController *a = alert();
    ASSERT_NE(a, nullptr) << "no alert to answer with " << title.toStdString();
    // tapAction gives false when the alert has no action with that title.
    ASSERT_TRUE(a->tapAction(title)) << "no action " << title.toStdString();
    settle();
}

void LibraryScreenTest::typeNewFolder(const QString &name)
{
    // The top screen's right bar button opens the new-folder alert.
    top()->navigationItem()->rightBarButtonItem()->trigger();
    settle();
    ui::AlertController *a = alert();
    ASSERT_NE(a, nullptr);
    // Checks that the alert is the new-folder one, with its single text field, before typing, so
    // the name never goes into another alert.
    ASSERT_EQ(a->title(), tr("Add_Folder"));
    ASSERT_EQ(a->textFields().size(), 1);
    a->textFields().constFirst()->setText(name);
    answer(tr("OK"));
}

void LibraryScreenTest::expectAlertAnswered(const QString &title)
{
    // An empty title means the test expects no alert at all.
    if (title.isEmpty()) {
        EXPECT_EQ(alert(), nullptr);
        return;
    }
    ASSERT_NE(alert(), nullptr) << title.toStdString();
    EXPECT_EQ(alert()->title(), title);
    // Answers with the localized "Ok" entry, a different localization id from the "OK" used by
    // typeNewFolder.
    answer(tr("Ok"));
}

} // namespace librarytest
