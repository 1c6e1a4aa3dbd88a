// What names in the container stand for: sync clients' placeholders, temporary files and
// conflict copies, and the LIKE patterns of the query filter.

#include "platform/ubiquity/SyncNames.h"

#include <QList>
#include <QPair>

#include <gtest/gtest.h>

using namespace ubiquity;

TEST(SyncNames, ClassifiesEachClientsNames)
{
    // A raw name, the kind it should be classified as, and the document name it stands for, which
    // is empty for hidden names.
    struct Case {
        const char *name;
        NameKind kind;
        const char *document;
    };
    // A leading dot makes a name hidden unless it matches a client's pattern. For example,
    // .take.m4a.~1a2b3c is partial but .take.m4a.~notHex is hidden. Names whose document part
    // would be empty, like .icloud or .syncthing...tmp, also count as hidden.
    const Case cases[] = {
        {"take.m4a", NameKind::Document, "take.m4a"},
        {"no extension", NameKind::Document, "no extension"},
        {".DS_Store", NameKind::Hidden, ""},
        {".hidden.m4a", NameKind::Hidden, ""},
        {".take.m4a.icloud", NameKind::Placeholder, "take.m4a"},
        {"take.m4a.nextcloud", NameKind::Placeholder, "take.m4a"},
        {"take.m4a.owncloud", NameKind::Placeholder, "take.m4a"},
        {".syncthing.take.m4a.tmp", NameKind::Partial, "take.m4a"},
        {"~syncthing~take.m4a.tmp", NameKind::Partial, "take.m4a"},
        {".take.m4a.~1a2b3c", NameKind::Partial, "take.m4a"},
        {"take.m4a.partial", NameKind::Partial, "take.m4a"},
        {"take.m4a.0badc0de.partial", NameKind::Partial, "take.m4a"},
        {"take.m4a.!sync", NameKind::Partial, "take.m4a"},
        {".unison.take.m4a.81f2.unison.tmp", NameKind::Partial, "take.m4a"},
        {".take.m4a.tmp-k3j9x", NameKind::Partial, "take.m4a"},
        // Names that only look alike, and stand-ins for nothing.
        {".take.m4a.~notHex", NameKind::Hidden, ""},
        {".take.m4a.tmp-UPPER", NameKind::Hidden, ""},
        {".icloud", NameKind::Hidden, ""},
        {"..icloud", NameKind::Hidden, ""},
        {".syncthing...tmp", NameKind::Hidden, ""},
        {".nextcloud", NameKind::Hidden, ""},
        {"tmp.partial.m4a", NameKind::Document, "tmp.partial.m4a"},
    };
    // Both fields are checked for each name, so a wrong kind and a wrong document name show up
    // separately.
    for (const Case &c : cases) {
        const NameInfo info = classifyName(QString::fromUtf8(c.name));
        EXPECT_EQ(info.kind, c.kind) << c.name;
        EXPECT_EQ(info.documentName, QString::fromUtf8(c.document)) << c.name;
    }
}

TEST(SyncNames, TemporaryNamesStandForTheirDocument)
{
    // Two calls for the same name must give different results, and each must classify back as
    // Partial for that name, space kept.
    const QString a = temporaryNameFor("take 1.m4a");
    EXPECT_NE(a, temporaryNameFor("take 1.m4a"));
    const NameInfo info = classifyName(a);
    EXPECT_EQ(info.kind, NameKind::Partial);
    EXPECT_EQ(info.documentName, "take 1.m4a");
}

TEST(SyncNames, ConflictCopiesNameTheirOriginal)
{
    // Dated conflict copies in several clients' styles map back to the original name with its
    // extension. Names without such a marker, or with one but no date, give no original.
    const QList<QPair<QString, QString>> cases{
        {"take.sync-conflict-20240102-030405-ABCDEFG.m4a", "take.m4a"},
        {"take.sync-conflict-20240102-030405-ABCDEFG", "take"},
        {"take (conflicted copy 2024-01-02 030405).m4a", "take.m4a"},
        {"take (Anna's conflicted copy 2024-01-02).m4a", "take.m4a"},
        {"take (Conflicted copy from laptop on 2024-01-02).m4a", "take.m4a"},
        {"take_conflict-20240102-030405.m4a", "take.m4a"},
        {"take.m4a", ""},
        {"conflict.m4a", ""},
        {"take (copy).m4a", ""},
        {"Notes (my conflicted copy).m4a", ""}, // a name of the user's, stamped with no date
    };
    for (const auto &[name, original] : cases) {
        const std::optional<QString> found = conflictOriginalName(name);
        // value_or turns no result into an empty string, matching the empty expectations.
        EXPECT_EQ(found.value_or(QString()), original) << name.toStdString();
    }
}

TEST(SyncNames, LikeMatchesWildcards)
{
    struct Case {
        const char *pattern;
        const char *text;
        bool match;
    };
    // likeMatch is case-sensitive and anchored at both ends. * takes any run of characters,
    // including none, and ? takes exactly one, so a* fails on the empty text while * matches it.
    const Case cases[] = {
        {"*", "", true},         {"*", "m4a", true},   {"m4a", "m4a", true}, {"m4a", "M4A", false},
        {"m4a", "m4a2", false},  {"m?a", "m4a", true}, {"*.*", "a.b", true}, {"*.*", "ab", false},
        {"*a*b", "xaxxb", true}, {"a*", "", false},    {"**", "x", true},    {"?", "", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(likeMatch(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
}
