/*
 * Drives the PDF document list through its fixture. The tests check which rows it shows, how the
 * save button and save paths react to typed names, and how deletes and saves behave in Documents
 * and in a cloud container. Cloud tests call useContainer before open and switch the source with
 * handleCloud, then wait for the asynchronous listing with QTRY or waitFor. Several tests change
 * files on disk after the list has shown them, so the list must check the disk again when the
 * action is taken rather than trust its rows.
 */
#include "DocumentsFixture.h"
#include "support/WaitFor.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/ui/controls/SegmentedControl.h"

#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QThread>

#include "platform/ubiquity/FileCoordinator.h"

#include <atomic>
#include <thread>

using namespace doctest;

TEST_F(DocumentsTest, LocalListWithoutContainerHasNoSourceSwitch)
{
    home.makeFile("a.pdf");
    home.makeFile("B.PDF");
    home.makeFile("c.m4a");
    home.makeFolder("d.pdf");
    open(false);
    // Only "a" is shown, without ".pdf". The upper-case extension, the m4a file and the folder
    // named d.pdf are all left out.
    EXPECT_EQ(rowNames(), QStringList{"a"});
    EXPECT_EQ(list->sourceControl(), nullptr);
    EXPECT_FALSE(list->isCloud());
    // Without a container there is no source switch, and the list that is not save-as has no name
    // field.
    EXPECT_EQ(list->textField(), nullptr);
}

TEST_F(DocumentsTest, SaveButtonFollowsTheCleanedName)
{
    open(true);
    QPushButton *save = list->saveButton();
    ASSERT_NE(save, nullptr);
    EXPECT_FALSE(save->isEnabled());
    // Input of only spaces cleans to an empty name, so save stays disabled.
    type("   ");
    EXPECT_FALSE(save->isEnabled());
    // The slash becomes a space in the cleaned name, so the document is saved as "two words.pdf".
    type("two/words");
    EXPECT_TRUE(save->isEnabled());
    QTest::mouseClick(save, Qt::LeftButton);
    settle();
    EXPECT_EQ(readFile(home.doc("two words.pdf")), delegate.bytes);
}

TEST_F(DocumentsTest, ReplaceAsksFirstAndCancelKeepsTheBytes)
{
    home.makeFile("report.pdf", "old");
    open(true);
    type("report");
    // The typed name matches an existing file, so handleSave asks before writing anything; Cancel
    // must leave the old bytes.
    list->handleSave();
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), QStringLiteral("Replacing Existing File"));
    EXPECT_EQ(alert()->message(), QStringLiteral("Are you sure to replace \"report\"?"));
    EXPECT_EQ(tapAlert(tr("Cancel")), QStringLiteral("Replacing Existing File"));
    EXPECT_EQ(readFile(home.doc("report.pdf")), QByteArray("old"));

    // A tapped row is a replacement too.
    ASSERT_TRUE(ui::testing::tapRow(list->tableView(), {0, 0}));
    settle();
    tapAlert(tr("Replace"));
    EXPECT_EQ(readFile(home.doc("report.pdf")), delegate.bytes);
    // Hidden files are listed too, which checks that the replace left no temporary file behind.
    EXPECT_EQ(QDir(home.documents()).entryList(QDir::Files | QDir::Hidden), QStringList{"report.pdf"});
}

TEST_F(DocumentsTest, EmptyDataAndBadNamesAreRefusedWithSaveFailed)
{
    open(true);
    // Empty data from the delegate is refused even under a valid name.
    delegate.bytes.clear();
    type("empty");
    list->handleSave();
    EXPECT_EQ(tapAlert(tr("Ok")), tr("Save_Failed"));
    EXPECT_FALSE(QFile::exists(home.doc("empty.pdf")));

    delegate.bytes = "data";
    // A name that climbs out of Documents is refused before any file is made above it.
    list->saveAsPath(QStringLiteral("../x"));
    EXPECT_EQ(tapAlert(tr("Ok")), tr("Save_Failed"));
    EXPECT_FALSE(QFile::exists(home.root() + "/x.pdf"));
    // The QPointer becomes null if the controller is deleted, so this checks that the screen was
    // not closed.
    EXPECT_TRUE(list) << "a refused save leaves the screen open";
}

