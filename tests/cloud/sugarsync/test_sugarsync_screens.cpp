/*
 * Drives the SugarSync screens the way a user does: on the service list, tapping the SugarSync row
 * presents either the sign-in screen or the browser, inside a navigation stack presented over the
 * window's own stack. Tests type into fields, tap rows and buttons and answer alerts, then check
 * the screens, the fake SugarSync's request counts and contents, the local folder, the stored
 * defaults and the keychain. Each test gets a settable reachability, and signInDirectly signs in
 * through SugarsyncBrowsing to skip the login screen when a test is about browsing. The full-disk
 * test is disabled and runs only in a separate process with its own mounts.
 */
#include "cloud/common/CloudBrowserFixture.h"
#include "support/OwnMounts.h"
#include "platform/services/SugarSyncTestSupport.h"

#include "cloud/CloudDownloads.h"
#include "cloud/CloudFile.h"
#include "cloud/CloudFolder.h"
#include "cloud/CloudUploadSequence.h"
#include "cloud/DriveListVC.h"
#include "cloud/sugarsync/SugarsyncFilesVC.h"
#include "cloud/sugarsync/SugarsyncListVC.h"
#include "cloud/sugarsync/SugarsyncLoginVC.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Reachability.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/look/Animations.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/presentation/ProgressHUD.h"
#include "platform/ui/table/TableView.h"
#include "platform/ui/testing/TableViewTesting.h"
#include "platform/ui/testing/Testing.h"
#include "shared/AppState.h"
#include "shared/ProgressPresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace cloudtest;
using Route = services::fake::FakeSugarSync::Route;
using Fault = services::fake::FakeSugarSync::Fault;

namespace {

// The fake SugarSync and the service list pushed onto the window's stack, from which the
// SugarSync screens are opened by tapping its row, as a user does.
class SugarsyncScreensTest : public CloudBrowserFixture<SugarSyncWorld> {
protected:
    void SetUp() override
    {
        CloudBrowserFixture::SetUp();
        // A reachability whose status a test can set, put into the environment so the screens read
        // it instead of the real one.
        reach = std::make_shared<foundation::FakeReachability>();
        world.home.env().set<foundation::Reachability>(reach);
    }

    // The list screen holds the local folder and the names to upload; a non-empty upload list
    // makes the browser open in upload mode, as the upload test checks.
    void openList(const QStringList &upload = {})
    {
        driveList = new DriveListVC;
        driveList->setCurrentPath(local);
        driveList->setArrUpload(upload);
        nav->pushViewController(driveList, true);
        settle();
    }

    void tapSugarSync()
    {
        // Taps the SugarSync row of section 0 of the service list.
        ASSERT_TRUE(ui::testing::tapRow(driveList->driveTable(), {0, DriveListVC::RowSugarSync}));
        settle();
    }

    // The top screen of the stack presented over nav when it is a T, otherwise null, also null
    // when nothing is presented.
    template <class T>
    T *presented() const
    {
        auto *stack = qobject_cast<ui::NavigationController *>(nav->presentedViewController());
        return stack ? qobject_cast<T *>(stack->topViewController()) : nullptr;
    }

    // Taps the row and waits for the first listing, so the rows exist before the test reads them.
    SugarsyncListVC *openBrowser()
    {
        tapSugarSync();
        auto *browser = presented<SugarsyncListVC>();
        EXPECT_TRUE(browser) << "no browser";
        if (browser) {
            EXPECT_TRUE(waitUntil([&] { return browser->listingsShown() > 0; }));
        }
        settle();
        return browser;
    }

    void signInDirectly()
    {
        // Signs in through a browsing object that lives only for this call; later screens still
        // find the session.
        SugarsyncBrowsing browsing(world.client());
        std::optional<services::SugarSyncError> r;
        browsing.signIn(SugarSyncWorld::User, SugarSyncWorld::Password,
                        [&](const services::SugarSyncError &e) { r = e; });
        ASSERT_TRUE(await(r));
        ASSERT_TRUE(r->ok());
    }

