// Moving local files in and out of the container, duplicates, file facts, document state and
// its monitoring, version conflicts, sharing links, the recursive listing, deprecated calls.

#include "ICloudFixture.h"

#include "platform/foundation/FileManager.h"
#include "platform/services/fake/FakePublishing.h"
#include "platform/ubiquity/Publishing.h"
#include "shared/FixedFolders.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <unistd.h>

namespace {

// Counts completions rather than just flagging them, so an operation that answers twice is caught;
// error keeps the last answer.
struct Reported {
    int calls = 0;
    iCloudResult error;
};

} // namespace

// local is the local documents folder: uploads move entries out of it, and evictions move them
// back into it.
class OperationsTest : public ICloudTest {
protected:
    void SetUp() override
    {
        ICloudTest::SetUp();
        setUp();
        local = home.documents();
    }

    // The file is created under home, and the tests then find it at local plus the same relative
    // path.
    QString putLocal(const QString &relative, const QByteArray &contents = "x")
    {
        return home.makeFile(relative, contents);
    }

    // Runs an operation with an error completion until it answered; waits a little more so a
    // second call would show.
    template <class Op>
    Reported run(Op op)
    {
        Reported r;
        op([&r](const iCloudResult &e) {
            ++r.calls;
            r.error = e;
        });
        // An operation that never answers fails the test here; the extra 30 ms that follows is
        // what lets a second call raise calls to 2.
        EXPECT_TRUE(waitFor([&] { return r.calls > 0; }));
        QTest::qWait(30);
        return r;
    }

    QString local;
};

// Uploading everything moves each entry of the local folder, reporting each name once in listing
// order, except hidden names and the app's fixed folders, which are reported as StaysLocal.
TEST_F(OperationsTest, UploadAllMovesEveryEntryButHiddenNamesAndTheAppsFolders)
{
    putLocal(".hidden", "h");
    putLocal("take.m4a", "audio");
    putLocal("Folder/inner.wav", "inner");
    for (const QString &fixed : {FixedFolders::Trash, FixedFolders::ICloudMirror, FixedFolders::ImportedDocs})
        putLocal(fixed + "/kept.m4a");
    // The listing is taken before the upload moves the entries away, so the order of reports can
    // be compared with it.
    const QStringList listing = foundation::FileManager::defaultManager().contentsOfDirectory(local);

    QStringList order;
    QHash<QString, int> codes;
    int completions = 0;
    // The first handler is called once per entry; the second is the single final completion.
    cloud.uploadLocalOfflineDocumentsWithRepeatingHandler(
        [&](const QString &name, const iCloudResult &error) {
            order << name;
            codes[name] = error ? error->code : 0;
            if (error) {
                // Every error names the entry it belongs to through the file name of its fileURL.
                EXPECT_EQ(error->fileURL.fileName(), name);
            }
        },
        [&] { ++completions; });
    ASSERT_TRUE(waitFor([&] { return completions > 0; }));
    // The extra wait lets a second final completion show up before the count is checked.
    QTest::qWait(30);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(order, listing); // one report per name, in listing order
    EXPECT_EQ(codes.value(".hidden"), iCloud::StaysLocal);
    EXPECT_EQ(codes.value("take.m4a"), 0);
    EXPECT_EQ(codes.value("Folder"), 0);
    for (const QString &fixed : {FixedFolders::Trash, FixedFolders::ICloudMirror, FixedFolders::ImportedDocs})
        EXPECT_EQ(codes.value(fixed), iCloud::StaysLocal) << fixed.toStdString();

    EXPECT_EQ(read(documents + "/take.m4a"), "audio");
    EXPECT_EQ(read(documents + "/Folder/inner.wav"), "inner");
    EXPECT_FALSE(QFileInfo::exists(local + "/take.m4a"));
    EXPECT_FALSE(QFileInfo::exists(local + "/Folder"));
    EXPECT_TRUE(QFileInfo::exists(local + "/.hidden"));
    // A fixed folder keeps its contents locally, and no copy of it appears in the container.
    EXPECT_TRUE(QFileInfo::exists(local + "/Deleted/kept.m4a"));
    EXPECT_FALSE(QFileInfo::exists(documents + "/Deleted"));
}

