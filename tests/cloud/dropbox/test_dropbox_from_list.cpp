/*
 * Drives the service list and the Dropbox browser end to end against a fake Dropbox server. The
 * fixture starts the fake, points a fresh service configuration at it and resets the shared
 * Dropbox client, so no authorisation carries over between tests. The single test first taps the
 * Dropbox row to sign in, then taps it again to open the browser in upload mode and uploads two
 * local recordings. It then reopens the list on an empty folder, which gives download mode, and
 * downloads one recording. Each step waits on observable state (authorisation, listing count, top
 * view controller) before acting.
 */
#include "cloud/DriveListFixture.h"

#include "cloud/CloudFile.h"
#include "cloud/dropbox/DropBoxFilesVC.h"
#include "platform/services/CloudTestSupport.h"
#include "support/AudioFixtures.h"

#include <QLabel>

namespace cloudtest {
namespace {

// The service list and the Dropbox browser against the fake Dropbox, as a user goes through
// them: sign in, upload two recordings, download one into another folder.
class DropboxFromListTest : public DriveListTest {
protected:
    void SetUp() override
    {
        DriveListTest::SetUp();
        QString error;
        // The fake server must be running before configure copies its endpoints into the
        // configuration.
        ASSERT_TRUE(dropbox.start(&error)) << error.toStdString();
        auto config = std::make_shared<services::MapServiceConfiguration>();
        dropbox.configure(*config);
        home.env().set<services::ServiceConfiguration>(config);
        // An empty app key is passed, and resetShared then drops any shared client, so the next
        // shared() call builds one against this configuration.
        services::DropboxClient::setupWithAppKey(QString());
        services::DropboxClient::resetShared();
        // Created after the client is set up; it stays alive for the whole test.
        browser = std::make_unique<services::fake::FakeBrowser>();
    }

    void TearDown() override
    {
        DriveListTest::TearDown();
        browser.reset();
        // The redirect handler is static state on DropboxClient, so it is cleared here so that it
        // cannot reach a browser that has already been destroyed.
        services::DropboxClient::setRedirectHandler(nullptr);
        services::DropboxClient::resetShared();
    }

    // Returns null and records a failure if the top view controller is not a DropBoxFilesVC.
    // Otherwise it waits until that browser has shown at least one listing, so its rows exist
    // before the test reads them.
    DropBoxFilesVC *openedBrowser()
    {
        auto *top = qobject_cast<DropBoxFilesVC *>(nav->topViewController());
        EXPECT_TRUE(top) << "no Dropbox browser on top";
        if (top) {
            EXPECT_TRUE(waitUntil([&] { return top->listingsShown() > 0; }));
        }
        return top;
    }

    services::fake::FakeDropbox dropbox;
    std::unique_ptr<services::fake::FakeBrowser> browser;
};

TEST_F(DropboxFromListTest, SignInUploadTwoRecordingsAndDownloadOneIntoAnotherFolder)
{
    const QString talks = home.makeFolder(QStringLiteral("Talks"));
    ASSERT_TRUE(QFile::copy(testsupport::fixture("take.m4a"), talks + "/Interview.m4a"));
    ASSERT_TRUE(QFile::copy(testsupport::fixture("take.mp3"), talks + "/Notes.mp3"));

    open(talks, {"Interview.m4a", "Notes.mp3"});
    // With no authorisation yet, the first tap only runs the sign-in flow; the browser is opened
    // by the second tap once isAuthorized holds.
    tapRow(DriveListVC::RowDropbox);
    ASSERT_TRUE(waitUntil([] { return services::DropboxClient::shared().isAuthorized(); }));
    settle();
    tapRow(DriveListVC::RowDropbox);
    DropBoxFilesVC *uploader = openedBrowser();
    ASSERT_TRUE(uploader);
    // The list was opened with two file names, so the browser is in upload mode. This button
    // uploads both files into the root, and the browser returns to the list when done, which can
    // take up to 30 seconds.
    click(uploader->btnSelectDir());
    ASSERT_TRUE(waitUntil([&] { return nav->topViewController() == list; }, 30000));
    EXPECT_EQ(readAll(dropbox.localPath("/Interview.m4a")), readAll(talks + "/Interview.m4a"));
    EXPECT_EQ(readAll(dropbox.localPath("/Notes.mp3")), readAll(talks + "/Notes.mp3"));
    EXPECT_EQ(alert(), nullptr) << "nothing failed";

    const QString other = home.makeFolder(QStringLiteral("Other"));
    // Rebuilding the window and opening a folder with no names gives a download-mode list.
    window.reset();
    open(other);
    tapRow(DriveListVC::RowDropbox);
    DropBoxFilesVC *downloader = openedBrowser();
    ASSERT_TRUE(downloader);
    int row = -1;
    // Section 1 holds the file rows. The loop scans them by title because row order is not
    // asserted here.
    for (int r = 0; r < downloader->tblView()->numberOfRowsInSection(1); ++r) {
        auto *cell = qobject_cast<CloudFile *>(downloader->tblView()->cellForRowAtIndexPath({1, r}));
        if (cell && cell->title()->text() == QLatin1String("Notes.mp3"))
            row = r;
    }
    ASSERT_GE(row, 0);
    ASSERT_TRUE(ui::testing::tapRow(downloader->tblView(), {1, row}));
    settle();
    ASSERT_TRUE(alert());
    click(alert()->button(tr("Yes")));
    // The downloaded copy is expected under the lower-cased name, and it must be the only file in
    // the folder.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(other + "/notes.mp3"); }));
    EXPECT_EQ(readAll(other + "/notes.mp3"), readAll(talks + "/Notes.mp3"));
    EXPECT_EQ(namesIn(other), QStringList{"notes.mp3"});
}

} // namespace
} // namespace cloudtest
