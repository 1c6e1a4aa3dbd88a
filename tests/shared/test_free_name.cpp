/*
 * Checks FreeName. candidate() builds a numbered variant of a file name. place() tries candidates
 * in a folder, starting at the first one not on disk, and hands each path to an attempt callback
 * that answers Placed, Taken or Failed. copyInto() uses this to copy a file under the first free
 * name. Taken moves on to the next number, Failed gives up with an empty result, and a name that
 * would lead out of the folder gives an empty result before any attempt is made.
 */
#include "platform/foundation/FileManager.h"
#include "shared/FreeName.h"
#include "support/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

TEST(FreeName, CandidatesPutTheNumberBeforeTheExtension)
{
    // The number and separator go before the last extension only, so "archive.tar.gz" becomes
    // "archive.tar 1.gz". n=0 leaves the name as it is. A leading dot is not an extension, and a
    // "%1" in the name stays as literal text.
    const struct {
        const char *name, *separator;
        int n;
        const char *expected;
    } cases[] = {
        {"Take.m4a", " ", 0, "Take.m4a"},
        {"Take.m4a", " ", 2, "Take 2.m4a"},
        {"Take.m4a", "-", 1, "Take-1.m4a"},
        {"archive.tar.gz", " ", 1, "archive.tar 1.gz"},
        {"Notes", " ", 3, "Notes 3"},
        {".hidden", "-", 1, ".hidden-1"},
        {"50%1 off.m4a", "-", 1, "50%1 off-1.m4a"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FreeName::candidate(c.name, c.separator, c.n), c.expected) << c.name << " " << c.n;
}

TEST(FreeName, PlacesAtTheFirstNameThatIsFreeAndGoesOnWhenOneIsTakenMeanwhile)
{
    testsupport::TestEnvironment home;
    home.makeFile("In/Take.m4a");
    home.makeFile("In/Take 1.m4a");
    QStringList tried;
    // "Take.m4a" and "Take 1.m4a" already exist, so the first attempt is "Take 2.m4a". The
    // callback answers Taken to it, which makes place() go on to "Take 3.m4a", and that one is
    // Placed.
    const QString placed = FreeName::place(home.doc("In"), "Take.m4a", " ", 0, [&](const QString &path) {
        tried << path;
        // Someone else made "Take 2.m4a" between the look and the copy.
        return tried.size() == 1 ? FreeName::Attempt::Taken : FreeName::Attempt::Placed;
    });
    EXPECT_EQ(tried, (QStringList{home.doc("In/Take 2.m4a"), home.doc("In/Take 3.m4a")}));
    EXPECT_EQ(placed, home.doc("In/Take 3.m4a"));

    // A Failed attempt stops the search, and place() returns an empty path.
    EXPECT_TRUE(FreeName::place(home.doc("In"), "new.m4a", " ", 0, [](const QString &) {
                    return FreeName::Attempt::Failed;
                }).isEmpty());
    // A name that would leave the folder is never tried.
    int calls = 0;
    EXPECT_TRUE(FreeName::place(home.doc("In"), "../out.m4a", " ", 0, [&](const QString &) {
                    ++calls;
                    return FreeName::Attempt::Placed;
                }).isEmpty());
    EXPECT_EQ(calls, 0);
}

TEST(FreeName, CopiesUnderTheFirstFreeNameAndKeepsWhatIsThere)
{
    testsupport::TestEnvironment home;
    const QString source = home.makeFile("Downloads/Take.m4a", "new");
    home.makeFile("In/Take.m4a", "old");
    home.makeFile("In/Take 1.m4a", "older");
    auto contents = [&](const char *name) {
        QFile f(home.doc(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };

    // Take.m4a and Take 1.m4a are in use, so the copy lands at Take 2.m4a and both files already
    // there keep their contents.
    const QString copied = FreeName::copyInto(home.doc("In"), "Take.m4a", source);
    EXPECT_EQ(copied, home.doc("In/Take 2.m4a"));
    EXPECT_EQ(contents("In/Take 2.m4a"), "new");
    EXPECT_EQ(contents("In/Take.m4a"), "old");
    EXPECT_EQ(contents("In/Take 1.m4a"), "older");

    foundation::FileError error;
    // When the source is missing, the result is an empty path, an error code is set and no file is
    // left at the target name.
    EXPECT_TRUE(FreeName::copyInto(home.doc("In"), "gone.m4a", home.doc("Downloads/gone.m4a"), &error).isEmpty());
    EXPECT_NE(error.code, 0);
    EXPECT_FALSE(QFile::exists(home.doc("In/gone.m4a")));
}

} // namespace
