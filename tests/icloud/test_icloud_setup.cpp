// Set-up, availability, the current folder, listing and the update walk.

#include "ICloudFixture.h"

#include "platform/foundation/Environment.h"

// Before the first set-up, the checks fail even though a container exists, no completion runs
// within 100 ms, and the folder is left untouched.
TEST_F(ICloudTest, NothingHappensBeforeTheFirstSetUp)
{
    put("a.m4a");
    EXPECT_FALSE(cloud.quickCloudCheck()) << "even with a container";
    EXPECT_FALSE(cloud.listCloudFiles().has_value());
    bool called = false;
    cloud.saveAndCloseDocumentWithName("b.m4a", "bytes", false, [&](auto, auto, auto) { called = true; });
    cloud.retrieveCloudDocumentWithName("a.m4a", [&](auto, auto, auto, auto) { called = true; });
    cloud.deleteDocumentWithName("a.m4a", [&](auto) { called = true; });
    cloud.renameOriginalDocument("a.m4a", "c.m4a", [&](auto) { called = true; });
    QTest::qWait(100);
    EXPECT_FALSE(called);
    EXPECT_EQ(namesIn(documents), QStringList{"a.m4a"});
}

// Set-up reports to the delegate in a fixed order and gathers each local document, including those
// in subfolders.
TEST_F(ICloudTest, SetUpWithAContainerReportsAndGathers)
{
    put("one.m4a");
    put("Sub/two.m4a");
    put("three.wav");
    put(".four.m4a.icloud"); // not on this machine
    setUp();
    EXPECT_EQ(delegate.reports, (QStringList{"initialized token container", "begin", "changed 3", "end"}));
    // In path order, Sub/two.m4a comes before one.m4a because 'S' sorts before 'o'; the .icloud
    // placeholder is not gathered, but it gets a download attempt logged as NO.
    EXPECT_EQ(delegate.changedNames.value(0), (QStringList{"two.m4a", "one.m4a", "three.wav"})) << "in path order";
    EXPECT_TRUE(cloud.checkCloudUbiquityContainer());
    EXPECT_EQ(cloud.ubiquitousContainerURL(), QUrl::fromLocalFile(container));
    EXPECT_TRUE(cloud.quickCloudCheck());
    for (const char *line :
         {"[iCloud] Initialized", "[iCloud] Initializing Ubiquity Container",
          "[iCloud] Ubiquity Container Created and Ready", "[iCloud] Initializing Document Enumeration",
          "[iCloud] Query initialized successfully", "[iCloud] four.m4a started downloading locally, successful? NO",
          "[iCloud] Finished file update with NSMetadataQuery"})
        EXPECT_TRUE(log.has(line)) << line;

    // A second set-up reports and gathers again.
    delegate.reports.clear();
    // A second set-up goes through the same reports and gathering again.
    cloud.setupNimbrelWithUbiquityContainer();
    ASSERT_TRUE(waitFor([&] { return delegate.reports.contains("end"); }));
    EXPECT_EQ(delegate.reports, (QStringList{"initialized token container", "begin", "changed 3", "end"}));
}

// When there is no usable container, whether none is named, the named one is missing or another
// identifier is requested, the only report is "availability NO".
TEST_F(ICloudTest, SetUpWithoutAContainerSaysUnavailableOnly)
{
    struct Case {
        const char *what;
        QString configured;
        QString identifier;
    };
    const Case cases[] = {{"none named", QString(), QString()},
                          {"missing", "/nonexistent/container", QString()},
                          {"another container", container, "iCloud.some.other.app"}};
    for (const Case &c : cases) {
        home.env().containerDir = c.configured;
        iCloud fresh;
        RecordingDelegate watcher;
        fresh.setDelegate(&watcher);
        fresh.setupNimbrelWithUbiquityContainer(c.identifier);
        // Right after the call there are no reports yet, because the answer is delivered later.
        EXPECT_TRUE(watcher.reports.isEmpty()) << "reported on the main queue, later";
        ASSERT_TRUE(waitFor([&] { return !watcher.reports.isEmpty(); })) << c.what;
        QTest::qWait(100);
        // The extra 100 ms wait would show any report after the first, and the query must never
        // have been started.
        EXPECT_EQ(watcher.reports, QStringList{"availability NO"}) << c.what;
        EXPECT_FALSE(fresh.query()->isStarted()) << c.what;
        EXPECT_FALSE(fresh.checkCloudUbiquityContainer());
        if (c.configured.isEmpty()) {
            EXPECT_FALSE(fresh.listCloudFiles().has_value());
        }
    }
}