    static QStringList titles(SugarsyncFilesVC *browser, int section) { return rowTitles(browser, section); }

    std::shared_ptr<foundation::FakeReachability> reach;
    // A QPointer, so it reads null once the list screen is deleted.
    QPointer<DriveListVC> driveList;
};

TEST_F(SugarsyncScreensTest, LoginFollowsTheFieldsAndReturnObeysIt)
{
    openList();
    tapSugarSync();
    SugarsyncLoginVC *login = presented<SugarsyncLoginVC>();
    ASSERT_TRUE(login) << "no account: the sign-in screen";
    EXPECT_EQ(login->title(), tr("SugarSync"));
    QAbstractButton *loginButton = findButton("Login");
    ASSERT_TRUE(loginButton);
    // Login stays disabled until both fields hold text.
    EXPECT_FALSE(loginButton->isEnabled());

    click(login->emailField());
    QTest::keyClicks(login->emailField(), "ann@example.co");
    settle();
    EXPECT_FALSE(loginButton->isEnabled()) << "no password yet";
    // Return in the e-mail field moves focus to the password field instead of signing in.
    QTest::keyClick(login->emailField(), Qt::Key_Return);
    settle();
    EXPECT_TRUE(login->passwordField()->hasFocus()) << "Return moves to the password";
    QTest::keyClick(login->passwordField(), Qt::Key_Return);
    settle();
    EXPECT_EQ(world.sugarsync.count(Route::AppAuthorization), 0) << "Return with an empty password sends nothing";

    QTest::keyClicks(login->passwordField(), "x");
    settle();
    EXPECT_TRUE(loginButton->isEnabled()) << "the last missing character enables Login";
    shot(window.get(), "sugarsync_login");
    QTest::keyClick(login->passwordField(), Qt::Key_Backspace);
    settle();
    EXPECT_FALSE(loginButton->isEnabled());
    QTest::keyClicks(login->passwordField(), "wrong");
    settle();
    EXPECT_TRUE(loginButton->isEnabled());
    // Ctrl+A and Backspace clear the whole e-mail field.
    QTest::keyClick(login->emailField(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(login->emailField(), Qt::Key_Backspace);
    settle();
    EXPECT_FALSE(loginButton->isEnabled()) << "an empty e-mail disables Login";
    // No sign-in went out during the whole test, by Return or by button.
    EXPECT_EQ(world.sugarsync.count(Route::AppAuthorization), 0);
}

TEST_F(SugarsyncScreensTest, SignInThenChooseSugarSyncAgainToBrowse)
{
    MessageLog log;
    world.sugarsync.addFolder(world.sugarsync.magicBriefcase(), "Music");
    // 524288 bytes and 1572864 bytes, which the file rows show as 512.0 KB and 1.5 MB.
    world.sugarsync.addFile(world.sugarsync.magicBriefcase(), "take.m4a", QByteArray(524288, 'a'));
    world.sugarsync.addFile(world.sugarsync.magicBriefcase(), "talk.mp3", QByteArray(1572864, 'b'));
    openList();
    tapSugarSync();
    SugarsyncLoginVC *login = presented<SugarsyncLoginVC>();
    ASSERT_TRUE(login);

    // A wrong password: the alert, the fields keep their texts, nothing is stored.
    QTest::keyClicks(login->emailField(), SugarSyncWorld::User);
    QTest::keyClicks(login->passwordField(), "wrong");
    settle();
    click(findButton("Login"));
    ASSERT_TRUE(waitUntil([&] { return ui::AlertController::topAlert() != nullptr; }));
    EXPECT_EQ(ui::AlertController::topAlert()->title(), tr("Login_failed_due_to_error"));
    EXPECT_EQ(ui::AlertController::topAlert()->message(), tr("SugarSync_Login"));
    answer(tr("Ok"));
    // A failed sign-in keeps the e-mail text and stores no user name.
    EXPECT_EQ(login->emailField()->text(), SugarSyncWorld::User);
    EXPECT_TRUE(SugarsyncBrowsing::storedUserName().isEmpty());

    login->passwordField()->clear();
    QTest::keyClicks(login->passwordField(), SugarSyncWorld::Password);
    settle();
    QTest::keyClick(login->passwordField(), Qt::Key_Return); // Return acts as Login
    ASSERT_TRUE(waitUntil([&] { return !nav->presentedViewController(); })) << "back on the service list";
    EXPECT_EQ(SugarsyncBrowsing::storedUserName(), SugarSyncWorld::User);
    // passwordsSeen keeps what the service received; the last one must be the right password.
    EXPECT_EQ(world.sugarsync.passwordsSeen.last(), SugarSyncWorld::Password);

    // A successful sign-in only closes the sign-in screen, so the row is tapped again to browse.
    SugarsyncListVC *browser = openBrowser();
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->title(), tr("SugarSync"));
    // Section 0 holds folders and section 1 files.
    EXPECT_EQ(titles(browser, 0), QStringList{"Music"});
    EXPECT_EQ(titles(browser, 1), (QStringList{"take.m4a", "talk.mp3"}));
    auto *row = qobject_cast<CloudFile *>(ui::testing::cellForRowAtIndexPath(browser->tblView(), {1, 0}));
    ASSERT_TRUE(row);
    // The subtitle is the date text, two spaces, then the size text.
    EXPECT_EQ(row->subtitle()->text(), QStringLiteral("14 May,2013 | 09:30 AM  512.0 KB"));
    row = qobject_cast<CloudFile *>(ui::testing::cellForRowAtIndexPath(browser->tblView(), {1, 1}));
    EXPECT_TRUE(row->subtitle()->text().endsWith("  1.5 MB"));
    EXPECT_FALSE(browser->btnUpload()->isEnabled()) << "download mode";
    shot(window.get(), "sugarsync_list");

    // Defaults are flushed to disk before home is searched for the password and token.
    foundation::UserDefaults::standard().synchronize();
    EXPECT_TRUE(filesContaining(world.home.root(), SugarSyncWorld::Password.toUtf8()).isEmpty());
    EXPECT_TRUE(filesContaining(world.home.root(), world.storedRefreshToken()).isEmpty());
    EXPECT_FALSE(log.mentions(SugarSyncWorld::Password));
}

// The spinner of a sign-in has a Cancel that calls it off: the answer that comes later signs
// nobody in and says nothing, and Login works again with the fields as they were.
TEST_F(SugarsyncScreensTest, CancellingASignInKeepsNoSessionAndLoginWorksAgain)
{
    ProgressPresenter presenter; // the HUDs show over this window
    presenter.setHost([this] { return static_cast<QWidget *>(window.get()); });
    ProgressPresenter::install(&presenter);
    // A shared_ptr with a custom deleter acts as a scope guard: when it goes, even on an early
    // ASSERT return, the presenter is uninstalled.
    const std::shared_ptr<void> uninstall(nullptr, [](void *) { ProgressPresenter::install(nullptr); });
    openList();
    tapSugarSync();
    SugarsyncLoginVC *login = presented<SugarsyncLoginVC>();
    ASSERT_TRUE(login);
    QTest::keyClicks(login->emailField(), SugarSyncWorld::User);
    QTest::keyClicks(login->passwordField(), SugarSyncWorld::Password);
    settle();
    Fault late;
    // Delays the sign-in answer by 1.5 s, long enough to press the HUD's Cancel while the request
    // is still pending.
    late.delayMs = 1500;
    world.sugarsync.inject(Route::AppAuthorization, late);
    click(findButton("Login"));
    ASSERT_TRUE(waitUntil([&] { return ui::ProgressHUD::visibleHUDs().size() == 1; }));
    click(visibleButton("hudCancel"));
    EXPECT_TRUE(waitUntil([] { return ui::ProgressHUD::visibleHUDs().isEmpty(); }, 3000));
    // The request still reached the service exactly once; cancelling only drops its answer.
    ASSERT_TRUE(waitUntil([&] { return world.sugarsync.count(Route::AppAuthorization) == 1; }));
    // Waits 2.5 s, past the delayed answer, for an alert or a dismissal that must not come.
    EXPECT_FALSE(
        waitUntil([&] { return ui::AlertController::topAlert() != nullptr || !nav->presentedViewController(); }, 2500))
        << "the late answer says nothing and closes nothing";
    EXPECT_TRUE(SugarsyncBrowsing::storedUserName().isEmpty());
    EXPECT_EQ(presented<SugarsyncLoginVC>(), login);
    EXPECT_EQ(login->emailField()->text(), SugarSyncWorld::User);

    // The fields kept their texts, so Login works again without retyping.
    click(findButton("Login"));
    ASSERT_TRUE(waitUntil([&] { return !nav->presentedViewController(); })) << "signed in on the second try";
    EXPECT_EQ(SugarsyncBrowsing::storedUserName(), SugarSyncWorld::User);
}

TEST_F(SugarsyncScreensTest, DownloadFromTwoLevelsDownLandsInTheLocalFolder)
{
    signInDirectly();
    const QString music = world.sugarsync.addFolder(world.sugarsync.magicBriefcase(), "Music");
    const QString live = world.sugarsync.addFolder(music, "Live");
    world.sugarsync.addFile(live, "encore.m4a", "encore bytes");
    world.sugarsync.addFile(live, "empty.m4a", QByteArray());
    // An older local encore.m4a that the download must replace.
    writeFile(local + "/encore.m4a", "older");
    std::optional<QString> handedOff;
    // Records any iCloud hand-off; the saver is cleared again at the end of the test.
    CloudDownloads::setICloudSaver([&](const QString &, const QString &name) { handedOff = name; });
    openList();
    SugarsyncListVC *root = openBrowser();
    ASSERT_TRUE(root);
    tapRow(root, 0, "Music");
    // Tapping a folder row pushes a new files screen on the same stack.
    auto *musicScreen = qobject_cast<SugarsyncFilesVC *>(root->navigationController()->topViewController());
    ASSERT_TRUE(musicScreen && musicScreen != root);
    ASSERT_TRUE(waitUntil([&] { return musicScreen->listingsShown() > 0; }));
    EXPECT_EQ(musicScreen->title(), "Music");
    tapRow(musicScreen, 0, "Live");
    auto *liveScreen = qobject_cast<SugarsyncFilesVC *>(root->navigationController()->topViewController());
    ASSERT_TRUE(waitUntil([&] { return liveScreen->listingsShown() > 0; }));
    settle();
    shot(window.get(), "sugarsync_files");

    // Each file is downloaded in turn. The wait ends when the file exists and no longer holds
    // "older", which the empty file never did, so a 0-byte result also ends it.
    for (const char *name : {"encore.m4a", "empty.m4a"}) {
        SCOPED_TRACE(name);
        tapRow(liveScreen, 1, name);
        ui::AlertController *ask = ui::AlertController::topAlert();
        ASSERT_TRUE(ask);
        EXPECT_EQ(ask->title(), tr("SugarSync"));
        EXPECT_EQ(ask->message(), QStringLiteral("Download %1?").arg(name));
        answer(tr("Yes"));
        ASSERT_TRUE(
            waitUntil([&] { return QFileInfo::exists(local + "/" + name) && readAll(local + "/" + name) != "older"; }));
    }
    EXPECT_EQ(readAll(local + "/encore.m4a"), "encore bytes");
    EXPECT_EQ(QFileInfo(local + "/empty.m4a").size(), 0) << "a 0-byte file is a file";
    EXPECT_FALSE(handedOff) << "no iCloud hand-off unless asked";

    // A failed download says so and leaves the local file alone.
    world.sugarsync.inject(Route::GetData, Fault::answer(404), 4);
    tapRow(liveScreen, 1, "encore.m4a");
    answer(tr("Yes"));
    ASSERT_TRUE(waitForAlert(tr("error_title")));
    // The earlier good copy survives the failed download.
    EXPECT_EQ(readAll(local + "/encore.m4a"), "encore bytes");
    CloudDownloads::setICloudSaver({});
}

TEST_F(SugarsyncScreensTest, UploadThreeIntoASubFolderThenTheBrowserCloses)
{
    signInDirectly();
    const QString music = world.sugarsync.addFolder(world.sugarsync.magicBriefcase(), "Music");
    world.sugarsync.addFile(world.sugarsync.magicBriefcase(), "old.m4a", "x");
    for (const char *name : {"a.m4a", "b.m4a", "c.m4a"})
        writeFile(local + "/" + name, QByteArray(name) + " bytes");
    // The names to upload make the browser open in upload mode.
    openList({"a.m4a", "b.m4a", "c.m4a"});
    SugarsyncListVC *root = openBrowser();
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->btnUpload()->isEnabled()) << "upload mode";
    auto *oldRow = qobject_cast<CloudFile *>(ui::testing::cellForRowAtIndexPath(root->tblView(), {1, 0}));
    ASSERT_TRUE(oldRow);
    EXPECT_FALSE(oldRow->isEnabled()) << "file rows take no taps in upload mode";

    // A folder row still opens in upload mode; only file rows are disabled.
    tapRow(root, 0, "Music");
    auto *musicScreen = qobject_cast<SugarsyncFilesVC *>(root->navigationController()->topViewController());
    ASSERT_TRUE(waitUntil([&] { return musicScreen->listingsShown() > 0; }));
    // Back on the root and in again: still the folder the screen shows.
    click(visibleButton("btnBack"));
    ASSERT_EQ(root->navigationController()->topViewController(), root);
    tapRow(root, 0, "Music");
    musicScreen = qobject_cast<SugarsyncFilesVC *>(root->navigationController()->topViewController());
    ASSERT_TRUE(waitUntil([&] { return musicScreen->listingsShown() > 0; }));

    int alertsShown = 0;
    click(musicScreen->btnUpload());
    ASSERT_TRUE(musicScreen->uploadSequence());
    // Connected after the click, so it sees only the second and third starts; at index 1 a 403 is
    // queued for the next PUT, so b.m4a fails.
    QObject::connect(musicScreen->uploadSequence(), &CloudUploadSequence::fileStarted, [&](int index, const QString &) {
        ++alertsShown;
        if (index == 1)
            world.sugarsync.inject(Route::PutData, Fault::answer(403));
    });
    ++alertsShown; // the first began inside the click
    ASSERT_TRUE(waitUntil([&] { return !nav->presentedViewController(); })) << "the browser closes";
    // Three starts: the one counted by hand plus two from the signal.
    EXPECT_EQ(alertsShown, 3);
    QStringList names;
    for (const auto &item : world.sugarsync.children(music))
        names << item.displayName;
    // Uploaded into Music, the folder the screen showed, not into the root; b.m4a is missing.
    EXPECT_EQ(names, (QStringList{"a.m4a", "c.m4a"}));
    // After the browser closes, the remaining alert names the failed b.m4a.
    ui::AlertController *failed = ui::AlertController::topAlert();
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->message().contains("b.m4a"));
}

