/*
 * Tests what the delegate does after launch: entering the background, opening file URLs from
 * inside and outside the Inbox, and routing other URLs to the Dropbox and Google sign-in handlers.
 * File URLs are imported into Imported Docs, and a failure is reported with an alert. Each test
 * launches first, calls one delegate entry point, waits for imports, and then reads the library.
 */
#include "AppShellFixture.h"

#include "cloud/DriveListVC.h"
#include "library/AudioDirectory.h"
#include "library/LibraryPaste.h"
#include "platform/keychain/MemoryKeychain.h"
#include "platform/services/ServiceConfiguration.h"
#include "platform/services/fake/FakeBrowser.h"
#include "platform/services/fake/FakeDropbox.h"
#include "platform/ui/app/Application.h"
#include "platform/services/DropboxClient.h"
#include "platform/services/GoogleSignIn.h"
#include "platform/foundation/NativeNames.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/navigation/ViewController.h"

#include <QFileInfo>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives an empty array when the file is missing or unreadable, so a failed import shows up as a
// byte mismatch.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A second screen is pushed over the library root. Going to the background still runs the root's
// appearance routine, and the stack keeps both screens.
TEST_F(AppShellTest, BackgroundMakesRootScreenRunItsAppearanceEvenUnderAnotherScreen)
{
    ASSERT_TRUE(delegate->didFinishLaunching());
    delegate->navController->pushViewController(new ui::ViewController, false);
    ui::Testing::processEvents();
    delegate->viewController->paste().arrCopyPathWithName = {home.doc("a.m4a")};

    delegate->didEnterBackground();

    // The appearance routine empties the pending copy/move list.
    EXPECT_TRUE(delegate->viewController->paste().arrCopyPathWithName.isEmpty());
    EXPECT_EQ(delegate->navController->viewControllers().size(), 2);
}

// Importing from Downloads copies the file into Imported Docs and leaves both the source and its
// neighbour in place, with no alert.
TEST_F(AppShellTest, FileUrlFromOutsideIsImportedAndItsFolderLeftAlone)
{
    ASSERT_TRUE(delegate->didFinishLaunching());
    const QString outside = home.root() + "/Downloads";
    QDir().mkpath(outside);
    const QString source = outside + "/take one.m4a";
    const QString neighbour = outside + "/keep me.txt";
    for (const QString &p : {source, neighbour}) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Each file holds its own path as bytes, so the imported copy can be matched to the file
        // it came from.
        f.write("bytes of " + p.toUtf8());
    }

    EXPECT_TRUE(delegate->openURL(QUrl::fromLocalFile(source)));
    waitForImports();

    EXPECT_EQ(readAll(home.doc("Imported Docs/take one.m4a")), "bytes of " + source.toUtf8());
    // Nothing outside the application's inbox is removed.
    EXPECT_TRUE(QFileInfo::exists(source));
    EXPECT_TRUE(QFileInfo::exists(neighbour));
    EXPECT_EQ(ui::AlertController::topAlert(), nullptr);
}

// A file already inside the Inbox is moved: its bytes arrive in Imported Docs and the Inbox copy
// is gone.
TEST_F(AppShellTest, FileUrlInTheInboxIsImported)
{
    ASSERT_TRUE(delegate->didFinishLaunching());
    const QString delivered = home.makeFile("Inbox/memo.mp3", "mp3 bytes");

    EXPECT_TRUE(delegate->openURL(QUrl::fromLocalFile(delivered)));
    waitForImports();

    EXPECT_EQ(readAll(home.doc("Imported Docs/memo.mp3")), "mp3 bytes");
    EXPECT_FALSE(QFileInfo::exists(delivered));
}

// An Inbox file with the same name already exists, so the delivery takes a free name. The import
// comes out with " 1" before the extension, and the %1 in the name must come through unchanged.
TEST_F(AppShellTest, FileDeliveredUnderAFreeInboxNameKeepsPercentSignsOfTheName)
{
    ASSERT_TRUE(delegate->didFinishLaunching());
    // This file occupies the name in the Inbox and must keep its own bytes.
    home.makeFile("Inbox/50%1 off.m4a", "left in the inbox");
    const QString outside = home.root() + "/Downloads";
    QDir().mkpath(outside);
    const QString source = outside + "/50%1 off.m4a";
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("new take");
    }

    EXPECT_TRUE(delegate->openURL(QUrl::fromLocalFile(source)));
    waitForImports();

    EXPECT_EQ(readAll(home.doc("Imported Docs/50%1 off 1.m4a")), "new take");
    EXPECT_EQ(readAll(home.doc("Inbox/50%1 off.m4a")), "left in the inbox");
    EXPECT_TRUE(QFileInfo::exists(source));
}

