/*
 * Drives the drive list's Dropbox, Box, Google Drive and unregistered rows against local fake
 * Dropbox and accounts servers and a fake browser whose user approves at once, checking what each
 * tap shows. SetUp starts both servers, has them write their addresses and keys into one shared
 * configuration, installs that configuration in the test home and then clears every client's
 * static state, so each test starts signed out. Each test taps rows, spins the event loop until a
 * sign-in settles, and then checks the top view controller, the alert and how many times the
 * browser was opened. TearDown clears the clients again so no app key, handler or shared instance
 * reaches the next test.
 */
#include "DriveListFixture.h"

#include "cloud/box/BOXSampleFolderViewController.h"
#include "platform/net/HttpServer.h"
#include "platform/services/BoxClient.h"
#include "platform/services/DropboxClient.h"
#include "platform/services/GoogleDriveClient.h"
#include "platform/services/GoogleSignIn.h"
#include "platform/services/ServiceConfiguration.h"
#include "platform/services/fake/FakeAccounts.h"
#include "platform/services/fake/FakeBrowser.h"
#include "platform/services/fake/FakeDropbox.h"
#include "platform/ui/navigation/NavigationController.h"

#include <QDirIterator>
#include <QFile>
#include <QUrlQuery>

using namespace cloudtest;
using services::fake::FakeAuthorizationServer;

namespace {

// Runs the event loop through QTest::qWaitFor until the predicate holds, and returns false after
// 20 seconds so a caller's ASSERT_TRUE fails instead of hanging.
template <class Predicate>
bool waitUntil(Predicate done, int timeoutMs = 20000)
{
    return QTest::qWaitFor(done, timeoutMs);
}

// Files below a folder whose bytes hold the needle.
QStringList filesContaining(const QString &folder, const QByteArray &needle)
{
    QStringList hits;
    // Hidden and System are included so dot-files and special entries are searched as well, and
    // Subdirectories walks the whole tree below the folder.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        // A file that cannot be opened is skipped rather than counted as a hit, and each readable
        // file is read whole into memory.
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle))
            hits << f.fileName();
    }
    return hits;
}

// The list against fakes: Dropbox, and one authorisation server with Box's and Google's
// account questions; a browser whose user approves at once.
class DriveListSignInTest : public DriveListTest {
protected:
    // The configuration must be filled by both servers and installed before resetClients, so that
    // no shared client kept from an earlier test survives into this one.
    void SetUp() override
    {
        DriveListTest::SetUp();
        QString error;
        // A server that fails to start aborts the test, and its error text goes into the failure
        // message.
        ASSERT_TRUE(dropbox.start(&error)) << error.toStdString();
        dropbox.configure(*config);

        ASSERT_TRUE(accounts.start(&error)) << error.toStdString();
        accounts.configure(*config);
        home.env().set<services::ServiceConfiguration>(config);
        resetClients();
        browser = std::make_unique<services::fake::FakeBrowser>();
    }

    void TearDown() override
    {
        DriveListTest::TearDown();
        browser.reset();
        resetClients();
    }

    // Sets empty keys and a null redirect handler, then resets the shared instances of the
    // Dropbox, Box, Google sign-in and Google Drive clients.
    static void resetClients()
    {
        services::DropboxClient::setupWithAppKey(QString());
        services::DropboxClient::setRedirectHandler(nullptr);
        services::BoxClient::setClientIdAndSecret(QString(), QString());
        services::DropboxClient::resetShared();
        services::BoxClient::resetShared();
        services::GoogleSignIn::resetSharedInstance();
        services::GoogleDriveClient::resetShared();
    }

    // Joins the secrets handed out by the Dropbox server's own authorisation and by the shared
    // accounts server.
    QStringList issuedSecrets() { return dropbox.auth().issuedSecrets() + auth.issuedSecrets(); }

    std::shared_ptr<services::MapServiceConfiguration> config = std::make_shared<services::MapServiceConfiguration>();
    services::fake::FakeDropbox dropbox;
    services::fake::FakeAccounts accounts;
    // Bound in the member initialiser to a part of accounts, so accounts must stay declared before
    // it to be constructed first.
    FakeAuthorizationServer &auth = accounts.auth();
    std::unique_ptr<services::fake::FakeBrowser> browser;
};

