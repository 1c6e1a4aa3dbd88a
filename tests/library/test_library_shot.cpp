// A picture of the library screen for review: set MURMELO_LIBRARY_SHOT to the PNG's path.
#include "LibraryScreenFixture.h"

#include <QDateTime>
#include <QFile>
#include <QPixmap>
#include <QTimeZone>

using namespace librarytest;

// Skipped unless MURMELO_LIBRARY_SHOT names the output file, so ordinary runs write no picture.
TEST_F(LibraryScreenTest, ScreenPicture)
{
    const QString target = qEnvironmentVariable("MURMELO_LIBRARY_SHOT");
    if (target.isEmpty())
        GTEST_SKIP() << "MURMELO_LIBRARY_SHOT not set";
    env->makeFile("Interviews/one.m4a");
    env->makeFile("Interviews/two.m4a");
    env->makeFile("Lectures/Week 1/a.wav");
    addRecording("take.wav", "Morning notes.wav");
    addRecording("take.m4a", "Team call.m4a");
    addRecording("take.mp3", "Song idea.mp3");
    env->makeFile("Lyrics.txt", "la la");
    // Each of the four files gets a modification time five hours before the one before it (21:05,
    // 16:05, 11:05, 06:05 UTC), so the dates in the picture and the row order by date are the same
    // on every run.
    QDateTime when(QDate(2027, 2, 3), QTime(21, 5), QTimeZone::utc());
    for (const char *name : {"Morning notes.wav", "Team call.m4a", "Song idea.mp3", "Lyrics.txt"}) {
        QFile file(env->doc(name));
        // The file is opened first because setFileTime works only on an open file.
        file.open(QIODevice::ReadWrite);
        file.setFileTime(when, QFileDevice::FileModificationTime);
        when = when.addSecs(-3600 * 5);
    }
    openRoot();
    settle();
    ASSERT_TRUE(window->grab().save(target));
    tapButton("btnedit");
    tapRow("Morning notes.wav");
    // A second picture, in edit mode with one row selected, goes beside the first: "shot.png"
    // becomes "shot-edit.png".
    ASSERT_TRUE(window->grab().save(QString(target).replace(".png", "-edit.png")));
}
