/*
 * Drives the delegate's launch against a fixture home and checks what the launch leaves behind:
 * the fixed Deleted and ICloud folders, the first-run settings block, repair of damaged settings,
 * the clean-up of empty takes left by a killed run, the first-launch container copy, the root
 * screen and its colors, and the configuration handed to services, the passcode screen and the
 * rater. Each test prepares files or settings first, calls didFinishLaunching once, and then
 * inspects the disk, the settings or the alert on top. Settings are often read back after
 * synchronize or from a fresh store, so the test sees what actually reached the file.
 */
#include "AppShellFixture.h"

#include "app/AppRater.h"
#include "library/AudioDirectory.h"
#include "library/LibraryPaste.h"
#include "passcode/PasscodeCoordinator.h"
#include "platform/media/recording/TakeJournal.h"
#include "platform/services/BoxClient.h"
#include "platform/services/DropboxClient.h"
#include "platform/services/SugarSyncClient.h"
#include "platform/ui/navigation/NavigationBar.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/app/Window.h"
#include "shared/LibraryRoot.h"
#include "shared/SettingsKeys.h"
#include "support/AudioFixtures.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

namespace {

// A fresh home has no settings, so the whole first-run block is written and Sort starts at 1.
TEST_F(AppShellTest, FirstLaunchWritesFirstRunBlockSortAndFixedFolders)
{
    ASSERT_TRUE(delegate->didFinishLaunching());

    EXPECT_TRUE(QFileInfo(home.doc("Deleted")).isDir());
    EXPECT_TRUE(QFileInfo(home.doc("ICloud")).isDir());

    // Read back from the file, as the next launch would.
    foundation::UserDefaults stored(home.env().defaultsFile);
    EXPECT_TRUE(stored.boolForKey("GettingStarted3.0"));
    EXPECT_TRUE(stored.boolForKey("AUDIO"));
    EXPECT_EQ(stored.stringForKey("AudioFileType"), "m4a");
    EXPECT_EQ(stored.stringForKey("AudioSegmentCount"), "0");
    EXPECT_EQ(stored.stringForKey("AudioQualityType"), "Medium");
    EXPECT_EQ(stored.stringForKey("AudioQualityTypeIndex"), "1");
    EXPECT_EQ(stored.integerForKey("Sort"), 1);

    // No container: no copy, no alert, and the copy is tried again later.
    EXPECT_FALSE(stored.hasKey("HasLaunchedOnce"));
    EXPECT_EQ(ui::AlertController::topAlert(), nullptr);
}

// Files are made in the order b, c, a and expected back as c, b, a, the reverse of alphabetical
// order. Neither creation order nor plain ascending name order would pass.
TEST_F(AppShellTest, FirstLaunchListsTheRootInTheDefaultOrderWithItsArrow)
{
    for (const char *name : {"b.wav", "c.wav", "a.wav"})
        home.makeFile(name);
    ASSERT_TRUE(delegate->didFinishLaunching());
    // Events are run so that any work queued by the launch is done before arrDictFiles is read.
    ui::Testing::processEvents();
    QStringList names;
    for (const LibraryEntry &e : delegate->viewController->arrDictFiles)
        names << e.name();
    EXPECT_EQ(names, QStringList({"c.wav", "b.wav", "a.wav"}));
    // The name-sort button must carry an icon, which is the arrow named in the test title.
    EXPECT_FALSE(delegate->viewController->outlet<QAbstractButton>("btnNameSort")->icon().isNull());
}

TEST_F(AppShellTest, DamagedSettingsAreRestoredAndTheUserIsToldOnce)
{
    {
        // Sort 4 and then Sort 3 are each synchronized, so the current file and the file before it
        // hold different values. That difference tells which of the two the launch used.
        auto &d = defaults();
        d.setInteger("Sort", 4);
        ASSERT_TRUE(d.synchronize());
        d.setInteger("Sort", 3);
        ASSERT_TRUE(d.synchronize()); // the file before this one is the backup
    }
    // Drops the cached shared store so the launch reads the file from disk, not the values still
    // held in memory.
    foundation::UserDefaults::resetStandard();
    QFile file(home.env().defaultsFile);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Cutting the file to half its size leaves text that cannot be parsed; for example, a 200-byte
    // file keeps only its first 100 bytes.
    ASSERT_TRUE(file.resize(file.size() / 2));
    file.close();

    ASSERT_TRUE(delegate->didFinishLaunching());
    ui::Testing::processEvents();
    // Reading 4 rather than 3 shows that the value came from the earlier file, not from the
    // damaged one.
    EXPECT_EQ(defaults().integerForKey("Sort"), 4);
    ASSERT_EQ(topAlertTitle(), foundation::localized("settings_not_read_title"));
    EXPECT_EQ(ui::AlertController::topAlert()->message(), foundation::localized("settings_restored_message"));
    EXPECT_TRUE(ui::Testing::tapAlertAction(foundation::localized("Ok")));
    ui::Testing::processEvents();
    EXPECT_EQ(ui::AlertController::topAlert(), nullptr) << "told once";
}

// Saving fails three times in a row, yet only one alert is shown, and none comes back after Ok.
TEST_F(AppShellTest, SettingsThatCannotBeSavedAreSaidOnce)
{
    ASSERT_TRUE(delegate->didFinishLaunching());
    ui::Testing::processEvents();
    ASSERT_EQ(ui::AlertController::topAlert(), nullptr);
    // The settings folder's place is taken by a file: nothing can be saved there.
    const QString config = home.env().configDir;
    // The folder is removed and a plain file is put at its path, so synchronize can neither create
    // the folder nor write inside it.
    QDir(config).removeRecursively();
    {
        QFile blocker(config);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    // Each round changes Sort so there is something to save, then runs events so that an alert
    // queued by that failure would appear.
    for (int i = 0; i < 3; ++i) {
        defaults().setInteger("Sort", i + 1);
        EXPECT_FALSE(defaults().synchronize());
        ui::Testing::processEvents();
    }
    ASSERT_EQ(topAlertTitle(), foundation::localized("settings_not_saved_title"));
    EXPECT_TRUE(ui::Testing::tapAlertAction(foundation::localized("Ok")));
    ui::Testing::processEvents();
    EXPECT_EQ(ui::AlertController::topAlert(), nullptr) << "told once";
    // Takes away the blocking file so the fixture's home no longer holds a file where the settings
    // folder belongs.
    QFile::remove(config);
}

// An empty take named in the take journal is moved to Deleted. An empty file never opened as a
// take stays. A journalled take that has sound stays. The journal is emptied afterwards.
TEST_F(AppShellTest, TakesAKilledRunLeftWithoutSoundGoToTheTrash)
{
    const QString empty = home.makeFile("Meetings/Take 3.m4a", QByteArray());
    const QString notes = home.makeFile("Meetings/notes.m4a", QByteArray()); // never a take
    const QString kept = home.doc("Take 2.wav");
    // Copies the take.wav fixture, so Take 2 has sound and is not an empty take.
    ASSERT_TRUE(QFile::copy(testsupport::fixture("take.wav"), kept));
    media::TakeJournal::open(empty);
    media::TakeJournal::open(kept);

    ASSERT_TRUE(delegate->didFinishLaunching());

    EXPECT_FALSE(QFileInfo::exists(empty));
    EXPECT_TRUE(QFileInfo::exists(home.doc("Deleted/Take 3.m4a")));
    EXPECT_TRUE(QFileInfo::exists(notes));
    EXPECT_TRUE(QFileInfo::exists(kept));
    EXPECT_TRUE(media::TakeJournal::openTakes().isEmpty());
}

// GettingStarted3.0 marks an earlier launch, so the stored Sort 4 survives and no first-run key is
// added.
TEST_F(AppShellTest, LaterLaunchKeepsWhatTheStoreHolds)
{
    defaults().setBool("GettingStarted3.0", true);
    defaults().setInteger("Sort", 4);
    defaults().synchronize();

    ASSERT_TRUE(delegate->didFinishLaunching());

    EXPECT_EQ(defaults().integerForKey("Sort"), 4);
    // The first-run block is all or nothing.
    for (const char *key : {"AUDIO", "AudioFileType", "AudioSegmentCount", "AudioQualityType", "AudioQualityTypeIndex"})
        EXPECT_FALSE(defaults().hasKey(key)) << key;
}

// Folders that already exist are reused as they are, down to nested contents such as
// ICloud/Sub/note.m4a.
TEST_F(AppShellTest, ExistingFixedFoldersKeepTheirContents)
{
    const QString trashed = home.makeFile("Deleted/old take.m4a", "audio");
    const QString mirrored = home.makeFile("ICloud/Sub/note.m4a", "mirror");

    ASSERT_TRUE(delegate->didFinishLaunching());

    QFile a(trashed), b(mirrored);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), "audio");
    EXPECT_EQ(b.readAll(), "mirror");
}

