// Save, retrieve, delete and rename of entries of the current folder.

#include "ICloudFixture.h"

#include <QDateTime>

#include <sys/stat.h>

namespace {

// Collects what the save completion handed back; called stays false when no completion runs, which
// lets a test assert that a save answered nothing at all.
struct Saved {
    bool called = false;
    std::shared_ptr<iCloudDocument> document;
    QByteArray data;
    iCloudResult error;
};

// Same as Saved, plus the flag the retrieve completion raises when the name holds a folder instead
// of a document.
struct Retrieved {
    bool called = false;
    std::shared_ptr<iCloudDocument> document;
    QByteArray data;
    bool isDirectory = false;
    iCloudResult error;
};

} // namespace

// Each helper starts an asynchronous call on cloud, has its completion copy the arguments into a
// local captured by reference, waits until the completion ran, and returns that local by value.
class DocumentsTest : public ICloudTest {
protected:
    // The base set-up must run before setUp(), so every test here starts with the cloud already
    // set up; the set-up tests show that no operation does anything before it.
    void SetUp() override
    {
        ICloudTest::SetUp();
        setUp();
    }

    // waitMs is handed to waitFor as its limit, so a test that expects no completion (the folder
    // cases pass 300) does not wait the full default.
    Saved save(const QString &name, const QByteArray &content, bool folder = false, int waitMs = 5000)
    {
        Saved s;
        cloud.saveAndCloseDocumentWithName(name, content, folder,
                                           [&](auto doc, const QByteArray &data, const iCloudResult &e) {
                                               s.called = true;
                                               s.document = doc;
                                               s.data = data;
                                               s.error = e;
                                           });
        // Unlike the other helpers, the result of waitFor is not checked here: a save that never
        // answers is a valid outcome that callers test through s.called.
        waitFor([&] { return s.called; }, waitMs);
        return s;
    }

    Retrieved retrieve(const QString &name)
    {
        Retrieved r;
        cloud.retrieveCloudDocumentWithName(name, [&](auto doc, const QByteArray &data, bool dir, const iCloudResult &e) {
            r.called = true;
            r.document = doc;
            r.data = data;
            r.isDirectory = dir;
            r.error = e;
        });
        // A retrieve that never answers fails the test here, but r is still returned so the
        // remaining checks can run.
        EXPECT_TRUE(waitFor([&] { return r.called; }));
        return r;
    }

    iCloudResult remove(const QString &name)
    {
        bool called = false;
        iCloudResult error;
        cloud.deleteDocumentWithName(name, [&](const iCloudResult &e) {
            called = true;
            error = e;
        });
        EXPECT_TRUE(waitFor([&] { return called; }));
        return error;
    }

    iCloudResult rename(const QString &from, const QString &to)
    {
        bool called = false;
        iCloudResult error;
        cloud.renameOriginalDocument(from, to, [&](const iCloudResult &e) {
            called = true;
            error = e;
        });
        EXPECT_TRUE(waitFor([&] { return called; }));
        return error;
    }
};

// A first save of a new name goes through the create branch; a second save of the same name goes
// through the overwrite branch and leaves exactly one entry.
TEST_F(DocumentsTest, SaveCreatesThenOverwrites)
{
    const Saved created = save("take.m4a", QByteArray(1000, 'a'));
    ASSERT_TRUE(created.called);
    EXPECT_FALSE(created.error.has_value());
    ASSERT_TRUE(created.document);
    EXPECT_EQ(created.data, QByteArray(1000, 'a'));
    EXPECT_EQ(created.document->localizedName(), "take.m4a");
    // The save completion hands over a document that is already closed, unlike retrieve, which
    // hands it over open.
    EXPECT_EQ(created.document->stateDescription(), "Document is closed");
    EXPECT_EQ(read(documents + "/take.m4a"), QByteArray(1000, 'a'));
    EXPECT_TRUE(log.has("[iCloud] Document is new; creating, saving and then closing"));
    EXPECT_TRUE(log.has("[iCloud] New document created, saved and closed successfully"));

    const Saved overwritten = save("take.m4a", "other bytes");
    EXPECT_FALSE(overwritten.error.has_value());
    EXPECT_EQ(overwritten.data, "other bytes");
    EXPECT_EQ(read(documents + "/take.m4a"), "other bytes");
    EXPECT_TRUE(log.has("[iCloud] Document exists; overwriting, saving and closing"));
    // Overwriting must replace the file in place, so the folder holds only the one name
    // afterwards.
    EXPECT_EQ(namesIn(documents), QStringList{"take.m4a"});

    // Into a sub-folder that is not there yet; nil content is empty data.
    cloud.setICloudPath("New/Deeper");
    // The current folder New/Deeper does not exist yet, so saving has to create both levels; the
    // empty QByteArray must still produce a file, of size 0.
    EXPECT_FALSE(save("empty.m4a", QByteArray()).error.has_value());
    EXPECT_TRUE(QFileInfo::exists(documents + "/New/Deeper/empty.m4a"));
    EXPECT_EQ(QFileInfo(documents + "/New/Deeper/empty.m4a").size(), 0);
}