TEST_F(SugarsyncScreensTest, AFolderScreenGoesBackByItsArrowOrTheKeys)
{
    signInDirectly();
    const QString music = world.sugarsync.addFolder(world.sugarsync.magicBriefcase(), "Music");
    world.sugarsync.addFolder(music, "Live");
    openList();
    SugarsyncListVC *root = openBrowser();
    ASSERT_TRUE(root);
    ui::NavigationController *stack = root->navigationController();
    EXPECT_EQ(visibleButton("btnBack"), nullptr) << "the root closes by Stop or Logout";
    // Escape on the root leaves the presented stack in place.
    press(Qt::Key_Escape);
    EXPECT_EQ(nav->presentedViewController(), stack) << "nothing to go back to";

    tapRow(root, 0, "Music");
    auto *musicScreen = qobject_cast<SugarsyncFilesVC *>(stack->topViewController());
    ASSERT_TRUE(musicScreen && musicScreen != root);
    ASSERT_TRUE(waitUntil([&] { return musicScreen->listingsShown() > 0; }));
    EXPECT_TRUE(findButton(tr("Cancel"))) << "Cancel still closes the whole browser";
    shot(window.get(), "sugarsync_subfolder");
    tapRow(musicScreen, 0, "Live");
    ASSERT_NE(stack->topViewController(), musicScreen);
    // The arrow pops Live, back to Music.
    click(visibleButton("btnBack"));
    EXPECT_EQ(stack->topViewController(), musicScreen);
    EXPECT_EQ(titles(musicScreen, 0), QStringList{"Live"});

    // Each key in backKeys must pop Live back to Music, like the arrow does.
    for (const Key &k : backKeys) {
        SCOPED_TRACE(k.name);
        tapRow(musicScreen, 0, "Live");
        ASSERT_NE(stack->topViewController(), musicScreen);
        press(k.key, k.modifiers);
        EXPECT_EQ(stack->topViewController(), musicScreen);
    }
    click(visibleButton("btnBack"));
    // The arrow on Music returns to the root without closing the browser.
    EXPECT_EQ(stack->topViewController(), root);
    EXPECT_EQ(nav->presentedViewController(), stack) << "the browser stays open";
}