// Deleted and ICloud are made links to an outside folder. The launch must leave real folders in
// their place, and the outside file must be untouched.
TEST_F(AppShellTest, FixedFoldersThatAreLinksAreReplacedNeverFollowed)
{
    const QString outside = home.root() + "/outside";
    QDir().mkpath(outside);
    const QString precious = outside + "/precious.m4a";
    {
        QFile f(precious);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Documents has to exist before the links can be placed inside it.
    QDir().mkpath(home.documents());
    for (const char *name : {"Deleted", "ICloud"})
        ASSERT_TRUE(QFile::link(outside, home.doc(name)));

    ASSERT_TRUE(delegate->didFinishLaunching());

    for (const char *name : {"Deleted", "ICloud"}) {
        const QFileInfo info(home.doc(name));
        EXPECT_TRUE(info.isDir() && !info.isSymLink()) << name;
    }
    EXPECT_TRUE(QFileInfo::exists(precious));
}

// One row of the container copy table: whether a container is made, whether its folder is left in
// place, the network status the launch sees, and the expected copy and alert outcome.
struct ContainerCase {
    const char *name;
    bool container;
    bool containerFolderExists;
    foundation::Reachability::Status network;
    bool expectCopyStarted;
    bool expectAlert;
};

class ContainerCopyTest : public AppShellTest, public ::testing::WithParamInterface<ContainerCase> { };

TEST_P(ContainerCopyTest, FirstLaunchCopyDependsOnContainerAndNetwork)
{
    const ContainerCase c = GetParam();
    if (c.container) {
        // makeContainer returns a folder path. Deleting that folder leaves a container that is
        // configured but whose folder is missing.
        const QString dir = makeContainer();
        if (!c.containerFolderExists)
            QDir(dir).removeRecursively();
    }
    // Sets the reachability status that the launch will read.
    reach->status = c.network;
    // 7 marks the count before launch. A started copy resets it to 0; otherwise it must still read
    // 7.
    defaults().setInteger("AudioCount", 7);

    ASSERT_TRUE(delegate->didFinishLaunching());
    ui::Testing::processEvents();

    EXPECT_EQ(defaults().boolForKey("HasLaunchedOnce"), c.expectCopyStarted);
    if (c.expectCopyStarted) {
        EXPECT_EQ(defaults().integerForKey("TrimCount"), 0);
        EXPECT_EQ(defaults().integerForKey("AudioCount"), 0);
    } else {
        EXPECT_EQ(defaults().integerForKey("AudioCount"), 7);
    }

    // An expected alert must carry the network title and message, be on screen, and go away after
    // Ok.
    if (c.expectAlert) {
        auto *alert = ui::AlertController::topAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title(), foundation::localized("network_alert_title"));
        EXPECT_EQ(alert->message(), foundation::localized("network_alert_message"));
        EXPECT_TRUE(alert->isOnScreen());
        EXPECT_TRUE(ui::Testing::tapAlertAction(foundation::localized("Ok")));
        ui::Testing::processEvents();
        EXPECT_EQ(ui::AlertController::topAlert(), nullptr);
    } else {
        EXPECT_EQ(ui::AlertController::topAlert(), nullptr);
    }
}

