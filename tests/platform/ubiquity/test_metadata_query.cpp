// The live scan of the container's Documents tree: what it finds, and how it follows changes.

#include "support/UbiquityFixture.h"

#include "platform/ubiquity/FileCoordinator.h"
#include "platform/ubiquity/MetadataQuery.h"

#include <QSignalSpy>

#include <fcntl.h>
#include <unistd.h>

using namespace ubiquity;

namespace {

// Relative path and status of each result, in result order.
QStringList describe(const MetadataQuery &query, const QString &documents)
{
    QStringList out;
    for (const MetadataItem &item : query.results()) {
        // Only Current and Downloaded have their own words; every other status reads as not
        // downloaded.
        const char *status = item.downloadingStatus == DownloadingStatus::Current      ? "current"
                             : item.downloadingStatus == DownloadingStatus::Downloaded ? "downloaded"
                                                                                       : "not downloaded";
        // mid(documents.size() + 1) drops the Documents prefix and its slash, so
        // .../Documents/A/x.m4a becomes A/x.m4a; this assumes every result lies under documents.
        out << item.path.mid(documents.size() + 1) + " " + status;
        // Each result is also checked here for consistency: url must be the file URL of path, and
        // fsName its last component. Every comparison made through describe therefore checks those
        // fields too.
        EXPECT_EQ(item.url, QUrl::fromLocalFile(item.path));
        EXPECT_EQ(item.fsName, QFileInfo(item.path).fileName());
    }
    return out;
}

// Unlike describe, this sorts the relative paths, so a comparison does not depend on the order in
// which one update lists its items.
QStringList paths(const QList<MetadataItem> &items, const QString &documents)
{
    QStringList out;
    for (const MetadataItem &item : items)
        out << item.path.mid(documents.size() + 1);
    out.sort();
    return out;
}

// Builds on UbiquityTest with one MetadataQuery per test, plus helpers that wait on its
// asynchronous signals instead of sleeping.
class QueryTest : public UbiquityTest {
protected:
    // Starts the query and waits for its first gathering.
    void start()
    {
        // The spy exists before startQuery, so a finish emitted during the call is still counted;
        // exactly one finish is expected.
        QSignalSpy finished(&query, &MetadataQuery::didFinishGathering);
        ASSERT_TRUE(query.startQuery());
        ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
    }

    // Waits until the results are these.
    bool resultsBecome(const QStringList &expected)
    {
        // waitFor only returns false on timeout, so the EXPECT afterwards is what prints the
        // actual list when it differs.
        const bool done = waitFor([&] { return describe(query, documents) == expected; });
        EXPECT_EQ(describe(query, documents), expected);
        return done;
    }

    // The union of the updates from the spy's entry from on: added, changed and removed paths.
    struct Changes {
        QStringList added, changed, removed;
    };
    // Argument 0 of each didUpdate entry is the added items, 1 the changed and 2 the removed. Sets
    // merge a path that appears in several updates into one entry.
    Changes since(const QSignalSpy &spy, int from) const
    {
        QSet<QString> added, changed, removed;
        for (int i = from; i < spy.count(); ++i) {
            for (const QString &p : paths(spy.at(i).at(0).value<QList<MetadataItem>>(), documents))
                added.insert(p);
            for (const QString &p : paths(spy.at(i).at(1).value<QList<MetadataItem>>(), documents))
                changed.insert(p);
            for (const QString &p : paths(spy.at(i).at(2).value<QList<MetadataItem>>(), documents))
                removed.insert(p);
        }
        // A QSet has no order, so each list is sorted for a stable comparison.
        auto sorted = [](const QSet<QString> &set) {
            QStringList list(set.begin(), set.end());
            list.sort();
            return list;
        };
        return {sorted(added), sorted(changed), sorted(removed)};
    }

    // As a member, query is destroyed before the UbiquityTest base, so it goes away before the
    // base's own teardown runs.
    MetadataQuery query;
};

} // namespace