// Upload and eviction never replace an existing file on the other side, and every call answers
// exactly once.
TEST_F(OperationsTest, UploadAndEvictNeverReplaceAndAnswerOnce)
{
    // Upload onto a name the container has: the platform's error, both files kept.
    putLocal("both.m4a", "local");
    put("both.m4a", "cloud");
    Reported r = run([&](auto done) { cloud.uploadLocalDocumentToCloudWithName("both.m4a", done); });
    EXPECT_EQ(r.calls, 1);
    ASSERT_TRUE(r.error);
    // The error code is the platform errno for an existing file, not one of the iCloud codes, and
    // both files keep their bytes.
    EXPECT_EQ(r.error->code, EEXIST);
    EXPECT_EQ(read(local + "/both.m4a"), "local");
    EXPECT_EQ(read(documents + "/both.m4a"), "cloud");

    // Eviction onto a local name that exists: the same.
    r = run([&](auto done) { cloud.evictCloudDocumentWithName("both.m4a", done); });
    EXPECT_EQ(r.calls, 1);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(read(local + "/both.m4a"), "local");
    EXPECT_EQ(read(documents + "/both.m4a"), "cloud");

    // A missing local file: one error.
    r = run([&](auto done) { cloud.uploadLocalDocumentToCloudWithName("missing.m4a", done); });
    EXPECT_EQ(r.calls, 1);
    EXPECT_TRUE(r.error);

    // Round trip.
    putLocal("round.m4a", "trip");
    // The round trip moves the file into Documents and back out again, leaving no copy in the
    // container.
    r = run([&](auto done) { cloud.uploadLocalDocumentToCloudWithName("round.m4a", done); });
    EXPECT_FALSE(r.error);
    EXPECT_EQ(read(documents + "/round.m4a"), "trip");
    r = run([&](auto done) { cloud.evictCloudDocumentWithName("round.m4a", done); });
    EXPECT_FALSE(r.error);
    EXPECT_EQ(read(local + "/round.m4a"), "trip");
    EXPECT_FALSE(QFileInfo::exists(documents + "/round.m4a"));

    // An empty name: upload answers at once with code 1, eviction calls nothing.
    r = Reported{};
    // An empty upload name answers synchronously: the count is checked with no wait in between.
    cloud.uploadLocalDocumentToCloudWithName("", [&](const iCloudResult &e) {
        ++r.calls;
        r.error = e;
    });
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.error->code, iCloud::EmptyName);
    int evicted = 0;
    // Eviction of an empty name gives no completion at all, which differs from upload.
    cloud.evictCloudDocumentWithName("", [&](const iCloudResult &) { ++evicted; });
    QTest::qWait(50);
    EXPECT_EQ(evicted, 0);
}

// Each escaping name must be refused by every call that takes a name, asynchronous or not, while
// the local secret and the container contents stay as they were.
TEST_F(OperationsTest, NamesThatEscapeAreRefusedEverywhere)
{
    putLocal("secret.m4a", "local secret");
    put("inside.m4a", "inside");
    const char *names[] = {"..", ".", "../secret.m4a", "a/b", "x\ty", "../../Documents"};
    for (const char *n : names) {
        SCOPED_TRACE(n);
        const QString name = QString::fromUtf8(n);
        Reported up = run([&](auto done) { cloud.uploadLocalDocumentToCloudWithName(name, done); });
        ASSERT_TRUE(up.error);
        // Upload uses the empty-name code for these refusals even though none of these names is
        // empty.
        EXPECT_EQ(up.error->code, iCloud::EmptyName);
        Reported ev = run([&](auto done) { cloud.evictCloudDocumentWithName(name, done); });
        ASSERT_TRUE(ev.error);
        // Duplicate is checked in both directions: with the refused name as the target and as the
        // source.
        Reported dup = run([&](auto done) { cloud.duplicateOriginalDocument("inside.m4a", name, done); });
        ASSERT_TRUE(dup.error);
        Reported dup2 = run([&](auto done) { cloud.duplicateOriginalDocument(name, "copy.m4a", done); });
        ASSERT_TRUE(dup2.error);
        // The synchronous queries return an empty optional, false or null rather than looking
        // outside the folder.
        EXPECT_FALSE(cloud.fileSize(name));
        EXPECT_FALSE(cloud.doesFileExistInCloud(name));
        EXPECT_FALSE(cloud.retrieveCloudDocumentObjectWithName(name));
        EXPECT_FALSE(cloud.findUnresolvedConflictingVersionsOfFile(name));
    }
    EXPECT_EQ(read(local + "/secret.m4a"), "local secret");
    EXPECT_EQ(namesIn(documents), QStringList{"inside.m4a"});
}

