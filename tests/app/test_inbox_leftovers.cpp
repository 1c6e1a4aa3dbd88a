/*
 * Checks what a launch does with files already sitting in the Inbox. Plain files are moved into
 * Imported Docs. Hidden entries and subfolders stay where they are. An Inbox that is itself a link
 * is never walked.
 */
#include "AppShellFixture.h"

#include <QDir>
#include <QFile>

namespace {

// Gives an empty array when the file cannot be opened, so a missing import shows up as a mismatch
// against the expected bytes.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(AppShellTest, FilesAnInterruptedImportLeftInTheInboxComeInAtLaunch)
{
    home.makeFile("Inbox/left over.m4a", "first");
    home.makeFile("Inbox/notes.txt", "second");
    home.makeFile("Inbox/.partial-copy", "half"); // a copy killed midway is not a delivered file
    home.makeFolder("Inbox/folder");

    ASSERT_TRUE(delegate->didFinishLaunching());
    waitForImports();

    EXPECT_EQ(contents(home.doc("Imported Docs/left over.m4a")), QByteArray("first"));
    EXPECT_EQ(contents(home.doc("Imported Docs/notes.txt")), QByteArray("second"));
    // Hidden must be asked for, or the leftover dot-file would not be listed at all. QDir's
    // default name sort puts ".partial-copy" before "folder", which is the order the expected list
    // uses.
    const QStringList rest = QDir(home.doc("Inbox")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_EQ(rest, (QStringList{".partial-copy", "folder"})) << "only delivered files are taken";
}

TEST_F(AppShellTest, AnInboxThatIsALinkIsNotWalkedAtLaunch)
{
    const QString outside = home.root() + "/outside";
    QDir().mkpath(outside);
    QFile precious(outside + "/precious.wav");
    ASSERT_TRUE(precious.open(QIODevice::WriteOnly));
    precious.write("keep");
    precious.close();
    // Inbox becomes a link to a folder outside the library. The file there must keep its bytes and
    // must never appear among the imports.
    ASSERT_TRUE(QFile::link(outside, home.doc("Inbox")));

    ASSERT_TRUE(delegate->didFinishLaunching());
    waitForImports();

    EXPECT_EQ(contents(outside + "/precious.wav"), QByteArray("keep"));
    EXPECT_FALSE(QFile::exists(home.doc("Imported Docs/precious.wav")));
}

} // namespace