// A save never replaces a folder, and saving in folder mode never overwrites a document.
TEST_F(DocumentsTest, FoldersAreNeverTurnedIntoDocuments)
{
    QDir().mkpath(documents + "/Folder");
    put("Folder/inside.m4a", "kept");
    // Saving a document over an existing folder gives no completion within 300 ms; only a log line
    // containing "isdirectory" records it, and the folder and its content stay as they were.
    const Saved onFolder = save("Folder", "bytes", false, 300);
    EXPECT_FALSE(onFolder.called);
    EXPECT_TRUE(log.has("isdirectory"));
    EXPECT_TRUE(QFileInfo(documents + "/Folder").isDir());
    EXPECT_EQ(read(documents + "/Folder/inside.m4a"), "kept");

    // The folder variant makes a folder and calls nothing.
    const Saved made = save("Made", QByteArray(), true, 300);
    // Folder mode gives no completion on success either; the only sign of success is the new
    // directory.
    EXPECT_FALSE(made.called);
    EXPECT_TRUE(QFileInfo(documents + "/Made").isDir());

    // A document holding the folder's name stays untouched.
    put("Taken", "a document");
    // Folder mode over a file of the same name does answer, with WriteFailed, and leaves the
    // file's bytes unchanged.
    const Saved taken = save("Taken", QByteArray(), true);
    ASSERT_TRUE(taken.called);
    EXPECT_EQ(taken.error->code, iCloud::WriteFailed);
    EXPECT_EQ(read(documents + "/Taken"), "a document");
}

// An empty name is refused synchronously: both completions must have run before the calls return,
// each with error code 1, no document and no data.
TEST_F(DocumentsTest, EmptyAndUnsafeNamesAreRefusedAtOnce)
{
    bool saveCalled = false, retrieveCalled = false;
    int saveCode = 0, retrieveCode = 0;
    cloud.saveAndCloseDocumentWithName("", "x", false, [&](auto doc, const QByteArray &data, const iCloudResult &e) {
        saveCalled = true;
        EXPECT_FALSE(doc);
        EXPECT_TRUE(data.isNull());
        saveCode = e ? e->code : 0;
    });
    cloud.retrieveCloudDocumentWithName("", [&](auto doc, const QByteArray &, bool dir, const iCloudResult &e) {
        retrieveCalled = true;
        EXPECT_FALSE(doc);
        EXPECT_FALSE(dir);
        retrieveCode = e ? e->code : 0;
        // Retrieve reports the same empty-name text in the domain field that save uses, even
        // though nothing is being saved.
        EXPECT_EQ(e->domain, "The specified document name was empty / blank and could not be saved. Specify a "
                             "document name next time.");
    });
    // No waiting takes place before this check, so a completion that was posted to the event loop
    // instead of called directly would fail it.
    EXPECT_TRUE(saveCalled && retrieveCalled) << "before the call returns";
    EXPECT_EQ(saveCode, 1);
    EXPECT_EQ(retrieveCode, 1);

    // Names that would leave the current folder never touch anything outside it.
    cloud.setICloudPath("Sub");
    put("Sub/keep.m4a", "keep");
    // Parent references, an embedded slash and a newline are all refused: save answers with code
    // 1, while delete and rename call nothing within 50 ms.
    for (const QString &name : {QString(".."), QString("../escape.m4a"), QString("a/b.m4a"), QString("x\ny.m4a")}) {
        const Saved s = save(name, "bytes");
        EXPECT_TRUE(s.called);
        EXPECT_EQ(s.error ? s.error->code : 0, 1) << name.toStdString();
        bool called = false;
        cloud.deleteDocumentWithName(name, [&](auto) { called = true; });
        cloud.renameOriginalDocument("keep.m4a", name, [&](auto) { called = true; });
        QTest::qWait(50);
        EXPECT_FALSE(called) << name.toStdString();
    }
    // The three listings prove that nothing was written, moved or removed outside Sub, and that
    // nothing was created beside Documents in the container.
    EXPECT_EQ(namesIn(documents), QStringList{"Sub"});
    EXPECT_EQ(namesIn(documents + "/Sub"), QStringList{"keep.m4a"});
    EXPECT_EQ(namesIn(container), QStringList{"Documents"});
}