// Duplicate writes a copy beside the original and never replaces an existing name.
TEST_F(OperationsTest, DuplicateCopiesBesideAndNeverOverwrites)
{
    put("take.m4a", "original");
    put("taken.m4a", "keep");
    // A taken target gives NameTaken, a log line with the target's URL, and leaves the target's
    // bytes unchanged.
    Reported r = run([&](auto done) { cloud.duplicateOriginalDocument("take.m4a", "taken.m4a", done); });
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, iCloud::NameTaken);
    EXPECT_TRUE(
        log.has("[iCloud] File already exists at path: " + QUrl::fromLocalFile(documents + "/taken.m4a").toString()));
    EXPECT_EQ(read(documents + "/taken.m4a"), "keep");

    r = run([&](auto done) { cloud.duplicateOriginalDocument("nothing.m4a", "new.m4a", done); });
    EXPECT_EQ(r.error->code, iCloud::NotFound);

    r = run([&](auto done) { cloud.duplicateOriginalDocument("take.m4a", "copy.m4a", done); });
    EXPECT_FALSE(r.error);
    EXPECT_EQ(read(documents + "/copy.m4a"), "original");
    EXPECT_EQ(read(documents + "/take.m4a"), "original");
    // Exactly three names remain, so the copy was made without leaving a temporary file behind.
    EXPECT_EQ(namesIn(documents), (QStringList{"copy.m4a", "take.m4a", "taken.m4a"})); // no temporary left
}

TEST_F(OperationsTest, FileFactsAndDocumentState)
{
    put("take.m4a", "12345");
    // The size comes back as an optional quint64: 5 for the five bytes of "12345".
    EXPECT_EQ(cloud.fileSize("take.m4a"), std::optional<quint64>(5));
    EXPECT_EQ(cloud.fileModifiedDate("take.m4a"), QFileInfo(documents + "/take.m4a").lastModified());
    EXPECT_TRUE(cloud.fileCreatedDate("take.m4a").isValid());
    EXPECT_TRUE(cloud.doesFileExistInCloud("take.m4a"));

    // Clearing the log makes sure the not-found line comes from the lookup that follows.
    log.clear();
    EXPECT_FALSE(cloud.fileSize("missing.m4a"));
    EXPECT_TRUE(log.has("[iCloud] File not found: missing.m4a"));
    EXPECT_FALSE(cloud.fileModifiedDate("missing.m4a").isValid());
    EXPECT_FALSE(cloud.doesFileExistInCloud("missing.m4a"));

    // An object is returned for a name that does not exist, pointing at its path in the current
    // folder, and no file is created because it is never opened.
    auto object = cloud.retrieveCloudDocumentObjectWithName("new.m4a");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->path(), documents + "/new.m4a");
    EXPECT_FALSE(QFileInfo::exists(documents + "/new.m4a")); // not opened, nothing made

    // Records every call of the state completion, so the checks below can tell how many answers
    // came.
    struct State {
        int calls = 0;
        std::optional<unsigned> state;
        QString text;
        iCloudResult error;
    } s;
    auto record = [&](std::optional<unsigned> st, const QString &text, const iCloudResult &e) {
        ++s.calls;
        s.state = st;
        s.text = text;
        s.error = e;
    };
    // documentStateForFile answers synchronously: calls is checked right away, with no wait.
    cloud.documentStateForFile("take.m4a", record);
    EXPECT_EQ(s.calls, 1);
    // A file that exists but is not open reports the Closed state and no error.
    EXPECT_EQ(s.state, std::optional<unsigned>(ubiquity::Document::Closed));
    EXPECT_FALSE(s.error);
    cloud.documentStateForFile("missing.m4a", record);
    EXPECT_EQ(s.text, "No document available");
    EXPECT_EQ(s.error->code, iCloud::NotFound);
    cloud.documentStateForFile("", record);
    EXPECT_EQ(s.error->code, iCloud::EmptyName);
    // Three calls give three answers: one each for the existing file, the missing file and the
    // empty name.
    EXPECT_EQ(s.calls, 3);
}