TEST_F(QueryTest, GathersDocumentsOfTheWholeTree)
{
    put("b.m4a");
    put("A/a one.m4a");
    put("A/B/deep.wav");
    // .DS_Store is hidden, so it must not appear in the results below.
    put(".DS_Store");
    put(".stversions/old.m4a"); // hidden folders are not walked
    put(".online.m4a.icloud");  // a placeholder: the document is not here
    put(".syncthing.coming.m4a.tmp");
    put("A/both.m4a"); // a whole copy, and a newer one arriving
    put("A/.both.m4a.~7f3a");
    // An empty folder yields no result but still takes a watch, as the count at the end shows.
    QDir().mkpath(documents + "/Empty");
    // A link to the home root and a dangling link named like a document: neither shows up in the
    // results, and the link to the root adds no watch.
    ASSERT_TRUE(QFile::link(home.root(), documents + "/escape"));
    ASSERT_TRUE(QFile::link(home.root() + "/x", documents + "/link.m4a"));

    QSignalSpy started(&query, &MetadataQuery::didStartGathering);
    QSignalSpy updates(&query, &MetadataQuery::didUpdate);
    start();
    // The first gathering emits one start and no didUpdate, so initial results are read only
    // through results().
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(updates.count(), 0);
    // Results are ordered by relative path in code-point order, so A/B/deep.wav comes before A/a
    // one.m4a. Placeholders and partial files appear under their document name as not downloaded,
    // and A/both.m4a, with a partial beside it, is downloaded rather than current.
    EXPECT_EQ(describe(query, documents), (QStringList{
                                              "A/B/deep.wav current",
                                              "A/a one.m4a current",
                                              "A/both.m4a downloaded",
                                              "b.m4a current",
                                              "coming.m4a not downloaded",
                                              "online.m4a not downloaded",
                                          }));
    // Hidden folders and links get no watch, which leaves four folders.
    EXPECT_EQ(query.watchCount(), 4) << "Documents, A, A/B and Empty";
}

TEST_F(QueryTest, FollowsChangesOfFilesAndFolders)
{
    put("keep.m4a");
    put("A/one.m4a");
    start();
    // The spy starts after the first gathering, so each of its entries comes from a change made
    // below.
    QSignalSpy updates(&query, &MetadataQuery::didUpdate);

    // mark limits since() to the updates caused by the step that follows it.
    int mark = updates.count();
    ASSERT_TRUE(writeFileAtomically(documents + "/new.m4a", "bytes", Replace::No));
    resultsBecome({"A/one.m4a current", "keep.m4a current", "new.m4a current"});
    EXPECT_EQ(since(updates, mark).added, QStringList{"new.m4a"});

    mark = updates.count();
    // A rename is reported as the removal of the old path and the addition of the new one, not as
    // a change.
    ASSERT_TRUE(QFile::rename(documents + "/new.m4a", documents + "/renamed.m4a"));
    resultsBecome({"A/one.m4a current", "keep.m4a current", "renamed.m4a current"});
    EXPECT_EQ(since(updates, mark).added, QStringList{"renamed.m4a"});
    EXPECT_EQ(since(updates, mark).removed, QStringList{"new.m4a"});

    mark = updates.count();
    ASSERT_TRUE(QFile::remove(documents + "/renamed.m4a"));
    resultsBecome({"A/one.m4a current", "keep.m4a current"});
    EXPECT_EQ(since(updates, mark).removed, QStringList{"renamed.m4a"});

    // A folder arriving whole (a sync client renames it into place), moving and going.
    put(".incoming/B/two.m4a");
    put(".incoming/three.m4a");
    mark = updates.count();
    // Renaming the hidden folder to a visible name must make its whole subtree appear, including
    // the nested B, which was not walked while hidden.
    ASSERT_TRUE(QDir().rename(documents + "/.incoming", documents + "/C"));
    resultsBecome({"A/one.m4a current", "C/B/two.m4a current", "C/three.m4a current", "keep.m4a current"});
    EXPECT_EQ(since(updates, mark).added, (QStringList{"C/B/two.m4a", "C/three.m4a"}));

    mark = updates.count();
    // Moving C under A removes each file at its old path and adds it at the new one.
    ASSERT_TRUE(QDir().rename(documents + "/C", documents + "/A/C"));
    resultsBecome({"A/C/B/two.m4a current", "A/C/three.m4a current", "A/one.m4a current", "keep.m4a current"});
    EXPECT_EQ(since(updates, mark).added, (QStringList{"A/C/B/two.m4a", "A/C/three.m4a"}));
    EXPECT_EQ(since(updates, mark).removed, (QStringList{"C/B/two.m4a", "C/three.m4a"}));

    // The moved folder is still watched at its new place.
    put("A/C/B/four.m4a");
    resultsBecome({"A/C/B/four.m4a current", "A/C/B/two.m4a current", "A/C/three.m4a current", "A/one.m4a current",
                   "keep.m4a current"});

    mark = updates.count();
    // Removing A drops everything beneath it, and the watches for A, A/C and A/C/B go too, leaving
    // only the one on Documents.
    ASSERT_TRUE(QDir(documents + "/A").removeRecursively());
    resultsBecome({"keep.m4a current"});
    EXPECT_EQ(since(updates, mark).removed,
              (QStringList{"A/C/B/four.m4a", "A/C/B/two.m4a", "A/C/three.m4a", "A/one.m4a"}));
    EXPECT_EQ(query.watchCount(), 1);
}

