// Copy and move into another folder, without the screens: what goes, what is refused, and what a
// failure half-way leaves behind.
#include "library/LibraryFileOperations.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Localization.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Returns an empty array when the file cannot be opened, so a missing file fails any comparison
// with expected non-empty content instead of stopping the test.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Lists names sorted by name, hidden ones included and . and .. left out, so any hidden leftover
// in a folder breaks the exact lists the tests compare against.
QStringList entries(const QString &path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// Writes past `bytes` fail with EFBIG while it lives: a destination that fills up mid-copy.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // By default, writing past RLIMIT_FSIZE raises SIGXFSZ, which ends the process; with the
        // signal ignored, the write fails with EFBIG instead and the code under test sees an
        // ordinary error.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_saved);
        // Only the soft limit is lowered and the hard limit is kept, so the destructor can raise
        // it back.
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores the saved limits; the tests wrap the limit in a brace scope so that later pastes
    // and reads have room again.
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_saved); }

private:
    rlimit m_saved{};
};

class PasteTest : public ::testing::Test {
protected:
    void SetUp() override { foundation::loadLocalizationTable(); }

    // Turns the paths into document paths, runs checkPaste and then paste on the entries the check
    // let through, and reports the refusal if there is one, else the paste's own result.
    FileOperationResult paste(const QStringList &relativeSources, const QString &relativeDestination, DocumentType kind,
                              QStringList *handled = nullptr)
    {
        QStringList sources;
        for (const QString &s : relativeSources)
            sources << env.doc(s);
        const QString destination = env.doc(relativeDestination);
        const auto check = LibraryFileOperations::checkPaste(sources, destination);
        // Uses check.sources rather than sources: with a refusal, only the entries before the
        // refused one are pasted, as the handled list in the second test shows.
        FileOperationResult result = LibraryFileOperations::paste(check.sources, destination, kind, handled);
        // A refusal wins over the paste result, so a paste that moved some entries still reports
        // the refusal's title.
        return check.refusal.hasMessage() ? check.refusal : result;
    }

    testsupport::TestEnvironment env;
};

} // namespace

TEST_F(PasteTest, CopyIntoASiblingWorksAndIntoItselfOrItsOwnFolderIsRefused)
{
    env.makeFile("A/take.wav", "audio");
    env.makeFile("A/inner/deep.wav", "deep");
    env.makeFolder("A2");
    const QString tr_inside = foundation::localized("paste_pasteAlertInside_title");
    const QString tr_same = foundation::localized("paste_pasteAlertSamePath_title");
    struct Case {
        QString destination;
        QString refusal; // empty: pasted
    } cases[] = {{"A", tr_inside}, {"A/inner", tr_inside}, {"", tr_same}, {"A2", {}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.destination.toStdString());
        const FileOperationResult result = paste({"A"}, c.destination, DocumentType::Copy);
        EXPECT_EQ(result.title, c.refusal);
        EXPECT_EQ(result.ok, c.refusal.isEmpty());
    }
    EXPECT_EQ(readAll(env.doc("A2/A/take.wav")), "audio");
    EXPECT_EQ(readAll(env.doc("A2/A/inner/deep.wav")), "deep");
    EXPECT_EQ(entries(env.doc("A")), QStringList({"inner", "take.wav"}));
    EXPECT_EQ(entries(env.doc("A/inner")), QStringList({"deep.wav"}));
}

TEST_F(PasteTest, ARefusedEntryStopsThePasteAfterTheEntriesBeforeIt)
{
    env.makeFile("one.wav", "1");
    env.makeFile("Box/two.wav", "2");
    env.makeFile("three.wav", "3");
    QStringList handled;
    // Box/two.wav already sits in Box and is refused as the same path; one.wav, before it, is
    // moved; three.wav, after it, is never tried.
    const FileOperationResult result = paste({"one.wav", "Box/two.wav", "three.wav"}, "Box", DocumentType::Move,
                                             &handled);
    EXPECT_EQ(result.title, foundation::localized("paste_pasteAlertSamePath_title"));
    // handled holds source paths, not destination paths, and only for entries that were actually
    // pasted.
    EXPECT_EQ(handled, QStringList({env.doc("one.wav")}));
    EXPECT_EQ(entries(env.doc("Box")), QStringList({"one.wav", "two.wav"}));
    EXPECT_TRUE(QFileInfo::exists(env.doc("three.wav")));
}