using Status = foundation::Reachability::Status;
// Four rows: no container, a configured but missing folder, a container with Wi-Fi, and a
// container without network. Only the third starts the copy and only the fourth shows an alert.
// Each row's name field becomes its test name.
INSTANTIATE_TEST_SUITE_P(
    Launch, ContainerCopyTest,
    ::testing::Values(ContainerCase{"NoContainer", false, false, Status::ReachableViaWiFi, false, false},
                      ContainerCase{"ConfiguredFolderMissing", true, false, Status::ReachableViaWiFi, false, false},
                      ContainerCase{"ContainerAndNetwork", true, true, Status::ReachableViaWiFi, true, false},
                      ContainerCase{"ContainerWithoutNetwork", true, true, Status::NotReachable, false, true}),
    [](const auto &info) { return std::string(info.param.name); });

// With HasLaunchedOnce already set, the copy is not started again, so AudioCount keeps its 3
// instead of being reset to 0.
TEST_F(AppShellTest, CopyIsStartedOnlyOnce)
{
    makeContainer();
    defaults().setBool("HasLaunchedOnce", true);
    defaults().setInteger("AudioCount", 3);
    ASSERT_TRUE(delegate->didFinishLaunching());
    EXPECT_EQ(defaults().integerForKey("AudioCount"), 3);
}