// The first tap only links the account, opening the browser once for sign-in; the second opens the
// Dropbox screen in upload mode, type 1, with the full paths of the selected files.
TEST_F(DriveListSignInTest, DropboxLinksOnTheFirstTapAndOpensTheBrowserOnTheNext)
{
    open(home.doc("Talks"), {"a.m4a", "b.wav"});
    tapRow(DriveListVC::RowDropbox);
    ASSERT_TRUE(waitUntil([] { return services::DropboxClient::shared().isAuthorized(); }));
    settle();
    EXPECT_EQ(browser->opened().size(), 1);
    EXPECT_EQ(nav->topViewController(), list); // linked, nothing opened
    EXPECT_EQ(alert(), nullptr);

    // Already linked, so no second sign-in: the browser count stays at 1.
    tapRow(DriveListVC::RowDropbox);
    ui::ViewController *top = nav->topViewController();
    ASSERT_NE(top, list);
    EXPECT_EQ(top->property("DropboxViewControllerFileOperationType").toInt(), 1);
    EXPECT_EQ(top->property("arrFilesToUpload").toStringList(),
              QStringList({home.doc("Talks/a.m4a"), home.doc("Talks/b.wav")}));
    EXPECT_EQ(browser->opened().size(), 1);

    // In download mode the browser gets the folder.
    window.reset();
    // After window.reset a new list opened with no selection is in download mode, type 0, and
    // passes its folder as currentpath.
    open(home.doc("Talks"));
    tapRow(DriveListVC::RowDropbox);
    top = nav->topViewController();
    ASSERT_NE(top, list);
    EXPECT_EQ(top->property("DropboxViewControllerFileOperationType").toInt(), 0);
    EXPECT_EQ(top->property("currentpath").toString(), home.doc("Talks"));

    // The tokens are in the keychain and nowhere in the home folder.
    ASSERT_FALSE(issuedSecrets().isEmpty());
    for (const QString &secret : issuedSecrets())
        EXPECT_TRUE(filesContaining(home.root(), secret.toUtf8()).isEmpty()) << secret.toStdString();
}

TEST_F(DriveListSignInTest, RefusedDropboxSignInShowsNothingAndTheNextTapStartsAgain)
{
    // Replaces the state parameter of the redirect with a value that differs from the one sent, so
    // the callback must be turned down.
    browser->beforeRedirect = [](QUrl &url) {
        QUrlQuery q(url);
        if (q.hasQueryItem("state")) {
            q.removeQueryItem("state");
            q.addQueryItem("state", "forged");
            url.setQuery(q);
        }
    };
    open();
    tapRow(DriveListVC::RowDropbox);
    // Nothing gets authorised here, so the test waits for the browser's load to finish instead.
    ASSERT_TRUE(waitUntil([&] { return browser->loadsFinished() >= 1; }));
    settle();
    EXPECT_FALSE(services::DropboxClient::shared().isAuthorized());
    EXPECT_EQ(alert(), nullptr);
    EXPECT_EQ(nav->topViewController(), list);

    browser->beforeRedirect = nullptr;
    // With the hook cleared this tap starts a fresh sign-in, which opens the browser a second
    // time.
    tapRow(DriveListVC::RowDropbox);
    ASSERT_TRUE(waitUntil([] { return services::DropboxClient::shared().isAuthorized(); }));
    EXPECT_EQ(browser->opened().size(), 2);
}

TEST_F(DriveListSignInTest, BoxSignsInOnTheFirstTapAndSignsOutForTheBrowser)
{
    open();
    // The list's Box users are loaded in the background, so they are only checked empty once
    // loading is done.
    ASSERT_TRUE(waitUntil([&] { return list->boxUsersLoaded(); }));
    EXPECT_TRUE(list->usersBox.isEmpty());
    tapRow(DriveListVC::RowBox);
    ASSERT_TRUE(waitUntil([&] { return !list->usersBox.isEmpty(); }));
    settle();
    // The only account is the user the accounts server signs in, with id 4242, and it is added
    // without any alert or new screen.
    EXPECT_EQ(list->usersBox.first().id, "4242");
    EXPECT_EQ(alert(), nullptr);
    EXPECT_EQ(nav->topViewController(), list);

    // Signed in: the next tap presents the browser of the root in a stack of its own, with no
    // new sign-in.
    tapRow(DriveListVC::RowBox);
    // The list's stack presents it for the list.
    auto presented = [&] {
        // The browser stack may be presented by the list itself or by its navigation controller,
        // so both are looked at.
        return list->presentedViewController() ? list->presentedViewController() : nav->presentedViewController();
    };
    auto *stack = qobject_cast<ui::NavigationController *>(presented());
    ASSERT_TRUE(stack);
    auto *box = qobject_cast<BOXSampleFolderViewController *>(stack->rootViewController());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->folderID(), QStringLiteral("0"));
    // The browser must use the shared Box client's files object for that same user, and start at
    // folder id 0.
    EXPECT_EQ(box->client(), services::BoxClient::shared().files("4242"));
    EXPECT_EQ(browser->opened().size(), 1);
    box->dismissView();
    ASSERT_TRUE(waitUntil([&] { return presented() == nullptr; }));

    // A list of a later visit finds the user in the keychain.
    window.reset();
    // A new list after window.reset finds the user again from the stored accounts, without signing
    // in.
    open();
    ASSERT_TRUE(waitUntil([&] { return list->boxUsersLoaded(); }));
    ASSERT_EQ(list->usersBox.size(), 1);

    list->logoutUser();
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->message(), tr("Your_Box.Net_account"));
    // The alert's message is Your_Box.Net_account, while the text takeAlert returns is compared
    // with Account_Unlinked.
    EXPECT_EQ(takeAlert(), tr("Account_Unlinked"));
    EXPECT_TRUE(list->usersBox.isEmpty());
    // The stored users are removed in the background, so the test waits for the list to empty.
    ASSERT_TRUE(waitUntil([] { return services::BoxClient::shared().storedUsers().isEmpty(); }));
}