// A monitor reports outside writes and new conflict copies until it is stopped or its target
// object is destroyed.
TEST_F(OperationsTest, MonitoringReportsChangesUntilStopped)
{
    const QString path = put("take.m4a", "one");
    QObject target;
    int reports = 0;
    iCloudDocument *reported = nullptr;
    // Monitoring a missing file is refused by returning false; no monitor is registered.
    EXPECT_FALSE(cloud.monitorDocumentStateForFile("missing.m4a", &target, [](iCloudDocument *) {}));
    ASSERT_TRUE(cloud.monitorDocumentStateForFile("take.m4a", &target, [&](iCloudDocument *d) {
        ++reports;
        reported = d;
    }));

    // Another writer changes the file: reported, the document read it again.
    QTest::qWait(20);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("two, longer");
    }
    ASSERT_TRUE(waitFor([&] { return reports > 0; }));
    ASSERT_TRUE(reported);
    // The report alone is not enough: the document passed to it must also reload the new bytes
    // from disk.
    EXPECT_TRUE(waitFor([&] { return reported->contents() == "two, longer"; }));

    // A conflict copy appears beside it.
    const int before = reports;
    // A new file named in a conflict-copy style beside the monitored file triggers another report
    // and sets the InConflict bit.
    put("take.sync-conflict-20261214-101500-ABCDEF1.m4a", "theirs");
    ASSERT_TRUE(waitFor([&] { return reports > before; }));
    EXPECT_TRUE(reported->documentState() & ubiquity::Document::InConflict);

    // Stopped: nothing more.
    EXPECT_TRUE(cloud.stopMonitoringDocumentStateChangesForFile("take.m4a", &target));
    EXPECT_EQ(cloud.monitorCount(), 0);
    const int stopped = reports;
    put("take.m4a", "three");
    put("take (conflicted copy 2026-12-14).m4a", "more");
    QTest::qWait(300);
    EXPECT_EQ(reports, stopped);

    // A target that goes away takes its monitor along.
    {
        // The monitor is tied to the QObject's lifetime: leaving this scope destroys shortLived,
        // and the count drops back to 0.
        QObject shortLived;
        ASSERT_TRUE(cloud.monitorDocumentStateForFile("take.m4a", &shortLived, [&](iCloudDocument *) { ++reports; }));
        EXPECT_EQ(cloud.monitorCount(), 1);
    }
    EXPECT_EQ(cloud.monitorCount(), 0);
}

// Conflict copies in both naming styles are found and ordered by modification time, and resolving
// keeps the chosen bytes.
TEST_F(OperationsTest, ConflictVersionsInBothNamingStylesOrderedByTime)
{
    const QString path = put("take.m4a", "mine");
    // Sync clients bring their copies whole, with their times: the Nextcloud copy older than
    // the Syncthing one.
    const QDateTime now = QDateTime::currentDateTime();
    // The copy is written and timestamped outside Documents and then renamed in, so it shows up
    // complete and already carrying its time.
    auto arrive = [&](const QString &name, const QByteArray &bytes, const QDateTime &modified) {
        const QString staged = home.root() + "/" + name;
        {
            QFile f(staged);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
            f.flush();
            f.setFileTime(modified, QFileDevice::FileModificationTime);
        }
        EXPECT_TRUE(QFile::rename(staged, documents + "/" + name));
        return documents + "/" + name;
    };
    // The first-style copy is 60 s old and the second-style copy 120 s old, which makes the second
    // style the older one.
    const QString syncthing = arrive("take.sync-conflict-20261214-101500-ABCDEF1.m4a", "syncthing", now.addSecs(-60));
    const QString nextcloud = arrive("take (conflicted copy 2026-12-14 101600).m4a", "nextcloud", now.addSecs(-120));
    // A conflict copy of a different file, which must not be counted as a version of take.m4a.
    put("other.sync-conflict-20261214-101500-ABCDEF1.m4a", "not ours");
    ASSERT_TRUE(recorded({syncthing, nextcloud}));

    const auto versions = cloud.findUnresolvedConflictingVersionsOfFile("take.m4a");
    ASSERT_TRUE(versions);
    // Three versions: the current file first, then the copies from oldest to newest, so the 120 s
    // copy comes before the 60 s copy; the other file's copy is left out.
    ASSERT_EQ(versions->size(), 3);
    EXPECT_EQ(versions->at(0).path(), path);
    EXPECT_FALSE(versions->at(0).isConflict());
    EXPECT_EQ(versions->at(1).path(), nextcloud);
    EXPECT_EQ(versions->at(2).path(), syncthing);
    EXPECT_FALSE(cloud.findUnresolvedConflictingVersionsOfFile("missing.m4a"));

    // Keeping the Syncthing copy: its bytes become the file, the other copies go.
    EXPECT_TRUE(cloud.resolveConflictForFile("take.m4a", versions->at(2)));
    EXPECT_EQ(read(path), "syncthing");
    EXPECT_EQ(namesIn(documents), (QStringList{"other.sync-conflict-20261214-101500-ABCDEF1.m4a", "take.m4a"}));
}