// The window holds the navigation stack, whose root is the library screen showing Documents. The
// window, tint and bar colors are compared by exact RGB value.
TEST_F(AppShellTest, RootScreenWindowAndBarsLookAsSet)
{
    ASSERT_TRUE(delegate->didFinishLaunching());

    ASSERT_NE(delegate->window, nullptr);
    ASSERT_NE(delegate->navController, nullptr);
    ASSERT_NE(delegate->viewController, nullptr);
    EXPECT_TRUE(delegate->window->isVisible());
    EXPECT_EQ(delegate->window->rootViewController(), delegate->navController);
    EXPECT_EQ(delegate->navController->rootViewController(), delegate->viewController);
    // Compared as QDir so that differences in path spelling, such as a trailing slash, do not
    // matter.
    EXPECT_EQ(QDir(delegate->viewController->currentPath()), QDir(home.documents()));
    EXPECT_EQ(delegate->viewController->interfaceName(), "AudioDirectory");

    EXPECT_EQ(delegate->window->backgroundColor(), QColor(0x08, 0x08, 0x08));
    EXPECT_EQ(delegate->window->tintColor(), QColor(0xea, 0x35, 0x42));
    auto *bar = delegate->navController->navigationBar();
    EXPECT_EQ(bar->effectiveBackgroundColor(), QColor(0, 0, 0));
    EXPECT_EQ(bar->effectiveTitleColor(), QColor(0xea, 0x35, 0x42));
}

TEST_F(AppShellTest, TabletUsesTabletInterfaceFile)
{
    // MURMELO_IDIOM is read during launch, so unsetting it right after still leaves the tablet
    // interface name to check.
    qputenv("MURMELO_IDIOM", "pad");
    ASSERT_TRUE(delegate->didFinishLaunching());
    qunsetenv("MURMELO_IDIOM");
    EXPECT_EQ(delegate->viewController->interfaceName(), "AudioDirectory_ipad");
}

// replaceWindowRoot builds a new stack with a fresh library root and gives it to both the window
// and the delegate. The old stack and root are destroyed once deferred deletes run.
TEST_F(AppShellTest, ANewLibraryRootReplacesTheWholeStackAndTheDelegateFollowsIt)
{
    qputenv("MURMELO_IDIOM", "pad");
    ASSERT_TRUE(delegate->didFinishLaunching());
    // A QPointer turns null when its object is destroyed, which lets the test see that the old
    // stack and root are gone.
    QPointer<ui::NavigationController> oldStack(delegate->navController);
    QPointer<AudioDirectory> oldRoot(delegate->viewController);
    // An extra screen is pushed, so a one-element stack afterwards shows the stack was rebuilt
    // rather than popped.
    oldStack->pushViewController(new ui::ViewController, false);

    ASSERT_TRUE(LibraryRoot::replaceWindowRoot());
    qunsetenv("MURMELO_IDIOM");
    ASSERT_NE(delegate->navController, oldStack.data());
    EXPECT_EQ(delegate->window->rootViewController(), delegate->navController);
    EXPECT_EQ(delegate->navController->viewControllers(), QList<ui::ViewController *>{delegate->viewController});
    EXPECT_EQ(delegate->viewController->interfaceName(), "AudioDirectory_ipad");
    EXPECT_EQ(QDir(delegate->viewController->currentPath()), QDir(home.documents()));
    // Runs pending deleteLater requests now, so the objects scheduled for deletion are destroyed
    // before the QPointers are checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(oldStack);
    EXPECT_FALSE(oldRoot);

    // The way to a new root goes with the delegate.
    delegate.reset();
    EXPECT_FALSE(LibraryRoot::replaceWindowRoot());
}

// Paths stored under RecentArray come back in the same order in the delegate's recent files. The
// launch leaves the paste list empty and requests no container copy.
TEST_F(AppShellTest, RecentFilesAreLoadedAtLaunch)
{
    defaults().setObject("RecentArray", QVariantList{"/a.m4a", "/b.m4a"});
    ASSERT_TRUE(delegate->didFinishLaunching());
    EXPECT_EQ(delegate->state().recentFiles.paths(), (QStringList{"/a.m4a", "/b.m4a"}));
    EXPECT_TRUE(delegate->viewController->paste().arrCopyPathWithName.isEmpty());
    EXPECT_FALSE(AppState::current().containerCopyRequested);
}

