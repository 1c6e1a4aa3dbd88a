/*
 * Checks how RecordingTake reserves, names and saves a take's file inside one folder. reserve
 * creates an empty file under the date name, adding _1, _2 and so on when that name is taken.
 * release removes the file only while it is still empty. applyName renames the file after the
 * user's answer, without replacing another file or leaving the folder. saveStep picks what happens
 * after recording from the mode, whether the file exists, and three settings.
 */
#include "audio/RecordingTake.h"
#include "platform/foundation/Localization.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using Kind = RecordingTake::NameOutcome::Kind;
using Answer = RecordingTake::NameAnswer;
using Step = RecordingTake::SaveStep;

QByteArray contents(const QString &path)
{
    QFile f(path);
    // A missing file reads as a marker rather than empty bytes, so it cannot pass for an empty
    // reservation or a matching content.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class RecordingTakeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        foundation::loadLocalizationTable();
        folder = home.makeFolder("Meetings");
    }

    // A take as a recording leaves it: reserved, then written.
    RecordingTake recorded(const QString &dateName = "07_Mar_2026_09-05-03", const QString &extension = "m4a")
    {
        // Writing after reserve makes the file non-empty, which keeps release() from removing it.
        RecordingTake take = RecordingTake::reserve(folder, dateName, extension);
        QFile f(take.path());
        f.open(QIODevice::WriteOnly);
        f.write("take audio");
        return take;
    }

    QStringList names() const { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    testsupport::TestEnvironment home;
    QString folder;
};

TEST_F(RecordingTakeTest, TakesOfOneSecondGetDistinctNamesAndNoFileIsReplaced)
{
    // The user's file already holds the plain date name, so the first reservation moves to _1 and
    // the second to _2, and the user's file must keep its content.
    const QString mine = home.makeFile("Meetings/07_Mar_2026_09-05-03.m4a", "the user's own file");

    const RecordingTake first = RecordingTake::reserve(folder, "07_Mar_2026_09-05-03", "m4a");
    const RecordingTake second = RecordingTake::reserve(folder, "07_Mar_2026_09-05-03", "m4a");
    ASSERT_TRUE(first.isValid());
    ASSERT_TRUE(second.isValid());
    EXPECT_EQ(first.fileName(), "07_Mar_2026_09-05-03_1.m4a");
    EXPECT_EQ(first.name(), "07_Mar_2026_09-05-03_1");
    EXPECT_EQ(second.fileName(), "07_Mar_2026_09-05-03_2.m4a");
    EXPECT_EQ(first.folder(), QDir(folder).absolutePath());
    EXPECT_EQ(contents(mine), "the user's own file");
    // Reserved means there, empty, before anything is recorded.
    EXPECT_TRUE(QFileInfo(first.path()).isFile());
    EXPECT_EQ(QFileInfo(first.path()).size(), 0);

    // Another format of the same second is a name of its own.
    EXPECT_EQ(RecordingTake::reserve(folder, "07_Mar_2026_09-05-03", "mp3").fileName(), "07_Mar_2026_09-05-03.mp3");
}

TEST_F(RecordingTakeTest, ReleaseRemovesOnlyAnEmptyReservation)
{
    RecordingTake unused = RecordingTake::reserve(folder, "07_Mar_2026_09-05-03", "wav");
    RecordingTake written = recorded("07_Mar_2026_09-05-04", "wav");
    // Only the empty reservation is removed; the written one stays.
    unused.release();
    written.release();
    EXPECT_EQ(names(), QStringList{"07_Mar_2026_09-05-04.wav"});
}

TEST_F(RecordingTakeTest, AFolderThatCannotBeWrittenIsSaidSo)
{
    QString error;
    // The folder does not exist. reserve must fail, name the folder in the error, and not create
    // it.
    const RecordingTake take = RecordingTake::reserve(home.doc("Gone"), "07_Mar_2026_09-05-03", "m4a", &error);
    EXPECT_FALSE(take.isValid());
    EXPECT_TRUE(error.contains("Gone")) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(home.doc("Gone")));
}