// Every way a resolution can fail leaves the file's bytes and all of its copies in place.
TEST_F(OperationsTest, FailedReplacementKeepsEveryVersion)
{
    const QString path = put("take.m4a", "mine");
    const QString copy = put("take (conflicted copy 2026-12-14).m4a", "theirs");
    const auto versions = cloud.findUnresolvedConflictingVersionsOfFile("take.m4a");
    ASSERT_TRUE(versions);
    ASSERT_EQ(versions->size(), 2);

    // The copy became unreadable: nothing is replaced and nothing removed.
    ASSERT_TRUE(QFile::setPermissions(copy, QFileDevice::Permissions()));
    // root ignores permission bits and could still read the copy, so the failure is only checked
    // when the test runs as another user.
    if (::geteuid() != 0) {
        EXPECT_FALSE(cloud.resolveConflictForFile("take.m4a", versions->at(1)));
        EXPECT_EQ(read(path), "mine");
        EXPECT_TRUE(QFileInfo::exists(copy));
    }
    // Permissions are restored so the later steps can read and remove the copy.
    QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    // A copy that cannot be read as a file (a folder under a conflict copy's name): the same.
    const QString folderCopy = documents + "/take (conflicted copy 2026-12-15).m4a";
    // A directory under a conflict-copy name is still counted as a version (3 in all), but
    // resolving with it fails.
    ASSERT_TRUE(QDir().mkpath(folderCopy + "/inner"));
    const auto withFolder = cloud.findUnresolvedConflictingVersionsOfFile("take.m4a");
    ASSERT_TRUE(withFolder);
    ASSERT_EQ(withFolder->size(), 3);
    for (const ubiquity::FileVersion &v : *withFolder)
        if (v.path() == folderCopy) {
            EXPECT_FALSE(cloud.resolveConflictForFile("take.m4a", v));
        }
    EXPECT_EQ(read(path), "mine");
    EXPECT_TRUE(QFileInfo::exists(copy));
    EXPECT_TRUE(QFileInfo::exists(folderCopy + "/inner"));
    QDir(folderCopy).removeRecursively();

    // The copy went away meanwhile (another device resolved it): the same.
    QFile::remove(copy);
    // versions was taken before the copy was removed, so it now refers to a stale copy, and
    // resolving with it returns false.
    EXPECT_FALSE(cloud.resolveConflictForFile("take.m4a", versions->at(1)));
    EXPECT_EQ(read(path), "mine");

    // A version of another file is refused.
    put("other.m4a", "other");
    const QString foreign = put("other (conflicted copy 2026-12-14).m4a", "foreign");
    const auto otherVersions = cloud.findUnresolvedConflictingVersionsOfFile("other.m4a");
    ASSERT_TRUE(otherVersions);
    // A version that belongs to other.m4a is refused for take.m4a, and nothing of either file
    // changes.
    EXPECT_FALSE(cloud.resolveConflictForFile("take.m4a", otherVersions->at(1)));
    EXPECT_EQ(read(path), "mine");
    EXPECT_TRUE(QFileInfo::exists(foreign));
}