// Each case pairs raw name bytes that are not valid UTF-8 with the name the library should show
// after import. The first case is handed over as a plain path, the second as an encoded file URL.
TEST_F(AppShellTest, AFileWhoseNameIsNotUtf8ComesInUnderANameTheLibraryShows)
{
    ASSERT_TRUE(delegate->didFinishLaunching());
    const QByteArray downloads = QFile::encodeName(home.root()) + "/Downloads";
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(downloads)));
    // As a terminal or a file manager's %F hands over the path, and as one with %U hands its URL.
    const struct {
        QByteArray name;
        bool asUrl;
        const char *imported;
    } cases[] = {
        {"caf\xe9 take.m4a", false, "café take.m4a"},
        {"\x85memo \xe9t\xe9.m4a", true, "\uFFFDmemo été.m4a"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.imported);
        const QByteArray path = downloads + '/' + c.name;
        // POSIX calls create the file under exactly these bytes, with no conversion through
        // QString. O_EXCL makes the call fail if a file of that name is left over.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        // The content is the raw name itself, so the imported file can be matched to its case.
        ASSERT_EQ(::write(fd, c.name.constData(), size_t(c.name.size())), ssize_t(c.name.size()));
        ::close(fd);
        const QByteArray argument = c.asUrl ? foundation::fileUrlForNativePath(path).toEncoded() : path;

        // Goes through the same conversions as command-line arguments, from native bytes to URLs,
        // and must yield exactly one URL.
        const QList<QUrl> urls = ui::Application::urlsFromArguments(ui::Application::argumentsFromNative({argument}));
        ASSERT_EQ(urls.size(), 1);
        EXPECT_TRUE(delegate->openURL(urls.first()));
        waitForImports();

        EXPECT_EQ(topAlertTitle(), QString()) << "no alert";
        EXPECT_EQ(readAll(home.doc(QStringLiteral("Imported Docs/") + QString::fromUtf8(c.imported))), c.name);
        struct stat st;
        // stat on the raw bytes confirms the source is still there under its original name.
        EXPECT_EQ(::stat(path.constData(), &st), 0) << "the original stays where it was";
    }
}

// A missing file and a folder are each refused with the import-failed alert, though openURL still
// answers true. The folder's contents are neither copied nor moved.
TEST_F(AppShellTest, BadFileUrlIsRefusedWithAMessage)
{
    ASSERT_TRUE(delegate->didFinishLaunching());
    const QString folder = home.makeFolder("Elsewhere");
    home.makeFile("Elsewhere/inside.m4a");

    for (const QString &path : {home.root() + "/missing.m4a", folder}) {
        EXPECT_TRUE(delegate->openURL(QUrl::fromLocalFile(path)));
        waitForImports();
        EXPECT_EQ(topAlertTitle(), foundation::localized("import_failed_title")) << path.toStdString();
        EXPECT_TRUE(ui::Testing::tapAlertAction(foundation::localized("Ok")));
        ui::Testing::processEvents();
    }
    EXPECT_TRUE(QFileInfo::exists(home.doc("Elsewhere/inside.m4a")));
    EXPECT_FALSE(QFileInfo::exists(home.doc("Imported Docs/missing.m4a")));
}

// A link from outside is imported as a regular file holding the target's bytes, under the link's
// name.
TEST_F(AppShellTest, LinkOpenedFromOutsideBringsItsFileAndAPipeIsRefused)
{
    ASSERT_TRUE(delegate->didFinishLaunching());
    const QString outside = home.root() + "/Downloads";
    QDir().mkpath(outside);
    {
        QFile f(outside + "/take.m4a");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the take");
    }
    ASSERT_TRUE(QFile::link(outside + "/take.m4a", outside + "/link.m4a"));
    EXPECT_TRUE(delegate->openURL(QUrl::fromLocalFile(outside + "/link.m4a")));
    waitForImports();
    const QFileInfo imported(home.doc("Imported Docs/link.m4a"));
    EXPECT_TRUE(imported.isFile() && !imported.isSymLink());
    EXPECT_EQ(readAll(imported.filePath()), "the take");

    // A FIFO is not waited on: it is refused at once.
    ASSERT_EQ(::mkfifo(QFile::encodeName(outside + "/pipe.m4a").constData(), 0600), 0);
    EXPECT_TRUE(delegate->openURL(QUrl::fromLocalFile(outside + "/pipe.m4a")));
    waitForImports();
    EXPECT_EQ(topAlertTitle(), foundation::localized("import_failed_title"));
    EXPECT_FALSE(QFileInfo::exists(home.doc("Imported Docs/pipe.m4a")));
}