TEST(RecordingTakeSaveStep, DecidesByModeFileAndSettings)
{
    struct Case {
        bool mp3, exists, automatic, iCloudSync, subFolder;
        Step expected;
    } cases[] = {
        {false, false, true, true, true, Step::Nothing},  {false, false, false, false, false, Step::Nothing},
        {false, true, true, false, false, Step::Leave},   {false, true, true, true, false, Step::Leave},
        {false, true, true, false, true, Step::Leave},    {false, true, true, true, true, Step::HandToICloudAndLeave},
        {true, true, true, true, true, Step::Leave}, // an MP3 take never goes to iCloud
        {true, false, true, false, false, Step::Leave},   {false, true, false, true, true, Step::AskName},
        {true, true, false, false, false, Step::AskName},
    };
    // Handing off to iCloud needs a non-MP3 take whose file exists, with automatic saving, iCloud
    // sync and sub-folder all on. When the file exists but automatic saving is off, the user is
    // asked for a name. A missing non-MP3 file needs nothing, while a missing MP3 file is still
    // left.
    for (const Case &c : cases)
        EXPECT_EQ(RecordingTake::saveStep(c.mp3, c.exists, c.automatic, c.iCloudSync, c.subFolder), c.expected)
            << c.mp3 << c.exists << c.automatic << c.iCloudSync << c.subFolder;
}

TEST_F(RecordingTakeTest, NamePromptMovesInsideTheFolderWithoutReplacing)
{
    home.makeFile("Meetings/Taken.m4a", "someone else");
    struct Case {
        const char *typed;
        Answer answer;
        Kind kind;
        const char *fileAfter; // where the take is afterwards
    } cases[] = {
        {"07_Mar_2026_09-05-03", Answer::Ok, Kind::Unchanged, "07_Mar_2026_09-05-03.m4a"},
        {"07_Mar_2026_09-05-03", Answer::Cancel, Kind::Unchanged, "07_Mar_2026_09-05-03.m4a"},
        {"Interview", Answer::Ok, Kind::Moved, "Interview.m4a"},
        {"Interview.m4a", Answer::Ok, Kind::Moved, "Interview.m4a.m4a"},
        {"Band practice", Answer::Cancel, Kind::Moved, "Band practice.m4a"},
        {"Taken", Answer::Ok, Kind::Clash, "07_Mar_2026_09-05-03.m4a"},
        {"Taken", Answer::Cancel, Kind::Kept, "07_Mar_2026_09-05-03.m4a"},
    };
    // Typing the current name changes nothing. A new name is applied even on Cancel, and a typed
    // extension is kept with another one appended. A name held by another file is a Clash under
    // Ok: the take stays where it is and leaves() is false. Under Cancel the same name is Kept and
    // leaves() is true.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        RecordingTake take = recorded();
        const RecordingTake::NameOutcome outcome = take.applyName(c.typed, c.answer);
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.path, QDir(folder).filePath(c.fileAfter));
        EXPECT_EQ(take.path(), outcome.path);
        EXPECT_EQ(contents(outcome.path), "take audio");
        EXPECT_EQ(contents(home.doc("Meetings/Taken.m4a")), "someone else");
        EXPECT_EQ(outcome.leaves(), c.kind != Kind::Clash);
        if (c.kind == Kind::Clash) {
            EXPECT_EQ(outcome.title, foundation::localized("Add_FileExistAlert_title"));
        }
        // Removing the take lets the next recorded() reserve the plain date name again.
        QFile::remove(take.path());
    }
}

TEST_F(RecordingTakeTest, NamesThatLeaveTheFolderOrHideTheTakeAreRefused)
{
    // Empty and blank names, separators, dot names, a leading dot and control characters are all
    // refused.
    const char *badNames[] = {"", "   ", "/", "a/b", "../outside", ".", "..", ".hidden", "tab\there", "nul\x01"};
    for (Answer answer : {Answer::Ok, Answer::Cancel}) {
        for (const char *typed : badNames) {
            SCOPED_TRACE(typed);
            RecordingTake take = recorded();
            const RecordingTake::NameOutcome outcome = take.applyName(QString::fromLatin1(typed), answer);
            EXPECT_EQ(outcome.kind, Kind::Refused);
            EXPECT_FALSE(outcome.leaves());
            EXPECT_EQ(outcome.title, foundation::localized("Invalid_Audio_name_title"));
            EXPECT_FALSE(outcome.message.isEmpty());
            EXPECT_EQ(names(), QStringList{"07_Mar_2026_09-05-03.m4a"});
            // No file appears directly in the documents folder either.
            EXPECT_EQ(QDir(home.documents()).entryList(QDir::Files | QDir::Hidden), QStringList());
            QFile::remove(take.path());
        }
    }
}

} // namespace
