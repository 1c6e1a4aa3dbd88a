// Raw-data documents: create, open with the spinner, change in conflict, delete.

#include "ICloudFixture.h"

#include "icloud/CloudDocument.h"
#include "shared/SimpleHUD.h"

TEST_F(ICloudTest, CreateWritesTheBytesAndNeverReplaces)
{
    const QUrl url = QUrl::fromLocalFile(documents + "/take.m4a");
    // A second create on an existing URL leaves the first bytes and adds no file; the 200 ms wait
    // is there because no callback marks its end.
    CloudDocument::createURL(url, QByteArray(2048, 'r'));
    ASSERT_TRUE(waitFor([&] { return read(url.toLocalFile()).size() == 2048; }));
    EXPECT_EQ(read(url.toLocalFile()), QByteArray(2048, 'r'));

    CloudDocument::createURL(url, "other");
    QTest::qWait(200);
    EXPECT_EQ(read(url.toLocalFile()), QByteArray(2048, 'r'));
    EXPECT_EQ(namesIn(documents), QStringList{"take.m4a"});
}

TEST_F(ICloudTest, OpenShowsTheSpinnerAndCallsOnlyOnSuccess)
{
    bool called = false;
    // Opening a missing file shows the spinner at once and never calls the block.
    CloudDocument::openURL(QUrl::fromLocalFile(documents + "/missing.m4a"), [&](auto) { called = true; });
    EXPECT_TRUE(SimpleHUD::current()) << "shown while the document opens";
    ASSERT_TRUE(waitFor([&] { return !SimpleHUD::current(); }));
    QTest::qWait(50);
    EXPECT_FALSE(called);

    put("here.m4a", "bytes");
    QByteArray seen;
    CloudDocument::openURL(QUrl::fromLocalFile(documents + "/here.m4a"), [&](std::shared_ptr<CloudDocument> doc) {
        seen = doc->data;
        // The spinner has to be dismissed by the time the block runs.
        EXPECT_FALSE(SimpleHUD::current()) << "dismissed before the block";
    });
    ASSERT_TRUE(waitFor([&] { return !seen.isEmpty(); }));
    EXPECT_EQ(seen, "bytes");
}

TEST_F(ICloudTest, ChangeInConflictKeepsOnlyTheNewBytes)
{
    const QString path = put("take.m4a", "mine");
    // Started after take.m4a exists, so the component's query records the two conflicting copies.
    setUp(); // the component's query watches the copies come
    ASSERT_TRUE(recorded({put("take.sync-conflict-20240102-030405-ABCDEFG.m4a", "theirs"),
                          put("take (conflicted copy 2024-01-02 030405).m4a", "other")}));
    bool changed = false;
    CloudDocument::openURL(QUrl::fromLocalFile(path), [&](std::shared_ptr<CloudDocument> doc) {
        EXPECT_TRUE(doc->documentState() & ubiquity::Document::InConflict);
        // The document opens in conflict; changeData writes the new bytes and the other versions
        // are removed.
        doc->changeData("new bytes");
        changed = true;
    });
    ASSERT_TRUE(waitFor([&] { return changed && read(path) == "new bytes"; }));
    EXPECT_EQ(namesIn(documents), QStringList{"take.m4a"}) << "no other versions";
}

TEST_F(ICloudTest, DeleteRemovesInTheBackground)
{
    put("Folder/a.m4a");
    put("Folder/Sub/b.m4a");
    // Removes a folder with everything below it in the background; a missing path is ignored
    // without any report.
    CloudDocument::deleteURL(QUrl::fromLocalFile(documents + "/Folder"));
    ASSERT_TRUE(waitFor([&] { return !QFileInfo::exists(documents + "/Folder"); }));
    CloudDocument::deleteURL(QUrl::fromLocalFile(documents + "/missing")); // nothing to report
    QTest::qWait(50);
    EXPECT_TRUE(namesIn(documents).isEmpty());
}

TEST_F(ICloudTest, DeleteRemovesNothingOutsideTheContainersDocuments)
{
    const QString outside = home.root() + "/Elsewhere";
    QDir().mkpath(outside + "/Folder");
    QFile f(outside + "/Folder/take.m4a");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("mine");
    f.close();
    // The outside folder, a path that climbs out of Documents with "..", and Documents itself must
    // each report false and remove nothing.
    for (const QString &path : {outside + "/Folder", documents + "/../../Elsewhere/Folder", documents}) {
        SCOPED_TRACE(path.toStdString());
        std::optional<bool> removed;
        CloudDocument::deleteURL(QUrl::fromLocalFile(path), [&](bool ok, const QString &) { removed = ok; });
        ASSERT_TRUE(waitFor([&] { return removed.has_value(); }));
        EXPECT_FALSE(*removed);
    }
    EXPECT_EQ(read(outside + "/Folder/take.m4a"), "mine");
    EXPECT_TRUE(QFileInfo(documents).isDir());
}