TEST_F(DocumentsTest, DeletingARowRemovesTheFileOrSaysWhyNot)
{
    home.makeFile("a.pdf");
    home.makeFile("b.pdf");
    open(false);
    ASSERT_EQ(rowNames(), (QStringList{"a", "b"}));
    // b.pdf became a folder holding a recording since it was listed.
    QFile::remove(home.doc("b.pdf"));
    home.makeFile("b.pdf/take.m4a", "recording");
    list->commitEditingStyle(list->tableView(), ui::TableViewCellEditingStyle::Delete, {0, 1});
    EXPECT_EQ(tapAlert(tr("Ok")), tr("Delete_Failed"));
    EXPECT_EQ(rowNames(), (QStringList{"a", "b"}));
    EXPECT_EQ(readFile(home.doc("b.pdf/take.m4a")), QByteArray("recording"));

    // Row 0 is a.pdf, still a regular file, so it is removed without an alert.
    list->commitEditingStyle(list->tableView(), ui::TableViewCellEditingStyle::Delete, {0, 0});
    EXPECT_EQ(alert(), nullptr);
    EXPECT_EQ(rowNames(), QStringList{"b"});
    EXPECT_FALSE(QFile::exists(home.doc("a.pdf")));
}

TEST_F(DocumentsTest, CloudListShowsOnlyPdfDocumentsAndRemembersTheSource)
{
    const QString cloud = useContainer();
    writeFile(cloud + "/x.pdf", "x");
    writeFile(cloud + "/take.m4a", "recording");
    writeFile(cloud + "/sub/y.pdf", "y");
    open(false);
    ASSERT_NE(list->sourceControl(), nullptr);
    list->handleCloud(1);
    // The nested sub/y.pdf becomes a row beside x, while the m4a does not. Rows arrive
    // asynchronously, hence the timed compare.
    QTRY_COMPARE_WITH_TIMEOUT(rowNames(), (QStringList{"x", "y"}), 5000);
    // Segment 1 stores isCloud as true and segment 0 stores it as false, so the next list opens on
    // the same source.
    EXPECT_TRUE(foundation::UserDefaults::standard().boolForKey("isCloud"));
    list->handleCloud(0);
    EXPECT_FALSE(foundation::UserDefaults::standard().boolForKey("isCloud"));
}

TEST_F(DocumentsTest, CloudSaveNeverOverwritesAnUnlistedFileWithoutAsking)
{
    const QString cloud = useContainer();
    open(true);
    list->handleCloud(1);
    settle();
    // Arrives on disk but the query has not listed it.
    writeFile(cloud + "/late.pdf", "theirs");
    list->saveAsUrl(QStringLiteral("late"));
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(tapAlert(tr("Cancel")), QStringLiteral("Replacing Cloud File"));
    EXPECT_EQ(readFile(cloud + "/late.pdf"), QByteArray("theirs"));

    // saved is emitted once the cloud write finishes; a fresh name is written without any
    // question.
    QSignalSpy saved(list.data(), &LoadViewController::saved);
    list->saveAsUrl(QStringLiteral("new"));
    QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, 5000);
    EXPECT_EQ(readFile(cloud + "/new.pdf"), delegate.bytes);
    QTRY_VERIFY_WITH_TIMEOUT(rowNames().contains("new"), 5000);
}

TEST_F(DocumentsTest, CloudRowGoesOnlyWhenItsDeleteCompleted)
{
    const QString cloud = useContainer();
    writeFile(cloud + "/a.pdf", "a");
    writeFile(cloud + "/b.pdf", "b");
    foundation::UserDefaults::standard().setBool("isCloud", true);
    open(false);
    ASSERT_TRUE(list->isCloud());
    QTRY_COMPARE_WITH_TIMEOUT(rowNames(), (QStringList{"a", "b"}), 5000);
    // Another writer holds the container: the delete cannot happen, the row stays and the
    // user is told.
    const int timeout = ubiquity::FileCoordinator::lockTimeout();
    // The lock timeout is process-wide. A short one makes the delete give up quickly while the
    // writer thread holds its coordination, and the old value is restored afterwards.
    ubiquity::FileCoordinator::setLockTimeout(200);
    std::atomic<bool> holding{false}, release{false};
    // The writer keeps coordinated writing on b.pdf open until release is set. Meanwhile the
    // delete of row 0, a.pdf, is expected to fail, and a.pdf stays.
    std::thread writer([&] {
        ubiquity::FileCoordinator().coordinateWriting(cloud + "/b.pdf", ubiquity::FileCoordinator::WritingOption::None,
                                                      [&](const QString &) {
                                                          holding = true;
                                                          while (!release)
                                                              QThread::msleep(5);
                                                      });
    });
    // The delete is committed only once the writer really holds its lock.
    QTRY_VERIFY_WITH_TIMEOUT(holding.load(), 5000);
    list->commitEditingStyle(list->tableView(), ui::TableViewCellEditingStyle::Delete, {0, 0});
    QTRY_VERIFY_WITH_TIMEOUT(alert() != nullptr, 5000);
    // The writer is released only after the failure alert shows, so the delete's wait has already
    // given up.
    release = true;
    writer.join();
    ubiquity::FileCoordinator::setLockTimeout(timeout);
    EXPECT_EQ(tapAlert(tr("Ok")), tr("Delete_Failed"));
    EXPECT_EQ(rowNames(), (QStringList{"a", "b"}));
    EXPECT_TRUE(QFile::exists(cloud + "/a.pdf"));

    // With no writer left, the same delete succeeds, and the row goes only once it has completed.
    list->commitEditingStyle(list->tableView(), ui::TableViewCellEditingStyle::Delete, {0, 0});
    QTRY_COMPARE_WITH_TIMEOUT(rowNames(), QStringList{"b"}, 5000);
    EXPECT_FALSE(QFile::exists(cloud + "/a.pdf"));
}