TEST_F(PasteTest, PasteReplacesASameNamedEntryAndLeavesNoTemporaryBehind)
{
    struct Case {
        DocumentType kind;
        bool sourceStays;
    } cases[] = {{DocumentType::Copy, true}, {DocumentType::Move, false}};
    for (const Case &c : cases) {
        // Each round recreates the same tree; the Copy round's leftover sources are removed at its
        // end, so the Move round starts from the same state.
        SCOPED_TRACE(int(c.kind));
        env.makeFile("Take.wav", "new take");
        env.makeFile("Takes/Take.wav", "old take");
        env.makeFile("Folder/inside.wav", "new folder");
        env.makeFile("Takes/Folder/old.wav", "old folder");
        const FileOperationResult result = paste({"Take.wav", "Folder"}, "Takes", c.kind);
        EXPECT_TRUE(result.ok) << result.message.toStdString();
        EXPECT_EQ(readAll(env.doc("Takes/Take.wav")), "new take");
        // The old folder's old.wav is gone: the folder is replaced as a whole, not merged.
        EXPECT_EQ(entries(env.doc("Takes/Folder")), QStringList({"inside.wav"}));
        // Exactly two names, so no temporary entry is left next to them.
        EXPECT_EQ(entries(env.doc("Takes")), QStringList({"Folder", "Take.wav"}));
        EXPECT_EQ(QFileInfo::exists(env.doc("Take.wav")), c.sourceStays);
        EXPECT_EQ(QFileInfo::exists(env.doc("Folder")), c.sourceStays);
        QDir(env.doc("Folder")).removeRecursively();
        QFile::remove(env.doc("Take.wav"));
    }
}

// The entry a paste replaces is kept in the trash, never destroyed: a file replaced by a
// folder, a folder by a file, and again once the trash holds those names (a free name there).
TEST_F(PasteTest, AReplacedEntryGoesIntoTheTrashUnderAFreeName)
{
    env.makeFile("Deleted/Take.wav", "deleted before");
    env.makeFile("Takes/Take.wav/old.wav", "old folder");
    env.makeFile("Takes/Session", "old file");
    env.makeFile("Take.wav", "new take");
    env.makeFile("Session/one.wav", "new session");
    // Takes/Take.wav is a folder replaced by a file, and Takes/Session is a file replaced by a
    // folder.
    FileOperationResult result = paste({"Take.wav", "Session"}, "Takes", DocumentType::Copy);
    EXPECT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(readAll(env.doc("Takes/Take.wav")), "new take");
    EXPECT_EQ(readAll(env.doc("Takes/Session/one.wav")), "new session");
    EXPECT_EQ(readAll(env.doc("Deleted/Take.wav")), "deleted before");
    // Deleted/Take.wav is already taken, so the replaced folder gets the number 1 placed before
    // the extension: "Take 1.wav".
    EXPECT_EQ(readAll(env.doc("Deleted/Take 1.wav/old.wav")), "old folder");
    EXPECT_EQ(readAll(env.doc("Deleted/Session")), "old file");

    // Now Takes/Take.wav is the file from the first paste and Takes/Session is the folder;
    // Take.wav and Take 1.wav are both taken in Deleted, so they go in as Take 2.wav and Session
    // 1.
    result = paste({"Take.wav", "Session"}, "Takes", DocumentType::Move);
    EXPECT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(entries(env.doc("Deleted")), QStringList({"Session", "Session 1", "Take 1.wav", "Take 2.wav", "Take.wav"}));
    EXPECT_EQ(readAll(env.doc("Deleted/Take 2.wav")), "new take");
    EXPECT_EQ(readAll(env.doc("Deleted/Session 1/one.wav")), "new session");
    // After the move, the sources are gone from the top level, leaving only the trash and the
    // destination.
    EXPECT_EQ(entries(env.documents()), QStringList({"Deleted", "Takes"}));
    EXPECT_EQ(entries(env.doc("Takes")), QStringList({"Session", "Take.wav"}));
}