TEST_F(QueryTest, FileBeingWrittenIsNotCurrentUntilClosed)
{
    start();
    QSignalSpy updates(&query, &MetadataQuery::didUpdate);
    const QByteArray path = QFile::encodeName(documents + "/slow.m4a");
    // O_EXCL makes the open fail if the file already exists, so the test always starts from a new
    // file.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "part", 4), 4);
    // While the file is still open for writing it is listed, but as not downloaded.
    resultsBecome({"slow.m4a not downloaded"});
    EXPECT_EQ(since(updates, 0).added, QStringList{"slow.m4a"});
    ASSERT_EQ(::write(fd, " more", 5), 5);
    // More data and a pause: the status must stay not downloaded, so writing alone never makes the
    // file current.
    QTest::qWait(150);
    EXPECT_EQ(describe(query, documents), QStringList{"slow.m4a not downloaded"});
    // mark is taken just before the close, so the change checked below comes from closing the
    // file, which is what turns it current.
    int mark = updates.count();
    ::close(fd);
    resultsBecome({"slow.m4a current"});
    EXPECT_EQ(since(updates, mark).changed, QStringList{"slow.m4a"});

    // A sync client's download: its temporary name, then the rename.
    put(".syncthing.fetched.m4a.tmp", "half");
    resultsBecome({"fetched.m4a not downloaded", "slow.m4a current"});
    mark = updates.count();
    // The result already stands for fetched.m4a, so the rename onto the document name is reported
    // as a change, not as an addition.
    ASSERT_TRUE(QFile::rename(documents + "/.syncthing.fetched.m4a.tmp", documents + "/fetched.m4a"));
    resultsBecome({"fetched.m4a current", "slow.m4a current"});
    EXPECT_EQ(since(updates, mark).changed, QStringList{"fetched.m4a"});
}

TEST_F(QueryTest, PredicateAndHeldBackUpdates)
{
    // The predicate looks only at fsName, so b.wav, and later d.wav, never appear.
    query.setPredicate([](const MetadataItem &item) { return item.fsName.endsWith(".m4a"); });
    put("a.m4a");
    put("b.wav");
    start();
    EXPECT_EQ(describe(query, documents), QStringList{"a.m4a current"});

    QSignalSpy updates(&query, &MetadataQuery::didUpdate);
    // While updates are disabled, changes are held back and no didUpdate is emitted, even after
    // the 200 ms pause.
    query.disableUpdates();
    put("c.m4a");
    put("d.wav");
    QTest::qWait(200);
    EXPECT_EQ(updates.count(), 0);
    // The count is checked with no wait, so the held changes arrive during enableUpdates, in one
    // update that holds only c.m4a.
    query.enableUpdates();
    ASSERT_EQ(updates.count(), 1) << "delivered when updates are enabled again";
    EXPECT_EQ(paths(updates.at(0).at(0).value<QList<MetadataItem>>(), documents), QStringList{"c.m4a"});
}

TEST_F(QueryTest, ContainerThatComesLaterIsFound)
{
    // With the Sync folder removed, the scope does not exist when the query starts, yet the start
    // still succeeds.
    ASSERT_TRUE(QDir(home.root() + "/Sync").removeRecursively());
    start();
    EXPECT_EQ(query.resultCount(), 0);
    EXPECT_EQ(query.watchCount(), 1) << "the nearest folder above the scope";
    QSignalSpy updates(&query, &MetadataQuery::didUpdate);

    // Creating folders and a file below the missing scope must be noticed through the watch above
    // it.
    put("Sub/first.m4a");
    resultsBecome({"Sub/first.m4a current"});
    EXPECT_EQ(since(updates, 0).added, QStringList{"Sub/first.m4a"});

    // One that goes leaves no results, and is found again when it comes back.
    int mark = updates.count();
    // Removing the container empties the results, and put below recreates it, so the query must
    // find the scope again.
    ASSERT_TRUE(QDir(container).removeRecursively());
    resultsBecome({});
    EXPECT_EQ(since(updates, mark).removed, QStringList{"Sub/first.m4a"});
    put("again.m4a");
    resultsBecome({"again.m4a current"});
}

TEST_F(QueryTest, NothingConfiguredFindsNothing)
{
    // With no container directory set, gathering still starts and finishes, but it finds nothing
    // and watches nothing.
    home.env().containerDir.clear();
    QSignalSpy started(&query, &MetadataQuery::didStartGathering);
    start();
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(query.resultCount(), 0);
    EXPECT_EQ(query.watchCount(), 0);
}

TEST_F(QueryTest, StartingAgainGathersAgain)
{
    put("a.m4a");
    start();
    // b.m4a is added after the first gathering; the second startQuery on the running query gathers
    // again and finishes once more.
    put("b.m4a");
    // A fresh spy, so count 1 refers to the second gathering only.
    QSignalSpy finished(&query, &MetadataQuery::didFinishGathering);
    ASSERT_TRUE(query.startQuery());
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
    EXPECT_EQ(query.resultCount(), 2);
    // stopQuery drops every watch.
    query.stopQuery();
    EXPECT_EQ(query.watchCount(), 0);
}