TEST_F(DocumentsTest, CloudDeleteNeverReachesOutsideTheContainer)
{
    const QString cloud = useContainer();
    writeFile(cloud + "/Talks/y.pdf", "y");
    const QString outside = home.root() + "/Elsewhere";
    writeFile(outside + "/y.pdf", "not the container's");
    foundation::UserDefaults::standard().setBool("isCloud", true);
    open(false);
    ASSERT_TRUE(testsupport::waitFor([&] { return rowNames() == QStringList{"y"}; }));
    // Just before the delete, another program swaps the row's folder for a link to one outside.
    ASSERT_TRUE(QDir(cloud + "/Talks").removeRecursively());
    // The link replaces the folder after the row was listed, so deleting "y" would reach outside
    // through it. The delete must fail, and the outside file must keep its bytes.
    ASSERT_TRUE(QFile::link(outside, cloud + "/Talks"));
    list->commitEditingStyle(list->tableView(), ui::TableViewCellEditingStyle::Delete, {0, 0});
    ASSERT_TRUE(testsupport::waitFor([&] { return alert() != nullptr; }));
    EXPECT_EQ(tapAlert(tr("Ok")), tr("Delete_Failed"));
    EXPECT_EQ(readFile(outside + "/y.pdf"), QByteArray("not the container's"));
}

TEST_F(DocumentsTest, SavingADocumentInConflictRemovesOnlyTheSyncClientsCopies)
{
    const QString cloud = useContainer();
    writeFile(cloud + "/Notes.pdf", "%PDF-1.4 mine");
    // The user's own files, named like conflict copies, there before the list watched.
    writeFile(cloud + "/Notes (my conflicted copy).pdf", "%PDF-1.4 a user's file");
    writeFile(cloud + "/Notes (conflicted copy 2026-03-01 090000).pdf", "%PDF-1.4 kept on purpose");
    open(true);
    list->handleCloud(1);
    ASSERT_TRUE(testsupport::waitFor([&] { return rowNames().size() == 3; }));
    // Another device's sync client leaves its copy while the list is shown.
    const QString theirs = cloud + "/Notes (conflicted copy 2026-03-07 111111).pdf";
    QProcess peer;
    // The copy is written to a ".part" file and then renamed, so it appears under its final name
    // in one step, the way a sync client leaves it. "$1" is the path passed after "sh".
    peer.start("sh", {"-c", "printf '%%PDF-1.4 theirs' > \"$1.part\" && mv \"$1.part\" \"$1\"", "sh", theirs});
    ASSERT_TRUE(testsupport::waitFor([&] { return peer.state() == QProcess::NotRunning; }, 30000));
    ASSERT_EQ(peer.exitCode(), 0);
    // The list picks up the file while it is shown, which gives four rows.
    ASSERT_TRUE(testsupport::waitFor([&] { return rowNames().size() == 4; }));

    // The user saves over "Notes": the document is in conflict, and the sync client's copy goes.
    const int row = int(rowNames().indexOf("Notes"));
    ASSERT_GE(row, 0);
    ASSERT_TRUE(ui::testing::tapRow(list->tableView(), {0, row}));
    settle();
    EXPECT_EQ(tapAlert(tr("Replace")), QStringLiteral("Replacing Cloud File"));
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(cloud + "/Notes.pdf") == delegate.bytes; }));
    // Only the copy that appeared while the list watched is removed. The two copies that existed
    // before the list opened keep their bytes, although one of them follows the same naming
    // pattern.
    EXPECT_TRUE(testsupport::waitFor([&] { return !QFile::exists(theirs); }));
    EXPECT_EQ(readFile(cloud + "/Notes (my conflicted copy).pdf"), QByteArray("%PDF-1.4 a user's file"));
    EXPECT_EQ(readFile(cloud + "/Notes (conflicted copy 2026-03-01 090000).pdf"),
              QByteArray("%PDF-1.4 kept on purpose"));
}
