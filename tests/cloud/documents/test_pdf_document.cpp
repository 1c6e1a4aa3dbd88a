/*
 * Checks the PDF layer directly, without a screen. PdfDocument is tested for its password results
 * and for which paths count as documents; PdfDocuments for listing, name cleaning, create, replace
 * and remove inside a temporary Documents folder. Each test makes its own TestEnvironment, so no
 * files pass from one test to another. Failures are expected as a result whose ok is false and
 * whose title is the localized Delete_Failed or Save_Failed.
 */
#include "cloud/PdfDocuments.h"
#include "platform/pdf/PdfDocument.h"

#include "DocumentsFixture.h"

using namespace doctest;
using pdf::PdfDocument;

TEST(PdfDocument, PasswordsOfPlainAndProtectedDocuments)
{
    struct Case {
        const char *file;
        const char *password;
        PdfDocument::Unlock expected;
    };
    // An empty password on the protected file gives Empty, which is distinct from Wrong. The plain
    // file accepts any password, and a missing file gives NoDocument.
    const Case cases[] = {
        {"aes256.pdf", "", PdfDocument::Unlock::Empty},
        {"aes256.pdf", "wrong", PdfDocument::Unlock::Wrong},
        {"aes256.pdf", "secret-user", PdfDocument::Unlock::Right},
        {"plain.pdf", "anything", PdfDocument::Unlock::Right},
        {"missing.pdf", "secret-user", PdfDocument::Unlock::NoDocument},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " / " + c.password);
        PdfDocument document;
        document.open(fixture(QString::fromLatin1(c.file)));
        EXPECT_EQ(document.unlockWithPassword(QString::fromLatin1(c.password)), c.expected);
        // The page count is checked only once the document is unlocked; both fixtures have two
        // pages.
        if (c.expected == PdfDocument::Unlock::Right) {
            EXPECT_EQ(document.pageCount(), 2);
        }
    }
    PdfDocument locked;
    // Opened without a password, the document stays Locked and no pages are read.
    EXPECT_EQ(locked.open(fixture("aes256.pdf")), PdfDocument::Status::Locked);
    EXPECT_TRUE(locked.isEncrypted());
    EXPECT_EQ(locked.pageCount(), 0) << "nothing of a locked document is read";
}

TEST(PdfDocument, OnlyRegularFilesAreDocuments)
{
    testsupport::TestEnvironment home;
    const QString folder = home.makeFolder("d.pdf");
    QFile::copy(fixture("plain.pdf"), home.doc("a.pdf"));
    // The link points at a valid PDF and is still refused: only a regular file counts as a
    // document.
    QFile::link(home.doc("a.pdf"), home.doc("link.pdf"));
    EXPECT_TRUE(PdfDocument::isPdfFile(home.doc("a.pdf")));
    EXPECT_FALSE(PdfDocument::isPdfFile(folder));
    EXPECT_FALSE(PdfDocument::isPdfFile(home.doc("link.pdf")));
    PdfDocument document;
    EXPECT_EQ(document.open(folder), PdfDocument::Status::NoDocument);
    EXPECT_EQ(document.open(home.doc("link.pdf")), PdfDocument::Status::NoDocument);
}

TEST(PdfDocuments, ListsRegularLowerCasePdfFilesInNaturalOrder)
{
    testsupport::TestEnvironment home;
    home.makeFile("a.pdf");
    home.makeFile("B.PDF");
    home.makeFile("c.m4a");
    home.makeFolder("d.pdf");
    home.makeFile("take 10.pdf");
    home.makeFile("take 9.pdf");
    home.makeFile("sub/inner.pdf");
    QFile::link(home.doc("a.pdf"), home.doc("e.pdf"));
    QStringList names;
    for (const QString &path : PdfDocuments::fileItems())
        names << PdfDocuments::displayName(path);
    // Natural order puts "take 9" before "take 10". B.PDF, the m4a, the folder d.pdf, the link
    // e.pdf and the file in "sub" are all left out.
    EXPECT_EQ(names, (QStringList{"a", "take 9", "take 10"}));
}

