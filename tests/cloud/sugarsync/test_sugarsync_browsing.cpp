/*
 * Tests SugarsyncBrowsing against a fake SugarSync world: how dates, sizes and error codes become
 * texts, what sign-in stores and logout removes, how a refused refresh token is reported, how an
 * upload sequence skips a failed file and removes its empty entry, and how downloads refuse names
 * that could leave the target folder. The fixture makes a new browsing object over the world's
 * client for each test. Its helpers wait on each callback with await and return an empty result
 * when the wait fails, so a timeout fails the test without crashing it. The texts tests need no
 * fixture and load the localization table themselves.
 */
#include "platform/services/SugarSyncTestSupport.h"

#include "cloud/CloudUploadSequence.h"
#include "cloud/sugarsync/SugarsyncBrowsing.h"
#include "platform/foundation/Localization.h"

using namespace cloudtest;
using Route = services::fake::FakeSugarSync::Route;
using Fault = services::fake::FakeSugarSync::Fault;

namespace {

class SugarsyncBrowsingTest : public ::testing::Test {
protected:
    // Loaded once for the suite, before any test, so texts are looked up rather than shown as
    // their keys.
    static void SetUpTestSuite() { foundation::loadLocalizationTable(); }

    // A fresh browsing object per test; the refused-session test replaces it after resetting the
    // shared client so nothing from sign-in is kept in memory.
    void SetUp() override { browsing = std::make_unique<SugarsyncBrowsing>(world.client()); }

    // The default is the world's right password; passing another makes the service refuse the
    // sign-in.
    services::SugarSyncError signIn(const QString &password = SugarSyncWorld::Password)
    {
        std::optional<services::SugarSyncError> r;
        browsing->signIn(SugarSyncWorld::User, password, [&](const services::SugarSyncError &e) { r = e; });
        EXPECT_TRUE(await(r));
        return r.value_or(services::SugarSyncError{});
    }

    SugarsyncBrowsing::Listing listRoot()
    {
        std::optional<SugarsyncBrowsing::Listing> r;
        browsing->listRoot([&](const SugarsyncBrowsing::Listing &l) { r = l; });
        EXPECT_TRUE(await(r));
        return r.value_or(SugarsyncBrowsing::Listing{});
    }

    SugarsyncBrowsing::Download download(const services::SugarSyncItem &file, const QString &folder)
    {
        std::optional<SugarsyncBrowsing::Download> r;
        browsing->download(file, folder, [&](const SugarsyncBrowsing::Download &d) { r = d; });
        EXPECT_TRUE(await(r));
        return r.value_or(SugarsyncBrowsing::Download{});
    }

    // Reads the defaults file as written on disk, not the values in memory, so callers call
    // synchronize first.
    QString defaultsText() const { return QString::fromUtf8(readAll(foundation::UserDefaults::standard().file())); }