TEST_F(OperationsTest, SharingGoesThroughThePublishingService)
{
    put("take.m4a", "shared bytes");
    struct Shared {
        int calls = 0;
        QUrl url;
        QDateTime expiry;
        iCloudResult error;
    } s;
    // Each share resets s first, so every check below looks only at the latest answer.
    auto share = [&](const QString &name) {
        s = Shared{};
        cloud.shareDocumentWithName(name, [&](const QUrl &url, const QDateTime &expiry, const iCloudResult &e) {
            ++s.calls;
            s.url = url;
            s.expiry = expiry;
            s.error = e;
        });
        EXPECT_TRUE(waitFor([&] { return s.calls > 0; }));
    };

    // No sharing service: an error and no link.
    share("take.m4a");
    // Without a PublishingService in the environment, sharing fails and returns no link.
    EXPECT_TRUE(s.error);
    EXPECT_TRUE(s.url.isEmpty());

    share("missing.m4a");
    EXPECT_EQ(s.error->code, iCloud::NotFound);

    // The fake service is started and registered in the environment; the link it returns points at
    // the loopback address, expires in the future, and serves the file's bytes.
    auto service = std::make_shared<services::fake::FakePublishing>();
    ASSERT_TRUE(service->start());
    home.env().set<ubiquity::PublishingService>(service);
    share("take.m4a");
    ASSERT_FALSE(s.error) << s.error->domain.toStdString();
    EXPECT_EQ(s.url.host(), "127.0.0.1");
    EXPECT_GT(s.expiry, QDateTime::currentDateTimeUtc());
    QNetworkAccessManager net;
    QNetworkReply *reply = net.get(QNetworkRequest(s.url));
    ASSERT_TRUE(waitFor([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->readAll(), "shared bytes");
    // deleteLater is used because the reply belongs to net and is deleted only once control
    // returns to the event loop.
    reply->deleteLater();

    // With refuse set, the service fails the request, and the share reports an error with an empty
    // link.
    service->refuse = true;
    share("take.m4a");
    EXPECT_TRUE(s.error);
    EXPECT_TRUE(s.url.isEmpty());
    home.env().set<ubiquity::PublishingService>(nullptr);
}

// The recursive listing puts a folder's entries where the folder itself would be listed, and lists
// a link without entering it.
TEST_F(OperationsTest, RecursiveListingKeepsOrderAndDoesNotFollowLinks)
{
    const QString root = home.root() + "/walk";
    QDir().mkpath(root + "/sub");
    for (const char *f : {"a.m4a", "b.m4a", "sub/c.m4a"}) {
        QFile file(root + "/" + f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The link points back at root, so following it would make the walk descend forever.
    ASSERT_TRUE(QFile::link(root, root + "/sub/loop")); // a link back up: a loop if followed

    QList<QUrl> contents;
    cloud.appendContentsOfDirectoryAtURL(QUrl::fromLocalFile(root), contents);
    // The expected list follows the same FileManager order, replacing "sub" in place with its
    // entries, so both content and order are compared.
    QStringList expected;
    for (const QString &name : foundation::FileManager::defaultManager().contentsOfDirectory(root)) {
        if (name == "sub") {
            for (const QString &inner : foundation::FileManager::defaultManager().contentsOfDirectory(root + "/sub"))
                expected << root + "/sub/" + inner;
        } else {
            expected << root + "/" + name;
        }
    }
    QStringList got;
    for (const QUrl &url : contents)
        got << url.toLocalFile();
    EXPECT_EQ(got, expected);
    // Four entries: a.m4a, b.m4a, sub/c.m4a and sub/loop; root and sub themselves do not appear.
    EXPECT_EQ(got.size(), 4); // three files and the link itself
}

TEST_F(OperationsTest, DeprecatedEntryPointsWarnSixTimes)
{
    log.clear();
    // A single deprecated call writes six warning lines.
    iCloud::uploadLocalOfflineDocumentsWithDelegate(&delegate);
    QStringList warnings;
    for (const QString &line : log.lines())
        if (line.startsWith("[iCloud] WARNING: "))
            warnings << line;
    ASSERT_EQ(warnings.size(), 6);
    // All six warnings are the same line, because the first one occurs six times.
    EXPECT_EQ(warnings.count(warnings.first()), 6);

    log.clear();
    EXPECT_FALSE(cloud.getListOfCloudFiles());
    iCloud::updateFilesWithDelegate(&delegate);
    int saved = 0;
    // The deprecated save still writes the document and answers without an error.
    cloud.saveChangesToDocumentWithName("note.txt", "saved", [&](auto, const QByteArray &, const iCloudResult &e) {
        EXPECT_FALSE(e);
        ++saved;
    });
    ASSERT_TRUE(waitFor([&] { return saved == 1; }));
    EXPECT_EQ(read(documents + "/note.txt"), "saved");
    int total = 0;
    for (const QString &line : log.lines())
        total += line.startsWith("[iCloud] WARNING: ") ? 1 : 0;
    // 18 is three deprecated calls times six warnings each.
    EXPECT_EQ(total, 18);
}