TEST(PdfDocuments, RemoveTakesOnlyAPdfFileAndNeverFollowsALink)
{
    testsupport::TestEnvironment home;
    home.makeFile("d.pdf/take.m4a", "recording");
    home.makeFile("kept.pdf", "kept");
    QFile::link(home.doc("kept.pdf"), home.doc("link.pdf"));
    // A folder, a link and a missing path each give the same Delete_Failed result, and neither the
    // recording in the folder nor the link's target is touched.
    for (const char *name : {"d.pdf", "link.pdf", "missing.pdf"}) {
        SCOPED_TRACE(name);
        const auto result = PdfDocuments::remove(home.doc(QString::fromLatin1(name)));
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.title, tr("Delete_Failed"));
    }
    EXPECT_EQ(readFile(home.doc("d.pdf/take.m4a")), QByteArray("recording"));
    EXPECT_EQ(readFile(home.doc("kept.pdf")), QByteArray("kept"));
    // The regular file itself can still be removed.
    EXPECT_TRUE(PdfDocuments::remove(home.doc("kept.pdf")).ok);
    EXPECT_FALSE(QFile::exists(home.doc("kept.pdf")));
}

TEST(PdfDocuments, RemoveRefusesEveryPathOutsideDocuments)
{
    testsupport::TestEnvironment home;
    const QString outside = home.root() + "/Elsewhere";
    QDir().mkpath(outside);
    {
        QFile f(outside + "/report.pdf");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not in Documents");
    }
    QFile::link(outside, home.doc("Linked"));
    // An absolute outside path, a ".." path from Documents and a path through a linked folder all
    // end outside Documents, and each is refused.
    for (const QString &path :
         {outside + "/report.pdf", home.doc("../Elsewhere/report.pdf"), home.doc("Linked/report.pdf")}) {
        SCOPED_TRACE(path.toStdString());
        const auto result = PdfDocuments::remove(path);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.title, tr("Delete_Failed"));
    }
    EXPECT_EQ(readFile(outside + "/report.pdf"), QByteArray("not in Documents"));
}

TEST(PdfDocuments, TypedNamesAreCleanedAndCheckedBeforeTheyBecomePaths)
{
    testsupport::TestEnvironment home;
    // Surrounding spaces are trimmed and the slash becomes a space; a name of only spaces cleans
    // to an empty string.
    EXPECT_EQ(PdfDocuments::cleanName(QStringLiteral("  two/words ")), QStringLiteral("two words"));
    EXPECT_EQ(PdfDocuments::cleanName(QStringLiteral("   ")), QString());
    EXPECT_EQ(PdfDocuments::targetFor(home.documents(), "x").path, home.doc("x.pdf"));
    // ".pdf" is added only when it is missing, so "x.pdf" stays "x.pdf" instead of becoming
    // "x.pdf.pdf".
    EXPECT_EQ(PdfDocuments::targetFor(home.documents(), "x.pdf").path, home.doc("x.pdf"));
    // A parent reference, a leading dot and a control character are each refused with Save_Failed.
    for (const char *bad : {"../x", "..", ".hidden", "a\x01"}) {
        SCOPED_TRACE(bad);
        const auto target = PdfDocuments::targetFor(home.documents(), QString::fromLatin1(bad));
        EXPECT_FALSE(target.ok);
        EXPECT_EQ(target.title, tr("Save_Failed"));
    }
}

TEST(PdfDocuments, CreateNeverReplacesAndEmptyDataIsRefused)
{
    testsupport::TestEnvironment home;
    const QString path = home.doc("a.pdf");
    EXPECT_FALSE(PdfDocuments::create(path, QByteArray()).ok);
    EXPECT_FALSE(QFile::exists(path)) << "no empty document is written";
    ASSERT_TRUE(PdfDocuments::create(path, "first").ok);
    // create refuses a path that exists and keeps its bytes, while replace overwrites it. Empty
    // data is refused by both.
    const auto again = PdfDocuments::create(path, "second");
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(readFile(path), QByteArray("first"));
    EXPECT_TRUE(PdfDocuments::replace(path, "second").ok);
    EXPECT_EQ(readFile(path), QByteArray("second"));
    EXPECT_FALSE(PdfDocuments::replace(path, QByteArray()).ok);
    EXPECT_EQ(readFile(path), QByteArray("second"));
    // Hidden files are listed too, which checks that none of the writes left a temporary file.
    EXPECT_EQ(QDir(home.documents()).entryList(QDir::Files | QDir::Hidden), QStringList{"a.pdf"});
}
