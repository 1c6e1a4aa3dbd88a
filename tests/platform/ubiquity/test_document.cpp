// Documents: open, save for creating or overwriting, close, state; versions from conflict copies.

#include "support/UbiquityFixture.h"

#include "platform/ubiquity/Document.h"
#include "platform/ubiquity/MetadataQuery.h"
#include "platform/ubiquity/FileVersion.h"

using namespace ubiquity;

namespace {

// Keeps the document's contents in bytes: a save writes bytes out, a load replaces them, and each
// reported error is counted in errors.
class BytesDocument : public Document {
public:
    using Document::Document;
    QByteArray bytes;
    int errors = 0;

protected:
    std::optional<QByteArray> contentsForType(const QString &, foundation::FileError *) override { return bytes; }
    bool loadFromContents(const QByteArray &contents, const QString &, foundation::FileError *) override
    {
        bytes = contents;
        return true;
    }
    void handleError(const foundation::FileError &, bool) override { ++errors; }
};

// Runs an operation and waits for its completion; answers its outcome.
bool await(const std::function<void(Document::Completion)> &operation)
{
    std::optional<bool> outcome;
    operation([&](bool ok) { outcome = ok; });
    // Every operation must report through its completion later, never from inside the call.
    EXPECT_FALSE(outcome.has_value()) << "completions come later";
    // Pumps events for up to 5 s; a completion that never comes counts as failure.
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 5000));
    return outcome.value_or(false);
}

} // namespace

// fileType comes from the file's extension. A save for creating onto an existing file fails, flags
// SavingError, reports one error and leaves the file untouched, while a save for overwriting
// replaces it. An opened document marked as changed is written back by its close, which leaves it
// Closed, with nothing unsaved and no other file beside it.
TEST_F(UbiquityTest, SaveOpenAndCloseRoundTrip)
{
    const QUrl url = QUrl::fromLocalFile(documents + "/take.m4a");
    auto doc = std::make_shared<BytesDocument>(url);
    EXPECT_EQ(doc->documentState(), Document::Closed);
    EXPECT_EQ(doc->fileType(), "m4a");
    doc->bytes = QByteArray(2048, 'a');
    EXPECT_TRUE(await([&](auto done) { doc->saveToURL(url, Document::SaveOperation::ForCreating, done); }));
    EXPECT_EQ(doc->documentState(), Document::Normal);
    EXPECT_EQ(read(url.toLocalFile()), QByteArray(2048, 'a'));

    // Creating again fails and leaves the file; overwriting replaces it.
    auto other = std::make_shared<BytesDocument>(url);
    other->bytes = "other";
    EXPECT_FALSE(await([&](auto done) { other->saveToURL(url, Document::SaveOperation::ForCreating, done); }));
    EXPECT_TRUE(other->documentState() & Document::SavingError);
    EXPECT_EQ(other->errors, 1);
    EXPECT_EQ(read(url.toLocalFile()), QByteArray(2048, 'a'));
    EXPECT_TRUE(await([&](auto done) { other->saveToURL(url, Document::SaveOperation::ForOverwriting, done); }));
    EXPECT_EQ(read(url.toLocalFile()), "other");

    // Open reads; a change is saved by the close.
    auto reader = std::make_shared<BytesDocument>(url);
    EXPECT_TRUE(await([&](auto done) { reader->openWithCompletionHandler(done); }));
    EXPECT_EQ(reader->bytes, "other");
    reader->bytes = "changed";
    // Marking the change is what makes hasUnsavedChanges true before the close.
    reader->updateChangeCount(Document::Change::Done);
    EXPECT_TRUE(reader->hasUnsavedChanges());
    EXPECT_TRUE(await([&](auto done) { reader->closeWithCompletionHandler(done); }));
    EXPECT_EQ(reader->documentState(), Document::Closed);
    EXPECT_FALSE(reader->hasUnsavedChanges());
    EXPECT_EQ(read(url.toLocalFile()), "changed");
    EXPECT_EQ(QDir(documents).entryList(QDir::Files | QDir::Hidden), QStringList{"take.m4a"});
}

// Opening fails for a missing name, a link to a folder and a folder. Each failure reports exactly
// one error and leaves the document Closed.
TEST_F(UbiquityTest, OpenFailsForWhatIsNotAFile)
{
    ASSERT_TRUE(QFile::link(home.root(), documents + "/link.m4a"));
    QDir().mkpath(documents + "/Folder");
    for (const QString &name : {QString("missing.m4a"), QString("link.m4a"), QString("Folder")}) {
        auto doc = std::make_shared<BytesDocument>(QUrl::fromLocalFile(documents + "/" + name));
        EXPECT_FALSE(await([&](auto done) { doc->openWithCompletionHandler(done); })) << name.toStdString();
        EXPECT_EQ(doc->errors, 1);
        EXPECT_TRUE(doc->documentState() & Document::Closed);
    }
}

TEST_F(UbiquityTest, ConflictCopiesAreOtherVersions)
{
    const QString path = put("take.m4a", "mine");
    // The watcher sees the sync client's copies come.
    MetadataQuery watcher;
    bool gathered = false;
    QObject::connect(&watcher, &MetadataQuery::didFinishGathering, [&] { gathered = true; });
    // The watcher must finish gathering what is already there before the copies are put, so that
    // it sees them arrive; recorded waits until both copies are known.
    watcher.startQuery();
    ASSERT_TRUE(waitFor([&] { return gathered; }));
    const QString syncthing = put("take.sync-conflict-20240102-030405-ABCDEFG.m4a", "theirs");
    const QString nextcloud = put("take (conflicted copy 2024-01-03 101010).m4a", "other");
    put("unrelated.m4a");
    ASSERT_TRUE(recorded({syncthing, nextcloud}));
    EXPECT_EQ(FileVersion::currentVersionOfItem(path).path(), path);
    // Both sync clients' conflict copies count as other versions of take.m4a and both are
    // unresolved, while unrelated.m4a does not count.
    EXPECT_EQ(FileVersion::otherVersionsOfItem(path).size(), 2);
    EXPECT_EQ(FileVersion::unresolvedConflictVersionsOfItem(path).size(), 2);

    auto doc = std::make_shared<BytesDocument>(QUrl::fromLocalFile(path));
    EXPECT_TRUE(await([&](auto done) { doc->openWithCompletionHandler(done); }));
    // An open document with other versions is InConflict; removing those versions deletes the copy
    // files and returns it to Normal.
    EXPECT_TRUE(doc->documentState() & Document::InConflict);
    EXPECT_TRUE(FileVersion::removeOtherVersionsOfItem(path));
    EXPECT_EQ(doc->documentState(), Document::Normal);
    EXPECT_EQ(QDir(documents).entryList(QDir::Files), (QStringList{"take.m4a", "unrelated.m4a"}));
}

// Undo runs registered steps newest first. After both have run, canUndo is false and a further
// undo calls nothing.
TEST_F(UbiquityTest, UndoManagerRunsStepsBackwards)
{
    UndoManager undo;
    QStringList calls;
    undo.setActionName("Data Change");
    undo.registerUndo([&] { calls << "first"; });
    undo.registerUndo([&] { calls << "second"; });
    EXPECT_EQ(undo.undoActionName(), "Data Change");
    undo.undo();
    undo.undo();
    EXPECT_FALSE(undo.canUndo());
    undo.undo();
    EXPECT_EQ(calls, (QStringList{"second", "first"}));
}