TEST_F(PasteTest, AnEntryThatHoldsTheSourceIsNeverReplaced)
{
    // Moving A/A into A's folder would replace A, and A holds the source.
    env.makeFile("A/A/take.wav", "inner");
    env.makeFile("A/other.wav", "outer");
    for (DocumentType kind : {DocumentType::Move, DocumentType::Copy}) {
        // The destination is the top folder, so the pasted entry would be named A and replace A,
        // which is where the source itself lives.
        const FileOperationResult result = paste({"A/A"}, "", kind);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.title, foundation::localized("paste_pasteAlertHoldsSource_title"));
        EXPECT_EQ(readAll(env.doc("A/A/take.wav")), "inner");
        EXPECT_EQ(readAll(env.doc("A/other.wav")), "outer");
    }
}

TEST_F(PasteTest, ACopyThatFailsHalfWayLeavesTheOldEntryAndTheSource)
{
    // 256 KiB each, four times the 64 KiB write limit set below, so every copy fails part way.
    const QByteArray big(256 * 1024, 'n');
    env.makeFile("Take.wav", big);
    env.makeFile("Takes/Take.wav", "old take");
    env.makeFile("Fresh.wav", big);
    FileOperationResult result;
    {
        FileSizeLimit limit(64 * 1024);
        result = paste({"Take.wav", "Fresh.wav"}, "Takes", DocumentType::Copy);
    }
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.title, foundation::localized("paste_failedAlert_title"));
    EXPECT_FALSE(result.message.isEmpty());
    EXPECT_EQ(readAll(env.doc("Takes/Take.wav")), "old take");
    EXPECT_EQ(readAll(env.doc("Take.wav")), big);
    EXPECT_EQ(readAll(env.doc("Fresh.wav")), big);
    // Fresh.wav is missing: neither a partial copy nor a temporary of either source is left in
    // Takes.
    EXPECT_EQ(entries(env.doc("Takes")), QStringList({"Take.wav"}));
}

TEST_F(PasteTest, AMoveAcrossFileSystemsThatFailsHalfWayKeepsBothSides)
{
    // /dev/shm is another file system than the test's home on most machines.
    QTemporaryDir other(QStringLiteral("/dev/shm/murmelo-paste-XXXXXX"));
    // st_dev tells the file systems apart; on one device a move can be a rename that writes no
    // data, so the size limit would never come into play.
    struct stat a {
    }, b{};
    if (!other.isValid() || stat(QFile::encodeName(other.path()).constData(), &a) != 0
        || stat(QFile::encodeName(env.documents()).constData(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system";
    const QByteArray big(256 * 1024, 'm');
    const QString source = other.path() + "/Take.wav";
    const QString folder = other.path() + "/Session";
    QDir().mkpath(folder);
    for (const QString &path : {source, folder + "/one.wav"}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(big);
    }
    env.makeFile("Takes/Take.wav", "old take");
    const QString destination = env.doc("Takes");

    FileOperationResult result;
    {
        FileSizeLimit limit(64 * 1024);
        // Called directly rather than through the fixture's helper, because the sources lie
        // outside the documents folder and env.doc paths cannot name them.
        result = LibraryFileOperations::paste({source, folder}, destination, DocumentType::Move);
    }
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(readAll(env.doc("Takes/Take.wav")), "old take");
    EXPECT_EQ(entries(destination), QStringList({"Take.wav"}));
    EXPECT_EQ(readAll(source), big);
    EXPECT_EQ(readAll(folder + "/one.wav"), big);

    // With room, the same move goes through and the sources go.
    result = LibraryFileOperations::paste({source, folder}, destination, DocumentType::Move);
    EXPECT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(readAll(env.doc("Takes/Take.wav")), big);
    EXPECT_EQ(readAll(env.doc("Takes/Session/one.wav")), big);
    EXPECT_FALSE(QFileInfo::exists(source));
    EXPECT_FALSE(QFileInfo::exists(folder));
}
