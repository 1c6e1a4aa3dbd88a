// A library, or a folder of it, that cannot be written (a read-only mount): each runs in a
// child process with a mount namespace of its own.
#include "LibraryScreenFixture.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/TemporaryNames.h"
#include "platform/ui/table/SwipeTableCell.h"
#include "platform/ui/testing/Testing.h"
#include "support/OwnMounts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace librarytest;

namespace {

class ReadOnlyLibraryTest : public LibraryScreenTest {
protected:
    // Drags the row left, taps its delete button and says yes to the question.
    void swipeAndTapDelete(const QString &name)
    {
        ui::SwipeTableCell *cell = ui::testing::swipeRow(table(), rowNamed(name), ui::SwipeDirection::RightToLeft);
        settle();
        ASSERT_TRUE(cell && cell->isSwipeShown()) << "no buttons on " << name.toStdString();
        int index = -1;
        for (int i = 0; i < cell->rightButtons().size(); ++i)
            if (cell->rightButtons().at(i)->objectName() == QLatin1String("swipeDelete"))
                index = i;
        ASSERT_GE(index, 0);
        ASSERT_TRUE(ui::testing::tapSwipeButton(cell, ui::SwipeDirection::RightToLeft, index));
        settle();
        answer(tr("alert_btnYes"));
    }

    QStringList everything() const
    {
        QStringList all = foundation::FileManager::defaultManager().subpathsOfDirectory(env->documents());
        all.sort();
        return all;
    }
};

// Deleting from a folder that cannot be changed: the entry stays, nothing lands in the trash,
// and the user is told one thing.
TEST_F(ReadOnlyLibraryTest, DISABLED_DeleteInsideAReadOnlyFolder)
{
    env->makeFile("Box/Memo.txt", "words");
    env->makeFolder("Deleted");
    QString error;
    ASSERT_TRUE(testsupport::OwnMounts::makeReadOnly(env->doc("Box"), &error)) << error.toStdString();
    openRoot();
    tapRow("Box");
    swipeAndTapDelete("Memo.txt");
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), tr("Delete_NotMovedAlert_title"));
    EXPECT_EQ(alert()->message(), tr("Delete_NotMoved_readOnly").arg("Memo.txt"));
    answer(tr("Ok"));
    EXPECT_EQ(alert(), nullptr) << "one thing said";
    EXPECT_TRUE(rowNamed("Memo.txt").isValid());
    EXPECT_EQ(QFile(env->doc("Box/Memo.txt")).size(), 5);
    EXPECT_TRUE(QDir(env->doc("Deleted")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    for (const QString &path : everything())
        EXPECT_FALSE(foundation::TemporaryNames::isInsideTemporaryName(path)) << path.toStdString();
    testsupport::OwnMounts::unmount(env->doc("Box"));
}

TEST_F(ReadOnlyLibraryTest, DeleteInsideAReadOnlyFolderLeavesNothingAndSaysOneThing)
{
    MURMELO_RUN_WITH_OWN_MOUNTS("ReadOnlyLibraryTest.DISABLED_DeleteInsideAReadOnlyFolder", QProcessEnvironment());
}

// A library that cannot be written at all: no trash row for a trash that does not exist, and
// one message at launch.
TEST_F(ReadOnlyLibraryTest, DISABLED_LaunchOnAReadOnlyLibrary)
{
    env->makeFile("Take.wav", "take");
    for (const char *fixed : {"Deleted", "ICloud"})
        QDir(env->doc(fixed)).removeRecursively();
    QString error;
    ASSERT_TRUE(testsupport::OwnMounts::makeReadOnly(env->documents(), &error)) << error.toStdString();
    ASSERT_TRUE(delegate->didFinishLaunching());
    settle();
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), tr("library_read_only_title"));
    answer(tr("Ok"));
    EXPECT_EQ(alert(), nullptr) << "said once";
    EXPECT_EQ(allRowNames(delegate->viewController), QStringList{"Take.wav"});
    EXPECT_EQ(everything(), QStringList{"Take.wav"});
    testsupport::OwnMounts::unmount(env->documents());
}

TEST_F(ReadOnlyLibraryTest, LaunchOnAReadOnlyLibraryListsNoTrashAndSaysSoOnce)
{
    MURMELO_RUN_WITH_OWN_MOUNTS("ReadOnlyLibraryTest.DISABLED_LaunchOnAReadOnlyLibrary", QProcessEnvironment());
}

} // namespace