TEST_F(SugarsyncScreensTest, NewFolderAndLogout)
{
    signInDirectly();
    openList();
    SugarsyncListVC *root = openBrowser();
    ASSERT_TRUE(root);

    click(root->btnAddFolder());
    ui::AlertController *prompt = ui::AlertController::topAlert();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->title(), tr("Add folder"));
    // Ok with an empty name brings up the folder_name_msg alert instead of creating a folder.
    answer(tr("Ok"));
    ASSERT_TRUE(ui::AlertController::topAlert());
    EXPECT_EQ(ui::AlertController::topAlert()->message(), tr("folder_name_msg"));
    answer(ui::AlertController::topAlert()->actions().value(0).title());

    click(root->btnAddFolder());
    prompt = ui::AlertController::topAlert();
    // The ampersand and angle brackets must come back in the row as typed.
    QTest::keyClicks(prompt->textFields().value(0), "Ideas & <Drafts>");
    answer(tr("Ok"));
    // A second listing marks the relist after the folder was created.
    ASSERT_TRUE(waitUntil([&] { return root->listingsShown() == 2; }));
    EXPECT_EQ(titles(root, 0), QStringList{"Ideas & <Drafts>"});

    // A 403 on folder creation shows the error alert with the folder failure text.
    world.sugarsync.inject(Route::CreateFolder, Fault::answer(403));
    click(root->btnAddFolder());
    QTest::keyClicks(ui::AlertController::topAlert()->textFields().value(0), "Refused");
    answer(tr("Ok"));
    ASSERT_TRUE(waitForAlert(tr("error_title")));
    EXPECT_EQ(ui::AlertController::topAlert()->message(), "the folder operation failed");
    answer(ui::AlertController::topAlert()->actions().value(0).title());

    // Logout has cleared the stored name and the keychain by the time its alert shows, before OK
    // is pressed.
    click(root->btnLogout());
    ASSERT_TRUE(waitUntil([&] { return ui::AlertController::topAlert() != nullptr; }));
    ui::AlertController *bye = ui::AlertController::topAlert();
    EXPECT_EQ(bye->title(), tr("logout_alert_title"));
    EXPECT_EQ(bye->message(), tr("SugarSync_account_been_unlinke"));
    EXPECT_EQ(bye->actions().size(), 1);
    EXPECT_TRUE(SugarsyncBrowsing::storedUserName().isEmpty());
    EXPECT_TRUE(world.keychain->keys().isEmpty());
    answer(tr("OK"));
    ASSERT_TRUE(waitUntil([&] { return !nav->presentedViewController(); }));

    tapSugarSync();
    EXPECT_TRUE(presented<SugarsyncLoginVC>()) << "signed out: the sign-in screen again";
}

