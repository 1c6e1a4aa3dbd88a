/*
 * Checks that safeJoin puts a name below a base folder only when the result stays inside that
 * folder. Before the table runs, the test makes a real folder and file and four symbolic links:
 * one leading outside, one to a folder inside, one back to the base itself, and one whose target
 * does not exist. Each case gives a name, whether sub-paths are allowed, the expected verdict and,
 * when accepted, the path below the base. A refusal must always carry a reason. A second test
 * joins under a base that is reached through a link.
 */
#include "platform/foundation/SafeName.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using foundation::safeJoin;
using foundation::SubPath;

TEST(SafeName, AcceptsAndRefusesNames)
{
    testsupport::TestEnvironment env;
    const QString base = env.documents();
    QTemporaryDir outside;
    env.makeFolder("inner");
    env.makeFile("inner/file.m4a");
    // The link's name has no ".." in it, yet it leads outside, so the test expects both the link
    // itself and anything below it to be refused.
    ASSERT_TRUE(QFile::link(outside.path(), base + "/escape"));
    ASSERT_TRUE(QFile::link(base + "/inner", base + "/ok-link"));
    // It points back at the base, and the test expects it refused, so an accepted name must land
    // strictly below the base.
    ASSERT_TRUE(QFile::link(base, base + "/self"));
    // The target would lie inside the base, yet the test expects the dangling link refused.
    ASSERT_TRUE(QFile::link(base + "/missing-target", base + "/dangling"));

    struct Case {
        QString name;
        SubPath sub;
        bool ok;
        QString expected; // path below base when ok
    };
    // With SubPath::Allow, leading, doubled and trailing slashes are dropped, so "/inner//new/"
    // becomes "inner/new". A "." or ".." segment is refused anywhere in the name, even where the
    // result would stay inside. The 256-character name is refused.
    const Case cases[] = {
        {"Take 1.m4a", SubPath::Refuse, true, "Take 1.m4a"},
        {".hidden", SubPath::Refuse, true, ".hidden"},
        {"..dots..", SubPath::Refuse, true, "..dots.."},
        {"Ünïcødé 録音.caf", SubPath::Refuse, true, "Ünïcødé 録音.caf"},
        {"inner/file.m4a", SubPath::Allow, true, "inner/file.m4a"},
        {"/inner//new/", SubPath::Allow, true, "inner/new"},
        {"ok-link/new.m4a", SubPath::Allow, true, "ok-link/new.m4a"},
        {"", SubPath::Refuse, false, {}},
        {".", SubPath::Refuse, false, {}},
        {"..", SubPath::Refuse, false, {}},
        {"///", SubPath::Allow, false, {}},
        {"a/b", SubPath::Refuse, false, {}},
        {"../x", SubPath::Allow, false, {}},
        {"inner/../../x", SubPath::Allow, false, {}},
        {"inner/./x", SubPath::Allow, false, {}},
        {QString("nul") + QChar(0) + "x", SubPath::Refuse, false, {}},
        {"line\nbreak", SubPath::Refuse, false, {}},
        {"tab\t", SubPath::Refuse, false, {}},
        {QString("del") + QChar(0x7f), SubPath::Refuse, false, {}},
        {QString(256, u'a'), SubPath::Refuse, false, {}},
        {"escape", SubPath::Refuse, false, {}},
        {"escape/new.m4a", SubPath::Allow, false, {}},
        {"self", SubPath::Refuse, false, {}},
        {"dangling", SubPath::Refuse, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const auto r = safeJoin(base, c.name, c.sub);
        // The reason is printed with a failed verdict, so an unexpected refusal shows why it
        // happened.
        EXPECT_EQ(r.ok, c.ok) << r.reason.toStdString();
        // Accepted paths are compared as base, slash, then the normalised part; with base "/d",
        // "/inner//new/" must give "/d/inner/new".
        if (c.ok)
            EXPECT_EQ(r.path, base + "/" + c.expected);
        else
            EXPECT_FALSE(r.reason.isEmpty());
    }
}

TEST(SafeName, BaseThroughASymlinkStillWorks)
{
    testsupport::TestEnvironment env;
    ASSERT_TRUE(QFile::link(env.documents(), env.root() + "/docs-link"));
    const auto r = safeJoin(env.root() + "/docs-link/", "new.m4a");
    EXPECT_TRUE(r.ok) << r.reason.toStdString();
    EXPECT_EQ(r.path, env.root() + "/docs-link/new.m4a");
}
