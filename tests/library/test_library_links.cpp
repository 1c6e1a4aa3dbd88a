// Symbolic links inside Documents, and links where the trash or "Imported Docs" should be: nothing
// is walked into, removed or copied through them.
#include "LibraryScreenFixture.h"

#include "library/FolderListing.h"
#include "library/LibraryFileOperations.h"
#include "shared/AppState.h"
#include "shared/RecentFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

using namespace librarytest;

namespace {

// QDir::System is added so FIFOs and other special files show up in the listing as well.
QStringList entries(const QString &path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

class LibraryLinkTest : public LibraryScreenTest {
protected:
    // Every test gets a tree outside Documents, precious.txt and sub/inner.txt each holding keep,
    // for links to point at. It must survive every operation.
    void SetUp() override
    {
        LibraryScreenTest::SetUp();
        outside = env->root() + "/outside";
        QDir().mkpath(outside + "/sub");
        for (const QString &name : QStringList{"precious.txt", "sub/inner.txt"}) {
            QFile f(outside + "/" + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("keep");
        }
    }
    // Replaces Documents/name (whatever is there) by a link to target.
    void linkInDocuments(const QString &name, const QString &target)
    {
        // Whatever is at the name is removed first, folder or file, because QFile::link fails when
        // the name is taken.
        QDir(env->doc(name)).removeRecursively();
        QFile::remove(env->doc(name));
        ASSERT_TRUE(QFile::link(target, env->doc(name)));
    }
    void expectOutsideUntouched()
    {
        // The exact listing, so any entry removed from or added to outside fails.
        EXPECT_EQ(entries(outside), QStringList({"precious.txt", "sub"}));
        EXPECT_EQ(entries(outside + "/sub"), QStringList({"inner.txt"}));
    }
    QString outside;
};

TEST_F(LibraryLinkTest, LinkedFoldersListAsFileRowsThatOpenNothing)
{
    // Beside a real folder: links to /, to the outside folder, and to a target that does not
    // exist.
    env->makeFolder("Real");
    ASSERT_TRUE(QFile::link("/", env->doc("root-link")));
    ASSERT_TRUE(QFile::link(outside, env->doc("outside-link")));
    ASSERT_TRUE(QFile::link("nowhere", env->doc("dangling.m4a")));

    // Read directly, both linked folders count as files beside the dangling link, and only Real is
    // a folder.
    const auto listing = FolderListing::read(env->documents());
    QStringList folders, files;
    for (const auto &e : listing.folders)
        folders << e.name();
    for (const auto &e : listing.files)
        files << e.name();
    folders.sort();
    files.sort();
    EXPECT_EQ(folders, QStringList({"Real"}));
    EXPECT_EQ(files, QStringList({"dangling.m4a", "outside-link", "root-link"}));

    openRoot();
    EXPECT_EQ(rowNamed("root-link").section, root->fileSection());
    // Tapping each link row keeps the root on top and shows an alert naming the link.
    for (const QString &name : QStringList{"root-link", "outside-link", "dangling.m4a"}) {
        SCOPED_TRACE(name.toStdString());
        tapRow(name);
        EXPECT_EQ(top(), root) << "nothing opened";
        ASSERT_NE(alert(), nullptr);
        EXPECT_EQ(alert()->message(), tr("Library_LinkAlert_message").arg(name));
        answer(tr("Ok"));
    }
    // Into the trash goes the link, not what it points to.
    root->editMode().arrTemp = {"outside-link"};
    // arrTemp is set directly to select the link, then removeFile moves it into Deleted. isSymLink
    // confirms the link itself went there while outside stays whole.
    root->rowActions().removeFile();
    settle();
    EXPECT_TRUE(QFileInfo(env->doc("Deleted/outside-link")).isSymLink());
    expectOutsideUntouched();
}

TEST_F(LibraryLinkTest, TrashOperationsNeverFollowALink)
{
    RecentFiles &recent = AppState::current().recentFiles;

    // Emptying a trash that is a link removes nothing it points to, and says so.
    linkInDocuments("Deleted", outside);
    // The trash is a link to outside here. Emptying it and removing for good below it both fail
    // and leave outside whole.
    FileOperationResult result = LibraryFileOperations::emptyFolder(env->doc("Deleted"));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.title, tr("Delete_NotRemovedAlert_title"));
    expectOutsideUntouched();

    // Removing for good below it neither.
    result = LibraryFileOperations::removeForGood(env->doc("Deleted"), {"sub", "precious.txt"}, recent);
    EXPECT_FALSE(result.ok);
    expectOutsideUntouched();

    // Moving into the trash makes it a real folder first.
    env->makeFile("take.wav", "audio");
    // Moving into that trash replaces the link with a real Deleted folder holding only take.wav.
    result = LibraryFileOperations::moveToTrash(env->documents(), {"take.wav"});
    EXPECT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_FALSE(QFileInfo(env->doc("Deleted")).isSymLink());
    EXPECT_EQ(entries(env->doc("Deleted")), QStringList({"take.wav"}));
    expectOutsideUntouched();

    // A link inside the real trash goes itself, for good and when emptying.
    ASSERT_TRUE(QFile::link(outside, env->doc("Deleted/link-one")));
    ASSERT_TRUE(QFile::link(outside + "/sub", env->doc("Deleted/link-two")));
    // Links inside the real trash are removed as links, both by name and when emptying, while
    // their targets stay.
    result = LibraryFileOperations::removeForGood(env->doc("Deleted"), {"link-one"}, recent);
    EXPECT_TRUE(result.ok);
    result = LibraryFileOperations::emptyFolder(env->doc("Deleted"));
    EXPECT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_TRUE(entries(env->doc("Deleted")).isEmpty());
    expectOutsideUntouched();
}

TEST_F(LibraryLinkTest, TheTrashRowNeverOpensALink)
{
    linkInDocuments("Deleted", outside);
    // Tapping a trash row that is a link keeps the root on top.
    openRoot();
    tapRow("Deleted");
    EXPECT_EQ(top(), root);
}

TEST_F(LibraryLinkTest, ImportTakesOnlyOrdinaryFilesAndARealFolder)
{
    openRoot();
    env->makeFolder("Inbox");
    ASSERT_TRUE(QFile::link(outside + "/precious.txt", env->doc("Inbox/passwd-link.wav")));
    ASSERT_TRUE(QFile::link("../../elsewhere/take.wav", env->doc("Inbox/relative-link.wav")));
    // An absolute link, a relative link and a FIFO in Inbox are each refused with the import
    // failure alert, and nothing lands in Imported Docs.
    ASSERT_EQ(::mkfifo(QFile::encodeName(env->doc("Inbox/pipe.wav")).constData(), 0600), 0);
    for (const QString &name : QStringList{"passwd-link.wav", "relative-link.wav", "pipe.wav"}) {
        SCOPED_TRACE(name.toStdString());
        root->fileJobs().openOtherAppFile(QUrl::fromLocalFile(env->doc("Inbox/" + name)));
        settle();
        ASSERT_NE(alert(), nullptr);
        EXPECT_EQ(alert()->title(), tr("import_failed_title"));
        answer(tr("Ok"));
        EXPECT_TRUE(entries(env->doc("Imported Docs")).isEmpty());
    }

    // "Imported Docs" as a link is replaced by a real folder, never written through.
    linkInDocuments("Imported Docs", outside);
    // With Imported Docs as a link to outside, importing an ordinary file makes it a real folder
    // that holds only take.wav.
    root->fileJobs().openOtherAppFile(QUrl::fromLocalFile(env->makeFile("Inbox/take.wav", "audio")));
    settle();
    EXPECT_FALSE(QFileInfo(env->doc("Imported Docs")).isSymLink());
    EXPECT_EQ(entries(env->doc("Imported Docs")), QStringList({"take.wav"}));
    expectOutsideUntouched();
}
