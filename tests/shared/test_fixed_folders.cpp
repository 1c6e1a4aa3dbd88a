/*
 * Checks the path rules of FixedFolders and how AppState::current() is swapped. For paths,
 * "inside" means the fixed folder itself or anything below it, after the path is normalised. For
 * AppState, an installed state is current until nullptr is installed, and then the process's own
 * state is current again.
 */
#include "shared/AppState.h"
#include "shared/FixedFolders.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

TEST(FixedFolders, InsideMeansTheFolderOrBelowItNeverANameThatStartsAlike)
{
    testsupport::TestEnvironment home;
    // Each case pairs a path with whether it should count as inside Trash. "Sub/../Deleted/x"
    // resolves into the folder. "Deleted2" and "Deleted 1/x" only begin with the same letters, so
    // they are outside, and the documents root is outside too.
    const struct {
        QString path;
        bool inside;
    } cases[] = {
        {home.doc("Deleted"), true},          {home.doc("Deleted/"), true},  {home.doc("Deleted/Sub/take.m4a"), true},
        {home.doc("Sub/../Deleted/x"), true}, {home.doc("Deleted2"), false}, {home.doc("Deleted 1/x"), false},
        {home.doc("Sub/Deleted"), false},     {home.documents(), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FixedFolders::isInside(c.path, FixedFolders::Trash), c.inside) << c.path.toStdString();
    // isFolder accepts the folder itself, with a trailing slash, but not a path below it.
    EXPECT_TRUE(FixedFolders::isFolder(home.doc("Private/"), FixedFolders::Private));
    EXPECT_FALSE(FixedFolders::isFolder(home.doc("Private/Sub"), FixedFolders::Private));
}

TEST(AppState, TheInstalledStateIsCurrentUntilItIsTakenAway)
{
    // spare is taken before anything is installed, so the last check can show that installing
    // nullptr brings this same object back.
    AppState &spare = AppState::current();
    {
        AppState mine;
        AppState::install(&mine);
        AppState::current().actionFolder = "A/B";
        EXPECT_EQ(mine.actionFolder, "A/B");
        AppState::install(nullptr);
    }
    EXPECT_EQ(&AppState::current(), &spare);
    EXPECT_NE(AppState::current().actionFolder, "A/B");
}

} // namespace