    SugarSyncWorld world;
    std::unique_ptr<SugarsyncBrowsing> browsing;
};

TEST(SugarsyncTexts, DatesAndSizes)
{
    testsupport::TestEnvironment home; // en_US, UTC
    struct DateCase {
        const char *lastModified;
        const char *shown;
    };
    // dateText cuts off the milliseconds and zone offset and formats the rest as written, with no
    // time-zone shift: 21:05:09 at +05:30 shows as 09:05 PM, and 09:30 at -07:00 as 09:30 AM. Any
    // text that is too short, missing its time, or impossible as a date gives an empty string
    // rather than a wrong date.
    const DateCase dates[] = {
        {"2013-05-14T09:30:00.000-07:00", "14 May,2013 | 09:30 AM"}, // the zone offset is dropped
        {"2013-05-14T21:05:09.123+05:30", "14 May,2013 | 09:05 PM"},
        {"", ""},
        {"2013-05-14", ""}, // shorter than the dropped part leaves nothing to read
        {"2013-05-14T09:30:00", ""},
        {"not a date at all, no sir", ""},
        {"2013-13-45T99:99:99.000-07:00", ""},
        {"\xe2\x80\xae"
         "2013-05-14T09:30:00.000-07:00",
         ""},
        {"short", ""},
    };
    for (const DateCase &c : dates) {
        SCOPED_TRACE(c.lastModified);
        EXPECT_EQ(SugarsyncBrowsing::dateText(QString::fromUtf8(c.lastModified)), QString::fromUtf8(c.shown));
    }
    struct SizeCase {
        qint64 bytes;
        const char *shown;
    };
    // sizeText shows KB below 1048576 bytes and MB from there, base 1024 with one decimal: 1048575
    // bytes is 1023.999 KB and rounds to 1024.0 KB, while 1572864 is exactly 1.5 MB.
    for (const SizeCase &c : {SizeCase{524288, "512.0 KB"}, SizeCase{1572864, "1.5 MB"}, SizeCase{0, "0.0 KB"},
                              SizeCase{1048576, "1.0 MB"}, SizeCase{1048575, "1024.0 KB"}, SizeCase{1536, "1.5 KB"}}) {
        EXPECT_EQ(SugarsyncBrowsing::sizeText(c.bytes), QString::fromLatin1(c.shown)) << c.bytes;
    }
}

TEST(SugarsyncTexts, ErrorReasonsHaveTextsOfTheirOwn)
{
    // Loaded here as well, because this test is outside the fixture whose suite setup loads it.
    foundation::loadLocalizationTable();
    for (qint64 code : {400, 401, 403, 404, 406, 500, 699}) {
        const QString text = services::SugarSyncClient::errorMessageForCode(code);
        // An underscore means the lookup returned the key itself; 699 checks a code far from the
        // common ones.
        EXPECT_FALSE(text.contains('_')) << code << " shows its key: " << text.toStdString();
    }
    EXPECT_EQ(services::SugarSyncClient::errorMessageForCode(404), QStringLiteral("The resource was not found."));
    // 405 has no text of its own and gets the generic message with its number.
    EXPECT_EQ(services::SugarSyncClient::errorMessageForCode(405),
              QStringLiteral("Unable to complete the operation (error 405)"));
}

TEST_F(SugarsyncBrowsingTest, OnlyTheNameIsStoredAndLogoutForgetsTheSession)
{
    // Collects log output so the test can check that neither the password nor the refresh token is
    // written to it.
    MessageLog log;
    EXPECT_FALSE(signIn("wrong").ok());
    EXPECT_TRUE(SugarsyncBrowsing::storedUserName().isEmpty());

    // A password under the old key must be removed by the next successful sign-in.
    foundation::UserDefaults::standard().setString("SugarSyncPassword", "left by an old version");
    ASSERT_TRUE(signIn().ok());
    foundation::UserDefaults::standard().synchronize();
    EXPECT_EQ(SugarsyncBrowsing::storedUserName(), SugarSyncWorld::User);
    EXPECT_FALSE(foundation::UserDefaults::standard().hasKey("SugarSyncPassword"));
    // The refresh token has to exist after sign-in, yet below it must be found in no defaults
    // text, no file under home and no log message.
    const QByteArray refresh = world.storedRefreshToken();
    ASSERT_FALSE(refresh.isEmpty());
    EXPECT_FALSE(defaultsText().contains(SugarSyncWorld::Password));
    EXPECT_FALSE(defaultsText().contains(QString::fromUtf8(refresh)));

    const SugarsyncBrowsing::Listing root = listRoot();
    EXPECT_TRUE(root.ok) << root.errorDescription.toStdString();
    EXPECT_EQ(root.folderRef, world.sugarsync.folderRef(world.sugarsync.magicBriefcase()));
    // Two authorizations: the refused sign-in and the good one; listing the root reuses the
    // session instead of adding a third.
    EXPECT_EQ(world.sugarsync.count(Route::AppAuthorization), 2) << "listing does not sign in again";

    EXPECT_TRUE(filesContaining(world.home.root(), SugarSyncWorld::Password.toUtf8()).isEmpty());
    EXPECT_TRUE(filesContaining(world.home.root(), refresh).isEmpty());
    EXPECT_FALSE(log.mentions(SugarSyncWorld::Password));
    EXPECT_FALSE(log.mentions(QString::fromUtf8(refresh)));

    bool out = false;
    // The user name goes at once, before the service answers; the keychain is checked only after
    // the callback has run.
    browsing->logout([&] { out = true; });
    EXPECT_TRUE(SugarsyncBrowsing::storedUserName().isEmpty()) << "removed before the answer";
    ASSERT_TRUE(waitUntil([&] { return out; }));
    EXPECT_TRUE(world.keychain->keys().isEmpty());
}

TEST_F(SugarsyncBrowsingTest, ARefusedSessionAsksToSignInAgain)
{
    ASSERT_TRUE(signIn().ok());
    world.sugarsync.addFile(world.sugarsync.magicBriefcase(), "take.m4a", "x");
    // The token is revoked on the service and the shared client reset, so the new browsing object
    // starts from the stored, now refused, token.
    world.sugarsync.revokeRefreshTokens();
    services::SugarSyncClient::resetShared(); // a new run: the token comes from the keychain
    browsing = std::make_unique<SugarsyncBrowsing>(world.client());
    const SugarsyncBrowsing::Listing listing = listRoot();
    // The failed listing sets signInAgain and returns no files; it also forgets the user name, and
    // the keychain is emptied possibly later, hence the wait.
    EXPECT_FALSE(listing.ok);
    EXPECT_TRUE(listing.signInAgain);
    EXPECT_TRUE(listing.files.isEmpty());
    EXPECT_TRUE(SugarsyncBrowsing::storedUserName().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return world.keychain->keys().isEmpty(); }));
}

