/*
 * Tests PasscodeRecord, which keeps a passcode as a salted PBKDF2-SHA256 hash, encoded as
 * scheme$iterations$salt$hash with base64 salt and hash, and not as the digits. The fixture lowers
 * the iteration count for new records to 1000 so the tests run fast, and restores the default
 * afterwards. NewRecordsUseTheFullIterationCount uses no fixture, so it sees the default count.
 */
#include "passcode/PasscodeRecord.h"

#include <gtest/gtest.h>

namespace {

class PasscodeRecordTest : public ::testing::Test {
protected:
    void SetUp() override { PasscodeRecord::setIterationsForNewRecords(1000); }
    // Restoring the count here keeps the lowered value from leaking into tests run later,
    // including the defaults test.
    void TearDown() override { PasscodeRecord::setIterationsForNewRecords(PasscodeRecord::kDefaultIterations); }
};

TEST_F(PasscodeRecordTest, MatchesOnlyItsOwnPasscodeAndKeepsNoDigits)
{
    const PasscodeRecord record = PasscodeRecord::create("4711");
    EXPECT_TRUE(record.matches("4711"));
    // A prefix, a longer entry and the empty string all fail, so the match covers the whole
    // passcode.
    for (const char *other : {"4712", "0000", "471", "47110", ""})
        EXPECT_FALSE(record.matches(other)) << other;
    const QByteArray stored = record.encode();
    EXPECT_TRUE(stored.startsWith("pbkdf2-sha256$1000$")) << stored.constData();
    EXPECT_FALSE(stored.contains("4711"));
}

TEST_F(PasscodeRecordTest, EveryRecordHasItsOwnSalt)
{
    const PasscodeRecord a = PasscodeRecord::create("1234");
    const PasscodeRecord b = PasscodeRecord::create("1234");
    EXPECT_EQ(a.salt().size(), PasscodeRecord::kSaltBytes);
    // Two records of the same digits get different salts, and so different hashes.
    EXPECT_NE(a.salt(), b.salt());
    EXPECT_NE(a.hash(), b.hash());
}

TEST_F(PasscodeRecordTest, DecodesWhatItEncoded)
{
    const PasscodeRecord record = PasscodeRecord::create("9876");
    const auto back = PasscodeRecord::decode(record.encode());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->iterations(), 1000);
    EXPECT_EQ(back->salt(), record.salt());
    EXPECT_TRUE(back->matches("9876"));
}

TEST_F(PasscodeRecordTest, RefusesWhatIsNotARecord)
{
    const QByteArray salt = QByteArray(16, 's').toBase64();
    const QByteArray hash = QByteArray(32, 'h').toBase64();
    // Each case breaks one rule the decoder checks: the scheme, the number of parts, an iteration
    // count that is non-zero, numeric and not as large as 99999999, valid base64, a 32-byte hash,
    // and a salt longer than 4 bytes.
    const QByteArray cases[] = {
        "1234", // the digits themselves
        "",
        "pbkdf2-sha256$1000$" + salt,                  // a part missing
        "pbkdf2-sha1$1000$" + salt + "$" + hash,       // another scheme
        "pbkdf2-sha256$0$" + salt + "$" + hash,        // no iterations
        "pbkdf2-sha256$99999999$" + salt + "$" + hash, // too many to check in time
        "pbkdf2-sha256$x$" + salt + "$" + hash,
        "pbkdf2-sha256$1000$" + salt + "$" + QByteArray(31, 'h').toBase64(), // short hash
        "pbkdf2-sha256$1000$%%%$" + hash,                                    // not base64
        "pbkdf2-sha256$1000$" + QByteArray(4, 's').toBase64() + "$" + hash,  // short salt
    };
    for (const QByteArray &c : cases)
        EXPECT_FALSE(PasscodeRecord::decode(c).has_value()) << c.constData();
}

TEST(PasscodeRecordDefaults, NewRecordsUseTheFullIterationCount)
{
    // 600000 is the count new records get outside the fixture.
    EXPECT_EQ(PasscodeRecord::iterationsForNewRecords(), 600000);
    const PasscodeRecord record = PasscodeRecord::create("1357");
    EXPECT_EQ(record.iterations(), 600000);
    EXPECT_TRUE(record.matches("1357"));
}

} // namespace