TEST_F(SugarsyncScreensTest, WithoutRegistrationValuesTheRowSaysWhichAreMissing)
{
    // With an empty private access key and the client reset so it reads the config again, the tap
    // shows an alert naming the missing key and presents no screen.
    world.config->set(services::config::SugarSyncPrivateAccessKey, QString());
    services::SugarSyncClient::resetShared();
    openList();
    tapSugarSync();
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    ui::AlertController *alert = ui::AlertController::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->message().contains("sugarsync/private_access_key")) << alert->message().toStdString();

    // No network: the network alert and nothing else.
    answer(alert->actions().value(0).title());
    // With the network set unreachable, the tap shows only the network alert and presents nothing.
    reach->status = foundation::Reachability::Status::NotReachable;
    tapSugarSync();
    ASSERT_TRUE(ui::AlertController::topAlert());
    EXPECT_EQ(ui::AlertController::topAlert()->title(), tr("network_alert_title"));
    EXPECT_EQ(nav->presentedViewController(), nullptr);
}

TEST_F(SugarsyncScreensTest, AnEndedSessionAsksToSignInAgain)
{
    signInDirectly();
    // The token is revoked and the shared client reset, so the browser starts from the stored, now
    // refused, token.
    world.sugarsync.revokeRefreshTokens();
    services::SugarSyncClient::resetShared();
    openList();
    tapSugarSync();
    auto *browser = presented<SugarsyncListVC>();
    ASSERT_TRUE(browser);
    // The browser still opens and finishes its listing; the refused listing then shows the
    // sign-in-again alert.
    ASSERT_TRUE(waitUntil([&] { return browser->listingsShown() > 0; }));
    settle();
    ui::AlertController *alert = ui::AlertController::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), tr("SugarSync_sign_in_again"));
    answer(tr("OK"));
    // OK closes the browser and the name is forgotten, so the next tap opens the sign-in screen.
    ASSERT_TRUE(waitUntil([&] { return !nav->presentedViewController(); }));
    EXPECT_TRUE(SugarsyncBrowsing::storedUserName().isEmpty());
    tapSugarSync();
    EXPECT_TRUE(presented<SugarsyncLoginVC>());
}