TEST_F(DriveListSignInTest, BoxSignInClosedIsSilentAndAFailureIsSaid)
{
    // With visit off the browser never loads the page, so the flow keeps running until
    // cancelSignIn ends it.
    browser->visit = false; // the user closes the sign-in page
    open();
    tapRow(DriveListVC::RowBox);
    ASSERT_TRUE(waitUntil([] { return services::BoxClient::shared().session().flow().isRunning(); }));
    services::BoxClient::shared().session().cancelSignIn();
    // Gives a late alert time to show before asserting that none did.
    QTest::qWait(100);
    settle();
    EXPECT_EQ(alert(), nullptr);
    EXPECT_TRUE(list->usersBox.isEmpty());

    browser->visit = true;
    // A client secret that no longer matches makes the code exchange fail, which shows
    // Login_failed_try_again with an empty title and adds no user.
    auth.clientSecret = "another-secret"; // the service refuses the code exchange
    tapRow(DriveListVC::RowBox);
    ASSERT_TRUE(waitUntil([&] { return alert() != nullptr; }));
    EXPECT_EQ(alert()->message(), tr("Login_failed_try_again"));
    EXPECT_EQ(takeAlert(), QString());
    EXPECT_TRUE(list->usersBox.isEmpty());
}

TEST_F(DriveListSignInTest, GoogleSignInAsksForTheDriveScopesAndThenOpensTheBrowser)
{
    open();
    tapRow(DriveListVC::RowGoogleDrive);
    ASSERT_TRUE(waitUntil([&] { return nav->topViewController() != list; }));
    // Both Drive scopes are asked for in this order; the screen then has a folderId property and
    // an empty upload list, as nothing was selected.
    EXPECT_EQ(auth.scopesAsked,
              QStringList({services::GoogleSignIn::DriveAppDataScope, services::GoogleSignIn::DriveFileScope}));
    ui::ViewController *top = nav->topViewController();
    ASSERT_NE(top, list);
    EXPECT_TRUE(top->property("folderId").isValid());
    EXPECT_EQ(top->property("arrFilesToUpload").toStringList(), QStringList());

    // Signed in: straight to the browser.
    nav->popViewController(false);
    settle();
    tapRow(DriveListVC::RowGoogleDrive);
    EXPECT_NE(nav->topViewController(), list);
    EXPECT_EQ(browser->opened().size(), 1);
}

TEST_F(DriveListSignInTest, ServicesWithoutRegistrationSaySo)
{
    // Installs a new, empty configuration and resets the clients, so no service has a key.
    config = std::make_shared<services::MapServiceConfiguration>();
    home.env().set<services::ServiceConfiguration>(config);
    resetClients();
    open();
    const struct {
        int row;
        const char *key;
    } rows[] = {{DriveListVC::RowBox, "box/client_id"},
                {DriveListVC::RowDropbox, "dropbox/app_key"},
                {DriveListVC::RowGoogleDrive, "google/client_id"},
                {DriveListVC::RowOneDrive, "onedrive/client_id"}};
    for (const auto &r : rows) {
        tapRow(r.row);
        ASSERT_NE(alert(), nullptr) << r.key;
        EXPECT_TRUE(alert()->message().contains(r.key)) << alert()->message().toStdString();
        // Each alert's message names the missing configuration key, its title names the row's
        // drive, and no browser is ever opened.
        EXPECT_EQ(takeAlert(), tr("Service_Not_Configured").arg(list->driveName[r.row]));
    }
    EXPECT_TRUE(browser->opened().isEmpty());
}

} // namespace