// Retrieve reads an existing file, reports a folder without a document, and creates an empty file
// for a missing name.
TEST_F(DocumentsTest, RetrieveFilesFoldersAndMissingNames)
{
    put("take.m4a", "recorded");
    QDir().mkpath(documents + "/Folder");

    const Retrieved file = retrieve("take.m4a");
    EXPECT_FALSE(file.error.has_value());
    EXPECT_EQ(file.data, "recorded");
    EXPECT_FALSE(file.isDirectory);
    // A retrieved document is handed over open, in the normal state, unlike a saved one.
    EXPECT_EQ(file.document->stateDescription(), "Document state is normal") << "handed over open";

    const Retrieved folder = retrieve("Folder");
    EXPECT_TRUE(folder.isDirectory);
    EXPECT_FALSE(folder.document);
    EXPECT_TRUE(folder.data.isNull());
    EXPECT_FALSE(folder.error.has_value());

    // A missing name is not an error: the file is created empty on disk and empty data is
    // returned.
    const Retrieved missing = retrieve("new.m4a");
    EXPECT_FALSE(missing.error.has_value());
    EXPECT_TRUE(missing.data.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(documents + "/new.m4a"));

    // A link is never read through: one leading out is a refused name, one inside fails to open.
    ASSERT_TRUE(QFile::link(home.root() + "/secret", documents + "/out.m4a"));
    const Retrieved out = retrieve("out.m4a");
    ASSERT_TRUE(out.error.has_value());
    EXPECT_EQ(out.error->code, iCloud::EmptyName);
    ASSERT_TRUE(QFile::link(documents + "/take.m4a", documents + "/link.m4a"));
    const Retrieved link = retrieve("link.m4a");
    ASSERT_TRUE(link.error.has_value());
    EXPECT_EQ(link.error->code, iCloud::RetrieveFailed);
    EXPECT_EQ(link.error->fileURL, QUrl::fromLocalFile(documents + "/link.m4a"));
    EXPECT_TRUE(link.data.isEmpty());
}

// Deleting a folder removes everything below it, and the logged deletion comes before the update
// walk starts.
TEST_F(DocumentsTest, DeleteRemovesFoldersWithTheirContents)
{
    put("Folder/a.m4a");
    put("Folder/Sub/b.m4a");
    // The log is cleared so that indexOf finds only lines written by this delete.
    log.clear();
    EXPECT_FALSE(remove("Folder").has_value());
    EXPECT_FALSE(QFileInfo::exists(documents + "/Folder"));
    const QStringList lines = log.lines();
    const qsizetype deleted = lines.indexOf("Deleted");
    ASSERT_GE(deleted, 0);
    // The search starts at the "Deleted" line, so a match proves the walk began after it; -1 would
    // fail the comparison.
    EXPECT_GT(lines.indexOf("[iCloud] Beginning file update with NSMetadataQuery", deleted), deleted)
        << "the walk runs before the completion";

    // A missing name is reported as NotFound, with fileURL set to the path it would have had in
    // the current folder, plus a log line.
    const iCloudResult missing = remove("missing.m4a");
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->code, iCloud::NotFound);
    EXPECT_EQ(missing->fileURL, QUrl::fromLocalFile(documents + "/missing.m4a"));
    EXPECT_TRUE(log.has("[iCloud] File not found: missing.m4a"));
}