// Listing goes one level deep, includes hidden names and folders but not folder contents, and
// creates a missing current folder.
TEST_F(ICloudTest, ListingIsOneLevelWithHiddenNamesAndMakesTheFolder)
{
    put("a.m4a");
    put(".hidden");
    put("Folder/inner.m4a");
    setUp();
    auto list = cloud.listCloudFiles();
    ASSERT_TRUE(list.has_value());
    QStringList names;
    for (const QUrl &url : *list)
        names << url.fileName();
    // The list is sorted before the comparison, so the test does not depend on listing order.
    names.sort();
    EXPECT_EQ(names, (QStringList{".hidden", "Folder", "a.m4a"}));
    EXPECT_TRUE(log.has("[iCloud] Getting list of iCloud documents"));
    EXPECT_TRUE(log.has("[iCloud] Retrieved list of iCloud documents"));

    // Setting the path to A/B and listing creates both levels, returns an empty list, and logs the
    // path relative to the container.
    cloud.setICloudPath("A/B");
    list = cloud.listCloudFiles();
    ASSERT_TRUE(list.has_value());
    EXPECT_TRUE(list->isEmpty());
    EXPECT_TRUE(QFileInfo(documents + "/A/B").isDir());
    EXPECT_TRUE(log.has("filepath = Documents/A/B"));
    EXPECT_EQ(cloud.ubiquitousDocumentsDirectoryURL(), QUrl::fromLocalFile(documents + "/A/B"));
}

// A file that holds the current folder's name is never replaced by a folder: the folder URL is
// empty, listing fails, and saving answers synchronously with WriteFailed.
TEST_F(ICloudTest, DocumentHoldingTheCurrentFolderIsKept)
{
    put("Notes", "a user's document named like a folder");
    setUp();
    cloud.setICloudPath("Notes");
    EXPECT_TRUE(cloud.ubiquitousDocumentsDirectoryURL().isEmpty());
    EXPECT_FALSE(cloud.listCloudFiles().has_value());
    EXPECT_EQ(read(documents + "/Notes"), "a user's document named like a folder");

    iCloudResult saved;
    bool called = false;
    cloud.saveAndCloseDocumentWithName("take.m4a", "bytes", false, [&](auto, auto, const iCloudResult &e) {
        called = true;
        saved = e;
    });
    ASSERT_TRUE(called);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->code, iCloud::WriteFailed);
    EXPECT_EQ(read(documents + "/Notes"), "a user's document named like a folder");

    // Paths that leave Documents are no folder paths at all.
    for (const QString &path : {QString(".."), QString("A/../../x"), QString("A/\x01")}) {
        cloud.setICloudPath(path);
        EXPECT_TRUE(cloud.ubiquitousDocumentsDirectoryURL().isEmpty()) << path.toStdString();
    }
    EXPECT_EQ(namesIn(container), QStringList{"Documents"});
}

TEST_F(ICloudTest, QueryFilterComesFromTheDelegate)
{
    put("a.m4a");
    put("b.wav");
    put("noextension");
    struct Case {
        std::optional<QString> answer;
        QString filter;
        QStringList names;
    };
    // When the delegate gives no extension or an empty one, the filter becomes "*" and all three
    // names are gathered; with "m4a", only a.m4a is gathered.
    const Case cases[] = {{std::nullopt, "*", {"a.m4a", "b.wav", "noextension"}},
                          {QString(""), "*", {"a.m4a", "b.wav", "noextension"}},
                          {QString("m4a"), "m4a", {"a.m4a"}}};
    for (const Case &c : cases) {
        delegate.reports.clear();
        delegate.changedNames.clear();
        delegate.extension = c.answer;
        setUp();
        EXPECT_EQ(cloud.fileExtension(), c.filter);
        EXPECT_EQ(delegate.changedNames.value(0), c.names) << c.filter.toStdString();
    }
    EXPECT_TRUE(log.has("[iCloud] Document query filter has been set to m4a"));
}

TEST_F(ICloudTest, WalkWithoutCurrentDocumentsStillBeginsAndEnds)
{
    // With only a placeholder present, the walk still reports begin and end, but no "changed"
    // report.
    put(".coming.m4a.icloud");
    setUp();
    EXPECT_EQ(delegate.reports, (QStringList{"initialized token container", "begin", "end"}));
}

// Removing the container is reported as unavailable; saves then do nothing and the container is
// not recreated, and recreating Documents is reported as available again.
TEST_F(ICloudTest, IdentityChangesAreReported)
{
    setUp();
    delegate.reports.clear();
    ASSERT_TRUE(QDir(container).removeRecursively());
    ASSERT_TRUE(waitFor([&] { return delegate.reports.contains("availability NO"); }));
    EXPECT_FALSE(cloud.quickCloudCheck());
    EXPECT_TRUE(log.has("[iCloud] iCloud unavailable"));
    bool called = false;
    cloud.saveAndCloseDocumentWithName("a.m4a", "x", false, [&](auto, auto, auto) { called = true; });
    EXPECT_FALSE(called);
    EXPECT_FALSE(QFileInfo::exists(container)) << "nothing makes the container again";

    ASSERT_TRUE(QDir().mkpath(documents));
    ASSERT_TRUE(waitFor([&] { return delegate.reports.contains("availability YES token"); }));
}

// A file added by someone else reaches the delegate with every gathered name in path order, and
// updateFiles triggers a further report.
TEST_F(ICloudTest, ChangesByOthersReachTheDelegate)
{
    put("a.m4a");
    setUp();
    delegate.changedNames.clear();
    put("Sub/b.m4a");
    ASSERT_TRUE(waitFor([&] { return delegate.changedNames.contains(QStringList{"b.m4a", "a.m4a"}); }));
    cloud.updateFiles();
    ASSERT_TRUE(waitFor([&] { return delegate.changedNames.size() >= 2; }));
}