class UrlRoutingTest : public AppShellTest {
protected:
    // Clears both handlers on teardown, since the test lambdas capture locals that no longer exist
    // once the test ends.
    void TearDown() override
    {
        services::GoogleSignIn::sharedInstance().setURLHandler(nullptr);
        services::DropboxClient::setRedirectHandler(nullptr);
        AppShellTest::TearDown();
    }
};

// Dropbox gets the URL first and then Google gets it once. The answer is Google's, and the source
// string is passed through unchanged.
TEST_F(UrlRoutingTest, OtherUrlsGoToDropboxThenOnceToGoogleWhoseAnswerCounts)
{
    ASSERT_TRUE(delegate->didFinishLaunching());
    int dropboxCalls = 0;
    QList<QUrl> googleUrls;
    QString googleSource;
    bool googleAnswer = true;
    services::DropboxClient::setRedirectHandler([&](const QUrl &) {
        ++dropboxCalls;
        return true;
    });
    services::GoogleSignIn::sharedInstance().setURLHandler([&](const QUrl &url, const QString &source, const QVariant &) {
        googleUrls << url;
        googleSource = source;
        return googleAnswer;
    });

    const QUrl redirect("com.googleusercontent.apps.123:/oauth2redirect?code=abc");
    EXPECT_TRUE(delegate->openURL(redirect, "browser", QVariant()));
    EXPECT_EQ(googleUrls, QList<QUrl>{redirect});
    EXPECT_EQ(googleSource, "browser");
    EXPECT_EQ(dropboxCalls, 1);

    // Dropbox accepting does not decide the answer.
    googleAnswer = false;
    EXPECT_FALSE(delegate->openURL(QUrl("db-abc123def456ghi://2/token")));
    // Google is asked once per URL, so two URLs give two calls.
    EXPECT_EQ(googleUrls.size(), 2);
}

TEST_F(UrlRoutingTest, UrlNobodyAcceptsIsAnsweredNo)
{
    ASSERT_TRUE(delegate->didFinishLaunching());
    // No handler accepts this https URL, so openURL answers false.
    EXPECT_FALSE(delegate->openURL(QUrl("https://example.org/x")));
}

// A real Application with this delegate receives the redirect sent during sign-in against the fake
// Dropbox server. The test waits up to 20 seconds for the shared client to become authorized.
TEST_F(UrlRoutingTest, DropboxSignInFromTheServiceListCompletesThroughTheDelegate)
{
    ui::Application app;
    app.setDelegate(delegate.get());
    ASSERT_TRUE(delegate->didFinishLaunching());
    home.env().set<keychain::Keychain>(std::make_shared<keychain::MemoryKeychain>());
    services::fake::FakeDropbox dropbox;
    ASSERT_TRUE(dropbox.start());
    auto config = std::make_shared<services::MapServiceConfiguration>();
    // The fake server fills a service configuration, which is then installed in the environment
    // for the client to use.
    dropbox.configure(*config);
    home.env().set<services::ServiceConfiguration>(config);
    services::DropboxClient::setupWithAppKey(QString());
    services::DropboxClient::resetShared();
    services::fake::FakeBrowser browser;
    int googleOffers = 0;
    // Google declines, so the counter shows that the redirect was offered to it exactly once on
    // its way to Dropbox.
    services::GoogleSignIn::sharedInstance().setURLHandler([&](const QUrl &, const QString &, const QVariant &) {
        ++googleOffers;
        return false;
    });

    // The listener's redirect goes to the application, whose delegate hands it to Dropbox.
    auto *list = new DriveListVC;
    delegate->navController->pushViewController(list, false);
    ui::Testing::processEvents();
    list->goToDropboxFileOperation();
    EXPECT_TRUE(QTest::qWaitFor([] { return services::DropboxClient::shared().isAuthorized(); }, 20000));
    EXPECT_EQ(googleOffers, 1);
    EXPECT_EQ(browser.lastStatus(), 200);
    // Drops the shared client so its authorization does not carry over into other tests.
    services::DropboxClient::resetShared();
}

} // namespace