// Each key is read from its service's section of the configuration file and handed to that
// service's client unchanged.
TEST_F(AppShellTest, ClientKeysComeFromTheConfigurationFile)
{
    writeConfiguration("[dropbox]\napp_key=abc123def456ghi\n"
                       "[box]\nclient_id=0123456789abcdef0123456789abcdef\n"
                       "clgbah_sikrhq=WjUxOdSpGqMmDbFaRbEkTlFvCv892669\n"
                       "[sugarsync]\napplication_id=/sc/1234567/890_123456789\n"
                       "access_key_id=QUJDREVGR0hJSktMTU5PUFFSU1\n"
                       "prisozh_biycsy_uhu=HASiGGAfA5ngwhlhdR9hbSDxa5K7ssd7rNnkBsV7DIP\n");
    ASSERT_TRUE(delegate->didFinishLaunching());

    EXPECT_EQ(services::DropboxClient::appKey(), "abc123def456ghi");
    EXPECT_EQ(services::BoxClient::clientId(), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(services::BoxClient::clientSecret(), "AbCdEfGhIjKlMnOpQrStUvWxYz012345");
    ASSERT_NE(delegate->sugarSyncClient, nullptr);
    EXPECT_EQ(delegate->sugarSyncClient->applicationId(), "/sc/1234567/890_123456789");
    EXPECT_EQ(delegate->sugarSyncClient->accessKeyId(), "QUJDREVGR0hJSktMTU5PUFFSU1");
    EXPECT_EQ(delegate->sugarSyncClient->privateAccessKey(), "YWFnKGYdA3ccbrsdhS9exVUpj4O0fhm5iSjfWaN5RKF");
    // The SugarSync client gets a fixed user agent, which the next test shows is also set without
    // a configuration file.
    EXPECT_EQ(delegate->sugarSyncClient->userAgent(), "Jakarta Commons-HttpClient/3.1");
}

// Without a configuration file, the Dropbox and Box clients report themselves unconfigured. The
// SugarSync client is still created but is unconfigured too.
TEST_F(AppShellTest, MissingConfigurationLeavesClientsUnconfigured)
{
    ASSERT_TRUE(delegate->didFinishLaunching());
    EXPECT_FALSE(services::DropboxClient::isConfigured());
    EXPECT_FALSE(services::BoxClient::isConfigured());
    ASSERT_NE(delegate->sugarSyncClient, nullptr);
    EXPECT_FALSE(delegate->sugarSyncClient->isConfigured());
    EXPECT_EQ(delegate->sugarSyncClient->userAgent(), "Jakarta Commons-HttpClient/3.1");
}

// Checks the exact colors, fonts and button style handed to the passcode coordinator. It also
// checks the rater's thresholds: 0 days and 2 launches before a prompt, and 0 days and 4 launches
// after a remind-me.
TEST_F(AppShellTest, PasscodeLookAndRatingThresholdsAreHandedOver)
{
    ASSERT_TRUE(delegate->didFinishLaunching());

    auto *coordinator = PasscodeCoordinator::sharedCoordinator();
    const QColor accent(0xea, 0x35, 0x42);
    EXPECT_FALSE(coordinator->logo().isNull());
    EXPECT_EQ(coordinator->backgroundColor(), QColor(Qt::black));
    EXPECT_EQ(coordinator->instructionsLabelColor(), accent);
    EXPECT_EQ(coordinator->passcodeViewFillColor(), accent);
    EXPECT_EQ(coordinator->passcodeViewLineColor(), accent);
    EXPECT_EQ(coordinator->instructionsLabelFont().pixelSize(), 20);
    EXPECT_EQ(coordinator->cancelOrDeleteButtonFont().pixelSize(), 15);
    auto provider = coordinator->buttonStyleProvider();
    // Only button type 10 is checked for a custom style, and its title font must be set
    // explicitly, at 35 pixels.
    ASSERT_TRUE(provider->customStyleExistsForButtonType(10));
    auto style = provider->styleForButtonType(10);
    EXPECT_EQ(style->lineColor, accent);
    EXPECT_EQ(style->selectedFillColor, accent);
    EXPECT_EQ(style->selectedTitleColor, QColor(Qt::black));
    ASSERT_TRUE(style->titleFont.has_value());
    EXPECT_EQ(style->titleFont->pixelSize(), 35);

    auto *rater = AppRater::sharedInstance();
    EXPECT_EQ(rater->daysUntilPrompt(), 0);
    EXPECT_EQ(rater->launchesUntilPrompt(), 2);
    EXPECT_EQ(rater->remindMeDaysUntilPrompt(), 0);
    EXPECT_EQ(rater->remindMeLaunchesUntilPrompt(), 4);
}

} // namespace