// Rename moves files and whole folders, refuses a target name that already exists, and reports a
// missing source.
TEST_F(DocumentsTest, RenameMovesFilesAndFoldersButNeverOntoAName)
{
    put("old.m4a", "one");
    put("Folder/inside.m4a");
    put("taken.m4a", "two");
    EXPECT_FALSE(rename("old.m4a", "new.m4a").has_value());
    EXPECT_EQ(read(documents + "/new.m4a"), "one");
    EXPECT_FALSE(rename("Folder", "Renamed").has_value());
    EXPECT_TRUE(QFileInfo::exists(documents + "/Renamed/inside.m4a"));

    // Renaming onto a taken name gives NameTaken, and neither file's bytes change.
    const iCloudResult taken = rename("new.m4a", "taken.m4a");
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->code, iCloud::NameTaken);
    EXPECT_EQ(read(documents + "/new.m4a"), "one");
    EXPECT_EQ(read(documents + "/taken.m4a"), "two");

    const iCloudResult missing = rename("gone.m4a", "x.m4a");
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->code, iCloud::NotFound);
    EXPECT_EQ(missing->fileURL, QUrl::fromLocalFile(documents + "/gone.m4a"));

    bool called = false;
    // An empty source name gives no completion within 50 ms, unlike save, which answers with code
    // 1.
    cloud.renameOriginalDocument("", "x.m4a", [&](auto) { called = true; });
    QTest::qWait(50);
    EXPECT_FALSE(called);
}

TEST_F(DocumentsTest, CopyByPathSavesTheWholeFileOverADocumentButNeverAFolder)
{
    // 3 << 20 is 3,145,728 bytes of 't', so a copy that stopped early would differ from the
    // expected bytes.
    const QString local = home.makeFile("Takes/take.m4a", QByteArray(3 << 20, 't'));
    {
        QFile f(local);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Moving the modification time back a day lets the comparison further down tell a
        // preserved time apart from the time of the copy itself.
        f.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime);
    }
    const QString fifo = home.root() + "/pipe";
    // mkfifo makes a named pipe; opening it for reading would block until a writer appears, which
    // is why this case expects a refusal without the pipe being read.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    put("take.m4a", "an older document");
    QDir().mkpath(documents + "/Folder");

    // Each case names the target, the local source, and whether the copy is expected to succeed.
    struct Case {
        const char *name;
        QString source;
        bool saved;
    } cases[] = {
        {"new.m4a", local, true},
        {"take.m4a", local, true}, // as a save: over the document of that name
        {"Folder", local, false},  // never over a folder
        {"pipe.m4a", fifo, false}, // a FIFO is refused unread
        {"gone.m4a", home.root() + "/missing.m4a", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The outer optional shows whether the completion ran and the inner one whether it carried
        // an error, so !answer->has_value() means the copy succeeded.
        std::optional<iCloudResult> answer;
        cloud.copyLocalFileToCloudWithName(c.name, c.source, [&](const iCloudResult &e) { answer = e; });
        ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
        EXPECT_EQ(!answer->has_value(), c.saved);
        if (c.saved) {
            EXPECT_EQ(read(documents + "/" + c.name), QByteArray(3 << 20, 't'));
            // A successful copy keeps the source's modification time, which was set a day back.
            EXPECT_EQ(QFileInfo(documents + "/" + c.name).lastModified(), QFileInfo(local).lastModified());
        }
    }
    EXPECT_TRUE(QFileInfo(documents + "/Folder").isDir());
    // Only the two successful targets and the untouched folder remain: no temporary file and
    // nothing left over from the refused cases.
    EXPECT_EQ(namesIn(documents), (QStringList{"Folder", "new.m4a", "take.m4a"})) << "nothing left beside";
}