TEST_F(SugarsyncBrowsingTest, TheSecondOfThreeUploadsFailsAndLeavesNoEntry)
{
    ASSERT_TRUE(signIn().ok());
    // Sizes and seeds differ so each stored file can be matched to its own source.
    const QStringList paths{world.home.makeFile("one.m4a", randomBytes(70000, 1)),
                            world.home.makeFile("two.m4a", randomBytes(80000, 2)),
                            world.home.makeFile("three.m4a", randomBytes(90000, 3))};
    const QUrl mb = world.sugarsync.folderRef(world.sugarsync.magicBriefcase());
    CloudUploadSequence *sequence = browsing->uploadSequence(paths, mb, browsing.get());
    QStringList started;
    // When index 1 starts, a 403 is queued for the next data PUT, so only two.m4a fails and
    // three.m4a uploads normally.
    QObject::connect(sequence, &CloudUploadSequence::fileStarted, [&](int index, const QString &name) {
        started << name;
        if (index == 1)
            world.sugarsync.inject(Route::PutData, Fault::answer(403));
    });
    std::optional<QStringList> failed;
    QObject::connect(sequence, &CloudUploadSequence::finished, [&](const QStringList &names) { failed = names; });
    sequence->start();
    ASSERT_TRUE(await(failed));
    EXPECT_EQ(started, (QStringList{"one.m4a", "two.m4a", "three.m4a"}));
    EXPECT_EQ(*failed, QStringList{"two.m4a"});

    QStringList names;
    for (const auto &item : world.sugarsync.children(world.sugarsync.magicBriefcase())) {
        names << item.displayName;
        EXPECT_TRUE(item.hasData) << item.displayName.toStdString();
        // names.size() is 1 at the first child and 2 at the second, picking paths[0] and then
        // paths[2]; this relies on the children coming back as one then three.
        EXPECT_EQ(world.sugarsync.data(item.id), readAll(paths[names.size() == 1 ? 0 : 2]));
    }
    EXPECT_EQ(names, (QStringList{"one.m4a", "three.m4a"})) << "the empty entry of two.m4a was deleted";
    // One Delete: the entry created for two.m4a before its data was refused.
    EXPECT_EQ(world.sugarsync.count(Route::Delete), 1);

    // An entry that cannot be made is skipped too, and nothing is put.
    const int puts = world.sugarsync.count(Route::PutData);
    // A create answer without a Location leaves no reference to PUT to, so the file is reported
    // failed and the PUT count stays where it was.
    world.sugarsync.inject(Route::CreateFile, Fault::withoutLocation());
    CloudUploadSequence *again = browsing->uploadSequence({paths[0]}, mb, browsing.get());
    failed.reset();
    QObject::connect(again, &CloudUploadSequence::finished, [&](const QStringList &names) { failed = names; });
    again->start();
    ASSERT_TRUE(await(failed));
    EXPECT_EQ(*failed, QStringList{"one.m4a"});
    EXPECT_EQ(world.sugarsync.count(Route::PutData), puts) << "never a PUT to an empty reference";
}

TEST_F(SugarsyncBrowsingTest, HostileNamesNeverLeaveTheFolder)
{
    ASSERT_TRUE(signIn().ok());
    const QString folder = world.home.makeFolder("Takes");
    const QString outside = world.home.root() + "/outside";
    QDir().mkpath(outside);
    // A symlink inside the target folder pointing outside it, so a write through "link" would land
    // in outside.
    QFile::link(outside, folder + "/link");
    writeFile(folder + "/keep.m4a", "mine");
    const QStringList before = namesIn(folder);
    // Traversal, path separators, dot names, the empty name, an embedded NUL, a newline, an
    // over-long name, the link and a path through it, an absolute path, a leading dot and deep
    // traversal.
    const QString hostile[] = {"../escape.m4a",
                               "a/b.m4a",
                               ".",
                               "..",
                               "",
                               QString::fromLatin1("nul\0.m4a", 8),
                               "line\nfeed.m4a",
                               QString(300, 'x') + ".m4a",
                               "link",
                               "link/inside.m4a",
                               "/etc/passwd",
                               ".hidden.m4a",
                               "../../../../tmp/x"};
    const QString mb = world.sugarsync.magicBriefcase();
    for (const QString &name : hostile) {
        SCOPED_TRACE(name.toStdString());
        services::SugarSyncItem item;
        item.displayName = name;
        // Each name gets a real entry with data on the service, so only the name check can refuse
        // the download.
        item.ref = world.sugarsync.fileRef(world.sugarsync.addFile(mb, name, "payload"));
        item.fileData = QUrl(item.ref.toString() + "/data");
        EXPECT_EQ(download(item, folder).outcome, SugarsyncBrowsing::Download::Outcome::Refused);
    }
    EXPECT_EQ(world.sugarsync.count(Route::GetData), 0) << "refused before asking the service";
    // The folder's listing is unchanged, nothing landed outside, the payload is in no file under
    // home and keep.m4a still holds its text.
    EXPECT_EQ(namesIn(folder), before);
    EXPECT_TRUE(namesIn(outside).isEmpty());
    EXPECT_TRUE(filesContaining(world.home.root(), "payload").isEmpty());
    EXPECT_EQ(readAll(folder + "/keep.m4a"), "mine");
}

} // namespace