// A download onto a full disk says that the disk is full, not the client's description, and
// keeps the older file whole.
TEST_F(SugarsyncScreensTest, DISABLED_ADownloadOntoAFullDisk)
{
    signInDirectly();
    world.sugarsync.addFile(world.sugarsync.magicBriefcase(), "take.m4a", randomBytes(300000, 5));
    QString error;
    // local becomes a 64 << 10 = 65536-byte tmpfs, too small for the 300000-byte file.
    ASSERT_TRUE(testsupport::OwnMounts::mountTmpfs(local, 64 << 10, &error)) << error.toStdString();
    writeFile(local + "/take.m4a", "old take");
    openList();
    SugarsyncListVC *root = openBrowser();
    ASSERT_TRUE(root);
    tapRow(root, 1, "take.m4a");
    answer(tr("Yes"));
    ASSERT_TRUE(waitForAlert(tr("download_failed_title")));
    EXPECT_EQ(alert()->message(), tr("cloud_download_disk_full").arg("take.m4a"));
    // The older file stays whole and no partial file is left beside it.
    EXPECT_EQ(readAll(local + "/take.m4a"), QByteArray("old take"));
    EXPECT_EQ(namesIn(local), QStringList{"take.m4a"});
    // Reached only when every ASSERT above passed.
    testsupport::OwnMounts::unmount(local);
}

TEST_F(SugarsyncScreensTest, ADownloadOntoAFullDiskSaysTheDiskIsFull)
{
    // Hands the DISABLED_ test above, by its full name, to MURMELO_RUN_WITH_OWN_MOUNTS with an
    // empty process environment; the DISABLED_ prefix keeps gtest from running it in the normal
    // run.
    MURMELO_RUN_WITH_OWN_MOUNTS("SugarsyncScreensTest.DISABLED_ADownloadOntoAFullDisk", QProcessEnvironment());
}

} // namespace
