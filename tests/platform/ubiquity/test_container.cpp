// The container folder, its identity, and moves into and out of it.

#include "support/UbiquityFixture.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ubiquity/UbiquityContainer.h"

#include <cerrno>

using namespace ubiquity;

// With the fixture's folder configured, both the default lookup and the explicit default
// identifier resolve to it, and any other identifier resolves to nothing. The loop shows the
// container counting as absent when no folder is named, when the named path does not exist, or
// when it is a regular file: path and URL come back empty and the identity token is invalid.
TEST_F(UbiquityTest, ContainerIsTheConfiguredFolderWhenItIsOne)
{
    EXPECT_EQ(containerPath(), container);
    EXPECT_EQ(documentsPath(), container + "/Documents");
    EXPECT_EQ(containerPath(defaultContainerIdentifier()), container);
    EXPECT_TRUE(containerPath("iCloud.someone.else").isEmpty());
    EXPECT_TRUE(identityToken().isValid());

    struct Case {
        const char *what;
        QString configured;
    };
    QFile file(home.root() + "/plain-file");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const Case none[] = {
        {"none named", QString()}, {"missing", home.root() + "/nowhere"}, {"a file", home.root() + "/plain-file"}};
    for (const Case &c : none) {
        // The checks below depend on each lookup reading the configured folder anew on every call.
        home.env().containerDir = c.configured;
        EXPECT_TRUE(containerPath().isEmpty()) << c.what;
        EXPECT_TRUE(containerURL().isEmpty()) << c.what;
        EXPECT_FALSE(identityToken().isValid()) << c.what;
    }
}

// The token is stable across calls but follows the folder itself: moving the original away and
// making a new folder at the same path gives a different token.
TEST_F(UbiquityTest, IdentityNamesTheFolderNotThePath)
{
    const QVariant first = identityToken();
    EXPECT_EQ(identityToken(), first);
    // Another folder put in its place is another identity.
    ASSERT_TRUE(QDir().rename(container, home.root() + "/Sync/Old"));
    ASSERT_TRUE(QDir().mkpath(container));
    EXPECT_TRUE(identityToken().isValid());
    EXPECT_NE(identityToken(), first);
}

// The monitor posts only when the identity token changes. Removing the container posts once and
// leaves an invalid token, and removing its parent as well posts nothing. Recreating both posts
// again with a valid token, and a new file beside the container posts nothing.
TEST_F(UbiquityTest, IdentityMonitorPostsWhenTheContainerComesAndGoes)
{
    int posts = 0;
    QObject owner;
    foundation::NotificationCenter::defaultCenter().addObserver(&owner, IdentityDidChangeNotification,
                                                                [&](const foundation::Notification &) { ++posts; });
    IdentityMonitor::shared()->start();
    ASSERT_TRUE(IdentityMonitor::shared()->isWatching());

    ASSERT_TRUE(QDir(container).removeRecursively());
    EXPECT_TRUE(waitFor([&] { return posts == 1; }));
    EXPECT_FALSE(IdentityMonitor::shared()->lastToken().isValid());

    // Its parent goes too, then both come back: the nearest folder that exists is watched.
    ASSERT_TRUE(QDir(home.root() + "/Sync").removeRecursively());
    // Gives the watcher time to deliver a post if one were coming.
    QTest::qWait(100);
    EXPECT_EQ(posts, 1) << "nothing changed for the identity";
    ASSERT_TRUE(QDir().mkpath(container));
    EXPECT_TRUE(waitFor([&] { return posts == 2; }));
    EXPECT_TRUE(IdentityMonitor::shared()->lastToken().isValid());

    // Unrelated changes beside the container post nothing.
    QFile(home.root() + "/Sync/other").open(QIODevice::WriteOnly);
    QTest::qWait(100);
    EXPECT_EQ(posts, 2);
    // The monitor is shared, so it is stopped to keep it from watching into later tests.
    IdentityMonitor::shared()->stop();
}

// A placeholder standing for an online-only item makes the download request fail, with ENOTSUP
// reported. A sync client's temporary for an arriving item and a file that is present both
// succeed, and a path outside the container fails.
TEST_F(UbiquityTest, DownloadRequestsFailOnlyForOnlineOnlyPlaceholders)
{
    put(".online.m4a.icloud");
    put("virtual.m4a.nextcloud");
    put(".syncthing.coming.m4a.tmp");
    put("here.m4a");
    foundation::FileError error;
    EXPECT_FALSE(startDownloadingUbiquitousItem(documents + "/online.m4a", &error));
    EXPECT_EQ(error.code, ENOTSUP);
    EXPECT_FALSE(startDownloadingUbiquitousItem(documents + "/virtual.m4a"));
    EXPECT_TRUE(startDownloadingUbiquitousItem(documents + "/coming.m4a"));
    EXPECT_TRUE(startDownloadingUbiquitousItem(documents + "/here.m4a"));
    EXPECT_FALSE(startDownloadingUbiquitousItem(home.doc("local.m4a")));
}

// Moving into the container removes the source. Moving out onto an existing file fails with EEXIST
// and both files keep their bytes. A destination outside the container is refused with EINVAL, and
// a move out whose source is not in the container fails and leaves the file in place.
TEST_F(UbiquityTest, MovesIntoAndOutOfTheContainerNeverReplace)
{
    const QString local = home.makeFile("take.m4a", "local bytes");
    foundation::FileError error;
    EXPECT_TRUE(setUbiquitous(true, local, documents + "/take.m4a", &error)) << error.message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(local));
    EXPECT_EQ(read(documents + "/take.m4a"), "local bytes");

    // An existing destination stays as it is.
    home.makeFile("take.m4a", "newer local");
    EXPECT_FALSE(setUbiquitous(false, documents + "/take.m4a", local, &error));
    EXPECT_EQ(error.code, EEXIST);
    EXPECT_EQ(read(local), "newer local");
    EXPECT_EQ(read(documents + "/take.m4a"), "local bytes");

    // Each direction checks its side.
    EXPECT_FALSE(setUbiquitous(true, local, home.doc("elsewhere.m4a"), &error));
    EXPECT_EQ(error.code, EINVAL);
    EXPECT_FALSE(setUbiquitous(false, local, home.doc("elsewhere.m4a"), &error));
    EXPECT_TRUE(QFileInfo::exists(local));
}
